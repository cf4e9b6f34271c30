// The daemons on a host whose hosts file maps the host's name to 127.0.1.1 (as a usual Debian
// install does) while their request ports listen on 127.0.0.1 alone: each agent entry names the
// bound address, so that requests routed through the MIS reach all three daemons.
#include "javagw_server.h"
#include "netmapd_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// Puts this process (and what it starts later) in a mount namespace of its own whose
// /etc/hosts maps this host's name to 127.0.1.1; the reason when that cannot be done.
std::string enter_hosts_namespace(const e2e::TempDir& dir) {
    if (::geteuid() != 0)
        return "a private mount namespace needs root";
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string hosts = dir.file("hosts");
    std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.1.1 " << host << "\n";
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    // Private, so that the bind mount stays in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
        return std::string("mounting the hosts file: ") + std::strerror(errno);
    return {};
}

TEST(HostsNamespace, RoutedRequestsReachEachDaemonBoundToLoopback) {
    e2e::TempDir dir;
    // Before anything is started: the namespace is the process's, and its children inherit it.
    if (const std::string why = enter_hosts_namespace(dir); !why.empty())
        GTEST_SKIP() << why;
    ::setenv("QX_MPA_BIND", "127.0.0.1", 1);

    e2e::Emulator mis(dir, "127.0.0.1");
    ASSERT_TRUE(mis.started()) << e2e::read_text(dir.file("mgmtsrv.err"));

    e2e::Process netmapd;
    ASSERT_TRUE(e2e::start_netmapd(dir, mis, "", netmapd))
        << e2e::read_text(dir.file("netmapd.err"));

    const std::string pw = dir.file("password"); // written by start_netmapd
    auto ns_env = mis.client_env();
    ns_env["QX_MIS_DEFAULT_PORT"] = std::to_string(mis.port());
    ns_env["NS_MPA_DEFAULT_PORT"] = std::to_string(e2e::free_port());
    ns_env["QX_PASSWORD_FILE"] = pw;
    ns_env["QX_NS_MARKER"] = dir.file("ns-not-ready");
    e2e::Process dirsrv({QX_E2E_DIRSRV}, ns_env, dir.file("dirsrv.err"));
    ASSERT_TRUE(dirsrv.wait_for("qx_dirsrv: ready on port", nullptr, 30000))
        << e2e::read_text(dir.file("dirsrv.err"));

    e2e::Process gateway;
    ASSERT_TRUE(e2e::start_javagw(dir, mis, e2e::javagw_config(dir, e2e::free_port()), {},
                                  gateway))
        << e2e::read_text(dir.file("javagw.err"));

    struct Case {
        const char* daemon;
        std::string entry;
        std::vector<std::string> get; // a routed get and what its answer holds
        std::string answer;
    };
    const Case cases[] = {
        {"qx_netmapd", "agentTableType=\"CMIP\"/agentId=id:\"qx_netmapd\"",
         {"get", "topoNodeDBId=NULL/topoNodeId=1"}, "ERROR 15"}, // no such node: it answered
        {"qx_dirsrv", "agentTableType=\"CMIP\"/agentId=id:\"qx_dirsrv\"",
         {"get", "/\"AETitles\":nameId=\"qx_dirsrv\"", "\"AETitles\":aetEntry"},
         "nameId = \"qx_dirsrv\""},
        {"qx_javagw", e2e::javagw_entry, {"get", e2e::javagw_root, "objectClass"}, "objectClass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.daemon);
        std::string out;
        EXPECT_EQ(mis.misctl({"get", c.entry, "mpaAddressInfo"}, &out), 0) << out;
        EXPECT_NE(out.find("host \"127.0.0.1\""), std::string::npos) << out;
        mis.misctl(c.get, &out);
        EXPECT_NE(out.find(c.answer), std::string::npos) << out;
        EXPECT_EQ(out.find("ERROR 24"), std::string::npos) << out;
    }
    EXPECT_EQ(gateway.stop(), 0);
    EXPECT_EQ(dirsrv.stop(), 0);
    EXPECT_EQ(netmapd.stop(), 0);
}

} // namespace
