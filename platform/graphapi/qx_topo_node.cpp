// Topology nodes over the node, placement and view objects of the topology server.
#include "graphapi/qx_topo_node.h"

#include "graphapi/qx_topo_platform.h"
#include "graphapi/qx_topo_type.h"
#include "vqa/dn_text.h"
#include "vqa/image.h"
#include "vqa/platform.h"
#include "vqa/syntax.h"

#include <algorithm>
#include <functional>
#include <set>

namespace {

// Presents a topology node as typed getters and setters over the encoded attributes the base class
// holds. Setters only change memory; a store or create sends the node's own attributes first,
// after which after_write() sends positions and view files, which live in separate objects on the
// server. Loading also takes the node's attributes first, because the parents tell which
// placements to read and the type tells whether there is a view. Positions and view files have
// their own lists of unsaved changes. Path names are found by walking the parents upwards, reading
// ancestors as needed.
const char* const L_ID = "topoNodeId";
const char* const L_NAME = "topoNodeName";
const char* const L_TYPE = "topoNodeType";
const char* const L_PARENTS = "topoNodeParents";
const char* const L_PEERS = "topoNodePeers";
const char* const L_PROP_PEERS = "topoNodePropPeers";
const char* const L_CHILDREN = "topoNodeChildren";
const char* const L_SEVERITY = "topoNodeSeverity";
const char* const L_DISPLAY = "topoNodeDisplayStatus";
const char* const L_GEO = "topoNodeGeoLocation";
const char* const L_LAYER = "topoNodeLayer";
const char* const L_MOS = "topoNodeMOSet";
const char* const L_PROP_SEVERITY = "topoNodePropagatedSeverity";
const char* const L_PROPAGATE = "topoNodePropagateUp";
const char* const L_STATE = "topoNodeState";
const char* const L_USER_DATA = "topoNodeUserData";
const char* const L_MONITOR = "topoNodeMonitor";
const char* const L_ARRAY_VISIBLE = "topoNodeArrayVisibleChildren";
const char* const L_ARRAY_ORIENTATION = "topoNodeArrayOrientation";
const char* const L_ARRAY_COLUMNS = "topoNodeArrayNumCols";
const char* const L_ARRAY_CELL = "topoNodeArrayCellSize";
const char* const L_BUS = "topoNodeBusPoints";
const char* const L_COUNTS[] = {"topoNodeCriticalCount", "topoNodeMajorCount", "topoNodeMinorCount",
                                "topoNodeWarningCount", "topoNodeIndeterminateCount"};
// These three belong to the placement and view objects, not to the node, so all_labels() leaves
// them out.
const char* const L_POSITION = "topoViewNodePosition";
const char* const L_BACKGROUND = "topoViewBackgroundImage";
const char* const L_MAP = "topoViewMapConfigFile";

// Ancestors deeper than this, or more paths than this, are not followed: the map has a cycle
// or is not one a person draws.
constexpr int max_path_depth = 64;
constexpr std::size_t max_paths = 1000;

// The components go in as x, y, z, the order in which read_location() takes them out again.
Asn1Value location_value(const QXTopoNode::Location& l) {
    Asn1Value v;
    v.start_construct(TAG_SEQ);
    v.add_component(qx_values::integer(l.x));
    v.add_component(qx_values::integer(l.y));
    v.add_component(qx_values::integer(l.z));
    return v;
}

// INTEGER components as signed numbers (positions may be negative).
bool read_signed(const Asn1Value& v, long& out) {
    std::int32_t i = 0;
    if (v.tag() != TAG_INT || !v.decode_int(i))
        return false;
    out = i;
    return true;
}

// Needs exactly three INTEGER components. On failure `l` may already hold the coordinates read
// before the bad one, so callers drop it.
bool read_location(const Asn1Value& v, QXTopoNode::Location& l) {
    std::vector<Asn1Value> c;
    return v.tag() == TAG_SEQ && components_of(v, c) && c.size() == 3 && read_signed(c[0], l.x) &&
           read_signed(c[1], l.y) && read_signed(c[2], l.z);
}

QXStatus bad(const std::string& label) {
    return {QX_BAD_VALUE, "The value of " + label + " does not decode"};
}

// The monitor's rotation and visible members; none for a node that is no monitor.
bool read_monitor(const Asn1Value& v, long& rotation, std::vector<long>& visible) {
    rotation = 0;
    visible.clear();
    if (v.tag() == TAG_NULL)
        return true;
    std::vector<Asn1Value> c;
    return v.tag() == TAG_SEQ && components_of(v, c) && c.size() == 2 &&
           read_signed(c[0], rotation) && qx_values::read_int_list(c[1], visible);
}

Asn1Value monitor_value(long rotation, const std::vector<long>& visible) {
    Asn1Value v;
    v.start_construct(TAG_SEQ);
    v.add_component(qx_values::integer(rotation));
    v.add_component(qx_values::int_set(visible));
    return v;
}

} // namespace

QXTopoNode::QXTopoNode() : QXObject("topoNode") {
    // Id -1 makes this name invalid, yet it keeps the system name, which after_write() uses for
    // the real name once the id is known. dn_ stays empty, so until then loads and stores are
    // refused with the reason set here, while a create goes through create_dn().
    node_dn_ = QXTopoNodeDn(QXTopoPlatform::instance().local_system_name(), -1);
    dn_why_ = "The node has not been created yet";
}

std::string QXTopoNode::create_dn() const {
    // The server chooses the id of a node it creates; the request names id 0.
    std::string system = node_dn_.system_name();
    if (system.empty())
        system = QXTopoPlatform::instance().local_system_name();
    // With system "alpha" this gives /systemId=name:"alpha"/topoNodeDBId=NULL/topoNodeId=0. The id
    // of a node built from a name is not used, so creating such a node does not ask for that id.
    return QXTopoNodeDn(system, 0).text();
}

QXTopoNode::QXTopoNode(const QXTopoNodeDn& dn) : QXObject("topoNode"), node_dn_(dn) {
    set_dn(dn);
}

// The first argument has no effect. Type 1 yields the name and type only; every other value yields
// the numbers from NAME to ID inclusive.
QXIntegerSet QXTopoNode::get_valid_attributes(int, int type) {
    QXIntegerSet set(NUM_ATTRIBUTES);
    if (type == 1) {
        set.insert(NAME);
        set.insert(TYPE);
        return set;
    }
    for (long a = NAME; a <= ID; ++a)
        set.insert(a);
    return set;
}

std::vector<std::string> QXTopoNode::all_labels() const {
    std::vector<std::string> labels{
        L_ID,         L_NAME,     L_TYPE,          L_PARENTS,           L_PEERS,
        L_PROP_PEERS, L_CHILDREN, L_SEVERITY,      L_DISPLAY,           L_GEO,
        L_LAYER,      L_MOS,      L_PROP_SEVERITY, L_PROPAGATE,         L_STATE,
        L_USER_DATA,  L_MONITOR,  L_ARRAY_VISIBLE, L_ARRAY_ORIENTATION, L_ARRAY_COLUMNS,
        L_ARRAY_CELL, L_BUS};
    labels.insert(labels.end(), std::begin(L_COUNTS), std::end(L_COUNTS));
    return labels;
}

// Turns attribute numbers into the labels to read. Several numbers can need the same label, as
// LOCATIONS and PARENTS both need the parents, so add() keeps one copy of each. A number with no
// case is passed over.
std::vector<std::string> QXTopoNode::labels_of(const QXIntegerSet& attributes) const {
    std::vector<std::string> labels;
    auto add = [&](const char* l) {
        if (std::find(labels.begin(), labels.end(), l) == labels.end())
            labels.emplace_back(l);
    };
    for (long a : attributes) {
        switch (a) {
        case NAME:
            add(L_NAME);
            break;
        case TYPE:
            add(L_TYPE);
            break;
        case LINKS:
            add(L_PEERS);
            break;
        // Positions lie in the placement objects, one per parent view; the parents are what
        // load_locations() needs to find them. Since the label is read anew, an unsaved change of
        // the parents is lost.
        case LOCATIONS:
            add(L_PARENTS);
            break;
        case GEO_LOCATION:
            add(L_GEO);
            break;
        case PROPAGATION:
            add(L_PROPAGATE);
            break;
        case LAYER:
            add(L_LAYER);
            break;
        case PARENTS:
            add(L_PARENTS);
            break;
        // The children come along because the hidden members and the largest visible count are
        // worked out from them.
        case MONITOR:
            add(L_MONITOR);
            add(L_CHILDREN);
            break;
        case ARRAY:
            for (const char* l :
                 {L_ARRAY_VISIBLE, L_ARRAY_ORIENTATION, L_ARRAY_COLUMNS, L_ARRAY_CELL, L_CHILDREN})
                add(l);
            break;
        case BUS:
            add(L_BUS);
            break;
        case USER_DATA:
            add(L_USER_DATA);
            break;
        case MANAGED_OBJECTS:
            add(L_MOS);
            break;
        case VIEW:
            add(L_TYPE);
            break;
        case CHILDREN:
            add(L_CHILDREN);
            break;
        case SEVERITY:
            add(L_SEVERITY);
            add(L_PROP_SEVERITY);
            break;
        case STATE:
            add(L_STATE);
            break;
        case PROPAGATION_PEERS:
            add(L_PROP_PEERS);
            break;
        case DISPLAY_STATUS:
            add(L_DISPLAY);
            break;
        case ALARM_COUNTS:
            for (const char* l : L_COUNTS)
                add(l);
            break;
        case ID:
            add(L_ID);
            break;
        default:
            break;
        }
    }
    return labels;
}

// The view object goes by the id of the node it belongs to: node 7 of system "alpha" has its view
// at /systemId=name:"alpha"/topoViewDBId=NULL/topoNodeId=7.
std::string QXTopoNode::view_dn() const {
    return qx_names::system_prefix(node_dn_.system_name()) +
           "/topoViewDBId=NULL/topoNodeId=" + std::to_string(node_dn_.id());
}

// The view's id comes first and the node's second: node 7 in view 3 ends in
// /topoNodeId=3/topoNodeId=7. Swapped, the name would mean node 3 placed in view 7.
std::string QXTopoNode::placement_dn(long view) const {
    return qx_names::system_prefix(node_dn_.system_name()) +
           "/topoViewDBId=NULL/topoNodeId=" + std::to_string(view) +
           "/topoNodeId=" + std::to_string(node_dn_.id());
}

QXStatus QXTopoNode::after_load(const QXIntegerSet* attributes) {
    // loaded_type_ is the type the MIS holds, against which set_type_name() judges a change. A
    // type set here but not yet stored must not take its place.
    if (!changed(L_TYPE))
        text_of(L_TYPE, loaded_type_);
    QXStatus s;
    // Positions and view files cost further requests, so a partial load fetches them only when
    // asked for. A null set means all.
    if (!attributes || attributes->contains(LOCATIONS))
        if (!(s = load_locations()))
            return s;
    if (!attributes || attributes->contains(VIEW))
        if (!(s = load_view()))
            return s;
    return s;
}

// Reads this node's position in each parent view, one get per view, keeping positions set here but
// not stored. Suppose positions for views 3 and 5 are held, 5 is unsaved, and the parents are 3
// and 8: 3 is dropped and read again, 8 is read, and 5 stays as it was set.
QXStatus QXTopoNode::load_locations() {
    std::vector<long> views;
    QXStatus s = ids_of(L_PARENTS, views);
    if (!s)
        return s;
    for (auto it = locations_.begin(); it != locations_.end();) {
        const bool keep = std::find(changed_locations_.begin(), changed_locations_.end(),
                                    it->first) != changed_locations_.end();
        it = keep ? std::next(it) : locations_.erase(it);
    }
    for (long v : views) {
        // What is still held is an unsaved change, which the server's position must not overwrite,
        // or a view already read in this loop.
        if (locations_.count(v))
            continue;
        Image image(DataUnit(placement_dn(v)), DataUnit("topoViewNode"), platform());
        bool there = false;
        if (!(s = boot(image, there)))
            return s;
        Location l;
        // A view without a placement object for this node gets the default position, so
        // get_location() succeeds for it; a placement whose position does not decode fails the
        // load.
        if (there && !read_location(image.get_raw(DataUnit(L_POSITION)).get_value(), l))
            return bad(L_POSITION);
        locations_[v] = l;
    }
    return {};
}

QXStatus QXTopoNode::load_view() {
    std::string type;
    // A node that is no view, or whose type is not held, keeps no files, and unsaved file changes
    // go with them.
    if (!text_of(L_TYPE, type) || !QXTopoType::is_view(type)) {
        view_.clear();
        changed_view_.clear();
        view_loaded_ = true;
        return {};
    }
    Image image(DataUnit(view_dn()), DataUnit("topoView"), platform());
    bool there = false;
    QXStatus s = boot(image, there);
    if (!s)
        return s;
    for (const char* label : {L_BACKGROUND, L_MAP}) {
        if (std::find(changed_view_.begin(), changed_view_.end(), label) != changed_view_.end())
            continue;
        std::string file;
        if (there)
            qx_values::read_text(image.get_raw(DataUnit(label)).get_value(), file);
        // Without a view object the name is held as empty, which lets the getters answer instead
        // of reporting QX_NOT_LOADED.
        view_[label] = file;
    }
    view_loaded_ = true;
    return {};
}

QXStatus QXTopoNode::before_write(bool creating) {
    if (creating) {
        QXStatus s;
        std::string v;
        if (!text_of(L_NAME, v))
            return {QX_BAD_VALUE, "A new node needs a name"};
        if (!text_of(L_TYPE, v))
            return {QX_BAD_VALUE, "A new node needs a type"};
        // A node made without parents is sent an explicit empty set. put() also marks it as
        // changed, without which the create would not carry it.
        if (!has(L_PARENTS))
            put(L_PARENTS, qx_values::int_set({}));
    }
    return {};
}

QXStatus QXTopoNode::after_write(bool creating, Image& image) {
    if (creating) {
        long id = -1;
        Morf m = image.get_raw(DataUnit(L_ID));
        if (!m.has_value() || !qx_values::read_int(m.get_value(), id)) {
            // The id is the last relative name of the created node's instance.
            std::vector<Asn1Value> rdns, avas, ava;
            // Takes the last relative name, its first attribute-value pair, and the second half of
            // that pair, the value. Each step checks that there is something to take, since back()
            // and front() on an empty vector are undefined.
            if (dn_rdns(image.instance(), rdns) && !rdns.empty() &&
                components_of(rdns.back(), avas) && !avas.empty() &&
                components_of(avas.front(), ava) && ava.size() == 2)
                qx_values::read_int(ava[1], id);
        }
        // The node exists on the server by now, but without its id this object cannot name it, so
        // dn_ stays as it was.
        if (id < 0)
            return {QX_BAD_VALUE, "The server did not tell the id of the node it created"};
        // The new name must be in place before the call at the end, because the names of the
        // placements and of the view are built from this id.
        node_dn_ = QXTopoNodeDn(node_dn_.system_name().empty()
                                    ? QXTopoPlatform::instance().local_system_name()
                                    : node_dn_.system_name(),
                                id);
        set_dn(node_dn_);
        // Set directly and not with put(), so the id is held without being marked for the next
        // store.
        attrs_[L_ID] = qx_values::integer(id);
    }
    text_of(L_TYPE, loaded_type_);
    return write_locations_and_view();
}

// Sends what lies outside the node object. It runs after the node's own attributes are written, so
// a new parent reaches the server before the position in that view.
QXStatus QXTopoNode::write_locations_and_view() {
    QXStatus s;
    // Loops over a copy, because the body removes entries from changed_locations_. Each entry goes
    // as soon as its own request succeeds: if views 3, 5 and 8 are pending and 5 fails, a second
    // store sends 5 and 8 only.
    for (long v : std::vector<long>(changed_locations_)) {
        if (!(s = write_values(placement_dn(v), "topoViewNode",
                               {{L_POSITION, location_value(locations_[v])}}, false)))
            return s;
        changed_locations_.erase(
            std::remove(changed_locations_.begin(), changed_locations_.end(), v),
            changed_locations_.end());
    }
    std::vector<std::pair<std::string, Asn1Value>> values;
    for (const auto& label : changed_view_)
        values.emplace_back(label, qx_values::text(view_[label]));
    if (!values.empty()) {
        if (!(s = write_values(view_dn(), "topoView", values, false)))
            return s;
        changed_view_.clear();
    }
    return s;
}

// ---- helpers ----

QXStatus QXTopoNode::text_of(const std::string& label, std::string& text) const {
    QXStatus s;
    const Asn1Value* v = value(label, s);
    if (!v)
        return s;
    if (!qx_values::read_text(*v, text))
        return bad(label);
    return s;
}

QXStatus QXTopoNode::ids_of(const std::string& label, std::vector<long>& ids) const {
    QXStatus s;
    const Asn1Value* v = value(label, s);
    if (!v)
        return s;
    if (!qx_values::read_int_list(*v, ids))
        return bad(label);
    return s;
}

QXStatus QXTopoNode::dns_of(const std::string& label, std::vector<QXTopoNodeDn>& dns) const {
    dns.clear();
    std::vector<long> ids;
    QXStatus s = ids_of(label, ids);
    // The attribute holds bare ids, so each name gets this node's system, or the local one when
    // the node has none.
    for (long id : ids)
        dns.emplace_back(node_dn_.system_name().empty()
                             ? QXTopoPlatform::instance().local_system_name()
                             : node_dn_.system_name(),
                         id);
    return s;
}

// Stores only the ids, in the order given and without repeats: 4, 9, 4 becomes 4, 9. One node with
// a negative id refuses the whole list and leaves the held value as it was.
QXStatus QXTopoNode::put_dns(const std::string& label, const std::vector<QXTopoNodeDn>& dns) {
    std::vector<long> ids;
    for (const auto& dn : dns) {
        if (dn.id() < 0)
            return {QX_BAD_NAME, "A node that has not been created cannot be named in " + label};
        if (std::find(ids.begin(), ids.end(), dn.id()) == ids.end())
            ids.push_back(dn.id());
    }
    return put(label, qx_values::int_set(ids));
}

// ---- name, type, layer ----

QXStatus QXTopoNode::get_name(std::string& name) const {
    return text_of(L_NAME, name);
}

QXStatus QXTopoNode::set_name(const std::string& name) {
    return put(L_NAME, qx_values::text(name));
}

QXStatus QXTopoNode::get_type_name(std::string& type) const {
    return text_of(L_TYPE, type);
}

QXStatus QXTopoNode::set_type_name(const std::string& type) {
    QXTopoPlatform& p = QXTopoPlatform::instance();
    // Existence is checked only with a live session; offline the type is accepted as given.
    // initialized() is asked first, before the platform pointer is used.
    if (p.initialized() && p.platform()->connected() && !p.type_info(type))
        return {QX_REFUSED, "No such type: " + type};
    // Compared with the type the MIS holds, not with one set since, so several changes in a row
    // before a store are each judged from the same start. A new node has no loaded type and may
    // take either kind.
    if (!loaded_type_.empty() && type != loaded_type_ &&
        QXTopoType::is_view(loaded_type_) != QXTopoType::is_view(type))
        return {QX_REFUSED, "Cannot change the type of " + dn_ + " from " + loaded_type_ + " to " +
                                type + ": one of them makes views and the other not"};
    return put(L_TYPE, qx_values::text(type));
}

QXStatus QXTopoNode::get_layer(std::string& layer) const {
    return text_of(L_LAYER, layer);
}

QXStatus QXTopoNode::set_layer(const std::string& layer) {
    return put(L_LAYER, qx_values::text(layer));
}

// ---- relations ----

QXStatus QXTopoNode::get_parents(std::vector<QXTopoNodeDn>& parents) const {
    return dns_of(L_PARENTS, parents);
}

QXStatus QXTopoNode::set_parents(const std::vector<QXTopoNodeDn>& parents) {
    return put_dns(L_PARENTS, parents);
}

QXStatus QXTopoNode::add_parent(const QXTopoNodeDn& parent) {
    std::vector<QXTopoNodeDn> parents;
    QXStatus s = get_parents(parents);
    // Parents not held count as none, which suits a new node. On an existing node load them first,
    // since the store sends the whole list and not just the added parent.
    if (!s && s.code() != QX_NOT_LOADED)
        return s;
    if (std::find(parents.begin(), parents.end(), parent) == parents.end())
        parents.push_back(parent);
    return set_parents(parents);
}

QXStatus QXTopoNode::remove_parent(const QXTopoNodeDn& parent) {
    std::vector<QXTopoNodeDn> parents;
    QXStatus s = get_parents(parents);
    if (!s)
        return s;
    parents.erase(std::remove(parents.begin(), parents.end(), parent), parents.end());
    return set_parents(parents);
}

QXStatus QXTopoNode::get_links(std::vector<QXTopoNodeDn>& peers) const {
    return dns_of(L_PEERS, peers);
}

QXStatus QXTopoNode::set_links(const std::vector<QXTopoNodeDn>& peers) {
    return put_dns(L_PEERS, peers);
}

QXStatus QXTopoNode::get_children(std::vector<QXTopoNodeDn>& children) const {
    return dns_of(L_CHILDREN, children);
}

// ---- locations ----

QXStatus QXTopoNode::get_location(const QXTopoNodeDn& view, Location& location) const {
    location = Location();
    auto it = locations_.find(view.id());
    if (it == locations_.end())
        return {QX_NOT_LOADED, "No position of " + dn_ + " in the view " +
                                   std::to_string(view.id()) + " has been loaded"};
    location = it->second;
    return {};
}

QXStatus QXTopoNode::set_location(const QXTopoNodeDn& view, const Location& location) {
    if (view.id() < 0)
        return {QX_BAD_NAME, "No such view"};
    locations_[view.id()] = location;
    // Listed once however often it is set, so a store sends one request with the last position.
    if (std::find(changed_locations_.begin(), changed_locations_.end(), view.id()) ==
        changed_locations_.end())
        changed_locations_.push_back(view.id());
    return {};
}

QXStatus QXTopoNode::get_geo_location(GeoLocation& location, int& present) const {
    location = GeoLocation();
    present = 0;
    QXStatus s;
    const Asn1Value* v = value(L_GEO, s);
    if (!v)
        return s;
    // Null is how a node without a geographic location is stored: success, with `present` left at
    // 0.
    if (v->tag() == TAG_NULL)
        return s;
    std::vector<Asn1Value> c;
    if (v->tag() != TAG_SEQ || !components_of(*v, c) || c.size() != 2 ||
        !c[0].decode_real(location.latitude) || !c[1].decode_real(location.longitude))
        return bad(L_GEO);
    present = 1;
    return s;
}

QXStatus QXTopoNode::set_geo_location(const GeoLocation& location, int absent) {
    Asn1Value v;
    // The flag has the opposite sense of get_geo_location()'s `present`: nonzero stores null and
    // ignores `location`.
    if (absent) {
        v.encode_null();
    } else {
        Asn1Value lat, lon;
        if (!lat.encode_real(TAG_REAL, location.latitude) ||
            !lon.encode_real(TAG_REAL, location.longitude))
            return {QX_BAD_VALUE, "The geographic location cannot be encoded"};
        v.start_construct(TAG_SEQ);
        v.add_component(lat);
        v.add_component(lon);
    }
    return put(L_GEO, v);
}

// ---- propagation, severity ----

QXStatus QXTopoNode::get_propagation(int& propagate_up) const {
    QXStatus s;
    const Asn1Value* v = value(L_PROPAGATE, s);
    if (!v)
        return s;
    bool b = false;
    if (!v->decode_boolean(b))
        return bad(L_PROPAGATE);
    propagate_up = b ? 1 : 0;
    return s;
}

QXStatus QXTopoNode::set_propagation(int propagate_up) {
    return put(L_PROPAGATE, qx_values::boolean(propagate_up != 0));
}

QXStatus QXTopoNode::get_severity(long& severity) const {
    QXStatus s;
    const Asn1Value* v = value(L_SEVERITY, s);
    if (!v)
        return s;
    if (!qx_values::read_int(*v, severity))
        return bad(L_SEVERITY);
    return s;
}

// ---- monitor ----

QXStatus QXTopoNode::get_monitor_rotation(long& rotation, int& speed) const {
    // The held value has a rotation and a member list but no speed, so 0 is reported here and
    // set_monitor_rotation() ignores its second argument.
    speed = 0;
    std::vector<long> visible;
    QXStatus s;
    const Asn1Value* v = value(L_MONITOR, s);
    if (!v)
        return s;
    if (!read_monitor(*v, rotation, visible))
        return bad(L_MONITOR);
    return s;
}

// The topology model keeps no limit of a monitor's own, so every member may be shown: the
// maximum is the child count (never below the number visible now).
QXStatus QXTopoNode::get_monitor_max_visible(long& count) const {
    count = 0;
    std::vector<QXTopoNodeDn> all, visible;
    QXStatus s = get_children(all);
    if (!s)
        return s;
    if (!(s = get_monitor_visible_children(visible)))
        return s;
    // Five children of which two are visible give 5. The larger of the two counts is taken because
    // the visible list is not checked against the children.
    count = static_cast<long>(std::max(all.size(), visible.size()));
    return s;
}

QXStatus QXTopoNode::get_monitor_visible_children(std::vector<QXTopoNodeDn>& children) const {
    children.clear();
    long rotation = 0;
    std::vector<long> visible;
    QXStatus s;
    const Asn1Value* v = value(L_MONITOR, s);
    if (!v)
        return s;
    if (!read_monitor(*v, rotation, visible))
        return bad(L_MONITOR);
    for (long id : visible)
        children.emplace_back(node_dn_.system_name(), id);
    return s;
}

namespace {
// Keeps the order of `all`: from 4, 7, 9 with 7 visible, 4 and 9 remain. Names match only when
// both id and system agree.
std::vector<QXTopoNodeDn> without(const std::vector<QXTopoNodeDn>& all,
                                  const std::vector<QXTopoNodeDn>& visible) {
    std::vector<QXTopoNodeDn> rest;
    for (const auto& c : all)
        if (std::find(visible.begin(), visible.end(), c) == visible.end())
            rest.push_back(c);
    return rest;
}
} // namespace

QXStatus QXTopoNode::get_monitor_hidden_children(std::vector<QXTopoNodeDn>& children) const {
    std::vector<QXTopoNodeDn> all, visible;
    QXStatus s = get_children(all);
    if (!s)
        return s;
    if (!(s = get_monitor_visible_children(visible)))
        return s;
    children = without(all, visible);
    return s;
}

QXStatus QXTopoNode::set_monitor_rotation(long rotation, int) {
    long old_rotation = 0;
    std::vector<long> visible;
    QXStatus s;
    // Rotation and members share one attribute that is written whole, so the held members are read
    // out and put back. Load the monitor first on an existing node; with nothing held, the new
    // value has no members.
    if (const Asn1Value* v = value(L_MONITOR, s))
        read_monitor(*v, old_rotation, visible);
    return put(L_MONITOR, monitor_value(rotation, visible));
}

QXStatus QXTopoNode::set_monitor_visible_children(const std::vector<QXTopoNodeDn>& children) {
    long rotation = 0;
    std::vector<long> old_visible, visible;
    QXStatus s;
    // The same in reverse: the held rotation is carried over, or 0 when none is held.
    if (const Asn1Value* v = value(L_MONITOR, s))
        read_monitor(*v, rotation, old_visible);
    for (const auto& c : children) {
        if (c.id() < 0)
            return {QX_BAD_NAME, "A node that has not been created cannot be a member"};
        visible.push_back(c.id());
    }
    return put(L_MONITOR, monitor_value(rotation, visible));
}

// ---- array ----

QXStatus QXTopoNode::get_array_visible_children(std::vector<QXTopoNodeDn>& children) const {
    return dns_of(L_ARRAY_VISIBLE, children);
}

QXStatus QXTopoNode::get_array_hidden_children(std::vector<QXTopoNodeDn>& children) const {
    std::vector<QXTopoNodeDn> all, visible;
    QXStatus s = get_children(all);
    if (!s)
        return s;
    if (!(s = get_array_visible_children(visible)))
        return s;
    children = without(all, visible);
    return s;
}

QXStatus QXTopoNode::set_array_visible_children(const std::vector<QXTopoNodeDn>& children) {
    // A member is listed once, in the order given.
    std::vector<long> ids;
    for (const auto& c : children) {
        if (c.id() < 0)
            return {QX_BAD_NAME, "A node that has not been created cannot be a member"};
        if (std::find(ids.begin(), ids.end(), c.id()) == ids.end())
            ids.push_back(c.id());
    }
    return put(L_ARRAY_VISIBLE, qx_values::int_set(ids));
}

QXStatus QXTopoNode::get_array_orientation(ArrayOrientation& orientation) const {
    QXStatus s;
    const Asn1Value* v = value(L_ARRAY_ORIENTATION, s);
    if (!v)
        return s;
    long n = 0;
    if (!qx_values::read_int(*v, n))
        return bad(L_ARRAY_ORIENTATION);
    // 1 stands for columns; every other number reads as rows.
    orientation = n == 1 ? COLUMNS : ROWS;
    return s;
}

QXStatus QXTopoNode::set_array_orientation(ArrayOrientation orientation) {
    return put(L_ARRAY_ORIENTATION, qx_values::integer(orientation == COLUMNS ? 1 : 0));
}

QXStatus QXTopoNode::get_array_num_columns(unsigned long& columns) const {
    QXStatus s;
    const Asn1Value* v = value(L_ARRAY_COLUMNS, s);
    if (!v)
        return s;
    long n = 0;
    // A negative number must be refused before the cast, which would turn -1 into the largest
    // unsigned long.
    if (!qx_values::read_int(*v, n) || n < 0)
        return bad(L_ARRAY_COLUMNS);
    columns = static_cast<unsigned long>(n);
    return s;
}

QXStatus QXTopoNode::set_array_num_columns(unsigned long columns) {
    if (columns > 2147483647UL)
        return {QX_BAD_VALUE, "Too many columns"};
    return put(L_ARRAY_COLUMNS, qx_values::integer(static_cast<long>(columns)));
}

QXStatus QXTopoNode::get_array_cell_size(ArrayCellSize& size) const {
    QXStatus s;
    const Asn1Value* v = value(L_ARRAY_CELL, s);
    if (!v)
        return s;
    std::vector<Asn1Value> c;
    if (v->tag() != TAG_SEQ || !components_of(*v, c) || c.size() != 2 ||
        !read_signed(c[0], size.width) || !read_signed(c[1], size.height))
        return bad(L_ARRAY_CELL);
    return s;
}

QXStatus QXTopoNode::set_array_cell_size(const ArrayCellSize& size) {
    Asn1Value v;
    v.start_construct(TAG_SEQ);
    v.add_component(qx_values::integer(size.width));
    v.add_component(qx_values::integer(size.height));
    return put(L_ARRAY_CELL, v);
}

// ---- bus ----

QXStatus QXTopoNode::get_bus_logical_locations(std::vector<Location>& points) const {
    points.clear();
    QXStatus s;
    const Asn1Value* v = value(L_BUS, s);
    if (!v)
        return s;
    std::vector<Asn1Value> c;
    if (!qx_values::read_list(*v, c))
        return bad(L_BUS);
    // A point that does not decode fails the call, with the points before it left in `points`.
    for (const auto& p : c) {
        Location l;
        if (!read_location(p, l))
            return bad(L_BUS);
        points.push_back(l);
    }
    return s;
}

QXStatus QXTopoNode::set_bus_logical_locations(const std::vector<Location>& points) {
    Asn1Value v;
    // A SEQUENCE keeps the points in order; the elements of a SET have none.
    v.start_construct(TAG_SEQ);
    for (const auto& p : points)
        v.add_component(location_value(p));
    return put(L_BUS, v);
}

// ---- user data ----

// Stored as SET OF SEQUENCE { name GraphicString, value ANY }; the value is read back with the
// syntax of the attribute the name labels.
QXStatus QXTopoNode::get_user_data(std::vector<UserDatum>& data) const {
    data.clear();
    QXStatus s;
    const Asn1Value* v = value(L_USER_DATA, s);
    if (!v)
        return s;
    if (v->empty() || v->tag() == TAG_NULL)
        return s;
    std::vector<Asn1Value> items;
    if (v->tag() != TAG_SET || (v->num_comps() > 0 && !components_of(*v, items)))
        return bad(L_USER_DATA);
    for (const auto& item : items) {
        std::vector<Asn1Value> c;
        UserDatum d;
        if (item.tag() != TAG_SEQ || !components_of(item, c) || c.size() != 2 ||
            !qx_values::read_text(c[0], d.name))
            return bad(L_USER_DATA);
        d.value = Morf(Syntax(DataUnit(d.name), platform()), c[1]);
        data.push_back(std::move(d));
    }
    return s;
}

QXStatus QXTopoNode::set_user_data(const std::vector<UserDatum>& data) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (const auto& d : data) {
        // One incomplete datum refuses the whole list before anything is put, so the held data
        // stay as they were.
        if (d.name.empty() || !d.value.has_value())
            return {QX_BAD_VALUE, "A user datum needs a name and a value"};
        Asn1Value item;
        item.start_construct(TAG_SEQ);
        item.add_component(qx_values::text(d.name));
        item.add_component(d.value.get_value());
        set.add_component(item);
    }
    return put(L_USER_DATA, set);
}

// ---- managed objects ----

QXStatus QXTopoNode::get_managed_objects(std::vector<std::string>& objects) const {
    objects.clear();
    QXStatus s;
    const Asn1Value* v = value(L_MOS, s);
    if (!v)
        return s;
    std::vector<Asn1Value> items;
    if (!qx_values::read_list(*v, items))
        return bad(L_MOS);
    vqa_detail::ensure_names(platform());
    for (const auto& i : items) {
        std::string text = oi2fdn(i);
        if (text.empty())
            return bad(L_MOS);
        objects.push_back(text);
    }
    return s;
}

QXStatus QXTopoNode::set_managed_objects(const std::vector<std::string>& objects) {
    vqa_detail::ensure_names(platform());
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (const auto& o : objects) {
        std::string why;
        Asn1Value oi = fdn2oi(o, &why);
        if (oi.empty())
            return {QX_BAD_VALUE, "The managed object name " + o + " does not read: " + why};
        set.add_component(oi);
    }
    return put(L_MOS, set);
}

// ---- view ----

QXStatus QXTopoNode::get_view_background_image(std::string& file) const {
    auto it = view_.find(L_BACKGROUND);
    // An entry exists once the view was loaded or the file set; an empty name is a loaded answer,
    // a missing entry is not.
    if (it == view_.end())
        return {QX_NOT_LOADED, "The view of " + dn_ + " has not been loaded"};
    file = it->second;
    return {};
}

QXStatus QXTopoNode::get_view_map_configuration_file(std::string& file) const {
    auto it = view_.find(L_MAP);
    if (it == view_.end())
        return {QX_NOT_LOADED, "The view of " + dn_ + " has not been loaded"};
    file = it->second;
    return {};
}

// Only a node whose type makes it a view has a view object to hold the files. On another node an
// empty or unchanged file is no change (the property window sets both for every node it
// applies); any other file is refused.
QXStatus QXTopoNode::set_view_file(const std::string& label, const std::string& file) {
    std::string type;
    text_of(L_TYPE, type);
    // With the type not held the file is accepted for now; load_view() later drops it if the type
    // turns out to make no view.
    if (!type.empty() && !QXTopoType::is_view(type)) {
        auto held = view_.find(label);
        if (file.empty() || (held != view_.end() && held->second == file))
            return {};
        return {QX_REFUSED, "The node " + dn_ + " of type " + type + " is no view"};
    }
    view_[label] = file;
    if (std::find(changed_view_.begin(), changed_view_.end(), label) == changed_view_.end())
        changed_view_.emplace_back(label);
    return {};
}

QXStatus QXTopoNode::set_view_background_image(const std::string& file) {
    return set_view_file(L_BACKGROUND, file);
}

QXStatus QXTopoNode::set_view_map_configuration_file(const std::string& file) {
    return set_view_file(L_MAP, file);
}

// ---- path names ----

QXStatus QXTopoNode::get_topology_pathnames(std::vector<std::string>& paths) {
    // Lists a path for each way from a top node down to this one. With name c and parents a and b,
    // neither of which has parents, the result is /a/c and /b/c. When an ancestor cannot be read
    // the call fails, and paths found before that may remain in `paths`.
    paths.clear();
    QXStatus s;
    // Both are read when either is missing, which replaces an unsaved name or parent list by the
    // server's.
    if (!has(L_NAME) || !has(L_PARENTS))
        if (!(s = load_some_attributes(QXIntegerSet{NAME, PARENTS})))
            return s;
    // Each node's name and parents, read once.
    struct Known {
        std::string name;
        std::vector<long> parents;
    };
    std::map<long, Known> known;
    Known self;
    if (!(s = get_name(self.name)) || !(s = ids_of(L_PARENTS, self.parents)))
        return s;
    // Entered beforehand so the walk uses the held values, unsaved changes included, and sends no
    // request for this node. This also works for a node with id -1.
    known[node_dn_.id()] = self;
    std::function<QXStatus(long, int, std::set<long>&, std::vector<std::string>&)> walk =
        [&](long id, int depth, std::set<long>& on_way, std::vector<std::string>& out) {
            // A cycle or too great a depth drops that path without an error, so a node that lies
            // only under a cycle yields an empty list and success. This node is depth 0, and
            // ancestors up to depth 64 are still followed.
            if (depth > max_path_depth || on_way.count(id))
                return QXStatus();
            if (!known.count(id)) {
                QXTopoNode n(QXTopoNodeDn(node_dn_.system_name(), id));
                // Asking for just these two avoids the extra requests for positions and views. The
                // result goes into `known`, so an ancestor on many paths is read once.
                QXStatus ls = n.load_some_attributes(QXIntegerSet{NAME, PARENTS});
                if (!ls)
                    return ls;
                Known k;
                if (!(ls = n.get_name(k.name)) || !(ls = n.ids_of(L_PARENTS, k.parents)))
                    return ls;
                known[id] = k;
            }
            const Known k = known[id];
            if (k.parents.empty()) {
                out.push_back("/" + k.name);
                return QXStatus();
            }
            on_way.insert(id);
            for (long p : k.parents) {
                std::vector<std::string> above;
                QXStatus ws = walk(p, depth + 1, on_way, above);
                if (!ws)
                    return ws;
                for (const auto& a : above) {
                    // Paths past the limit are left out and the status stays a success.
                    if (out.size() >= max_paths)
                        break;
                    out.push_back(a + "/" + k.name);
                }
            }
            // on_way holds the current path, not all nodes seen. Let d lie under b and c, both
            // under a, and a under r: the first path passes through a, and without this line the
            // second would take a for a cycle and /r/a/c/d would be lost.
            on_way.erase(id);
            return QXStatus();
        };
    std::set<long> on_way;
    return walk(node_dn_.id(), 0, on_way, paths);
}
