/*
 * Runs the gateway process and the Java test agent for the end-to-end tests, with their files kept
 * in the test's TempDir. start_javagw takes the environment from javagw_env, lays the caller's
 * extra variables over it and polls the emulator until the root object answers or the child has
 * ended. Smaller helpers write the texts such a run reads: configuration, store settings and agent
 * address. TestAgent holds the agent's process together with the descriptor of its control FIFO,
 * so launch has to come before tell, and stop releases both.
 */
#include "javagw_server.h"

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    // Nothing in this function creates that file; the variable only names a path inside the test's
    // own directory.
    env["QX_ACCESS_RULES"] = dir.file("no_access_rules");
    return env;
}

bool start_javagw(const TempDir& dir, Emulator& mis, const std::string& config,
                  const std::vector<std::string>& args, Process& gateway,
                  const std::map<std::string, std::string>& extra_env) {
    auto env = javagw_env(dir, mis, config);
    // Applied last, so a test can replace a default such as QX_ACCESS_RULES as well as add a
    // variable.
    for (const auto& [k, v] : extra_env)
        env[k] = v;
    std::vector<std::string> argv{javagw_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    gateway = Process(argv, env, dir.file("javagw.err"));
    // Ready once the MIS routes a get of the root to it and it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        siginfo_t info{};
        // WNOWAIT leaves an ended child waitable, so Process can still collect its exit status.
        // With WNOHANG the call also returns 0 when nothing has ended; the zeroed info then keeps
        // si_pid from matching.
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

std::string javagw_config(const TempDir& dir, std::uint16_t port) {
    return "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TORQ_MPA_DEFAULT_PORT=" + std::to_string(port) +
           "\nQX_TORQ_MPA_LOG_FILE=" + dir.file("javagw.log") + "\n";
}

bool on_postgres() {
    const char* db = std::getenv("QX_E2E_DATABASE");
    return db && std::string(db) == "postgres";
}

void write_postgres_store_config(const TempDir& dir, const std::string& properties) {
    const std::string path = dir.file("qx_store_agents.conf");
    std::ofstream conf(path);
    conf << "server_type = postgres\n";
    // Splits the properties at white space: "host=h dbname=qx" gives the line "database = qx", as
    // substr(7) drops "dbname=". The whole text still follows as the properties line.
    std::istringstream words(properties);
    for (std::string w; words >> w;)
        if (w.rfind("dbname=", 0) == 0)
            conf << "database = " << w.substr(7) << "\n";
    conf << "properties = " << properties << "\n";
    conf.close();
    chmod(path.c_str(), 0600);
}

std::string test_agent_addr(std::uint16_t port, const std::string& domain) {
    return "agentAddr={ host \"127.0.0.1\", port " + std::to_string(port) +
           ", adaptor \"rmi\", domain \"" + domain + "\" }";
}

TestAgent::~TestAgent() {
    stop();
}

// Built only where the test agent is (its jar and the JVM given by the build).
#ifdef QX_E2E_TORQ_TEST_AGENT_JAR
bool TestAgent::launch(const TempDir& dir, std::uint16_t port, bool with_control,
                       const std::string& name) {
    // Stands in for the FIFO path when there is none; control_ then stays -1 and tell returns
    // false at once.
    std::string fifo = "-";
    if (with_control) {
        fifo = dir.file("control");
        if (::mkfifo(fifo.c_str(), 0600) != 0)
            return false;
        // Read and write: opening never waits for the agent.
        control_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        if (control_ < 0)
            return false;
    }
    process_ = Process({QX_E2E_JAVA, "-Xmx64m", "-XX:+UseSerialGC", "-cp",
                        QX_E2E_TORQ_TEST_AGENT_JAR, "qx.torq.testagent.TestAgent",
                        std::to_string(port), fifo},
                       {}, dir.file(name + ".err"));
    return process_.running();
}
#endif

// Fails without waiting when there is no control FIFO or the line was not written whole; otherwise
// waits up to 30 seconds for the answer.
bool TestAgent::tell(const std::string& command, const std::string& answer, std::string* said) {
    const std::string line = command + "\n";
    return control_ >= 0 &&
           ::write(control_, line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
           process_.wait_for(answer, said, 30000);
}

void TestAgent::stop() {
    if (process_.running()) {
        process_.signal(SIGKILL);
        process_.finish();
    }
    if (control_ >= 0) {
        ::close(control_);
        // Makes a second stop harmless, as when the destructor follows an explicit call: closing
        // the old number again could hit a descriptor opened since.
        control_ = -1;
    }
}

} // namespace e2e
