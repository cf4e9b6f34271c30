// TopoViewDB: the view database's settings object and its row.
#include "model/topo_view_db.h"

#include "model/topo_db.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"

TopoViewDB* TopoViewDB::_tvdb = nullptr;

TopoViewDB::TopoViewDB() : TopoPersist(TOPO_VIEW_DB), _changed_bits(NUM_ATTRS, false) {}

// The copy takes over the setting alone: no before image, no changed bits, operation NONE and
// _made_by_create false. set_viewnode_auto_position() uses it to keep the old state.
TopoViewDB::TopoViewDB(const TopoViewDB& other)
    : TopoPersist(other), _auto_position(other._auto_position), _changed_bits(NUM_ATTRS, false) {
    _operation = NONE;
}

// Only the setting is assigned, so a rollback in abort_changes() leaves the operation, the changed
// bits and the before image as they were until reset() clears them.
TopoViewDB& TopoViewDB::operator=(const TopoViewDB& other) {
    _auto_position = other._auto_position;
    return *this;
}

TopoViewDB::~TopoViewDB() = default;

void TopoViewDB::reset() {
    TopoObject::reset();
    _before_image.reset();
    _changed_bits.assign(NUM_ATTRS, false);
    _made_by_create = false;
}

TopoViewDB* TopoViewDB::find_instance() {
    if (_tvdb)
        return _tvdb;
    // The unique_ptr owns the object until restore() has succeeded. When the row is missing,
    // restore() throws, _tvdb stays null and the next call reads again.
    auto db = std::make_unique<TopoViewDB>();
    db->restore(all_bits(NUM_ATTRS));
    _tvdb = db.release();
    return _tvdb;
}

TopoViewDB* TopoViewDB::create_instance() {
    if (!_tvdb) {
        _tvdb = new TopoViewDB();
        _tvdb->_made_by_create = true;
    }
    _tvdb->set_operation(CREATE);
    TopoTransaction::set_view_db(*_tvdb);
    return _tvdb;
}

TopoViewDB* TopoViewDB::abort_changes(TopoViewDB* db) {
    // Deletes only an object that create_instance() itself allocated. One that find_instance() had
    // loaded keeps _made_by_create false and is rolled back below instead, so pointers to it stay
    // valid.
    if (db->_operation == CREATE && db->_made_by_create) {
        if (_tvdb == db)
            _tvdb = nullptr;
        delete db;
        return nullptr;
    }
    if (db->_before_image)
        *db = *db->_before_image;
    return db;
}

void TopoViewDB::drop_instance() {
    delete _tvdb;
    _tvdb = nullptr;
}

void TopoViewDB::set_viewnode_auto_position(int on) {
    // Only the first change since reset() saves an image, so a rollback skips the steps between: a
    // setting of 1 changed to 0 and then to 2 returns to 1.
    if (!_before_image)
        _before_image = std::make_unique<TopoViewDB>(*this);
    _auto_position = on;
    _changed_bits[AUTO_POSITION] = true;
    set_operation(UPDATE);
    TopoTransaction::set_view_db(*this);
}

void TopoViewDB::create() {
    dbkit::Inserter row = _db->_database.table("topo_view_db").inserter();
    row.set("id", dbkit::Expr(0)).set("auto_position", dbkit::Expr(_auto_position));
    _db->execute(row);
}

void TopoViewDB::remove() {
    dbkit::Table table = _db->_database.table("topo_view_db");
    dbkit::Deleter d = table.deleter();
    d.where(table["id"] == dbkit::Expr(0));
    _db->execute(d);
}

// Without the AUTO_POSITION bit the database is not touched and the member keeps its value.
void TopoViewDB::restore(const BitVec& bits) {
    if (!test_bit(bits, AUTO_POSITION))
        return;
    dbkit::Table table = _db->_database.table("topo_view_db");
    dbkit::Selector s = _db->_database.selector();
    s << table["auto_position"];
    s.where(table["id"] == dbkit::Expr(0));
    dbkit::Reader r = s.reader(_db->_connection);
    if (!r())
        throw TopoException("TopoViewDB", "restore()", "Requested Topo View DB does not exist");
    std::int32_t on = 0;
    r >> on;
    _auto_position = on;
}

void TopoViewDB::store(const BitVec& bits) {
    if (!test_bit(bits, AUTO_POSITION))
        return;
    dbkit::Table table = _db->_database.table("topo_view_db");
    dbkit::Updater u = table.updater();
    u.set("auto_position", dbkit::Expr(_auto_position));
    u.where(table["id"] == dbkit::Expr(0));
    _db->execute(u);
}
