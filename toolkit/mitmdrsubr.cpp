// Cached metadata queries over the descriptor tables.
#include "toolkit/mitmdrsubr.h"

#include "vqa/except.h"

#include <vector>

// Answers questions about classes, attributes, name bindings and documents from the process-wide
// descriptor tables. Queries built on find_or_load fetch a missing class first, while the
// single-attribute lookups treat a class that is not in the table as having no value. Binding
// queries scan a snapshot of the name-binding table and return parallel arrays, the i-th naming
// attribute belonging to the i-th class or binding. update_subord_oc fills the tables by walking
// down the binding tree, and the scans then work on what it loaded.
Debug libauxmdr_debug("libauxmdr_debug", false, stderr);

namespace {

constexpr const char* kSource = "mitmdrsubr";

// Resizing to the item count replaces whatever the caller's array held, so an empty list leaves an
// empty array.
void fill(OidArray& out, const std::vector<Oid>& items) {
    out.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        out[i] = items[i];
}

} // namespace

// Rounds continue until a pass over the table finds no class with subords_known at 0. Loading one
// class's bindings can bring in further classes, which the next round picks up. A successful
// get_mdr_nb must therefore leave subords_known set, or the loop would ask for the same class
// again.
bool MdrSubr::update_subord_oc(char refresh) {
    if (refresh) {
        // The pointers are copied out first, so deleting descriptors does not disturb the
        // iteration. Permanent classes stay but are marked to be asked about again.
        for (MT_BaseOC* oc : mit_table_values<MT_BaseOC>(MT_BaseOC::oc_table())) {
            if (oc->permanent)
                oc->subords_known = 0;
            else
                delete oc;
        }
        for (MT_BaseNBI* nbi : mit_table_values<MT_BaseNBI>(MT_BaseNBI::nb_table())) {
            if (!nbi->permanent)
                delete nbi;
        }
    }
    for (;;) {
        std::vector<MT_BaseOC*> round;
        for (MT_BaseOC* oc : mit_table_values<MT_BaseOC>(MT_BaseOC::oc_table())) {
            if (!oc->subords_known)
                round.push_back(oc);
        }
        if (round.empty())
            return true;
        for (MT_BaseOC* oc : round) {
            if (MT_BaseOC::find(oc->oid) != oc)
                continue;
            if (!oc->get_mdr_nb(oc->behaviour_req))
                return false;
        }
    }
}

// Null means an empty id or a failed request for superior bindings; the second case also raises
// InvalidX, which lets a caller tell them apart.
MT_BaseOC* MdrSubr::find_or_load(const Oid& id) {
    if (id.empty())
        return nullptr;
    if (MT_BaseOC* oc = MT_BaseOC::find(id))
        return oc;
    auto* oc = new MT_BaseOC(id, 0, 1, 0, nullptr); // loads its class information at once
    if (!oc->get_mdr_sup_nb()) {
        raise_failed<InvalidX>("p_oc->get_mdr_sup_nb()", kSource, __LINE__);
        return nullptr;
    }
    return oc;
}

// Ids come out in the order of the class's attrs. With mandatory_only set, property bit 0x40
// decides: 0x41 passes, 0x21 does not.
bool MdrSubr::get_attr(const Oid& id, OidArray& attrs, char mandatory_only) {
    MT_BaseOC* oc = find_or_load(id);
    if (!oc)
        return false;
    std::vector<Oid> ids;
    for (const AttributeInfo& a : oc->attrs) {
        if (!mandatory_only || a.is_mandatory())
            ids.push_back(a.oid());
    }
    fill(attrs, ids);
    return true;
}

// vals[i] belongs to oc->attrs[i], the order get_attr uses without the mandatory filter, so the
// two results can be paired by index. A failure partway leaves the earlier entries filled.
bool MdrSubr::get_all_def_vals(const Oid& id, Asn1ValueArray& vals) {
    MT_BaseOC* oc = find_or_load(id);
    if (!oc)
        return false;
    vals.resize(oc->attrs.size());
    for (std::size_t i = 0; i < oc->attrs.size(); ++i) {
        if (!oc->attrs[i].get_the_def_val(vals[i]))
            return raise_failed<InvalidX>("ainfo->get_the_def_val(def_list[num++])", kSource,
                                          __LINE__);
    }
    return true;
}

bool MdrSubr::get_all_init_vals(const Oid& id, Asn1ValueArray& vals) {
    MT_BaseOC* oc = find_or_load(id);
    if (!oc)
        return false;
    vals.resize(oc->attrs.size());
    for (std::size_t i = 0; i < oc->attrs.size(); ++i) {
        if (!oc->attrs[i].get_the_init_val(vals[i]))
            return raise_failed<InvalidX>("ainfo->get_the_init_val(init_list[num++])", kSource,
                                          __LINE__);
    }
    return true;
}

// A class that is not cached or an unknown attribute still gives true, with val empty;
// is_attr_in_oc tells those cases from a real answer.
bool MdrSubr::get_attr_def_val(const Oid& id, const Oid& attr, Asn1Value& val) {
    val.clear();
    MT_BaseOC* oc = MT_BaseOC::find(id);
    AttributeInfo* a = oc ? oc->lookup_attr(attr, nullptr, 0) : nullptr;
    return a ? a->get_the_def_val(val) : true;
}

bool MdrSubr::get_attr_init_val(const Oid& id, const Oid& attr, Asn1Value& val) {
    val.clear();
    MT_BaseOC* oc = MT_BaseOC::find(id);
    AttributeInfo* a = oc ? oc->lookup_attr(attr, nullptr, 0) : nullptr;
    return a ? a->get_the_init_val(val) : true;
}

bool MdrSubr::is_attr_in_oc(const Oid& id, const Oid& attr, char& found) {
    MT_BaseOC* oc = MT_BaseOC::find(id);
    found = oc && oc->lookup_attr(attr, nullptr, 0) ? 1 : 0;
    return true;
}

// The constructor loads the class information before it returns, so the state can be tested at
// once. A descriptor that did not reach MDR_READY is deleted, so a failed id leaves none behind.
bool MdrSubr::validate_oc(const Oid& id) {
    if (MT_BaseOC::find(id))
        return true;
    auto* oc = new MT_BaseOC(id, 0, 1, 0, nullptr);
    if (oc->get_state() == MDR_READY)
        return true;
    delete oc;
    return false;
}

// One entry per binding, not per class: a subordinate tied to sup by two bindings appears twice,
// with the naming attribute of each. No match gives two empty arrays and still true.
bool MdrSubr::cached_subord_oc(const Oid& sup, OidArray& subs, OidArray& naming_attrs) {
    std::vector<Oid> s, n;
    for (MT_BaseNBI* nbi : mit_table_values<MT_BaseNBI>(MT_BaseNBI::nb_table())) {
        if (nbi->check_sup(sup)) {
            s.push_back(nbi->sub->oid);
            n.push_back(nbi->naming_attr);
        }
    }
    fill(subs, s);
    fill(naming_attrs, n);
    return true;
}

// The repository is asked only while subords_known is 0; after that the table answers. sup itself
// must already be cached.
bool MdrSubr::get_subord_ocs(const Oid& sup, OidArray& subs, OidArray& naming_attrs) {
    MT_BaseOC* oc = MT_BaseOC::find(sup);
    if (!oc)
        return false;
    if (!oc->subords_known && !oc->get_mdr_nb(oc->behaviour_req))
        return false;
    return cached_subord_oc(sup, subs, naming_attrs);
}

bool MdrSubr::get_subord_nbs(const Oid& sup, OidArray& nbs) {
    std::vector<Oid> out;
    for (MT_BaseNBI* nbi : mit_table_values<MT_BaseNBI>(MT_BaseNBI::nb_table())) {
        if (nbi->check_sup(sup))
            out.push_back(nbi->oid);
    }
    fill(nbs, out);
    return true;
}

// False leaves both arrays as they were; a known class without superior bindings gives true and
// empty arrays.
bool MdrSubr::get_sup_nbs(const Oid& sub, OidArray& nbs, OidArray& naming_attrs) {
    if (!MT_BaseOC::find(sub))
        return false;
    std::vector<Oid> b, n;
    for (MT_BaseNBI* nbi : mit_table_values<MT_BaseNBI>(MT_BaseNBI::nb_table())) {
        if (nbi->check_inf(sub)) {
            b.push_back(nbi->oid);
            n.push_back(nbi->naming_attr);
        }
    }
    fill(nbs, b);
    fill(naming_attrs, n);
    return true;
}

// The first match in table order wins, so each array ends with one element, or with none on false.
bool MdrSubr::get_nb(const Oid& sub, OidArray& nbs, OidArray& naming_attrs) {
    nbs.clear();
    naming_attrs.clear();
    if (!MT_BaseOC::find(sub))
        return false;
    for (MT_BaseNBI* nbi : mit_table_values<MT_BaseNBI>(MT_BaseNBI::nb_table())) {
        if (nbi->check_inf(sub)) {
            fill(nbs, {nbi->oid});
            fill(naming_attrs, {nbi->naming_attr});
            return true;
        }
    }
    return false;
}

bool MdrSubr::get_first_superior_oc(const Oid& sub, Oid& sup) {
    for (MT_BaseNBI* nbi : mit_table_values<MT_BaseNBI>(MT_BaseNBI::nb_table())) {
        if (nbi->check_inf(sub)) {
            sup = nbi->sup->oid;
            return true;
        }
    }
    return false;
}

bool MdrSubr::get_behaviour(const Oid& id, DataUnit& text) {
    MT_BaseOC* oc = MT_BaseOC::find(id);
    return oc && oc->get_behaviour(text);
}

bool MdrSubr::get_nb_behaviour(const Oid& nb, DataUnit& text) {
    MT_BaseNBI* nbi = MT_BaseNBI::find(nb);
    return nbi && nbi->get_behaviour(text);
}

// A class that is not cached raises an exception here, whereas get_behaviour just returns false.
bool MdrSubr::lookup_oc_beh_key(const Oid& id, const DataUnit& key, DataUnit& answer) {
    MT_BaseOC* oc = MT_BaseOC::find(id);
    if (!oc)
        return raise_except<InvalidX>("Error locating OC");
    return oc->lookup_behaviour_key(key, answer);
}

bool MdrSubr::lookup_nb_beh_key(const Oid& nb, const DataUnit& key, DataUnit& answer) {
    MT_BaseNBI* nbi = MT_BaseNBI::find(nb);
    if (!nbi)
        return raise_except<InvalidX>("Error locating NB");
    return nbi->lookup_behaviour_key(key, answer);
}

// A cached document without classes returns true and leaves ocs as passed in, so old contents
// survive unless the caller clears them.
bool MdrSubr::get_doc_ocs(const DataUnit& doc, OidArray& ocs, char load) {
    if (DocRepository* d = DocRepository::find(doc)) {
        if (d->classes.empty())
            return true;
        ocs.resize(d->classes.size());
        libauxmdr_debug.print("The doc. name is %s\n", doc.str().c_str());
        for (std::size_t i = 0; i < d->classes.size(); ++i) {
            libauxmdr_debug << d->classes[i]->oid.dotted() << "\n";
            ocs[i] = d->classes[i]->oid;
        }
        return true;
    }
    if (load) {
        auto* d = new DocRepository(doc);
        // The call's own result is not used: a pending exception is what marks failure.
        d->get_mdr_doc();
        return !except_pending();
    }
    libauxmdr_debug.print(
        "The duplicate OID is detected for document (%s). So, this document is not loaded.\n",
        doc.str().c_str());
    return true;
}

bool MdrSubr::cached_nb(const Oid&, OidArray& a, OidArray& b) {
    a.clear();
    b.clear();
    return false;
}

bool MdrSubr::get_actions(const Oid&, OidArray& actions) {
    actions.clear();
    return false;
}

bool MdrSubr::get_all_ocs(OidArray& ocs) {
    ocs.clear();
    return false;
}

// Strictly later, so equal times give false. Microseconds count only when the seconds tie: 5 s 10
// us is more recent than 5 s 9 us, but not than 6 s 0 us.
bool MdrSubr::recent(const timeval& a, const timeval& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec > b.tv_usec);
}
