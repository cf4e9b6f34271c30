// Databases, connections and tables over the backends.
#include "dbkit/detail.h"
#include "dbkit/statements.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace dbkit {

using detail::ConnectionImpl;
using detail::DatabaseImpl;
using detail::DbCore;

namespace {

// Turns calls on the public handles into backend calls. A Database handle points to an
// implementation whose core holds the backend kind, opening parameters, error handler and commit
// setting, and its connections share that core. A statement first passes
// ConnectionImpl::prepare(), which checks that the session is open and begins a transaction if one
// is needed; then the backend runs it, and the status is both reported through the core and
// returned. Table and schema calls build quoted SQL text and take the same path.
std::string column_type(BackendKind kind, const ColumnSpec& c);

// Guards the handler behind manager_handler(), which hands out a bare reference; take the lock
// before calling it.
std::mutex manager_mutex;
ErrorHandler& manager_handler() {
    static ErrorHandler handler;
    return handler;
}

const Dialect& sqlite_dialect() {
    static const Dialect d(BackendKind::sqlite);
    return d;
}

Status closed_status() {
    return Status(Code::not_connected, "connection is not open", 0, 0, {}, {}, true);
}

// The length matters only for PostgreSQL text: length 254 gives varchar(254) there and plain TEXT
// on SQLite. Both integer types become INTEGER on SQLite, which stores up to 64 bits in such a
// column.
std::string column_type(BackendKind kind, const ColumnSpec& c) {
    bool pg = kind == BackendKind::postgres;
    switch (c.type) {
    case ColumnType::integer:
        return pg ? "integer" : "INTEGER";
    case ColumnType::bigint:
        return pg ? "bigint" : "INTEGER";
    case ColumnType::real:
        return pg ? "double precision" : "REAL";
    case ColumnType::text:
        if (pg && c.length > 0)
            return "varchar(" + std::to_string(c.length) + ")";
        return pg ? "text" : "TEXT";
    case ColumnType::blob:
        return pg ? "bytea" : "BLOB";
    }
    return "TEXT";
}

// The names a and b give "a", "b" with the quotes included; an empty list gives an empty string.
std::string identifier_list(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i)
            out += ", ";
        out += Dialect::quote_identifier(names[i]);
    }
    return out;
}

} // namespace

// An unknown text leaves out untouched, so the caller must look at the result before using it.
bool backend_for_server_type(std::string_view server_type, BackendKind& out) {
    std::string t;
    // The cast to unsigned char is needed because tolower() is undefined for negative values,
    // which a plain char may hold for bytes above 127.
    for (char c : server_type)
        t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.empty() || t == "sqlite" || t == "sqlite3" || t == "informix" || t == "oci") {
        out = BackendKind::sqlite;
        return true;
    }
    if (t == "postgres" || t == "postgresql" || t == "pgsql" || t == "pg") {
        out = BackendKind::postgres;
        return true;
    }
    return false;
}

// Parameter 2 is written $2 for PostgreSQL and ?2 for SQLite. Since the number is part of the
// text, a parameter is matched by its number and not by its place in the statement.
std::string Dialect::placeholder(int n) const {
    return (kind_ == BackendKind::postgres ? "$" : "?") + std::to_string(n);
}

std::string Dialect::column_type(const ColumnSpec& column) const {
    return dbkit::column_type(kind_, column);
}

// The name a"b becomes "a""b", so a quote inside a name cannot end the identifier early.
std::string Dialect::quote_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// ---- connection internals

namespace detail {

// The open check comes first because close() and a failed open leave backend null. With automatic
// commit on, no transaction is begun and each statement stands alone; otherwise writing lets the
// backend decide whether this statement has to open one.
Status ConnectionImpl::prepare(bool writing) {
    if (!backend || !backend->is_open())
        return closed_status();
    if (auto_commit)
        return {};
    return backend->begin_if_needed(writing);
}

// When prepare() fails the backend is not called, so rows and affected keep what the caller had in
// them.
Status ConnectionImpl::run(const std::string& sql, const std::vector<Value>& params, bool writing,
                           ResultSet* rows, long long* affected) {
    Status s = prepare(writing);
    if (s.is_valid())
        s = backend->run(sql, params, rows, affected);
    core->report(s);
    return s;
}

// The result is never null. If opening fails, status holds the reason and the object has no
// backend, so later calls on it end in closed_status(). The caller reports the status and sets db;
// neither is done here.
std::shared_ptr<ConnectionImpl> DatabaseImpl::new_connection(bool auto_commit,
                                                             Status& status) const {
    auto c = std::make_shared<ConnectionImpl>();
    c->core = core;
    c->auto_commit = auto_commit;
    if (core->kind == BackendKind::postgres)
        c->backend = open_postgres(core->params, status);
    else
        c->backend = open_sqlite(core->params, status);
    return c;
}

std::shared_ptr<ConnectionImpl> DatabaseImpl::own_connection() {
    if (!own) {
        Status s;
        own = new_connection(true, s);
        core->report(s);
    }
    return own;
}

} // namespace detail

// ---- Manager

ErrorHandler Manager::set_error_handler(ErrorHandler handler) {
    std::lock_guard lock(manager_mutex);
    // The swap installs the new handler and leaves the previous one in the parameter, which is
    // then returned.
    std::swap(manager_handler(), handler);
    return handler;
}

ErrorHandler Manager::error_handler() {
    std::lock_guard lock(manager_mutex);
    return manager_handler();
}

Database Manager::database(std::string_view server_type, std::string_view server,
                           std::string_view user, std::string_view password,
                           std::string_view database, std::string_view properties) {
    // The core is separate from DatabaseImpl so that a connection can hold it and still report
    // errors without owning the database.
    auto core = std::make_shared<DbCore>();
    core->handler = error_handler();
    core->params = {std::string(server), std::string(user), std::string(password),
                    std::string(database), std::string(properties)};
    auto impl = std::make_shared<DatabaseImpl>();
    impl->core = core;
    // The handle returned for an unknown type still has an implementation, so that status() can
    // give the reason; is_valid() is false.
    if (!backend_for_server_type(server_type, core->kind)) {
        impl->status = Status(Code::invalid_usage,
                              "unknown database server type \"" + std::string(server_type) + "\"",
                              0, 0, {}, {}, true);
        core->report(impl->status);
        return Database(impl);
    }
    // The dialect copies the kind, so it can be set only once the kind has been decided.
    core->dialect = Dialect(core->kind);
    // Open the database's own connection at once, so that opening reports whether it works.
    impl->own = impl->new_connection(true, impl->status);
    core->report(impl->status);
    return Database(impl);
}

// ---- Database

Database::Database() = default;

bool Database::is_valid() const {
    return impl_ && impl_->status.is_valid();
}

// A default-made handle has no implementation to ask, so it gets a fixed error in place of a
// stored status.
Status Database::status() const {
    return impl_ ? impl_->status : Status(Code::invalid_usage, "no database", 0, 0, {}, {}, true);
}

BackendKind Database::kind() const {
    return impl_ ? impl_->core->kind : BackendKind::sqlite;
}

const Dialect& Database::dialect() const {
    return impl_ ? impl_->core->dialect : sqlite_dialect();
}

// Connections read the handler through the shared core, so those already open report to the new
// one as well.
void Database::set_error_handler(ErrorHandler handler) {
    if (impl_)
        impl_->core->handler = std::move(handler);
}

const ErrorHandler& Database::error_handler() const {
    static const ErrorHandler none;
    return impl_ ? impl_->core->handler : none;
}

// Unlike the handler, this value is copied into each connection by connection(), so changing it
// leaves existing connections as they are.
void Database::auto_commit(bool on) {
    if (impl_)
        impl_->core->auto_commit = on;
}

bool Database::auto_commit() const {
    return impl_ ? impl_->core->auto_commit : true;
}

Connection Database::connection() const {
    if (!impl_)
        return Connection();
    // A database that failed to open reports its stored status again for each connection asked of
    // it, and the connection returned is empty.
    if (!impl_->status.is_valid()) {
        impl_->core->report(impl_->status);
        return Connection();
    }
    Status s;
    auto c = impl_->new_connection(impl_->core->auto_commit, s);
    c->db = impl_;
    impl_->core->report(s);
    return Connection(c);
}

Connection Database::default_connection() const {
    if (!impl_)
        return Connection();
    auto c = impl_->own_connection();
    // Set on each call because new_connection() leaves it unset. The link is weak, as the lock()
    // in Connection::database() shows; the database owns this connection, and a strong link back
    // would keep both alive for good.
    c->db = impl_;
    return Connection(c);
}

Table Database::table(std::string name) const {
    return Table(impl_, std::move(name));
}

Selector Database::selector() const {
    return Selector(*this);
}

Status Database::create_table(const std::string& name, const Schema& schema) const {
    Connection c = default_connection();
    return create_table(name, schema, c);
}

// On PostgreSQL, one bigint column id that is not nullable and is also the key gives CREATE TABLE
// "t" ("id" bigint NOT NULL, PRIMARY KEY ("id")). The column types follow this database's kind,
// not the connection's, so conn must be on the same kind of backend.
Status Database::create_table(const std::string& name, const Schema& schema,
                              Connection& conn) const {
    std::string sql = "CREATE TABLE " + Dialect::quote_identifier(name) + " (";
    for (std::size_t i = 0; i < schema.columns.size(); ++i) {
        const ColumnSpec& c = schema.columns[i];
        if (i)
            sql += ", ";
        sql += Dialect::quote_identifier(c.name) + " " + column_type(kind(), c);
        if (!c.nullable)
            sql += " NOT NULL";
    }
    if (!schema.primary_key.empty())
        sql += ", PRIMARY KEY (" + identifier_list(schema.primary_key) + ")";
    sql += ")";
    return conn.execute_sql(sql);
}

// There is no IF EXISTS, so dropping a missing table returns an error, and inside a transaction
// the caller must then roll back before going on.
Status Database::drop_table(const std::string& name, Connection& conn) const {
    return conn.execute_sql("DROP TABLE " + Dialect::quote_identifier(name));
}

bool Database::table_exists(const std::string& name) const {
    Connection c = default_connection();
    return table_exists(name, c);
}

// False means either that the table is absent or that the question failed; only the reported
// status tells them apart.
bool Database::table_exists(const std::string& name, Connection& conn) const {
    const auto& c = conn.impl();
    // An empty connection has no core, so the error goes to this database's handler, if there is
    // one.
    if (!c) {
        if (impl_)
            impl_->core->report(closed_status());
        return false;
    }
    // Asked as a read, so that with automatic commit off SQLite does not take the write lock just
    // for this.
    Status s = c->prepare(false);
    bool exists = false;
    if (s.is_valid())
        s = c->backend->table_exists(name, exists);
    c->core->report(s);
    return s.is_valid() && exists;
}

// ---- Connection

Connection::Connection() = default;

bool Connection::is_valid() const {
    return impl_ && impl_->backend && impl_->backend->is_open();
}

Status Connection::status() const {
    return is_valid() ? Status() : closed_status();
}

Database Connection::database() const {
    return impl_ ? Database(impl_->db.lock()) : Database();
}

// An empty handle has no core to report to, so its error is only returned. A closed connection
// still has its core, and its error is both reported and returned. rollback() follows the same
// pattern.
Status Connection::commit() {
    if (!impl_)
        return closed_status();
    Status s =
        impl_->backend && impl_->backend->is_open() ? impl_->backend->commit() : closed_status();
    impl_->core->report(s);
    return s;
}

Status Connection::rollback() {
    if (!impl_)
        return closed_status();
    Status s =
        impl_->backend && impl_->backend->is_open() ? impl_->backend->rollback() : closed_status();
    impl_->core->report(s);
    return s;
}

bool Connection::in_transaction() const {
    return impl_ && impl_->backend && impl_->backend->in_transaction();
}

// Copies of a handle share the implementation, so closing one closes them all. The implementation
// itself stays, which keeps the error handler reachable for later calls.
void Connection::close() {
    if (impl_)
        impl_->backend.reset();
}

Status Connection::execute_sql(std::string_view fixed_sql) {
    if (!impl_)
        return closed_status();
    // The text is not inspected, so it is treated as writing: with automatic commit off on SQLite,
    // even a query run this way takes the write lock.
    Status s = impl_->prepare(true);
    if (s.is_valid())
        s = impl_->backend->execute_sql(fixed_sql);
    impl_->core->report(s);
    return s;
}

// ---- Table

Table::Table() = default;

const std::string& Table::name() const {
    return name_;
}

Database Table::database() const {
    return Database(db_);
}

Expr Table::column(std::string_view name) const {
    auto n = std::make_shared<detail::ExprNode>();
    n->kind = detail::ExprNode::Kind::column;
    n->text = std::string(name);
    // For table node tagged p, the column is qualified by p while table stays node; without a tag
    // both are node. The tag is copied here, so expressions already made keep the old one after
    // tag() is called.
    n->qualifier = tag_.empty() ? name_ : tag_;
    n->table = name_;
    return Expr(std::shared_ptr<const detail::ExprNode>(std::move(n)));
}

Expr Table::all_columns() const {
    auto n = std::make_shared<detail::ExprNode>();
    n->kind = detail::ExprNode::Kind::all_columns;
    n->qualifier = tag_.empty() ? name_ : tag_;
    n->table = name_;
    return Expr(std::shared_ptr<const detail::ExprNode>(std::move(n)));
}

Table& Table::tag(std::string tag) {
    tag_ = std::move(tag);
    return *this;
}

const std::string& Table::tag() const {
    return tag_;
}

bool Table::exists() const {
    return database().table_exists(name_);
}

bool Table::exists(Connection& conn) const {
    return database().table_exists(name_, conn);
}

// Runs on the database's own connection, so the index is committed at once and is not part of a
// transaction the caller has open elsewhere.
Status Table::create_index(const std::string& index_name, const std::vector<std::string>& columns,
                           bool unique) const {
    Connection c = database().default_connection();
    return create_index(index_name, columns, unique, c);
}

Status Table::create_index(const std::string& index_name, const std::vector<std::string>& columns,
                           bool unique, Connection& conn) const {
    // A unique index i on columns a and b of table t gives CREATE UNIQUE INDEX "i" ON "t" ("a",
    // "b"). The table's real name is used, not its tag, which exists only within selections.
    std::string sql = std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                      Dialect::quote_identifier(index_name) + " ON " +
                      Dialect::quote_identifier(name_) + " (" + identifier_list(columns) + ")";
    return conn.execute_sql(sql);
}

Inserter Table::inserter() const {
    return Inserter(*this);
}
Updater Table::updater() const {
    return Updater(*this);
}
Deleter Table::deleter() const {
    return Deleter(*this);
}

Selector Table::selector() const {
    Selector s(database());
    s.from(*this);
    return s;
}

} // namespace dbkit
