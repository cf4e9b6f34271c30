#include "netmapd_fixture.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sys/stat.h>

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
    if (!server_port_)
        server_port_ = free_port();
    const std::uint16_t port = server_port_;
    auto env = mis.client_env();
    env["QX_TOPO_SERVER_LOG_FILE"] = dir.file("netmapd.log");
    const std::string password = dir.file("password");
    std::ofstream(password) << test_password << "\n";
    chmod(password.c_str(), 0600);
    env["QX_PASSWORD_FILE"] = password;
    const std::string conf = dir.file("netmapd_config");
    std::ofstream(conf) << "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TOPO_SERVER_DEFAULT_PORT=" << port
                        << "\n"
                        << extra_config();
    env["QX_NETMAPD_CONFIG"] = conf;
    env["QX_STORE_CONFIG"] = dir.path();
    env["QX_RUNTIME"] = dir.path();
    env["QX_ACCESS_RULES"] = rules_file();
    // -k: the server signals its parent (this test) with SIGHUP once it serves.
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hup, nullptr);
    server = Process({QX_E2E_NETMAPD, "-k"}, env, dir.file("netmapd.err"));
    timespec limit{20, 0};
    const bool ready = sigtimedwait(&hup, nullptr, &limit) == SIGHUP;
    pthread_sigmask(SIG_UNBLOCK, &hup, nullptr);
    return ready;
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
    Process p({"/usr/bin/sqlite3", "-batch", db, query}, {}, dir.file("sqlite.err"));
    std::string rows;
    p.finish(&rows);
    return rows;
}

std::string NetmapdFixture::server_output() const {
    return read_file(dir.file("netmapd.err")) + read_file(dir.file("netmapd.log"));
}

} // namespace e2e
