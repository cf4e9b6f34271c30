#include "netmapd_server.h"

#include <csignal>
#include <fstream>
#include <pthread.h>
#include <sys/stat.h>

namespace e2e {

std::string netmapd_path() {
    return QX_E2E_NETMAPD;
}

bool start_netmapd(const TempDir& dir, const Emulator& mis, const std::string& extra_config,
                   Process& server, std::uint16_t port, const std::string& rules_file) {
    if (!port)
        port = free_port();
    auto env = mis.client_env();
    env["QX_TOPO_SERVER_LOG_FILE"] = dir.file("netmapd.log");
    const std::string password = dir.file("password");
    std::ofstream(password) << test_password << "\n";
    chmod(password.c_str(), 0600);
    env["QX_PASSWORD_FILE"] = password;
    const std::string conf = dir.file("netmapd_config");
    std::ofstream(conf) << "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TOPO_SERVER_DEFAULT_PORT=" << port
                        << "\n"
                        << extra_config;
    env["QX_NETMAPD_CONFIG"] = conf;
    env["QX_STORE_CONFIG"] = dir.path();
    env["QX_RUNTIME"] = dir.path();
    if (!rules_file.empty())
        env["QX_ACCESS_RULES"] = rules_file;
    // -k: the server signals its parent (this process) with SIGHUP once it serves.
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hup, nullptr);
    server = Process({netmapd_path(), "-k"}, env, dir.file("netmapd.err"));
    timespec limit{20, 0};
    const bool ready = sigtimedwait(&hup, nullptr, &limit) == SIGHUP;
    pthread_sigmask(SIG_UNBLOCK, &hup, nullptr);
    return ready;
}

} // namespace e2e
