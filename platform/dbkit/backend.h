// The one small interface behind which each client library sits (SQLite, PostgreSQL). The
// kit's classes compose SQL and parameters; a backend prepares, runs and fetches.
#pragma once

#include "dbkit/database.h"
#include "dbkit/status.h"
#include "dbkit/value.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbkit::detail {

// Every row of one run, fetched at once so that the statement is free to run again.
struct ResultSet {
    std::vector<std::string> column_names;
    std::vector<std::vector<Value>> rows;
};

struct OpenParams {
    std::string server;
    std::string user;
    std::string password;
    std::string database;
    std::string properties;
};

class BackendConnection {
public:
    virtual ~BackendConnection() = default;

    // Opens a transaction when none is open and the statement about to run needs one. SQLite
    // opens it at the first writing statement (BEGIN IMMEDIATE: the write lock is taken at once,
    // so a transaction never fails half-way on a stale snapshot) and lets reads before it see
    // the latest committed rows; PostgreSQL opens it at the first statement of any kind.
    virtual Status begin_if_needed(bool writing) = 0;
    virtual bool in_transaction() const = 0;
    virtual Status commit() = 0;
    virtual Status rollback() = 0;

    // Runs a statement with one value per placeholder. The backend keeps it prepared, keyed by
    // its text. rows (when not null) receives every row; affected the count of rows changed.
    virtual Status run(const std::string& sql, const std::vector<Value>& params, ResultSet* rows,
                       long long* affected) = 0;
    // Runs fixed SQL text without parameters (it may hold several statements on SQLite).
    virtual Status execute_sql(std::string_view sql) = 0;
    // Whether the table exists (schema search path on PostgreSQL).
    virtual Status table_exists(const std::string& name, bool& exists) = 0;
    // Whether the connection is still usable.
    virtual bool is_open() const = 0;
};

// Each leaves a reason in status and returns null when it cannot open.
std::unique_ptr<BackendConnection> open_sqlite(const OpenParams& params, Status& status);
std::unique_ptr<BackendConnection> open_postgres(const OpenParams& params, Status& status);

} // namespace dbkit::detail
