// Two emulators joined through the agent table: L relays requests named under R's system to R,
// logged in to R as a user of R, and carries R's answers back.
#include "harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

std::string read_text(const std::string &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using e2e::Emulator;
using e2e::Process;
using e2e::TempDir;

const char *const r_entry = "agentTableType=\"CMIP\"/agentId=id:\"R\"";

// The MIS L, its users file and the settings it logs in to R with.
class LocalMis {
public:
    LocalMis(const TempDir &dir, const std::map<std::string, std::string> &env,
             const std::vector<std::string> &switches = {}, const std::string &name = "L")
        : dir_(dir) {
        const std::string users = dir.file(name + "-users");
        if (!e2e::add_user(users, e2e::test_user, e2e::test_password, "Get,Set") ||
            !e2e::add_user(users, "reader", e2e::test_password, "Get")) {
            return;
        }
        std::map<std::string, std::string> all{{"QX_RUNTIME", dir.file(name + "-run")},
                                               {"QX_STORE_CONFIG", dir.file(name + "-run")}};
        all.insert(env.begin(), env.end());
        std::vector<std::string> argv{e2e::mgmtsrv_path(), "-port", "0", "-bind", "127.0.0.1",
                                      "-name", name, "-users", users, "-timeout", "10"};
        argv.insert(argv.end(), switches.begin(), switches.end());
        proc_ = Process(argv, all, dir.file(name + ".err"));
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
    const std::string &port() const { return port_; }
    std::vector<std::string> misctl_argv(const std::vector<std::string> &args) const {
        std::vector<std::string> argv{e2e::misctl_path(), "-port", port_, "-user",
                                      e2e::test_user, "-timeout", "20"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    std::map<std::string, std::string> client_env() const {
        return {{"QX_MIS_PASSWORD", e2e::test_password}, {"QX_RUNTIME", dir_.path()}};
    }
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
    pid_t pid() const { return proc_.pid(); }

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
    // The settings that name the MISs logged in to: R, unless `peers` lists others.
    std::map<std::string, std::string> peer_env(const std::string &user = e2e::test_user,
                                                const std::string &peers = {}) const {
        return {{"QX_MIS_PEER_USER", user},
                {"QX_MIS_PEER_PASSWORD_FILE", password_file},
                {"QX_MIS_PEERS", peers.empty() ? remote_address() : peers}};
    }
    // Two MISs that name each other (and L itself) as peers, on ports chosen first.
    struct JoinedPair {
        explicit JoinedPair(const PeerMis &t)
            : remote_mis(t.dir, t.peer_env(e2e::test_user, "127.0.0.1:" + l_port),
                         {"-port", r_port}, "R"),
              local(t.dir,
                    t.peer_env(e2e::test_user, "127.0.0.1:" + r_port + ", 127.0.0.1:" + l_port),
                    {"-port", l_port}) {}
        // Both started, and L's entry relaying names under R to R made.
        void join() {
            ASSERT_TRUE(remote_mis.started());
            ASSERT_TRUE(local.started());
            ASSERT_EQ(local.add_entry("127.0.0.1:" + remote_mis.port()), 0);
        }
        std::string l_port = std::to_string(e2e::free_port());
        std::string r_port = std::to_string(e2e::free_port());
        LocalMis remote_mis; // R, beside the fixture's emulator of the same name
        LocalMis local;
    };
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
        // A runtime directory per case: the emulator keeps its agent entries across a restart.
        TempDir case_dir;
        LocalMis local(case_dir, c.env);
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

// A user's entry that names a port of his own, not a MIS of the settings: L does not log in
// there, so no proof of the peer user's password reaches it.
TEST_F(PeerMis, AnEntryCannotPointThePeerLoginElsewhere) {
    LocalMis local(dir, peer_env());
    ASSERT_TRUE(local.started());
    int trap = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(trap, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(trap, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(trap, reinterpret_cast<sockaddr *>(&addr), &len);
    ASSERT_EQ(local.add_entry("127.0.0.1:" + std::to_string(ntohs(addr.sin_port))), 0);
    std::string out;
    EXPECT_EQ(local.misctl({"get", "/systemId=name:\"R\"", "systemTitle"}, &out), 1) << out;
    EXPECT_NE(out.find("ERROR 24"), std::string::npos) << out;
    // Whatever connected sent nothing before it closed.
    pollfd p{trap, POLLIN, 0};
    if (::poll(&p, 1, 500) == 1) {
        int conn = ::accept(trap, nullptr, nullptr);
        ASSERT_GE(conn, 0);
        pollfd q{conn, POLLIN, 0};
        char buf[256];
        ASSERT_EQ(::poll(&q, 1, 5000), 1);
        EXPECT_EQ(::read(conn, buf, sizeof buf), 0) << "a login came to the user's port";
        ::close(conn);
    }
    ::close(trap);
}

// The processor time a process has used so far, in clock ticks.
long cpu_ticks(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            user = std::stol(field);
        } else if (i == 15) {
            system = std::stol(field);
        }
    }
    return user + system;
}

// Entries that send names back and forth, from L to R and from R back to L (made on R through
// the relay), or from L to L itself: a request that came from another MIS is never relayed to a
// MIS again, so a get is answered at once by the second MIS, confirmed or not, and both stay idle.
TEST_F(PeerMis, ARequestRelayedByAnotherMisIsNotRelayedToAMisAgain) {
    JoinedPair pair(*this);
    ASSERT_NO_FATAL_FAILURE(pair.join());
    LocalMis &remote_mis = pair.remote_mis, &local = pair.local;
    const std::string back_to_l = "networkSAP=\"127.0.0.1:" + local.port() + "\"";
    std::string out;
    ASSERT_EQ(
        local.misctl({"create", "/systemId=name:\"R\"/agentTableType=\"CMIP\"/agentId=id:\"back\"",
                      "\"RU VIR\":cmipAgent", "managedDNs={ { { { systemId, name : \"R\" } } } }",
                      back_to_l},
                     &out),
        0)
        << out;
    ASSERT_EQ(local.misctl({"create", "agentTableType=\"CMIP\"/agentId=id:\"self\"",
                            "\"RU VIR\":cmipAgent",
                            "managedDNs={ { { { systemId, name : \"X\" } } } }", back_to_l},
                           &out),
              0)
        << out;
    for (const char* name : {"/systemId=name:\"R\"/logId=99", "/systemId=name:\"X\"/logId=99"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(local.misctl({"get", name}, &out), 1);
        EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out; // not a time-out (24)
        EXPECT_EQ(local.misctl({"-unconfirmed", "get", name}, &out), 0) << out;
    }
    // A get on the same connections after them: once it is answered, R has taken what came
    // before it over that connection.
    ASSERT_EQ(
        local.misctl({"get", "/systemId=name:\"R\"/subsystemId=\"QX-MIS\"", "qxVersion"}, &out), 0)
        << out;
    const long before_l = cpu_ticks(local.pid()), before_r = cpu_ticks(remote_mis.pid());
    const std::size_t log_l = read_text(dir.file("L.err")).size();
    const std::size_t log_r = read_text(dir.file("R.err")).size();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // a window to watch, not a wait
    EXPECT_LT(cpu_ticks(local.pid()) - before_l, 25);
    EXPECT_LT(cpu_ticks(remote_mis.pid()) - before_r, 25);
    EXPECT_LT(read_text(dir.file("L.err")).size() - log_l, 1000u) << read_text(dir.file("L.err"));
    EXPECT_LT(read_text(dir.file("R.err")).size() - log_r, 1000u) << read_text(dir.file("R.err"));
    EXPECT_NE(read_text(dir.file("R.err")).find("is not relayed to a MIS again"),
              std::string::npos);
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

TEST_F(PeerMis, EventsPassingTheForwardingDiscriminatorReachTheManagersOfItsDestination) {
    JoinedPair pair(*this);
    ASSERT_NO_FATAL_FAILURE(pair.join());
    LocalMis &remote_mis = pair.remote_mis, &local = pair.local;
    std::string out;
    // R's entry for L, under L's title, and the discriminator naming that title, made through L.
    ASSERT_EQ(remote_mis.misctl({"create", "agentTableType=\"CMIP\"/agentId=id:\"L\"",
                                 "\"RU VIR\":cmipAgent",
                                 "applicationEntityTitle=objectIdentifier : { 1 3 9 7 }",
                                 "networkSAP=\"127.0.0.1:" + local.port() + "\""},
                                &out),
              0)
        << out;
    const std::string efd = "/systemId=name:\"R\"/discriminatorId=\"to-L\"";
    const std::string log_class = "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":log";
    ASSERT_EQ(local.misctl({"create", efd,
                            "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":eventForwardingDiscriminator",
                            "destination=single : ae-title-form2 : { 1 3 9 7 }",
                            "administrativeState=unlocked",
                            "discriminatorConstruct=item : equality : { objectClass, " +
                                log_class + " }"},
                           &out),
              0)
        << out;
    // What is no filter is refused, and the discriminator keeps its own.
    EXPECT_EQ(local.misctl({"set", efd, "discriminatorConstruct=ber:0500"}, &out), 1);
    EXPECT_NE(out.find("ERROR 20"), std::string::npos) << out;

    const std::string logs_only = "item:equality:{objectClass, " + log_class + "}";
    Process listener(local.misctl_argv({"-discriminator", logs_only, "-count", "2", "listen"}),
                     local.client_env(),
                     dir.file("listen.err"));
    ASSERT_TRUE(listener.wait_for("listening"));
    // Passes: a log created on R. Not passed: the discriminator's own change, the logs made
    // while it is locked or after it is deleted.
    ASSERT_EQ(remote_mis.misctl({"create", "logId=1", "log"}, &out), 0) << out;
    ASSERT_EQ(local.misctl({"set", efd, "administrativeState=locked"}, &out), 0) << out;
    ASSERT_EQ(remote_mis.misctl({"create", "logId=2", "log"}, &out), 0) << out;
    ASSERT_EQ(local.misctl({"set", efd, "administrativeState=unlocked"}, &out), 0) << out;
    ASSERT_EQ(remote_mis.misctl({"create", "logId=3", "log"}, &out), 0) << out;
    std::string seen;
    EXPECT_EQ(listener.finish(&seen), 0) << seen;
    EXPECT_NE(seen.find("/systemId=name:\"R\"/logId=number:1"), std::string::npos)
        << seen << read_text(dir.file("R.err")) << read_text(dir.file("L.err"));
    EXPECT_EQ(seen.find("logId=number:2"), std::string::npos) << seen;
    EXPECT_NE(seen.find("/systemId=name:\"R\"/logId=number:3"), std::string::npos) << seen;

    Process after(local.misctl_argv({"-discriminator", logs_only, "-count", "1", "listen"}),
                  local.client_env(),
                  dir.file("listen2.err"));
    ASSERT_TRUE(after.wait_for("listening"));
    ASSERT_EQ(local.misctl({"delete", efd}, &out), 0) << out;
    ASSERT_EQ(remote_mis.misctl({"create", "logId=4", "log"}, &out), 0) << out;
    // A log of L's own ends the listener: R's fourth log must not have come before it.
    ASSERT_EQ(local.misctl({"create", "logId=5", "log"}, &out), 0) << out;
    EXPECT_EQ(after.finish(&seen), 0) << seen;
    EXPECT_EQ(seen.find("logId=number:4"), std::string::npos) << seen;
    EXPECT_NE(seen.find("logId=number:5"), std::string::npos) << seen;
}

TEST(MisConnections, TheConnectManagerRecordsAndRemovesAConnection) {
    TempDir dir;
    LocalMis mis(dir, {});
    ASSERT_TRUE(mis.started());
    const std::string manager = "subsystemId=\"QX-MIS\" /connectMgrId=\"ConnectMgr\"";
    struct Step {
        const char *action;
        bool answered; // the connection comes back in the reply
    };
    // A connection removed twice: the second removal finds nothing, and says so by no reply.
    for (const Step &step : {Step{"registerConnection", true}, Step{"deregisterConnection", true},
                             Step{"deregisterConnection", false}}) {
        std::string out;
        ASSERT_EQ(mis.misctl({"action", manager, std::string("\"QX GMI\":") + step.action,
                              "{ \"R\", 4 }"},
                             &out),
                  0)
            << out;
        EXPECT_EQ(out.find("actionReply: { \"R\", 4 }") != std::string::npos, step.answered)
            << step.action << "\n"
            << out;
    }
}

} // namespace
