// qx_netmapd as a real process: the start-up's fatal errors with their statuses and texts, and
// a start against the emulator that writes the server's agent-table entry once.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using e2e::Emulator;
using e2e::Process;
using e2e::read_file;
using e2e::TempDir;

std::string netmapd_path() {
    return QX_E2E_NETMAPD;
}

struct RunResult {
    int status;
    std::string err;
};

// Runs qx_netmapd with a configuration file of the given text (none when null) to its end.
RunResult run_netmapd(const TempDir& dir, const char* config, const std::vector<std::string>& args,
                      std::map<std::string, std::string> env = {}) {
    const std::string conf = dir.file("netmapd_config");
    if (config)
        std::ofstream(conf) << config;
    env["QX_NETMAPD_CONFIG"] = config ? conf : dir.file("absent_config");
    env["QX_RUNTIME"] = dir.path();
    env["QX_STORE_CONFIG"] = dir.path();
    std::vector<std::string> argv{netmapd_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    Process p(argv, env, dir.file("netmapd.err"));
    const int status = p.finish();
    return {status, read_file(dir.file("netmapd.err"))};
}

TEST(NetmapdStartup, FatalErrorsEndWithStatus255AndTheirMessage) {
    struct Case {
        const char* what;
        const char* config;
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {"no configuration file",
         nullptr,
         {},
         "Configuration file does not specify QX_MIS_DEFAULT_HOST \n"},
        {"no port",
         "QX_MIS_DEFAULT_HOST=127.0.0.1\n",
         {},
         "Configuration file does not specify QX_TOPO_SERVER_DEFAULT_PORT\n"},
        {"port 0",
         "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TOPO_SERVER_DEFAULT_PORT=0\n",
         {},
         "Invalid port number specified in QX_TOPO_SERVER_DEFAULT_PORT\n"},
        {"port not a number",
         "QX_MIS_DEFAULT_HOST=h\nQX_TOPO_SERVER_DEFAULT_PORT=abc\n",
         {},
         "Invalid port number specified in QX_TOPO_SERVER_DEFAULT_PORT\n"},
        {"port past 65535, which would wrap to 1",
         "QX_MIS_DEFAULT_HOST=h\nQX_TOPO_SERVER_DEFAULT_PORT=65537\n",
         {},
         "Invalid port number specified in QX_TOPO_SERVER_DEFAULT_PORT\n"},
        {"negative port",
         "QX_MIS_DEFAULT_HOST=h\nQX_TOPO_SERVER_DEFAULT_PORT=-1\n",
         {},
         "Invalid port number specified in QX_TOPO_SERVER_DEFAULT_PORT\n"},
        {"-help",
         nullptr,
         {"-help"},
         "main::parse_arguments(): Help\n \n Usage: " + netmapd_path() +
             " [-debug cmis|behavior|persist]... [-k]\n"},
        {"-debug last", nullptr, {"-debug"}, "Missing layer name"},
        {"-debug unknown",
         nullptr,
         {"-debug", "cmis", "-debug", "wire"},
         "Invalid layer name: wire"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        RunResult r = run_netmapd(dir, c.config, c.args);
        EXPECT_EQ(r.status, 255) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.what << "\n" << r.err;
    }
}

// The agent-table entry's name, as qx_misctl takes it.
const char* const agent_entry =
    "\"RU VIR\":agentTableType=\"CMIP\"/\"RU VIR\":agentId= id:\"qx_netmapd\"";

TEST(NetmapdWithMis, WritesItsAgentEntryOnceAndDetachesWithItsLogFile) {
    TempDir dir;
    // The MIS's system name is the host the server is configured with: the server names its
    // objects under it, and the MIS routes by those names.
    Emulator mis(dir, "127.0.0.1");
    ASSERT_TRUE(mis.started());
    const std::uint16_t port = e2e::free_port();
    std::string config = "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TOPO_SERVER_DEFAULT_PORT=0" +
                         std::to_string(port) + "\n";
    auto env = mis.client_env();
    env["QX_TOPO_SERVER_LOG_FILE"] = dir.file("netmapd.log");
    const std::string password = dir.file("password");
    std::ofstream(password) << e2e::test_password << "\n";
    chmod(password.c_str(), 0600);
    env["QX_PASSWORD_FILE"] = password;
    // -k: the server signals its parent (this test) with SIGHUP once it serves.
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &hup, nullptr);
    auto start = [&] {
        const std::string conf = dir.file("netmapd_config");
        std::ofstream(conf) << config;
        auto e = env;
        e["QX_NETMAPD_CONFIG"] = conf;
        e["QX_STORE_CONFIG"] = dir.path();
        return Process({netmapd_path(), "-debug", "cmis", "-k"}, e, dir.file("netmapd.err"));
    };
    auto wait_ready = [&] {
        timespec limit{20, 0};
        return sigtimedwait(&hup, nullptr, &limit) == SIGHUP;
    };

    Process server = start();
    ASSERT_TRUE(wait_ready()) << read_file(dir.file("netmapd.err"));
    std::string out;
    ASSERT_EQ(mis.misctl({"get", agent_entry}, &out), 0) << out;
    const std::string p = "0" + std::to_string(port);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string h = host;
    // Each attribute as the MIS holds it, in its value notation.
    const std::vector<std::string> expected = {
        "agentAddressTag",
        "8",
        "networkSAP",
        "\"" + h + ":" + p + "\"",
        "applicationEntityTitle",
        "1 1 1 1",
        "administrativeState",
        "unlocked",
        "operationalState",
        "enabled",
        "mpaAddressInfo",
        h,
        "managedDNs",
        "topoViewDBId",
    };
    for (std::size_t i = 0; i < expected.size(); i += 2) {
        std::string attr_out;
        EXPECT_EQ(mis.misctl({"get", agent_entry, expected[i]}, &attr_out), 0)
            << expected[i] << attr_out;
        EXPECT_NE(attr_out.find(expected[i + 1]), std::string::npos) << expected[i] << "\n"
                                                                     << attr_out;
    }
    // A get of any class reaches the server through the agent table and is answered by it: no
    // node has that id. Before detaching the server wrote on standard error; from then on its
    // output goes to its log file.
    EXPECT_EQ(mis.misctl({"get", "topoNodeDBId=NULL/topoNodeId=1"}, &out), 1) << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
    EXPECT_NE(read_file(dir.file("netmapd.err")).find("topo server connection succeeded!"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.file("netmapd.log")));
    EXPECT_EQ(server.stop(), 0);

    // A second start with another port finds the entry and gives it only the new address.
    std::string before;
    ASSERT_EQ(mis.misctl({"get", agent_entry, "managedDNs"}, &before), 0);
    const std::string moved = std::to_string(e2e::free_port());
    config = "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TOPO_SERVER_DEFAULT_PORT=" + moved + "\n";
    Process again = start();
    ASSERT_TRUE(wait_ready()) << read_file(dir.file("netmapd.err"));
    std::string after;
    ASSERT_EQ(mis.misctl({"get", agent_entry, "managedDNs"}, &after), 0);
    EXPECT_EQ(before, after);
    ASSERT_EQ(mis.misctl({"get", agent_entry, "mpaAddressInfo"}, &after), 0);
    EXPECT_NE(after.find("port " + moved + " }"), std::string::npos) << after;
    EXPECT_NE(read_file(dir.file("netmapd.err")).find(": rewritten to "), std::string::npos)
        << read_file(dir.file("netmapd.err"));
    // Requests through the MIS reach it on the new port.
    EXPECT_EQ(mis.misctl({"get", "topoNodeDBId=NULL/topoNodeId=1"}, &out), 1) << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
    again.stop();
    pthread_sigmask(SIG_UNBLOCK, &hup, nullptr);
}

} // namespace

namespace {

// A server that cannot open its request port could never be reached: it ends with its message
// rather than running on unreachable.
TEST(NetmapdWithMis, EndsWhenItsRequestPortIsTaken) {
    TempDir dir;
    Emulator mis(dir, "127.0.0.1");
    ASSERT_TRUE(mis.started());
    const std::uint16_t port = e2e::free_port();
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    Process server;
    EXPECT_FALSE(e2e::start_netmapd(dir, mis, {}, server, port));
    EXPECT_EQ(server.finish(), 255);
    const std::string output = read_file(dir.file("netmapd.err")) + read_file(dir.file("netmapd.log"));
    EXPECT_NE(output.find("Unable to listen for requests on port " + std::to_string(port)),
              std::string::npos)
        << output;
    close(taken);
}

} // namespace
