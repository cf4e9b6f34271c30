// TopoDB: construction, transactions, the error handler and the prebuilt statements.
#include "model/topo_db.h"

#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "model/topo_schema.h"
#include "probe/probe.h"
#include "storeapi/qx_db_connect_info.h"

#include <filesystem>
#include <iostream>
#include <system_error>

// Opens the topology database and sets up the one object that holds its connection, prebuilt
// statements and caches. The constructor installs the error handler, creates missing tables, then
// builds the statements over shared host variables and reads the starting values of the counters.
// Afterwards a unit of work fills host variables, runs statements on _connection and ends in a
// commit or a rollback. Both rollback paths, the explicit one and the one inside the error
// handler, finish in after_rollback, which brings the in-memory type mapping and caches back in
// line with the database.
TopoDB* TopoDB::_instance = nullptr;

namespace {

// Set while a rollback that the model started runs, so that its own failure is not rolled
// back a second time.
bool rollback_guard = false;

// The instance while it is being built: the error handler must not start a second
// construction through get_instance.
TopoDB* building = nullptr;

// Counts constructions, including one that throws halfway. The first instance gets generation 1,
// and after a close and reopen the next gets 2, so a statement kept from the first can be
// recognised as stale.
unsigned int generations = 0;

// A bare file name such as "topo.db" has an empty parent and needs no directory, while
// "data/topo.db" creates "data". A directory that already exists is not an error for
// create_directories.
void make_parent_directory(const std::string& path) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty())
        return;
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec)
        throw TopoException("TopoDB", "TopoDB()",
                            "Cannot create the database directory " + parent.string() + ": " +
                                ec.message());
}

} // namespace

// Every path ends in an exception, so code after a failed database call does not run on. The guard
// limits nesting to one level: if the rollback below fails, the kit enters this handler again,
// which then skips the rollback and only prints and throws.
void db_error_handler(const dbkit::Status& status) {
    std::cerr << "Error code:       " << status.error_code() << std::endl;
    std::cerr << "Error message     " << status.message() << std::endl;
    std::cerr << "Vendor error 1:   " << status.vendor_error1() << std::endl;
    std::cerr << "Vendor error 2:   " << status.vendor_error2() << std::endl;
    std::cerr << "Vendor message 1: " << status.vendor_message1() << std::endl;
    std::cerr << "Vendor message 2: " << status.vendor_message2() << std::endl;
    // Reads the static pointer directly. While the constructor runs, get_instance has not assigned
    // it yet, so an error at that stage finds null and is only printed and thrown.
    TopoDB* db = TopoDB::_instance;
    if (!rollback_guard && db && db != building) {
        rollback_guard = true;
        try {
            db->_connection.rollback();
        } catch (...) {
            // Lower the guard before leaving, or later errors would throw without rolling anything
            // back. The caches are still reset, and the caller then receives the rollback's
            // exception instead of the one for the first error.
            rollback_guard = false;
            db->after_rollback();
            throw;
        }
        rollback_guard = false;
        db->after_rollback();
    }
    throw TopoException("TopoDB", "db_error", status.error_code(), status.message());
}

// The pointer is assigned only after the constructor has finished. If construction throws, it
// stays null and the next call tries again from the start.
TopoDB* TopoDB::get_instance() {
    if (!_instance)
        _instance = new TopoDB();
    return _instance;
}

// Deleting null does nothing, so a second close in a row, or one before the first open, has no
// effect.
void TopoDB::close_instance() {
    delete _instance;
    _instance = nullptr;
}

TopoDB::TopoDB() : _generation(++generations) {
    building = this;
    // A local object clears the pointer in its destructor, so building is reset on every way out
    // of the constructor, including an exception from any step below.
    struct Done {
        ~Done() { building = nullptr; }
    } done;

    // Installed before the first database call, so that a failure to open the database or create
    // its tables already arrives as a TopoException.
    dbkit::Manager::set_error_handler(db_error_handler);

    std::array<std::string, 6> texts;
    try {
        // Whatever goes wrong while the connection texts are gathered is turned into a
        // TopoException with the same message, so callers have one exception type to handle for
        // this step.
        texts = QXDBConnectInfo(QXDBConnectInfo::TOPO_DB).texts();
    } catch (const std::exception& e) {
        throw TopoException("TopoDB", "TopoDB()", e.what());
    }
    // The variable has no initial value; the short circuit below makes sure it is read only after
    // the server type was recognised and the kind filled in. For SQLite the fifth text is the
    // database file's path, and its directory has to exist before the file can be opened.
    dbkit::BackendKind kind;
    if (dbkit::backend_for_server_type(texts[0], kind) && kind == dbkit::BackendKind::sqlite)
        make_parent_directory(texts[4]);

    _database =
        dbkit::Manager::database(texts[0], texts[1], texts[2], texts[3], texts[4], texts[5]);
    // A database without the topology tables gets them (with automatic commit still on).
    dbkit::Connection setup = _database.default_connection();
    create_missing_topo_tables(_database, setup);

    // Switched off before _connection is obtained, so that the writes of a unit of work wait for
    // commit_transaction and can be undone together.
    _database.auto_commit(false);
    _connection = _database.connection();

    // This runs before fetch_tables, so the table handles and the prebuilt statements are still
    // empty here; the step cannot use them.
    setup_topo_types();

    // The masks split bits 0 to 29 without overlap: 16 for every node, 6 for views, 2 for
    // monitors, 4 for arrays and 1 each for buses and bus containers. A new attribute bit needs a
    // place in exactly one of them.
    _node_bits = BitVec(TopoNode::NUM_ATTRS, false);
    // Copies the mask while it is still all false, which gives the others their length. Moved
    // below the first loop, this line would hand bits 0 to 15 to every mask.
    _view_bits = _monitor_bits = _array_bits = _bus_bits = _bus_container_bits = _node_bits;
    for (int i = 0; i <= 15; ++i)
        _node_bits[i] = true;
    for (int i = 16; i <= 21; ++i)
        _view_bits[i] = true;
    _monitor_bits[22] = _monitor_bits[23] = true;
    for (int i = 24; i <= 27; ++i)
        _array_bits[i] = true;
    _bus_bits[28] = true;
    _bus_container_bits[29] = true;

    // The order is fixed: the builders take their columns from the table handles, and
    // find_next_node_id also goes through the family handle.
    fetch_tables();
    build_inserters();
    build_deleters();
    build_selectors();
    build_updaters();
    find_next_node_id();
    // The construction's reads ran on the kit's own connection: end its transaction so that
    // it holds no snapshot or lock for the rest of the run.
    setup.commit();
}

TopoDB::~TopoDB() = default;

// ---- transactions ----

void TopoDB::commit_transaction() {
    // Every statement of the unit of work has run; only the database's commit is left.
    QX_PROBE(commit_database, "TopoDB commit");
    // The commit comes before the bookkeeping. If it fails, the handler rolls back and throws, and
    // after_rollback still finds the mapping changes and the written flag that it needs.
    _connection.commit();
    _mapping_changes.clear();
    _written = false;
}

void TopoDB::rollback_transaction() {
    // With the guard up, a failing rollback makes the error handler print and throw without trying
    // a rollback of its own. The in-memory state is reset on both paths below.
    rollback_guard = true;
    try {
        _connection.rollback();
    } catch (...) {
        rollback_guard = false;
        after_rollback();
        throw;
    }
    rollback_guard = false;
    after_rollback();
}

void TopoDB::after_rollback() {
    _read_ahead.clear();
    // Undone newest first. Say a type was added as id 7, removed and added again as id 9:
    // backwards, the name loses 9, regains 7, then loses 7 and is gone. Forwards, the name would
    // be left pointing at 7, an id that no longer exists.
    for (auto it = _mapping_changes.rbegin(); it != _mapping_changes.rend(); ++it) {
        if (it->kind == MappingChange::ADDED) {
            auto n = _type_name_to_id.find(it->name);
            // The name is erased only if it still leads to the id of this change, so that a
            // mapping to another id survives. The id's own entry goes in either case.
            if (n != _type_name_to_id.end() && n->second == it->id)
                _type_name_to_id.erase(n);
            _type_id_to_name.erase(it->id);
        } else {
            // Only the name-to-id direction needs putting back, because removing a type name
            // leaves the id's entry in place.
            _type_name_to_id[it->name] = it->id;
        }
    }
    _mapping_changes.clear();
    // After a transaction that only read, the caches still match the database and are kept, which
    // spares later loads from reading everything again.
    if (_written) {
        // What the caches learnt from the rolled-back writes is no longer true.
        _node_cache.removeAndDestroyAll();
        _moi_cache.removeAndDestroyAll();
        _reverse_prop_cache.removeAndDestroyAll();
        _node_type_ids.clear();
        _written = false;
    }
}

dbkit::Result TopoDB::execute(dbkit::Inserter& statement) {
    // Set before the statement runs: a failing statement is rolled back inside the call, and
    // after_rollback must already see the flag to drop the caches.
    _written = true;
    _read_ahead.clear();
    ++_writes;
    return statement.execute(_connection);
}

dbkit::Result TopoDB::execute(const dbkit::Updater& statement) {
    _written = true;
    // Dropped on each write because the page may hold the very record being changed, and a later
    // load would take the old values from it.
    _read_ahead.clear();
    ++_writes;
    return statement.execute(_connection);
}

dbkit::Result TopoDB::execute(const dbkit::Deleter& statement) {
    _written = true;
    _read_ahead.clear();
    // Counted before the call, so the total includes statements that then failed.
    ++_writes;
    return statement.execute(_connection);
}

// ---- construction steps ----

void TopoDB::fetch_tables() {
    _topo_node_table = _database.table("topo_node");
    _family_table = _database.table("family");
    _alarm_info_table = _database.table("alarm_info");
    _managed_objs_table = _database.table("managed_objs");
    _geo_location_table = _database.table("geo_location");
    _node_user_data_table = _database.table("node_user_data");
    _display_status_table = _database.table("display_status");
    _peers_table = _database.table("peers");
    _propagate_peers_table = _database.table("propagate_peers");
    _topo_view_table = _database.table("topo_view");
    _view_map_table = _database.table("view_map");
    _view_cfg_data_table = _database.table("view_cfg_data");
    _topo_type_table = _database.table("topo_type");
    _descendents_table = _database.table("descendents");
    _ancestors_table = _database.table("ancestors");
    _legal_arcs_table = _database.table("legal_arcs");
    _legal_children_table = _database.table("legal_children");
    _type_user_data_table = _database.table("type_user_data");
    _bus_info_table = _database.table("bus_info");
    _array_info_table = _database.table("array_info");
    _array_visible_table = _database.table("array_visible");
    _monitor_table = _database.table("monitor");
    _monitor_children_table = _database.table("monitor_children");
}

// Statements are bound to members, not to values: each reads its host variables when it runs.
// Setting _id once therefore serves the node row and all its side tables, but a variable left over
// from an earlier statement is written without notice, so fill every one that a statement names.
void TopoDB::build_inserters() {
    _insert_node = _topo_node_table.inserter();
    _insert_node.set("id", dbkit::bind(_id))
        .set("state", dbkit::bind(_state))
        .set("propagate_up", dbkit::bind(_propagate_up))
        .set("name", dbkit::bind(_name))
        .set("type_id", dbkit::bind(_type_id))
        .set("layer", dbkit::bind(_layer))
        .set("is_view", dbkit::bind(_is_view));
    // A placement takes its view from _parent, not from _id, and its node from _child.
    _insert_child = _family_table.inserter();
    _insert_child.set("parent", dbkit::bind(_parent))
        .set("child", dbkit::bind(_child))
        .set("x", dbkit::bind(_x))
        .set("y", dbkit::bind(_y))
        .set("z", dbkit::bind(_z))
        .set("seq", dbkit::bind(_seq));
    _insert_alarm_info = _alarm_info_table.inserter();
    // The array does not follow the column order: slot 0 is indeterminate and slots 1 to 4 run
    // from critical to warning. Three critical alarms thus belong in _alarm_counts[1].
    _insert_alarm_info.set("id", dbkit::bind(_id))
        .set("critical", dbkit::bind(_alarm_counts[1]))
        .set("major", dbkit::bind(_alarm_counts[2]))
        .set("minor", dbkit::bind(_alarm_counts[3]))
        .set("warning", dbkit::bind(_alarm_counts[4]))
        .set("indeterminate", dbkit::bind(_alarm_counts[0]))
        .set("prop_severity", dbkit::bind(_prop_severity));
    _insert_managed_object = _managed_objs_table.inserter();
    _insert_managed_object.set("id", dbkit::bind(_id)).set("mo_id", dbkit::bind(_mo_id));
    _insert_geo_location = _geo_location_table.inserter();
    _insert_geo_location.set("id", dbkit::bind(_id))
        .set("latitude", dbkit::bind(_latitude))
        .set("longitude", dbkit::bind(_longitude));
    _insert_node_user_data = _node_user_data_table.inserter();
    _insert_node_user_data.set("id", dbkit::bind(_id)).set("data", dbkit::bind(_node_data));
    _insert_display_status = _display_status_table.inserter();
    _insert_display_status.set("id", dbkit::bind(_id))
        .set("status", dbkit::bind(_status))
        .set("value", dbkit::bind(_status_value));
    _insert_peer = _peers_table.inserter();
    _insert_peer.set("id", dbkit::bind(_id)).set("peer", dbkit::bind(_peer));
    _insert_propagate_peer = _propagate_peers_table.inserter();
    // Uses a peer variable of its own, so filling _peer has no effect on this statement. The
    // reverse lookup of propagate peers reads the same _prop_peer.
    _insert_propagate_peer.set("id", dbkit::bind(_id)).set("peer", dbkit::bind(_prop_peer));
    _insert_view = _topo_view_table.inserter();
    _insert_view.set("id", dbkit::bind(_id))
        .set("background", dbkit::bind(_background))
        .set("map_file", dbkit::bind(_map_file));
    _insert_view_map = _view_map_table.inserter();
    _insert_view_map.set("id", dbkit::bind(_id))
        .set("center_latitude", dbkit::bind(_center_latitude))
        .set("center_longitude", dbkit::bind(_center_longitude))
        .set("width_in_km", dbkit::bind(_width_in_km));
    _insert_view_cfg_data = _view_cfg_data_table.inserter();
    _insert_view_cfg_data.set("id", dbkit::bind(_id)).set("data", dbkit::bind(_view_data));
    _insert_bus_point = _bus_info_table.inserter();
    // Position and sequence share their variables with _insert_child. Code that alternates between
    // bus points and placements has to fill them again before each insert.
    _insert_bus_point.set("id", dbkit::bind(_id))
        .set("x", dbkit::bind(_x))
        .set("y", dbkit::bind(_y))
        .set("z", dbkit::bind(_z))
        .set("seq", dbkit::bind(_seq));
    _insert_array_info = _array_info_table.inserter();
    _insert_array_info.set("id", dbkit::bind(_id))
        .set("width", dbkit::bind(_width))
        .set("height", dbkit::bind(_height))
        .set("num_columns", dbkit::bind(_num_columns))
        .set("orientation", dbkit::bind(_orientation));
    _insert_array_visible = _array_visible_table.inserter();
    // The visible child goes through _child, as do monitor children and family rows, so the
    // variable holds whichever of them was stored last.
    _insert_array_visible.set("id", dbkit::bind(_id)).set("visible_child", dbkit::bind(_child));
    _insert_monitor = _monitor_table.inserter();
    _insert_monitor.set("id", dbkit::bind(_id)).set("rotation", dbkit::bind(_rotation));
    _insert_monitor_child = _monitor_children_table.inserter();
    _insert_monitor_child.set("id", dbkit::bind(_id)).set("child", dbkit::bind(_child));
}

void TopoDB::build_deleters() {
    // Gives a deleter the condition that its table's id column equals _id. One stored _id can then
    // clear a node's rows from table after table.
    auto by_id = [&](dbkit::Deleter& d, const dbkit::Table& t) {
        d = t.deleter();
        d.where(t["id"] == dbkit::bind(_id));
    };
    by_id(_delete_node, _topo_node_table);
    // The two family deleters look at the node from opposite sides. With _id at 7, this one
    // removes the rows that place node 7 in a view, and the next removes the rows for what node 7
    // itself places.
    _delete_parent_links = _family_table.deleter();
    _delete_parent_links.where(_family_table["child"] == dbkit::bind(_id));
    _delete_child_links = _family_table.deleter();
    _delete_child_links.where(_family_table["parent"] == dbkit::bind(_id));
    by_id(_delete_alarm_info, _alarm_info_table);
    by_id(_delete_managed_objects, _managed_objs_table);
    by_id(_delete_geo_location, _geo_location_table);
    by_id(_delete_node_user_data, _node_user_data_table);
    by_id(_delete_display_status, _display_status_table);
    by_id(_delete_peers, _peers_table);
    by_id(_delete_propagate_peers, _propagate_peers_table);
    by_id(_delete_view, _topo_view_table);
    by_id(_delete_view_map, _view_map_table);
    by_id(_delete_view_cfg_data, _view_cfg_data_table);
    by_id(_delete_bus_points, _bus_info_table);
    by_id(_delete_array_info, _array_info_table);
    by_id(_delete_array_visible, _array_visible_table);
    by_id(_delete_monitor, _monitor_table);
    by_id(_delete_monitor_children, _monitor_children_table);
    // Removes a single placement. The view is taken from _id here, whereas the insert and the
    // position update for the same table take it from _parent.
    _delete_child_link = _family_table.deleter();
    _delete_child_link.where(_family_table["parent"] == dbkit::bind(_id) &&
                             _family_table["child"] == dbkit::bind(_child));
}

void TopoDB::build_selectors() {
    // Builds a select of the listed columns filtered by one key column. The list fixes the order
    // in which a reader must extract the values, so changing a list means changing the code that
    // reads its rows as well.
    auto sel = [&](dbkit::Selector& s, const dbkit::Table& t,
                   std::initializer_list<const char*> columns, const char* key,
                   dbkit::HostVar var) {
        s = _database.selector();
        for (const char* c : columns)
            s << t[c];
        s.where(t[key] == var);
    };
    const dbkit::HostVar id = dbkit::bind(_id);
    const dbkit::HostVar type_id = dbkit::bind(_type_id);
    // The id is not among the columns, since the caller supplied it; the first value read is the
    // state.
    sel(_select_node, _topo_node_table,
        {"state", "propagate_up", "name", "type_id", "layer", "is_view"}, "id", id);
    sel(_select_parents, _family_table, {"parent"}, "child", id);
    sel(_select_children, _family_table, {"child"}, "parent", id);
    sel(_select_child_positions, _family_table, {"child", "x", "y", "z"}, "parent", id);
    sel(_select_alarm_info, _alarm_info_table,
        {"critical", "major", "minor", "warning", "indeterminate", "prop_severity"}, "id", id);
    sel(_select_managed_objects, _managed_objs_table, {"mo_id"}, "id", id);
    sel(_select_geo_location, _geo_location_table, {"latitude", "longitude"}, "id", id);
    sel(_select_node_user_data, _node_user_data_table, {"data"}, "id", id);
    sel(_select_display_status, _display_status_table, {"status", "value"}, "id", id);
    sel(_select_peers, _peers_table, {"peer"}, "id", id);
    sel(_select_propagate_peers, _propagate_peers_table, {"peer"}, "id", id);
    // Looks up propagate_peers against its direction: given a peer in _prop_peer, it returns the
    // ids of the nodes that name it.
    sel(_select_reverse_propagate_peers, _propagate_peers_table, {"id"}, "peer",
        dbkit::bind(_prop_peer));
    sel(_select_view, _topo_view_table, {"background", "map_file"}, "id", id);
    sel(_select_view_map, _view_map_table, {"center_latitude", "center_longitude", "width_in_km"},
        "id", id);
    sel(_select_view_cfg_data, _view_cfg_data_table, {"data"}, "id", id);
    sel(_select_bus_points, _bus_info_table, {"x", "y", "z"}, "id", id);
    sel(_select_array_info, _array_info_table, {"width", "height", "num_columns", "orientation"},
        "id", id);
    sel(_select_array_visible, _array_visible_table, {"visible_child"}, "id", id);
    sel(_select_monitor, _monitor_table, {"rotation"}, "id", id);
    // Children in the order they were placed, points in line order.
    _select_children.order_by(_family_table["seq"]);
    // Rows come back unordered unless asked for, so the positions need the same ordering as the
    // plain child list for the two to agree.
    _select_child_positions.order_by(_family_table["seq"]);
    _select_bus_points.order_by(_bus_info_table["seq"]);
    sel(_select_monitor_children, _monitor_children_table, {"child"}, "id", id);
    // These tables call their key "id" too, but it is a type's id, so the value comes from
    // _type_id and not from _id.
    sel(_select_type, _topo_type_table,
        {"type_name", "default_layer", "max_topo_level", "max_visible_level", "draw_method"}, "id",
        type_id);
    sel(_select_descendents, _descendents_table, {"descendent"}, "id", type_id);
    sel(_select_ancestors, _ancestors_table, {"ancestor"}, "id", type_id);
    sel(_select_legal_arcs, _legal_arcs_table, {"arc"}, "id", type_id);
    sel(_select_legal_children, _legal_children_table, {"child"}, "id", type_id);
    sel(_select_type_user_data, _type_user_data_table, {"data"}, "id", type_id);
    sel(_select_node_type_id, _topo_node_table, {"type_id"}, "id", id);
    // The lookups from here on have no ordering, so callers cannot count on the sequence of the
    // ids.
    sel(_select_nodes_by_mo, _managed_objs_table, {"id"}, "mo_id", dbkit::bind(_mo_id));
    sel(_select_nodes_by_name, _topo_node_table, {"id"}, "name", dbkit::bind(_name));
    sel(_select_nodes_by_type, _topo_node_table, {"id"}, "type_id", type_id);
    // The same query as _select_parents, but keyed by _child, so it can run without disturbing the
    // node id in _id.
    sel(_select_parents_of_child, _family_table, {"parent"}, "child", dbkit::bind(_child));
}

void TopoDB::build_updaters() {
    const dbkit::Table& a = _alarm_info_table;
    auto upd = [&](dbkit::Updater& u, std::initializer_list<int> counts, bool severity) {
        // Indexed like _alarm_counts, so one number picks both the column and its value: {1} with
        // severity true sets critical from _alarm_counts[1] and prop_severity from its own
        // variable, for the row whose id is _id.
        static const char* const columns[5] = {"indeterminate", "critical", "major", "minor",
                                               "warning"};
        u = a.updater();
        for (int c : counts)
            u.set(columns[c], dbkit::bind(_alarm_counts[c]));
        if (severity)
            u.set("prop_severity", dbkit::bind(_prop_severity));
        u.where(a["id"] == dbkit::bind(_id));
    };
    // Column order critical, major, minor, warning, indeterminate: not the array's order.
    upd(_update_alarm_info, {1, 2, 3, 4, 0}, true);
    upd(_update_critical_severity, {1}, true);
    upd(_update_major_severity, {2}, true);
    upd(_update_minor_severity, {3}, true);
    upd(_update_warning_severity, {4}, true);
    upd(_update_indeterminate_severity, {0}, true);
    upd(_update_alarm_counts, {1, 2, 3, 4, 0}, false);
    upd(_update_critical, {1}, false);
    upd(_update_major, {2}, false);
    upd(_update_minor, {3}, false);
    upd(_update_warning, {4}, false);
    upd(_update_indeterminate, {0}, false);
    // An empty list leaves the severity as the only column to set. With severity false as well,
    // the update would have nothing to assign.
    upd(_update_prop_severity, {}, true);
    // The seq column is not touched, so a child that moves keeps its place in the order in which
    // children are listed.
    _update_child_position = _family_table.updater();
    _update_child_position.set("x", dbkit::bind(_x))
        .set("y", dbkit::bind(_y))
        .set("z", dbkit::bind(_z));
    _update_child_position.where(_family_table["parent"] == dbkit::bind(_parent) &&
                                 _family_table["child"] == dbkit::bind(_child));
}

// Sets both counters to one past the highest value stored, so that new rows do not collide with
// rows from earlier runs.
void TopoDB::find_next_node_id() {
    dbkit::Selector seq = _database.selector();
    seq << dbkit::max(_family_table["seq"]);
    seq.where(dbkit::always_true());
    dbkit::Reader q = seq.reader();
    // The maximum over an empty table is null, and the counter then keeps its initial 0. If the
    // highest stored seq is 4, the next placement gets 5.
    if (q() && !q.is_null()) {
        q >> _next_family_seq;
        _next_family_seq += 1;
    }
    dbkit::Table node = _database.table("topo_node");
    dbkit::Selector count = _database.selector();
    // The node count is read first because the maximum below has no value to extract when the
    // table is empty.
    count << dbkit::count_all();
    count.from(node);
    count.where(dbkit::always_true());
    dbkit::Reader r = count.reader();
    std::int32_t n = 0;
    // An aggregate select yields one row even for an empty table, so a missing row means that the
    // read failed.
    if (!r())
        throw TopoException("TopoDB", "TopoDB()", "Error trying to get count of node ids");
    r >> n;
    if (n == 0) {
        // Numbering starts at 0 in an empty database, so 0 can be the id of a real node and must
        // not be used to mean none.
        _next_node_id = 0;
        return;
    }
    dbkit::Selector max = _database.selector();
    max << dbkit::max(node["id"]);
    max.where(dbkit::always_true());
    dbkit::Reader m = max.reader();
    if (!m())
        throw TopoException("TopoDB", "TopoDB()", "Error trying to get max node id");
    // With ids 0, 3 and 8 stored, the next is 9: gaps left by removed nodes are not filled.
    m >> _next_node_id;
    _next_node_id += 1;
}
