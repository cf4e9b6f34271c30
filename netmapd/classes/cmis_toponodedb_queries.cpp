// The node database's reading actions: node ids by name, type or managed object, node records
// by managed object, the managed objects of nodes and chosen attributes of a view's children.
// Every handler reads the action information by position and builds its whole result before
// storing the one action reply.
#include "cmis_toponodedb.h"

#include "cmis_topoclass.h"
#include "cmis_toponode.h"
#include "cmis_toponodedb_support.h"
#include "cmis_topoview.h"
#include "model/topo_container.h"
#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "toolkit/mpa_utils.h"
#include "vqa/arrays.h"
#include "vqa/except.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

#define P "1.3.6.1.4.1.32473.2.2.2.40.9"
const Oid kByName(P ".1");
const Oid kByType(P ".2");
const Oid kByMO(P ".3");
const Oid kByMOs(P ".10");
#undef P

using toponodedb_support::step_failed;

// The first component of a constructed value; false when there is none.
bool first_of(const Asn1Value& value, Asn1Value& out) {
    return value.constructed() && value.first_component(out) && !out.empty();
}

// Managed objects are matched by the complete encoding of their instance names; false with an
// error pending.
bool nodes_of_instances(const std::vector<Asn1Value>& instances, std::list<unsigned int>& ids) {
    std::list<TopoBlob> keys;
    if (!toponodedb_support::instance_keys(instances, keys))
        return false;
    ids = TopoNode::get_by_mo(keys);
    return true;
}

// The classes whose getters the handlers reach, with their attribute tables.
struct ClassTable {
    GDMOType type;
    TopoClassInfo& (*info)();
};
const ClassTable node_table{TOPONODE, &CMISTopologyNode::info};
const ClassTable view_table{TOPOVIEW, &CMISTopologyView::info};
const ClassTable viewnode_table{TOPOVIEWNODE, &CMISTopologyViewNode::info};

// A wrapper of another class, built only to reach its getters; deleted at the end of scope.
using AnyWrapper = toponodedb_support::Wrapper<CMISTopologyContainer>;

void point_at(CMISTopologyContainer* w, TopoNode* node) {
    static_cast<CMISTopologyWrapper<TopoNode>*>(w)->object = node;
}

// The value of one attribute of the object the wrapper points at: from its getter, or the
// fixed value of the class's record for an attribute without one.
void read_attribute(CMISTopologyContainer* w, const TopoAttrReposit& record, Asn1Value& value) {
    value.clear();
    if (record.getter)
        (void)record.getter(w, value);
    else
        value = record.value;
}

// An attribute without a value is listed by its identifier alone, so that the record still
// shows that it was asked for.
bool append_ava(const Oid& id, const Asn1Value& value, Asn1Value& avas) {
    Asn1Value ava, aid;
    const bool built = value.empty() ? ava.start_construct(TAG_SEQ) &&
                                           aid.encode_oid(TAG_CONT(0), id) && ava.add_component(aid)
                                     : make_ava(id, value, ava);
    return (built && avas.add_component(ava)) || step_failed();
}

// The AVAs of the attributes that the class's table holds and for which the object has a
// value, in the order asked for. A getter that leaves an error pending ends the reading.
bool append_known_attributes(CMISTopologyContainer* w, TopoClassInfo& info, const OidArray& ids,
                             Asn1Value& avas) {
    Asn1Value value;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const TopoAttrReposit* record = info.find(ids[i]);
        if (!record)
            continue;
        read_attribute(w, *record, value);
        if (except_pending())
            return false;
        if (!value.empty() && !append_ava(ids[i], value, avas))
            return false;
    }
    return true;
}

bool is_container(const TopoNode* node) {
    return node && node->instance_of(TopoObject::TOPO_CONTAINER);
}

// An attribute identifier list; an empty one asks for nothing.
bool read_attr_list(const Asn1Value& list, OidArray& ids) {
    Asn1ValueArray unused;
    return parse_get_attr_list(list, ids, unused) || step_failed();
}

// Runs a handler body; an error of the topology model is logged and becomes a processing
// failure.
template <class F> char model_guarded(F body) {
    try {
        return body() ? 1 : 0;
    } catch (const TopoException& e) {
        return toponodedb_support::model_failed(e);
    }
}

} // namespace

char CMISTopologyNodeDB::get_toponodes_by_something(Asn1Value& action_type,
                                                    Asn1Value& action_information) {
    return model_guarded([&] {
        Oid type;
        if (action_type.constructed() || !action_type.decode_oid(type))
            return step_failed();
        std::list<unsigned int> ids;
        if (type == kByMO) {
            // An absent information names no object either.
            if (action_information.empty() || action_information.tag() == TAG_NULL)
                return raise_except<NoSuchX>();
            if (!nodes_of_instances({action_information}, ids))
                return false;
        } else if (type == kByMOs) {
            std::vector<Asn1Value> instances;
            if (!components_of(action_information, instances))
                return step_failed();
            if (!nodes_of_instances(instances, ids))
                return false;
        } else if (type == kByName || type == kByType) {
            DataUnit octets;
            if (action_information.constructed() || !action_information.decode_octets(octets))
                return step_failed();
            const char* text = reinterpret_cast<const char*>(octets.data());
            const std::string key(text, strnlen(text, octets.length()));
            ids = type == kByName ? TopoNode::get_by_name(key) : TopoNode::get_by_type(key);
        } else {
            return step_failed();
        }
        Asn1Value result, number;
        if (!result.start_construct(TAG_SET))
            return step_failed();
        for (unsigned int id : ids)
            if (!number.encode_unsigned(TAG_INT, id) || !result.add_component(number))
                return step_failed();
        return static_cast<bool>(store_action_reply(action_type, result));
    });
}

char CMISTopologyNodeDB::get_toponodes(Asn1Value& action_type, Asn1Value& action_information) {
    return model_guarded([&] {
        std::vector<Asn1Value> parts, instances;
        Asn1Value listed;
        if (!components_of(action_information, parts) || parts.empty() ||
            !first_of(parts[0], listed) || !components_of(listed, instances))
            return step_failed();
        OidArray ids;
        if (parts.size() == 2) {
            Asn1Value attr_list;
            if (!first_of(parts[1], attr_list) || !read_attr_list(attr_list, ids))
                return step_failed();
        } else {
            // Every attribute of a node, then every attribute of a view.
            for (const ClassTable& table : {node_table, view_table})
                for (const auto& record : table.info().records)
                    ids.append(record->attr_oid);
        }
        std::list<unsigned int> nodes;
        if (!nodes_of_instances(instances, nodes))
            return false;
        Asn1Value result;
        if (!result.start_construct(TAG_SET))
            return step_failed();
        for (unsigned int id : nodes) {
            TopoNode* node = TopoNode::find_instance(id);
            Asn1Value avas;
            if (!avas.start_construct(TAG_SET))
                return step_failed();
            // The node's own attributes, then for a view those of the view.
            for (const ClassTable& table : {node_table, view_table}) {
                if (table.type == TOPOVIEW && !is_container(node))
                    continue;
                AnyWrapper w(table.type, request);
                if (!w)
                    return step_failed();
                point_at(w.get(), node);
                if (!append_known_attributes(w.get(), table.info(), ids, avas))
                    return false;
            }
            if (!toponodedb_support::append_id_record(id, avas, result))
                return false;
        }
        return static_cast<bool>(store_action_reply(action_type, result));
    });
}

char CMISTopologyNodeDB::get_modata(Asn1Value& action_type, Asn1Value& action_information) {
    return model_guarded([&] {
        std::vector<Asn1Value> parts, listed;
        bool with_names = false;
        if (!components_of(action_information, parts) || parts.size() < 2 ||
            !parts[0].decode_boolean(with_names) || !components_of(parts[1], listed))
            return step_failed();
        std::list<unsigned int> ids;
        for (const Asn1Value& item : listed) {
            std::uint32_t id = 0;
            if (item.tag() != TAG_INT || !item.decode_unsigned(id))
                return step_failed();
            ids.push_back(id);
        }
        Asn1Value result;
        if (!result.start_construct(TAG_SET))
            return step_failed();
        for (const MOData& mo : TopoNode::get_modata_by_nodes(with_names ? 1 : 0, ids)) {
            Asn1Value record, number, second;
            if (with_names) {
                get_blob(mo.instance, second);
                if (second.empty())
                    continue; // no instance name is known for it
            } else if (!second.encode_null()) {
                return step_failed();
            }
            if (!record.start_construct(TAG_SEQ) || !number.encode_int(TAG_INT, mo.id) ||
                !record.add_component(number) || !record.add_component(second) ||
                !result.add_component(record))
                return step_failed();
        }
        return static_cast<bool>(store_action_reply(action_type, result));
    });
}

char CMISTopologyNodeDB::get_nodeattrlist(Asn1Value& action_type, Asn1Value& action_information) {
    return model_guarded([&] {
        std::vector<Asn1Value> parts;
        std::uint32_t view_id = 0;
        OidArray ids;
        if (!components_of(action_information, parts) || parts.size() < 2 ||
            !parts[0].decode_unsigned(view_id) || !read_attr_list(parts[1], ids))
            return step_failed();
        TopoNode* node = TopoNode::find_instance(view_id);
        if (!is_container(node))
            return raise_except<NoSuchX>();
        auto* view = static_cast<TopoContainer*>(node);
        // Each identifier goes to the first class that knows it: node, view, placement.
        const ClassTable sources[] = {node_table, view_table, viewnode_table};
        Asn1Value result;
        if (!result.start_construct(TAG_SET))
            return step_failed();
        for (unsigned int child_id : view->get_children_ids()) {
            Asn1Value avas, value;
            if (!avas.start_construct(TAG_SET))
                return step_failed();
            for (std::size_t i = 0; i < ids.size(); ++i) {
                const ClassTable* source = nullptr;
                const TopoAttrReposit* record = nullptr;
                for (const ClassTable& s : sources)
                    if ((record = s.info().find(ids[i]))) {
                        source = &s;
                        break;
                    }
                if (!source)
                    return raise_except<ProcessFailX>();
                TopoNode* child = nullptr;
                if (source->type != TOPOVIEWNODE) {
                    child = TopoNode::find_instance(child_id);
                    if (source->type == TOPOVIEW && !is_container(child))
                        continue;
                }
                AnyWrapper w(source->type, request);
                if (!w)
                    return step_failed();
                if (source->type == TOPOVIEWNODE) {
                    auto* placed = static_cast<CMISTopologyViewNode*>(w.get());
                    placed->view = view;
                    placed->placement = view->get_child(child_id);
                    placed->object = &placed->placement;
                } else {
                    point_at(w.get(), child);
                }
                read_attribute(w.get(), *record, value);
                if (except_pending() || !append_ava(ids[i], value, avas))
                    return false;
            }
            if (!toponodedb_support::append_id_record(child_id, avas, result))
                return false;
        }
        return static_cast<bool>(store_action_reply(action_type, result));
    });
}
