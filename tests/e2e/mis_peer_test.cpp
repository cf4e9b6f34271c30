// Two emulators joined through the agent table: L relays requests named under R's system to R,
// logged in to R as a user of R, and carries R's answers back.
#include "harness.h"

#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>

namespace {

using e2e::Emulator;
using e2e::Process;
using e2e::TempDir;

const char *const r_entry = "agentTableType=\"CMIP\"/agentId=id:\"R\"";

// The MIS L, its users file and the settings it logs in to R with.
class LocalMis {
public:
    LocalMis(const TempDir &dir, const std::map<std::string, std::string> &env,
             const std::vector<std::string> &switches = {})
        : dir_(dir) {
        const std::string users = dir.file("l-users");
        if (!e2e::add_user(users, e2e::test_user, e2e::test_password, "Get,Set") ||
            !e2e::add_user(users, "reader", e2e::test_password, "Get")) {
            return;
        }
        std::map<std::string, std::string> all{{"QX_RUNTIME", dir.file("l-run")},
                                               {"QX_STORE_CONFIG", dir.file("l-run")}};
        all.insert(env.begin(), env.end());
        std::vector<std::string> argv{e2e::mgmtsrv_path(), "-port", "0", "-bind", "127.0.0.1",
                                      "-name", "L", "-users", users, "-timeout", "10"};
        argv.insert(argv.end(), switches.begin(), switches.end());
        proc_ = Process(argv, all, dir.file("l.err"));
        std::string line;
        if (proc_.wait_for("ready on port", &line)) {
            port_ = line.substr(line.rfind(' ') + 1);
        }
    }
    ~LocalMis() {
        if (proc_.running()) {
            proc_.stop();
        }
    }
    bool started() const { return !port_.empty(); }
    int misctl(const std::vector<std::string> &args, std::string *out = nullptr,
               const std::string &user = e2e::test_user) {
        std::vector<std::string> argv{e2e::misctl_path(), "-port", port_, "-user", user,
                                      "-timeout", "20"};
        argv.insert(argv.end(), args.begin(), args.end());
        Process p(argv, {{"QX_MIS_PASSWORD", e2e::test_password}, {"QX_RUNTIME", dir_.path()}},
                  dir_.file("l-misctl.err"));
        return p.finish(out, 30000);
    }
    // The agent entry that makes L relay names under R to `address`.
    int add_entry(const std::string &address) {
        std::string out;
        return misctl({"create", r_entry, "\"RU VIR\":cmipAgent",
                       "managedDNs={ { { { systemId, name : \"R\" } } } }",
                       "networkSAP=\"" + address + "\""},
                      &out);
    }
    int stop() { return proc_.stop(); }

private:
    const TempDir &dir_;
    Process proc_;
    std::string port_;
};

class PeerMis : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(remote.started());
        std::ofstream(password_file) << e2e::test_password << "\n";
        ::chmod(password_file.c_str(), 0600);
    }
    std::map<std::string, std::string> peer_env(const std::string &user = e2e::test_user) const {
        return {{"QX_MIS_PEER_USER", user}, {"QX_MIS_PEER_PASSWORD_FILE", password_file}};
    }
    std::string remote_address() const { return "127.0.0.1:" + std::to_string(remote.port()); }

    TempDir dir;
    Emulator remote{dir, "R"};
    std::string password_file = dir.file("peer-password");
};

TEST_F(PeerMis, GetsAndSetsNamedUnderTheOtherMisAreAnsweredByIt) {
    LocalMis local(dir, peer_env());
    ASSERT_TRUE(local.started());
    ASSERT_EQ(local.add_entry(remote_address()), 0);

    std::string out;
    ASSERT_EQ(local.misctl({"get", "/systemId=name:\"R\"/subsystemId=\"QX-MIS\"", "qxVersion"},
                           &out),
              0)
        << out;
    EXPECT_NE(out.find("qxVersion = \"2.1 (beta)\""), std::string::npos) << out;
    EXPECT_NE(out.find("instance: /systemId=name:\"R\"/subsystemId=\"QX-MIS\""), std::string::npos)
        << out;

    // A log created and locked through L is R's own: R reads it back.
    ASSERT_EQ(local.misctl({"create", "/systemId=name:\"R\"/logId=7", "log"}, &out), 0) << out;
    ASSERT_EQ(local.misctl({"set", "/systemId=name:\"R\"/logId=7", "administrativeState=locked"},
                           &out),
              0)
        << out;
    ASSERT_EQ(remote.misctl({"get", "logId=7", "administrativeState"}, &out), 0) << out;
    EXPECT_NE(out.find("administrativeState = locked"), std::string::npos) << out;
    // L's own objects stay L's.
    ASSERT_EQ(local.misctl({"get", "subsystemId=\"QX-MIS\"", "qxVersion"}, &out), 0) << out;
    EXPECT_EQ(local.misctl({"get", "logId=7"}, &out), 1) << out;

    // R's errors come back as they are.
    EXPECT_EQ(local.misctl({"get", "/systemId=name:\"R\"/logId=99"}, &out), 1);
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
    EXPECT_EQ(local.stop(), 0);
}

TEST_F(PeerMis, RelayedRequestsPassTheChecksOfBothSystems) {
    // The peer user may only read on R.
    ASSERT_TRUE(e2e::add_user(remote.users_path(), "peer-reader", e2e::test_password, "Get"));
    LocalMis local(dir, peer_env("peer-reader"));
    ASSERT_TRUE(local.started());
    ASSERT_EQ(local.add_entry(remote_address()), 0);
    const std::vector<std::string> set{"set", "/systemId=name:\"R\"", "systemTitle={ 1 2 3 }"};
    std::string out;
    // Refused by R: the peer user lacks Set there.
    EXPECT_EQ(local.misctl(set, &out), 1);
    EXPECT_NE(out.find("ERROR 16"), std::string::npos) << out;
    // Refused by L: the session's user lacks Set here, whatever R would allow.
    EXPECT_EQ(local.misctl(set, &out, "reader"), 1);
    EXPECT_NE(out.find("ERROR 16"), std::string::npos) << out;
    EXPECT_EQ(local.misctl({"get", "/systemId=name:\"R\"", "systemTitle"}, &out), 0) << out;
    EXPECT_NE(out.find("{ 1 1 1 1 }"), std::string::npos) << out;
}

TEST_F(PeerMis, AnOtherMisThatCannotBeLoggedInToFailsTheRequest) {
    std::ofstream(dir.file("wrong-password")) << "not-the-password\n";
    ::chmod(dir.file("wrong-password").c_str(), 0600);
    std::ofstream(dir.file("open-password")) << e2e::test_password << "\n";
    ::chmod(dir.file("open-password").c_str(), 0644);
    struct Case {
        const char *what;
        std::map<std::string, std::string> env;
        bool reachable;
    };
    const std::vector<Case> cases = {
        {"no peer settings", {}, true},
        {"a wrong password",
         {{"QX_MIS_PEER_USER", e2e::test_user},
          {"QX_MIS_PEER_PASSWORD_FILE", dir.file("wrong-password")}},
         true},
        {"a password file others may read",
         {{"QX_MIS_PEER_USER", e2e::test_user},
          {"QX_MIS_PEER_PASSWORD_FILE", dir.file("open-password")}},
         true},
        {"an address nothing listens on", peer_env(), false},
    };
    for (const auto &c : cases) {
        LocalMis local(dir, c.env);
        ASSERT_TRUE(local.started()) << c.what;
        ASSERT_EQ(local.add_entry(c.reachable ? remote_address()
                                              : "127.0.0.1:" + std::to_string(e2e::free_port())),
                  0)
            << c.what;
        std::string out;
        EXPECT_EQ(local.misctl({"get", "/systemId=name:\"R\"", "systemTitle"}, &out), 1) << c.what;
        EXPECT_NE(out.find("ERROR 24"), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(local.stop(), 0) << c.what;
    }
}

TEST(MisSwitches, RefuseTheFirstAgentEntriesAndReportTheKernelVersionAsked) {
    TempDir dir;
    LocalMis mis(dir, {}, {"-fail-agent-creates", "1", "-kernel-version", "1.9"});
    ASSERT_TRUE(mis.started());
    // Only the first creation of an entry fails; other creations are not counted.
    std::string out;
    ASSERT_EQ(mis.misctl({"create", "logId=3", "log"}, &out), 0) << out;
    EXPECT_EQ(mis.add_entry("127.0.0.1:1"), 1);
    EXPECT_EQ(mis.add_entry("127.0.0.1:1"), 0);
    ASSERT_EQ(mis.misctl({"get", "subsystemId=\"QX-MIS\"", "qxVersion"}, &out), 0) << out;
    EXPECT_NE(out.find("qxVersion = \"1.9\""), std::string::npos) << out;
    EXPECT_EQ(mis.stop(), 0);
}

} // namespace
