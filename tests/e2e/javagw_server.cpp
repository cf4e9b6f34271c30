#include "javagw_server.h"

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace e2e {

std::string javagw_path() {
    return QX_E2E_JAVAGW;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::string> javagw_env(const TempDir& dir, const Emulator& mis,
                                              const std::string& config) {
    auto env = mis.client_env();
    const std::string password = dir.file("password");
    std::ofstream(password) << test_password << "\n";
    chmod(password.c_str(), 0600);
    env["QX_PASSWORD_FILE"] = password;
    const std::string conf = dir.file("torq_mpa_config");
    std::ofstream(conf) << config;
    env["QX_TORQ_MPA_CONFIG"] = conf;
    env["QX_TORQ_CLASSPATH"] = QX_E2E_TORQ_JAR;
    env["QX_NLS_DIR"] = QX_E2E_NLS_DIR;
    env["QX_ACCESS_RULES"] = dir.file("no_access_rules");
    return env;
}

bool start_javagw(const TempDir& dir, Emulator& mis, const std::string& config,
                  const std::vector<std::string>& args, Process& gateway,
                  const std::map<std::string, std::string>& extra_env) {
    auto env = javagw_env(dir, mis, config);
    for (const auto& [k, v] : extra_env)
        env[k] = v;
    std::vector<std::string> argv{javagw_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    gateway = Process(argv, env, dir.file("javagw.err"));
    // Ready once the MIS routes a get of the root to it and it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        if (waitid(P_PID, gateway.pid(), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == gateway.pid())
            return false;
        std::string out;
        if (mis.misctl({"get", javagw_root, "objectClass"}, &out) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace e2e
