// Test support for code over the database kit: a fresh database per test on each backend.
// PostgreSQL comes from the private test server (QX_TEST_PG_CONNINFO, or the file named by
// QX_TEST_PG_CONNINFO_FILE that tests/pg/start.sh writes); each TestDatabase there is a schema
// of its own, so tests running at the same time never see each other's tables.
#pragma once

#include "dbkit/dbkit.h"

#include <array>
#include <ostream>
#include <string>

namespace dbkit::testing {

enum class Backend { sqlite, postgres };

// "SQLite" or "PostgreSQL": use it to name parameterised instances, so that CTest gives the
// PostgreSQL cases the server fixture.
std::string backend_name(Backend backend);
// How gtest prints a parameter.
inline void PrintTo(Backend backend, std::ostream* os) {
    *os << backend_name(backend);
}
// For INSTANTIATE_TEST_SUITE_P(..., ::testing::Values(...), dbkit::testing::ParamName()).
struct ParamName {
    template <typename Info> std::string operator()(const Info& info) const {
        return backend_name(info.param);
    }
};

// The PostgreSQL connection string of the test server; empty with the reason when none.
std::string pg_conninfo(std::string& reason);

// Whether a test may use the backend; when not, GTEST_SKIP()s, or fails under CI=true.
#define QX_REQUIRE_BACKEND(backend)                                                                \
    do {                                                                                           \
        std::string qx_reason_;                                                                    \
        if (!::dbkit::testing::backend_available((backend), qx_reason_)) {                         \
            if (::dbkit::testing::in_ci())                                                         \
                FAIL() << qx_reason_;                                                              \
            else                                                                                   \
                GTEST_SKIP() << qx_reason_;                                                        \
        }                                                                                          \
    } while (0)

bool backend_available(Backend backend, std::string& reason);
bool in_ci();

// A directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A fresh, empty database: an SQLite file in a temporary directory, or a new schema of the
// PostgreSQL test database (dropped at the end).
class TestDatabase {
public:
    explicit TestDatabase(Backend backend);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    Backend backend() const { return backend_; }
    // The six texts for dbkit::Manager::database (and UniqueMO, a settings file, ...).
    const std::array<std::string, 6>& texts() const { return texts_; }
    // Opens it with the manager's current error handler.
    Database open() const;
    const std::string& dir() const { return dir_.path(); }

private:
    Backend backend_;
    TempDir dir_;
    std::string schema_;
    std::array<std::string, 6> texts_;
};

} // namespace dbkit::testing
