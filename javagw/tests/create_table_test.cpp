// The statements of table creation for each server kind, by their text: the servers that are not
// available here are tested so; the embedded one and PostgreSQL also run them (agent table tests).
#include "create_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace javagw {
namespace {

// Three nullable string columns. Their lengths lie on both sides of Informix's 255 limit for
// varchar, so 254 and 255 give varchar while 2000 gives char.
TableSchema agent_table() {
    return {{"agent_name", VALUE_TYPE_STRING, 254, true},
            {"agent_addr", VALUE_TYPE_STRING, 255, true},
            {"supp_classes", VALUE_TYPE_STRING, 2000, true}};
}

// Builds the statements for one kind, taking the phrase book from the same kind name. A refusal
// comes back as a single element, "refused: " and the reason, so a test compares success and
// refusal with one EXPECT_EQ.
std::vector<std::string> statements(const std::string& kind, const TableSchema& schema,
                                    Storage storage, LockGranularity lock, int blobs = 0) {
    std::vector<std::string> out;
    std::string why;
    // On a refusal the contents of out are dropped and the reason alone is returned.
    if (!create_table_statements("torq_agents", schema, storage, lock, PhraseBook::of(kind), kind,
                                 blobs, out, why))
        return {"refused: " + why};
    return out;
}

// These two follow the create statement for Informix, OCI and the unknown server kind, in this
// order. PostgreSQL has its own quoted revoke and no grant, and SQLite has neither.
const std::string grant = "grant all on torq_agents to informix with grant option";
const std::string revoke = "revoke all on torq_agents from public";

// Compares whole statement lists, so an added, missing or reordered statement fails as well as a
// changed clause.
TEST(CreateTable, WritesEachServersStatementWithItsClauses) {
    const std::string informix_table = "create table torq_agents (agent_name varchar(254), "
                                       "agent_addr varchar(255), supp_classes char(2000))";
    // The same storage and lock request is written differently by kind: PostgreSQL and SQLite
    // leave out the 500/500 extents, and the row lock shows in Informix's text alone. A next
    // extent of 0 drops the entire extent clause, the initial 500 included.
    const struct Case {
        const char* what;
        std::string kind;
        Storage storage;
        LockGranularity lock;
        std::vector<std::string> expected;
    } cases[] = {
        {"Informix",
         "informix",
         {500, 500},
         1,
         {informix_table + " extent size 500 next size 500", grant, revoke}},
        {"Informix with row locks",
         "informix",
         {500, 500},
         ROW_LOCKS,
         {informix_table + " extent size 500 next size 500 lock mode row", grant, revoke}},
        {"no next extent", "informix", {500, 0}, 1, {informix_table, grant, revoke}},
        {"OCI",
         "OCI",
         {500, 500},
         ROW_LOCKS,
         {"create table torq_agents (agent_name varchar2(254), agent_addr varchar2(255), "
          "supp_classes varchar2(2000)) storage (initial 500K next 500K)",
          grant, revoke}},
        {"PostgreSQL",
         "postgres",
         {500, 500},
         ROW_LOCKS,
         {"create table \"torq_agents\" (\"agent_name\" varchar(254), \"agent_addr\" "
          "varchar(255), \"supp_classes\" varchar(2000))",
          "REVOKE ALL ON \"torq_agents\" FROM PUBLIC"}},
        {"SQLite",
         "sqlite",
         {500, 500},
         ROW_LOCKS,
         {"create table \"torq_agents\" (\"agent_name\" varchar(254), \"agent_addr\" "
          "varchar(255), \"supp_classes\" varchar(2000))"}},
        // A kind of no row has no form for a character string.
        {"another server",
         "sybase",
         {0, 0},
         1,
         {"refused: the server type \"sybase\" has no type for column agent_name"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statements(c.kind, agent_table(), c.storage, c.lock), c.expected) << c.what;
    // Columns of the rows that do not depend on the kind are created there as on Informix (in
    // the phrases of its book, the embedded server's), without the lock clause; a storage
    // clause it has not.
    const TableSchema numbers{{"n", 7, 0, false}, {"x", 11, 0, true}};
    // The false in column n's row becomes "not null"; the true in x's row adds nothing. Storage
    // {0, 0} asks for no clause, so there is nothing to refuse.
    EXPECT_EQ(statements("sybase", numbers, {0, 0}, ROW_LOCKS),
              (std::vector<std::string>{"create table torq_agents (n integer not null, x real)",
                                        grant, revoke}));
    // Here a storage request refuses the table, where PostgreSQL and SQLite pass over the same
    // 500/500.
    EXPECT_EQ(
        statements("sybase", numbers, {500, 500}, 1),
        (std::vector<std::string>{"refused: the server type \"sybase\" has no storage clause"}));
}

// Pairs of lengths stand on either side of a limit: 255 and 256, 32767 and 32768 on Informix, 2000
// and 2001 for OCI strings, 255 and 256 for OCI blobs. A blobs value of 1 adds "in rootbls" to
// Informix's byte but leaves OCI's long raw as it is.
TEST(CreateTable, ChoosesColumnTypesByLength) {
    const struct Case {
        std::string kind;
        int value_type;
        long length;
        int blobs;
        std::string expected;
    } cases[] = {
        {"informix", VALUE_TYPE_STRING, 255, 0, "varchar(255)"},
        {"informix", VALUE_TYPE_STRING, 256, 0, "char(256)"},
        {"informix", VALUE_TYPE_STRING, 32767, 0, "char(32767)"},
        {"informix", VALUE_TYPE_STRING, 32768, 0, "text"},
        {"OCI", VALUE_TYPE_STRING, 2000, 0, "varchar2(2000)"},
        {"OCI", VALUE_TYPE_STRING, 2001, 0, "long"},
        {"informix", VALUE_TYPE_BLOB, 32767, 0, "char(32767)"},
        {"informix", VALUE_TYPE_BLOB, 32768, 0, "byte"},
        {"informix", VALUE_TYPE_BLOB, 32768, 1, "byte in rootbls"},
        {"OCI", VALUE_TYPE_BLOB, 255, 0, "raw(255)"},
        {"OCI", VALUE_TYPE_BLOB, 256, 1, "long raw"},
        {"postgres", VALUE_TYPE_BLOB, 10, 0, "bytea"},
        {"postgres", VALUE_TYPE_STRING, 0, 0, "text"},
        {"sqlite", VALUE_TYPE_BLOB, 10, 0, "blob"},
        {"OCI", 1, 0, 0, "number(5)"},
        {"informix", 1, 0, 0, "smallint"},
        {"OCI", 14, 0, 0, "date"},
        {"informix", 14, 0, 0, "date"},
        {"postgres", 12, 0, 0, "bigint"},
    };
    for (const Case& c : cases) {
        std::string type;
        EXPECT_TRUE(sql_column_type({"c", c.value_type, c.length, true}, PhraseBook::of(c.kind),
                                    c.kind, c.blobs, type))
            << c.kind << " " << c.value_type << " " << c.length;
        EXPECT_EQ(type, c.expected) << c.kind << " " << c.value_type << " " << c.length;
    }
}

// The valid column comes first, so the refusal has to come from the second one and still leave no
// create statement behind.
TEST(CreateTable, ATypeWithoutARowIsRefusedBeforeAnyStatement) {
    for (int value_type : {0, 19}) {
        const TableSchema schema{{"ok", VALUE_TYPE_STRING, 10, true}, {"odd", value_type, 0, true}};
        // The reason goes to stderr with a newline and also to the caller without one; both are
        // checked. Google Test allows one stderr capture at a time, so this one must be read
        // before the next turn starts another.
        testing::internal::CaptureStderr();
        const std::vector<std::string> out = statements("informix", schema, {0, 0}, 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "datatype: Unknown or missing type for column odd\n");
        EXPECT_EQ(out, (std::vector<std::string>{
                           "refused: datatype: Unknown or missing type for column odd"}));
    }
}

// The kind comes from the environment variable, not from the phrase book: the book passed here is
// SQLite's both times, yet the kind becomes informix and then OCI.
TEST(CreateTable, TheServerKindIsTheInstallationsOrInformix) {
    dbkit::Connection none; // no server: nothing runs, the kind is set all the same
    ::unsetenv("QX_DB_SERVER_TYPE");
    // Value type 0 has no row, so the call complains on stderr; the capture keeps that out of the
    // test output.
    testing::internal::CaptureStderr();
    (void)create_table("t", TableSchema{{"c", 0, 0, true}}, {}, 1, PhraseBook::of("sqlite"), none,
                       0);
    testing::internal::GetCapturedStderr();
    // db_server_type is set by the call and outlives it, even though the table was refused.
    EXPECT_EQ(db_server_type, "informix");
    ::setenv("QX_DB_SERVER_TYPE", "OCI", 1);
    testing::internal::CaptureStderr();
    // The variable is read again at this call: the informix chosen by the first one does not
    // stick.
    const dbkit::Status s =
        create_table("t", TableSchema{{"c", 0, 0, true}}, {}, 1, PhraseBook::of("sqlite"), none, 0);
    testing::internal::GetCapturedStderr();
    ::unsetenv("QX_DB_SERVER_TYPE");
    EXPECT_EQ(db_server_type, "OCI");
    // Setting the kind does not hide the failure: the status still reports the column without a
    // type.
    EXPECT_FALSE(s.is_valid());
}

} // namespace
} // namespace javagw
