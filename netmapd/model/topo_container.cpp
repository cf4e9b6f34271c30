// The views: placing, moving and removing children, the view attributes, and their rows.
#include "model/topo_container.h"

#include "model/topo_db.h"
#include "model/topo_debug.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "model/topo_view_db.h"
#include "probe/probe.h"

#include <algorithm>

namespace {

const char* const keys = "TopoContainer behavior setter";

// One pass over the rows fills both lists, so the cached copy and the node that asked get the same
// ids in row order from a single query. The two lists must be distinct objects: one list passed
// twice would receive each id double. The caller sets db->_id before the call.
void read_ids(TopoDB* db, const dbkit::Selector& s, TopoNode::IdList& a, TopoNode::IdList& b) {
    a.clear();
    b.clear();
    dbkit::Reader r = db->read(s);
    while (r()) {
        std::uint32_t v = 0;
        r >> v;
        a.push_back(v);
        b.push_back(v);
    }
}

// Only _child changes from row to row. The parent id must already stand in db->_id, as rewrite_ids
// and the create methods arrange. An empty list writes nothing.
void write_ids(TopoDB* db, dbkit::Inserter& insert, const TopoNode::IdList& ids) {
    for (unsigned int id : ids) {
        db->_child = id;
        db->execute(insert);
    }
}

// Replaces the rows of node `id`'s visible children with `ids`.
void rewrite_ids(TopoDB& db, unsigned int id, dbkit::Deleter& remove, dbkit::Inserter& insert,
                 const TopoNode::IdList& ids) {
    db._id = id;
    // The delete runs by node id, so it has to come before the inserts; after them it would take
    // the new rows away as well. An empty list therefore leaves the node without any visible
    // children.
    db.execute(remove);
    write_ids(&db, insert, ids);
}

} // namespace

// ---- construction and copy ----

TopoContainer::TopoContainer(Class c, unsigned int id) : TopoNode(c, id) {
    // Room for the first 64 placements, so that a view of common size grows without moving its
    // vector.
    _children.reserve(64);
}

// Only the attribute values are taken over. The pending edits in _added, _removed, _moved_old and
// _moved_new are not listed here, because they belong to the node that was edited and must be
// written by that node alone.
TopoContainer::TopoContainer(const TopoContainer& other)
    : TopoNode(other), _children(other._children), _background(other._background),
      _map_file(other._map_file), _geo_area(other._geo_area), _view_data(other._view_data) {}

// Copies the value of one attribute and leaves the load bits alone; callers such as container_copy
// see to the marking. The cast is unchecked, so `from` must be a TopoContainer or a subclass of
// it. CHILDREN and CHILD_POSITIONS share one vector, so asking for either brings ids and locations
// together.
void TopoContainer::copy_attr(const TopoNode& from, Attr a) {
    const auto& f = static_cast<const TopoContainer&>(from);
    switch (a) {
    case CHILDREN:
    case CHILD_POSITIONS:
        _children = f._children;
        break;
    case BACKGROUND_IMAGE:
        _background = f._background;
        break;
    case MAP_CONFIG:
        _map_file = f._map_file;
        break;
    case VIEW_CONFIG_DATA:
        _view_data = f._view_data;
        break;
    case INITIAL_GEO_AREA:
        _geo_area = f._geo_area;
        break;
    default:
        TopoNode::copy_attr(from, a);
    }
}

// Each subclass handles its own attributes and passes the rest up, so a request for
// BACKGROUND_IMAGE on a monitor ends in TopoContainer and one for a plain node attribute in
// TopoNode. An attribute added to a subclass needs a branch here, or it falls through to the base.
void TopoMonitor::copy_attr(const TopoNode& from, Attr a) {
    const auto& f = static_cast<const TopoMonitor&>(from);
    if (a == MONITOR_CHILDREN)
        _visible = f._visible;
    else if (a == MONITOR_ROTATION)
        _rotation = f._rotation;
    else
        TopoContainer::copy_attr(from, a);
}

void TopoArray::copy_attr(const TopoNode& from, Attr a) {
    const auto& f = static_cast<const TopoArray&>(from);
    switch (a) {
    case ARRAY_CHILDREN:
        _visible = f._visible;
        break;
    case ARRAY_ORIENTATION:
        _orientation = f._orientation;
        break;
    case ARRAY_NUM_COLUMNS:
        _num_columns = f._num_columns;
        break;
    case ARRAY_CELL_SIZE:
        _cell_size = f._cell_size;
        break;
    default:
        TopoContainer::copy_attr(from, a);
    }
}

void TopoBusContainer::copy_attr(const TopoNode& from, Attr a) {
    if (a == BUS_CONTAINER_POINTS)
        _bus_points = static_cast<const TopoBusContainer&>(from)._bus_points;
    else
        TopoContainer::copy_attr(from, a);
}

// ---- children ----

void TopoContainer::add_child(TopoNode& child) {
    QX_PROBE1(TopoContainer_add_child, keys, child.get_id());
    TopoType* type = TopoType::find_instance(_db->get_type_name_by_node_id(_id));
    const std::string& child_type = child.get_type_name();
    // The check comes before before_change and before any edit, so a refused child leaves the view
    // and its pending lists as they were.
    if (!type->is_legal_child(child_type))
        throw TopoException("TopoContainer", "add_child",
                            child_type + " is not a legal child of " + type->get_name());
    before_change(CHILD_POSITIONS);
    // A family row exists once per child: a child already placed keeps its one placement.
    for (const TopoViewNode& p : _children)
        if (p.id == child.get_id())
            return;
    // The child enters at the origin because do_auto_position looks for it by id in _children.
    // With auto positioning switched off it simply stays at (0, 0, 0).
    _children.emplace_back(child.get_id(), 0, 0, 0);
    do_auto_position(child.get_id());
    // Recorded only after the positioning: _added holds a copy, and store_children inserts the row
    // from that copy. Taken one line earlier, it would store the origin instead of the chosen
    // place.
    _added.push_back(_children.back());
    changed(CHILDREN);
    changed(CHILD_POSITIONS);
}

void TopoContainer::remove_child_id(unsigned int id) {
    QX_PROBE1(TopoContainer_remove_child_id, keys, id);
    before_change(CHILD_POSITIONS);
    auto it = std::find_if(_children.begin(), _children.end(),
                           [&](const TopoViewNode& p) { return p.id == id; });
    // An id that is not placed here is no error: the lists stay as they are, and both attributes
    // are still reported as changed below.
    if (it != _children.end()) {
        // A child placed since the last store has no row yet: forget its insertion instead.
        auto added = std::find_if(_added.begin(), _added.end(),
                                  [&](const TopoViewNode& p) { return p.id == id; });
        if (added != _added.end())
            _added.erase(added);
        else
            _removed.push_back(*it);
        _children.erase(it);
    }
    changed(CHILDREN);
    changed(CHILD_POSITIONS);
}

void TopoContainer::update_child(const TopoViewNode& placement) {
    QX_PROBE4(TopoContainer_update_child, keys, placement.id, placement.location.x,
              placement.location.y, placement.location.z);
    before_change(CHILD_POSITIONS);
    for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
        if (it->id != placement.id)
            continue;
        // The old and the new placement go to the same index of the two lists. A child moved twice
        // before a store has two entries, which store_children applies in order, so that the last
        // location wins.
        _moved_old.push_back(*it);
        it->location = placement.location;
        _moved_new.push_back(*it);
        changed(CHILD_POSITIONS);
        return;
    }
    throw TopoException("TopoContainer", "update_child",
                        std::to_string(placement.id) + " not found");
}

// Returns a copy of the placement, so editing the result does not move the child; update_child
// does that. An id that is not placed throws.
TopoViewNode TopoContainer::get_child(unsigned int id) const {
    restore_attr(CHILD_POSITIONS);
    for (auto it = _children.rbegin(); it != _children.rend(); ++it)
        if (it->id == id)
            return *it;
    throw TopoException("TopoContainer", "get_child", std::to_string(id) + " not found");
}

const std::vector<TopoViewNode>& TopoContainer::get_children() const {
    restore_attr(CHILD_POSITIONS);
    return _children;
}

// The ids come out in the reverse of the order of _children: placements of 4, 7 and 9 give the
// list 9, 7, 4. Code that compares this list with get_children must allow for that.
TopoNode::IdList TopoContainer::get_children_ids() const {
    restore_attr(CHILD_POSITIONS);
    IdList ids;
    for (auto it = _children.rbegin(); it != _children.rend(); ++it)
        ids.push_back(it->id);
    return ids;
}

// Puts the child one step after the greatest location now in the view, as operator< of
// TopoLocation orders them. The child itself, still at the origin, does not disturb the search,
// since the search starts from (0, 0, 0) as well. It edits the placement without an entry in the
// _moved lists; add_child picks the result up for _added.
void TopoContainer::do_auto_position(unsigned int child_id) {
    restore_attr(CHILD_POSITIONS);
    if (TopoViewDB::find_instance()->get_viewnode_auto_position() == 0)
        return;
    TopoLocation g(0, 0, 0);
    for (const TopoViewNode& p : _children)
        if (g < p.location)
            g = p.location;
    QX_PROBE3(TopoContainer_do_auto_position_max, "TopoContainer behavior setter auto_position",
              _id, g.x, g.y);
    TopoLocation next;
    // A greatest location at the origin means that nothing has been placed yet, so the first child
    // goes to (50, 50). After that x grows by 110: 50, 160, 270, 380, 490. As 490 is above 470, a
    // child after (490, 50) starts the next row at (50, 125). The z of the result is 0 in all
    // three cases.
    if (g.x == 0 && g.y == 0 && g.z == 0)
        next = TopoLocation(50, 50, 0);
    else if (g.x <= 470)
        next = TopoLocation(g.x + 110, g.y, 0);
    else
        next = TopoLocation(50, g.y + 75, 0);
    for (TopoViewNode& p : _children) {
        if (p.id == child_id) {
            p.location = next;
            break;
        }
    }
    QX_PROBE3(TopoContainer_do_auto_position_full, "TopoContainer behavior setter auto_position",
              child_id, next.x, next.y);
    changed(CHILD_POSITIONS);
}

// ---- view attributes ----

void TopoContainer::set_background_image(const std::string& name) {
    QX_PROBE1(TopoContainer_set_background_image, keys, name.c_str());
    before_change(BACKGROUND_IMAGE);
    // The new value is not compared with the old one, so setting the same name again still counts
    // as a change. The other setters work the same way, each with the attribute it writes in both
    // calls around the assignment.
    _background = name;
    changed(BACKGROUND_IMAGE);
}

void TopoContainer::set_map_config(const std::string& name) {
    QX_PROBE1(TopoContainer_set_map_config, keys, name.c_str());
    before_change(MAP_CONFIG);
    _map_file = name;
    changed(MAP_CONFIG);
}

void TopoContainer::set_initial_geo_area(const GeoArea& area) {
    QX_PROBE3(TopoContainer_set_initial_geo_area, keys, static_cast<double>(area.center_latitude),
              static_cast<double>(area.center_longitude), static_cast<double>(area.width_in_km));
    before_change(INITIAL_GEO_AREA);
    _geo_area = area;
    changed(INITIAL_GEO_AREA);
}

void TopoContainer::set_view_config_data(const TopoBlob& data) {
    QX_PROBE1(TopoContainer_set_view_config_data, keys, data.data());
    before_change(VIEW_CONFIG_DATA);
    _view_data = data;
    changed(VIEW_CONFIG_DATA);
}

// The getters first call restore_attr for the attribute, so a value not yet loaded is fetched on
// first use. The reference returned points into this node, so a later set call shows through it.
const std::string& TopoContainer::get_background_image() const {
    restore_attr(BACKGROUND_IMAGE);
    return _background;
}
const std::string& TopoContainer::get_map_config() const {
    restore_attr(MAP_CONFIG);
    return _map_file;
}
const GeoArea& TopoContainer::get_initial_geo_area() const {
    restore_attr(INITIAL_GEO_AREA);
    return _geo_area;
}
const TopoBlob& TopoContainer::get_view_config_data() const {
    restore_attr(VIEW_CONFIG_DATA);
    return _view_data;
}

void TopoMonitor::set_visible_children_ids(const IdList& ids) {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        QX_PROBE1(TopoMonitor_set_visible_children_ids, "TopoMonitor behavior setter", *it);
    before_change(MONITOR_CHILDREN);
    _visible = ids;
    changed(MONITOR_CHILDREN);
}

void TopoMonitor::set_rotation(int rotation) {
    QX_PROBE1(TopoMonitor_set_rotation, "TopoMonitor behavior setter", rotation);
    before_change(MONITOR_ROTATION);
    _rotation = rotation;
    changed(MONITOR_ROTATION);
}

const TopoNode::IdList& TopoMonitor::get_visible_children_ids() const {
    restore_attr(MONITOR_CHILDREN);
    return _visible;
}
int TopoMonitor::get_rotation() const {
    restore_attr(MONITOR_ROTATION);
    return _rotation;
}

// The id leaves the visible list as well as the placements. Without the first step a later store
// of MONITOR_CHILDREN would write a row for a child that the monitor no longer has. The erase
// takes out every occurrence, and an id that is not visible leaves the list unchanged.
void TopoMonitor::remove_child_id(unsigned int id) {
    QX_PROBE1(TopoMonitor_remove_child_id, "TopoMonitor behavior setter", id);
    before_change(MONITOR_CHILDREN);
    _visible.erase(std::remove(_visible.begin(), _visible.end(), id), _visible.end());
    changed(MONITOR_CHILDREN);
    TopoContainer::remove_child_id(id);
}

void TopoArray::set_visible_children_ids(const IdList& ids) {
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
        QX_PROBE1(TopoArray_set_visible_children_ids, "TopoArray behavior setter", *it);
    before_change(ARRAY_CHILDREN);
    _visible = ids;
    changed(ARRAY_CHILDREN);
}

void TopoArray::set_cell_size(const TopoSize& size) {
    QX_PROBE2(TopoArray_set_cell_size, "TopoArray behavior setter", size.width, size.height);
    before_change(ARRAY_CELL_SIZE);
    _cell_size = size;
    changed(ARRAY_CELL_SIZE);
}

void TopoArray::set_orientation(int orientation) {
    QX_PROBE1(TopoArray_set_orientation, "TopoArray behavior setter", orientation);
    before_change(ARRAY_ORIENTATION);
    _orientation = orientation;
    changed(ARRAY_ORIENTATION);
}

void TopoArray::set_num_columns(int columns) {
    QX_PROBE1(TopoArray_set_num_columns, "TopoArray behavior setter", columns);
    before_change(ARRAY_NUM_COLUMNS);
    _num_columns = columns;
    changed(ARRAY_NUM_COLUMNS);
}

const TopoNode::IdList& TopoArray::get_visible_children_ids() const {
    restore_attr(ARRAY_CHILDREN);
    return _visible;
}
const TopoSize& TopoArray::get_cell_size() const {
    restore_attr(ARRAY_CELL_SIZE);
    return _cell_size;
}
int TopoArray::get_orientation() const {
    restore_attr(ARRAY_ORIENTATION);
    return _orientation;
}
int TopoArray::get_num_columns() const {
    restore_attr(ARRAY_NUM_COLUMNS);
    return _num_columns;
}

// As with the monitor, the id has to leave the visible list too, since storing ARRAY_CHILDREN
// rewrites the rows from all of _visible.
void TopoArray::remove_child_id(unsigned int id) {
    QX_PROBE1(TopoArray_remove_child_id, "TopoArray behavior setter", id);
    before_change(ARRAY_CHILDREN);
    _visible.erase(std::remove(_visible.begin(), _visible.end(), id), _visible.end());
    changed(ARRAY_CHILDREN);
    TopoContainer::remove_child_id(id);
}

void TopoBusContainer::set_bus_points(const std::vector<TopoLocation>& points) {
    for (auto it = points.rbegin(); it != points.rend(); ++it)
        QX_PROBE3(TopoBusContainer_set_bus_points, "TopoBusContainer behavior setter", it->x, it->y,
                  it->z);
    before_change(BUS_CONTAINER_POINTS);
    _bus_points = points;
    changed(BUS_CONTAINER_POINTS);
}

const std::vector<TopoLocation>& TopoBusContainer::get_bus_points() const {
    restore_attr(BUS_CONTAINER_POINTS);
    return _bus_points;
}

// ---- persistence: containers ----

void TopoContainer::create() {
    // The node's own row comes first, then the view rows. No placements are written in this
    // method; children added before the creation wait in _added until store_children runs.
    TopoNode::create();
    TopoDB& db = *_db;
    db._id = _id;
    db._background = _background;
    db._map_file = _map_file;
    db.execute(db._insert_view);
    mark_loaded(BACKGROUND_IMAGE);
    mark_loaded(MAP_CONFIG);
    // An unset area gets no row at all. restore relies on this and reads a missing row as "no
    // area"; the view data below follows the same rule, with an empty blob in place of the flag.
    if (!_geo_area.unset) {
        db._center_latitude = _geo_area.center_latitude;
        db._center_longitude = _geo_area.center_longitude;
        db._width_in_km = _geo_area.width_in_km;
        db.execute(db._insert_view_map);
    }
    mark_loaded(INITIAL_GEO_AREA);
    if (!_view_data.empty()) {
        db._view_data = _view_data;
        db.execute(db._insert_view_cfg_data);
    }
    mark_loaded(VIEW_CONFIG_DATA);
    // A subclass calls this method before it has written its own rows, so only a plain container
    // is cached here. TopoMonitor, TopoArray and TopoBusContainer make the same test at the end of
    // their own create, when their attributes are marked loaded too.
    if (_class == TOPO_CONTAINER)
        db.cache_copy(*this);
}

void TopoContainer::remove() {
    TopoDB& db = *_db;
    // All the deletes below work on this one id. The dependent rows go before the view row, and
    // the node row goes last. Subclasses delete their own rows first and then call this method.
    db._id = _id;
    db.execute(db._delete_child_links);
    db.execute(db._delete_view_map);
    db.execute(db._delete_view_cfg_data);
    db.execute(db._delete_view);
    TopoNode::remove();
}

void TopoContainer::restore(const BitVec& bits) {
    TopoNode::restore(bits);
    BitVec wanted(NUM_ATTRS, false);
    bool any = false;
    // The loop relies on the container attributes lying next to each other in the enum, from
    // CHILDREN to INITIAL_GEO_AREA. The inner assignment fills `wanted` while `any` gathers
    // whether one of them was asked for.
    for (std::size_t i = CHILDREN; i <= INITIAL_GEO_AREA; ++i)
        any |= (wanted[i] = test_bit(bits, i));
    if (!any)
        return;
    TopoDB& db = *_db;
    if ((wanted[CHILDREN] || wanted[CHILD_POSITIONS]) && !db._node_cache.contains(_id) &&
        db.read_ahead_row(_id)) {
        // A view met by a walk over the whole map: its children are read for this copy alone,
        // so that the walk does not fill the node cache with the views it passes.
        const bool positions = wanted[CHILD_POSITIONS];
        _children.clear();
        db._id = _id;
        // The two queries differ in their columns: ids with x, y and z, or ids alone. The
        // extraction below must follow the same flag. Without positions the children stand at (0,
        // 0, 0) and CHILD_POSITIONS stays unmarked, so that those zeros are not taken for real
        // places.
        dbkit::Reader r = db.read(positions ? db._select_child_positions : db._select_children);
        while (r()) {
            std::uint32_t child = 0;
            std::int32_t x = 0, y = 0, z = 0;
            r >> child;
            if (positions)
                r >> x >> y >> z;
            _children.emplace_back(child, x, y, z);
        }
        mark_loaded(CHILDREN);
        wanted[CHILDREN] = false;
        if (positions) {
            mark_loaded(CHILD_POSITIONS);
            wanted[CHILD_POSITIONS] = false;
        }
        // When the children were all that was asked for, the method ends before cached_or_new,
        // which is what keeps the passing view out of the node cache. Other wanted attributes
        // still go the usual way through the cached copy.
        if (std::none_of(wanted.begin(), wanted.end(), [](bool b) { return b; }))
            return;
    }
    // From here on each wanted attribute comes either from the cached copy, if its load bit is set
    // there, or from the database, which then fills the copy and this node together.
    auto* c = static_cast<TopoContainer*>(db.cached_or_new(*this));
    BitVec have(NUM_ATTRS, false);
    for (std::size_t i = CHILDREN; i <= INITIAL_GEO_AREA; ++i)
        have[i] = wanted[i] && c->_load_bits[i];
    // Positions held by the copy serve a request for the membership as well.
    if (wanted[CHILDREN] && c->_load_bits[CHILD_POSITIONS])
        have[CHILDREN] = true;
    // container_copy is called rather than copy, because the subclasses redefine copy for their
    // own attributes alone. On a monitor, copy would leave the container attributes behind.
    container_copy(have, *c);
    for (std::size_t i = CHILDREN; i <= INITIAL_GEO_AREA; ++i)
        if (have[i])
            wanted[i] = false;
    db._id = _id;
    if (wanted[CHILD_POSITIONS] || wanted[CHILDREN]) {
        const bool positions = wanted[CHILD_POSITIONS];
        // Both lists may already hold the membership, with every location at zero, when the
        // positions are asked for later. Without the clearing, children 4 and 7 would end up as
        // four entries, two of them at the origin.
        c->_children.clear();
        _children.clear();
        dbkit::Reader r = db.read(positions ? db._select_child_positions : db._select_children);
        while (r()) {
            std::uint32_t child = 0;
            std::int32_t x = 0, y = 0, z = 0;
            r >> child;
            if (positions)
                r >> x >> y >> z;
            c->_children.emplace_back(child, x, y, z);
            _children.emplace_back(child, x, y, z);
        }
        c->mark_loaded(CHILDREN);
        mark_loaded(CHILDREN);
        if (positions) {
            c->mark_loaded(CHILD_POSITIONS);
            mark_loaded(CHILD_POSITIONS);
        }
    }
    if (wanted[BACKGROUND_IMAGE] || wanted[MAP_CONFIG]) {
        dbkit::Reader r = db.read(db._select_view);
        // One row carries both columns, so the copy learns both even when only one was asked for.
        // This node takes just those it has not loaded yet, so a value it already holds is not
        // overwritten. Without a row nothing is marked.
        if (r()) {
            r >> c->_background >> c->_map_file;
            c->mark_loaded(BACKGROUND_IMAGE);
            c->mark_loaded(MAP_CONFIG);
            for (Attr a : {MAP_CONFIG, BACKGROUND_IMAGE})
                if (!_load_bits[a])
                    load_attr(*c, a);
        }
    }
    // A missing row is an answer here: the area is reset and marked loaded before the read, so a
    // view without an area does not query again on each access. Only a row that was found clears
    // the unset flag.
    if (wanted[INITIAL_GEO_AREA]) {
        c->_geo_area = GeoArea{};
        c->mark_loaded(INITIAL_GEO_AREA);
        dbkit::Reader r = db.read(db._select_view_map);
        if (r()) {
            r >> c->_geo_area.center_latitude >> c->_geo_area.center_longitude >>
                c->_geo_area.width_in_km;
            c->_geo_area.unset = 0;
        }
        _geo_area = c->_geo_area;
        mark_loaded(INITIAL_GEO_AREA);
    }
    // Works like the area: no row means empty view data, and that counts as loaded in both the
    // copy and this node.
    if (wanted[VIEW_CONFIG_DATA]) {
        c->_view_data.clear();
        _view_data.clear();
        c->mark_loaded(VIEW_CONFIG_DATA);
        mark_loaded(VIEW_CONFIG_DATA);
        dbkit::Reader r = db.read(db._select_view_cfg_data);
        if (r()) {
            r >> c->_view_data;
            _view_data = c->_view_data;
        }
    }
}

// CHILD_POSITIONS is marked only when the copy held the positions, not just the membership.
void TopoContainer::container_copy(const BitVec& bits, TopoContainer& from) {
    for (std::size_t i = CHILDREN; i <= INITIAL_GEO_AREA; ++i) {
        if (!test_bit(bits, i))
            continue;
        Attr a = static_cast<Attr>(i);
        load_attr(from, a);
        if (a == CHILDREN || a == CHILD_POSITIONS) {
            // Either attribute brings the whole vector over, so the membership is known in both
            // cases, even if only CHILD_POSITIONS was asked for.
            mark_loaded(CHILDREN);
            if (from._load_bits[CHILD_POSITIONS])
                mark_loaded(CHILD_POSITIONS);
        }
    }
}

void TopoContainer::copy(const BitVec& bits) {
    container_copy(bits, static_cast<TopoContainer&>(cached_for_copy("TopoContainer")));
}

void TopoContainer::store_children(TopoContainer* c) {
    TopoDB& db = *_db;
    // The copy follows the rows only when it held the whole placements before.
    const bool follow = c && c->_load_bits[CHILD_POSITIONS];
    // Deletes run before inserts because a child can be in both lists. If stored child 7 is
    // removed and then added again, _removed holds its old row and _added the new one; in the
    // other order the delete would take the new row away.
    for (const TopoViewNode& p : _removed) {
        db._id = _id;
        db._child = p.id;
        db.execute(db._delete_child_link);
        if (follow) {
            auto it = std::find_if(c->_children.begin(), c->_children.end(),
                                   [&](const TopoViewNode& q) { return q.id == p.id; });
            if (it != c->_children.end())
                c->_children.erase(it);
        }
    }
    _removed.clear();
    for (const TopoViewNode& p : _added) {
        db._parent = _id;
        db._child = p.id;
        db._x = p.location.x;
        db._y = p.location.y;
        db._z = p.location.z;
        // The sequence number comes from a counter on the TopoDB that moves on by one with each
        // inserted placement, so children added later get higher numbers than those added earlier,
        // across all views.
        db._seq = db._next_family_seq++;
        db.execute(db._insert_child);
        if (follow)
            c->_children.push_back(p);
    }
    _added.clear();
    // Moves follow the inserts because a new child may have been moved before its first store. Its
    // entry in _added keeps the place it got when added, say (50, 50), and an update to (300, 200)
    // needs that row to exist already.
    for (std::size_t i = 0; i < _moved_new.size(); ++i) {
        const TopoViewNode& p = _moved_new[i];
        db._parent = _id;
        db._child = p.id;
        db._x = p.location.x;
        db._y = p.location.y;
        db._z = p.location.z;
        db.execute(db._update_child_position);
        // In place, so that the copy keeps the order of the rows.
        if (follow)
            for (TopoViewNode& q : c->_children)
                if (q.id == p.id)
                    q.location = p.location;
    }
    _moved_new.clear();
    _moved_old.clear();
    mark_loaded(CHILDREN);
    mark_loaded(CHILD_POSITIONS);
    if (c && !follow) {
        // It never held the placements: it learns them whole from this node when it can.
        if (_load_bits[CHILD_POSITIONS]) {
            c->_children = _children;
            c->mark_loaded(CHILDREN);
            c->mark_loaded(CHILD_POSITIONS);
        }
    } else if (c) {
        c->mark_loaded(CHILDREN);
        c->mark_loaded(CHILD_POSITIONS);
    }
}

void TopoContainer::store(const BitVec& bits) {
    TopoNode::store(bits);
    TopoDB& db = *_db;
    // Null when the node is not in the cache; store_children tests for that before it touches the
    // copy.
    auto* c = static_cast<TopoContainer*>(cached());
    db._id = _id;
    // The two attributes share one set of rows and one set of pending lists, so either bit leads
    // to a single call that writes both.
    if (test_bit(bits, CHILDREN) || test_bit(bits, CHILD_POSITIONS))
        store_children(c);
    if (test_bit(bits, BACKGROUND_IMAGE) || test_bit(bits, MAP_CONFIG)) {
        // The update is built column by column, so only the attributes named in `bits` are
        // written, and both together cost one statement.
        dbkit::Updater u = db._topo_view_table.updater();
        if (test_bit(bits, BACKGROUND_IMAGE))
            u.set("background", dbkit::Expr(_background));
        if (test_bit(bits, MAP_CONFIG))
            u.set("map_file", dbkit::Expr(_map_file));
        u.where(db._topo_view_table["id"] == dbkit::Expr(_id));
        db.execute(u);
        for (Attr a : {BACKGROUND_IMAGE, MAP_CONFIG})
            if (test_bit(bits, a))
                mark_stored(a, c);
    }
    if (test_bit(bits, INITIAL_GEO_AREA)) {
        db._id = _id;
        // Deleting first and then inserting covers all cases without knowing whether a row exists:
        // a new area, a changed one, and an area that became unset, which ends with no row.
        db.execute(db._delete_view_map);
        if (!_geo_area.unset) {
            db._center_latitude = _geo_area.center_latitude;
            db._center_longitude = _geo_area.center_longitude;
            db._width_in_km = _geo_area.width_in_km;
            db.execute(db._insert_view_map);
        }
        mark_stored(INITIAL_GEO_AREA, c);
    }
    if (test_bit(bits, VIEW_CONFIG_DATA)) {
        db._id = _id;
        // The same replacement as for the area; empty data leaves no row, as restore expects.
        db.execute(db._delete_view_cfg_data);
        if (!_view_data.empty()) {
            db._view_data = _view_data;
            db.execute(db._insert_view_cfg_data);
        }
        mark_stored(VIEW_CONFIG_DATA, c);
    }
}

// ---- persistence: monitor ----

void TopoMonitor::create() {
    TopoContainer::create();
    TopoDB& db = *_db;
    // Set again after the base class call, since the field is shared by all users of the TopoDB.
    // Both the monitor insert and write_ids below depend on it.
    db._id = _id;
    db._rotation = _rotation;
    db.execute(db._insert_monitor);
    mark_loaded(MONITOR_ROTATION);
    write_ids(_db, db._insert_monitor_child, _visible);
    mark_loaded(MONITOR_CHILDREN);
    if (_class == TOPO_MONITOR)
        db.cache_copy(*this);
}

void TopoMonitor::remove() {
    _db->_id = _id;
    _db->execute(_db->_delete_monitor_children);
    _db->execute(_db->_delete_monitor);
    TopoContainer::remove();
}

void TopoMonitor::restore(const BitVec& bits) {
    TopoContainer::restore(bits);
    bool rot = test_bit(bits, MONITOR_ROTATION), kids = test_bit(bits, MONITOR_CHILDREN);
    if (!rot && !kids)
        return;
    TopoDB& db = *_db;
    auto* c = static_cast<TopoMonitor*>(db.cached_or_new(*this));
    BitVec have = bits_of(NUM_ATTRS, {});
    // Splits the request in two. If both attributes are wanted and the copy holds just the
    // rotation, the rotation is copied from it and only the visible children are read from the
    // database.
    have[MONITOR_ROTATION] = rot && c->_load_bits[MONITOR_ROTATION];
    have[MONITOR_CHILDREN] = kids && c->_load_bits[MONITOR_CHILDREN];
    copy(have);
    rot = rot && !have[MONITOR_ROTATION];
    kids = kids && !have[MONITOR_CHILDREN];
    db._id = _id;
    if (rot) {
        dbkit::Reader r = db.read(db._select_monitor);
        if (r()) {
            r >> c->_rotation;
            _rotation = c->_rotation;
            c->mark_loaded(MONITOR_ROTATION);
            mark_loaded(MONITOR_ROTATION);
        }
    }
    if (kids) {
        // The marks follow whatever number of rows came back, so a monitor with no visible
        // children counts as loaded with an empty list.
        read_ids(_db, db._select_monitor_children, c->_visible, _visible);
        c->mark_loaded(MONITOR_CHILDREN);
        mark_loaded(MONITOR_CHILDREN);
    }
}

void TopoMonitor::store(const BitVec& bits) {
    TopoContainer::store(bits);
    TopoDB& db = *_db;
    auto* c = static_cast<TopoMonitor*>(cached());
    db._id = _id;
    if (test_bit(bits, MONITOR_ROTATION)) {
        db._rotation = _rotation;
        dbkit::Updater u = db._monitor_table.updater();
        u.set("rotation", dbkit::Expr(_rotation));
        u.where(db._monitor_table["id"] == dbkit::Expr(_id));
        db.execute(u);
        mark_stored(MONITOR_ROTATION, c);
    }
    if (test_bit(bits, MONITOR_CHILDREN)) {
        // The whole list is written anew on each store, as no record is kept of which ids came or
        // went; the placements in store_children are handled by their differences instead.
        rewrite_ids(db, _id, db._delete_monitor_children, db._insert_monitor_child, _visible);
        mark_stored(MONITOR_CHILDREN, c);
    }
}

void TopoMonitor::copy(const BitVec& bits) {
    const TopoNode& c = cached_for_copy("TopoMonitor");
    for (Attr a : {MONITOR_CHILDREN, MONITOR_ROTATION})
        if (test_bit(bits, a))
            load_attr(c, a);
}

// ---- persistence: array ----

void TopoArray::create() {
    TopoContainer::create();
    TopoDB& db = *_db;
    db._id = _id;
    db._width = _cell_size.width;
    db._height = _cell_size.height;
    db._num_columns = _num_columns;
    db._orientation = _orientation;
    db.execute(db._insert_array_info);
    for (Attr a : {ARRAY_CELL_SIZE, ARRAY_NUM_COLUMNS, ARRAY_ORIENTATION})
        mark_loaded(a);
    write_ids(_db, db._insert_array_visible, _visible);
    mark_loaded(ARRAY_CHILDREN);
    if (_class == TOPO_ARRAY)
        db.cache_copy(*this);
}

// The array's own rows go before those of the container, and the node row goes last, inside the
// chain of base class calls.
void TopoArray::remove() {
    _db->_id = _id;
    _db->execute(_db->_delete_array_visible);
    _db->execute(_db->_delete_array_info);
    TopoContainer::remove();
}

void TopoArray::restore(const BitVec& bits) {
    TopoContainer::restore(bits);
    BitVec wanted(NUM_ATTRS, false);
    bool any = false;
    for (std::size_t i = ARRAY_CHILDREN; i <= ARRAY_CELL_SIZE; ++i)
        any |= (wanted[i] = test_bit(bits, i));
    if (!any)
        return;
    TopoDB& db = *_db;
    auto* c = static_cast<TopoArray*>(db.cached_or_new(*this));
    BitVec have(NUM_ATTRS, false);
    // As in the container, the loop needs the array attributes to be neighbours in the enum, here
    // from ARRAY_CHILDREN to ARRAY_CELL_SIZE. What the copy already holds is dropped from
    // `wanted`, and the queries below cover the rest.
    for (std::size_t i = ARRAY_CHILDREN; i <= ARRAY_CELL_SIZE; ++i) {
        have[i] = wanted[i] && c->_load_bits[i];
        if (have[i])
            wanted[i] = false;
    }
    copy(have);
    db._id = _id;
    if (wanted[ARRAY_CELL_SIZE] || wanted[ARRAY_NUM_COLUMNS] || wanted[ARRAY_ORIENTATION]) {
        dbkit::Reader r = db.read(db._select_array_info);
        if (r()) {
            // The order of extraction must match the columns of _select_array_info. One row serves
            // three attributes, so the copy gets them all, while this node takes only those it has
            // not loaded and keeps its other values.
            r >> c->_cell_size.width >> c->_cell_size.height >> c->_num_columns >> c->_orientation;
            for (Attr a : {ARRAY_CELL_SIZE, ARRAY_NUM_COLUMNS, ARRAY_ORIENTATION}) {
                c->mark_loaded(a);
                if (!_load_bits[a])
                    load_attr(*c, a);
            }
        }
    }
    if (wanted[ARRAY_CHILDREN]) {
        read_ids(_db, db._select_array_visible, c->_visible, _visible);
        c->mark_loaded(ARRAY_CHILDREN);
        mark_loaded(ARRAY_CHILDREN);
    }
}

void TopoArray::store(const BitVec& bits) {
    TopoContainer::store(bits);
    TopoDB& db = *_db;
    auto* c = static_cast<TopoArray*>(cached());
    const bool size = test_bit(bits, ARRAY_CELL_SIZE), cols = test_bit(bits, ARRAY_NUM_COLUMNS),
               orient = test_bit(bits, ARRAY_ORIENTATION);
    // One update covers up to three attributes. The cell size is a single attribute over two
    // columns, so width and height are always written together.
    if (size || cols || orient) {
        dbkit::Updater u = db._array_info_table.updater();
        if (size) {
            u.set("width", dbkit::Expr(_cell_size.width));
            u.set("height", dbkit::Expr(_cell_size.height));
        }
        if (cols)
            u.set("num_columns", dbkit::Expr(_num_columns));
        if (orient)
            u.set("orientation", dbkit::Expr(_orientation));
        u.where(db._array_info_table["id"] == dbkit::Expr(_id));
        db.execute(u);
        for (Attr a : {ARRAY_CELL_SIZE, ARRAY_NUM_COLUMNS, ARRAY_ORIENTATION})
            if (test_bit(bits, a))
                mark_stored(a, c);
    }
    if (test_bit(bits, ARRAY_CHILDREN)) {
        rewrite_ids(db, _id, db._delete_array_visible, db._insert_array_visible, _visible);
        mark_stored(ARRAY_CHILDREN, c);
    }
}

void TopoArray::copy(const BitVec& bits) {
    const TopoNode& c = cached_for_copy("TopoArray");
    for (std::size_t i = ARRAY_CHILDREN; i <= ARRAY_CELL_SIZE; ++i)
        if (test_bit(bits, i))
            load_attr(c, static_cast<Attr>(i));
}

// ---- persistence: bus container ----

void TopoBusContainer::create() {
    TopoContainer::create();
    store_points(_db, _id, _bus_points);
    mark_loaded(BUS_CONTAINER_POINTS);
    if (_class == TOPO_BUS_CONTAINER)
        _db->cache_copy(*this);
}

void TopoBusContainer::remove() {
    _db->_id = _id;
    _db->execute(_db->_delete_bus_points);
    TopoContainer::remove();
}

void TopoBusContainer::restore(const BitVec& bits) {
    TopoContainer::restore(bits);
    if (!test_bit(bits, BUS_CONTAINER_POINTS))
        return;
    // With a single attribute there is nothing to split: the points come either wholly from the
    // cached copy or from one read that fills both the copy and this node.
    auto* c = static_cast<TopoBusContainer*>(_db->cached_or_new(*this));
    if (c->_load_bits[BUS_CONTAINER_POINTS]) {
        copy(bits_of(NUM_ATTRS, {BUS_CONTAINER_POINTS}));
        return;
    }
    read_points(_db, _id, c->_bus_points, _bus_points);
    c->mark_loaded(BUS_CONTAINER_POINTS);
    mark_loaded(BUS_CONTAINER_POINTS);
}

void TopoBusContainer::store(const BitVec& bits) {
    TopoContainer::store(bits);
    if (!test_bit(bits, BUS_CONTAINER_POINTS))
        return;
    _db->_id = _id;
    // The old points must go before store_points writes the new ones, or the bus would keep both
    // sets. The delete takes its id from the shared field, while store_points is given it as an
    // argument.
    _db->execute(_db->_delete_bus_points);
    store_points(_db, _id, _bus_points);
    mark_stored(BUS_CONTAINER_POINTS, cached());
}

void TopoBusContainer::copy(const BitVec& bits) {
    const TopoNode& c = cached_for_copy("TopoBusContainer");
    if (test_bit(bits, BUS_CONTAINER_POINTS))
        load_attr(c, BUS_CONTAINER_POINTS);
}

// ---- query ----

std::list<unsigned int> TopoContainer::get_all_views() {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoNode::get_all_views: "
                            << "\n";
    // Asks the node table directly for the rows flagged as views and returns bare ids. No node is
    // built or cached on the way, and no order is requested, so callers should not depend on one.
    TopoDB* db = TopoDB::get_instance();
    dbkit::Selector s = db->_database.selector();
    s << db->_topo_node_table["id"];
    s.where(db->_topo_node_table["is_view"] == dbkit::Expr(1));
    std::list<unsigned int> ids;
    dbkit::Reader r = db->read(s);
    while (r()) {
        std::uint32_t id = 0;
        r >> id;
        ids.push_back(id);
    }
    return ids;
}
