// TopoNode: the persistent network-map node, with its attribute bits (load, change and
// before-image marks), its relations to other nodes, alarm counts and severity propagation, the
// node working set with its factory operations, its persistence and the topology queries. The
// small value types that travel with nodes, and the bus subclass, live here too.
#pragma once

#include "model/topo_blob.h"
#include "model/topo_object.h"

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// A managed object attached to nodes: its id and its encoded instance name.
struct MOData {
    int id = 0;
    TopoBlob instance;
    MOData() = default;
    MOData(int i, TopoBlob name) : id(i), instance(std::move(name)) {}
    bool operator==(const MOData& other) const { return id == other.id; }
};

class TopoDisplayStatus {
public:
    TopoDisplayStatus() = default;
    TopoDisplayStatus(std::string status, int value) : _status(std::move(status)), _value(value) {}
    TopoDisplayStatus(const TopoDisplayStatus&) = default;
    TopoDisplayStatus& operator=(const TopoDisplayStatus&) = default;
    virtual ~TopoDisplayStatus() = default;
    std::string to_string() const;
    bool operator==(const TopoDisplayStatus& o) const {
        return _status == o._status && _value == o._value;
    }

    std::string _status;
    int _value = 0;
};

struct TopoLocation {
    int x = 0, y = 0, z = 0;
    TopoLocation() = default;
    TopoLocation(int x_, int y_, int z_) : x(x_), y(y_), z(z_) {}
    bool operator==(const TopoLocation& o) const { return x == o.x && y == o.y && z == o.z; }
    // By y, then x; z takes no part (automatic positioning relies on this order).
    bool operator<(const TopoLocation& o) const { return y < o.y || (y == o.y && x < o.x); }
};

struct TopoGeoLocation {
    double longitude = 0;
    double latitude = 0;
    int is_null = 1;
    std::string to_string() const;
    bool operator==(const TopoGeoLocation& o) const {
        return longitude == o.longitude && latitude == o.latitude && is_null == o.is_null;
    }
};

class TopoNode : public TopoPersist {
public:
    // One number per attribute: its load bit, its change bit and its before-image mark.
    enum Attr {
        NODE_RECORD = 0,
        NAME = 1,
        TYPE_NAME = 2,
        LAYER = 3,
        STATE = 4,
        SEVERITY = 5,
        PROPAGATED_SEVERITY = 6,
        ALARM_COUNT = 7,
        PROPAGATE_UP = 8,
        USER_DATA = 9,
        MO_SET = 10,
        GEO_LOCATION = 11,
        DISPLAY_STATUS = 12,
        PARENTS = 13,
        PEERS = 14,
        PROP_PEERS = 15,
        CHILDREN = 16,
        CHILD_POSITIONS = 17,
        BACKGROUND_IMAGE = 18,
        MAP_CONFIG = 19,
        VIEW_CONFIG_DATA = 20,
        INITIAL_GEO_AREA = 21,
        MONITOR_CHILDREN = 22,
        MONITOR_ROTATION = 23,
        ARRAY_CHILDREN = 24,
        ARRAY_ORIENTATION = 25,
        ARRAY_NUM_COLUMNS = 26,
        ARRAY_CELL_SIZE = 27,
        BUS_POINTS = 28,
        BUS_CONTAINER_POINTS = 29,
    };
    static constexpr std::size_t NUM_ATTRS = 30;
    static constexpr unsigned int NO_ID = 4294967295u;

    enum Severity {
        INDETERMINATE = 0,
        CRITICAL = 1,
        MAJOR = 2,
        MINOR = 3,
        WARNING = 4,
        CLEARED = 5,
    };
    // Rank of each severity code; higher is more severe.
    static const int _sc[6];

    using IdList = std::vector<unsigned int>;

    TopoNode() : TopoNode(TOPO_NODE, NO_ID) {}
    explicit TopoNode(unsigned int id) : TopoNode(TOPO_NODE, id) {}
    // Copies every field except the before-image.
    TopoNode(const TopoNode& other);
    TopoNode& operator=(const TopoNode&) = delete;
    ~TopoNode() override;

    const BitVec& changed_bits() const override { return _change_bits; }
    // Pending operation NONE, change bits clear, before-image dropped; load bits stay.
    void reset() override;

    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;
    // From the cached copy into this node; only restore calls it.
    void copy(const BitVec& bits);

    unsigned int get_id() const { return _id; }

    // Lazy loading of one attribute.
    void restore_attr(Attr a) const;
    // Loads the attributes every node has (not a view's own) in one pass: a get of all of
    // them would otherwise go through the cached copy once for each.
    void restore_node_attrs() const;
    bool is_loaded(Attr a) const { return _load_bits[a]; }

    // Getters (each loads first).
    const std::string& get_name() const;
    const std::string& get_type_name() const;
    const std::string& get_layer() const;
    int get_state() const;
    Severity get_severity() const;
    Severity get_propagated_severity() const;
    int get_propagate_up() const;
    const int* get_alarm_count() const;
    const TopoBlob& get_user_data() const;
    std::list<TopoBlob> get_mo_set() const;
    std::list<int> get_mo_set_ids() const;
    const TopoGeoLocation& get_geo_location() const;
    const std::vector<TopoDisplayStatus>& get_display_status() const;
    const TopoNode* get_before_image() const { return _before_image.get(); }

    // Plain setters.
    void set_name(const std::string& name);
    void set_type_name(const std::string& type);
    void set_layer(const std::string& layer);
    void set_state(int state);
    void set_user_data(const TopoBlob& data);
    void set_geo_location(const TopoGeoLocation& location);
    void set_mo_set(const std::list<TopoBlob>& names);
    void set_mo_set_ids(const std::list<int>& ids);
    void add_mo_id(int id);
    void add_mo(const TopoBlob& name);
    void remove_mo(const TopoBlob& name);
    void set_display_status(const std::list<TopoDisplayStatus>& entries);
    void add_display_status(const TopoDisplayStatus& entry);
    void remove_display_status(const TopoDisplayStatus& entry);

    // Relations.
    const IdList& get_parents_ids() const;
    const IdList& get_peers_ids() const;
    const IdList& get_prop_peers_ids() const;
    IdList get_prop_from_peers_ids() const;
    IdList get_all_parents() const;
    void save_parents_ids();
    void clear_parents_ids();
    void set_parents_ids(const IdList& ids);
    void add_parent_id(unsigned int id);
    void remove_parent_id(unsigned int id);
    void set_peers_ids(const IdList& ids);
    void add_peer_id(unsigned int id);
    void remove_peer_id(unsigned int id);
    void add_peer_id_impl(unsigned int id);
    void remove_peer_id_impl(unsigned int id);
    void set_prop_peers_ids(const IdList& ids);
    void add_prop_peer_id(unsigned int id);
    void remove_prop_peer_id(unsigned int id);

    // Alarm counts and severities.
    static Severity calculate_severity(const int counts[5]);
    void change_alarm_counts(const int deltas[5]);
    void clear_alarm_count(Severity s);
    void set_severity(Severity s);
    void set_propagated_severity(Severity s);
    void set_propagate_up(int v);
    void update_propagated_severity(Severity oldsev, Severity newsev);

    // Working set and factory.
    static TopoNode* find_instance(unsigned int id);
    static TopoNode* copy_instance(const TopoNode& node);
    static TopoNode* update_instance(const TopoNode& node);
    static TopoNode* create_instance(const std::string& name, const std::string& type,
                                     const IdList& parents, const IdList& peers,
                                     const IdList& prop_peers);
    static void delete_instance(unsigned int id);
    // Drops a node the running unit of work has not enlisted from the working set, so that a
    // read over the whole map does not hold every node it visited; an enlisted node stays.
    // The node's entry in the node-to-type dictionary goes too when loading the node filed it.
    static void release_instance(unsigned int id);
    // Destroys every node of the working set and empties it (end of every transaction).
    static void static_reset();
    static void initialize(int node_cache_size, int moi_cache_size);
    static int is_managed_objects_empty() { return _empty_managed_objects; }
    // A new, empty object of a class with an id.
    static TopoNode* make_of_class(Class c, unsigned int id);

    // Queries straight from the database.
    static std::list<unsigned int> get_by_name(const std::string& name);
    static std::list<unsigned int> get_by_type(const std::string& type_name);
    static std::list<unsigned int> get_by_mo(const std::list<TopoBlob>& names);
    static std::list<unsigned int> get_by_mo(const std::list<int>& mo_ids);
    static std::list<MOData> get_modata_by_nodes(int with_names,
                                                 const std::list<unsigned int>& ids);
    static std::list<unsigned int> get_all_nodes();
    // At most max_count ids of stored nodes, from first_id up, in ascending order: a walk over
    // the whole map reads it page by page, holding neither every id nor every row at once.
    static std::list<unsigned int> get_nodes_from(unsigned int first_id, int max_count);
    // As get_nodes_from, and the nodes' records (name, type, layer, state, propagation flag)
    // with them, kept until the next page, a write or a rollback: loading one of these nodes
    // reads neither its type nor its record again.
    static std::vector<unsigned int> read_ahead_nodes_from(unsigned int first_id, int max_count);
    // Drops what read_ahead_nodes_from kept, when a walk ends.
    static void forget_read_ahead();
    // Calls visit with the id of every stored node in ascending order, reading ids_per_page
    // nodes at a time with their records, until visit returns false; false then, true after
    // the last node.
    static bool walk_all_nodes(const std::function<bool(unsigned int)>& visit,
                               int ids_per_page = 500);
    // A node as walk_node_records reports it: its name, its type's name, and for a view its
    // children in their order (ascending placement).
    struct WalkRecord {
        unsigned int id = 0;
        std::string name;
        std::string type_name;
        bool is_view = false;
        std::vector<unsigned int> children;
    };
    // Calls visit with the record of every node in ascending id order until it returns false
    // (false then, true after the last node). Two statements a page (the nodes with their
    // records, the placements of the page's views) and no node loaded; a node the working set
    // holds is reported as it stands there. A page of records is small (a name, a type, the
    // children's ids), so pages are larger than those of walk_all_nodes.
    static bool walk_node_records(const std::function<bool(const WalkRecord&)>& visit,
                                  int nodes_per_page = 2000);
    static int get_managed_object_count();
    static IdList get_reverse_prop_peers_ids(unsigned int id);

    std::string to_string() const;

    // The node working set of the running transaction, by id; it owns its nodes.
    static std::unordered_map<unsigned int, TopoNode*> _cache;
    static int _empty_managed_objects;

    int _has_alarm_info = 0;
    // Set when find_instance filed this node's type in TopoDB::_node_type_ids.
    bool _filed_type_id = false;
    unsigned int _id;
    std::string _name;
    std::string _type_name;
    std::string _layer;
    int _state = 0;
    Severity _severity = CLEARED;
    Severity _propagated_severity = CLEARED;
    int _alarm_count[5] = {0, 0, 0, 0, 0};
    int _propagate_up = 1;
    TopoBlob _user_data;
    std::vector<int> _mo_set;
    TopoGeoLocation _geo_location;
    std::vector<TopoDisplayStatus> _display_status;
    IdList _parents;
    IdList _peers;
    IdList _prop_peers;
    BitVec _load_bits;
    BitVec _change_bits;
    std::unique_ptr<TopoNode> _before_image;

protected:
    // For the view and bus classes, which carry their own class codes.
    TopoNode(Class c, unsigned int id);

    // Copies one attribute's value from a node of the same class (before-images, the cache).
    virtual void copy_attr(const TopoNode& from, Attr a);
    // Steps 2 to 4 of every setter: load the old value, take the before-image, record it.
    void before_change(Attr a);
    // Steps 6 and 7: the change bit, and enlisting.
    void changed(Attr a);
    void mark_loaded(Attr a) { _load_bits[a] = true; }
    // Takes one attribute's value from a node of the same class and counts it loaded.
    void load_attr(const TopoNode& from, Attr a) {
        copy_attr(from, a);
        mark_loaded(a);
    }
    // After the attribute's rows are written: loaded here, and taken over by the cached copy
    // `cache` when there is one.
    void mark_stored(Attr a, TopoNode* cache) {
        mark_loaded(a);
        if (cache)
            cache->load_attr(*this, a);
    }
    // The cached copy of this node in the node cache, or null.
    TopoNode* cached() const;
    // The cached copy that a copy() of the class `class_name` reads; throws when there is none.
    TopoNode& cached_for_copy(const char* class_name) const;

    static bool propagation_on();

private:
    void store_alarm_info(const BitVec& bits, TopoNode* cache);
    // Loading the ancestors may evict the cached copy: the pointer is looked up again.
    void store_mo_set(TopoNode*& cache);
    void take_alarm_row(const TopoNode& from, bool counts, bool prop);
};

class TopoBus : public TopoNode {
public:
    TopoBus() : TopoNode(TOPO_BUS, NO_ID) {}
    explicit TopoBus(unsigned int id) : TopoNode(TOPO_BUS, id) {}
    TopoBus(const TopoBus& other) = default;

    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;
    void copy(const BitVec& bits);

    void set_bus_points(const std::vector<TopoLocation>& points);
    const std::vector<TopoLocation>& get_bus_points() const;

    std::vector<TopoLocation> _bus_points;

protected:
    void copy_attr(const TopoNode& from, Attr a) override;
};

// Writes a list of points to bus_info in list order, keyed by node id and position.
void store_points(TopoDB* db, unsigned int id, const std::vector<TopoLocation>& points);
void read_points(TopoDB* db, unsigned int id, std::vector<TopoLocation>& a,
                 std::vector<TopoLocation>& b);
