// Expressions and criteria of statements. An expression is an immutable tree; values in it
// (literals and host variables) always become bound parameters of the statement, and only the
// identifiers of the caller's own schema (tables, columns, tags) are written into its SQL.
#pragma once

#include "dbkit/value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbkit {

namespace detail {
struct ExprNode;
}

class Dialect;

class Expr {
public:
    // The SQL NULL.
    Expr();
    // Literal values: copied into the expression and sent as parameters.
    Expr(std::int16_t v);
    Expr(std::uint16_t v);
    Expr(int v);
    Expr(unsigned v);
    Expr(long v);
    Expr(unsigned long v);
    Expr(long long v);
    Expr(float v);
    Expr(double v);
    Expr(const char* v);
    Expr(std::string v);
    Expr(std::string_view v);
    Expr(Blob v);
    Expr(Value v);
    // A host variable (see bind()): read each time the statement executes.
    Expr(HostVar v);

    bool empty() const { return node_ == nullptr; }
    const std::shared_ptr<const detail::ExprNode>& node() const { return node_; }
    explicit Expr(std::shared_ptr<const detail::ExprNode> node) : node_(std::move(node)) {}

    // Printable SQL in the given dialect with the parameter values written in as quoted
    // literals: for logs and debugging only, never executed.
    std::string as_string(const Dialect& dialect) const;

private:
    std::shared_ptr<const detail::ExprNode> node_;
};

// A boolean expression. The empty criterion (default-constructed) selects every row; joining
// with an empty criterion by && or || yields the other side.
class Criterion {
public:
    Criterion() = default;
    explicit Criterion(Expr e) : expr_(std::move(e)) {}
    bool empty() const { return expr_.empty(); }
    const Expr& expr() const { return expr_; }
    std::string as_string(const Dialect& dialect) const { return expr_.as_string(dialect); }

private:
    Expr expr_{std::shared_ptr<const detail::ExprNode>()};
};

// Comparisons.
Criterion operator==(const Expr& a, const Expr& b);
Criterion operator!=(const Expr& a, const Expr& b);
Criterion operator<(const Expr& a, const Expr& b);
Criterion operator<=(const Expr& a, const Expr& b);
Criterion operator>(const Expr& a, const Expr& b);
Criterion operator>=(const Expr& a, const Expr& b);
// Logic.
Criterion operator&&(const Criterion& a, const Criterion& b);
Criterion operator||(const Criterion& a, const Criterion& b);
Criterion operator!(const Criterion& a);
Criterion is_null(const Expr& e);
Criterion is_not_null(const Expr& e);
// LIKE with the pattern as given: % and _ are wildcards and no character escapes (the same on
// every backend; PostgreSQL's default backslash escape is switched off).
Criterion like(const Expr& e, const Expr& pattern);
// LIKE with an escape character: escape followed by %, _ or itself matches that character.
Criterion like(const Expr& e, const Expr& pattern, char escape);
// e IN (v1, v2, ...): one comparison for any number of values, each a parameter; an empty list
// selects no row.
Criterion in_list(const Expr& e, const std::vector<Expr>& values);
// The pattern that matches exactly `text` under like(e, pattern, escape).
std::string like_escape(std::string_view text, char escape = '\\');
// Criterion from fixed SQL text of the caller's code ("0 = 0", "0 = 1"); never from input.
Criterion sql_criterion(std::string_view fixed_sql);
inline Criterion always_true() {
    return sql_criterion("0 = 0");
}
inline Criterion always_false() {
    return sql_criterion("0 = 1");
}

// Functions for selections.
Expr count_all();          // count(*)
Expr count(const Expr& e); // count(e)
Expr max(const Expr& e);
Expr min(const Expr& e);
Expr sum(const Expr& e);
// Expression from fixed SQL text of the caller's code; never from input.
Expr sql_expr(std::string_view fixed_sql);

} // namespace dbkit
