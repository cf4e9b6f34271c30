// The table store on the database kit: one table of (key, record) blobs. Writes run in the
// database's auto-commit mode, so an answered store is committed.
#include "dirclnt/blob_store.h"

#include "dbkit/dbkit.h"
#include "storeapi/qx_db_connect_info.h"
#include "vqa/installation.h"

#include <fcntl.h>

namespace {

// Keeps each record as a row of one table, with the key in the column "title" and the bytes in
// "record". Blobdbtools_alloc picks the database from the environment, silences the kit's error
// handlers, makes sure the table exists and hands the open database to the store object. From then
// on each operation builds one statement, binds key_ and rec_ to it and judges the outcome by the
// returned status. The two blobs are shared by the operations, so each one refills what it binds
// before building its statement.
constexpr const char* ns_table = "qx_ns_records";
// The database service of the name service's settings file (qx_store_service3.conf).
constexpr int ns_db_service = 3;

class BlobDbtools final : public BlobStore {
public:
    // Members are initialised in the order they are declared, so db_ must stay declared before
    // table_: the table is looked up through the member, since the parameter has already been
    // moved from.
    explicit BlobDbtools(dbkit::Database db) : db_(std::move(db)), table_(db_.table(ns_table)) {}

    bool fetch(const DataUnit& key, DataUnit& record) override {
        key_.assign(key.data(), key.length());
        dbkit::Selector sel = db_.selector();
        sel << table_["record"];
        sel.where(table_["title"] == dbkit::bind(key_));
        dbkit::Reader r = sel.reader();
        if (!r.is_valid()) {
            error_ = r.status().message();
            return false;
        }
        // No row means that the key is absent, which is no failure: error_ keeps its earlier text.
        if (!r())
            return false;
        dbkit::Blob b;
        r >> b;
        record = DataUnit(b.data(), b.size());
        return true;
    }

    int store(const DataUnit& key, const DataUnit& record, int mode) override {
        DataUnit old;
        // The lookup decides between the two statements: a present key with mode 1 has its row
        // updated rather than a second one inserted, and with any other mode the call answers 1
        // before writing.
        const bool present = fetch(key, old);
        if (present && mode != 1)
            return 1;
        key_.assign(key.data(), key.length());
        rec_.assign(record.data(), record.length());
        dbkit::Result res;
        if (present) {
            dbkit::Updater up = table_.updater();
            up.set("record", dbkit::bind(rec_)).where(table_["title"] == dbkit::bind(key_));
            res = up.execute();
        } else {
            dbkit::Inserter ins = table_.inserter();
            ins.set("title", dbkit::bind(key_)).set("record", dbkit::bind(rec_));
            res = ins.execute();
        }
        if (!res.is_valid()) {
            error_ = res.status().message();
            return -1;
        }
        return 0;
    }

    int remove(const DataUnit& key) override {
        key_.assign(key.data(), key.length());
        dbkit::Deleter del = table_.deleter();
        del.where(table_["title"] == dbkit::bind(key_));
        dbkit::Result res = del.execute();
        // Only the statement's status is looked at, not a number of deleted rows, so a key without
        // a row is not reported separately.
        if (!res.is_valid()) {
            error_ = res.status().message();
            return -1;
        }
        return 0;
    }

    bool keys(std::vector<DataUnit>& out, std::size_t limit) override {
        out.clear();
        dbkit::Selector sel = db_.selector();
        sel << table_["title"];
        dbkit::Reader r = sel.reader();
        if (!r.is_valid()) {
            error_ = r.status().message();
            return false;
        }
        // The limit is tested before r() advances, so no row is fetched beyond it and a limit of 0
        // gives an empty list.
        while (out.size() < limit && r()) {
            dbkit::Blob b;
            r >> b;
            out.emplace_back(b.data(), b.size());
        }
        return true;
    }

    std::string error() const override { return error_; }

private:
    dbkit::Database db_;
    dbkit::Table table_;
    dbkit::Blob key_, rec_; // host variables of the statements
    std::string error_;
};

} // namespace

BlobStore* Blobdbtools_alloc(const char* path, int flags, mode_t, const char* host,
                             std::string* why) {
    try {
        // An unset and an empty variable both select sqlite.
        const char* type = Installation::getenv("QX_DB_SERVER_TYPE");
        std::string server_type = type && *type ? type : "sqlite";
        // Failures are answered here, not thrown: the previous handler comes back afterwards.
        dbkit::ErrorHandler previous =
            dbkit::Manager::set_error_handler([](const dbkit::Status&) {});
        // The destructor puts the old handler back on each way out, exceptions included. It is
        // declared before db, so db is destroyed first, while the silent handler is still in
        // place.
        struct Restore {
            dbkit::ErrorHandler h;
            ~Restore() { dbkit::Manager::set_error_handler(h); }
        } restore{previous};
        dbkit::Database db;
        if (server_type == "sqlite") {
            db = dbkit::Manager::database("sqlite", "", "", "",
                                          std::string(path ? path : "") + ".db");
        } else {
            // For a server the path plays no part: host and the service number select the settings
            // that name the database.
            QXDBConnectInfo info(host ? host : "", ns_db_service);
            db = dbkit::Manager::database(server_type, info.server(), info.user(), info.password(),
                                          info.database(), info.properties());
        }
        if (!db.is_valid()) {
            if (why)
                *why = db.status().message();
            return nullptr;
        }
        // The manager's handler is restored on return, so the database gets a silent one of its
        // own for the store's later statements, whose failures are read from their status.
        db.set_error_handler([](const dbkit::Status&) {});
        db.auto_commit(true);
        if (!db.table_exists(ns_table)) {
            // Without O_CREAT a missing table is an error, just as a missing file is for the DBM
            // store.
            if (!(flags & O_CREAT)) {
                if (why)
                    *why = std::string("no table ") + ns_table;
                return nullptr;
            }
            dbkit::Schema schema;
            schema.add("title", dbkit::ColumnType::blob, false)
                .add("record", dbkit::ColumnType::blob);
            dbkit::Status st = db.create_table(ns_table, schema);
            if (!st.is_valid()) {
                if (why)
                    *why = st.message();
                return nullptr;
            }
        }
        return new BlobDbtools(db);
    } catch (const std::exception& e) {
        if (why)
            *why = e.what();
        return nullptr;
    }
}
