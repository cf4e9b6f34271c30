// TopoDB: the one object through which the topology model reaches its database. It owns the
// connection (automatic commit off), the table handles and prebuilt statements over the 28
// topology tables with the host variables they read, the node-id counter, the type-name
// mapping, the node cache and the two reverse caches. Every database error goes to
// db_error_handler, which prints it, rolls the open transaction back and throws TopoException.
//
// To run a prebuilt statement, store the host variables it names, then execute it on
// _connection (writing statements through execute(), which also notes that the transaction
// wrote, so that a rollback drops what the caches learnt from it).
#pragma once

#include "dbkit/dbkit.h"
#include "model/topo_blob.h"
#include "model/topo_cache.h"
#include "model/topo_object.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

// Prints the six lines of a failed database call, rolls the open transaction back (once, even
// when the rollback itself fails) and throws TopoException("TopoDB", "db_error", code, message).
void db_error_handler(const dbkit::Status& status);

class TopoDB {
public:
    static TopoDB* get_instance();
    // Closes the database and forgets the instance, so that the next get_instance opens it
    // anew. For tests and orderly shutdown; the objects that keep the old pointer must be gone.
    static void close_instance();

    void begin_transaction() {}
    void commit_transaction();
    void rollback_transaction();

    // Runs a writing statement on _connection.
    dbkit::Result execute(dbkit::Inserter& statement);
    dbkit::Result execute(const dbkit::Updater& statement);
    dbkit::Result execute(const dbkit::Deleter& statement);
    // Runs a prebuilt select on _connection.
    dbkit::Reader read(const dbkit::Selector& statement) {
        ++_reads;
        return statement.reader(_connection);
    }
    // The cached copy of a node, made the most recent; an empty one of its class when absent.
    TopoNode* cached_or_new(const TopoNode& node);
    // Puts a committed copy of a node in the node cache (no change bits, no before-image).
    void cache_copy(const TopoNode& node);
    // Notes that this transaction wrote, for persistence code that runs composed statements.
    void note_write() {
        _written = true;
        _read_ahead.clear();
    }

    // The record of a node as a walk over the whole map reads it, a page of nodes in one
    // statement: loading a node of the page then reads neither its type nor its record again.
    struct NodeRow {
        std::int32_t state = 0;
        std::int32_t propagate_up = 0;
        std::string name;
        std::uint32_t type_id = 0;
        std::string layer;
    };
    // Reads the records of at most max_count nodes from first_id up into the read-ahead (which
    // then holds that page alone) and returns their ids in ascending order.
    std::vector<unsigned int> read_ahead_nodes(unsigned int first_id, int max_count);
    // The node's record from the read-ahead, or null.
    const NodeRow* read_ahead_row(unsigned int id) const {
        auto it = _read_ahead.find(id);
        return it == _read_ahead.end() ? nullptr : &it->second;
    }
    // Every write and rollback makes the read-ahead stale; a walk drops it when it ends.
    void forget_read_ahead() { _read_ahead.clear(); }

    // Type identifiers.
    void setup_topo_types();
    unsigned int type_name_to_type_id(const std::string& name) const;
    std::string type_id_to_type_name(const unsigned int& id) const;
    unsigned int generate_node_id();
    unsigned int generate_type_id(const std::string& name);
    // The removal of a type: its name leaves the name-to-id direction; the id keeps its name.
    void remove_type_name(const std::string& name);
    bool class_to_is_view(TopoObject::Class c) const;

    // Queries.
    std::string get_type_name_by_node_id(const unsigned int& id);
    void get_prop_from_peers(std::vector<unsigned int>& result, const unsigned int& id);
    bool is_circular(const unsigned int& x, const unsigned int& y);
    bool any_nodes_of_type(const std::string& type_name);
    bool any_types_with_ancestor_of_type(const std::string& type_name);
    void get_types_having_legal_child(std::list<std::string>& names, const std::string& type_name);
    void get_types_having_legal_arc(std::list<std::string>& names, const std::string& type_name);
    void get_types_having_descendent(std::list<std::string>& names, const std::string& type_name);

    void set_node_cache_size(int n) { _node_cache.set_max_size(n); }
    void set_moi_cache_size(int n) { _moi_cache.set_max_size(n); }

    dbkit::BackendKind backend() const { return _database.kind(); }

    static TopoDB* _instance;
    // Tells instances apart over a close and reopen, for statements kept by their users.
    const unsigned int _generation;

    dbkit::Database _database;
    dbkit::Connection _connection;
    std::uint32_t _next_node_id = 0;
    std::uint32_t _last_type_id = 0;
    std::unordered_map<std::string, unsigned int> _type_name_to_id;
    std::unordered_map<unsigned int, std::string> _type_id_to_name;
    std::unordered_map<unsigned int, unsigned int> _node_type_ids;
    TopoNodeCache _node_cache{2000};
    TopoReverseCache _moi_cache{20000};
    TopoReverseCache _reverse_prop_cache{20000};

    // Table handles.
    dbkit::Table _topo_node_table, _family_table, _alarm_info_table, _managed_objs_table,
        _geo_location_table, _node_user_data_table, _display_status_table, _peers_table,
        _propagate_peers_table, _topo_view_table, _view_map_table, _view_cfg_data_table,
        _topo_type_table, _descendents_table, _ancestors_table, _legal_arcs_table,
        _legal_children_table, _type_user_data_table, _bus_info_table, _array_info_table,
        _array_visible_table, _monitor_table, _monitor_children_table;

    // Inserters.
    dbkit::Inserter _insert_node, _insert_child, _insert_alarm_info, _insert_managed_object,
        _insert_geo_location, _insert_node_user_data, _insert_display_status, _insert_peer,
        _insert_propagate_peer, _insert_view, _insert_view_map, _insert_view_cfg_data,
        _insert_bus_point, _insert_array_info, _insert_array_visible, _insert_monitor,
        _insert_monitor_child;
    // Deleters.
    dbkit::Deleter _delete_node, _delete_parent_links, _delete_child_links, _delete_alarm_info,
        _delete_managed_objects, _delete_geo_location, _delete_node_user_data,
        _delete_display_status, _delete_peers, _delete_propagate_peers, _delete_view,
        _delete_view_map, _delete_view_cfg_data, _delete_bus_points, _delete_array_info,
        _delete_array_visible, _delete_monitor, _delete_monitor_children, _delete_child_link;
    // Selectors.
    dbkit::Selector _select_node, _select_parents, _select_children, _select_child_positions,
        _select_alarm_info, _select_managed_objects, _select_geo_location, _select_node_user_data,
        _select_display_status, _select_peers, _select_propagate_peers,
        _select_reverse_propagate_peers, _select_view, _select_view_map, _select_view_cfg_data,
        _select_bus_points, _select_array_info, _select_array_visible, _select_monitor,
        _select_monitor_children, _select_type, _select_descendents, _select_ancestors,
        _select_legal_arcs, _select_legal_children, _select_type_user_data, _select_node_type_id,
        _select_nodes_by_mo, _select_nodes_by_name, _select_nodes_by_type, _select_parents_of_child;
    // Updaters.
    dbkit::Updater _update_alarm_info, _update_critical_severity, _update_major_severity,
        _update_minor_severity, _update_warning_severity, _update_indeterminate_severity,
        _update_alarm_counts, _update_critical, _update_major, _update_minor, _update_warning,
        _update_indeterminate, _update_prop_severity, _update_child_position;

    // Class masks over the 30 node attribute bits.
    BitVec _node_bits, _view_bits, _monitor_bits, _array_bits, _bus_bits, _bus_container_bits;

    // Host variables, read by the prebuilt statements when they run.
    std::uint32_t _id = 0;
    std::uint32_t _parent = 0;
    std::uint32_t _peer = 0;
    std::uint32_t _prop_peer = 0;
    std::int32_t _mo_id = 0;
    std::string _status;
    std::int32_t _status_value = 0;
    std::uint32_t _child = 0;
    std::int32_t _x = 0, _y = 0, _z = 0;
    std::int32_t _state = 0;
    std::int32_t _width = 0, _height = 0, _num_columns = 0, _orientation = 0;
    std::int32_t _rotation = 0;
    // Indeterminate, critical, major, minor, warning.
    std::int32_t _alarm_counts[5] = {0, 0, 0, 0, 0};
    std::int32_t _prop_severity = 0;
    std::uint32_t _type_id = 0;
    std::string _name;
    std::string _layer;
    float _latitude = 0, _longitude = 0;
    TopoBlob _node_data;
    std::string _background, _map_file;
    float _center_latitude = 0, _center_longitude = 0, _width_in_km = 0;
    TopoBlob _view_data;
    std::int32_t _is_view = 0;
    std::int32_t _propagate_up = 0;
    // Order of a bus point within its line, and of a child within its view.
    std::int32_t _seq = 0;
    std::int32_t _next_family_seq = 0;

    // Statements run through execute and read, for tests and benchmarks.
    unsigned long _writes = 0;
    unsigned long _reads = 0;

private:
    TopoDB();
    ~TopoDB();
    TopoDB(const TopoDB&) = delete;
    TopoDB& operator=(const TopoDB&) = delete;

    void fetch_tables();
    void build_inserters();
    void build_deleters();
    void build_selectors();
    void build_updaters();
    void find_next_node_id();
    void names_by_reference(std::list<std::string>& names, const dbkit::Table& table,
                            const char* criterion_column, const std::string& type_name);
    bool circular_from(unsigned int from, unsigned int target, std::vector<unsigned int>& path);

    // Called after every rollback, whoever started it.
    void after_rollback();
    friend void db_error_handler(const dbkit::Status& status);

    // Type-name mapping changes of the open transaction, undone by a rollback.
    struct MappingChange {
        enum Kind { ADDED, NAME_REMOVED } kind;
        std::string name;
        unsigned int id;
    };
    std::vector<MappingChange> _mapping_changes;
    bool _written = false;
    std::unordered_map<unsigned int, NodeRow> _read_ahead;
};
