// TopoTransaction: the unit of work of the topology model, one per process (static members only).
// Changed objects enlist themselves; commit writes every creation, change and deletion in one
// database transaction, commits it, then runs the response callbacks and the object callbacks.
#pragma once

#include "model/topo_object.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

class TopoNode;
class TopoType;
class TopoNodeDB;
class TopoTypeDB;
class TopoViewDB;

// An enlisted set that keeps the order of enlistment, each member once.
template <typename T> class TopoAffectedSet {
public:
    bool insert(T* p) {
        if (!members_.insert(p).second)
            return false;
        order_.push_back(p);
        return true;
    }
    bool contains(T* p) const { return members_.count(p) != 0; }
    bool empty() const { return order_.empty(); }
    std::size_t size() const { return order_.size(); }
    void clear() {
        members_.clear();
        order_.clear();
    }
    // By position: a pass may enlist further objects while it runs.
    T* operator[](std::size_t i) const { return order_[i]; }
    auto begin() const { return order_.begin(); }
    auto end() const { return order_.end(); }

private:
    std::unordered_set<T*> members_;
    std::vector<T*> order_;
};

class TopoTransaction {
public:
    using ObjectCallback = void (*)(const TopoObject&, void*);
    using ResponseCallback = void (*)(void*);

    static void add_node(TopoNode& node);
    static void add_type(TopoType& type);
    static void set_node_db(TopoNodeDB& db);
    static void set_type_db(TopoTypeDB& db);
    static void set_view_db(TopoViewDB& db);

    static void begin();
    // A failure before the database commit aborts the unit of work (rolls back, restores the
    // values of the enlisted types and settings objects, drops what was created) and rethrows.
    static void commit();
    static void abort();
    static void reset();

    static TopoAffectedSet<TopoNode> _affected_nodes;
    static TopoAffectedSet<TopoType> _affected_types;
    static TopoNodeDB* _affected_node_db;
    static TopoTypeDB* _affected_type_db;
    static TopoViewDB* _affected_view_db;

    // Registered and removed by their users; one entry per function.
    static std::unordered_map<ObjectCallback, void*> _callbacks;
    static std::unordered_map<ResponseCallback, void*> _response_callbacks;

private:
    static void write_all();
    static void run_callbacks();
    static void undo_in_memory();
};
