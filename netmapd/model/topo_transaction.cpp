// TopoTransaction: enlistment, commit in its fixed order, abort and reset.
#include "model/topo_transaction.h"

#include "model/topo_db.h"
#include "model/topo_debug.h"
#include "model/topo_node.h"
#include "model/topo_node_db.h"
#include "model/topo_type.h"
#include "model/topo_type_db.h"
#include "model/topo_view_db.h"
#include "probe/probe.h"

TopoAffectedSet<TopoNode> TopoTransaction::_affected_nodes;
TopoAffectedSet<TopoType> TopoTransaction::_affected_types;
TopoNodeDB* TopoTransaction::_affected_node_db = nullptr;
TopoTypeDB* TopoTransaction::_affected_type_db = nullptr;
TopoViewDB* TopoTransaction::_affected_view_db = nullptr;
std::unordered_map<TopoTransaction::ObjectCallback, void*> TopoTransaction::_callbacks;
std::unordered_map<TopoTransaction::ResponseCallback, void*> TopoTransaction::_response_callbacks;

namespace {

void enlist_operation(TopoObject& object) {
    if (object.get_operation() == TopoObject::NONE)
        object.set_operation(TopoObject::UPDATE);
}

// Creations, then stores, then removals: a new type's id exists before another type's store
// translates its name, and a deleted type's name still translates when its remove runs.
template <typename T> void write_set(const TopoAffectedSet<T>& set) {
    if (set.empty())
        return;
    // By index: a store may enlist nodes (the ancestors it rewrites), which the pass then
    // reaches too.
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set[i]->get_operation() == TopoObject::CREATE)
            set[i]->create();
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set[i]->get_operation() == TopoObject::UPDATE ||
            set[i]->get_operation() == TopoObject::DELETE)
            set[i]->store(set[i]->changed_bits());
    for (std::size_t i = 0; i < set.size(); ++i)
        if (set[i]->get_operation() == TopoObject::DELETE)
            set[i]->remove();
}

void write_settings(TopoPersist* o) {
    if (!o)
        return;
    switch (o->get_operation()) {
    case TopoObject::CREATE:
        o->create();
        break;
    case TopoObject::UPDATE:
        o->store(o->changed_bits());
        break;
    case TopoObject::DELETE:
        o->remove();
        break;
    case TopoObject::NONE:
        break;
    }
}

void call_object_callbacks(const TopoObject& o) {
    for (auto& [function, client] : TopoTransaction::_callbacks)
        function(o, client);
}

template <typename T> void callbacks_by_operation(const TopoAffectedSet<T>& set) {
    for (TopoObject::Operation op : {TopoObject::CREATE, TopoObject::UPDATE, TopoObject::DELETE})
        for (T* o : set)
            if (o->get_operation() == op)
                call_object_callbacks(*o);
}

} // namespace

void TopoTransaction::add_node(TopoNode& node) {
    enlist_operation(node);
    _affected_nodes.insert(&node);
}

void TopoTransaction::add_type(TopoType& type) {
    enlist_operation(type);
    _affected_types.insert(&type);
}

void TopoTransaction::set_node_db(TopoNodeDB& db) {
    enlist_operation(db);
    _affected_node_db = &db;
}

void TopoTransaction::set_type_db(TopoTypeDB& db) {
    enlist_operation(db);
    _affected_type_db = &db;
}

void TopoTransaction::set_view_db(TopoViewDB& db) {
    enlist_operation(db);
    _affected_view_db = &db;
}

void TopoTransaction::begin() {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoTransaction::begin: "
                            << "\n";
    TopoDB::get_instance()->begin_transaction();
}

void TopoTransaction::write_all() {
    write_set(_affected_nodes);
    write_set(_affected_types);
    write_settings(_affected_node_db);
    write_settings(_affected_type_db);
    write_settings(_affected_view_db);
}

void TopoTransaction::run_callbacks() {
    for (auto& [function, client] : _response_callbacks)
        function(client);
    callbacks_by_operation(_affected_nodes);
    callbacks_by_operation(_affected_types);
    if (_affected_node_db)
        call_object_callbacks(*_affected_node_db);
    if (_affected_type_db)
        call_object_callbacks(*_affected_type_db);
    if (_affected_view_db)
        call_object_callbacks(*_affected_view_db);
}

void TopoTransaction::commit() {
    QX_PROBE(commit_start, "TopoNode commit");
    TopoDB* db = TopoDB::get_instance();
    try {
        write_all();
        db->commit_transaction();
    } catch (...) {
        // Nothing of this unit of work may stay pending for the next, unrelated commit.
        abort();
        throw;
    }
    // A settings object whose deletion was committed no longer exists once the callbacks,
    // which still read it, have run.
    const bool node_db_gone =
        _affected_node_db && _affected_node_db->get_operation() == TopoObject::DELETE;
    const bool type_db_gone =
        _affected_type_db && _affected_type_db->get_operation() == TopoObject::DELETE;
    const bool view_db_gone =
        _affected_view_db && _affected_view_db->get_operation() == TopoObject::DELETE;
    auto finish = [&] {
        reset();
        if (node_db_gone)
            TopoNodeDB::drop_instance();
        if (type_db_gone)
            TopoTypeDB::drop_instance();
        if (view_db_gone)
            TopoViewDB::drop_instance();
    };
    try {
        run_callbacks();
    } catch (...) {
        // The changes are committed: forget the unit of work without undoing its values.
        finish();
        throw;
    }
    finish();
    QX_PROBE(commit_end, "TopoNode commit");
}

void TopoTransaction::abort() {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoTransaction::abort: "
                            << "\n";
    try {
        TopoDB::get_instance()->rollback_transaction();
    } catch (...) {
        undo_in_memory();
        reset();
        throw;
    }
    undo_in_memory();
    reset();
}

// What the rolled-back transaction changed in memory returns to its state before it: types and
// settings objects take their before-images back, objects created in it are dropped.
void TopoTransaction::undo_in_memory() {
    std::vector<TopoType*> created;
    for (TopoType* t : _affected_types) {
        if (t->get_operation() == TopoObject::CREATE)
            created.push_back(t);
        else
            t->abort_changes();
    }
    for (TopoType* t : created)
        TopoType::forget(t);
    if (_affected_node_db)
        _affected_node_db = TopoNodeDB::abort_changes(_affected_node_db);
    if (_affected_type_db)
        _affected_type_db = TopoTypeDB::abort_changes(_affected_type_db);
    if (_affected_view_db)
        _affected_view_db = TopoViewDB::abort_changes(_affected_view_db);
}

void TopoTransaction::reset() {
    for (TopoNode* n : _affected_nodes)
        n->reset();
    _affected_nodes.clear();
    for (TopoType* t : _affected_types)
        t->reset();
    _affected_types.clear();
    if (_affected_node_db)
        _affected_node_db->reset();
    if (_affected_type_db)
        _affected_type_db->reset();
    if (_affected_view_db)
        _affected_view_db->reset();
    _affected_node_db = nullptr;
    _affected_type_db = nullptr;
    _affected_view_db = nullptr;
    TopoNode::static_reset();
    // Types removed by a committed deletion, or created by an aborted unit of work, have left
    // the dictionary; nothing refers to them any more.
    TopoType::destroy_forgotten();
}
