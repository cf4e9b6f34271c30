// Value forms of the topology attributes: universal tags only, components in the order given.
#include "topo_attributes.h"

#include "model/topo_container.h"
#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "model/topo_node_db.h"
#include "model/topo_type.h"
#include "model/topo_view_db.h"
#include "topo_server_globals.h"
#include "vqa/except.h"

#include <algorithm>
#include <cstring>

namespace {

// An encoding step that failed: the pending error stays, or a resource limit is recorded.
bool encoding_failed() {
    // Callers return this result as their own answer, so a step that can fail is written as `step
    // || encoding_failed()` or followed by a direct return.
    return raise_except<ResourceLimX>();
}

// Text up to its first NUL byte, as a GraphicString.
bool encode_text(Asn1Value& value, const std::string& text) {
    // The length comes from strlen, so a text of "ab", a NUL byte and "cd" goes out as "ab". The
    // target is not cleared here: callers pass a fresh or cleared value.
    return value.encode_string(TAG_GRAPHSTR,
                               std::string_view(text.c_str(), std::strlen(text.c_str())));
}

// The string types a manager may send a text in.
bool is_text_tag(Asn1Tag tag) {
    // The class is tested first because the same numbers mean other things in the application,
    // context and private classes.
    if (tag.tclass != CLASS_UNIV)
        return false;
    // These are ASN.1 universal tag numbers, for example 4 for OCTET STRING, 12 for UTF8String and
    // 25 for GraphicString. The type is used just for this test: decode_text keeps the octets as
    // they came, with no character conversion.
    switch (tag.number) {
    case 4:
    case 12:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 25:
    case 26:
    case 27:
    case 28:
    case 30:
        return true;
    default:
        return false;
    }
}

// Answers false without recording an error of its own, so callers have to follow a refusal with
// encoding_failed(). `out` is written last and keeps its old content when the value is refused.
bool decode_text(const Asn1Value& value, std::string& out) {
    DataUnit octets;
    if (value.constructed() || !is_text_tag(value.tag()) || !value.decode_octets(octets))
        return false;
    // The model keeps texts: one holding a NUL byte is refused, never stored cut short.
    const char* p = reinterpret_cast<const char*>(octets.data());
    if (std::memchr(p, '\0', octets.length()))
        return false;
    out.assign(p, octets.length());
    return true;
}

// Looked up again for each use and used by callers without a null check, so the instance must
// exist before a layer, status or propagation attribute is read or written.
TopoNodeDB* node_db() {
    return TopoNodeDB::find_instance();
}

// The cast is unchecked: T must be the class the wrapper was made for. An attribute function may
// therefore be called just with containers of its own managed object class.
template <class T> T* object_of(CMISTopologyContainer* wrapper) {
    return static_cast<CMISTopologyWrapper<T>*>(wrapper)->object;
}

// Runs a getter or setter body that may load from the database; a TopoException is reported
// as message 6 and answered false without a pending error.
template <class F> bool caught(F body) {
    // Just TopoException is turned into an answer here; an exception of another type passes on to
    // the caller. A getter stopped this way may leave its value cleared or half built, so the
    // value counts only when the answer is true.
    try {
        return body();
    } catch (const TopoException& e) {
        topo_failure_reason(e.to_string());
        return false;
    }
}

// Replace with the whole list, add or remove each member in order, or nothing (set to default).
template <class Items, class Replace, class Add, class Remove>
bool apply_op(const Items& items, unsigned long op, Replace replace, Add add, Remove remove) {
    // One `caught` surrounds the whole loop, and nothing is rolled back. If adding a, b, c throws
    // at b, then a stays added and c is not tried.
    return caught([&] {
        switch (op) {
        case 0:
            replace(items);
            break;
        case 1:
            for (const auto& i : items)
                add(i);
            break;
        case 2:
            for (const auto& i : items)
                remove(i);
            break;
        // The items have been decoded by the time this is reached, so a malformed value fails even
        // for an operation that changes nothing.
        default:
            break;
        }
        return true;
    });
}

// Applies a value decoded already, as `caught` runs a body.
template <class F> bool applied(F change) {
    // For setters that return nothing: reaching the end without a TopoException is what counts as
    // success.
    return caught([&] {
        change();
        return true;
    });
}

bool encode_null(Asn1Value& value) {
    // The value may still hold earlier content, so the encode helpers clear it before they write.
    value.clear();
    return value.encode_null() || encoding_failed();
}

bool encode_flag(Asn1Value& value, int flag) {
    value.clear();
    // Any nonzero flag becomes TRUE, so 1 and 5 read the same to a manager.
    return value.encode_boolean(TAG_BOOL, flag != 0) || encoding_failed();
}

// On failure the error is recorded here and `out` keeps the caller's value, so callers just return
// false.
bool decode_flag(const Asn1Value& value, int& out) {
    bool b = false;
    if (!value.decode_boolean(b))
        return encoding_failed();
    out = b ? 1 : 0;
    return true;
}

// Decodes a BOOLEAN and hands it to `apply` as 0 or 1.
template <class F> bool set_flag(const Asn1Value& value, F apply) {
    int flag = 0;
    if (!decode_flag(value, flag))
        return false;
    // This call is not inside `caught`: a TopoException thrown by `apply` leaves through the
    // setter. An `apply` that may load from the database has to be wrapped by its caller.
    apply(flag);
    return true;
}

} // namespace

// A blob holds a complete encoding, as make_blob stores it, so its bytes become the value directly
// and are not encoded a second time. The answer is always true; callers that need another form for
// "no data" test value.empty() afterwards.
bool get_blob(const TopoBlob& blob, Asn1Value& value) {
    if (blob.empty()) {
        value = TopoServerGlobals::null_asn;
        return true;
    }
    value = Asn1Value(DataUnit(blob.data(), blob.size()));
    return true;
}

// The SET is filled from the last id to the first: {4, 7, 9} is sent as 9, 7, 4. An empty vector
// gives an empty SET, not a NULL. After a failure the value may hold part of the ids and must not
// be used.
bool get_toponodes(const std::vector<unsigned>& ids, Asn1Value& value) {
    value.clear();
    if (!value.start_construct(TAG_SET))
        return encoding_failed();
    Asn1Value item;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        // One scratch item serves the whole loop, so it is cleared before each id is encoded into
        // it.
        item.clear();
        if (!item.encode_unsigned(TAG_INT, *it) || !value.add_component(item))
            return encoding_failed();
    }
    return true;
}

// Names go out in list order, duplicates included, and an empty list gives an empty SET. Unlike
// get_toponodes, this walks forwards.
bool get_topotypes(const std::list<std::string>& names, Asn1Value& value) {
    value.clear();
    if (!value.start_construct(TAG_SET))
        return encoding_failed();
    Asn1Value item;
    for (const std::string& n : names) {
        item.clear();
        if (!encode_text(item, n) || !value.add_component(item))
            return encoding_failed();
    }
    return true;
}

// Appends to `ids` without clearing it, so callers pass an empty vector. The outer tag is not
// tested, just the components. After a failure `ids` can hold the members decoded so far, which
// callers throw away together with the request.
bool make_toponodes_list(const Asn1Value& value, std::vector<unsigned>& ids) {
    const int n = value.num_comps();
    // With no components, a constructed value such as an empty SET, or a wholly empty value, means
    // "no ids" and succeeds. A primitive value with content, such as a bare INTEGER, is a decoding
    // failure.
    if (n <= 0)
        return value.constructed() || value.empty() ? true : encoding_failed();
    Asn1Value c;
    if (!value.first_component(c))
        return encoding_failed();
    for (int i = 0; i < n; ++i) {
        std::uint32_t id = 0;
        if (c.tag() != TAG_INT || !c.decode_unsigned(id))
            return encoding_failed();
        ids.push_back(id);
        Asn1Value next;
        // There is nothing to fetch after the last member, so with three components next_component
        // is called twice. A separate `next` keeps `c` intact as the position to advance from.
        if (i + 1 < n && !value.next_component(c, next))
            return encoding_failed();
        c = next;
    }
    return true;
}

// The same walk as make_toponodes_list, with the same answer for an empty value, but each member
// may carry a different string type as long as decode_text accepts it. Order and duplicates are
// kept.
bool make_topotypes_list(const Asn1Value& value, std::list<std::string>& names) {
    const int n = value.num_comps();
    if (n <= 0)
        return value.constructed() || value.empty() ? true : encoding_failed();
    Asn1Value c;
    if (!value.first_component(c))
        return encoding_failed();
    for (int i = 0; i < n; ++i) {
        std::string name;
        // decode_text may refuse a member without recording an error, so encoding_failed() has to
        // do it here.
        if (!decode_text(c, name))
            return encoding_failed();
        names.push_back(name);
        Asn1Value next;
        if (i + 1 < n && !value.next_component(c, next))
            return encoding_failed();
        c = next;
    }
    return true;
}

// Keeps the whole encoding, tag and length included, because get_blob later hands the bytes back
// as a complete value. It cannot answer false, which is why callers ignore the result.
bool make_blob(const Asn1Value& value, TopoBlob& blob) {
    const DataUnit& bytes = value.encoding();
    blob.assign(bytes.data(), bytes.length());
    return true;
}

// topoNodeDB

bool get_nodedbid(CMISTopologyContainer*, Asn1Value& value) {
    // The identifier of this object is an ASN.1 NULL, so neither the container nor the database is
    // consulted.
    return encode_null(value);
}

bool get_alllayers(CMISTopologyContainer*, Asn1Value& value) {
    // The database call sits inside the body so that an exception from loading the list is caught
    // as well as one from later steps.
    return caught([&] { return get_topotypes(node_db()->get_all_layer(), value); });
}

bool get_allstatus(CMISTopologyContainer*, Asn1Value& value) {
    return caught([&] { return get_topotypes(node_db()->get_all_status(), value); });
}

bool get_stateprop(CMISTopologyContainer*, Asn1Value& value) {
    return encode_flag(value, node_db()->get_propagation());
}

namespace {

// Replace, add each, remove each, or nothing (set to default), after the whole SET decoded.
template <class Replace, class Add, class Remove>
bool set_names(Asn1Value& value, unsigned long op, Replace replace, Add add, Remove remove) {
    std::list<std::string> names;
    // Decoding ends before the first model call: if the third of three names to add is malformed,
    // none of the three is added.
    if (!make_topotypes_list(value, names))
        return false;
    return apply_op(names, op, replace, add, remove);
}

} // namespace

bool set_alllayers(CMISTopologyContainer*, Asn1Value& value, unsigned long op) {
    return set_names(
        value, op, [](const auto& l) { node_db()->set_all_layer(l); },
        [](const std::string& n) { node_db()->add_to_all_layer(n); },
        [](const std::string& n) { node_db()->remove_from_all_layer(n); });
}

bool set_allstatus(CMISTopologyContainer*, Asn1Value& value, unsigned long op) {
    return set_names(
        value, op, [](const auto& l) { node_db()->set_all_status(l); },
        [](const std::string& n) { node_db()->add_to_all_status(n); },
        [](const std::string& n) { node_db()->remove_from_all_status(n); });
}

bool set_stateprop(CMISTopologyContainer*, Asn1Value& value, unsigned long) {
    // The operation is ignored, as in the other single-valued setters: the flag sent is stored
    // whichever operation was asked for.
    return set_flag(value, [](int flag) { node_db()->set_propagation(flag); });
}

// topoTypeDB and topoViewDB

bool get_typedbid(CMISTopologyContainer*, Asn1Value& value) {
    return encode_null(value);
}
bool get_viewdbid(CMISTopologyContainer*, Asn1Value& value) {
    return encode_null(value);
}

bool get_nodeautoposition(CMISTopologyContainer* wrapper, Asn1Value& value) {
    // The flag belongs to the wrapped view database, whereas the topoNodeDB attributes go to the
    // instance found by node_db() and ignore their container.
    return encode_flag(value, object_of<TopoViewDB>(wrapper)->get_viewnode_auto_position());
}

bool set_nodeautoposition(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long) {
    return set_flag(value, [wrapper](int flag) {
        object_of<TopoViewDB>(wrapper)->set_viewnode_auto_position(flag);
    });
}

// topoType

namespace {

TopoType* type_of(CMISTopologyContainer* w) {
    return object_of<TopoType>(w);
}

// Shared by the list getters of a type, which differ just in the member function they pass. The
// list comes back by value and lives until get_topotypes has finished with it.
bool type_names(CMISTopologyContainer* w, Asn1Value& value,
                std::list<std::string> (TopoType::*list)() const) {
    return caught([&] { return get_topotypes((type_of(w)->*list)(), value); });
}

bool encode_int(Asn1Value& value, std::int32_t n) {
    value.clear();
    return value.encode_int(n) || encoding_failed();
}

// The tag must be INTEGER: an ENUMERATED with the same content is refused. The error is recorded
// here, so callers just return false.
bool decode_int(const Asn1Value& value, std::int32_t& n) {
    return (value.tag() == TAG_INT && value.decode_int(n)) || encoding_failed();
}

// The value is decoded before the type is touched, so a bad value leaves the level as it was. The
// narrowing wraps round: 65541 is stored as 5, while -1 stays -1.
bool set_level(CMISTopologyContainer* w, const Asn1Value& value,
               void (TopoType::*set)(short level)) {
    std::int32_t n = 0;
    if (!decode_int(value, n))
        return false;
    // The low 16 bits as a signed number, on purpose: 40000 becomes -25536.
    (type_of(w)->*set)(static_cast<short>(static_cast<std::uint16_t>(n)));
    return true;
}

} // namespace

// A type is identified by its name, so the naming attribute is a text here and not a number as it
// is for a node.
bool get_typeid(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        value.clear();
        return encode_text(value, type_of(w)->get_name()) || encoding_failed();
    });
}

// This getter and the seven that follow each pass one name list of the type to type_names, so a
// relation without members reads as an empty SET.
bool get_allbaseof(CMISTopologyContainer* w, Asn1Value& v) {
    return type_names(w, v, &TopoType::get_all_base_of_names);
}
bool get_allderivedfrom(CMISTopologyContainer* w, Asn1Value& v) {
    return type_names(w, v, &TopoType::get_all_derived_from_names);
}
bool get_alllegalarcs(CMISTopologyContainer* w, Asn1Value& v) {
    return type_names(w, v, &TopoType::get_all_legal_arcs_names);
}
bool get_alllegalchildren(CMISTopologyContainer* w, Asn1Value& v) {
    return type_names(w, v, &TopoType::get_all_legal_children_names);
}
bool get_baseof(CMISTopologyContainer* w, Asn1Value& v) {
    return type_names(w, v, &TopoType::get_base_of_names);
}
bool get_derivedfrom(CMISTopologyContainer* w, Asn1Value& v) {
    return type_names(w, v, &TopoType::get_derived_from_names);
}
bool get_legalarcs(CMISTopologyContainer* w, Asn1Value& v) {
    return type_names(w, v, &TopoType::get_legal_arcs_names);
}
bool get_legalchildren(CMISTopologyContainer* w, Asn1Value& v) {
    return type_names(w, v, &TopoType::get_legal_children_names);
}

bool get_defaultlayer(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        value.clear();
        return encode_text(value, type_of(w)->get_default_layer()) || encoding_failed();
    });
}

bool get_drawmethod(CMISTopologyContainer* w, Asn1Value& value) {
    value.clear();
    // Written under the ENUMERATED tag with the numeric value of the enumerator, so renumbering
    // DrawMethod would change what managers receive.
    return value.encode_enum(TAG_ENUM, type_of(w)->get_draw_method()) || encoding_failed();
}

bool get_maxtoplevel(CMISTopologyContainer* w, Asn1Value& value) {
    // Encoded as a signed number because set_level can store a negative level, such as -25536 for
    // a sent 40000.
    return encode_int(value, type_of(w)->get_max_topology_level());
}

bool get_maxvisiblelevel(CMISTopologyContainer* w, Asn1Value& value) {
    return encode_int(value, type_of(w)->get_max_visible_level());
}

bool get_userdataattrs(CMISTopologyContainer* w, Asn1Value& value) {
    get_blob(type_of(w)->get_user_data(), value);
    // Without stored data the answer is an empty SET, whereas get_userdata of a node answers NULL
    // in the same case.
    if (value.empty() && !value.start_construct(TAG_SET))
        return encoding_failed();
    return true;
}

bool set_defaultlayer(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::string text;
    if (!decode_text(value, text))
        return encoding_failed();
    // Reached after the text has been accepted, so a refused value leaves the current layer in
    // place.
    type_of(w)->set_default_layer(text);
    return true;
}

bool set_drawmethod(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::int32_t n = 0;
    // Decoded without the INTEGER test of decode_int, which would refuse the ENUMERATED tag that
    // get_drawmethod writes.
    if (!value.decode_int(n))
        return encoding_failed();
    type_of(w)->set_draw_method(static_cast<TopoType::DrawMethod>(n));
    return true;
}

bool set_legalarcs(CMISTopologyContainer* w, Asn1Value& value, unsigned long op) {
    // Fetched once and captured by value in the three lambdas, all of which have finished when
    // set_names returns.
    TopoType* t = type_of(w);
    return set_names(
        value, op, [t](const auto& l) { t->set_legal_arcs_names(l); },
        [t](const std::string& n) { t->add_legal_arc_name(n); },
        [t](const std::string& n) { t->remove_legal_arc_name(n); });
}

bool set_legalchildren(CMISTopologyContainer* w, Asn1Value& value, unsigned long op) {
    TopoType* t = type_of(w);
    return set_names(
        value, op, [t](const auto& l) { t->set_legal_children_names(l); },
        [t](const std::string& n) { t->add_legal_child_name(n); },
        [t](const std::string& n) { t->remove_legal_child_name(n); });
}

bool set_maxtoplevel(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    return set_level(w, value, &TopoType::set_max_topology_level);
}

bool set_maxvisiblelevel(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    return set_level(w, value, &TopoType::set_max_visible_level);
}

bool set_userdataattrs(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    TopoBlob blob;
    // The value is stored undecoded, so its members are not checked here. A NULL is stored like
    // any other value, whereas set_userdata on a node treats it as "leave the data alone".
    make_blob(value, blob);
    type_of(w)->set_user_data(blob);
    return true;
}

// topoNode

namespace {

// Gives the node as its base class. Code for container, array, monitor or bus attributes must test
// get_class() before casting further down.
TopoNode* node_of(CMISTopologyContainer* w) {
    return object_of<TopoNode>(w);
}

// Ids use the unsigned form so that large ones stay positive: 3000000000 would not fit the signed
// 32-bit encode_int.
bool encode_unsigned(Asn1Value& value, std::uint32_t n) {
    value.clear();
    return value.encode_unsigned(TAG_INT, n) || encoding_failed();
}

bool node_text(CMISTopologyContainer* w, Asn1Value& value,
               const std::string& (TopoNode::*get)() const) {
    return caught([&] {
        // The text is fetched before the value is cleared, so an exception from the getter leaves
        // the value as it was.
        const std::string& text = (node_of(w)->*get)();
        value.clear();
        return encode_text(value, text) || encoding_failed();
    });
}

// The node is changed last, after the text has been accepted. The setter runs outside `caught`, so
// a TopoException it throws is not turned into an answer here.
bool set_node_text(CMISTopologyContainer* w, Asn1Value& value,
                   void (TopoNode::*set)(const std::string&)) {
    std::string text;
    if (!decode_text(value, text))
        return encoding_failed();
    (node_of(w)->*set)(text);
    return true;
}

// Alarm counts are indexed by severity: 0 indeterminate, 1 critical, 2 major, 3 minor, 4 warning.
bool alarm_count(CMISTopologyContainer* w, Asn1Value& value, int severity) {
    // `severity` indexes the counts without a range test; the getters below pass the constants 0
    // to 4.
    return caught([&] { return encode_int(value, node_of(w)->get_alarm_count()[severity]); });
}

bool node_ids(CMISTopologyContainer* w, Asn1Value& value,
              const TopoNode::IdList& (TopoNode::*get)() const) {
    // The ids pass through get_toponodes, so parents and peers are listed from the last stored to
    // the first.
    return caught([&] { return get_toponodes((node_of(w)->*get)(), value); });
}

// A number or an enumeration of the node as an unsigned INTEGER.
template <class V>
bool node_unsigned(CMISTopologyContainer* w, Asn1Value& value, V (TopoNode::*get)() const) {
    // The cast keeps the bits, so a negative enumerator would be sent as a large number: -1
    // becomes 4294967295.
    return caught(
        [&] { return encode_unsigned(value, static_cast<std::uint32_t>((node_of(w)->*get)())); });
}

} // namespace

bool get_nodeid(CMISTopologyContainer* w, Asn1Value& value) {
    return encode_unsigned(value, node_of(w)->get_id());
}
bool get_name(CMISTopologyContainer* w, Asn1Value& v) {
    return node_text(w, v, &TopoNode::get_name);
}
bool get_type(CMISTopologyContainer* w, Asn1Value& v) {
    return node_text(w, v, &TopoNode::get_type_name);
}
bool get_layer(CMISTopologyContainer* w, Asn1Value& v) {
    return node_text(w, v, &TopoNode::get_layer);
}
bool get_state(CMISTopologyContainer* w, Asn1Value& v) {
    return node_unsigned(w, v, &TopoNode::get_state);
}
bool get_nodeseverity(CMISTopologyContainer* w, Asn1Value& v) {
    return node_unsigned(w, v, &TopoNode::get_severity);
}
bool get_propseverity(CMISTopologyContainer* w, Asn1Value& v) {
    return node_unsigned(w, v, &TopoNode::get_propagated_severity);
}
bool get_propup(CMISTopologyContainer* w, Asn1Value& v) {
    return caught([&] { return encode_flag(v, node_of(w)->get_propagate_up()); });
}
bool get_criticalcount(CMISTopologyContainer* w, Asn1Value& v) {
    return alarm_count(w, v, 1);
}
bool get_majorcount(CMISTopologyContainer* w, Asn1Value& v) {
    return alarm_count(w, v, 2);
}
bool get_minorcount(CMISTopologyContainer* w, Asn1Value& v) {
    return alarm_count(w, v, 3);
}
bool get_warningcount(CMISTopologyContainer* w, Asn1Value& v) {
    return alarm_count(w, v, 4);
}
bool get_indeterminatecount(CMISTopologyContainer* w, Asn1Value& v) {
    return alarm_count(w, v, 0);
}
bool get_parents(CMISTopologyContainer* w, Asn1Value& v) {
    return node_ids(w, v, &TopoNode::get_parents_ids);
}
bool get_peers(CMISTopologyContainer* w, Asn1Value& v) {
    return node_ids(w, v, &TopoNode::get_peers_ids);
}
bool get_proppeers(CMISTopologyContainer* w, Asn1Value& v) {
    return node_ids(w, v, &TopoNode::get_prop_peers_ids);
}
bool get_userdata(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        get_blob(node_of(w)->get_user_data(), value);
        // A node without user data answers NULL. Since set_userdata gives NULL no effect, writing
        // back what was read changes nothing.
        if (value.empty())
            return encode_null(value);
        return true;
    });
}

bool set_name(CMISTopologyContainer* w, Asn1Value& v, unsigned long) {
    return set_node_text(w, v, &TopoNode::set_name);
}
bool set_type(CMISTopologyContainer* w, Asn1Value& v, unsigned long) {
    return set_node_text(w, v, &TopoNode::set_type_name);
}
bool set_layer(CMISTopologyContainer* w, Asn1Value& v, unsigned long) {
    return set_node_text(w, v, &TopoNode::set_layer);
}
bool set_state(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::uint32_t n = 0;
    if (value.tag() != TAG_INT || !value.decode_unsigned(n))
        return encoding_failed();
    // The reverse of the cast in node_unsigned: 4294967295 goes back to -1. The number reaches the
    // node as sent, with no test against the known states.
    node_of(w)->set_state(static_cast<int>(n));
    return true;
}
bool set_propup(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    return set_flag(value, [w](int flag) { node_of(w)->set_propagate_up(flag); });
}
bool set_proppeers(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::vector<unsigned> ids;
    // Room for 64 ids avoids regrowth on typical lists; it is not a limit, and longer lists still
    // decode.
    ids.reserve(64);
    if (!make_toponodes_list(value, ids))
        return false;
    // The operation is ignored, so the decoded list always replaces the propagation peers, unlike
    // set_parents and set_peers, which can also add and remove.
    return applied(
        [&] { node_of(w)->set_prop_peers_ids(TopoNode::IdList(ids.begin(), ids.end())); });
}
bool set_userdata(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    TopoBlob blob;
    // NULL leaves the blob empty, which the node ignores: the stored user data stays.
    if (value.tag() != TAG_NULL)
        make_blob(value, blob);
    node_of(w)->set_user_data(blob);
    return true;
}
// The alarm counts cannot be written through their attributes. This setter and the four below
// answer true without looking at the value, so even one of the wrong type is accepted, and the
// getters go on reporting the node's own counts.
bool set_criticalcount(CMISTopologyContainer*, Asn1Value&, unsigned long) {
    return true;
}
bool set_majorcount(CMISTopologyContainer*, Asn1Value&, unsigned long) {
    return true;
}
bool set_minorcount(CMISTopologyContainer*, Asn1Value&, unsigned long) {
    return true;
}
bool set_warningcount(CMISTopologyContainer*, Asn1Value&, unsigned long) {
    return true;
}
bool set_indeterminatecount(CMISTopologyContainer*, Asn1Value&, unsigned long) {
    return true;
}

// topoNode: composite and class-dependent attributes

namespace {

// get_children casts to TopoContainer on the strength of this answer, so a class may be listed
// here just if it derives from TopoContainer.
bool is_container(const TopoNode* n) {
    switch (n->get_class()) {
    case TopoObject::TOPO_CONTAINER:
    case TopoObject::TOPO_ARRAY:
    case TopoObject::TOPO_MONITOR:
    case TopoObject::TOPO_BUS_CONTAINER:
        return true;
    default:
        return false;
    }
}

bool encode_real(Asn1Value& value, double d) {
    value.clear();
    return value.encode_real(TAG_REAL, d) || encoding_failed();
}

// The tag must be REAL, so a coordinate sent as the INTEGER 5 is refused and not converted.
bool decode_real(const Asn1Value& value, double& d) {
    return (value.tag() == TAG_REAL && value.decode_real(d)) || encoding_failed();
}

bool decode_unsigned(const Asn1Value& value, std::uint32_t& n) {
    return (value.tag() == TAG_INT && value.decode_unsigned(n)) || encoding_failed();
}

// Visits the components of a constructed value in order; a primitive value has none.
template <class F> bool each_component(const Asn1Value& value, F visit) {
    // An empty SET or SEQUENCE succeeds without a visit. A primitive value with content is a
    // decoding failure, so a bare INTEGER sent in place of a SET is refused.
    if (value.num_comps() <= 0)
        return value.constructed() || value.empty() ? true : encoding_failed();
    Asn1Value c;
    if (!value.first_component(c))
        return encoding_failed();
    // The walk ends when next_component hands back an empty value, not by counting. A visitor that
    // answers false stops it at once and must have recorded its own error, since none is added
    // here.
    while (!c.empty()) {
        if (!visit(c))
            return false;
        if (!value.next_component(c, c))
            return encoding_failed();
    }
    return true;
}

// The first `n` components of a SEQUENCE; a missing one is a decoding failure.
bool components(const Asn1Value& value, Asn1Value* out, int n) {
    // `out` must have room for n values. Components beyond the first n are ignored: a SEQUENCE of
    // four passes when three are asked for.
    if (value.tag() != TAG_SEQ || value.num_comps() < n || !value.first_component(out[0]))
        return encoding_failed();
    for (int i = 1; i < n; ++i)
        if (!value.next_component(out[i - 1], out[i]) || out[i].empty())
            return encoding_failed();
    // The loop tests the components from index 1 on, so the first one is tested here.
    return !out[0].empty() || encoding_failed();
}

// `item` is scratch space that is cleared on entry, so a caller can lend the same one to a run of
// calls.
bool add_int(Asn1Value& seq, Asn1Value& item, std::int32_t n) {
    item.clear();
    return (item.encode_int(n) && seq.add_component(item)) || encoding_failed();
}

bool add_unsigned(Asn1Value& seq, Asn1Value& item, std::uint32_t n) {
    item.clear();
    return (item.encode_unsigned(TAG_INT, n) && seq.add_component(item)) || encoding_failed();
}

// Records the error itself when the construct cannot be opened, so callers just return false.
bool start(Asn1Value& value, Asn1Tag tag) {
    value.clear();
    return value.start_construct(tag) || encoding_failed();
}

bool encode_location(Asn1Value& out, const TopoLocation& l) {
    Asn1Value item;
    // The && chain fixes the component order x, y, z, which decode_location reads back by
    // position, and stops at the first failure.
    return start(out, TAG_SEQ) && add_int(out, item, l.x) && add_int(out, item, l.y) &&
           add_int(out, item, l.z);
}

// A failure at y or z leaves `l` partly filled, so the caller must drop it, as set_buspoints does
// with its whole list.
bool decode_location(const Asn1Value& value, TopoLocation& l) {
    Asn1Value c[3];
    if (!components(value, c, 3))
        return false;
    return decode_int(c[0], l.x) && decode_int(c[1], l.y) && decode_int(c[2], l.z);
}

// Passing `ids` on relies on IdList being the same type as std::vector<unsigned>, which
// make_toponodes_list takes by reference.
bool decode_id_set(const Asn1Value& value, TopoNode::IdList& ids) {
    ids.reserve(64);
    return make_toponodes_list(value, ids);
}

} // namespace

bool get_children(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        TopoNode* n = node_of(w);
        // A plain node has no children to cast for and answers an empty SET, not an error.
        if (!is_container(n))
            return get_toponodes({}, value);
        return get_toponodes(static_cast<TopoContainer*>(n)->get_children_ids(), value);
    });
}

bool get_displaystatus(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        const std::vector<TopoDisplayStatus> entries = node_of(w)->get_display_status();
        if (!start(value, TAG_SET))
            return false;
        Asn1Value entry, status, number;
        for (const TopoDisplayStatus& e : entries) {
            entry.clear();
            // Each entry is a SEQUENCE of the status text and its number, the order
            // set_displaystatus expects.
            if (!entry.start_construct(TAG_SEQ) || !encode_text(status, e._status) ||
                !entry.add_component(status) || !add_int(entry, number, e._value) ||
                !value.add_component(entry))
                return encoding_failed();
            // encode_text does not clear its target, so the status must be emptied before the next
            // entry; `entry` is cleared at the top of the loop and `number` inside add_int.
            status.clear();
        }
        return true;
    });
}

bool get_geolocation(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        const TopoGeoLocation& g = node_of(w)->get_geo_location();
        // An unset location is sent as NULL; otherwise the value is a SEQUENCE with latitude
        // first, then longitude, matching set_geolocation.
        if (g.is_null)
            return encode_null(value);
        Asn1Value item;
        return start(value, TAG_SEQ) && encode_real(item, g.latitude) &&
               (value.add_component(item) || encoding_failed()) &&
               encode_real(item, g.longitude) && (value.add_component(item) || encoding_failed());
    });
}

bool get_moset(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        const std::list<TopoBlob> names = node_of(w)->get_mo_set();
        if (!start(value, TAG_SET))
            return false;
        Asn1Value item;
        for (const TopoBlob& b : names) {
            get_blob(b, item);
            // An empty blob has no encoding to add and is skipped, so the SET can hold fewer
            // members than the node's list.
            if (!item.empty() && !value.add_component(item))
                return encoding_failed();
        }
        return true;
    });
}

bool get_monitor(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        TopoNode* n = node_of(w);
        if (n->get_class() != TopoObject::TOPO_MONITOR)
            return encode_null(value);
        auto* m = static_cast<TopoMonitor*>(n);
        // Both attributes are restored before either is read, so the rotation and children sent
        // are the restored ones.
        m->restore_attr(TopoNode::MONITOR_CHILDREN);
        m->restore_attr(TopoNode::MONITOR_ROTATION);
        Asn1Value item, ids;
        // The value is a SEQUENCE of the rotation and a SET of child ids. The inner SET is filled
        // completely before it is added, and its ids keep their stored order.
        if (!start(value, TAG_SEQ) || !add_int(value, item, m->get_rotation()) ||
            !start(ids, TAG_SET))
            return false;
        for (unsigned id : m->get_visible_children_ids())
            if (!add_unsigned(ids, item, id))
                return false;
        return value.add_component(ids) || encoding_failed();
    });
}

namespace {

// Null tells callers that the node is not an array. Getters then answer a default and setters
// report success without a change.
TopoArray* array_of(CMISTopologyContainer* w) {
    TopoNode* n = node_of(w);
    return n->get_class() == TopoObject::TOPO_ARRAY ? static_cast<TopoArray*>(n) : nullptr;
}

// An array's number attribute; a node that is not an array answers 0.
bool get_array_int(CMISTopologyContainer* w, Asn1Value& value, TopoNode::Attr attr,
                   int (TopoArray::*get)() const) {
    return caught([&] {
        TopoArray* a = array_of(w);
        if (a != nullptr)
            a->restore_attr(attr);
        return encode_int(value, a != nullptr ? (a->*get)() : 0);
    });
}

// Sets an array's number attribute; a node that is not an array takes nothing.
bool set_array_int(CMISTopologyContainer* w, const Asn1Value& value, void (TopoArray::*set)(int)) {
    TopoArray* a = array_of(w);
    // Tested before decoding, so on a node that is not an array even a malformed value is answered
    // with true.
    if (a == nullptr)
        return true;
    std::int32_t n = 0;
    if (!decode_int(value, n))
        return false;
    return applied([&] { (a->*set)(n); });
}

} // namespace

bool get_arrayvisiblechildren(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        // The SET is opened before the class test so that a node that is not an array answers an
        // empty SET.
        if (!start(value, TAG_SET))
            return false;
        TopoArray* a = array_of(w);
        if (a == nullptr)
            return true;
        a->restore_attr(TopoNode::ARRAY_CHILDREN);
        Asn1Value item;
        for (unsigned id : a->get_visible_children_ids())
            if (!add_int(value, item, static_cast<std::int32_t>(id)))
                return false;
        return true;
    });
}

bool get_arrayorientation(CMISTopologyContainer* w, Asn1Value& value) {
    return get_array_int(w, value, TopoNode::ARRAY_ORIENTATION, &TopoArray::get_orientation);
}

bool get_arraynumcols(CMISTopologyContainer* w, Asn1Value& value) {
    return get_array_int(w, value, TopoNode::ARRAY_NUM_COLUMNS, &TopoArray::get_num_columns);
}

bool get_arraycellsize(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        // A node that is not an array answers the height of one text line.
        TopoSize size(0, 25);
        if (TopoArray* a = array_of(w)) {
            // The restore comes first so that the size read next is the stored one and not
            // whatever the object held before.
            a->restore_attr(TopoNode::ARRAY_CELL_SIZE);
            size = a->get_cell_size();
        }
        Asn1Value item;
        return start(value, TAG_SEQ) && add_int(value, item, size.width) &&
               add_int(value, item, size.height);
    });
}

bool get_buspoints(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        // A SEQUENCE, because the order of the points matters. A node of another class leaves it
        // empty.
        if (!start(value, TAG_SEQ))
            return false;
        TopoNode* n = node_of(w);
        const std::vector<TopoLocation>* points = nullptr;
        // A bus and a bus container keep their points under different attributes and classes, so
        // each needs its own restore and cast.
        if (n->get_class() == TopoObject::TOPO_BUS) {
            n->restore_attr(TopoNode::BUS_POINTS);
            points = &static_cast<TopoBus*>(n)->get_bus_points();
        } else if (n->get_class() == TopoObject::TOPO_BUS_CONTAINER) {
            n->restore_attr(TopoNode::BUS_CONTAINER_POINTS);
            points = &static_cast<TopoBusContainer*>(n)->get_bus_points();
        }
        if (points == nullptr)
            return true;
        Asn1Value point;
        for (const TopoLocation& l : *points)
            if (!encode_location(point, l) || !value.add_component(point))
                return encoding_failed();
        return true;
    });
}

bool set_displaystatus(CMISTopologyContainer* w, Asn1Value& value, unsigned long op) {
    std::vector<TopoDisplayStatus> entries;
    const bool decoded = each_component(value, [&](const Asn1Value& c) {
        Asn1Value parts[2];
        std::string status;
        std::int32_t n = 0;
        // components and decode_int record their own errors, but decode_text may not, so the
        // shared failure path calls encoding_failed(); an error already pending stays.
        if (!components(c, parts, 2) || !decode_text(parts[0], status) ||
            !decode_int(parts[1], n))
            return encoding_failed();
        entries.emplace_back(status, n);
        return true;
    });
    if (!decoded)
        return false;
    TopoNode* node = node_of(w);
    return apply_op(
        entries, op,
        [node](const auto& l) {
            // The entries are collected in a vector, but the node's setter takes a std::list,
            // hence the copy.
            node->set_display_status(std::list<TopoDisplayStatus>(l.begin(), l.end()));
        },
        [node](const TopoDisplayStatus& e) { node->add_display_status(e); },
        [node](const TopoDisplayStatus& e) { node->remove_display_status(e); });
}

bool set_geolocation(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    TopoGeoLocation g;
    if (value.tag() == TAG_NULL) {
        // NULL marks the node as having no location, and get_geolocation will then answer NULL
        // too.
        g.is_null = 1;
    } else if (value.tag() == TAG_SEQ) {
        Asn1Value c[2];
        if (!components(value, c, 2) || !decode_real(c[0], g.latitude) ||
            !decode_real(c[1], g.longitude))
            return false;
        // Set after both coordinates have decoded; the node is given the location further down, so
        // a bad longitude leaves the old position whole.
        g.is_null = 0;
    } else {
        return false;
    }
    node_of(w)->set_geo_location(g);
    return true;
}

bool set_moset(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::list<TopoBlob> names;
    const bool decoded = each_component(value, [&](const Asn1Value& c) {
        // The blob is created in the list first and filled in place. Each member is kept as its
        // raw encoding, so the names are not checked here.
        names.emplace_back();
        make_blob(c, names.back());
        return true;
    });
    if (!decoded)
        return false;
    // The whole set is replaced whichever operation was asked for, and an empty SET clears it.
    node_of(w)->set_mo_set(names);
    return true;
}

bool set_parents(CMISTopologyContainer* w, Asn1Value& value, unsigned long op) {
    TopoNode::IdList ids;
    // All ids decode before the first change, so a bad member leaves the parents as they were for
    // every operation.
    if (!decode_id_set(value, ids))
        return false;
    TopoNode* n = node_of(w);
    return apply_op(
        ids, op, [n](const auto& l) { n->set_parents_ids(l); },
        [n](unsigned id) { n->add_parent_id(id); }, [n](unsigned id) { n->remove_parent_id(id); });
}

bool set_peers(CMISTopologyContainer* w, Asn1Value& value, unsigned long op) {
    TopoNode::IdList ids;
    if (!decode_id_set(value, ids))
        return false;
    TopoNode* n = node_of(w);
    return apply_op(
        ids, op, [n](const auto& l) { n->set_peers_ids(l); },
        [n](unsigned id) { n->add_peer_id(id); }, [n](unsigned id) { n->remove_peer_id(id); });
}

bool set_propseverity(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::uint32_t n = 0;
    if (!decode_unsigned(value, n))
        return false;
    // The number is cast to a severity as sent; get_propseverity returns it through the opposite
    // cast.
    node_of(w)->set_propagated_severity(static_cast<TopoNode::Severity>(n));
    return true;
}

bool set_monitor(CMISTopologyContainer* w, Asn1Value& value, unsigned long op) {
    TopoNode* n = node_of(w);
    // These cases succeed without decoding anything: another class of node, a NULL, which is what
    // get_monitor answers for such a node, and an operation above 2, which is set to default.
    if (n->get_class() != TopoObject::TOPO_MONITOR || value.tag() == TAG_NULL || op > 2)
        return true;
    auto* m = static_cast<TopoMonitor*>(n);
    return caught([&] {
        TopoNode::IdList ids;
        // Add and remove work on a copy of the stored children, restored first so that the copy is
        // complete. Replace starts from an empty list.
        if (op != 0) {
            m->restore_attr(TopoNode::MONITOR_CHILDREN);
            ids = m->get_visible_children_ids();
        }
        Asn1Value c[2];
        std::int32_t rotation = 0;
        if (!components(value, c, 2) || !decode_int(c[0], rotation))
            return false;
        const bool decoded = each_component(c[1], [&](const Asn1Value& member) {
            std::uint32_t id = 0;
            if (!decode_unsigned(member, id))
                return false;
            auto at = std::find(ids.begin(), ids.end(), id);
            // Replace takes the ids as sent, so a repeated id is kept twice; duplicates are
            // refused just when adding.
            if (op == 0) {
                ids.push_back(id);
            } else if (op == 1) {
                // `ids` already includes members added by this request: with 5 stored, adding {7,
                // 7} fails at the second 7 and the monitor keeps just 5.
                if (at != ids.end())
                    return raise_except<InvalidX>();
                ids.push_back(id);
            } else {
                // Removing an id that is not there is an error. With {5, 7, 9} stored, removing 7
                // leaves {5, 9}, while removing {7, 8} fails and leaves all three.
                if (at == ids.end())
                    return raise_except<InvalidX>();
                ids.erase(at);
            }
            return true;
        });
        if (!decoded)
            return false;
        // The monitor is written after every member has passed. The rotation sent is applied for
        // add and remove too, so a manager must repeat the current one to keep it.
        m->set_rotation(rotation);
        m->set_visible_children_ids(ids);
        return true;
    });
}

bool set_arrayvisiblechildren(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    TopoArray* a = array_of(w);
    if (a == nullptr)
        return true;
    TopoNode::IdList ids;
    const bool decoded = each_component(value, [&](const Asn1Value& c) {
        std::int32_t id = 0;
        if (!decode_int(c, id))
            return false;
        // The opposite of the cast in get_arrayvisiblechildren: a received -1 becomes id
        // 4294967295 again. The operation is ignored, so the list is always replaced.
        ids.push_back(static_cast<unsigned>(id));
        return true;
    });
    if (!decoded)
        return false;
    return applied([&] { a->set_visible_children_ids(ids); });
}

bool set_arrayorientation(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    return set_array_int(w, value, &TopoArray::set_orientation);
}

bool set_arraynumcols(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    return set_array_int(w, value, &TopoArray::set_num_columns);
}

bool set_arraycellsize(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    TopoArray* a = array_of(w);
    if (a == nullptr)
        return true;
    Asn1Value c[2];
    TopoSize size;
    // Width comes first, then height, as get_arraycellsize sends them; the array is not touched
    // unless both decode.
    if (!components(value, c, 2) || !decode_int(c[0], size.width) ||
        !decode_int(c[1], size.height))
        return false;
    return applied([&] { a->set_cell_size(size); });
}

bool set_buspoints(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::vector<TopoLocation> points;
    const bool decoded = each_component(value, [&](const Asn1Value& c) {
        // The point is appended before it is decoded; a failure ends the request, so the
        // half-filled entry never reaches the node.
        points.emplace_back();
        return decode_location(c, points.back());
    });
    if (!decoded)
        return false;
    TopoNode* n = node_of(w);
    return applied([&] {
        // Any other class of node takes nothing and still answers true. Unlike in the array
        // setters, the class is tested after decoding, so a malformed value fails on every node.
        if (n->get_class() == TopoObject::TOPO_BUS)
            static_cast<TopoBus*>(n)->set_bus_points(points);
        else if (n->get_class() == TopoObject::TOPO_BUS_CONTAINER)
            static_cast<TopoBusContainer*>(n)->set_bus_points(points);
    });
}
