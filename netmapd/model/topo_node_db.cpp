// TopoNodeDB: the node database's settings object and its rows.
#include "model/topo_node_db.h"

#include "model/topo_db.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"

#include <algorithm>

// Holds the node database's settings in one process-wide object, loaded on first use, and moves
// them to and from the rows with id 0. Each setter takes a before-image ahead of its first change,
// alters the value, marks the attribute and enlists the object with the running transaction. The
// persistence methods then write the marked attributes, and abort_changes puts the before-image
// back or destroys an object that the unit of work made. The shared pointer owns the object, so it
// has to be cleared whenever the object is deleted.
TopoNodeDB* TopoNodeDB::_tndb = nullptr;

TopoNodeDB::TopoNodeDB() : TopoPersist(TOPO_NODE_DB), _changed_bits(NUM_ATTRS, false) {}

// Every setter makes its before-image with this constructor. Because no before-image is copied,
// the images never form a chain.
TopoNodeDB::TopoNodeDB(const TopoNodeDB& other)
    : TopoPersist(other), _all_status(other._all_status), _all_layer(other._all_layer),
      _propagation(other._propagation), _changed_bits(NUM_ATTRS, false) {
    _operation = NONE;
}

// Leaves _before_image alone: abort_changes assigns from this object's own before-image, which
// must stay alive during the copy.
TopoNodeDB& TopoNodeDB::operator=(const TopoNodeDB& other) {
    _all_status = other._all_status;
    _all_layer = other._all_layer;
    _propagation = other._propagation;
    return *this;
}

TopoNodeDB::~TopoNodeDB() = default;

// Clearing _made_by_create matters for later: from here on, an abort restores values instead of
// destroying the object.
void TopoNodeDB::reset() {
    TopoObject::reset();
    _before_image.reset();
    _changed_bits.assign(NUM_ATTRS, false);
    _made_by_create = false;
}

TopoNodeDB* TopoNodeDB::find_instance() {
    if (_tndb)
        return _tndb;
    auto db = std::make_unique<TopoNodeDB>();
    // Restored before it is published, so a throw frees the new object and leaves _tndb null for
    // the next call to try again.
    db->restore(all_bits(NUM_ATTRS));
    _tndb = db.release();
    return _tndb;
}

TopoNodeDB* TopoNodeDB::create_instance() {
    // The flag is set only for an object born here; one that was already loaded is reused and
    // survives an abort.
    if (!_tndb) {
        _tndb = new TopoNodeDB();
        _tndb->_made_by_create = true;
    }
    _tndb->set_operation(CREATE);
    TopoTransaction::set_node_db(*_tndb);
    return _tndb;
}

TopoNodeDB* TopoNodeDB::abort_changes(TopoNodeDB* db) {
    // Both conditions are needed: a CREATE on an object that existed before must not destroy it.
    // The caller's pointer is dead once null is returned.
    if (db->_operation == CREATE && db->_made_by_create) {
        if (_tndb == db)
            _tndb = nullptr;
        delete db;
        return nullptr;
    }
    if (db->_before_image)
        *db = *db->_before_image;
    return db;
}

void TopoNodeDB::drop_instance() {
    delete _tndb;
    _tndb = nullptr;
}

void TopoNodeDB::changed(Attr bit) {
    _changed_bits[bit] = true;
    set_operation(UPDATE);
    TopoTransaction::set_node_db(*this);
}

// The before-image is taken only once, so it keeps the value from before the first change. With
// propagation at 1, setting 0 and then 2 still leaves 1 to go back to.
void TopoNodeDB::set_propagation(int on) {
    if (!_before_image)
        _before_image = std::make_unique<TopoNodeDB>(*this);
    _propagation = on;
    changed(PROPAGATION);
}

void TopoNodeDB::set_all_status(const NameList& names) {
    if (!_before_image)
        _before_image = std::make_unique<TopoNodeDB>(*this);
    _all_status = names;
    changed(ALL_STATUS);
}

// A name already in the list is appended again; there is no check for duplicates.
void TopoNodeDB::add_to_all_status(const std::string& name) {
    if (!_before_image)
        _before_image = std::make_unique<TopoNodeDB>(*this);
    _all_status.push_back(name);
    changed(ALL_STATUS);
}

void TopoNodeDB::remove_from_all_status(const std::string& name) {
    if (!_before_image)
        _before_image = std::make_unique<TopoNodeDB>(*this);
    // Only the first match goes: removing a from a, b, a leaves b, a. An unknown name leaves the
    // list as it is, yet the attribute is still marked as changed.
    auto it = std::find(_all_status.begin(), _all_status.end(), name);
    if (it != _all_status.end())
        _all_status.erase(it);
    changed(ALL_STATUS);
}

void TopoNodeDB::set_all_layer(const NameList& names) {
    if (!_before_image)
        _before_image = std::make_unique<TopoNodeDB>(*this);
    _all_layer = names;
    changed(ALL_LAYER);
}

void TopoNodeDB::add_to_all_layer(const std::string& name) {
    if (!_before_image)
        _before_image = std::make_unique<TopoNodeDB>(*this);
    _all_layer.push_back(name);
    changed(ALL_LAYER);
}

void TopoNodeDB::remove_from_all_layer(const std::string& name) {
    if (!_before_image)
        _before_image = std::make_unique<TopoNodeDB>(*this);
    auto it = std::find(_all_layer.begin(), _all_layer.end(), name);
    if (it != _all_layer.end())
        _all_layer.erase(it);
    changed(ALL_LAYER);
}

// ---- persistence: the rows with id 0 ----

namespace {

// Writes one row per name, all under id 0, so an empty list writes nothing and reads back as an
// empty list.
void insert_names(TopoDB* db, const char* table_name, const char* column,
                  const std::list<std::string>& names) {
    dbkit::Table table = db->_database.table(table_name);
    for (const std::string& n : names) {
        dbkit::Inserter ins = table.inserter();
        ins.set("id", dbkit::Expr(0)).set(column, dbkit::Expr(n));
        db->execute(ins);
    }
}

void delete_id0(TopoDB* db, const char* table_name) {
    dbkit::Table table = db->_database.table(table_name);
    dbkit::Deleter d = table.deleter();
    d.where(table["id"] == dbkit::Expr(0));
    db->execute(d);
}

void read_names(TopoDB* db, const char* table_name, const char* column,
                std::list<std::string>& names) {
    dbkit::Table table = db->_database.table(table_name);
    dbkit::Selector s = db->_database.selector();
    s << table[column];
    s.where(table["id"] == dbkit::Expr(0));
    dbkit::Reader r = s.reader(db->_connection);
    names.clear();
    while (r()) {
        std::string n;
        r >> n;
        names.push_back(std::move(n));
    }
}

} // namespace

void TopoNodeDB::create() {
    dbkit::Inserter row = _db->_database.table("topo_node_db").inserter();
    row.set("id", dbkit::Expr(0)).set("state_prop", dbkit::Expr(_propagation));
    _db->execute(row);
    insert_names(_db, "db_all_status", "status", _all_status);
    insert_names(_db, "db_all_layer", "layer", _all_layer);
}

void TopoNodeDB::remove() {
    delete_id0(_db, "db_all_status");
    delete_id0(_db, "db_all_layer");
    delete_id0(_db, "topo_node_db");
}

void TopoNodeDB::restore(const BitVec& bits) {
    // Only this attribute needs its row to exist. The name lists below accept an empty result.
    if (test_bit(bits, PROPAGATION)) {
        dbkit::Table table = _db->_database.table("topo_node_db");
        dbkit::Selector s = _db->_database.selector();
        s << table["state_prop"];
        s.where(table["id"] == dbkit::Expr(0));
        dbkit::Reader r = s.reader(_db->_connection);
        if (!r())
            throw TopoException("TopoNodeDB", "restore()", "Requested Topo Node DB does not exist");
        std::int32_t on = 0;
        r >> on;
        _propagation = on;
    }
    if (test_bit(bits, ALL_STATUS))
        read_names(_db, "db_all_status", "status", _all_status);
    if (test_bit(bits, ALL_LAYER))
        read_names(_db, "db_all_layer", "layer", _all_layer);
}

void TopoNodeDB::store(const BitVec& bits) {
    if (test_bit(bits, PROPAGATION)) {
        dbkit::Table table = _db->_database.table("topo_node_db");
        dbkit::Updater u = table.updater();
        u.set("state_prop", dbkit::Expr(_propagation));
        u.where(table["id"] == dbkit::Expr(0));
        _db->execute(u);
    }
    if (test_bit(bits, ALL_STATUS)) {
        // The list is replaced as a whole: without the deletion, the names already stored would
        // appear twice.
        delete_id0(_db, "db_all_status");
        insert_names(_db, "db_all_status", "status", _all_status);
    }
    if (test_bit(bits, ALL_LAYER)) {
        delete_id0(_db, "db_all_layer");
        insert_names(_db, "db_all_layer", "layer", _all_layer);
    }
}
