/*
 * Puts a topology server behind the MIS emulator, drives it with qx_misctl commands and reads its
 * database with the backend's own command-line client. SetUp chooses the backend from the
 * environment and writes the PostgreSQL settings before it starts the server; TearDown stops the
 * server before it lets the test schema go. The emulator, the server and the clients share one
 * temporary directory for settings, logs and an SQLite database. run() leaves a command's output
 * in `out`, which make_node() then searches for the new node's id, so no other command may come
 * between the two.
 */
#include "netmapd_fixture.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace e2e {

std::string node_instance(int id) {
    return node_db + "/topoNodeId=" + std::to_string(id);
}

// The instance names id 0 for any node: the server picks the real id, which make_node() reads from
// the reply. Name and type are quoted here, while `parents` goes in as it stands and so must bring
// its own braces, as in "{0, 1}" or "{}".
std::vector<std::string> node_create(const std::string& name, const std::string& type,
                                     const std::string& parents,
                                     const std::vector<std::string>& more) {
    std::vector<std::string> args{"create",
                                  node_db + "/topoNodeId=0",
                                  "topoNode",
                                  "topoNodeName=\"" + name + "\"",
                                  "topoNodeType=\"" + type + "\"",
                                  "topoNodeParents=" + parents};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

namespace {

// An unset variable, or a value other than "postgres", means SQLite.
bool on_postgres() {
    const char* db = std::getenv("QX_E2E_DATABASE");
    return db && std::string(db) == "postgres";
}

// The dbname of a key=value connection string; empty when it names none.
std::string conninfo_dbname(const std::string& conninfo) {
    // Splits at white space and takes the first word that begins with the key: "host=h dbname=topo
    // user=u" gives "topo". The name itself must therefore hold no spaces.
    std::istringstream words(conninfo);
    const std::string key = "dbname=";
    for (std::string w; words >> w;)
        if (w.rfind(key, 0) == 0)
            return w.substr(key.size());
    return {};
}

} // namespace

void NetmapdFixture::SetUp() {
    if (on_postgres()) {
        QX_REQUIRE_BACKEND(dbkit::testing::Backend::postgres);
        pg_ = std::make_unique<dbkit::testing::TestDatabase>(dbkit::testing::Backend::postgres);
        write_pg_settings();
    }
    // These assertions return from this function alone, so a derived SetUp has to test
    // HasFatalFailure() before it uses the server.
    ASSERT_TRUE(mis.started());
    ASSERT_TRUE(start_server()) << server_output();
}

// The server goes before its schema is dropped.
void NetmapdFixture::TearDown() {
    stop_server();
    pg_.reset();
}

void NetmapdFixture::write_pg_settings() const {
    // The settings file's database wins over the connection string's dbname: repeat it.
    const std::string& conninfo = pg_->texts()[5];
    const std::string path = dir.file("qx_store_topology.conf");
    std::ofstream conf(path);
    conf << "server_type = postgres\n";
    // Without a dbname the line is left out rather than written with an empty value.
    if (const std::string db = conninfo_dbname(conninfo); !db.empty())
        conf << "database = " << db << "\n";
    conf << "properties = " << conninfo << "\n";
    conf.close();
    chmod(path.c_str(), 0600);
}

bool NetmapdFixture::start_server() {
    // The same port on every start: the agent entry on the emulator names it.
    if (!server_port_)
        server_port_ = free_port();
    return start_netmapd(dir, mis, extra_config(), server, server_port_, rules_file(), mis_name_);
}

void NetmapdFixture::stop_server() {
    // A test may already have killed the server or seen it end; then there is nothing to stop.
    if (server.running())
        server.stop();
}

int NetmapdFixture::run(const std::vector<std::string>& args) {
    // Cleared first, so that a failure message cannot show an earlier command's output.
    out.clear();
    return mis.misctl(args, &out);
}

std::string NetmapdFixture::sql(const std::string& query) {
    if (pg_) {
        // -X skips the user's psqlrc, and -A, -t and -F give bare rows with '|' between fields, so
        // one expected text serves both backends.
        Process p({"/usr/bin/psql", "-X", "-q", "-A", "-t", "-F", "|", "-v", "ON_ERROR_STOP=1",
                   "-d", pg_->texts()[5], "-c", query},
                  {}, dir.file("psql.err"));
        std::string rows;
        // The error comes back as the result: a comparison with expected rows then fails and shows
        // the reason.
        if (p.finish(&rows) != 0)
            return "<psql failed: " + read_file(dir.file("psql.err")) + ">";
        return rows;
    }
    std::string db;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if ((e.path().extension() == ".db" || e.path().extension() == ".sqlite") &&
            e.path().filename() != "qx_log.db") // the emulator's log database
            db = e.path().string();
    if (db.empty())
        return "<no database>";
    // The server may hold a write lock for a moment (a commit of its own): wait, do not fail.
    Process p({"/usr/bin/sqlite3", "-batch", "-cmd", ".timeout 5000", db, query}, {},
              dir.file("sqlite.err"));
    std::string rows;
    p.finish(&rows);
    return rows;
}

std::string NetmapdFixture::server_output() const {
    return read_file(dir.file("netmapd.err")) + read_file(dir.file("netmapd.log"));
}

void NetmapdFixture::run_each(const std::vector<std::vector<std::string>>& commands) {
    // A failed assertion ends only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    // The message uses args[1], so a command needs at least two words.
    for (const auto& args : commands)
        ASSERT_EQ(run(args), 0) << args[1] << "\n" << out;
}

void NetmapdFixture::create_databases(bool views) {
    ASSERT_EQ(run({"create", node_db, "topoNodeDB"}), 0) << out << server_output();
    ASSERT_EQ(run({"create", type_db, "topoTypeDB"}), 0) << out;
    if (views) {
        ASSERT_EQ(run({"create", view_db, "topoViewDB"}), 0) << out;
    }
}

void NetmapdFixture::create_type(const std::string& name, const std::string& legal_children) {
    std::vector<std::string> args{"create", type_db + "/topoTypeId=\"" + name + "\"", "topoType",
                                  "topoTypeDerivedFrom={}"};
    // The text "\"device\"" becomes topoTypeLegalChildren={"device"}; with no children the
    // attribute is not sent at all.
    if (!legal_children.empty())
        args.push_back("topoTypeLegalChildren={" + legal_children + "}");
    ASSERT_EQ(run(args), 0) << name << "\n" << out;
}

void NetmapdFixture::create_sites_and_devices() {
    ASSERT_NO_FATAL_FAILURE(create_databases());
    ASSERT_NO_FATAL_FAILURE(create_type("device"));
    ASSERT_NO_FATAL_FAILURE(create_type("site", "\"device\""));
}

int NetmapdFixture::make_node(const std::string& name, const std::string& type,
                              const std::string& parents, const std::vector<std::string>& more) {
    if (run(node_create(name, type, parents, more)) != 0)
        return -1;
    std::smatch m;
    // A reply holding "topoNodeId = 17" gives 17; a successful create whose reply shows no id
    // still counts as failed.
    if (!std::regex_search(out, m, std::regex("topoNodeId = ([0-9]+)")))
        return -1;
    return std::stoi(m[1].str());
}

int NetmapdFixture::node_db_action(const std::string& type, const std::string& info, bool ber) {
    std::vector<std::string> args = {"-class", "topoNodeDB"};
    if (ber)
        args.push_back("-ber");
    // Options stand before the operation and its operands: -class topoNodeDB -ber action
    // topoNodeDBId=NULL, then the type and the information.
    args.insert(args.end(), {"action", node_db, type});
    if (!info.empty())
        args.push_back(info);
    return run(args);
}

} // namespace e2e
