// Test support for the topology model: a fresh topology database of either backend in a
// temporary directory, and the closing of every process-wide object of the model (what a
// restart of the server does), so that the next use opens the database anew.
#pragma once

#include "dbkit/dbkit.h"

#include <optional>
#include <string>

enum class TopoBackend { sqlite, postgres };

const char* backend_name(TopoBackend backend);

// The PostgreSQL server the tests may use, or none (the PostgreSQL cases are then skipped).
struct PgServer {
    std::string server;
    std::string user;
    std::string password;
    std::string database;
};
std::optional<PgServer> test_pg_server();

// Forgets every type, settings object and node of the model and closes the database and the
// managed-object mapping. The next use of the model reopens them.
void close_model();

class TopoTestDatabase {
public:
    // Points the topology service at a new, empty database: a file in a new temporary
    // directory, or the test PostgreSQL database with every topology table dropped.
    // False (with a reason) when the backend is not available.
    bool open(TopoBackend backend, std::string& reason);
    // close_model(); the database itself stays (a restart reopens it).
    void restart();
    ~TopoTestDatabase();

    TopoBackend backend() const { return backend_; }
    const std::string& dir() const { return dir_; }
    // A connection of the test's own to the same database, for looking behind the model.
    dbkit::Database open_direct() const;

private:
    TopoBackend backend_ = TopoBackend::sqlite;
    std::string dir_;
    std::string db_path_;
    std::optional<PgServer> pg_;
};
