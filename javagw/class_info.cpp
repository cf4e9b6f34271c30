/*
 * Keeps a process-wide table of class descriptions, keyed by Java class name and built from the
 * class metadata of the MIS. init loads the metadata and passes each ready class to add_to_hash,
 * which collects its attributes and actions and enters it. Lookups by identifier, encoded class or
 * object instance are turned into a name, and get_java_name makes the key from it.
 * check_for_refresh asks for a reload when a class is unknown, and refresh performs it once no
 * started request remains. The table owns the entries, so pointers from a lookup end with
 * remove_from_hash or dump.
 */
#include "class_info.h"

#include "mpa_globals.h"
#include "torq_agent.h"
#include "torq_mit.h"

#include "toolkit/mitclass.h"
#include "toolkit/mitmdrsubr.h"
#include "vqa/except.h"
#include "vqa/oid_registry.h"
#include "vqa/syntax.h"

#include <cctype>
#include <cstdio>
#include <map>

namespace javagw {

namespace {

// get_java_name steps over this text with a fixed 7, its length; the two must change together.
constexpr const char* kTorq = "QX TORQ";

// Created on first use, so it is ready for whichever static code calls first. Entries are held by
// pointer and do not move when others are added.
std::map<std::string, std::unique_ptr<ClassInfo>>& cache() {
    static std::map<std::string, std::unique_ptr<ClassInfo>> table;
    return table;
}

// Set during a reload, so that a nested call of refresh returns at once.
bool g_reloading = false;

// The cast matters: toupper is undefined for a negative char.
std::string upper_first(std::string s) {
    if (!s.empty())
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::string lower_first(std::string s) {
    if (!s.empty())
        s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    return s;
}

// The binding that names `oc` below the agent class; else any binding naming it (a class
// contained deeper down); else none.
Oid binding_of(const MT_BaseOC* oc) {
    const MT_BaseOC* agent = MT_BaseOC::find(TORQ::agent_oc_oid);
    if (agent)
        if (const MT_BaseNBI* nbi = MT_BaseNBI::find(agent, oc))
            return nbi->oid;
    // Of several bindings the smallest identifier wins, so the result does not depend on the order
    // of the table.
    Oid best;
    for (const MT_BaseNBI* nbi : mit_table_values<MT_BaseNBI>(MT_BaseNBI::nb_table()))
        if (nbi->sub == oc && (best.empty() || nbi->oid < best))
            best = nbi->oid;
    return best;
}

std::string registered_name(const Oid& oid) {
    std::string name;
    if (!OidNameRegistry::find_name_by_oid(oid, name))
        name.clear();
    return name;
}

std::string print_oid(const Oid& oid) {
    return oid.dotted() + "\n";
}

// Counts the requests that have left the PR_QUEUED state; refresh waits until there are none.
std::size_t started_requests() {
    std::size_t n = 0;
    if (QueueImpl* q = PendingRequest::q_pending_reqs)
        for (QueueElem* e = q->first(); e; e = q->next(e))
            if (static_cast<PendingRequest*>(e)->state != PR_QUEUED)
                ++n;
    return n;
}

} // namespace

// Turns "QX TORQ net.stat":disk, quotes included, into net.stat.Disk. A name without the prefix is
// taken for a Java name and returned unchanged. An empty result means that the name stands for no
// class, and callers test for it.
std::string get_java_name(const std::string& name) {
    const std::size_t p = name.find(kTorq);
    if (p == std::string::npos)
        return name;
    const std::size_t q = p + 7; // just past "QX TORQ"
    if (q < name.size() && name[q] == '"') {
        // "QX TORQ":label, a class without a package.
        if (q + 1 >= name.size() || name[q + 1] != ':')
            return std::string();
        return upper_first(name.substr(q + 2));
    }
    if (q >= name.size() || name[q] != ' ')
        return std::string();
    // A document name without a class label names no class.
    const std::size_t colon = name.find(':', q + 1);
    if (colon == std::string::npos)
        return std::string();
    // The text up to the colon still ends with the closing quote, as in net.stat", which is
    // removed here.
    std::string package = name.substr(q + 1, colon - q - 1);
    if (!package.empty() && package.back() == '"')
        package.pop_back();
    const std::string label = name.substr(colon + 1);
    if (package.empty() || label.empty())
        return std::string();
    return package + "." + upper_first(label);
}

// The way back: net.stat.Disk splits at its last dot into "QX TORQ net.stat":disk, and Disk alone
// gives "QX TORQ":disk. A name already in the long form is returned as it is.
std::string get_long_name(const std::string& name) {
    if (name.find(kTorq) != std::string::npos)
        return name;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return "\"QX TORQ\":" + lower_first(name);
    return "\"QX TORQ " + name.substr(0, dot) + "\":" + lower_first(name.substr(dot + 1));
}

// Gives disk for both forms of the name. A long name keeps the case of its label, while a Java
// name has its first letter lowered.
std::string get_short_name(const std::string& name) {
    if (name.find(kTorq) != std::string::npos) {
        const std::size_t colon = name.rfind(':');
        return colon == std::string::npos ? std::string() : name.substr(colon + 1);
    }
    const std::size_t dot = name.rfind('.');
    return lower_first(dot == std::string::npos ? name : name.substr(dot + 1));
}

// With the short name disk, disk-size becomes size. A label that is only the prefix, disk-, stays
// whole, so the result is not empty.
std::string java_attr_name(const std::string& label, const std::string& short_name) {
    const std::string prefix = short_name + "-";
    if (!short_name.empty() && label.size() > prefix.size() && label.starts_with(prefix))
        return label.substr(prefix.size());
    return label;
}

// Loads the metadata and enters the classes found. It does not empty the table first, and
// add_to_hash passes over names already there, so a repeated call only adds classes. It needs the
// connection in globals.ev_sap and raises ProcessFailX without one.
bool ClassInfo::init() {
    // The repository names classes by labels, which the client's documents register.
    vqa_schema::ensure_loaded();
    if (!globals.ev_sap)
        return raise_except<ProcessFailX>("no connection to the MIS");
    MIS_SAP = globals.ev_sap;
    if (!MT_BaseOC::find(TORQ::agent_oc_oid))
        (void)new MT_BaseOC(TORQ::agent_oc_oid, 0, 1, 0, nullptr);
    (void)MdrSubr::update_subord_oc(0);
    // The result of the update is not used; a failure shows only as a pending error.
    if (except_pending())
        return false;
    // Without any name binding there is nothing to enter, which is not an error.
    if (MT_BaseNBI::num_nbis == 0) {
        torq_debug.print(102, "ClassInfo::init no TORQ Agent GDMO in the MDR\n");
        return true;
    }
    for (MT_BaseOC* oc : mit_table_values<MT_BaseOC>(MT_BaseOC::oc_table())) {
        if (oc->oid == TORQ::agent_oc_oid || oc->state != MDR_READY)
            continue;
        add_to_hash(oc, binding_of(oc));
    }
    return true;
}

// Describes one class and enters it. A class that has no usable name or is already in the table is
// passed over, and the result is still true.
bool ClassInfo::add_to_hash(MT_BaseOC* oc, const Oid& nb) {
    if (!oc)
        return true;
    std::string label = oc->name.str();
    if (label.empty())
        label = registered_name(oc->oid);
    if (label.empty() || get_class_info(label))
        return true;
    auto entry = std::make_unique<ClassInfo>();
    entry->short_name = get_short_name(label);
    entry->long_name = get_long_name(label);
    entry->java_name = get_java_name(label);
    if (entry->java_name.empty())
        return true;
    entry->class_oid = oc->oid;
    entry->class_value = oc->encoded_oc;
    if (!nb.empty()) {
        (void)entry->nb_value.encode_oid(TAG_OID, nb);
        entry->nb_name = registered_name(nb);
    }
    for (const AttributeInfo& a : oc->attrs) {
        if (!a.tmpl)
            continue;
        const Oid& id = a.tmpl->oid;
        // These four are not listed among the attributes of a class.
        if (id == MPAGlobals::nb_oid || id == MPAGlobals::object_class_oid ||
            id == MPAGlobals::allo_oid || id == MPAGlobals::pkg_oid)
            continue;
        // The label is the second part of the first component of the definition; if any step
        // fails, the registered name serves instead.
        Asn1Value label_value, text;
        std::string attr_label;
        if (!a.tmpl->definition.first_component(label_value) ||
            !label_value.first_component(text) || !label_value.next_component(text, text) ||
            !text.decode_string(attr_label))
            attr_label = registered_name(id);
        // A label "doc":label keeps only its label.
        if (const std::size_t colon = attr_label.rfind(':');
            !attr_label.empty() && attr_label[0] == '"' && colon != std::string::npos)
            attr_label = attr_label.substr(colon + 1);
        // The three lists are filled together, so one index describes one attribute; print relies
        // on this.
        entry->attr_oids.push_back(id);
        entry->attr_types.push_back(a.tmpl->type_name.str());
        entry->attr_names.push_back(java_attr_name(attr_label, entry->short_name));
    }
    (void)entry->get_actions();
    // Printed before enter, which takes the entry away.
    torq_debug.print("ClassInfo: %s\n", entry->java_name.c_str());
    enter(std::move(entry));
    return true;
}

// Appends the actions of the class to four parallel lists. They are extended only after every
// check has passed, so an action with a missing part leaves no gap. It clears nothing, so it is to
// be called once per entry, after class_oid is set.
bool ClassInfo::get_actions() {
    const MT_BaseOC* oc = MT_BaseOC::find(class_oid);
    if (!oc)
        return true;
    for (const std::string& full : oc->action_labels) {
        Oid id;
        if (!OidNameRegistry::find_oid_by_name(full, id)) {
            torq_debug.print("ClassInfo: the action %s has no identifier\n", full.c_str());
            continue;
        }
        ActionInfo info;
        if (!vqa_schema::find_action(full, info) || info.information.empty() || info.reply.empty())
            continue;
        const Syntax in{DataUnit(info.information)};
        const Syntax out{DataUnit(info.reply)};
        if (!in.valid() || !out.valid())
            continue;
        const std::string in_text = in.get(0).str();
        const std::string out_text = out.get(0).str();
        // Only the part after the first dot of each type text is kept; a text without a dot drops
        // the action.
        const std::size_t in_dot = in_text.find('.');
        const std::size_t out_dot = out_text.find('.');
        if (in_dot == std::string::npos || out_dot == std::string::npos)
            continue;
        if (get_short_name(full).empty())
            continue;
        // The method follows the hyphen of the action's own label (a document name may hold
        // hyphens of its own).
        const std::size_t colon = full.rfind(':');
        const std::string label = colon == std::string::npos ? full : full.substr(colon + 1);
        const std::size_t hyphen = label.find('-');
        if (hyphen == std::string::npos || hyphen + 1 >= label.size())
            continue;
        // For "QX TORQ net.stat":disk-reset-all the label is disk-reset-all and the method
        // reset-all, since the first hyphen decides.
        action_names.push_back(label.substr(hyphen + 1));
        action_info_types.push_back(in_text.substr(in_dot + 1));
        action_reply_types.push_back(out_text.substr(out_dot + 1));
        action_oids.push_back(id);
    }
    return true;
}

// Returns true also when it does nothing. refresh_pending then stays set, and a later call can
// still do the reload.
bool ClassInfo::refresh() {
    const std::size_t started = started_requests();
    torq_debug.print("ClassInfo::refresh %zu requests running\n", started);
    // Requests queued behind the flag wait for the reload; only those already started count.
    if (g_reloading || started != 0 || !globals.refresh_pending)
        return true;
    torq_debug.print("ClassInfo::refresh reloading the class metadata\n");
    // The flag stays set while the reload waits on the repository, so that nested passes of
    // the dispatcher start no request meanwhile.
    g_reloading = true;
    MIS_SAP = globals.ev_sap;
    for (MT_BaseOC* oc : mit_table_values<MT_BaseOC>(MT_BaseOC::oc_table()))
        oc->clear_subords_info(nullptr);
    {
        // An error from init ends in this frame, so the flags below are reset and the queue is
        // served whatever the outcome.
        ExceptionFrame frame;
        (void)init();
        frame.close();
    }
    globals.refresh_pending = 0;
    g_reloading = false;
    // Comes after both flags are cleared, so that the waiting requests can start.
    service_req_q();
    return true;
}

// Only sets the flag; the reload is left to refresh. True covers both a fully known list and a
// requested reload, false means that the list could not be read. An empty list asks for nothing.
bool ClassInfo::check_for_refresh(const Asn1Value& classes) {
    const int n = classes.num_comps();
    if (n < 0)
        return raise_except<ResourceLimX>();
    Asn1Value c;
    for (int i = 0; i < n; ++i) {
        if (!(i == 0 ? classes.first_component(c) : classes.next_component(c, c)) || !c) {
            // Makes sure that false comes with an error pending.
            if (!except_pending())
                raise_except<ResourceLimX>();
            return false;
        }
        // An agent's supportedClasses holds Java class names as text.
        ClassInfo* found = nullptr;
        std::string text;
        if (is_string_tag(c.tag()) && c.decode_string(text))
            found = get_class_info(text);
        else
            found = get_class_info(c);
        if (!found) {
            torq_debug.print("ClassInfo: class %d of the list is not known: reload\n", i);
            globals.refresh_pending = 1;
            return true;
        }
    }
    return true;
}

// Takes the long or the Java form, as both lead to the same key. Null means an unknown class or a
// name that stands for none.
ClassInfo* ClassInfo::get_class_info(const std::string& name) {
    const std::string key = get_java_name(name);
    if (key.empty())
        return nullptr;
    auto it = cache().find(key);
    return it == cache().end() ? nullptr : it->second.get();
}

ClassInfo* ClassInfo::get_class_info(const DataUnit& name) {
    return get_class_info(name.str());
}

// Goes through the registered name, not through class_oid of the entries: a class whose identifier
// has no registered name is not found.
ClassInfo* ClassInfo::get_class_info(const Oid& class_oid) {
    const std::string name = registered_name(class_oid);
    if (name.empty())
        return nullptr;
    return get_class_info(name);
}

ClassInfo* ClassInfo::get_class_info(const Asn1Value& object_class) {
    Oid id;
    if (!object_class || object_class.constructed() || !object_class.decode_oid(id))
        return nullptr;
    return get_class_info(id);
}

// Walks to the last RDN, which names the object itself, and derives the class from the naming
// attribute there. An empty instance gives null.
ClassInfo* ClassInfo::get_class_info_by_oi(const Asn1Value& instance) {
    const int n = instance.num_comps();
    if (n <= 0)
        return nullptr;
    Asn1Value rdn, ava, attr;
    bool ok = instance.first_component(rdn);
    for (int i = 1; ok && i < n; ++i)
        ok = instance.next_component(rdn, rdn);
    Oid id;
    if (!ok || !rdn.first_component(ava) || !ava.first_component(attr) || attr.constructed() ||
        !attr.decode_oid(id))
        return nullptr;
    // For example "QX TORQ net.stat":diskId loses its Id and finds net.stat.Disk.
    std::string name = registered_name(id);
    if (name.empty())
        return nullptr;
    // The naming attribute's label is the class label followed by "Id".
    if (const std::size_t at = name.rfind("Id"); at != std::string::npos)
        name.erase(at);
    return get_class_info(name);
}

// True even when no such entry existed.
bool ClassInfo::remove_from_hash(const std::string& name) {
    cache().erase(get_java_name(name));
    return true;
}

void ClassInfo::print() const {
    std::printf("-----------ClassInfo-----------\n");
    std::printf("short: %s\nlong: %s\njava: %s\n", short_name.c_str(), long_name.c_str(),
                java_name.c_str());
    std::printf("ClassOID->%s", print_oid(class_oid).c_str());
    std::printf("ClassASN->%s\n", class_value.dump().c_str());
    std::printf("nbName-> %s", nb_name.c_str());
    std::printf("nbASN->%s\n", nb_value.dump().c_str());
    std::printf("Attr NAMES, TYPES OIDS \n");
    for (std::size_t i = 0; i < attr_names.size(); ++i)
        std::printf("%s    %s\n%s", attr_names[i].c_str(), attr_types[i].c_str(),
                    print_oid(attr_oids[i]).c_str());
    std::printf("ACTION NAMES, TYPES OIDS \n");
    for (std::size_t i = 0; i < action_names.size(); ++i)
        std::printf("%s    %s    %s\n%s", action_names[i].c_str(), action_info_types[i].c_str(),
                    action_reply_types[i].c_str(), print_oid(action_oids[i]).c_str());
    std::printf("-------------------------\n");
}

// Empties the table after listing it, so pointers from earlier lookups are no longer valid.
void ClassInfo::dump() {
    std::printf("ClassInfo::dump\n");
    for (const auto& [key, entry] : cache())
        std::printf("  -> %s\n", key.c_str());
    cache().clear();
}

// Takes the entry over. A null one, one without a Java name or a duplicate is refused and
// destroyed, and the entry already in the table stays.
bool ClassInfo::enter(std::unique_ptr<ClassInfo> entry) {
    if (!entry || entry->java_name.empty() || cache().count(entry->java_name))
        return false;
    std::string key = entry->java_name;
    cache().emplace(std::move(key), std::move(entry));
    return true;
}

std::size_t ClassInfo::size() {
    return cache().size();
}

bool ClassInfo::reloading() {
    return g_reloading;
}

// While this is on, refresh does nothing.
void ClassInfo::set_reloading(bool on) {
    g_reloading = on;
}

} // namespace javagw
