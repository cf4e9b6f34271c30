#include "netmapd_server.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace e2e {

std::string netmapd_path() {
    return QX_E2E_NETMAPD;
}

bool start_netmapd(const TempDir& dir, const Emulator& mis, const std::string& extra_config,
                   Process& server, std::uint16_t port, const std::string& rules_file,
                   const std::string& mis_host) {
    if (!port)
        port = free_port();
    auto env = mis.client_env();
    env["QX_TOPO_SERVER_LOG_FILE"] = dir.file("netmapd.log");
    const std::string password = dir.file("password");
    std::ofstream(password) << test_password << "\n";
    chmod(password.c_str(), 0600);
    env["QX_PASSWORD_FILE"] = password;
    const std::string conf = dir.file("netmapd_config");
    std::ofstream(conf) << "QX_MIS_DEFAULT_HOST=" << mis_host
                        << "\nQX_TOPO_SERVER_DEFAULT_PORT=" << port
                        << "\n"
                        << extra_config;
    env["QX_NETMAPD_CONFIG"] = conf;
    env["QX_STORE_CONFIG"] = dir.path();
    env["QX_RUNTIME"] = dir.path();
    if (!rules_file.empty())
        env["QX_ACCESS_RULES"] = rules_file;
    // -k: the server signals its parent (this process) with SIGHUP once it serves; a server
    // that ends first is seen by its SIGCHLD, so a failed start is not waited out.
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGHUP);
    sigaddset(&wanted, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
    server = Process({netmapd_path(), "-k"}, env, dir.file("netmapd.err"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ready = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        timespec limit{static_cast<time_t>(left.count() / 1000000000),
                       static_cast<long>(left.count() % 1000000000)};
        const int sig = sigtimedwait(&wanted, nullptr, &limit);
        if (sig == SIGHUP) {
            ready = true;
            break;
        }
        if (sig != SIGCHLD)
            break;
        // Some child ended: the server only if it is the one (it stays unreaped for Process).
        siginfo_t info{};
        if (waitid(P_PID, server.pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == server.pid())
            break;
    }
    pthread_sigmask(SIG_UNBLOCK, &wanted, nullptr);
    return ready;
}

} // namespace e2e
