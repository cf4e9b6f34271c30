// Databases, connections and tables. Every class here is a handle: copies share the object
// behind it, which lives as long as its last handle (a table or statement keeps its database).
#pragma once

#include "dbkit/expr.h"
#include "dbkit/status.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbkit {

class Connection;
class Table;
class Selector;
class Inserter;
class Updater;
class Deleter;
class Reader;

namespace detail {
struct DatabaseImpl;
struct ConnectionImpl;
} // namespace detail

enum class BackendKind { sqlite, postgres };

// Which backend a server type text selects: "sqlite" (also the empty text and the legacy kinds
// "informix" and "OCI", which mean the default backend) or "postgres"/"postgresql"/"pgsql".
// Case is ignored. Unknown texts give false.
bool backend_for_server_type(std::string_view server_type, BackendKind& out);

// Column types that a schema written once maps onto both backends.
//   integer: 32-bit signed (SQLite INTEGER, PostgreSQL integer)
//   bigint:  64-bit signed; use it for unsigned 32-bit values (PostgreSQL bigint)
//   real:    double precision floating point
//   text:    character string; with a length, varchar(length) on PostgreSQL
//   blob:    byte string (SQLite BLOB, PostgreSQL bytea)
enum class ColumnType { integer, bigint, real, text, blob };

struct ColumnSpec {
    std::string name;
    ColumnType type = ColumnType::text;
    int length = 0; // text only; 0 is unbounded
    bool nullable = true;
};

// How a backend writes SQL: parameters, the escape of LIKE, column types.
class Dialect {
public:
    explicit Dialect(BackendKind kind) : kind_(kind) {}
    BackendKind kind() const { return kind_; }
    // The n-th parameter's placeholder, n from 1.
    std::string placeholder(int n) const;
    // "name" in double quotes, inner quotes doubled.
    static std::string quote_identifier(std::string_view name);
    // The SQL type of a column ("INTEGER", "varchar(254)", "bytea", ...), for callers that
    // write their own CREATE TABLE.
    std::string column_type(const ColumnSpec& column) const;

private:
    BackendKind kind_;
};

// A table's columns in order, with an optional primary key (column names).
struct Schema {
    std::vector<ColumnSpec> columns;
    std::vector<std::string> primary_key;

    Schema& add(std::string name, ColumnType type, bool nullable = true, int length = 0) {
        columns.push_back({std::move(name), type, length, nullable});
        return *this;
    }
};

// The process-wide entry: the default error handler and the opening of databases.
class Manager {
public:
    // Installs the handler that databases opened from now on report their errors to (and the
    // error of opening them). Returns the previous one. An empty handler reports nothing: the
    // failed call's status is then the only trace.
    static ErrorHandler set_error_handler(ErrorHandler handler);
    static ErrorHandler error_handler();

    // Opens a database. server_type selects the backend (backend_for_server_type). SQLite:
    // `database` is the file path (created when missing; its directory must exist), the other
    // texts are unused. PostgreSQL: `server` is host or host:port (a path is a socket
    // directory), then user, password and database name; `properties` is a libpq connection
    // string ("key=value ...") of further settings, overridden by the explicit texts that are
    // not empty. Failure gives a database whose status says why (and has gone to the handler).
    static class Database database(std::string_view server_type, std::string_view server,
                                   std::string_view user, std::string_view password,
                                   std::string_view database, std::string_view properties = {});
};

class Database {
public:
    Database(); // not valid
    bool is_valid() const;
    Status status() const;
    BackendKind kind() const;
    const Dialect& dialect() const;

    // The handler of this database and of every object made from it; initially the manager's
    // handler at opening time.
    void set_error_handler(ErrorHandler handler);
    const ErrorHandler& error_handler() const;

    // Automatic commit, on by default. Off: a transaction opens implicitly before the first
    // statement after opening, commit or rollback, and lasts until commit() or rollback().
    // Applies to the connections made afterwards; the database's own connection (below) always
    // commits each statement, since nobody ends its transactions.
    void auto_commit(bool on);
    bool auto_commit() const;

    // A new connection of its own. With SQLite each connection is a handle on the file; with
    // PostgreSQL a server session.
    Connection connection() const;
    // The database's own connection, made on first use: what a statement run without a named
    // connection uses.
    Connection default_connection() const;

    Table table(std::string name) const;
    Selector selector() const;

    // CREATE TABLE from a schema written once for both backends.
    Status create_table(const std::string& name, const Schema& schema) const;
    Status create_table(const std::string& name, const Schema& schema, Connection& conn) const;
    Status drop_table(const std::string& name, Connection& conn) const;
    // Whether the table exists in the database (asks the catalogue).
    bool table_exists(const std::string& name) const;
    bool table_exists(const std::string& name, Connection& conn) const;

    const std::shared_ptr<detail::DatabaseImpl>& impl() const { return impl_; }
    explicit Database(std::shared_ptr<detail::DatabaseImpl> impl) : impl_(std::move(impl)) {}

private:
    std::shared_ptr<detail::DatabaseImpl> impl_;
};

// One session. Statements run on a connection; with automatic commit off it is always inside a
// transaction once a statement has run.
class Connection {
public:
    Connection(); // not valid
    bool is_valid() const;
    Status status() const;
    Database database() const;

    // Ends the open transaction. With no transaction open (nothing ran since the last end, or
    // automatic commit on) both succeed and do nothing. A statement that failed inside the
    // transaction dooms it: later statements fail until it ends, and commit() rolls back and
    // returns an error.
    Status commit();
    Status rollback();
    bool in_transaction() const;
    // Ends the session (an open transaction is rolled back). Later calls fail with
    // not_connected.
    void close();

    // Runs fixed SQL text of the caller's code (DDL, pragmas); never text built from input.
    // Rows it returns are dropped.
    Status execute_sql(std::string_view fixed_sql);

    const std::shared_ptr<detail::ConnectionImpl>& impl() const { return impl_; }
    explicit Connection(std::shared_ptr<detail::ConnectionImpl> impl) : impl_(std::move(impl)) {}

private:
    std::shared_ptr<detail::ConnectionImpl> impl_;
};

// A table of a database by name, with an optional tag (the alias under which a selector names
// it, for joins of a table with itself or with a caller-chosen name).
class Table {
public:
    Table(); // not valid
    const std::string& name() const;
    Database database() const;

    // A column of this table, qualified by the table's tag (or name) in selections.
    Expr column(std::string_view name) const;
    Expr operator[](std::string_view name) const { return column(name); }
    // Every column: "tag".*
    Expr all_columns() const;

    // Sets the tag of this handle. Columns taken afterwards refer to the table under this tag.
    Table& tag(std::string tag);
    const std::string& tag() const;

    bool exists() const;
    bool exists(Connection& conn) const;
    // CREATE [UNIQUE] INDEX name ON table (columns).
    Status create_index(const std::string& index_name, const std::vector<std::string>& columns,
                        bool unique) const;
    Status create_index(const std::string& index_name, const std::vector<std::string>& columns,
                        bool unique, Connection& conn) const;

    Inserter inserter() const;
    Updater updater() const;
    Deleter deleter() const;
    // A selector of every column of this table.
    Selector selector() const;

    Table(std::shared_ptr<detail::DatabaseImpl> db, std::string name)
        : db_(std::move(db)), name_(std::move(name)) {}
    const std::shared_ptr<detail::DatabaseImpl>& database_impl() const { return db_; }

private:
    std::shared_ptr<detail::DatabaseImpl> db_;
    std::string name_;
    std::string tag_; // held by this handle only: copies keep the tag they were copied with
};

} // namespace dbkit
