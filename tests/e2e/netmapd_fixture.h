// A running qx_netmapd on a fresh database behind the MIS emulator, for the end-to-end tests of
// the topology server: qx_misctl commands, the rows the commits write, the log.
// The database is an SQLite file, or with QX_E2E_DATABASE=postgres a schema of its own on the
// PostgreSQL test server (dbkit::testing), so tests may run in parallel on either.
#pragma once

#include "dbkit/testing/dbkit_testing.h"
#include "harness.h"
#include "netmapd_server.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// The instances of the three databases, and the arcs that begin the identifiers of the
// topology's attributes and actions.
inline const std::string node_db = "topoNodeDBId=NULL";
inline const std::string type_db = "topoTypeDBId=NULL";
inline const std::string view_db = "topoViewDBId=NULL";
inline const std::string attribute_arc = "1.3.6.1.4.1.32473.2.2.2.40.7.";
inline const std::string action_arc = "1.3.6.1.4.1.32473.2.2.2.40.9.";

// The node `id` below the node database.
std::string node_instance(int id);
// The qx_misctl arguments that create a node of `type` in `parents` ("{0, 1}"), with the
// attribute settings `more`.
std::vector<std::string> node_create(const std::string& name, const std::string& type,
                                     const std::string& parents,
                                     const std::vector<std::string>& more = {});

class NetmapdFixture : public ::testing::Test {
protected:
    // The MIS's system name, which the server is given as its MIS host: it must resolve to the
    // emulator's address.
    explicit NetmapdFixture(std::string mis_name = "127.0.0.1") : mis_name_(std::move(mis_name)) {}

    void SetUp() override;
    void TearDown() override;

    // Lines added to the server's configuration file before it starts.
    virtual std::string extra_config() const { return {}; }
    // The server's access-control rules file: absent (everything permitted) unless a test
    // writes it before the server starts.
    std::string rules_file() const { return dir.file("access_rules"); }
    // Starts the server (again after stop_server()); false when it did not signal readiness.
    bool start_server();
    void stop_server();

    // One qx_misctl command: its status, with the output kept in `out`.
    int run(const std::vector<std::string>& args);
    // Rows of a query on the server's database, one line per row, the fields separated by '|'
    // and NULL as the empty text (sqlite3's list mode, psql's unaligned mode).
    std::string sql(const std::string& query);
    // The server's standard error before it detached, and its log file after.
    std::string server_output() const;

    // Runs each command in turn, stopping the test at the first that fails.
    void run_each(const std::vector<std::vector<std::string>>& commands);

    // The node and type databases, and the view database unless `views` is false.
    void create_databases(bool views = true);
    // A type derived from none; legal children ("\"device\"") make its nodes views.
    void create_type(const std::string& name, const std::string& legal_children = {});
    // The three databases, the type "device" and the type "site" whose nodes are views of
    // devices.
    void create_sites_and_devices();
    // Creates a node; its id, or -1 when the create failed.
    int make_node(const std::string& name, const std::string& type, const std::string& parents,
                  const std::vector<std::string>& more = {});
    // An action on the node database, its information sent encoded when `ber`; its status,
    // the output in `out`.
    int node_db_action(const std::string& type, const std::string& info, bool ber = false);

    std::string mis_name_;
    TempDir dir;
    Emulator mis{dir, mis_name_, 10, mis_peer_settings(dir)};
    Process server;
    std::string out;

private:
    // Points the server's settings at the PostgreSQL schema `pg_`.
    void write_pg_settings() const;

    // Kept across restarts: the agent entry on the MIS names it.
    std::uint16_t server_port_ = 0;
    // The server's database on PostgreSQL; null on SQLite.
    std::unique_ptr<dbkit::testing::TestDatabase> pg_;
};

} // namespace e2e
