#include "netmapd_fixture.h"

#include <filesystem>
#include <fstream>

namespace e2e {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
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

} // namespace e2e
