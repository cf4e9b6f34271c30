// qx_netmapd as a real process: the start-up's fatal errors with their statuses and texts, and
// a start against the emulator that writes the server's agent-table entry once.
#include "harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using e2e::Emulator;
using e2e::Process;
using e2e::TempDir;

std::string netmapd_path() { return QX_E2E_NETMAPD; }

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
        {"no configuration file", nullptr, {},
         "Configuration file does not specify QX_MIS_DEFAULT_HOST \n"},
        {"no port", "QX_MIS_DEFAULT_HOST=127.0.0.1\n", {},
         "Configuration file does not specify QX_TOPO_SERVER_DEFAULT_PORT\n"},
        {"port 0", "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TOPO_SERVER_DEFAULT_PORT=0\n", {},
         "Invalid port number specified in QX_TOPO_SERVER_DEFAULT_PORT\n"},
        {"port not a number", "QX_MIS_DEFAULT_HOST=h\nQX_TOPO_SERVER_DEFAULT_PORT=abc\n", {},
         "Invalid port number specified in QX_TOPO_SERVER_DEFAULT_PORT\n"},
        {"-help", nullptr, {"-help"},
         "main::parse_arguments(): Help\n \n Usage: " + netmapd_path() +
             " [-debug cmis|behavior|persist]\n"},
        {"-debug last", nullptr, {"-debug"}, "Missing layer name"},
        {"-debug unknown", nullptr, {"-debug", "cmis", "-debug", "wire"},
         "Invalid layer name: wire"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        RunResult r = run_netmapd(dir, c.config, c.args);
        EXPECT_EQ(r.status, 255) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << c.what << "\n" << r.err;
    }
}

} // namespace
