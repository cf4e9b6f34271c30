// CMISTopologyNode: attribute table, get, set, create, delete and notifications.
#include "cmis_toponode.h"

#include "cmis_topo_notify.h"
#include "cmis_topoclass.h"
#include "cmis_topoview.h"
#include "pending_request.h"
#include "reply_bytes.h"
#include "topo_server_globals.h"
#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "model/topo_transaction.h"
#include "probe/probe.h"
#include "toolkit/mpa_utils.h"
#include "vqa/arrays.h"
#include "vqa/except.h"

#include <cstring>
#include <list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

#define P "1.3.6.1.4.1.32473.2.2.2.40"
// The change bits are the node's model attribute bits; the bus points appear twice, once for
// the bit of a bus and once for that of a bus container.
const AttrTableEntry attr_table[] = {
    {P ".7.9", get_nodeid, nullptr, 0},
    {P ".7.3", get_children, nullptr, 16},
    {P ".7.7", get_displaystatus, set_displaystatus, 12},
    {P ".7.8", get_geolocation, set_geolocation, 11},
    {P ".7.10", get_layer, set_layer, 3},
    {P ".7.11", get_moset, set_moset, 10},
    {P ".7.12", get_name, set_name, 1},
    {P ".7.13", get_parents, set_parents, 13},
    {P ".7.14", get_peers, set_peers, 14},
    {P ".7.15", get_propseverity, set_propseverity, 6},
    {P ".7.16", get_propup, set_propup, 8},
    {P ".7.18", get_nodeseverity, nullptr, 5},
    {P ".7.20", get_state, set_state, 4},
    {P ".7.21", get_type, set_type, 2},
    {P ".7.44", get_userdata, set_userdata, 9},
    {P ".7.46", get_monitor, set_monitor, 22},
    {P ".7.47", get_criticalcount, set_criticalcount, 0},
    {P ".7.48", get_majorcount, set_majorcount, 0},
    {P ".7.49", get_minorcount, set_minorcount, 0},
    {P ".7.50", get_warningcount, set_warningcount, 0},
    {P ".7.52", get_proppeers, set_proppeers, 15},
    {P ".7.59", get_indeterminatecount, set_indeterminatecount, 0},
    {P ".7.60", get_arrayvisiblechildren, set_arrayvisiblechildren, 24},
    {P ".7.61", get_arrayorientation, set_arrayorientation, 25},
    {P ".7.62", get_arraynumcols, set_arraynumcols, 26},
    {P ".7.63", get_arraycellsize, set_arraycellsize, 27},
    {P ".7.64", get_buspoints, set_buspoints, 28},
    {P ".7.64", get_buspoints, set_buspoints, 29},
    {"2.9.3.2.7.50", nullptr, nullptr, 0},
    {"2.9.3.2.7.63", nullptr, nullptr, 0},
    {"2.9.3.2.7.65", nullptr, nullptr, 0},
    {"2.9.3.2.7.66", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

const Oid kNodeId(P ".7.9");
const Oid kNodeDBId(P ".7.5");
const Oid kName(P ".7.12");
const Oid kType(P ".7.21");
const Oid kParents(P ".7.13");
const Oid kPeers(P ".7.14");
const Oid kPropPeers(P ".7.52");
const Oid kNodeClass(P ".3.1");

CMISTopologyContainer* factory(PendingRequest* request) {
    return new CMISTopologyNode(request, nullptr);
}

// A best-effort get of every node for attributes the walk's records hold (name, type,
// children): one reply per node, in the order and with the values the wrappers give, built
// from pages of records without loading a node or committing per node. Any other list is left
// to the wrappers.
CMISTopologyContainer::WholeGetOutcome whole_node_get(PendingRequest* request,
                                                     std::string& reason) {
    using Outcome = CMISTopologyContainer::WholeGetOutcome;
    const Asn1Value& list = request->orig_msg->attr_ids();
    if (list.empty() || list.num_comps() <= 0)
        return Outcome::WHOLE_GET_NOT_TAKEN;
    TopoClassInfo& info = CMISTopologyNode::info();
    OidArray ids;
    Asn1ValueArray values;
    using Part = AttrListBytes::NodePart;
    std::vector<Part> parts;
    {
        // A list the wrappers would refuse is theirs to refuse.
        ExceptionFrame frame;
        info.initialize();
        if (except_pending() || !parse_get_attr_list(list, ids, values) || except_pending())
            return Outcome::WHOLE_GET_NOT_TAKEN;
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        TopoAttrReposit* record = info.find(ids[i]);
        if (!record || (record->getter != &get_name && record->getter != &get_type &&
                        record->getter != &get_children))
            return Outcome::WHOLE_GET_NOT_TAKEN;
        parts.push_back(record->getter == &get_name   ? Part::name
                        : record->getter == &get_type ? Part::type
                                                      : Part::children);
    }
    // The parts every reply shares are encoded once.
    AttrListBytes list_bytes(ids);
    NumberedNameBytes names(TopoServerGlobals::partial_toponode_oi, kNodeId);
    if (!list_bytes.ok() || !names.ok())
        return Outcome::WHOLE_GET_NOT_TAKEN;
    info.reset_values();
    // Every reply is the same but for its instance and attributes.
    Message* model = Message::new_message(GET_RES);
    if (!model)
        return Outcome::WHOLE_GET_NOT_TAKEN;
    model->set_oc(info.object_class_value());
    model->set_linked(1);
    netmapd::ReplySeries replies(request, *model);
    Message::delete_message(model);
    std::vector<std::uint8_t> attributes, oi;
    bool encoded = true;
    try {
        TopoNode::walk_node_records([&](const TopoNode::WalkRecord& node) {
            if (request->state == netmapd::PR_CANCELLED)
                return false; // what is left would only be dropped
            // Name and type up to the first NUL, as get_name and get_type give them.
            encoded = list_bytes.make_node(
                          parts, std::string_view(node.name.c_str(), std::strlen(node.name.c_str())),
                          std::string_view(node.type_name.c_str(),
                                           std::strlen(node.type_name.c_str())),
                          node.children, attributes) &&
                      names.make(node.id, oi) && replies.send(oi, attributes);
            return encoded;
        });
    } catch (const TopoException& e) {
        reason = e.to_string();
        return Outcome::WHOLE_GET_FAILED;
    }
    if (!encoded && !except_pending())
        raise_except<ResourceLimX>();
    return Outcome::WHOLE_GET_ANSWERED;
}

const bool registered = [] {
    CMISTopologyContainer::register_class(TOPONODE, factory, &CMISTopologyNode::initialize);
    CMISTopologyContainer::register_whole_get(TOPONODE, &whole_node_get);
    return true;
}();

bool make_oi(CMISTopologyContainer* wrapper) {
    auto* w = static_cast<CMISTopologyNode*>(wrapper);
    return make_node_oi(w->object->get_id(), w->object_instance);
}

bool find_node(CMISTopologyNode* wrapper) {
    try {
        wrapper->object = TopoNode::find_instance(wrapper->request->node_id);
        return wrapper->object != nullptr || raise_except<NoSuchX>();
    } catch (const TopoException&) {
        return raise_except<NoSuchX>();
    }
}

// The four callbacks that report a node's creation or deletion, its placements and its views,
// entered around the commit only.
char commit_with_callbacks(CMISTopologyNode* wrapper) {
    topo_class::CommitCallbacks entered(
        {&CMISTopologyNode::obj_cr_del_cb, &CMISTopologyNode::attr_val_change_cb,
         &CMISTopologyViewNode::obj_cr_del_cb, &CMISTopologyView::obj_cr_del_cb},
        wrapper);
    wrapper->request->sub_req_done(wrapper);
    return 1;
}

bool slot_text(TopoAttrReposit* r, std::string& out) {
    DataUnit octets;
    if (!r->value.decode_octets(octets))
        return false;
    out.assign(reinterpret_cast<const char*>(octets.data()), octets.length());
    // A name holding a NUL byte would be stored cut short.
    return out.find('\0') == std::string::npos;
}

} // namespace

bool make_node_oi(unsigned int node_id, Asn1Value& out) {
    out = TopoServerGlobals::partial_toponode_oi;
    Asn1Value v;
    return v.encode_unsigned(TAG_INT, node_id) && topo_add_rdn(out, kNodeId, v);
}

TopoClassInfo& CMISTopologyNode::info() {
    static TopoClassInfo state(P ".3.1", P ".6.4", attr_table, "cmis_toponode");
    return state;
}
#undef P

void CMISTopologyNode::initialize() { info().initialize(); }

CMISTopologyNode::CMISTopologyNode(PendingRequest* request, TopoNode* node)
    : CMISTopologyWrapper<TopoNode>(request, node) {
    (void)registered;
    topo_class::prepare(this, info());
}

char CMISTopologyNode::need_type(const Asn1Value& id) {
    return topo_class::need_type(this, info(), id);
}
char CMISTopologyNode::need_value(const Asn1Value& id) {
    return topo_class::need_value(this, info(), id);
}

char CMISTopologyNode::start_get_req(Asn1Value& attributeIdList) {
    // A list naming nothing, without a filter, reads nothing: the node is not looked up.
    if (!topo_class::reads_nothing(this, attributeIdList) && !find_node(this))
        return 0;
    if (attributeIdList.empty() && object) {
        try {
            object->restore_node_attrs();
        } catch (const TopoException&) {
            // Each attribute's getter loads it again and answers for its own failure.
        }
    }
    return topo_class::get(this, info(), attributeIdList, [](CMISTopologyContainer* w) {
        return make_node_oi(w->request->node_id, w->object_instance);
    });
}

char CMISTopologyNode::start_set_req(Asn1Value& modificationList) {
    if (!find_node(this))
        return 0;
    try {
        // A change of the parents also makes and removes the node's placements in views.
        topo_class::CommitCallbacks entered(
            {&CMISTopologyNode::attr_val_change_cb, &CMISTopologyViewNode::obj_cr_del_cb}, this);
        return topo_class::set(this, info(), modificationList, make_oi);
    } catch (const TopoException&) {
        abort_trans();
        return raise_except<NoSuchX>();
    }
}

char CMISTopologyNode::start_create_req(Asn1Value& attributeList) {
    // What the create raises stays in its own frame: the request engine answers every failed
    // create with 24, a superior that is not the node database included.
    ExceptionFrame frame;
    ObjReqMess* message = request->orig_msg;
    try {
        // A superior instance must name the node database.
        if (!topo_class::check_superior(message->ref_oi(), kNodeDBId))
            return 0;
        bool conflict = false;
        if (!topo_class::fill_create_slots(this, info(), attributeList, nullptr, conflict))
            return 0;
        if (conflict)
            return 1;
        TopoAttrReposit* name_r = info().find(kName);
        TopoAttrReposit* type_r = info().find(kType);
        TopoAttrReposit* parents_r = info().find(kParents);
        TopoAttrReposit* peers_r = info().find(kPeers);
        TopoAttrReposit* prop_r = info().find(kPropPeers);
        if (!name_r || !type_r || !parents_r || !peers_r || !prop_r)
            return raise_except<ResourceLimX>();
        auto given = [](TopoAttrReposit* r) -> const Asn1Value& {
            return r->value.empty() ? r->default_value : r->value;
        };
        bool incomplete = name_r->value.empty() || type_r->value.empty() ||
                          parents_r->value.empty() || given(peers_r).empty() ||
                          given(prop_r).empty();
        if (!incomplete) {
            std::string name, type_name;
            TopoNode::IdList parents, peers, prop_peers;
            if (!slot_text(name_r, name))
                return raise_failed<ProcessFailX>("name.decode_octets(name_du)", "cmis_toponode",
                                                  __LINE__);
            if (!slot_text(type_r, type_name))
                return raise_failed<ProcessFailX>("type_name.decode_octets(type_name_du)",
                                                  "cmis_toponode", __LINE__);
            if (!make_toponodes_list(parents_r->value, parents))
                return raise_failed<ProcessFailX>("make_toponodes_list(parents, parents_ids)",
                                                  "cmis_toponode", __LINE__);
            if (!make_toponodes_list(given(peers_r), peers))
                return raise_failed<ProcessFailX>("make_toponodes_list(peers, peer_ids)",
                                                  "cmis_toponode", __LINE__);
            if (!make_toponodes_list(given(prop_r), prop_peers))
                return raise_failed<ProcessFailX>(
                    "make_toponodes_list(prop_peers, prop_peer_ids)", "cmis_toponode", __LINE__);
            object = TopoNode::create_instance(name, type_name, parents, peers, prop_peers);
        }
        OidArray ids;
        Asn1ValueArray values;
        Asn1Value missing;
        if (!missing.start_construct(TAG_SET))
            return raise_except<ResourceLimX>();
        for (auto& r : info().records) {
            Asn1Value applied;
            const bool had_value = !r->value.empty();
            if (!had_value && !r->default_value.empty())
                r->value = r->default_value;
            if (!had_value && r->value.empty()) {
                if (r->mandatory && r->setter) {
                    incomplete = true;
                    Asn1Value id;
                    if (!id.encode_oid(TAG_CONT(0), r->attr_oid) || !missing.add_component(id))
                        return raise_except<ResourceLimX>();
                }
            } else if (r->setter && !incomplete) {
                Asn1Value tmp(r->value);
                if (!r->setter(this, tmp, 0)) {
                    if (except_pending())
                        return 0;
                    return raise_failed<ProcessFailX>("(t->get_set_f())(this, tmp, A_REPLACE)",
                                                      "cmis_toponode", __LINE__);
                }
                applied = r->value;
            }
            ids.append(r->attr_oid);
            values.append(applied);
        }
        if (incomplete) {
            topo_class::error_reply(this, 34, missing);
            return 1;
        }
        if (!topo_class::store_create_reply(this, info(), ids, values, make_oi))
            return 0;
        return commit_with_callbacks(this);
    } catch (const TopoException& e) {
        topo_failure_reason(e.to_string());
        topo_class::error_reply(this, PROCESSING_FAILURE_ERR, TopoServerGlobals::null_asn);
        return 1;
    }
}

char CMISTopologyNode::start_delete_req() {
    if (!find_node(this))
        return 0;
    const int selected = topo_class::test_filter(this);
    if (selected <= 0)
        return selected == 0;
    try {
        object->restore_attr(TopoNode::NAME);
        TopoNode::delete_instance(request->node_id);
    } catch (const TopoException&) {
        abort_trans();
        return raise_except<NoSuchX>();
    }
    if (!make_node_oi(request->node_id, object_instance))
        return raise_except<ResourceLimX>();
    if (!topo_class::store_reply(this, DELETE_RES))
        return 0;
    return commit_with_callbacks(this);
}

char CMISTopologyNode::start_action_req(Asn1Value&, Asn1Value&) { return topo_class::refuse(this); }
namespace {

// Events handed to the commit; an event that leaves it unchanged was passed over.
std::uint64_t committed_events = 0;

// Reads the alarm-count changes of one managed object from an alarm event and adds them to
// every node that carries it. True: applied or passed over; false with a pending error.
bool apply_alarm_event(CMISTopologyNode* wrapper, const Asn1Value& info) {
    Asn1Value objinfo, c;
    // The walk ends at the empty value after the last component.
    bool found = info.first_component(c);
    while (found && !c.empty() && !(c.tag() == TAG_CONT(2))) {
        Asn1Value next;
        found = info.next_component(c, next);
        c = next;
    }
    if (!found)
        return raise_except<ResourceLimX>();
    if (c.empty())
        return raise_failed<ProcessFailX>("objinfo", "cmis_toponode", __LINE__);
    objinfo = c;
    Asn1Value first, skip1, skip2, counts, record;
    if (!objinfo.first_component(first) || !first.first_component(skip1) ||
        !first.next_component(skip1, skip2) || !first.next_component(skip2, counts))
        return raise_except<ResourceLimX>();
    // A count list or record without content is passed over.
    if (!counts.first_component(record) || record.empty() || !record.first_component(c) ||
        c.empty())
        return true;
    Asn1Value system = c, sys_id, sys_name;
    if (!system.first_component(sys_id) || !system.next_component(sys_id, sys_name) ||
        sys_id.constructed())
        return raise_except<ResourceLimX>();
    Oid oid;
    if (!sys_id.decode_oid(oid))
        return raise_except<ResourceLimX>();
    if (!(oid == Oid("2.9.3.2.7.4")))
        return raise_failed<ProcessFailX>("oid == systemIdOid", "cmis_toponode", __LINE__);
    DataUnit mis_name;
    if (!sys_name.decode_octets(mis_name))
        return raise_failed<ProcessFailX>("mis.decode_octets(mis_name)", "cmis_toponode",
                                          __LINE__);
    const std::string& host = TopoServerGlobals::mis_host;
    if (mis_name.length() != host.size() ||
        std::memcmp(mis_name.data(), host.data(), host.size()) != 0)
        return true;
    Asn1Value moi_id_val;
    std::int32_t moi_id = 0;
    if (!record.next_component(system, moi_id_val) || !moi_id_val.decode_int(moi_id))
        return raise_failed<ProcessFailX>("moi_id_val.decode_int(moi_id)", "cmis_toponode",
                                          __LINE__);
    int deltas[5] = {0, 0, 0, 0, 0};
    Asn1Value prev = moi_id_val, change;
    while (record.next_component(prev, change) && !change.empty()) {
        const Asn1Tag tag = change.tag();
        if (tag.tclass == CLASS_CONT && tag.number <= 4) {
            Asn1Value inner;
            std::int32_t delta = 0;
            if (!change.first_component(inner) || !inner.decode_int(delta))
                return raise_except<ResourceLimX>();
            deltas[tag.number] = delta;
        }
        prev = change;
    }
    try {
        QX_PROBE(before_get_by_mo, "CMIS event cmis_get_by_mo");
        const auto carriers = TopoNode::get_by_mo(std::list<int>{moi_id});
        QX_PROBE(after_get_by_mo, "CMIS event cmis_get_by_mo");
        for (unsigned id : carriers) {
            wrapper->object = TopoNode::find_instance(id);
            if (wrapper->object)
                wrapper->object->change_alarm_counts(deltas);
        }
    } catch (const TopoException& e) {
        topo_failure_reason(e.to_string());
        return false;
    }
    wrapper->object = nullptr;
    wrapper->response = nullptr;
    topo_class::CommitCallbacks entered({&CMISTopologyNode::attr_val_change_cb}, wrapper);
    ++committed_events;
    wrapper->request->sub_req_done(wrapper);
    return true;
}

} // namespace

// Failures stay inside the event: the request engine only logs that the event was not applied,
// and the counts already changed are dropped with the transaction.
char CMISTopologyNode::start_event_req(Asn1Value& eventInformation) {
    QX_PROBE(start_event_req, "CMIS event start_event_req");
    ExceptionFrame frame;
    const std::uint64_t before = committed_events;
    const bool ok = apply_alarm_event(this, eventInformation);
    // A failed event, and one passed over, end their transaction here: nothing of it is left
    // for the next request's commit.
    if (!ok || committed_events == before)
        abort_trans();
    (void)frame.close();
    return ok;
}

void CMISTopologyNode::obj_cr_del_cb(const TopoObject& object, void* client) {
    auto* wrapper = static_cast<CMISTopologyNode*>(client);
    if (&object != wrapper->object)
        return;
    topo_notify::creation_or_deletion(object, wrapper);
}

void CMISTopologyNode::attr_val_change_cb(const TopoObject& object, void* client) {
    if (object.get_class() == TopoObject::TOPO_TYPE ||
        object.get_class() >= TopoObject::TOPO_NODE_DB)
        return;
    auto* wrapper = static_cast<CMISTopologyNode*>(client);
    auto* current = static_cast<TopoNode*>(const_cast<TopoObject*>(&object));
    // Every node the commit updated is reported, not only the wrapper's: the views whose
    // children a create, delete or move changed, and each node an alarm event changed.
    if (object.get_operation() != TopoObject::UPDATE)
        return;
    topo_notify::wrapped_change(
        object, wrapper, info(), 0, kNodeClass, wrapper->object, current,
        [&](Asn1Value& instance) { return make_node_oi(current->get_id(), instance); });
}
