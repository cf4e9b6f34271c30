// CMISTopologyView and CMISTopologyViewNode: attribute tables, get, set, refusals and
// notifications. The view accessors live here until the server core carries them.
#include "cmis_topoview.h"

#include "cmis_topo_notify.h"
#include "cmis_topoclass.h"
#include "pending_request.h"
#include "topo_server_globals.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "toolkit/mpa_utils.h"
#include "vqa/arrays.h"
#include "vqa/except.h"

#include <cstring>

namespace {

// Serves two managed-object classes: a container seen as a view, and the placement of one node in
// such a view. A get or set first resolves the request's ids and points the wrapper's `object` at
// the result, then hands the class's attribute table to topo_class, whose accessors work through
// `object`. During a set, a commit callback is in force that turns the change into an
// attribute-change notification. The creation and deletion callbacks watch container nodes for
// views, and changes in a node's parent list for placements.
#define P "1.3.6.1.4.1.32473.2.2.2.40"
const Oid kNodeId(P ".7.9");
const Oid kPosition(P ".7.41");
const Oid kViewClass(P ".3.5");
const Oid kViewNodeClass(P ".3.7");

// Needs a wrapper whose `object` is non-null and really a container. find_view establishes both
// before a request gets as far as the accessors.
TopoContainer* view_of(CMISTopologyContainer* w) {
    return static_cast<TopoContainer*>(static_cast<CMISTopologyView*>(w)->object);
}

bool text_of(const Asn1Value& value, std::string& out) {
    DataUnit octets;
    if (value.constructed() || !value.decode_octets(octets))
        return false;
    const char* p = reinterpret_cast<const char*>(octets.data());
    // The text ends at the first NUL or at the end of the octets, whichever comes first: the four
    // octets 'a', 'b', 0, 'c' give "ab". The length bound matters because an octet string need not
    // hold a NUL at all.
    out.assign(p, strnlen(p, octets.length()));
    return true;
}

bool get_viewid(CMISTopologyContainer* w, Asn1Value& value) {
    return value.encode_unsigned(TAG_INT, view_of(w)->get_id());
}
bool get_backgroundimage(CMISTopologyContainer* w, Asn1Value& value) {
    return value.encode_string(TAG_GRAPHSTR, view_of(w)->get_background_image());
}
// Decodes before touching the view, so a value that is not a plain octet string leaves the old
// image in place. set_configfile follows the same order.
bool set_backgroundimage(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::string text;
    if (!text_of(value, text))
        return false;
    view_of(w)->set_background_image(text);
    return true;
}
bool get_configfile(CMISTopologyContainer* w, Asn1Value& value) {
    return value.encode_string(TAG_GRAPHSTR, view_of(w)->get_map_config());
}
bool set_configfile(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    std::string text;
    if (!text_of(value, text))
        return false;
    view_of(w)->set_map_config(text);
    return true;
}

// The id has a getter but no setter, because it names the object. Rows with neither function list
// attributes for which no accessor is supplied here, and the all-null row closes the table.
const AttrTableEntry view_table[] = {
    {P ".7.9", get_viewid, nullptr, 0},
    {P ".7.37", get_backgroundimage, set_backgroundimage, 18},
    {P ".7.39", get_configfile, set_configfile, 19},
    {"2.9.3.2.7.50", nullptr, nullptr, 0},
    {"2.9.3.2.7.63", nullptr, nullptr, 0},
    {"2.9.3.2.7.65", nullptr, nullptr, 0},
    {"2.9.3.2.7.66", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

// Follows `object` rather than the wrapper's `placement` member. attr_val_change_cb relies on this
// to run one getter over the old and the new placement in turn.
TopoViewNode* placement_of(CMISTopologyContainer* w) {
    return static_cast<CMISTopologyViewNode*>(w)->object;
}

bool get_viewnodeid(CMISTopologyContainer* w, Asn1Value& value) {
    return value.encode_unsigned(TAG_INT, placement_of(w)->id);
}
bool get_nodeposition(CMISTopologyContainer* w, Asn1Value& value) {
    const TopoLocation& l = placement_of(w)->location;
    Asn1Value x, y, z;
    // Components go in as x, y, z, the order in which set_nodeposition reads them back. The chain
    // stops at the first step that fails.
    return x.encode_int(l.x) && y.encode_int(l.y) && z.encode_int(l.z) &&
           value.start_construct(TAG_SEQ) && value.add_component(x) && value.add_component(y) &&
           value.add_component(z);
}
bool set_nodeposition(CMISTopologyContainer* w, Asn1Value& value, unsigned long) {
    Asn1Value x, y, z;
    std::int32_t vx = 0, vy = 0, vz = 0;
    // All three numbers are decoded before the location is assigned, so a short sequence or a bad
    // component changes nothing. Components after the third are not looked at.
    if (!value.first_component(x) || !value.next_component(x, y) || !value.next_component(y, z) ||
        !x.decode_int(vx) || !y.decode_int(vy) || !z.decode_int(vz))
        return false;
    // Changes only the wrapper's copy of the placement; start_set_req carries it into the view
    // afterwards.
    placement_of(w)->location = TopoLocation(vx, vy, vz);
    return true;
}

const AttrTableEntry viewnode_table[] = {
    {P ".7.9", get_viewnodeid, nullptr, 0},
    {P ".7.41", get_nodeposition, set_nodeposition, 0},
    {"2.9.3.2.7.50", nullptr, nullptr, 0},
    {"2.9.3.2.7.63", nullptr, nullptr, 0},
    {"2.9.3.2.7.65", nullptr, nullptr, 0},
    {"2.9.3.2.7.66", nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

// The view the request names; not a container is no such view.
TopoContainer* find_view(unsigned int id) {
    try {
        TopoNode* node = TopoNode::find_instance(id);
        if (node && node->instance_of(TopoObject::TOPO_CONTAINER))
            return static_cast<TopoContainer*>(node);
    } catch (const TopoException&) {
    }
    // Reached when the lookup gives null, finds a node that is not a container, or throws. The
    // exception is raised here, so callers just return 0 on a null result and raise nothing more.
    raise_except<NoSuchX>();
    return nullptr;
}

// Builds the name from the request's id alone, so it does not depend on `object`, which stays null
// when a get skips the lookup.
bool view_oi(CMISTopologyContainer* w) {
    return make_view_oi(w->request->view_id, w->object_instance);
}
bool viewnode_oi(CMISTopologyContainer* w) {
    return make_viewnode_oi(w->request->view_id, w->request->view_node_id, w->object_instance);
}

// Registers both classes during static initialisation. The factories pass a null object because
// the target is not known until a start_ method resolves the ids in the request.
const bool registered = [] {
    CMISTopologyContainer::register_class(
        TOPOVIEW, [](PendingRequest* r) -> CMISTopologyContainer* {
            return new CMISTopologyView(r, nullptr);
        },
        &CMISTopologyView::initialize);
    CMISTopologyContainer::register_class(
        TOPOVIEWNODE, [](PendingRequest* r) -> CMISTopologyContainer* {
            return new CMISTopologyViewNode(r, nullptr);
        },
        &CMISTopologyViewNode::initialize);
    return true;
}();

// Views and placements are both named by the same id attribute, so one helper serves each level of
// the name.
bool append_id(Asn1Value& dn, unsigned int id) {
    Asn1Value v;
    return v.encode_unsigned(TAG_INT, id) && topo_add_rdn(dn, kNodeId, v);
}

} // namespace

bool make_view_oi(unsigned int view_id, Asn1Value& out) {
    out = TopoServerGlobals::partial_topoview_oi;
    return append_id(out, view_id);
}

// View 5 and node 12 give the partial view name followed by id=5 and then id=12. The view must
// come first, since the placement is named beneath it. On failure `out` may hold an incomplete
// name, so the result has to be checked.
bool make_viewnode_oi(unsigned int view_id, unsigned int node_id, Asn1Value& out) {
    out = TopoServerGlobals::partial_topoview_oi;
    return append_id(out, view_id) && append_id(out, node_id);
}

// ---- topoView ----

TopoClassInfo& CMISTopologyView::info() {
    static TopoClassInfo state(P ".3.5", P ".6.6", view_table, "cmis_topoview");
    return state;
}
void CMISTopologyView::initialize() { info().initialize(); }

CMISTopologyView::CMISTopologyView(PendingRequest* request, TopoNode* view)
    : CMISTopologyWrapper<TopoNode>(request, view) {
    (void)registered;
    topo_class::prepare(this, info());
}

char CMISTopologyView::need_type(const Asn1Value& id) {
    return topo_class::need_type(this, info(), id);
}
char CMISTopologyView::need_value(const Asn1Value& id) {
    return topo_class::need_value(this, info(), id);
}

char CMISTopologyView::start_get_req(Asn1Value& list) {
    // A list naming nothing, without a filter, reads nothing: the view is not looked up.
    if (!topo_class::reads_nothing(this, list) && !(object = find_view(request->view_id)))
        return 0;
    // `object` can still be null here, but only when the list reads nothing.
    return topo_class::get(this, info(), list, view_oi);
}

char CMISTopologyView::start_set_req(Asn1Value& modifications) {
    if (!(object = find_view(request->view_id)))
        return 0;
    try {
        // Stays in force until the try block is left, so it covers the whole of topo_class::set.
        // The wrapper passed with it comes back as `client` in attr_val_change_cb.
        topo_class::CommitCallbacks entered({&CMISTopologyView::attr_val_change_cb}, this);
        return topo_class::set(this, info(), modifications, view_oi);
    } catch (const TopoException&) {
        // A model exception during the set gets the same answer as an unknown view.
        return raise_except<NoSuchX>();
    }
}

// Views come and go with their container nodes; placements with the nodes' parents.
char CMISTopologyView::start_create_req(Asn1Value&) { return topo_class::refuse(this); }
char CMISTopologyView::start_delete_req() { return topo_class::refuse(this); }
char CMISTopologyView::start_action_req(Asn1Value&, Asn1Value&) { return topo_class::refuse(this); }
char CMISTopologyView::start_event_req(Asn1Value&) { return topo_class::refuse(this); }

void CMISTopologyView::attr_val_change_cb(const TopoObject& object, void* client) {
    auto* wrapper = static_cast<CMISTopologyView*>(client);
    TopoNode* current = wrapper->object;
    // Reports only the view this request is working on; changes to other objects are ignored.
    if (!current || &object != current)
        return;
    // The instance name comes from `current`, the pointer saved above, and not from
    // wrapper->object, which is handed to the call separately.
    topo_notify::wrapped_change(
        object, wrapper, info(), 0, kViewClass, wrapper->object, current,
        [&](Asn1Value& instance) { return make_view_oi(current->get_id(), instance); });
}

void CMISTopologyView::obj_cr_del_cb(const TopoObject& object, void* client) {
    if (!object.instance_of(TopoObject::TOPO_CONTAINER))
        return;
    // Any operation other than creation or deletion leaves `event` null and ends the callback
    // without a notification.
    const char* event = object.get_operation() == TopoObject::CREATE   ? topo_notify::OBJECT_CREATION
                        : object.get_operation() == TopoObject::DELETE ? topo_notify::OBJECT_DELETION
                                                                       : nullptr;
    if (!event)
        return;
    Asn1Value instance, oc;
    // Both the name and the class must encode before anything is sent; a failure is reported in
    // place of an incomplete notification.
    if (!make_view_oi(static_cast<const TopoNode&>(object).get_id(), instance) ||
        !oc.encode_oid(TAG_CONT(0), kViewClass)) {
        topo_notify::report_failure();
        return;
    }
    topo_notify::send(static_cast<CMISTopologyContainer*>(client), event, instance, oc,
                      TopoServerGlobals::null_asn);
}

// ---- topoViewNode ----

TopoClassInfo& CMISTopologyViewNode::info() {
    static TopoClassInfo state(P ".3.7", P ".6.7", viewnode_table, "cmis_topoviewnode");
    return state;
}
void CMISTopologyViewNode::initialize() { info().initialize(); }

CMISTopologyViewNode::CMISTopologyViewNode(PendingRequest* request, TopoViewNode* view_node)
    : CMISTopologyWrapper<TopoViewNode>(request, view_node) {
    (void)registered;
    topo_class::prepare(this, info());
}

char CMISTopologyViewNode::need_type(const Asn1Value& id) {
    return topo_class::need_type(this, info(), id);
}
char CMISTopologyViewNode::need_value(const Asn1Value& id) {
    return topo_class::need_value(this, info(), id);
}

namespace {

// The placement the request names, copied for the operation.
bool find_placement(CMISTopologyViewNode* w) {
    // find_view has already raised the exception when it returns null, so nothing is added here.
    if (!(w->view = find_view(w->request->view_id)))
        return false;
    try {
        // Takes a copy, so accessors can change the position without touching the view. A node
        // that is not in the view ends in NoSuchX.
        w->placement = w->view->get_child(w->request->view_node_id);
    } catch (const TopoException&) {
        return raise_except<NoSuchX>();
    }
    // Set only after the copy has succeeded. It points into the wrapper itself, so it stays valid
    // as long as the wrapper does.
    w->object = &w->placement;
    return true;
}

} // namespace

char CMISTopologyViewNode::start_get_req(Asn1Value& list) {
    // A list naming nothing, without a filter, reads nothing: the placement is not looked up.
    if (!topo_class::reads_nothing(this, list) && !find_placement(this))
        return 0;
    return topo_class::get(this, info(), list, viewnode_oi);
}

char CMISTopologyViewNode::start_set_req(Asn1Value& modifications) {
    if (!find_placement(this))
        return 0;
    try {
        topo_class::CommitCallbacks entered({&CMISTopologyViewNode::attr_val_change_cb}, this);
        // Once every modification is taken, the new position goes into the view's working
        // copy, just before the reply is built and committed.
        return topo_class::set(this, info(), modifications, [](CMISTopologyContainer* w) {
            auto* self = static_cast<CMISTopologyViewNode*>(w);
            // set_nodeposition has altered only the copy; without this step the view would keep
            // its old position.
            self->view->update_child(self->placement);
            return viewnode_oi(w);
        });
    } catch (const TopoException&) {
        return raise_except<NoSuchX>();
    }
}

char CMISTopologyViewNode::start_create_req(Asn1Value&) { return topo_class::refuse(this); }
char CMISTopologyViewNode::start_delete_req() { return topo_class::refuse(this); }
char CMISTopologyViewNode::start_action_req(Asn1Value&, Asn1Value&) {
    return topo_class::refuse(this);
}
char CMISTopologyViewNode::start_event_req(Asn1Value&) { return topo_class::refuse(this); }

void CMISTopologyViewNode::attr_val_change_cb(const TopoObject& object, void* client) {
    auto* wrapper = static_cast<CMISTopologyViewNode*>(client);
    // Compares against the view and not `object`, because it is the container that changes when a
    // placement moves.
    if (&object != wrapper->view)
        return;
    const TopoNode* before = wrapper->view->get_before_image();
    // Falls back to the current view when there is no before image, so old_view is not null.
    const auto* old_view = static_cast<const TopoContainer*>(before ? before : wrapper->view);
    OidArray ids;
    Asn1ValueArray old_values, new_values;
    TopoViewNode old_placement = old_view->get_child(wrapper->request->view_node_id);
    TopoViewNode new_placement = wrapper->view->get_child(wrapper->request->view_node_id);
    Asn1Value old_value, new_value, instance, oc, change_info;
    // Points `object` at each placement in turn so that get_nodeposition encodes both. A move from
    // (10, 20, 0) to (30, 20, 0) yields those two sequences as the old and new values.
    wrapper->object = &old_placement;
    (void)get_nodeposition(wrapper, old_value);
    wrapper->object = &new_placement;
    (void)get_nodeposition(wrapper, new_value);
    // Must come before the function returns: the two placements are locals, and `object` would
    // otherwise be left pointing at dead storage.
    wrapper->object = &wrapper->placement;
    // The three arrays run in parallel, so entry 0 of each belongs to the position attribute.
    ids.append(kPosition);
    old_values.append(old_value);
    new_values.append(new_value);
    if (!make_viewnode_oi(wrapper->request->view_id, wrapper->request->view_node_id, instance) ||
        !oc.encode_oid(TAG_CONT(0), kViewNodeClass) ||
        !make_attr_chginfo(ids, old_values, new_values, change_info)) {
        topo_notify::report_failure();
        return;
    }
    topo_notify::send(wrapper, topo_notify::ATTRIBUTE_VALUE_CHANGE, instance, oc, change_info);
}

// Placements that appear and disappear with a change of a node's parents.
void CMISTopologyViewNode::obj_cr_del_cb(const TopoObject& object, void* client) {
    constexpr std::size_t PARENTS = 13;
    // Protects the cast to TopoNode below: types, and classes numbered from TOPO_NODE_DB upwards,
    // are turned away first.
    if (object.get_class() == TopoObject::TOPO_TYPE ||
        object.get_class() >= TopoObject::TOPO_NODE_DB)
        return;
    const BitVec& bits = object.changed_bits();
    // The size test has to come first. Thirteen bits cover only indexes 0 to 12, so at least 14
    // are needed before bit 13 may be read.
    if (bits.size() <= PARENTS || !bits[PARENTS])
        return;
    const auto& node = static_cast<const TopoNode&>(object);
    const TopoNode* before = node.get_before_image();
    // Without a before image both lists come from the node itself, the comparison finds no
    // difference and nothing is sent.
    const auto old_list = (before ? before : &node)->get_parents_ids();
    const auto new_list = node.get_parents_ids();
    auto holds = [](const auto& list, unsigned v) {
        for (unsigned x : list)
            if (x == v)
                return true;
        return false;
    };
    // Encoded once and shared by all the notifications below, which differ only in event and
    // instance.
    Asn1Value oc;
    if (!oc.encode_oid(TAG_CONT(0), kViewNodeClass)) {
        topo_notify::report_failure();
        return;
    }
    auto* wrapper = static_cast<CMISTopologyContainer*>(client);
    // Returns false when the name cannot be built, which makes the loops below stop at the first
    // failure.
    auto report = [&](unsigned v, const char* event) {
        Asn1Value instance;
        if (!make_viewnode_oi(v, node.get_id(), instance)) {
            topo_notify::report_failure();
            return false;
        }
        topo_notify::send(wrapper, event, instance, oc, TopoServerGlobals::null_asn);
        return true;
    };
    // Parents present only in the new list are creations, and those only in the old list are
    // deletions, sent in that order. Going from {1, 2} to {2, 3} reports a creation in view 3,
    // then a deletion in view 1, and nothing for view 2.
    for (unsigned v : new_list)
        if (!holds(old_list, v) && !report(v, topo_notify::OBJECT_CREATION))
            return;
    for (unsigned v : old_list)
        if (!holds(new_list, v) && !report(v, topo_notify::OBJECT_DELETION))
            return;
}
#undef P
