// Expression trees, criteria and their rendering as SQL with placeholders.
#include "dbkit/detail.h"

#include <cstdio>

namespace dbkit {

using detail::ExprNode;
using NodePtr = std::shared_ptr<const ExprNode>;

namespace {

// Leaves text and args unset: render() writes only a placeholder for such a node, and
// param_value() hands its value back when the parameters are gathered.
NodePtr make_literal(Value v) {
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::literal;
    n->value = std::move(v);
    return n;
}

// Nodes built here carry their content in text and args alone; value and var stay at their
// defaults. The args are shared, not cloned, so one subtree can sit in several expressions, which
// works because nodes are const once they are linked in.
NodePtr make_node(ExprNode::Kind kind, std::string text, std::vector<NodePtr> args) {
    auto n = std::make_shared<ExprNode>();
    n->kind = kind;
    n->text = std::move(text);
    n->args = std::move(args);
    return n;
}

// Judges the tree as it is built. A host variable does not count, even if it holds a null at that
// moment, because its value is read later. An expression without a node gives false.
bool is_null_literal(const Expr& e) {
    return e.node() && e.node()->kind == ExprNode::Kind::literal &&
           std::holds_alternative<Null>(e.node()->value);
}

Criterion compare(const char* op, const Expr& a, const Expr& b) {
    return Criterion(Expr(make_node(ExprNode::Kind::binary, op, {a.node(), b.node()})));
}

// An empty side drops out, so a filter can grow step by step from a default Criterion: empty AND a
// gives a, then a AND b gives "(a AND b)". Two empty sides give an empty criterion again.
Criterion join(const char* op, const Criterion& a, const Criterion& b) {
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    return Criterion(
        Expr(make_node(ExprNode::Kind::binary, op, {a.expr().node(), b.expr().node()})));
}

} // namespace

// The node exists and holds a null literal, so this Expr is not empty(). A default Criterion gets
// its empty state by passing a null pointer instead.
Expr::Expr() : node_(make_literal(Null{})) {}
// The integer constructors store the 64-bit alternative of Value, so code that visits a value
// needs a single integer case.
Expr::Expr(std::int16_t v) : node_(make_literal(std::int64_t{v})) {}
Expr::Expr(std::uint16_t v) : node_(make_literal(std::int64_t{v})) {}
Expr::Expr(int v) : node_(make_literal(std::int64_t{v})) {}
Expr::Expr(unsigned v) : node_(make_literal(std::int64_t{v})) {}
Expr::Expr(long v) : node_(make_literal(std::int64_t{v})) {}
Expr::Expr(unsigned long v) : node_(make_literal(static_cast<std::int64_t>(v))) {}
Expr::Expr(long long v) : node_(make_literal(static_cast<std::int64_t>(v))) {}
Expr::Expr(float v) : node_(make_literal(static_cast<double>(v))) {}
Expr::Expr(double v) : node_(make_literal(v)) {}
// A null pointer becomes the empty string, not the SQL NULL that the default constructor gives.
Expr::Expr(const char* v) : node_(make_literal(std::string(v ? v : ""))) {}
Expr::Expr(std::string v) : node_(make_literal(std::move(v))) {}
Expr::Expr(std::string_view v) : node_(make_literal(std::string(v))) {}
Expr::Expr(Blob v) : node_(make_literal(std::move(v))) {}
Expr::Expr(Value v) : node_(make_literal(std::move(v))) {}
// Only the HostVar is stored, with no value taken from it yet. The variable behind it must
// therefore still exist whenever the expression is executed or printed.
Expr::Expr(HostVar v) {
    auto n = std::make_shared<ExprNode>();
    n->kind = ExprNode::Kind::host_var;
    n->var = v;
    node_ = std::move(n);
}

// Renders with placeholders first, then swaps them for literals. On PostgreSQL, ("id" = $1) with a
// value of 7 becomes ("id" = 7). Host variables show what they hold at the time of this call.
std::string Expr::as_string(const Dialect& dialect) const {
    if (!node_)
        return {};
    detail::RenderContext ctx(dialect);
    detail::render(*node_, ctx);
    // Replace each placeholder, in order, by the literal; placeholders are unique tokens.
    std::string out;
    // A position in ctx.sql, not in out: the search resumes after the last placeholder, so a
    // literal already written that happens to contain "$2" is not mistaken for one.
    std::size_t pos = 0;
    for (std::size_t i = 0; i < ctx.params.size(); ++i) {
        std::string ph = dialect.placeholder(static_cast<int>(i) + 1);
        std::size_t at = ctx.sql.find(ph, pos);
        if (at == std::string::npos)
            break;
        out.append(ctx.sql, pos, at - pos);
        out += detail::literal_text(detail::param_value(*ctx.params[i]));
        pos = at + ph.size();
    }
    out.append(ctx.sql, pos, std::string::npos);
    return out;
}

// In SQL, "x = NULL" is unknown for every row and would select nothing, so a null literal on the
// right becomes IS NULL.
Criterion operator==(const Expr& a, const Expr& b) {
    if (is_null_literal(b))
        return is_null(a);
    return compare("=", a, b);
}
// As with ==, comparing with NULL by "<>" would match no row, hence IS NOT NULL.
Criterion operator!=(const Expr& a, const Expr& b) {
    if (is_null_literal(b))
        return is_not_null(a);
    return compare("<>", a, b);
}
Criterion operator<(const Expr& a, const Expr& b) {
    return compare("<", a, b);
}
Criterion operator<=(const Expr& a, const Expr& b) {
    return compare("<=", a, b);
}
Criterion operator>(const Expr& a, const Expr& b) {
    return compare(">", a, b);
}
Criterion operator>=(const Expr& a, const Expr& b) {
    return compare(">=", a, b);
}
Criterion operator&&(const Criterion& a, const Criterion& b) {
    return join("AND", a, b);
}
Criterion operator||(const Criterion& a, const Criterion& b) {
    return join("OR", a, b);
}
// The empty criterion selects every row, so its negation has to select none. Returning it
// unchanged would turn "no rows" into "all rows".
Criterion operator!(const Criterion& a) {
    if (a.empty())
        return always_false();
    return Criterion(Expr(make_node(ExprNode::Kind::prefix, "NOT", {a.expr().node()})));
}
Criterion is_null(const Expr& e) {
    return Criterion(Expr(make_node(ExprNode::Kind::postfix, "IS NULL", {e.node()})));
}
Criterion is_not_null(const Expr& e) {
    return Criterion(Expr(make_node(ExprNode::Kind::postfix, "IS NOT NULL", {e.node()})));
}
Criterion like(const Expr& e, const Expr& pattern) {
    return Criterion(Expr(make_node(ExprNode::Kind::like, "", {e.node(), pattern.node()})));
}
// The escape character travels as a third arg; its presence is what makes render() write the
// caller's ESCAPE clause. It is bound as a parameter like the pattern.
Criterion like(const Expr& e, const Expr& pattern, char escape) {
    return Criterion(
        Expr(make_node(ExprNode::Kind::like, "",
                       {e.node(), pattern.node(), Expr(std::string(1, escape)).node()})));
}

// args[0] is the tested expression and the values follow from index 1, the layout render() relies
// on. No values means a false condition, because PostgreSQL rejects "IN ()" as a syntax error.
Criterion in_list(const Expr& e, const std::vector<Expr>& values) {
    if (values.empty())
        return always_false();
    std::vector<NodePtr> args{e.node()};
    args.reserve(values.size() + 1);
    for (const Expr& v : values)
        args.push_back(v.node());
    return Criterion(Expr(make_node(ExprNode::Kind::in_list, "", std::move(args))));
}

std::string like_escape(std::string_view text, char escape) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The escape character itself needs escaping too, or one in the text would swallow the
        // character after it. With a backslash, 50%_a becomes 50\%\_a.
        if (c == '%' || c == '_' || c == escape)
            out += escape;
        out += c;
    }
    return out;
}

Criterion sql_criterion(std::string_view fixed_sql) {
    return Criterion(sql_expr(fixed_sql));
}

Expr sql_expr(std::string_view fixed_sql) {
    return Expr(make_node(ExprNode::Kind::raw, std::string(fixed_sql), {}));
}
// An empty argument list is the signal for render() to write "*" between the parentheses.
Expr count_all() {
    return Expr(make_node(ExprNode::Kind::function, "count", {}));
}
Expr count(const Expr& e) {
    return Expr(make_node(ExprNode::Kind::function, "count", {e.node()}));
}
Expr max(const Expr& e) {
    return Expr(make_node(ExprNode::Kind::function, "max", {e.node()}));
}
Expr min(const Expr& e) {
    return Expr(make_node(ExprNode::Kind::function, "min", {e.node()}));
}
Expr sum(const Expr& e) {
    return Expr(make_node(ExprNode::Kind::function, "sum", {e.node()}));
}

namespace detail {

// Walks the tree depth first, left to right, appending to ctx.sql. Parameters are collected in the
// same order as their placeholders appear in the text, which both as_string() and the binding of
// values depend on. ctx.params holds bare pointers into the tree, so the tree must outlive the
// context.
void render(const ExprNode& n, RenderContext& ctx) {
    switch (n.kind) {
    case ExprNode::Kind::literal:
    case ExprNode::Kind::host_var:
        ctx.params.push_back(&n);
        // The node is pushed first, so the size is its number counted from 1. A node that occurs
        // twice in a tree gets two numbers and two entries.
        ctx.sql += ctx.dialect.placeholder(static_cast<int>(ctx.params.size()));
        return;
    case ExprNode::Kind::column:
        if (ctx.qualify && !n.qualifier.empty()) {
            // Records the table for the FROM clause as a side effect of naming a column. emplace
            // keeps the first entry, so repeated columns of one table add nothing.
            ctx.tables.emplace(n.qualifier, n.table);
            ctx.sql += Dialect::quote_identifier(n.qualifier);
            ctx.sql += '.';
        }
        ctx.sql += Dialect::quote_identifier(n.text);
        return;
    case ExprNode::Kind::all_columns:
        if (!n.qualifier.empty()) {
            // Recorded even when qualify is off, unlike a plain column, since a bare "*" would
            // otherwise leave no trace of its table.
            ctx.tables.emplace(n.qualifier, n.table);
            if (ctx.qualify) {
                ctx.sql += Dialect::quote_identifier(n.qualifier);
                ctx.sql += '.';
            }
        }
        ctx.sql += '*';
        return;
    case ExprNode::Kind::raw:
        // Written with no parentheses and no quoting, so operators inside the text bind with
        // whatever surrounds it.
        ctx.sql += n.text;
        return;
    case ExprNode::Kind::prefix:
        ctx.sql += '(';
        ctx.sql += n.text;
        ctx.sql += ' ';
        render(*n.args.at(0), ctx);
        ctx.sql += ')';
        return;
    case ExprNode::Kind::postfix:
        ctx.sql += '(';
        render(*n.args.at(0), ctx);
        ctx.sql += ' ';
        ctx.sql += n.text;
        ctx.sql += ')';
        return;
    case ExprNode::Kind::binary:
        // Every operator node brings its own parentheses, so the SQL groups as the tree does: (a
        // OR b) AND c keeps its meaning without any precedence rules here.
        ctx.sql += '(';
        render(*n.args.at(0), ctx);
        ctx.sql += ' ';
        ctx.sql += n.text;
        ctx.sql += ' ';
        render(*n.args.at(1), ctx);
        ctx.sql += ')';
        return;
    case ExprNode::Kind::function:
        ctx.sql += n.text;
        ctx.sql += '(';
        if (n.args.empty())
            ctx.sql += '*';
        for (std::size_t i = 0; i < n.args.size(); ++i) {
            if (i)
                ctx.sql += ", ";
            render(*n.args[i], ctx);
        }
        ctx.sql += ')';
        return;
    case ExprNode::Kind::in_list:
        ctx.sql += '(';
        render(*n.args.at(0), ctx);
        ctx.sql += " IN (";
        for (std::size_t i = 1; i < n.args.size(); ++i) {
            if (i > 1)
                ctx.sql += ", ";
            render(*n.args[i], ctx);
        }
        ctx.sql += "))";
        return;
    case ExprNode::Kind::like:
        ctx.sql += '(';
        render(*n.args.at(0), ctx);
        ctx.sql += " LIKE ";
        render(*n.args.at(1), ctx);
        if (n.args.size() > 2) {
            ctx.sql += " ESCAPE ";
            render(*n.args[2], ctx);
        } else if (ctx.dialect.kind() == BackendKind::postgres) {
            // PostgreSQL escapes with a backslash unless told otherwise; SQLite has no default.
            ctx.sql += " ESCAPE ''";
        }
        ctx.sql += ')';
        return;
    }
}

std::string statement_text(const std::string& sql) {
    constexpr std::size_t shown = 200;
    if (sql.size() <= shown)
        return sql;
    // A statement of 250 bytes shows its first 200 followed by "... (250 characters)".
    return sql.substr(0, shown) + "... (" + std::to_string(sql.size()) + " characters)";
}

// A host variable is read on each call, so two executions of one tree can send different values.
Value param_value(const ExprNode& n) {
    if (n.kind == ExprNode::Kind::host_var && n.var)
        return n.var->read();
    return n.value;
}

std::string literal_text(const Value& v) {
    struct Visitor {
        std::string operator()(Null) const { return "NULL"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            char buf[64];
            // 17 significant digits are enough to read the same double back; 0.1 shows as
            // 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", d);
            return buf;
        }
        std::string operator()(const std::string& s) const {
            std::string out = "'";
            for (char c : s) {
                // A quote inside the text is doubled, as SQL requires: O'Brien is written
                // 'O''Brien'.
                if (c == '\'')
                    out += '\'';
                out += c;
            }
            return out + "'";
        }
        std::string operator()(const Blob& b) const {
            static const char* hex = "0123456789abcdef";
            std::string out = "X'";
            // Two hex digits per byte, high half first: the bytes 10 and 255 give X'0aff'.
            for (std::uint8_t c : b.bytes()) {
                out += hex[c >> 4];
                out += hex[c & 15];
            }
            return out + "'";
        }
    };
    return std::visit(Visitor{}, v);
}

} // namespace detail
} // namespace dbkit
