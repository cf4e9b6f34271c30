// TopoNode: construction, copy, reset, lazy loading, the plain setters and the working set.
#include "model/topo_node.h"

#include "model/mo_mapper.h"
#include "model/topo_container.h"
#include "model/topo_db.h"
#include "model/topo_exception.h"
#include "model/topo_node_db.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "probe/probe.h"

#include <algorithm>
#include <sstream>

// Keeps topology nodes in memory, loads their attributes on demand and records what changes.
// find_instance builds an object of the class its type calls for and files it in _cache, which
// owns it until it is released, replaced or reset. Getters go through restore_attr before they
// return a value. Setters call before_change, assign, and then call changed, so the old value
// survives in a before image and the node is enlisted in TopoTransaction. Two bit vectors, indexed
// by attribute, tell what is loaded and what has changed.
std::unordered_map<unsigned int, TopoNode*> TopoNode::_cache;
int TopoNode::_empty_managed_objects = 0;
const int TopoNode::_sc[6] = {1, 5, 4, 3, 2, 0};

std::string TopoDisplayStatus::to_string() const {
    return "status: " + _status + " " + "\nvalue: " + std::to_string(_value) + " ";
}

std::string TopoGeoLocation::to_string() const {
    std::ostringstream out;
    out << "latitude: " << latitude << " "
        << "longitude: " << longitude << " ";
    return out.str();
}

// All load bits start false, so an attribute's first use goes to restore unless the node is being
// created. The constructor does not file the node in _cache; find_instance and update_instance do
// that.
TopoNode::TopoNode(Class c, unsigned int id)
    : TopoPersist(c), _id(id), _load_bits(NUM_ATTRS, false), _change_bits(NUM_ATTRS, false) {
    _parents.reserve(64);
    _peers.reserve(64);
    _prop_peers.reserve(64);
}

// Leaves out the before image and _filed_type_id: a copy starts without an image of its own and
// makes no claim on the type dictionary. The load bits must travel with the values, or the copy
// would misjudge which of them are real.
TopoNode::TopoNode(const TopoNode& other)
    : TopoPersist(other), _has_alarm_info(other._has_alarm_info), _id(other._id),
      _name(other._name), _type_name(other._type_name), _layer(other._layer), _state(other._state),
      _severity(other._severity), _propagated_severity(other._propagated_severity),
      _propagate_up(other._propagate_up), _user_data(other._user_data), _mo_set(other._mo_set),
      _geo_location(other._geo_location), _display_status(other._display_status),
      _parents(other._parents), _peers(other._peers), _prop_peers(other._prop_peers),
      _load_bits(other._load_bits), _change_bits(other._change_bits) {
    std::copy(other._alarm_count, other._alarm_count + 5, _alarm_count);
}

TopoNode::~TopoNode() = default;

// Forgets the recorded changes but leaves the load bits and attribute values alone, so the current
// values become the base for the next before image.
void TopoNode::reset() {
    TopoObject::reset();
    _before_image.reset();
    _change_bits.assign(NUM_ATTRS, false);
}

void TopoNode::static_reset() {
    QX_PROBE1(TopoNode_static_reset, "TopoNode behavior reset", static_cast<int>(_cache.size()));
    // The map is emptied before the first delete, so nothing that runs during destruction can find
    // a half-deleted node in it. The clear is needed because a moved-from map has no guaranteed
    // content.
    auto nodes = std::move(_cache);
    _cache.clear();
    for (auto& [id, node] : nodes)
        delete node;
}

// Copies the value only; the caller keeps the load and change bits in step. An attribute without a
// case here copies nothing, so a new one needs its own case or before_change will record no old
// value for it.
void TopoNode::copy_attr(const TopoNode& from, Attr a) {
    switch (a) {
    case NAME:
        _name = from._name;
        break;
    case TYPE_NAME:
        _type_name = from._type_name;
        break;
    case LAYER:
        _layer = from._layer;
        break;
    case STATE:
        _state = from._state;
        break;
    case SEVERITY:
        _severity = from._severity;
        break;
    case PROPAGATED_SEVERITY:
        _propagated_severity = from._propagated_severity;
        break;
    case ALARM_COUNT:
        std::copy(from._alarm_count, from._alarm_count + 5, _alarm_count);
        break;
    case PROPAGATE_UP:
        _propagate_up = from._propagate_up;
        break;
    case USER_DATA:
        _user_data = from._user_data;
        break;
    case MO_SET:
        _mo_set = from._mo_set;
        break;
    case GEO_LOCATION:
        _geo_location = from._geo_location;
        break;
    case DISPLAY_STATUS:
        _display_status = from._display_status;
        break;
    case PARENTS:
        _parents = from._parents;
        break;
    case PEERS:
        _peers = from._peers;
        break;
    case PROP_PEERS:
        _prop_peers = from._prop_peers;
        break;
    default:
        break;
    }
}

// A node being created is not read from the database. The cast is there because const getters call
// this, while loading fills in members.
void TopoNode::restore_attr(Attr a) const {
    if (_operation != CREATE && !_load_bits[a])
        const_cast<TopoNode*>(this)->restore(bits_of(NUM_ATTRS, {static_cast<std::size_t>(a)}));
}

// Gathers the missing attributes into a single restore call instead of one call each. If only the
// name is loaded, that call asks for the rest of the range; if everything is loaded, no call is
// made.
void TopoNode::restore_node_attrs() const {
    if (_operation == CREATE)
        return;
    BitVec bits(NUM_ATTRS, false);
    bool any = false;
    // Relies on the enum order: an attribute placed outside NODE_RECORD to PROP_PEERS would not be
    // loaded here. The assignment inside the expression is intended, as it sets the bit and feeds
    // the any flag together.
    for (std::size_t a = NODE_RECORD; a <= PROP_PEERS; ++a)
        any |= (bits[a] = !_load_bits[a]);
    if (any)
        const_cast<TopoNode*>(this)->restore(bits);
}

// Has to run before the member is assigned, since it saves the value as it stands. Loading comes
// first so that the image receives the stored value, not the default.
void TopoNode::before_change(Attr a) {
    restore_attr(a);
    if (!_before_image)
        _before_image.reset(copy_instance(*this));
    // The image has the load bits from the time of the first change, so an attribute loaded later
    // is still missing from it and is added now. Once its bit is set the image value is frozen:
    // changing a name from A to B and then to C leaves A in the image.
    if (!_before_image->_load_bits[a]) {
        _before_image->copy_attr(*this, a);
        _before_image->_load_bits[a] = true;
    }
}

// Marks the attribute even when the new value equals the old one; no setter here compares them.
void TopoNode::changed(Attr a) {
    _change_bits[a] = true;
    TopoTransaction::add_node(*this);
}

// Searches the database layer's node cache, which is separate from the _cache of live objects used
// by find_instance.
TopoNode* TopoNode::cached() const {
    return _db->_node_cache.find(_id);
}

// For callers that cannot go on without a cached node: a miss throws, with the caller's class name
// as the module in the message.
TopoNode& TopoNode::cached_for_copy(const char* class_name) const {
    TopoNode* c = cached();
    if (!c)
        throw TopoException(class_name, "copy()", "Error - node not in cache");
    return *c;
}

bool TopoNode::propagation_on() {
    return TopoNodeDB::find_instance()->get_propagation() != 0;
}

// ---- getters ----

const std::string& TopoNode::get_name() const {
    restore_attr(NAME);
    return _name;
}
const std::string& TopoNode::get_type_name() const {
    restore_attr(TYPE_NAME);
    return _type_name;
}
const std::string& TopoNode::get_layer() const {
    restore_attr(LAYER);
    return _layer;
}
int TopoNode::get_state() const {
    restore_attr(STATE);
    return _state;
}
TopoNode::Severity TopoNode::get_severity() const {
    restore_attr(SEVERITY);
    return _severity;
}
TopoNode::Severity TopoNode::get_propagated_severity() const {
    restore_attr(PROPAGATED_SEVERITY);
    return _propagated_severity;
}
int TopoNode::get_propagate_up() const {
    restore_attr(PROPAGATE_UP);
    return _propagate_up;
}
// Points at the node's own array of five counts, so it is valid only as long as the node lives.
const int* TopoNode::get_alarm_count() const {
    restore_attr(ALARM_COUNT);
    return _alarm_count;
}
const TopoBlob& TopoNode::get_user_data() const {
    restore_attr(USER_DATA);
    return _user_data;
}
// The node stores ids only; each call translates them through MOMapper into a new list.
// get_mo_set_ids avoids that work when the ids are enough.
std::list<TopoBlob> TopoNode::get_mo_set() const {
    restore_attr(MO_SET);
    std::list<TopoBlob> names;
    for (int id : _mo_set)
        names.push_back(MOMapper::get_instance()->get_moi(id));
    return names;
}
std::list<int> TopoNode::get_mo_set_ids() const {
    restore_attr(MO_SET);
    return {_mo_set.begin(), _mo_set.end()};
}
const TopoGeoLocation& TopoNode::get_geo_location() const {
    restore_attr(GEO_LOCATION);
    return _geo_location;
}
const std::vector<TopoDisplayStatus>& TopoNode::get_display_status() const {
    restore_attr(DISPLAY_STATUS);
    return _display_status;
}

// ---- plain setters ----

void TopoNode::set_name(const std::string& name) {
    QX_PROBE1(TopoNode_set_name, "TopoNode behavior setter", name.c_str());
    before_change(NAME);
    _name = name;
    changed(NAME);
}

// Changes the stored type name only. The object keeps the C++ class it was built with, even if the
// new type has a different implementor.
void TopoNode::set_type_name(const std::string& type) {
    QX_PROBE1(TopoNode_set_type_name, "TopoNode behavior setter", type.c_str());
    before_change(TYPE_NAME);
    _type_name = type;
    changed(TYPE_NAME);
}

void TopoNode::set_layer(const std::string& layer) {
    QX_PROBE1(TopoNode_set_layer, "TopoNode behavior setter", layer.c_str());
    before_change(LAYER);
    _layer = layer;
    changed(LAYER);
}

void TopoNode::set_state(int state) {
    QX_PROBE1(TopoNode_set_state, "TopoNode behavior setter", state);
    before_change(STATE);
    _state = state;
    changed(STATE);
}

void TopoNode::set_user_data(const TopoBlob& data) {
    // Empty data returns before anything is recorded: the present value stays and the node is not
    // enlisted.
    if (data.empty())
        return;
    QX_PROBE2(TopoNode_set_user_data, "TopoNode behavior setter", static_cast<int>(data.size()),
              data.data());
    before_change(USER_DATA);
    _user_data = data;
    changed(USER_DATA);
}

void TopoNode::set_geo_location(const TopoGeoLocation& location) {
    QX_PROBE1(TopoNode_set_geo_location, "TopoNode behavior setter", location.to_string().c_str());
    before_change(GEO_LOCATION);
    _geo_location = location;
    changed(GEO_LOCATION);
}

void TopoNode::set_mo_set(const std::list<TopoBlob>& names) {
    QX_PROBE(set_mo_set_start, "TopoNode behavior setter mo_set");
    before_change(MO_SET);
    // Ids are collected aside and moved in at the end, so the old set stays whole if a mapping
    // throws halfway.
    std::vector<int> ids;
    for (const TopoBlob& name : names)
        ids.push_back(MOMapper::get_instance()->get_unique_id(name));
    _mo_set = std::move(ids);
    changed(MO_SET);
    QX_PROBE(set_mo_set_end, "TopoNode behavior setter mo_set");
}

void TopoNode::set_mo_set_ids(const std::list<int>& ids) {
    before_change(MO_SET);
    _mo_set.assign(ids.begin(), ids.end());
    changed(MO_SET);
}

// Appends without looking for the id first, so adding it twice stores it twice.
void TopoNode::add_mo_id(int id) {
    QX_PROBE1(TopoNode_add_mo_id, "TopoNode behavior setter", id);
    before_change(MO_SET);
    _mo_set.push_back(id);
    changed(MO_SET);
}

void TopoNode::add_mo(const TopoBlob& name) {
    QX_PROBE1(TopoNode_add_mo, "TopoNode behavior setter", name.data());
    before_change(MO_SET);
    _mo_set.push_back(MOMapper::get_instance()->get_unique_id(name));
    changed(MO_SET);
}

void TopoNode::remove_mo(const TopoBlob& name) {
    QX_PROBE1(TopoNode_remove_mo, "TopoNode behavior setter", name.data());
    before_change(MO_SET);
    int id = MOMapper::get_instance()->get_unique_id(name);
    // Removes the first match only; a duplicate stays. The attribute is marked as changed even
    // when nothing matched.
    auto it = std::find(_mo_set.begin(), _mo_set.end(), id);
    if (it != _mo_set.end())
        _mo_set.erase(it);
    changed(MO_SET);
}

// Replaces the whole list, so an empty argument clears it.
void TopoNode::set_display_status(const std::list<TopoDisplayStatus>& entries) {
    for (const TopoDisplayStatus& e : entries)
        QX_PROBE1(TopoNode_set_display_status, "TopoNode behavior setter", e.to_string().c_str());
    before_change(DISPLAY_STATUS);
    _display_status.assign(entries.begin(), entries.end());
    changed(DISPLAY_STATUS);
}

void TopoNode::add_display_status(const TopoDisplayStatus& entry) {
    QX_PROBE1(TopoNode_add_display_status, "TopoNode behavior setter", entry.to_string().c_str());
    before_change(DISPLAY_STATUS);
    _display_status.push_back(entry);
    changed(DISPLAY_STATUS);
}

void TopoNode::remove_display_status(const TopoDisplayStatus& entry) {
    QX_PROBE1(TopoNode_remove_display_status, "TopoNode behavior setter",
              entry.to_string().c_str());
    before_change(DISPLAY_STATUS);
    // Entries are matched by their equality operator, and only the first equal one goes.
    auto it = std::find(_display_status.begin(), _display_status.end(), entry);
    if (it != _display_status.end())
        _display_status.erase(it);
    changed(DISPLAY_STATUS);
}

// ---- working set and factory ----

TopoNode* TopoNode::make_of_class(Class c, unsigned int id) {
    switch (c) {
    case TOPO_CONTAINER:
        return new TopoContainer(id);
    case TOPO_BUS:
        return new TopoBus(id);
    case TOPO_ARRAY:
        return new TopoArray(id);
    case TOPO_MONITOR:
        return new TopoMonitor(id);
    case TOPO_BUS_CONTAINER:
        return new TopoBusContainer(id);
    default:
        return new TopoNode(id);
    }
}

// Returns a pointer that _cache owns; callers must not delete it. Repeated calls give the same
// object until it is released, replaced or reset.
TopoNode* TopoNode::find_instance(unsigned int id) {
    auto it = _cache.find(id);
    if (it != _cache.end()) {
        QX_PROBE1(TopoNode_find_instance_found, "TopoNode behavior factory", id);
        return it->second;
    }
    TopoDB* db = TopoDB::get_instance();
    // Must be asked before the name lookup, which may add the entry. Only an entry that was absent
    // before and present after belongs to this load; a type found in the page read ahead adds
    // none.
    const bool filed_before = db->_node_type_ids.contains(id);
    std::string type_name = db->get_type_name_by_node_id(id);
    const bool files_type_id = !filed_before && db->_node_type_ids.contains(id);
    Class c = TopoType::find_instance(type_name)->get_implementor();
    QX_PROBE2(TopoNode_find_instance_not_found, "TopoNode behavior factory", id,
              static_cast<int>(c));
    // The smart pointer frees the node if filing it in the map throws; ownership passes to the map
    // only after that.
    std::unique_ptr<TopoNode> node(make_of_class(c, id));
    node->_filed_type_id = files_type_id;
    _cache[id] = node.get();
    return node.release();
}

// Does nothing for an unknown id or for a node enlisted in the transaction, which still refers to
// it. Otherwise the object is deleted, and pointers obtained from find_instance become invalid.
void TopoNode::release_instance(unsigned int id) {
    auto it = _cache.find(id);
    if (it == _cache.end() || TopoTransaction::_affected_nodes.contains(it->second))
        return;
    // Only the entry this node's load filed: one filed earlier stays as it was, so that a
    // read over the whole map leaves the dictionary no larger, and otherwise unchanged.
    if (it->second->_filed_type_id)
        TopoDB::get_instance()->_node_type_ids.erase(id);
    delete it->second;
    _cache.erase(it);
}

// Picks the copy constructor by _class, and static_cast does not check it, so _class must agree
// with the object's real type. The caller owns the copy, which is not filed in _cache.
TopoNode* TopoNode::copy_instance(const TopoNode& node) {
    QX_PROBE3(TopoNode_copy_instance, "TopoNode behavior factory", node._id, node._name.c_str(),
              static_cast<int>(node._class));
    switch (node._class) {
    case TOPO_CONTAINER:
        return new TopoContainer(static_cast<const TopoContainer&>(node));
    case TOPO_BUS:
        return new TopoBus(static_cast<const TopoBus&>(node));
    case TOPO_ARRAY:
        return new TopoArray(static_cast<const TopoArray&>(node));
    case TOPO_MONITOR:
        return new TopoMonitor(static_cast<const TopoMonitor&>(node));
    case TOPO_BUS_CONTAINER:
        return new TopoBusContainer(static_cast<const TopoBusContainer&>(node));
    default:
        return new TopoNode(node);
    }
}

TopoNode* TopoNode::update_instance(const TopoNode& node) {
    QX_PROBE2(TopoNode_update_instance, "TopoNode behavior factory", node._id, node._name.c_str());
    auto it = _cache.find(node._id);
    // The unit of work holds the nodes it enlisted: replacing one would leave it dangling.
    if (it != _cache.end() && TopoTransaction::_affected_nodes.contains(it->second))
        throw TopoException("TopoNode", "update_instance()",
                            "Node changed in this transaction cannot be replaced");
    // Copied before the cached object is deleted, so the argument may be that very object.
    auto* copy = new TopoNode(node);
    // Set before the node is enlisted, so the transaction receives it as an update.
    copy->set_operation(UPDATE);
    if (it != _cache.end()) {
        // Pointers to the replaced object end here; callers must go on with the returned one.
        delete it->second;
        it->second = copy;
    } else {
        _cache[node._id] = copy;
    }
    TopoTransaction::add_node(*copy);
    return copy;
}

void TopoNode::initialize(int node_cache_size, int moi_cache_size) {
    TopoDB* db = TopoDB::get_instance();
    db->set_node_cache_size(node_cache_size);
    db->set_moi_cache_size(moi_cache_size);
    // Becomes 1 when there are no managed objects at this moment and 0 otherwise; it is not
    // recomputed here when objects are added later.
    _empty_managed_objects = get_managed_object_count() < 1 ? 1 : 0;
}

// May read from the database despite being const, because the lists and counts are loaded before
// printing.
std::string TopoNode::to_string() const {
    restore_attr(MO_SET);
    restore_attr(ALARM_COUNT);
    restore_attr(DISPLAY_STATUS);
    restore_attr(PARENTS);
    restore_attr(PEERS);
    restore_attr(PROP_PEERS);
    std::ostringstream out;
    // For user data the address of the member is printed, not its content.
    out << "\nid: " << _id << "\nname: " << _name << "\ntype_name: " << _type_name
        << "\nlayer: " << _layer << "\nstate: " << _state << "\nseverity: " << _severity
        << "\npropagated_severity: " << _propagated_severity << "\npropagate_up: " << _propagate_up
        << "\nuser_data: " << static_cast<const void*>(&_user_data)
        << "\ngeo_location: " << _geo_location.to_string() << "\nmo_set: ";
    for (int id : _mo_set)
        out << id << " ";
    out << "\nalarm_count: ";
    for (int c : _alarm_count)
        out << c << " ";
    out << "\ndisplay_status: ";
    for (const TopoDisplayStatus& d : _display_status)
        out << d.to_string() << " ";
    // Prints the list from the back: ids stored as 3, 5, 8 come out as 8 5 3.
    auto ids = [&](const char* label, const IdList& list) {
        out << label;
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            out << *it << " ";
    };
    ids("\nparents: ", _parents);
    ids("\npeers: ", _peers);
    ids("\nprop_peers: ", _prop_peers);
    out << "\n";
    return out.str();
}
