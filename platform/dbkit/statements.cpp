// The four statements and the reader of a selection.
#include "dbkit/statements.h"

#include "dbkit/detail.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace dbkit {

using detail::ExprNode;

namespace {

// Turns insert, update, delete and select objects into SQL for the database's dialect, runs them
// and hands out selected rows value by value. Setters collect expressions and invalidate the built
// text; run has ensure_built call build_sql when needed, reads the parameter values and passes
// both to a connection. Selected rows come back complete in a shared result set, which a Reader
// walks: next moves to a row, and each >> takes one column from left to right. A read error does
// not stop the Reader; it sets the status and calls the error handler, if there is one.
Status usage(std::string text) {
    return Status(Code::invalid_usage, std::move(text));
}

// Lets sql and as_string show the text of a statement without a database; run refuses such a
// statement before it needs a dialect.
const Dialect& fallback_dialect() {
    static const Dialect d(BackendKind::sqlite);
    return d;
}

} // namespace

// ---- Statement

std::shared_ptr<detail::DatabaseImpl> Statement::db_impl() const {
    return table_.database_impl();
}

// Renders once and keeps the text until a setter invalidates it. The dialect counts only when
// something is rendered, which works because sql, as_string and run all take it from the same
// db_impl.
const std::string& Statement::ensure_built(const Dialect& dialect) const {
    if (!built_) {
        detail::RenderContext ctx(dialect);
        build_sql(ctx);
        sql_ = std::move(ctx.sql);
        // These are pointers to expression nodes, not values: run reads the values anew each time,
        // and the nodes must live as long as the built text is used.
        params_ = std::move(ctx.params);
        built_ = true;
    }
    return sql_;
}

std::string Statement::sql() const {
    auto db = db_impl();
    return ensure_built(db ? db->core->dialect : fallback_dialect());
}

// Writes each value in place of its placeholder. With placeholders ?1 and ?2 and the values 5 and
// 7, "a = ?1 AND b = ?2" becomes "a = 5 AND b = 7".
std::string Statement::as_string() const {
    auto db = db_impl();
    const Dialect& d = db ? db->core->dialect : fallback_dialect();
    std::string sql = ensure_built(d);
    std::string out;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < params_.size(); ++i) {
        std::string ph = d.placeholder(static_cast<int>(i) + 1);
        // The search goes over the original text from pos on, so a value already written to out is
        // not searched for placeholders.
        std::size_t at = sql.find(ph, pos);
        if (at == std::string::npos)
            break;
        out.append(sql, pos, at - pos);
        out += detail::literal_text(detail::param_value(*params_[i]));
        pos = at + ph.size();
    }
    out.append(sql, pos, std::string::npos);
    return out;
}

// A null conn means the database's own connection; a null rows means that the caller wants no
// result set.
Result Statement::run(Connection* conn, std::shared_ptr<const detail::ResultSet>* rows) const {
    auto db = db_impl();
    // Without a database there is no handler to report to, so only the Result carries this error.
    if (!db) {
        Status s = usage("statement of no database");
        return Result(s, 0);
    }
    std::shared_ptr<detail::ConnectionImpl> c;
    if (conn)
        c = conn->impl();
    else
        c = db->own_connection();
    if (!c) {
        Status s(Code::not_connected, "connection is not open", 0, 0, {}, {}, true);
        db->core->report(s);
        return Result(s, 0);
    }
    const std::string& sql = ensure_built(db->core->dialect);
    std::vector<Value> values;
    values.reserve(params_.size());
    for (const ExprNode* p : params_)
        values.push_back(detail::param_value(*p));
    long long affected = 0;
    std::shared_ptr<detail::ResultSet> set;
    if (rows)
        set = std::make_shared<detail::ResultSet>();
    Status s = c->run(sql, values, writing(), set.get(), &affected);
    // Handed over even after a failure; read_on checks the Result before it uses the set.
    if (rows)
        *rows = std::move(set);
    return Result(s, affected);
}

// ---- Inserter

Inserter& Inserter::set(std::string column, Expr value) {
    // Named values stay after execute, so the same inserter can run again; values added with <<
    // last for one run.
    named_.emplace_back(std::move(column), std::move(value));
    invalidate();
    return *this;
}

Inserter& Inserter::operator<<(Expr value) {
    row_.push_back(std::move(value));
    invalidate();
    return *this;
}

Inserter& Inserter::ignore_conflicts(bool on) {
    ignore_conflicts_ = on;
    invalidate();
    return *this;
}

// Named values give a column list, while positional ones rely on the table's own column order.
// execute_on sees to it that just one kind is present.
void Inserter::build_sql(detail::RenderContext& ctx) const {
    bool pg = ctx.dialect.kind() == BackendKind::postgres;
    ctx.qualify = false;
    // SQLite wants the conflict clause right after INSERT, PostgreSQL at the very end, so the
    // other half of this choice follows the values.
    ctx.sql = (ignore_conflicts_ && !pg) ? "INSERT OR IGNORE INTO " : "INSERT INTO ";
    ctx.sql += Dialect::quote_identifier(table_.name());
    const bool named = !named_.empty();
    if (named) {
        ctx.sql += " (";
        for (std::size_t i = 0; i < named_.size(); ++i) {
            if (i)
                ctx.sql += ", ";
            ctx.sql += Dialect::quote_identifier(named_[i].first);
        }
        ctx.sql += ")";
    }
    ctx.sql += " VALUES (";
    std::size_t n = named ? named_.size() : row_.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            ctx.sql += ", ";
        detail::render(*(named ? named_[i].second : row_[i]).node(), ctx);
    }
    ctx.sql += ")";
    if (ignore_conflicts_ && pg)
        ctx.sql += " ON CONFLICT DO NOTHING";
}

Result Inserter::execute(Connection& conn) {
    return execute_on(&conn);
}

Result Inserter::execute() {
    return execute_on(nullptr);
}

Result Inserter::execute_on(Connection* conn) {
    auto db = db_impl();
    Status bad;
    if (!named_.empty() && !row_.empty())
        bad = usage("inserter on \"" + table_.name() + "\" has both named and positional values");
    else if (named_.empty() && row_.empty())
        bad = usage("inserter on \"" + table_.name() + "\" has no values");
    // The positional row is dropped here too, so that the next row starts empty; named values
    // stay.
    if (!bad.is_valid()) {
        row_.clear();
        invalidate();
        if (db)
            db->core->report(bad);
        return Result(bad, 0);
    }
    // The positional row is consumed even when the run fails (or the handler throws).
    struct ClearRow {
        Inserter& ins;
        ~ClearRow() {
            // With named values the row is empty and the built text is kept, so another run needs
            // no rendering.
            if (!ins.row_.empty()) {
                ins.row_.clear();
                ins.invalidate();
            }
        }
    } clear{*this};
    return run(conn, nullptr);
}

// ---- Updater

Updater& Updater::set(std::string column, Expr value) {
    // Assignments add up in call order, whereas where replaces the earlier criterion.
    assignments_.emplace_back(std::move(column), std::move(value));
    invalidate();
    return *this;
}

Updater& Updater::where(Criterion criterion) {
    where_ = std::move(criterion);
    invalidate();
    return *this;
}

// Assignments are rendered before the criterion, as they stand in the text, so the parameters are
// collected in that order: with one value in each, SET has the first and WHERE the second. Without
// a criterion every row is updated.
void Updater::build_sql(detail::RenderContext& ctx) const {
    ctx.qualify = false;
    ctx.sql = "UPDATE " + Dialect::quote_identifier(table_.name()) + " SET ";
    for (std::size_t i = 0; i < assignments_.size(); ++i) {
        if (i)
            ctx.sql += ", ";
        ctx.sql += Dialect::quote_identifier(assignments_[i].first) + " = ";
        detail::render(*assignments_[i].second.node(), ctx);
    }
    if (!where_.empty()) {
        ctx.sql += " WHERE ";
        detail::render(*where_.expr().node(), ctx);
    }
}

Result Updater::execute(Connection& conn) const {
    return check_and_run(&conn);
}
Result Updater::execute() const {
    return check_and_run(nullptr);
}

// Without an assignment the text would have nothing after SET, so the mistake is reported here and
// not sent to the database.
Result Updater::check_and_run(Connection* conn) const {
    if (assignments_.empty()) {
        Status bad = usage("updater on \"" + table_.name() + "\" sets no column");
        if (auto db = db_impl())
            db->core->report(bad);
        return Result(bad, 0);
    }
    return run(conn, nullptr);
}

// ---- Deleter

Deleter& Deleter::where(Criterion criterion) {
    where_ = std::move(criterion);
    invalidate();
    return *this;
}

// An empty criterion leaves WHERE out, and the statement then deletes every row of the table.
void Deleter::build_sql(detail::RenderContext& ctx) const {
    ctx.qualify = false;
    ctx.sql = "DELETE FROM " + Dialect::quote_identifier(table_.name());
    if (!where_.empty()) {
        ctx.sql += " WHERE ";
        detail::render(*where_.expr().node(), ctx);
    }
}

Result Deleter::execute(Connection& conn) const {
    return run(&conn, nullptr);
}
Result Deleter::execute() const {
    return run(nullptr, nullptr);
}

// ---- Selector

Selector::Selector(Database db) : db_(std::move(db)) {}

// A selector may name several tables or none, so the database is the one it was built with, not
// that of a table.
std::shared_ptr<detail::DatabaseImpl> Selector::db_impl() const {
    return db_.impl();
}

Selector& Selector::select(Expr item) {
    items_.push_back(std::move(item));
    invalidate();
    return *this;
}

Selector& Selector::from(const Table& table) {
    from_.push_back(table);
    invalidate();
    return *this;
}

Selector& Selector::where(Criterion criterion) {
    where_ = std::move(criterion);
    invalidate();
    return *this;
}

Selector& Selector::distinct(bool on) {
    distinct_ = on;
    invalidate();
    return *this;
}

Selector& Selector::order_by(Expr item, bool descending) {
    // Order items add up: the first one sorts, and later ones decide between equal rows.
    order_.emplace_back(std::move(item), descending);
    invalidate();
    return *this;
}

// Zero is a real limit and gives no rows; a negative number leaves the clause out.
Selector& Selector::limit(long n) {
    limit_ = n;
    invalidate();
    return *this;
}

void Selector::build_sql(detail::RenderContext& ctx) const {
    // Items, criterion and order are rendered first to learn the tables that FROM must name.
    ctx.qualify = true;
    std::string head = distinct_ ? "SELECT DISTINCT " : "SELECT ";
    ctx.sql.clear();
    if (items_.empty()) {
        ctx.sql += "*";
    } else {
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (i)
                ctx.sql += ", ";
            detail::render(*items_[i].node(), ctx);
        }
    }
    // Only the text is taken out of ctx; its parameters and tables stay and go on growing with the
    // tail. The clear is needed because a moved-from string has no specified content.
    std::string items = std::move(ctx.sql);
    ctx.sql.clear();
    if (!where_.empty()) {
        ctx.sql += " WHERE ";
        detail::render(*where_.expr().node(), ctx);
    }
    if (!order_.empty()) {
        ctx.sql += " ORDER BY ";
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (i)
                ctx.sql += ", ";
            detail::render(*order_[i].first.node(), ctx);
            if (order_[i].second)
                ctx.sql += " DESC";
        }
    }
    if (limit_ >= 0)
        ctx.sql += " LIMIT " + std::to_string(limit_);
    std::string tail = std::move(ctx.sql);

    // FROM holds no values, so putting it between items and criterion keeps the numbering.
    std::vector<std::pair<std::string, std::string>> tables; // qualifier, name
    // The qualifier is the key, not the name: one table under two tags is listed twice, as a join
    // with itself needs, while a table given to from and also used in an item is listed once.
    auto add = [&](const std::string& q, const std::string& name) {
        for (auto& t : tables)
            if (t.first == q)
                return;
        tables.emplace_back(q, name);
    };
    // Tables given to from come first, in call order. They also cover tables that no expression
    // mentions, as in a plain SELECT *.
    for (const Table& t : from_)
        add(t.tag().empty() ? t.name() : t.tag(), t.name());
    for (auto& [q, name] : ctx.tables)
        add(q, name);
    std::string from;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        from += i ? ", " : " FROM ";
        from += Dialect::quote_identifier(tables[i].second);
        // A table users tagged u is listed with its name and then u; without a tag both strings
        // are equal and the name stands alone.
        if (tables[i].first != tables[i].second)
            from += " " + Dialect::quote_identifier(tables[i].first);
    }
    ctx.sql = head + items + from + tail;
}

Reader Selector::reader(Connection& conn) const {
    return read_on(&conn);
}
Reader Selector::reader() const {
    return read_on(nullptr);
}

// The rows are all in memory before the Reader exists, so it needs no connection and outlives
// changes to the selector. After a failed run it gets the status and no rows.
Reader Selector::read_on(Connection* conn) const {
    std::shared_ptr<const detail::ResultSet> rows;
    Result r = run(conn, &rows);
    auto db = db_impl();
    return Reader(r.is_valid() ? rows : nullptr, r.status(), db ? db->core->handler : nullptr);
}

// ---- Reader

Reader::Reader() = default;

Reader::Reader(std::shared_ptr<const detail::ResultSet> rows, Status status, ErrorHandler handler)
    : rows_(std::move(rows)), status_(std::move(status)), handler_(std::move(handler)) {}

Status Reader::status() const {
    return status_;
}

// row_ counts from 1, and 0 means before the first row. With two rows it goes 1, 2, 3 and stays at
// 3, where next keeps returning false.
bool Reader::next() {
    if (!rows_ || row_ >= rows_->rows.size()) {
        row_ = rows_ ? rows_->rows.size() + 1 : 1;
        return false;
    }
    ++row_;
    column_ = 0;
    return true;
}

std::size_t Reader::row_count() const {
    return rows_ ? rows_->rows.size() : 0;
}

std::size_t Reader::column_count() const {
    return rows_ ? rows_->column_names.size() : 0;
}

// The status is stored before the handler runs, so it is kept even if the handler throws. A later
// good read does not clear it, so one check after a chain of >> is enough.
void Reader::fail(Status s) {
    status_ = s;
    if (handler_)
        handler_(s);
}

// Returns the current column and moves past it, even if the caller then finds that the value does
// not fit; the next >> reads the next column. The pointer is good for as long as rows_ holds the
// set.
const Value* Reader::take(const char* what) {
    if (!rows_ || row_ == 0 || row_ > rows_->rows.size()) {
        fail(usage(std::string("reading ") + what + " without a current row"));
        return nullptr;
    }
    const auto& row = rows_->rows[row_ - 1];
    if (column_ >= row.size()) {
        fail(usage(std::string("reading ") + what + " past the last column (" +
                   std::to_string(row.size()) + ")"));
        return nullptr;
    }
    return &row[column_++];
}

// Looks at the coming column without taking it, so call it before the >> that reads the value.
// Without a current row or a column left it returns false and reports nothing.
bool Reader::is_null() const {
    if (!rows_ || row_ == 0 || row_ > rows_->rows.size())
        return false;
    const auto& row = rows_->rows[row_ - 1];
    return column_ < row.size() && std::holds_alternative<Null>(row[column_]);
}

Reader& Reader::skip() {
    take("a column");
    return *this;
}

namespace {

// Integer view of a value; false when it has none.
bool as_integer(const Value& v, std::int64_t& out) {
    // NULL reads as 0; a caller who must tell the two apart asks is_null first.
    if (std::holds_alternative<Null>(v)) {
        out = 0;
        return true;
    }
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        out = *i;
        return true;
    }
    if (auto* d = std::get_if<double>(&v)) {
        // Only whole numbers pass: 12.0 gives 12, while 12.5 fails. The bounds lie just inside the
        // 64-bit range of about 9.223e18, so the cast cannot overflow.
        if (!std::isfinite(*d) || std::trunc(*d) != *d || *d < -9.2e18 || *d > 9.2e18)
            return false;
        out = static_cast<std::int64_t>(*d);
        return true;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        const char* b = s->data();
        const char* e = b + s->size();
        // Tried first because it is exact: 9223372036854775807 would be rounded as a double. The
        // whole text must be used up, or the digits before the rest would pass as the value.
        auto [p, ec] = std::from_chars(b, e, out);
        if (ec == std::errc() && p == e)
            return true;
        // Numeric texts such as "12.0" from a server's numeric type.
        char* end = nullptr;
        std::string copy = *s;
        // For "12.0" from_chars stops at the point, strtod reads it all, and the call below turns
        // 12.0 into 12; "12.5" is refused there.
        double d = std::strtod(copy.c_str(), &end);
        if (!copy.empty() && end == copy.c_str() + copy.size())
            return as_integer(Value(d), out);
        return false;
    }
    return false;
}

bool as_double(const Value& v, double& out) {
    if (std::holds_alternative<Null>(v)) {
        out = 0;
        return true;
    }
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        // Integers beyond 2 to the power of 53 may be rounded here.
        out = static_cast<double>(*i);
        return true;
    }
    if (auto* d = std::get_if<double>(&v)) {
        out = *d;
        return true;
    }
    if (auto* s = std::get_if<std::string>(&v)) {
        char* end = nullptr;
        out = std::strtod(s->c_str(), &end);
        // The empty text needs its own test: strtod stops at its start, which is also its end, and
        // it would pass as 0.
        return !s->empty() && end == s->c_str() + s->size();
    }
    return false;
}

// Refuses instead of wrapping: for std::uint16_t 65535 fits, but 65536 and -1 do not. out is
// written only on success.
template <typename T> bool as_int_of(const Value& v, T& out) {
    std::int64_t i = 0;
    if (!as_integer(v, i))
        return false;
    // The upper limit is compared only if it fits 64 signed bits; that of an unsigned 64-bit type
    // would turn into -1 and refuse every value from 0 up.
    if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (std::numeric_limits<T>::max() <= std::numeric_limits<std::int64_t>::max() &&
         i > static_cast<std::int64_t>(std::numeric_limits<T>::max())))
        return false;
    out = static_cast<T>(i);
    return true;
}

Status mismatch(const char* what) {
    return Status(Code::type_mismatch, std::string("column value does not fit ") + what);
}

} // namespace

// Converts into a temporary, so v keeps its old value when the read fails. what names the type in
// either error message.
template <typename T> Reader& Reader::read_int(T& v, const char* what) {
    if (const Value* val = take(what)) {
        T t{};
        if (as_int_of(*val, t))
            v = t;
        else
            fail(mismatch(what));
    }
    return *this;
}

Reader& Reader::operator>>(std::int16_t& v) { return read_int(v, "a 16-bit integer"); }
Reader& Reader::operator>>(std::uint16_t& v) { return read_int(v, "an unsigned 16-bit integer"); }
Reader& Reader::operator>>(std::int32_t& v) { return read_int(v, "a 32-bit integer"); }
Reader& Reader::operator>>(std::uint32_t& v) { return read_int(v, "an unsigned 32-bit integer"); }
Reader& Reader::operator>>(std::int64_t& v) { return read_int(v, "a 64-bit integer"); }

Reader& Reader::operator>>(double& v) {
    if (const Value* val = take("a double")) {
        double d = 0;
        if (as_double(*val, d))
            v = d;
        else
            fail(mismatch("a floating-point number"));
    }
    return *this;
}

Reader& Reader::operator>>(float& v) {
    if (const Value* val = take("a float")) {
        double d = 0;
        if (as_double(*val, d))
            v = static_cast<float>(d);
        else
            fail(mismatch("a floating-point number"));
    }
    return *this;
}

// Every kind of value is accepted: a blob gives its bytes, NULL an empty text, and a number the
// text that literal_text makes of it. Only a missing row or column fails.
Reader& Reader::operator>>(std::string& v) {
    if (const Value* val = take("a text")) {
        if (auto* s = std::get_if<std::string>(val))
            v = *s;
        else if (auto* b = std::get_if<Blob>(val))
            v.assign(b->view());
        else if (std::holds_alternative<Null>(*val))
            v.clear();
        else
            v = detail::literal_text(*val);
    }
    return *this;
}

// A text is taken over as bytes and NULL empties v, but a number is a mismatch.
Reader& Reader::operator>>(Blob& v) {
    if (const Value* val = take("a blob")) {
        if (auto* b = std::get_if<Blob>(val))
            v = *b;
        else if (auto* s = std::get_if<std::string>(val))
            v = Blob(std::string_view(*s));
        else if (std::holds_alternative<Null>(*val))
            v.clear();
        else
            fail(mismatch("a blob"));
    }
    return *this;
}

// Copies the value unconverted, so NULL arrives as Null and not as 0 or an empty text.
Reader& Reader::operator>>(Value& v) {
    if (const Value* val = take("a value"))
        v = *val;
    return *this;
}

} // namespace dbkit
