// The statements: inserter, updater, deleter and selector, and the reader of a selection.
// A statement is built once and run many times: its SQL is made when it first runs and kept,
// the backend keeps it prepared per connection, and each run reads its host variables anew.
// Statements are values; a copy is an independent statement with the same parts.
#pragma once

#include "dbkit/database.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dbkit {

namespace detail {
struct ResultSet;
struct RenderContext;
struct ExprNode;
} // namespace detail

// Rows of one run of a selection. The rows are the reader's own: running the same statement
// again (even while this reader is being read) leaves them as they are.
//   Reader r = sel.reader(conn);
//   while (r()) { r >> id >> name; }
class Reader {
public:
    Reader(); // no rows, valid
    Status status() const;
    bool is_valid() const { return status().is_valid(); }

    // Moves to the next row; false after the last one (and on an error).
    bool next();
    bool operator()() { return next(); }
    std::size_t row_count() const;
    std::size_t column_count() const;

    // Whether the next column that >> would read is NULL.
    bool is_null() const;
    // Reads the next column of the current row. NULL reads as 0, empty text or empty blob;
    // read into a std::optional to tell it apart. A value the variable cannot hold (a text that
    // is no number, a number out of range) or a read past the last column or without a current
    // row is an error (type_mismatch or invalid_usage) reported to the handler; the variable
    // is then left unchanged.
    Reader& operator>>(std::int16_t& v);
    Reader& operator>>(std::uint16_t& v);
    Reader& operator>>(std::int32_t& v);
    Reader& operator>>(std::uint32_t& v);
    Reader& operator>>(std::int64_t& v);
    Reader& operator>>(float& v);
    Reader& operator>>(double& v);
    Reader& operator>>(std::string& v);
    Reader& operator>>(Blob& v);
    Reader& operator>>(Value& v);
    template <typename T> Reader& operator>>(std::optional<T>& v) {
        if (is_null()) {
            skip();
            v.reset();
        } else {
            T t{};
            *this >> t;
            v = std::move(t);
        }
        return *this;
    }
    // Skips the next column.
    Reader& skip();

    Reader(std::shared_ptr<const detail::ResultSet> rows, Status status, ErrorHandler handler);

private:
    const Value* take(const char* what);
    template <typename T> Reader& read_int(T& v, const char* what);
    void fail(Status s);

    std::shared_ptr<const detail::ResultSet> rows_;
    Status status_;
    ErrorHandler handler_;
    std::size_t row_ = 0;    // 1-based current row; 0 before the first
    std::size_t column_ = 0; // next column to read
};

// What a writing statement did.
class Result {
public:
    Result() = default;
    Result(Status status, long long rows_affected)
        : status_(std::move(status)), rows_(rows_affected) {}
    const Status& status() const { return status_; }
    bool is_valid() const { return status_.is_valid(); }
    long long rows_affected() const { return rows_; }

private:
    Status status_;
    long long rows_ = 0;
};

// Common part of the four statements.
class Statement {
public:
    const Table& table() const { return table_; }
    // The SQL text the statement runs (placeholders for every value).
    std::string sql() const;
    // The SQL with the current values written in, for logs only.
    std::string as_string() const;

protected:
    Statement() = default;
    explicit Statement(Table table) : table_(std::move(table)) {}
    Table table_;
    virtual void build_sql(detail::RenderContext& ctx) const = 0;
    virtual std::shared_ptr<detail::DatabaseImpl> db_impl() const;
    virtual bool writing() const { return true; }
    virtual ~Statement() = default;
    Statement(const Statement&) = default;
    Statement& operator=(const Statement&) = default;
    Statement(Statement&&) = default;
    Statement& operator=(Statement&&) = default;

    // Runs on conn (the database's own connection when conn is null).
    Result run(Connection* conn, std::shared_ptr<const detail::ResultSet>* rows) const;

private:
    mutable std::string sql_; // built once per change of the statement's parts
    mutable std::vector<const detail::ExprNode*> params_; // the values behind the placeholders,
                                                          // nodes of the parts above
    mutable bool built_ = false;
    const std::string& ensure_built(const Dialect& dialect) const;
    friend class Inserter;
    friend class Updater;
    friend class Deleter;
    friend class Selector;
    void invalidate() { built_ = false; }
};

// INSERT. Either name the columns with set() (kept for every run), or shift one row of values
// in table column order with << (used by the next run, then cleared).
class Inserter : public Statement {
public:
    Inserter() = default;
    explicit Inserter(Table table) : Statement(std::move(table)) {}

    Inserter& set(std::string column, Expr value);
    Inserter& operator<<(Expr value);
    // The row is skipped, without an error, when it would break a unique or primary key
    // (SQLite INSERT OR IGNORE, which also skips a NOT NULL breach; PostgreSQL ON CONFLICT DO
    // NOTHING); rows_affected tells.
    Inserter& ignore_conflicts(bool on = true);

    Result execute(Connection& conn);
    Result execute(); // on the database's own connection

private:
    void build_sql(detail::RenderContext& ctx) const override;
    Result execute_on(Connection* conn);
    std::vector<std::pair<std::string, Expr>> named_;
    std::vector<Expr> row_;
    bool ignore_conflicts_ = false;
};

// UPDATE table SET column = value, ... WHERE criterion.
class Updater : public Statement {
public:
    Updater() = default;
    explicit Updater(Table table) : Statement(std::move(table)) {}

    Updater& set(std::string column, Expr value);
    Updater& where(Criterion criterion);

    Result execute(Connection& conn) const;
    Result execute() const;

private:
    void build_sql(detail::RenderContext& ctx) const override;
    Result check_and_run(Connection* conn) const;
    std::vector<std::pair<std::string, Expr>> assignments_;
    Criterion where_;
};

// DELETE FROM table WHERE criterion (every row without a criterion).
class Deleter : public Statement {
public:
    Deleter() = default;
    explicit Deleter(Table table) : Statement(std::move(table)) {}

    Deleter& where(Criterion criterion);

    Result execute(Connection& conn) const;
    Result execute() const;

private:
    void build_sql(detail::RenderContext& ctx) const override;
    Criterion where_;
};

// SELECT [DISTINCT] items FROM tables WHERE criterion [ORDER BY ...]. The tables are those
// named with from() plus every table a selected column or the criterion refers to, each once
// (by tag, or by name when untagged): a join is a criterion equating columns of two tables.
// Without selected items every column of the tables is selected.
class Selector : public Statement {
public:
    Selector() = default;
    explicit Selector(Database db);

    Selector& select(Expr item);
    Selector& operator<<(Expr item) { return select(std::move(item)); }
    Selector& from(const Table& table);
    Selector& where(Criterion criterion);
    Selector& distinct(bool on = true);
    Selector& order_by(Expr item, bool descending = false);
    // At most n rows.
    Selector& limit(long n);

    Reader reader(Connection& conn) const;
    Reader reader() const; // on the database's own connection

private:
    std::shared_ptr<detail::DatabaseImpl> db_impl() const override;
    bool writing() const override { return false; }
    void build_sql(detail::RenderContext& ctx) const override;
    Reader read_on(Connection* conn) const;
    Database db_;
    std::vector<Expr> items_;
    std::vector<Table> from_;
    Criterion where_;
    std::vector<std::pair<Expr, bool>> order_;
    bool distinct_ = false;
    long limit_ = -1;
};

} // namespace dbkit
