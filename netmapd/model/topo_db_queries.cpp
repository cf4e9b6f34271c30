// TopoDB: the type-name mapping, id generation and the queries the model's rules ask.
#include "model/topo_db.h"

#include "model/topo_exception.h"

#include <algorithm>
#include <unordered_set>

// Maps type names to ids and back, hands out new node and type ids, and answers the lookups over
// nodes and type relations. Loading the stored types fills both maps and sets the highest type id
// seen, so it has to run before names are resolved or types are created. Queries that take a type
// name first turn it into an id through those maps, and an unknown name throws instead of giving
// an empty answer. A node's type is looked for in the page read ahead, then in the dictionary,
// then in the database.
void TopoDB::setup_topo_types() {
    dbkit::Table types = _database.table("topo_type");
    dbkit::Selector s = _database.selector();
    s << types["id"] << types["type_name"];
    s.where(dbkit::always_true());
    dbkit::Reader r = s.reader();
    _last_type_id = 0;
    while (r()) {
        std::uint32_t id = 0;
        std::string name;
        r >> id >> name;
        _type_name_to_id[name] = id;
        _type_id_to_name[id] = name;
        if (id > _last_type_id)
            _last_type_id = id;
    }
}

unsigned int TopoDB::type_name_to_type_id(const std::string& name) const {
    auto it = _type_name_to_id.find(name);
    if (it == _type_name_to_id.end())
        throw TopoException("TopoDB", "type_name_to_type_id", "Missing topo type name: " + name);
    return it->second;
}

std::string TopoDB::type_id_to_type_name(const unsigned int& id) const {
    auto it = _type_id_to_name.find(id);
    if (it == _type_id_to_name.end())
        throw TopoException("TopoDB", "type_id_to_type_name",
                            "Missing topo type id: " + std::to_string(id));
    return it->second;
}

// Returns the counter and then advances it, whereas generate_type_id advances first because its
// counter holds the last id used.
unsigned int TopoDB::generate_node_id() {
    return _next_node_id++;
}

unsigned int TopoDB::generate_type_id(const std::string& name) {
    if (_type_name_to_id.count(name))
        throw TopoException("TopoDB", "generate_type_id", "Duplicate topo type name: " + name);
    // Continues from the highest id loaded or handed out: if that was 12, the new type gets 13.
    // Removing a name does not lower the counter, so ids are not reused.
    unsigned int id = ++_last_type_id;
    _type_name_to_id[name] = id;
    _type_id_to_name[id] = name;
    // The log entry records the addition for later use; the two maps above already answer for the
    // new type at once.
    _mapping_changes.push_back({MappingChange::ADDED, name, id});
    return id;
}

// Drops only the name-to-id entry. The id still resolves to the old name, and the name can be
// generated again under a new id. An unknown name is ignored and logs nothing.
void TopoDB::remove_type_name(const std::string& name) {
    auto it = _type_name_to_id.find(name);
    if (it == _type_name_to_id.end())
        return;
    // Logged before the erase, because the id is read through the iterator that the erase
    // invalidates.
    _mapping_changes.push_back({MappingChange::NAME_REMOVED, name, it->second});
    _type_name_to_id.erase(it);
}

// A bus and a plain node are not views; a bus container is.
bool TopoDB::class_to_is_view(TopoObject::Class c) const {
    return c == TopoObject::TOPO_CONTAINER || c == TopoObject::TOPO_ARRAY ||
           c == TopoObject::TOPO_MONITOR || c == TopoObject::TOPO_BUS_CONTAINER;
}

// Throws if the node has no stored row, and also if its type id is missing from the loaded type
// map.
std::string TopoDB::get_type_name_by_node_id(const unsigned int& id) {
    unsigned int type_id;
    auto it = _node_type_ids.find(id);
    if (const NodeRow* row = read_ahead_row(id)) {
        // Read with its page: neither a query nor an entry in the dictionary.
        type_id = row->type_id;
    } else if (it != _node_type_ids.end()) {
        type_id = it->second;
    } else {
        // _id is the statement's input, so it must be set before the reader is opened.
        _id = id;
        dbkit::Reader r = _select_node_type_id.reader(_connection);
        if (!r())
            throw TopoException("TopoPersist", "get_type_name_by_node_id()",
                                "Requested Topo Node Id does not exist");
        std::uint32_t t = 0;
        r >> t;
        type_id = t;
        // Filed so that the next request for this node needs no query. find_instance checks for
        // this entry to learn whether its own load created it.
        _node_type_ids[id] = type_id;
    }
    return type_id_to_type_name(type_id);
}

// Replaces the previous page, even when max_count is zero or negative and nothing is read. Ids
// come back ascending from first_id inclusive: with nodes 3, 5 and 9, a first_id of 4 and a
// max_count of 2 give 5 and 9. To go on, a caller must start above the last id returned.
std::vector<unsigned int> TopoDB::read_ahead_nodes(unsigned int first_id, int max_count) {
    _read_ahead.clear();
    std::vector<unsigned int> ids;
    if (max_count <= 0)
        return ids;
    const dbkit::Table& t = _topo_node_table;
    const dbkit::Expr id = t["id"];
    dbkit::Selector s = _database.selector();
    s << id << t["state"] << t["propagate_up"] << t["name"] << t["type_id"] << t["layer"];
    s.where(id >= dbkit::Expr(first_id));
    s.order_by(id);
    s.limit(max_count);
    dbkit::Reader r = read(s);
    // The cap keeps a very large max_count from reserving memory for rows that may not exist; the
    // vector still grows past 4096 if needed.
    ids.reserve(static_cast<std::size_t>(std::min(max_count, 4096)));
    while (r()) {
        std::uint32_t node = 0;
        NodeRow row;
        r >> node >> row.state >> row.propagate_up >> row.name >> row.type_id >> row.layer;
        ids.push_back(node);
        _read_ahead.emplace(node, std::move(row));
    }
    return ids;
}

// Follows the links backwards: it collects the nodes that name id as their peer. Results are
// appended, so earlier content of the vector stays.
void TopoDB::get_prop_from_peers(std::vector<unsigned int>& result, const unsigned int& id) {
    dbkit::Selector s = _database.selector();
    s << _propagate_peers_table["id"];
    s.where(_propagate_peers_table["peer"] == dbkit::Expr(id));
    dbkit::Reader r = s.reader(_connection);
    while (r()) {
        std::uint32_t from = 0;
        r >> from;
        result.push_back(from);
    }
}

// Tells whether y is an ancestor of x. With 7 under 5 and 5 under 2, asking for 7 and 2 first
// reads parent 5, then walks up from 5 and finds 2.
bool TopoDB::is_circular(const unsigned int& x, const unsigned int& y) {
    std::vector<unsigned int> visited;
    return circular_from(x, y, visited);
}

// Depth first up the stored parent links. Each level keeps its own rows while deeper levels
// run the same statement. A node already walked is not walked again, so a circle of stored
// links that does not pass through the target ends the walk instead of recursing for ever.
bool TopoDB::circular_from(unsigned int from, unsigned int target,
                           std::vector<unsigned int>& visited) {
    _child = from;
    dbkit::Reader r = _select_parents_of_child.reader(_connection);
    while (r()) {
        std::uint32_t parent = 0;
        r >> parent;
        // Tested before the visited list, so the target is recognised on whichever path reaches it
        // first.
        if (parent == target)
            return true;
        if (std::find(visited.begin(), visited.end(), parent) != visited.end())
            continue;
        visited.push_back(parent);
        if (circular_from(parent, target, visited))
            return true;
    }
    return false;
}

// One row settles the question, hence the limit.
bool TopoDB::any_nodes_of_type(const std::string& type_name) {
    unsigned int type_id = type_name_to_type_id(type_name);
    dbkit::Selector s = _database.selector();
    s << _topo_node_table["id"];
    s.where(_topo_node_table["type_id"] == dbkit::Expr(type_id));
    s.limit(1);
    dbkit::Reader r = s.reader(_connection);
    return r();
}

// Searches the ancestor column, so it answers whether some type has this one above it, not whether
// this one has ancestors.
bool TopoDB::any_types_with_ancestor_of_type(const std::string& type_name) {
    unsigned int type_id = type_name_to_type_id(type_name);
    dbkit::Selector s = _database.selector();
    s << _ancestors_table["id"];
    s.where(_ancestors_table["ancestor"] == dbkit::Expr(type_id));
    s.limit(1);
    dbkit::Reader r = s.reader(_connection);
    return r();
}

// Selects the ids of the rows whose criterion column holds the given type and appends their names.
// The three callers below differ only in table and column. An id without a loaded name throws,
// leaving the names found so far in the list.
void TopoDB::names_by_reference(std::list<std::string>& names, const dbkit::Table& table,
                                const char* criterion_column, const std::string& type_name) {
    unsigned int type_id = type_name_to_type_id(type_name);
    dbkit::Selector s = _database.selector();
    s << table["id"];
    s.where(table[criterion_column] == dbkit::Expr(type_id));
    dbkit::Reader r = s.reader(_connection);
    while (r()) {
        std::uint32_t id = 0;
        r >> id;
        names.push_back(type_id_to_type_name(id));
    }
}

void TopoDB::get_types_having_legal_child(std::list<std::string>& names,
                                          const std::string& type_name) {
    names_by_reference(names, _legal_children_table, "child", type_name);
}

void TopoDB::get_types_having_legal_arc(std::list<std::string>& names,
                                        const std::string& type_name) {
    names_by_reference(names, _legal_arcs_table, "arc", type_name);
}

void TopoDB::get_types_having_descendent(std::list<std::string>& names,
                                         const std::string& type_name) {
    names_by_reference(names, _descendents_table, "descendent", type_name);
}
