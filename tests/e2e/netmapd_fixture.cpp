#include "netmapd_fixture.h"

#include <filesystem>
#include <fstream>
#include <regex>

namespace e2e {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string node_instance(int id) {
    return node_db + "/topoNodeId=" + std::to_string(id);
}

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

void NetmapdFixture::SetUp() {
    ASSERT_TRUE(mis.started());
    ASSERT_TRUE(start_server()) << server_output();
}

void NetmapdFixture::TearDown() { stop_server(); }

bool NetmapdFixture::start_server() {
    // The same port on every start: the agent entry on the emulator names it.
    if (!server_port_)
        server_port_ = free_port();
    return start_netmapd(dir, mis, extra_config(), server, server_port_, rules_file());
}

void NetmapdFixture::stop_server() {
    if (server.running())
        server.stop();
}

int NetmapdFixture::run(const std::vector<std::string>& args) {
    out.clear();
    return mis.misctl(args, &out);
}

std::string NetmapdFixture::sql(const std::string& query) {
    std::string db;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        if (e.path().extension() == ".db" || e.path().extension() == ".sqlite")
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
    if (!std::regex_search(out, m, std::regex("topoNodeId = ([0-9]+)")))
        return -1;
    return std::stoi(m[1].str());
}

int NetmapdFixture::node_db_action(const std::string& type, const std::string& info, bool ber) {
    std::vector<std::string> args = {"-class", "topoNodeDB"};
    if (ber)
        args.push_back("-ber");
    args.insert(args.end(), {"action", node_db, type});
    if (!info.empty())
        args.push_back(info);
    return run(args);
}

} // namespace e2e
