// Value forms of the topology attributes: universal tags only, components in the order given.
#include "topo_attributes.h"

#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "model/topo_node_db.h"
#include "model/topo_type.h"
#include "model/topo_view_db.h"
#include "topo_server_globals.h"
#include "vqa/except.h"

#include <cstring>

namespace {

// An encoding step that failed: the pending error stays, or a resource limit is recorded.
bool encoding_failed() {
    return raise_except<ResourceLimX>();
}

// Text up to its first NUL byte, as a GraphicString.
bool encode_text(Asn1Value& value, const std::string& text) {
    return value.encode_string(TAG_GRAPHSTR,
                               std::string_view(text.c_str(), std::strlen(text.c_str())));
}

// The string types a manager may send a text in.
bool is_text_tag(Asn1Tag tag) {
    if (tag.tclass != CLASS_UNIV)
        return false;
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

bool decode_text(const Asn1Value& value, std::string& out) {
    DataUnit octets;
    if (value.constructed() || !is_text_tag(value.tag()) || !value.decode_octets(octets))
        return false;
    const char* p = reinterpret_cast<const char*>(octets.data());
    out.assign(p, strnlen(p, octets.length()));
    return true;
}

TopoNodeDB* node_db() {
    return TopoNodeDB::find_instance();
}

template <class T> T* object_of(CMISTopologyContainer* wrapper) {
    return static_cast<CMISTopologyWrapper<T>*>(wrapper)->object;
}

// Runs a getter or setter body that may load from the database; a TopoException is reported
// as message 6 and answered false without a pending error.
template <class F> bool caught(F body) {
    try {
        return body();
    } catch (const TopoException& e) {
        topo_error.print(6, "Reason: %s\n", e.to_string().c_str());
        return false;
    }
}

bool encode_null(Asn1Value& value) {
    value.clear();
    return value.encode_null() || encoding_failed();
}

bool encode_flag(Asn1Value& value, int flag) {
    value.clear();
    return value.encode_boolean(TAG_BOOL, flag != 0) || encoding_failed();
}

bool decode_flag(const Asn1Value& value, int& out) {
    bool b = false;
    if (!value.decode_boolean(b))
        return encoding_failed();
    out = b ? 1 : 0;
    return true;
}

} // namespace

bool get_blob(const TopoBlob& blob, Asn1Value& value) {
    if (blob.empty()) {
        value = TopoServerGlobals::null_asn;
        return true;
    }
    value = Asn1Value(DataUnit(blob.data(), blob.size()));
    return true;
}

bool get_toponodes(const std::vector<unsigned>& ids, Asn1Value& value) {
    value.clear();
    if (!value.start_construct(TAG_SET))
        return encoding_failed();
    Asn1Value item;
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
        item.clear();
        if (!item.encode_unsigned(TAG_INT, *it) || !value.add_component(item))
            return encoding_failed();
    }
    return true;
}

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

bool make_toponodes_list(const Asn1Value& value, std::vector<unsigned>& ids) {
    const int n = value.num_comps();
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
        if (i + 1 < n && !value.next_component(c, next))
            return encoding_failed();
        c = next;
    }
    return true;
}

bool make_topotypes_list(const Asn1Value& value, std::list<std::string>& names) {
    const int n = value.num_comps();
    if (n <= 0)
        return value.constructed() || value.empty() ? true : encoding_failed();
    Asn1Value c;
    if (!value.first_component(c))
        return encoding_failed();
    for (int i = 0; i < n; ++i) {
        std::string name;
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

bool make_blob(const Asn1Value& value, TopoBlob& blob) {
    const DataUnit& bytes = value.encoding();
    blob.assign(bytes.data(), bytes.length());
    return true;
}

// topoNodeDB

bool get_nodedbid(CMISTopologyContainer*, Asn1Value& value) {
    return encode_null(value);
}

bool get_alllayers(CMISTopologyContainer*, Asn1Value& value) {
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
    if (!make_topotypes_list(value, names))
        return false;
    return caught([&] {
        switch (op) {
        case 0:
            replace(names);
            break;
        case 1:
            for (const auto& n : names)
                add(n);
            break;
        case 2:
            for (const auto& n : names)
                remove(n);
            break;
        default:
            break;
        }
        return true;
    });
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
    int flag = 0;
    if (!decode_flag(value, flag))
        return false;
    node_db()->set_propagation(flag);
    return true;
}

// topoTypeDB and topoViewDB

bool get_typedbid(CMISTopologyContainer*, Asn1Value& value) {
    return encode_null(value);
}
bool get_viewdbid(CMISTopologyContainer*, Asn1Value& value) {
    return encode_null(value);
}

bool get_nodeautoposition(CMISTopologyContainer* wrapper, Asn1Value& value) {
    return encode_flag(value, object_of<TopoViewDB>(wrapper)->get_viewnode_auto_position());
}

bool set_nodeautoposition(CMISTopologyContainer* wrapper, Asn1Value& value, unsigned long) {
    int flag = 0;
    if (!decode_flag(value, flag))
        return false;
    object_of<TopoViewDB>(wrapper)->set_viewnode_auto_position(flag);
    return true;
}

// topoType

namespace {

TopoType* type_of(CMISTopologyContainer* w) {
    return object_of<TopoType>(w);
}

bool type_names(CMISTopologyContainer* w, Asn1Value& value,
                std::list<std::string> (TopoType::*list)() const) {
    return caught([&] { return get_topotypes((type_of(w)->*list)(), value); });
}

bool encode_int(Asn1Value& value, std::int32_t n) {
    value.clear();
    return value.encode_int(n) || encoding_failed();
}

bool decode_int(const Asn1Value& value, std::int32_t& n) {
    return (value.tag() == TAG_INT && value.decode_int(n)) || encoding_failed();
}

} // namespace

bool get_typeid(CMISTopologyContainer* w, Asn1Value& value) {
    return caught([&] {
        value.clear();
        return encode_text(value, type_of(w)->get_name()) || encoding_failed();
    });
}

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
    return value.encode_enum(TAG_ENUM, type_of(w)->get_draw_method()) || encoding_failed();
}

bool get_maxtoplevel(CMISTopologyContainer* w, Asn1Value& value) {
    return encode_int(value, type_of(w)->get_max_topology_level());
}

bool get_maxvisiblelevel(CMISTopologyContainer* w, Asn1Value& value) {
    return encode_int(value, type_of(w)->get_max_visible_level());
}

bool get_userdataattrs(CMISTopologyContainer* w, Asn1Value& value) {
    get_blob(type_of(w)->get_user_data(), value);
    if (value.empty() && !value.start_construct(TAG_SET))
        return encoding_failed();
    return true;
}

bool set_defaultlayer(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::string text;
    if (!decode_text(value, text))
        return encoding_failed();
    type_of(w)->set_default_layer(text);
    return true;
}

bool set_drawmethod(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::int32_t n = 0;
    if (!value.decode_int(n))
        return encoding_failed();
    type_of(w)->set_draw_method(static_cast<TopoType::DrawMethod>(n));
    return true;
}

bool set_legalarcs(CMISTopologyContainer* w, Asn1Value& value, unsigned long op) {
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
    std::int32_t n = 0;
    if (!decode_int(value, n))
        return false;
    // The low 16 bits as a signed number, on purpose: 40000 becomes -25536.
    type_of(w)->set_max_topology_level(static_cast<short>(static_cast<std::uint16_t>(n)));
    return true;
}

bool set_maxvisiblelevel(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::int32_t n = 0;
    if (!decode_int(value, n))
        return false;
    type_of(w)->set_max_visible_level(static_cast<short>(static_cast<std::uint16_t>(n)));
    return true;
}

bool set_userdataattrs(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    TopoBlob blob;
    make_blob(value, blob);
    type_of(w)->set_user_data(blob);
    return true;
}

// topoNode

namespace {

TopoNode* node_of(CMISTopologyContainer* w) {
    return object_of<TopoNode>(w);
}

bool encode_unsigned(Asn1Value& value, std::uint32_t n) {
    value.clear();
    return value.encode_unsigned(TAG_INT, n) || encoding_failed();
}

bool node_text(CMISTopologyContainer* w, Asn1Value& value,
               const std::string& (TopoNode::*get)() const) {
    return caught([&] {
        const std::string& text = (node_of(w)->*get)();
        value.clear();
        return encode_text(value, text) || encoding_failed();
    });
}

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
    return caught([&] { return encode_int(value, node_of(w)->get_alarm_count()[severity]); });
}

bool node_ids(CMISTopologyContainer* w, Asn1Value& value,
              const TopoNode::IdList& (TopoNode::*get)() const) {
    return caught([&] { return get_toponodes((node_of(w)->*get)(), value); });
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
    return caught(
        [&] { return encode_unsigned(v, static_cast<std::uint32_t>(node_of(w)->get_state())); });
}
bool get_nodeseverity(CMISTopologyContainer* w, Asn1Value& v) {
    return caught(
        [&] { return encode_unsigned(v, static_cast<std::uint32_t>(node_of(w)->get_severity())); });
}
bool get_propseverity(CMISTopologyContainer* w, Asn1Value& v) {
    return caught([&] {
        return encode_unsigned(v,
                               static_cast<std::uint32_t>(node_of(w)->get_propagated_severity()));
    });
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
    node_of(w)->set_state(static_cast<int>(n));
    return true;
}
bool set_propup(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    int flag = 0;
    if (!decode_flag(value, flag))
        return false;
    node_of(w)->set_propagate_up(flag);
    return true;
}
bool set_proppeers(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::vector<unsigned> ids;
    ids.reserve(64);
    if (!make_toponodes_list(value, ids))
        return false;
    return caught([&] {
        node_of(w)->set_prop_peers_ids(TopoNode::IdList(ids.begin(), ids.end()));
        return true;
    });
}
bool set_userdata(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    TopoBlob blob;
    // NULL leaves the blob empty, which the node ignores: the stored user data stays.
    if (value.tag() != TAG_NULL)
        make_blob(value, blob);
    node_of(w)->set_user_data(blob);
    return true;
}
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
