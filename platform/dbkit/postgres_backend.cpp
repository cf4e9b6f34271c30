// The PostgreSQL backend over libpq: one server session per connection, statements prepared
// once per session by text and parameter types, every value sent as a parameter.
#include "dbkit/backend.h"
#include "dbkit/detail.h"

#include <libpq-fe.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace dbkit::detail {

namespace {

// Limits how many prepared statements one session keeps on the server. Nothing is evicted: once
// the cache is full, new statements run unprepared while the cached ones stay in use. Lists of
// varying length under IN use up entries, since each length is a different text.
constexpr std::size_t max_cached_statements = 256;

// Type oids of the parameters we send and the columns we decode.
constexpr Oid bool_oid = 16, bytea_oid = 17, int8_oid = 20, int2_oid = 21, int4_oid = 23,
              text_oid = 25, oid_oid = 26, float4_oid = 700, float8_oid = 701;

// Frees the result on every way out of a scope, early returns included. PQclear accepts a null
// pointer, so a failed call needs no special case.
struct ResultGuard {
    PGresult* r;
    ~ResultGuard() { PQclear(r); }
};

// libpq ends its messages with a newline, which would break up the status text. A null pointer
// gives an empty string.
std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Reads the state as a base-36 number, so that letters fit as well: "23505" gives 3505685. Five
// characters stay below 36^5, which fits a 32-bit long. An empty state gives 0.
long sqlstate_number(const std::string& state) {
    long n = 0;
    for (char c : state) {
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'Z') ? c - 'A' + 10 : 0;
        n = n * 36 + d;
    }
    return n;
}

// Replaces libpq's default processor, which prints server notices to stderr.
void no_notices(void*, const char*) {}

class PgConnection final : public BackendConnection {
public:
    // Takes over the connection; the destructor closes it. Prepared statements end with the
    // session, so the cache lives in the same object and needs no separate cleanup.
    explicit PgConnection(PGconn* conn) : conn_(conn) {
        PQsetNoticeProcessor(conn_, no_notices, nullptr);
    }
    ~PgConnection() override { PQfinish(conn_); }

    // PQstatus returns what libpq last learned and sends nothing, so a dropped link shows up only
    // after a call has failed on it.
    bool is_open() const override { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

    // Builds the status for a failed call. res may be null, as when libpq could not produce a
    // result; then there is no SQLSTATE and the text comes from the connection. A lost connection
    // outranks the SQLSTATE in choosing the code. Otherwise its first two characters, the class,
    // or the full state decide: "23505" becomes constraint_violation, "40P01" becomes busy.
    Status error(const PGresult* res, const std::string& what) const {
        bool lost = PQstatus(conn_) != CONNECTION_OK;
        std::string state, primary;
        if (res) {
            const char* st = PQresultErrorField(res, PG_DIAG_SQLSTATE);
            const char* pm = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
            state = st ? st : "";
            primary = pm ? pm : "";
        }
        if (primary.empty())
            primary = trimmed(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_));
        if (primary.empty())
            primary = trimmed(PQerrorMessage(conn_));
        Code code = Code::server_error;
        if (lost || state.rfind("08", 0) == 0)
            code = Code::not_connected;
        else if (state.rfind("23", 0) == 0)
            code = Code::constraint_violation;
        else if (state == "40P01" || state == "55P03" || state == "40001")
            code = Code::busy;
        else if (state == "53200")
            code = Code::no_memory;
        return Status(code, what + ": " + primary, sqlstate_number(state), 0, primary, state, lost);
    }

    // For statements without parameters. PQexec uses the simple protocol, so the text may hold
    // several commands separated by semicolons, and only the last result comes back. Any rows are
    // dropped, and an empty text counts as success.
    Status exec_plain(const char* sql) {
        PGresult* res = PQexec(conn_, sql);
        ResultGuard g{res};
        ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_EMPTY_QUERY)
            return {};
        return error(res, detail::statement_text(sql));
    }

    PGTransactionStatusType tx() const { return PQtransactionStatus(conn_); }

    // The writing flag is ignored, as BEGIN is the same for reads and writes here. Any state but
    // idle sends nothing; in an aborted transaction or on a dead connection the statement that
    // follows returns the error.
    Status begin_if_needed(bool) override {
        if (tx() != PQTRANS_IDLE)
            return {};
        return exec_plain("BEGIN");
    }

    // An aborted transaction still counts, because the server refuses further work until it is
    // rolled back.
    bool in_transaction() const override {
        auto t = tx();
        return t == PQTRANS_INTRANS || t == PQTRANS_INERROR;
    }

    // With no transaction open this succeeds without a round trip, so callers need not track
    // whether one was started.
    Status commit() override {
        auto t = tx();
        if (t == PQTRANS_IDLE)
            return {};
        if (t == PQTRANS_INERROR) {
            // The server would answer COMMIT with a silent rollback: say so.
            Status s = exec_plain("ROLLBACK");
            // The rollback's own failure is the more urgent news, since the session may then be
            // unusable. If it succeeds, the session is idle again, but the caller still gets an
            // error because none of its changes were kept.
            if (!s.is_valid())
                return s;
            return Status(Code::server_error,
                          "COMMIT: the transaction was aborted by an earlier failed statement",
                          sqlstate_number("25P02"), 0, "current transaction is aborted", "25P02");
        }
        return exec_plain("COMMIT");
    }

    Status rollback() override {
        // An aborted transaction is not idle, so it gets its ROLLBACK too, which is the way to
        // make the session usable again.
        if (tx() == PQTRANS_IDLE)
            return {};
        return exec_plain("ROLLBACK");
    }

    // Converts the values to libpq's parallel arrays, finds or prepares the statement, executes it
    // and decodes the result. rows and affected may be null when the caller does not need them.
    Status run(const std::string& sql, const std::vector<Value>& params, ResultSet* rows,
               long long* affected) override {
        const std::size_t n = params.size();
        // Owns the bytes that values points into. It gets its full size up front and must not grow
        // afterwards, or the strings could move and leave those pointers dangling.
        std::vector<std::string> texts(n);
        std::vector<const char*> values(n, nullptr);
        std::vector<int> lengths(n, 0), formats(n, 0);
        // Type 0 leaves the choice to the server. A null keeps it, as there is no value to tell
        // the type from.
        std::vector<Oid> types(n, 0);
        std::string key = sql;
        key += '\x1f';
        for (std::size_t i = 0; i < n; ++i) {
            const Value& v = params[i];
            if (auto* iv = std::get_if<std::int64_t>(&v)) {
                texts[i] = std::to_string(*iv);
                types[i] = int8_oid;
            } else if (auto* d = std::get_if<double>(&v)) {
                // printf may spell these in forms such as "-nan", so the names PostgreSQL knows
                // are written out.
                if (std::isnan(*d))
                    texts[i] = "NaN";
                else if (std::isinf(*d))
                    texts[i] = *d > 0 ? "Infinity" : "-Infinity";
                else {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%.17g", *d);
                    texts[i] = buf;
                }
                types[i] = float8_oid;
            } else if (auto* s = std::get_if<std::string>(&v)) {
                // libpq reads a text parameter up to its first NUL and ignores the length, so the
                // value would arrive cut short. This returns before anything is sent.
                if (s->find('\0') != std::string::npos)
                    return Status(Code::invalid_usage, "a text value holds a NUL byte");
                texts[i] = *s;
                types[i] = text_oid;
            } else if (auto* b = std::get_if<Blob>(&v)) {
                texts[i].assign(b->view());
                types[i] = bytea_oid;
                // Format 1 is binary: the bytes go as they are, without escaping, and their end
                // comes from lengths.
                formats[i] = 1;
            }
            // A null pointer in values is how libpq marks SQL NULL. An empty string still has a
            // non-null data pointer, so it arrives as '' and stays distinct from NULL.
            if (!std::holds_alternative<Null>(v)) {
                values[i] = texts[i].data();
                lengths[i] = static_cast<int>(texts[i].size());
            }
            // The parameter types are part of the key because preparing fixes them. An integer and
            // a text parameter end the key with "20,25,"; the same SQL with a null in first place
            // ends with "0,25," and gets a statement of its own.
            key += std::to_string(types[i]);
            key += ',';
        }

        PGresult* res = nullptr;
        auto it = cache_.find(key);
        if (it == cache_.end() && cache_.size() < max_cached_statements) {
            // The counter advances even if preparing fails, so a name is not used twice in a
            // session. A failed statement is not cached and is prepared anew on the next call.
            std::string name = "qx" + std::to_string(++counter_);
            PGresult* prep =
                PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(n), types.data());
            ResultGuard pg{prep};
            if (!prep || PQresultStatus(prep) != PGRES_COMMAND_OK)
                return error(prep, "preparing " + detail::statement_text(sql));
            it = cache_.emplace(key, name).first;
        }
        // The iterator is at the end only when the statement is new and the cache is full. Both
        // calls pass 0 as the last argument to get results as text, which decode() depends on.
        if (it != cache_.end())
            res = PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(n), values.data(),
                                 lengths.data(), formats.data(), 0);
        else
            res = PQexecParams(conn_, sql.c_str(), static_cast<int>(n), types.data(), values.data(),
                               lengths.data(), formats.data(), 0);
        ResultGuard g{res};
        ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        // Unlike in exec_plain(), an empty statement is an error here.
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
            return error(res, "running " + detail::statement_text(sql));
        if (affected) {
            // PQcmdTuples gives an empty string for commands without a row count, such as CREATE
            // TABLE; that is reported as 0.
            const char* t = PQcmdTuples(res);
            *affected = (t && *t) ? std::atoll(t) : 0;
        }
        if (rows && st == PGRES_TUPLES_OK)
            decode(res, *rows);
        return {};
    }

    // Turns text results into Values by column type. Types outside the switch stay as text, so
    // numeric keeps all its digits; sum() over a bigint column is numeric on PostgreSQL and thus
    // arrives as a string.
    static void decode(PGresult* res, ResultSet& out) {
        int nrows = PQntuples(res), ncols = PQnfields(res);
        out.column_names.clear();
        for (int c = 0; c < ncols; ++c)
            out.column_names.emplace_back(PQfname(res, c));
        out.rows.reserve(static_cast<std::size_t>(nrows));
        for (int r = 0; r < nrows; ++r) {
            std::vector<Value> row;
            row.reserve(static_cast<std::size_t>(ncols));
            for (int c = 0; c < ncols; ++c) {
                // Has to come before reading the value, since PQgetvalue returns an empty string
                // for NULL as well.
                if (PQgetisnull(res, r, c)) {
                    row.emplace_back(Null{});
                    continue;
                }
                const char* text = PQgetvalue(res, r, c);
                int len = PQgetlength(res, r, c);
                switch (PQftype(res, c)) {
                case int2_oid:
                case int4_oid:
                case int8_oid:
                case oid_oid:
                    row.emplace_back(std::int64_t{std::atoll(text)});
                    break;
                case float4_oid:
                case float8_oid:
                    row.emplace_back(std::strtod(text, nullptr));
                    break;
                case bool_oid:
                    // Booleans arrive as "t" or "f" and become 1 or 0.
                    row.emplace_back(std::int64_t{text[0] == 't' ? 1 : 0});
                    break;
                case bytea_oid: {
                    std::size_t size = 0;
                    // Undoes the text form of bytea in a buffer that libpq allocates, so it must
                    // be released with PQfreemem. A null return gives an empty Blob.
                    unsigned char* bytes =
                        PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
                    row.emplace_back(Blob(bytes, bytes ? size : 0));
                    PQfreemem(bytes);
                    break;
                }
                default:
                    row.emplace_back(std::string(text, static_cast<std::size_t>(len)));
                    break;
                }
            }
            out.rows.push_back(std::move(row));
        }
    }

    Status execute_sql(std::string_view sql) override {
        // A string_view need not end in a NUL, which PQexec requires.
        std::string text(sql);
        return exec_plain(text.c_str());
    }

    // Looks only in schemas on the session's search path, leaving out the implicit system ones.
    // Views and partitioned tables count as tables. The name is compared exactly, including case.
    // exists is false on failure too, so check the status first.
    Status table_exists(const std::string& name, bool& exists) override {
        ResultSet rs;
        Status s = run("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n"
                       " ON n.oid = c.relnamespace WHERE c.relname = $1"
                       " AND c.relkind IN ('r', 'v', 'p', 'm', 'f')"
                       " AND n.nspname = ANY (current_schemas(false))",
                       {Value(name)}, &rs, nullptr);
        exists = s.is_valid() && !rs.rows.empty();
        return s;
    }

private:
    PGconn* conn_;
    unsigned long counter_ = 0;
    std::unordered_map<std::string, std::string> cache_; // key -> prepared statement name
};

} // namespace

// Merges the property string with the separate parameters, connects, and returns the connection.
// On failure it returns null and sets status.
std::unique_ptr<BackendConnection> open_postgres(const OpenParams& p, Status& status) {
    std::vector<std::string> keys, vals;
    if (!p.properties.empty()) {
        char* err = nullptr;
        PQconninfoOption* opts = PQconninfoParse(p.properties.c_str(), &err);
        if (!opts) {
            status =
                Status(Code::invalid_usage, "bad PostgreSQL connection properties: " + trimmed(err),
                       0, 0, {}, {}, true);
            PQfreemem(err);
            return nullptr;
        }
        // The array ends with an entry whose keyword is null. Only options that have a value are
        // kept, so libpq's own defaults still apply to the rest.
        for (PQconninfoOption* o = opts; o->keyword; ++o)
            if (o->val && *o->val) {
                keys.emplace_back(o->keyword);
                vals.emplace_back(o->val);
            }
        PQconninfoFree(opts);
    }
    // Explicit parameters override the properties, but an empty one leaves them alone: with
    // properties "host=a user=b" and user "c", the result is host a and user c.
    auto set = [&](const char* key, const std::string& value) {
        if (value.empty())
            return;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) {
                vals[i] = value;
                return;
            }
        keys.emplace_back(key);
        vals.emplace_back(value);
    };
    std::string host = p.server, port;
    // A host that begins with a slash is a Unix socket directory and is not split.
    if (!host.empty() && host[0] != '/') {
        std::size_t colon = host.rfind(':');
        bool bracketed = host[0] == '[';
        // Splits off a port only where the colon is unambiguous. "db:5433" gives db and 5433,
        // "[::1]:5433" gives ::1 and 5433 once the brackets are gone, and a bare "::1" stays whole
        // because it has more than one colon.
        if (colon != std::string::npos && colon + 1 < host.size() &&
            host.find_first_not_of("0123456789", colon + 1) == std::string::npos &&
            (bracketed || host.find(':') == colon)) {
            port = host.substr(colon + 1);
            host.resize(colon);
        }
        if (bracketed && host.size() >= 2 && host.back() == ']')
            host = host.substr(1, host.size() - 2);
    }
    set("host", host);
    set("port", port);
    set("user", p.user);
    set("password", p.password);
    set("dbname", p.database);
    // Without a timeout libpq can wait indefinitely for a silent server, so 10 seconds apply
    // unless the properties set their own.
    bool has_timeout = false;
    for (auto& k : keys)
        has_timeout = has_timeout || k == "connect_timeout";
    if (!has_timeout)
        set("connect_timeout", "10");

    // These point into keys and vals, which must not change until the connect call returns. libpq
    // finds the end of both arrays by the closing null.
    std::vector<const char*> kw, vw;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        kw.push_back(keys[i].c_str());
        vw.push_back(vals[i].c_str());
    }
    kw.push_back(nullptr);
    vw.push_back(nullptr);
    // The final 0 keeps dbname a plain name; otherwise libpq would expand a connection string
    // found there.
    PGconn* conn = PQconnectdbParams(kw.data(), vw.data(), 0);
    if (!conn) {
        status =
            Status(Code::no_memory, "cannot allocate a PostgreSQL connection", 0, 0, {}, {}, true);
        return nullptr;
    }
    // libpq returns an object even when connecting fails, and it still has to be finished. The
    // message belongs to that object, so it is copied first.
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string msg = trimmed(PQerrorMessage(conn));
        status = Status(Code::not_connected, "cannot connect to PostgreSQL: " + msg, 0, 0, msg, {},
                        true);
        PQfinish(conn);
        return nullptr;
    }
    status = Status();
    return std::make_unique<PgConnection>(conn);
}

} // namespace dbkit::detail
