// Table creation in the SQL of the server in use.
#include "create_table.h"

#include "vqa/installation.h"

#include <cstdio>
#include <iostream>

namespace javagw {

// Turns a list of typed columns into a CREATE TABLE statement and the rights statements that
// follow it, and runs them on a dbkit connection. The long create_table settles the server kind
// from the connection, picks a phrase book for it, and has create_table_statements build the
// complete text, column by column through sql_column_type, before the first statement is sent. The
// short form leaves CREATE TABLE to the kit and adds just the rights. The phrase books are
// constant and shared; the one piece of changing state is the string below, which the long form
// sets on each call.
std::string db_server_type;

namespace {

// The words and punctuation every kind shares; the type names differ.
std::map<int, std::string> common_phrases() {
    // Two pairs of brackets are kept apart by use: 203 and 205 enclose the column list, 207 and
    // 208 enclose a length.
    return {{56, "create"}, {58, "table"}, {196, " "}, {203, "("}, {67, "not null"},
            {204, ","},     {205, ")"},    {207, "("}, {208, ")"}};
}

// The shared phrases go in first and insert keeps an existing key, so a server's entry under a
// shared number would be dropped, not replace it.
std::map<int, std::string> with(std::map<int, std::string> types) {
    std::map<int, std::string> all = common_phrases();
    all.insert(types.begin(), types.end());
    return all;
}

// Compares without regard to case, so "oci" matches "OCI". The lengths are compared first, which
// keeps name[i] inside the literal in the loop.
bool is_kind(const std::string& kind, const char* name) {
    if (kind.size() != std::char_traits<char>::length(name))
        return false;
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
    for (std::size_t i = 0; i < kind.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(kind[i])) !=
            std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

enum class Kind { informix, oci, sqlite, postgres, other };

// The whole word must match; an empty or unknown string gives Kind::other. PhraseBook::of answers
// that kind with the SQLite book, while sql_column_type refuses it the types whose form depends on
// the server.
Kind kind_of(const std::string& server_kind) {
    if (is_kind(server_kind, "informix"))
        return Kind::informix;
    if (is_kind(server_kind, "OCI"))
        return Kind::oci;
    if (is_kind(server_kind, "sqlite"))
        return Kind::sqlite;
    if (is_kind(server_kind, "postgres"))
        return Kind::postgres;
    return Kind::other;
}

// CREATE TABLE and the PostgreSQL REVOKE must both spell the table through this function:
// PostgreSQL folds unquoted names to lower case, so a quoted Abc and a bare Abc would be two
// different tables.
std::string identifier(const std::string& name, Kind kind) {
    // Our own servers take any name quoted; the others' statements carry the names as given,
    // the gateway's own constants.
    return kind == Kind::sqlite || kind == Kind::postgres ? dbkit::Dialect::quote_identifier(name)
                                                          : name;
}

// The statements that leave every right on the new table to its owner alone.
void add_rights_statements(const std::string& name, Kind kind, std::vector<std::string>& out) {
    switch (kind) {
    case Kind::sqlite:
        break; // an embedded database has no users
    case Kind::postgres:
        // The owner, the gateway's own user, holds every right already.
        out.push_back("REVOKE ALL ON " + identifier(name, kind) + " FROM PUBLIC");
        break;
    default:
        // The create_table functions pass just the SQLite or PostgreSQL kind, so this pair reaches
        // callers that build their list with create_table_statements for another kind.
        out.push_back("grant all on " + name + " to informix with grant option");
        out.push_back("revoke all on " + name + " from public");
        break;
    }
}

} // namespace

// Unlike std::map's own operator, a lookup adds no entry. A missing number yields a reference to
// one static empty string, which sql_column_type reads as "this server has no such type".
const std::string& PhraseBook::operator[](int key) const {
    static const std::string none;
    const auto it = phrases_.find(key);
    return it == phrases_.end() ? none : it->second;
}

// The books are local statics: the first call builds all four, whichever is asked for, and the
// references returned stay good until the program ends.
const PhraseBook& PhraseBook::of(const std::string& server_kind) {
    static const PhraseBook informix(with({{170, "smallint"},
                                           {171, "integer"},
                                           {172, "float"},
                                           {173, "decimal(20)"},
                                           {174, "char"},
                                           {175, "varchar"},
                                           {178, "date"},
                                           {180, "datetime hour to second"},
                                           {182, "datetime year to fraction"},
                                           {185, "money"},
                                           {187, "text"},
                                           {188, "byte"}}));
    // There is no 170, 174 or 178 here because sql_column_type asks for 168 or 171, 175 or 187,
    // and 182 instead when the kind is OCI.
    static const PhraseBook oci(with({{168, "number(5)"},
                                      {171, "number(10)"},
                                      {172, "float"},
                                      {173, "number(20)"},
                                      {175, "varchar2"},
                                      {176, "raw"},
                                      {180, "date"},
                                      {182, "date"},
                                      {185, "number(19,4)"},
                                      {187, "long"},
                                      {188, "long raw"}}));
    // Without 178, 180, 182 and 185, value types 13 to 16 have no form here, and a table with such
    // a column is refused. The PostgreSQL book has the same gaps.
    static const PhraseBook sqlite(with({{170, "smallint"},
                                         {171, "integer"},
                                         {172, "real"},
                                         {173, "integer"},
                                         {174, "varchar"},
                                         {175, "varchar"},
                                         {187, "text"},
                                         {188, "blob"}}));
    static const PhraseBook postgres(with({{170, "smallint"},
                                           {171, "integer"},
                                           {172, "double precision"},
                                           {173, "bigint"},
                                           {174, "varchar"},
                                           {175, "varchar"},
                                           {187, "text"},
                                           {188, "bytea"}}));
    switch (kind_of(server_kind)) {
    case Kind::informix:
        return informix;
    case Kind::oci:
        return oci;
    case Kind::postgres:
        return postgres;
    default:
        return sqlite;
    }
}

TableSchema table_schema(const dbkit::Schema& schema) {
    TableSchema out;
    for (const dbkit::ColumnSpec& c : schema.columns) {
        TableColumn t;
        t.name = c.name;
        t.length = c.length;
        t.nullable = c.nullable;
        // There is no default branch: a column type not listed would keep TableColumn's initial
        // value type, 17.
        switch (c.type) {
        case dbkit::ColumnType::text:
            t.value_type = VALUE_TYPE_STRING;
            break;
        case dbkit::ColumnType::blob:
            t.value_type = VALUE_TYPE_BLOB;
            break;
        case dbkit::ColumnType::integer:
            t.value_type = 7;
            break;
        case dbkit::ColumnType::bigint:
            t.value_type = 12;
            break;
        case dbkit::ColumnType::real:
            t.value_type = 11;
            break;
        }
        out.push_back(t);
    }
    return out;
}

// A connection whose database is not valid counts as SQLite; validity is tested before the kind is
// asked for.
std::string server_kind_of(const dbkit::Connection& connection) {
    const dbkit::Database db = connection.database();
    return db.is_valid() && db.kind() == dbkit::BackendKind::postgres ? "postgres" : "sqlite";
}

// Appends to what is there: "varchar" with length 40 becomes "varchar(40)". A 64-bit long needs at
// most 20 characters, so the buffer holds any length.
void sql_length_suffix(std::string& text, long length, const PhraseBook& phrases) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%ld", length);
    text += phrases[207];
    text += buffer;
    text += phrases[208];
}

// Works down the value types, returning at the first match. The numeric and time types tested
// before the kind check need just a phrase in the book, so even an unknown server gets them.
// Whenever the result is false, `out` is left empty.
bool sql_column_type(const TableColumn& column, const PhraseBook& phrases,
                     const std::string& server_kind, int blobs_in_root, std::string& out) {
    const Kind kind = kind_of(server_kind);
    // Our own servers write as Informix does, but keep binary strings in their binary type.
    const bool ours = kind == Kind::sqlite || kind == Kind::postgres;
    const bool oci = kind == Kind::oci;
    const long n = column.length;
    const int t = column.value_type;
    auto phrase = [&](int key) {
        out = phrases[key];
        return !out.empty();
    };
    auto sized = [&](int key) {
        if (!phrase(key))
            return false;
        sql_length_suffix(out, n, phrases);
        return true;
    };
    out.clear();
    if (t >= 6 && t <= 10)
        return phrase(171);
    if (t == 11)
        return phrase(172);
    if (t == 12)
        return phrase(173);
    if (t == 13)
        return phrase(185);
    if (t == 15)
        return phrase(182);
    if (t == 16)
        return phrase(180);
    // The rows that depend on the server kind have no form on a kind of no row.
    if (kind == Kind::other || t < 1 || t > 18)
        return false;
    // Types 6 to 13, 15 and 16 have returned by now, so what remains is 1 to 5, 14, 17 and 18, and
    // this test means 1 or 2.
    if (t <= 2)
        return phrase(oci ? 168 : 170);
    if (t <= 5)
        return phrase(oci ? 171 : 170);
    if (t == 14)
        return phrase(oci ? 182 : 178);
    if (t == VALUE_TYPE_STRING) {
        // With the Informix book, length 200 gives varchar(200), 4000 gives char(4000) and 40000
        // gives text. On OCI, 2000 gives varchar2(2000) and 2001 gives long.
        if (oci)
            return n <= 2000 ? sized(175) : phrase(187);
        // TableColumn's length starts at 0, and PostgreSQL rejects varchar(0), so a string without
        // a length becomes the unbounded text type.
        if (n <= 0 && ours)
            return phrase(187);
        return n <= 255 ? sized(175) : n <= 32767 ? sized(174) : phrase(187);
    }
    // A binary string.
    if (oci)
        return n <= 255 ? sized(176) : phrase(188);
    if (ours)
        return phrase(188);
    // Just Informix gets this far. Length 100 gives char(100); 40000 gives byte, or "byte in
    // rootbls" when blobs_in_root is non-zero.
    if (n <= 32767)
        return sized(174);
    if (!phrase(188))
        return false;
    if (blobs_in_root)
        out += " in rootbls";
    return true;
}

// For Informix, a non-null column id of type 7 and a nullable string column name of length 40
// give: create table t (id integer not null, name varchar(40)), with any storage and lock clauses
// after the closing bracket.
bool create_table_statements(const std::string& name, const TableSchema& schema,
                             const Storage& storage, LockGranularity lock,
                             const PhraseBook& phrases, const std::string& server_kind,
                             int blobs_in_root, std::vector<std::string>& statements,
                             std::string& why) {
    statements.clear();
    const Kind kind = kind_of(server_kind);
    const std::string& blank = phrases[196];
    std::string sql =
        phrases[56] + blank + phrases[58] + blank + identifier(name, kind) + blank + phrases[203];
    for (std::size_t i = 0; i < schema.size(); ++i) {
        const TableColumn& c = schema[i];
        std::string type;
        if (!sql_column_type(c, phrases, server_kind, blobs_in_root, type)) {
            // A number outside 1 to 18 is unknown on any server and is also reported on standard
            // error; otherwise the type exists but this server has no form for it.
            if (c.value_type < 1 || c.value_type > 18) {
                std::cerr << "datatype: Unknown or missing type for column " << c.name << "\n";
                why = "datatype: Unknown or missing type for column " + c.name;
            } else {
                why = "the server type \"" + server_kind + "\" has no type for column " + c.name;
            }
            return false;
        }
        sql += identifier(c.name, kind) + blank + type;
        if (!c.nullable)
            sql += blank + phrases[67];
        if (i + 1 < schema.size())
            sql += phrases[204] + blank;
    }
    sql += phrases[205];
    // Extents 16 and 8 give " extent size 16 next size 8" on Informix and " storage (initial 16K
    // next 8K)" on OCI. If either is zero the clause is skipped, so an unknown kind is refused
    // here only when both are set.
    if (storage.first_extent != 0 && storage.next_extent != 0) {
        const std::string first = std::to_string(storage.first_extent);
        const std::string next = std::to_string(storage.next_extent);
        if (kind == Kind::informix) {
            sql += " extent size " + first + " next size " + next;
        } else if (kind == Kind::oci) {
            sql += " storage (initial " + first + "K next " + next + "K)";
        } else if (kind == Kind::other) {
            why = "the server type \"" + server_kind + "\" has no storage clause";
            return false;
        }
        // The embedded server and PostgreSQL size their tables themselves.
    }
    if (kind == Kind::informix && lock == ROW_LOCKS)
        sql += " lock mode row";
    // The list is filled only after the last check that can fail, so a false return leaves it
    // empty. The rights statements come second because they name a table that must exist.
    statements.push_back(sql);
    add_rights_statements(name, kind, statements);
    return true;
}

namespace {

// Runs `statements` in order, each only after the one before succeeded; the last one's status.
dbkit::Status run_in_order(const std::vector<std::string>& statements,
                           dbkit::Connection& connection) {
    // An empty list, as the short form has on SQLite, returns this default-constructed status.
    // After a failure nothing here undoes the statements that ran before it.
    dbkit::Status status;
    for (const std::string& sql : statements) {
        status = connection.execute_sql(sql);
        if (!status.is_valid())
            break;
    }
    return status;
}

} // namespace

dbkit::Status create_table(const std::string& name, const TableSchema& schema,
                           const Storage& storage, LockGranularity lock, const PhraseBook& phrases,
                           dbkit::Connection& connection, int blobs_in_root) {
    const char* set = Installation::getenv("QX_DB_SERVER_TYPE");
    // Set before anything can fail, and from the environment alone: it may name Informix while the
    // statements run are SQLite's. An empty variable counts as unset.
    db_server_type = set && *set ? set : "informix";
    // The statements of a server that is not the connection's would not run on it.
    const std::string kind = server_kind_of(connection);
    // The caller's book is used only if it was meant for the connection's kind. With the variable
    // unset and a SQLite connection, informix and sqlite differ, so the built-in SQLite book
    // replaces it.
    const PhraseBook& book =
        kind_of(db_server_type) == kind_of(kind) ? phrases : PhraseBook::of(kind);
    std::vector<std::string> statements;
    std::string why;
    if (!create_table_statements(name, schema, storage, lock, book, kind, blobs_in_root, statements,
                                 why))
        return dbkit::Status(dbkit::Code::invalid_usage, why);
    return run_in_order(statements, connection);
}

dbkit::Status create_table(const std::string& name, const dbkit::Schema& schema,
                           dbkit::Connection& connection) {
    const dbkit::Database db = connection.database();
    const dbkit::Status created = db.create_table(name, schema, connection);
    if (!created.is_valid())
        return created;
    std::vector<std::string> rights;
    add_rights_statements(name, kind_of(server_kind_of(connection)), rights);
    // An invalid status from here means the revoke failed although the table already exists, so a
    // caller cannot take it to mean that no table was made.
    return run_in_order(rights, connection);
}

} // namespace javagw
