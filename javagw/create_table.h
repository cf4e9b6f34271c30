// create_table: the CREATE TABLE statement of a schema in the SQL of the server in use, written
// with the phrases of that server's phrase book, with its storage and lock clauses, run and
// followed by the statements that leave the rights on the new table to its owner alone.
//
// The server kind comes from QX_DB_SERVER_TYPE ("informix" when unset); the statements of
// "informix" and "OCI" are built as those servers take them. Those two servers are not available
// here: on a connection to the embedded server or to PostgreSQL, the statements run are those of
// that server ("sqlite", "postgres"), whose tables size themselves and which keep no per-user
// rights (SQLite) or need only the rights of PUBLIC revoked (PostgreSQL, whose owner holds all).
#pragma once

#include "dbkit/dbkit.h"

#include <map>
#include <string>
#include <vector>

namespace javagw {

// The extent sizes of a new table; a storage clause is written only when both are non-zero.
struct Storage {
    unsigned long first_extent = 0;
    unsigned long next_extent = 0;
};

// 0 asks for row locks (a clause on Informix only); any other value leaves the server's default.
using LockGranularity = int;
inline constexpr LockGranularity ROW_LOCKS = 0;

// The value types of columns, as the database kit numbers them: 17 a character string, 18 a
// binary string; 0 and numbers above 18 have no SQL type.
inline constexpr int VALUE_TYPE_STRING = 17;
inline constexpr int VALUE_TYPE_BLOB = 18;

struct TableColumn {
    std::string name;
    int value_type = VALUE_TYPE_STRING;
    long length = 0; // storage length
    bool nullable = true;
};
using TableSchema = std::vector<TableColumn>;
// A schema of the kit: text 17, blob 18, integer 7, bigint 12, real 11.
TableSchema table_schema(const dbkit::Schema& schema);

// One server's phrases, by number.
class PhraseBook {
public:
    explicit PhraseBook(std::map<int, std::string> phrases) : phrases_(std::move(phrases)) {}
    // The phrase `key`; empty when the server has none.
    const std::string& operator[](int key) const;
    // The phrase book of a server kind ("informix", "OCI", "sqlite", "postgres"); the
    // embedded server's for any other.
    static const PhraseBook& of(const std::string& server_kind);

private:
    std::map<int, std::string> phrases_;
};

// The server kind of the last table created: QX_DB_SERVER_TYPE, or "informix".
extern std::string db_server_type;
// The kind whose statements run on `connection`'s server.
std::string server_kind_of(const dbkit::Connection& connection);

// The statements that create `name` on `server_kind`, in order: CREATE TABLE, then the grant and
// the revoke. False, with the reason in `why` (and a column's on standard error), when a column
// or the storage clause has no form on that server: nothing is to be run then.
bool create_table_statements(const std::string& name, const TableSchema& schema,
                             const Storage& storage, LockGranularity lock,
                             const PhraseBook& phrases, const std::string& server_kind,
                             int blobs_in_root, std::vector<std::string>& statements,
                             std::string& why);

// The long form: sets db_server_type, builds the statements of the connection's server and runs
// them in order, each only when the one before succeeded. The status of the last statement run;
// one that is not valid, and no statement run, when the statements cannot be built.
dbkit::Status create_table(const std::string& name, const TableSchema& schema,
                           const Storage& storage, LockGranularity lock, const PhraseBook& phrases,
                           dbkit::Connection& connection, int blobs_in_root);
// The short form: the kit creates the table from its schema, then the same rights statements.
dbkit::Status create_table(const std::string& name, const dbkit::Schema& schema,
                           dbkit::Connection& connection);

// The SQL type of one column on `server_kind`; false when it has none.
bool sql_column_type(const TableColumn& column, const PhraseBook& phrases,
                     const std::string& server_kind, int blobs_in_root, std::string& out);
// Appends phrase 207, the length in decimal and phrase 208.
void sql_length_suffix(std::string& text, long length, const PhraseBook& phrases);

} // namespace javagw
