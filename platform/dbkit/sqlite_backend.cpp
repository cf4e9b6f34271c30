// The SQLite backend: one sqlite3 handle per connection, prepared statements kept by text.
#include "dbkit/backend.h"
#include "dbkit/detail.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace dbkit::detail {

namespace {

constexpr std::size_t max_cached_statements = 256;
// A statement that meets a lock may wait up to ten seconds before it gives up with a busy code.
constexpr int default_busy_timeout_ms = 10000;

Code code_of(int rc) {
    // Extended codes keep the primary code in their low byte, so the mask makes both kinds match:
    // a unique violation is 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
    switch (rc & 0xff) {
    case SQLITE_NOMEM:
        return Code::no_memory;
    case SQLITE_CONSTRAINT:
        return Code::constraint_violation;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Code::busy;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
        return Code::not_connected;
    case SQLITE_MISUSE:
        return Code::invalid_usage;
    case SQLITE_MISMATCH:
        return Code::type_mismatch;
    default:
        return Code::server_error;
    }
}

// Owns the handle and the statements prepared on it. The handle is opened without a mutex, so two
// threads must not use one connection at the same time.
class SqliteConnection final : public BackendConnection {
public:
    explicit SqliteConnection(sqlite3* db) : db_(db) {}
    ~SqliteConnection() override {
        // Statements go before the handle: sqlite3_close_v2 would keep the database open for as
        // long as one of them was left.
        for (auto& [sql, stmt] : cache_)
            sqlite3_finalize(stmt);
        for (sqlite3_stmt* stmt : kept_)
            sqlite3_finalize(stmt);
        if (in_tx_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }

    // Call this right after the failing call: the message and the system error number are read
    // from the handle, where a later call may replace them.
    Status error(int rc, const std::string& what) const {
        std::string engine = sqlite3_errmsg(db_);
        int ext = sqlite3_extended_errcode(db_);
        // The handle's code is used only if it shares rc's primary code; otherwise it belongs to
        // some other call, and rc itself is reported.
        if ((ext & 0xff) != (rc & 0xff))
            ext = rc;
        return Status(code_of(rc), what + ": " + engine, ext, sqlite3_system_errno(db_), engine,
                      sqlite3_errstr(rc), false);
    }

    Status exec_plain(const char* sql) {
        char* msg = nullptr;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
        // Freed unread, because error takes the message from the handle. After a success msg is
        // still null, which sqlite3_free accepts.
        sqlite3_free(msg);
        return rc == SQLITE_OK ? Status() : error(rc, detail::statement_text(sql));
    }

    // The statements that open and end a transaction, kept prepared: parsing one costs more
    // than running it, and a store that commits every pass runs them all the time.
    enum Kept { kept_begin, kept_commit, kept_rollback, kept_count };

    Status exec_kept(Kept which) {
        // BEGIN IMMEDIATE takes the write lock at once, so a busy database shows up here and not
        // at a write in the middle of the transaction.
        static const char* const texts[kept_count] = {"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};
        // A reference to the slot, so that the first call prepares straight into kept_ and later
        // calls find the statement there.
        sqlite3_stmt*& stmt = kept_[which];
        if (!stmt) {
            int rc = sqlite3_prepare_v2(db_, texts[which], -1, &stmt, nullptr);
            if (rc != SQLITE_OK) {
                sqlite3_finalize(stmt);
                stmt = nullptr;
                return error(rc, detail::statement_text(texts[which]));
            }
        }
        int rc = sqlite3_step(stmt);
        Status s = rc == SQLITE_DONE ? Status() : error(rc, detail::statement_text(texts[which]));
        // The reset comes after the status is built, so that it cannot disturb the error, and
        // makes the statement ready for its next use.
        sqlite3_reset(stmt);
        return s;
    }

    // Opens a transaction only for a writing statement; reads outside one run on their own.
    // Repeated calls within a transaction do nothing.
    Status begin_if_needed(bool writing) override {
        if (in_tx_ || !writing)
            return {};
        Status s = exec_kept(kept_begin);
        if (s.is_valid())
            in_tx_ = true;
        return s;
    }

    bool in_transaction() const override { return in_tx_; }

    // After a failed statement the transaction only ends, as on PostgreSQL: a later statement
    // fails, and a commit rolls back and says so, so that half a transaction never commits.
    Status aborted_status(const std::string& what) const {
        return Status(Code::server_error,
                      what + ": the transaction was aborted by an earlier failed statement",
                      SQLITE_ABORT, 0, "transaction aborted", sqlite3_errstr(SQLITE_ABORT));
    }

    // Outside a transaction a failure leaves nothing to undo, so no flag is set. Inside one,
    // failed_ is set before in_tx_ may be cleared: even if the engine has rolled back, later
    // statements are refused until the caller ends the transaction.
    void note_failure() {
        if (in_tx_)
            failed_ = true;
        if (in_tx_ && sqlite3_get_autocommit(db_)) // the engine rolled back already
            in_tx_ = false;
    }

    Status commit() override {
        // rollback clears failed_, so the connection can be used again, but the caller still gets
        // an error because none of the work was kept.
        if (failed_) {
            Status r = rollback();
            return r.is_valid() ? aborted_status("COMMIT") : r;
        }
        if (!in_tx_)
            return {};
        Status s = exec_kept(kept_commit);
        // A refused commit (a busy database) leaves the transaction open: roll it back so that
        // the connection is not left holding the write lock.
        if (!s.is_valid() && !sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        in_tx_ = false;
        return s;
    }

    Status rollback() override {
        // Cleared before the early return: after a rollback by the engine in_tx_ is already false
        // while failed_ is still set, and the connection would go on refusing statements.
        failed_ = false;
        if (!in_tx_)
            return {};
        in_tx_ = false;
        if (sqlite3_get_autocommit(db_))
            return {}; // the engine already rolled back after an error
        return exec_kept(kept_rollback);
    }

    // The cache keeps ownership of the statement it hands out: callers reset it but must not
    // finalize it. The key is the exact text, so a difference of one space means a second
    // statement.
    Status prepare(const std::string& sql, sqlite3_stmt*& stmt) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) {
            stmt = it->second;
            return {};
        }
        // A full cache is emptied whole: with 256 texts held, a new one finalizes them all and is
        // then stored alone. No statement may be in use at this point, which holds because run
        // resets its own before it returns.
        if (cache_.size() >= max_cached_statements) {
            for (auto& [text, s] : cache_)
                sqlite3_finalize(s);
            cache_.clear();
        }
        int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size() + 1),
                                    SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            Status s = error(rc, "preparing " + detail::statement_text(sql));
            sqlite3_finalize(stmt);
            stmt = nullptr;
            return s;
        }
        // Text of only blanks or comments compiles to a null statement with SQLITE_OK; it must not
        // get into the cache.
        if (stmt == nullptr)
            return Status(Code::invalid_usage, "empty statement");
        cache_.emplace(sql, stmt);
        return {};
    }

    // Texts and filled blobs are bound by pointer (SQLITE_STATIC), not copied, so params must stay
    // unchanged until the bindings are cleared at the end of run.
    Status bind(sqlite3_stmt* stmt, const std::vector<Value>& params) {
        if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt))
            return Status(Code::invalid_usage, "parameter count does not match the statement");
        for (std::size_t i = 0; i < params.size(); ++i) {
            // SQLite numbers parameters from 1, so params[0] goes to ?1.
            int n = static_cast<int>(i) + 1;
            const Value& v = params[i];
            int rc = SQLITE_OK;
            // An empty blob is bound as a zeroblob of length 0, since a null data pointer would
            // make the value NULL.
            if (std::holds_alternative<Null>(v))
                rc = sqlite3_bind_null(stmt, n);
            else if (auto* iv = std::get_if<std::int64_t>(&v))
                rc = sqlite3_bind_int64(stmt, n, *iv);
            else if (auto* d = std::get_if<double>(&v))
                rc = sqlite3_bind_double(stmt, n, *d);
            else if (auto* s = std::get_if<std::string>(&v))
                rc = sqlite3_bind_text64(stmt, n, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
            else if (auto* b = std::get_if<Blob>(&v))
                rc = b->empty() ? sqlite3_bind_zeroblob(stmt, n, 0)
                                : sqlite3_bind_blob64(stmt, n, b->data(), b->size(), SQLITE_STATIC);
            if (rc != SQLITE_OK)
                return error(rc, "binding a parameter");
        }
        return {};
    }

    // A failure to prepare, bind or step passes through note_failure, so even a wrong parameter
    // count, which never reaches the engine, spoils an open transaction.
    Status run(const std::string& sql, const std::vector<Value>& params, ResultSet* rows,
               long long* affected) override {
        if (failed_)
            return aborted_status("running " + detail::statement_text(sql));
        sqlite3_stmt* stmt = nullptr;
        Status s = prepare(sql, stmt);
        if (!s.is_valid()) {
            note_failure();
            return s;
        }
        // Runs on every way out from here. The statement stays in the cache and must be ready for
        // the next call, and its bindings point into params, which the caller may free afterwards.
        struct Reset {
            sqlite3_stmt* st;
            ~Reset() {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        } reset{stmt};
        s = bind(stmt, params);
        if (!s.is_valid()) {
            note_failure();
            return s;
        }
        int ncol = sqlite3_column_count(stmt);
        // Names are filled in before stepping, so a selection without rows still has its columns.
        if (rows) {
            rows->column_names.clear();
            for (int c = 0; c < ncol; ++c) {
                const char* name = sqlite3_column_name(stmt, c);
                rows->column_names.emplace_back(name ? name : "");
            }
        }
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                // Rows read before the error are dropped, so that part of a result is not taken
                // for the whole.
                if (rows)
                    rows->rows.clear();
                Status e = error(rc, "running " + detail::statement_text(sql));
                note_failure();
                return e;
            }
            // Without a result set the loop still steps to SQLITE_DONE, so that the statement
            // completes.
            if (!rows)
                continue;
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(ncol));
            for (int c = 0; c < ncol; ++c) {
                // The type is asked for each value, because SQLite lets one column hold an integer
                // in one row and a text in the next.
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    row.emplace_back(std::int64_t{sqlite3_column_int64(stmt, c)});
                    break;
                case SQLITE_FLOAT:
                    row.emplace_back(sqlite3_column_double(stmt, c));
                    break;
                case SQLITE_TEXT: {
                    // The text is fetched before its length, so that the byte count is that of the
                    // UTF-8 form. With an explicit length, zero bytes inside the text survive.
                    const auto* t = sqlite3_column_text(stmt, c);
                    int n = sqlite3_column_bytes(stmt, c);
                    row.emplace_back(
                        std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n)));
                    break;
                }
                case SQLITE_BLOB: {
                    const void* b = sqlite3_column_blob(stmt, c);
                    int n = sqlite3_column_bytes(stmt, c);
                    row.emplace_back(Blob(b, static_cast<std::size_t>(n)));
                    break;
                }
                default:
                    row.emplace_back(Null{});
                    break;
                }
            }
            rows->rows.push_back(std::move(row));
        }
        if (affected)
            *affected = sqlite3_changes64(db_);
        return {};
    }

    Status execute_sql(std::string_view sql) override {
        // The copy supplies the terminating zero that sqlite3_exec needs and a string_view does
        // not promise.
        std::string text(sql);
        if (failed_)
            return aborted_status(detail::statement_text(text));
        Status s = exec_plain(text.c_str());
        if (!s.is_valid())
            note_failure();
        else if (in_tx_ && sqlite3_get_autocommit(db_))
            in_tx_ = false; // the text ended the transaction itself
        return s;
    }

    // exists is also false when the query fails, so the status must be looked at first. As this
    // goes through run, a failed transaction refuses it too.
    Status table_exists(const std::string& name, bool& exists) override {
        ResultSet rs;
        Status s = run("SELECT 1 FROM sqlite_master WHERE type IN ('table', 'view') AND name = ?1",
                       {Value(name)}, &rs, nullptr);
        exists = s.is_valid() && !rs.rows.empty();
        return s;
    }

    bool is_open() const override { return db_ != nullptr; }

private:
    sqlite3* db_;
    bool in_tx_ = false;
    // May be set while in_tx_ is already false, when the engine rolled back by itself; commit
    // therefore tests it first.
    bool failed_ = false;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
    // Indexed by Kept; a slot stays null until its statement is first needed.
    sqlite3_stmt* kept_[kept_count] = {};
};

} // namespace

// status is assigned on every path; a null return goes with a not_connected status.
std::unique_ptr<BackendConnection> open_sqlite(const OpenParams& params, Status& status) {
    if (params.database.empty()) {
        status = Status(Code::not_connected, "no SQLite database file named", 0, 0, {}, {}, true);
        return nullptr;
    }
    // A new database file is the owner's alone, whatever the umask: it may hold secrets (an
    // agent's write community, users' entries). SQLite gives its journals the file's mode.
    if (params.database != ":memory:" && params.database.rfind("file:", 0) != 0) {
        // O_EXCL leaves an existing file and its mode alone. The result needs no check:
        // sqlite3_open_v2 reports a file that cannot be opened, and takes an empty one as a new
        // database.
        int fd = ::open(params.database.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    sqlite3* db = nullptr;
    int rc =
        sqlite3_open_v2(params.database.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // A failed open usually still yields a handle, which carries the message and has to be closed.
    // It is null when there was no memory for it.
    if (rc != SQLITE_OK) {
        std::string engine = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        status = Status(Code::not_connected,
                        "cannot open SQLite database \"" + params.database + "\": " + engine, rc,
                        db ? sqlite3_system_errno(db) : 0, engine, sqlite3_errstr(rc), true);
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, default_busy_timeout_ms);
    // conn owns db from here on, so the failing return below also closes the handle.
    auto conn = std::make_unique<SqliteConnection>(db);
    // WAL lets readers on other connections go on while a transaction writes; LIKE compares
    // case as PostgreSQL does. The journal mode is the file's: a failure to switch is harmless.
    conn->exec_plain("PRAGMA journal_mode = WAL");
    // A store that commits often may ask for syncs at checkpoints only: in WAL mode every commit
    // still outlives a crash of the process.
    if (params.properties.find("synchronous=normal") != std::string::npos)
        conn->exec_plain("PRAGMA synchronous = NORMAL");
    Status s = conn->exec_plain("PRAGMA case_sensitive_like = ON");
    if (s.is_valid()) // a file that is no database is found out here
        s = conn->exec_plain("SELECT count(*) FROM sqlite_master");
    if (!s.is_valid()) {
        status = Status(
            Code::not_connected,
            "cannot use SQLite database \"" + params.database + "\": " + s.vendor_message1(),
            s.vendor_error1(), s.vendor_error2(), s.vendor_message1(), s.vendor_message2(), true);
        return nullptr;
    }
    status = Status();
    return conn;
}

} // namespace dbkit::detail
