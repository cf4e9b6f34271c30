// Internals shared by the kit's units: expression nodes, rendering, and the objects behind the
// handles. Not for callers.
#pragma once

#include "dbkit/backend.h"
#include "dbkit/database.h"
#include "dbkit/expr.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dbkit::detail {

struct ExprNode {
    enum class Kind {
        literal,     // value
        host_var,    // var
        column,      // text = column name, qualifier = tag or table name, table = table name
        all_columns, // qualifier.*
        raw,         // text = fixed SQL
        prefix,      // text = operator ("NOT"), args[0]
        postfix,     // text = operator ("IS NULL"), args[0]
        binary,      // text = operator, args[0], args[1]
        function,    // text = name, args (none: "*")
        like,        // args[0] LIKE args[1] [ESCAPE args[2]]
        in_list,     // args[0] IN (args[1], ...)
    };
    Kind kind = Kind::literal;
    Value value;
    std::optional<HostVar> var;
    std::string text;
    std::string qualifier;
    std::string table;
    std::vector<std::shared_ptr<const ExprNode>> args;
};

// Collects SQL text and the parameters it refers to.
struct RenderContext {
    explicit RenderContext(const Dialect& d) : dialect(d) {}
    const Dialect& dialect;
    bool qualify = true; // "tag"."column" (selections) or "column" (update, delete)
    std::string sql;
    std::vector<const ExprNode*> params;
    std::map<std::string, std::string> tables; // qualifier -> table name, for FROM
};

void render(const ExprNode& node, RenderContext& ctx);
// The current value of a parameter node (literal or host variable).
Value param_value(const ExprNode& node);
// A value written as an SQL literal, for logs only.
std::string literal_text(const Value& v);
// A statement as an error message quotes it: long ones cut, so that a report stays readable.
std::string statement_text(const std::string& sql);

struct DbCore {
    BackendKind kind = BackendKind::sqlite;
    Dialect dialect{BackendKind::sqlite};
    OpenParams params;
    ErrorHandler handler;
    bool auto_commit = true;

    void report(const Status& s) const {
        if (!s.is_valid() && handler)
            handler(s);
    }
};

struct ConnectionImpl {
    std::shared_ptr<DbCore> core;
    std::weak_ptr<DatabaseImpl> db;
    std::unique_ptr<BackendConnection> backend;
    bool auto_commit = true;

    // Readies the session for a statement: connected, and inside a transaction when one is
    // wanted. An error status has not been reported yet.
    Status prepare(bool writing);
    // Runs one statement; reports and returns its status.
    Status run(const std::string& sql, const std::vector<Value>& params, bool writing,
               ResultSet* rows, long long* affected);
};

struct DatabaseImpl {
    std::shared_ptr<DbCore> core;
    Status status;
    std::shared_ptr<ConnectionImpl> own; // the database's own connection

    std::shared_ptr<ConnectionImpl> new_connection(bool auto_commit, Status& status) const;
    std::shared_ptr<ConnectionImpl> own_connection();
};

} // namespace dbkit::detail
