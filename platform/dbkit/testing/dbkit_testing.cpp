// Test databases on each backend.
#include "dbkit/testing/dbkit_testing.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace dbkit::testing {

// Gives each test a database of its own and finds the PostgreSQL server to put it on. The
// availability check, the TestDatabase constructor and its destructor each ask pg_conninfo anew.
// For SQLite the constructor only composes the six texts; for PostgreSQL it also creates a schema,
// and a filled-in schema name tells the destructor that there is something to drop.
std::string backend_name(Backend backend) {
    return backend == Backend::postgres ? "PostgreSQL" : "SQLite";
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

std::string pg_conninfo(std::string& reason) {
    if (const char* c = std::getenv("QX_TEST_PG_CONNINFO"); c && *c)
        return c;
    const char* file = std::getenv("QX_TEST_PG_CONNINFO_FILE");
    if (!file || !*file) {
        reason = "no PostgreSQL test server (set QX_TEST_PG_CONNINFO or run through ctest)";
        return {};
    }
    std::ifstream in(file);
    std::string line;
    if (in && std::getline(in, line) && !line.empty())
        return line;
    // A file named unavailable beside the conninfo file may hold the cause; its first line becomes
    // the reason.
    std::filesystem::path why = std::filesystem::path(file).parent_path() / "unavailable";
    std::ifstream w(why);
    std::string text;
    if (w && std::getline(w, text))
        reason = "PostgreSQL test server unavailable: " + text;
    else
        reason = std::string("PostgreSQL test server not started (no ") + file + ")";
    return {};
}

bool backend_available(Backend backend, std::string& reason) {
    if (backend == Backend::sqlite)
        return true;
    return !pg_conninfo(reason).empty();
}

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so the buffer must be writable and holds the real path
    // afterwards.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qx-db-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TestDatabase::TestDatabase(Backend backend) : backend_(backend) {
    if (backend == Backend::sqlite) {
        texts_ = {"sqlite", "", "", "", dir_.path() + "/test.db", ""};
        return;
    }
    std::string reason;
    std::string conninfo = pg_conninfo(reason);
    if (conninfo.empty())
        throw std::runtime_error(reason);
    static std::atomic<int> counter{0};
    // The third schema of process 812 is qx_t812_3, so neither parallel processes nor threads
    // share a name.
    schema_ = "qx_t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    Database admin = Manager::database("postgres", "", "", "", "", conninfo);
    if (!admin.is_valid())
        throw std::runtime_error(admin.status().message());
    Connection c = admin.default_connection();
    Status s = c.execute_sql("DROP SCHEMA IF EXISTS " + Dialect::quote_identifier(schema_) +
                             " CASCADE; CREATE SCHEMA " + Dialect::quote_identifier(schema_));
    if (!s.is_valid())
        throw std::runtime_error(s.message());
    // The search path makes unqualified table names resolve inside this schema.
    texts_ = {"postgres", "", "", "", "", conninfo + " options=-csearch_path=" + schema_};
}

TestDatabase::~TestDatabase() {
    if (schema_.empty())
        return;
    std::string reason;
    std::string conninfo = pg_conninfo(reason);
    // With the test's handler in place a failed open could throw out of this destructor, which
    // ends the program.
    ErrorHandler saved = Manager::set_error_handler(nullptr);
    Database admin = Manager::database("postgres", "", "", "", "", conninfo);
    Manager::set_error_handler(saved);
    if (admin.is_valid()) {
        Connection c = admin.default_connection();
        c.execute_sql("DROP SCHEMA IF EXISTS " + Dialect::quote_identifier(schema_) + " CASCADE");
    }
}

Database TestDatabase::open() const {
    return Manager::database(texts_[0], texts_[1], texts_[2], texts_[3], texts_[4], texts_[5]);
}

} // namespace dbkit::testing
