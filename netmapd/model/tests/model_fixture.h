// Test support for the topology model: the topology service pointed at a fresh database of
// either backend (through its settings file), and the closing of every process-wide object of
// the model (what a restart of the server does), so that the next use opens the database anew.
#pragma once

#include "dbkit/testing/dbkit_testing.h"

#include <memory>
#include <string>

using TopoBackend = dbkit::testing::Backend;

// Forgets every type, settings object and node of the model and closes the database and the
// managed-object mapping. The next use of the model reopens them.
void close_model();

class TopoTestDatabase {
public:
    // A new, empty database for the topology service: the settings file of the service names
    // it, and the runtime directory is a fresh temporary one. False with a reason when the
    // backend is not available.
    bool open(TopoBackend backend, std::string& reason);
    // close_model(); the database itself stays, so the next use sees what was committed.
    void restart() { close_model(); }
    ~TopoTestDatabase();

    TopoBackend backend() const { return backend_; }
    // A connection of the test's own to the same database, for looking behind the model.
    dbkit::Database open_direct() const;

private:
    TopoBackend backend_ = TopoBackend::sqlite;
    std::unique_ptr<dbkit::testing::TestDatabase> db_;
};
