// Persistent mapping between managed-object instance names and integer ids.
#include "objkey/unique_mo.h"

#include <climits>

namespace {

// Lookups try two in-memory maps, then the table, and what the table answers is kept in the maps.
// A name without a row is offered the highest id plus one, by an insert that the unique keys may
// refuse, and then the search starts again. Until the constructor has opened the database and
// setup has found or made the table, ready_ stays false and lookups return their failure value.
// This constant bounds the rounds for one name, so endless conflicts end in an error.
constexpr int max_attempts = 100;

} // namespace

UniqueMO::UniqueMO(const std::string& server_type, const std::string& server,
                   const std::string& user, const std::string& password,
                   const std::string& database, const std::string& properties, int first_id,
                   int cache_size)
    : first_id_(first_id), cache_size_(cache_size > 0 ? static_cast<std::size_t>(cache_size) : 0) {
    dbkit::BackendKind kind = dbkit::BackendKind::sqlite;
    std::string file = database;
    // Only a file-backed SQLite name gets the suffix: x.db becomes x.db.objkey, while :memory:
    // stays as it is.
    if (dbkit::backend_for_server_type(server_type, kind) && kind == dbkit::BackendKind::sqlite &&
        !file.empty() && file != ":memory:")
        file += ".objkey";
    db_ = dbkit::Manager::database(server_type, server, user, password, file, properties);
    if (!db_.is_valid())
        return;
    conn_ = db_.connection();
    if (conn_.is_valid())
        ready_ = setup();
}

bool UniqueMO::setup() {
    const bool pg = db_.kind() == dbkit::BackendKind::postgres;
    const std::string create_table =
        pg ? "CREATE TABLE IF NOT EXISTS qx_unique_mo (id bigint NOT NULL PRIMARY KEY, "
             "moi bytea NOT NULL UNIQUE)"
           : "CREATE TABLE IF NOT EXISTS qx_unique_mo (id INTEGER NOT NULL PRIMARY KEY, "
             "moi BLOB NOT NULL UNIQUE)";
    // Two processes may create the table at the same moment; PostgreSQL can then refuse the
    // slower one although the table is there. Only a failure that remains is reported.
    dbkit::ErrorHandler handler = db_.error_handler();
    // Muted so that a creation lost to another process is not reported; the saved handler is put
    // back before the final verdict.
    db_.set_error_handler(nullptr);
    dbkit::Status s;
    for (int attempt = 0; attempt < 3; ++attempt) {
        s = conn_.execute_sql(create_table);
        if (s.is_valid() || db_.table_exists(table_name, conn_))
            break;
    }
    db_.set_error_handler(handler);
    // Asks for the table once more, since s stays invalid even when the loop ended because another
    // process had created it.
    if (!s.is_valid() && !db_.table_exists(table_name, conn_)) {
        if (handler)
            handler(s);
        return false;
    }
    return true;
}

void UniqueMO::remember(int id, const dbkit::Blob& moi) {
    if (cache_size_ == 0)
        return;
    // A full cache is emptied whole, both maps together, instead of evicting single entries. The
    // rows remain in the table, so this costs only later queries.
    if (id_by_moi_.size() >= cache_size_ || moi_by_id_.size() >= cache_size_) {
        id_by_moi_.clear();
        moi_by_id_.clear();
    }
    id_by_moi_[std::string(moi.view())] = id;
    moi_by_id_[id] = moi;
}

// The flag found tells the outcome, not the return value: -1 stands for a missing name and for a
// failed read alike.
int UniqueMO::find_id(const dbkit::Blob& moi, bool& found) {
    found = false;
    dbkit::Table t = db_.table(table_name);
    dbkit::Selector sel = db_.selector();
    sel << t["id"];
    sel.where(t["moi"] == moi);
    dbkit::Reader r = sel.reader(conn_);
    if (!r.is_valid())
        return -1;
    std::int64_t id = -1;
    if (r()) {
        r >> id;
        found = r.is_valid();
    }
    return found ? static_cast<int>(id) : -1;
}

int UniqueMO::get_unique_id(const dbkit::Blob& moi) {
    if (!ready_)
        return -1;
    if (auto it = id_by_moi_.find(std::string(moi.view())); it != id_by_moi_.end())
        return it->second;
    dbkit::Table t = db_.table(table_name);
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        bool found = false;
        int id = find_id(moi, found);
        if (found) {
            remember(id, moi);
            return id;
        }
        // Take the next free id; a unique key refuses the row when another process took the id
        // or the name first, and the next round reads what it wrote.
        dbkit::Selector top = db_.selector();
        top << dbkit::max(t["id"]);
        dbkit::Reader r = top.reader(conn_);
        if (!r.is_valid())
            return -1;
        // The maximum over an empty table is null, which leaves this optional empty and lets
        // first_id_ start the sequence.
        std::optional<std::int64_t> highest;
        if (r())
            r >> highest;
        if (!r.is_valid())
            return -1;
        std::int64_t next = highest ? *highest + 1 : first_id_;
        // Rows may come from an instance with a lower start: with highest 5 and first_id_ 1000,
        // next goes from 6 up to 1000.
        if (next < first_id_)
            next = first_id_;
        // The sum is made in 64 bits, so a highest id of INT_MAX gives a value that is caught here
        // instead of wrapping.
        if (next > INT_MAX) {
            dbkit::Status full(dbkit::Code::invalid_usage,
                               "qx_unique_mo: no managed-object id left below " +
                                   std::to_string(INT_MAX));
            if (db_.error_handler())
                db_.error_handler()(full);
            return -1;
        }
        dbkit::Inserter ins = t.inserter();
        ins.set("id", next).set("moi", moi).ignore_conflicts();
        dbkit::Result res = ins.execute(conn_);
        if (!res.is_valid())
            return -1;
        // Zero rows means a conflict. If two processes both read highest 7 and offer 8, one
        // inserts it; the other goes round again and finds 8 for the same name, or offers 9 for a
        // different one.
        if (res.rows_affected() == 1) {
            remember(static_cast<int>(next), moi);
            return static_cast<int>(next);
        }
    }
    dbkit::Status busy(dbkit::Code::busy, "qx_unique_mo: no id could be taken after " +
                                              std::to_string(max_attempts) + " attempts");
    if (db_.error_handler())
        db_.error_handler()(busy);
    return -1;
}

dbkit::Blob UniqueMO::get_moi(int id) {
    if (!ready_)
        return {};
    if (auto it = moi_by_id_.find(id); it != moi_by_id_.end())
        return it->second;
    dbkit::Table t = db_.table(table_name);
    dbkit::Selector sel = db_.selector();
    sel << t["moi"];
    sel.where(t["id"] == id);
    dbkit::Reader r = sel.reader(conn_);
    dbkit::Blob moi;
    if (r()) {
        r >> moi;
        // Only a name that was read is remembered. An unknown id is not, so a later call still
        // finds it once some process has given it out.
        if (r.is_valid())
            remember(id, moi);
    }
    return moi;
}
