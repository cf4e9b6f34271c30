// TopoTypeDB: the type database's settings object and its row.
#include "model/topo_type_db.h"

#include "model/topo_db.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"

// Keeps one settings object per process in _ttdb, tied to a single database row. find_instance()
// loads it on first use, create_instance() makes it and hands it to the transaction, and
// abort_changes() takes back a creation. With no attributes to load, restore() only checks that
// the row exists.
TopoTypeDB* TopoTypeDB::_ttdb = nullptr;

TopoTypeDB::TopoTypeDB() : TopoPersist(TOPO_TYPE_DB) {}

TopoTypeDB::TopoTypeDB(const TopoTypeDB& other) : TopoPersist(other) {
    _operation = NONE;
}

TopoTypeDB& TopoTypeDB::operator=(const TopoTypeDB&) {
    return *this;
}

TopoTypeDB::~TopoTypeDB() = default;

void TopoTypeDB::reset() {
    TopoObject::reset();
    _before_image.reset();
    _made_by_create = false;
}

TopoTypeDB* TopoTypeDB::find_instance() {
    if (_ttdb)
        return _ttdb;
    // _ttdb is set only after restore() succeeds. If the row is missing, the exception frees the
    // new object and the next call tries again.
    auto db = std::make_unique<TopoTypeDB>();
    db->restore(BitVec());
    _ttdb = db.release();
    return _ttdb;
}

TopoTypeDB* TopoTypeDB::create_instance() {
    if (!_ttdb) {
        _ttdb = new TopoTypeDB();
        _ttdb->_made_by_create = true;
    }
    _ttdb->set_operation(CREATE);
    TopoTransaction::set_type_db(*_ttdb);
    return _ttdb;
}

// Destroys only an object that create_instance() itself made; one loaded earlier stays. A null
// result tells the caller that its pointer is no longer valid.
TopoTypeDB* TopoTypeDB::abort_changes(TopoTypeDB* db) {
    if (db->_operation == CREATE && db->_made_by_create) {
        if (_ttdb == db)
            _ttdb = nullptr;
        delete db;
        return nullptr;
    }
    return db;
}

void TopoTypeDB::drop_instance() {
    delete _ttdb;
    _ttdb = nullptr;
}

void TopoTypeDB::create() {
    dbkit::Inserter row = _db->_database.table("topo_type_db").inserter();
    row.set("id", dbkit::Expr(0));
    _db->execute(row);
}

void TopoTypeDB::remove() {
    dbkit::Table table = _db->_database.table("topo_type_db");
    dbkit::Deleter d = table.deleter();
    d.where(table["id"] == dbkit::Expr(0));
    _db->execute(d);
}

void TopoTypeDB::restore(const BitVec&) {
    dbkit::Table table = _db->_database.table("topo_type_db");
    dbkit::Selector s = _db->_database.selector();
    s << table["id"];
    s.where(table["id"] == dbkit::Expr(0));
    dbkit::Reader r = s.reader(_db->_connection);
    if (!r())
        throw TopoException("TopoTypeDB", "restore()", "Requested Topo Type DB does not exist");
}

void TopoTypeDB::store(const BitVec&) {}
