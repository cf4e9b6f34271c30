// qx_misctl and qx_mgmtsrv -adduser as a newcomer meets them: each mistake of the command line
// or the login is one clear line, error replies name their error, and adding a user says what
// was written or why nothing was.
#include "harness.h"

#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

using e2e::Emulator;
using e2e::Process;
using e2e::TempDir;

std::size_t lines_of(const std::string &text) {
    std::size_t n = 0;
    for (char c : text) {
        n += c == '\n';
    }
    return n;
}

class MisctlCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mis.started()); }
    // qx_misctl without the harness's -user; its status, standard output and standard error.
    int run(const std::vector<std::string> &args, std::string &out, std::string &err,
            const std::map<std::string, std::string> &extra_env = {}) {
        std::vector<std::string> argv{e2e::misctl_path(), "-timeout", "10"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto env = mis.client_env();
        for (const auto &[k, v] : extra_env) {
            env[k] = v;
        }
        std::remove(dir.file("cli.err").c_str()); // the harness appends
        Process p(argv, env, dir.file("cli.err"));
        int status = p.finish(&out);
        err = e2e::read_file(dir.file("cli.err"));
        return status;
    }
    TempDir dir;
    Emulator mis{dir};
};

const char *const kernel = "subsystemId=\"QX-MIS\"";

TEST_F(MisctlCli, EachNewcomersMistakeIsOneLineOnStandardError) {
    const std::string dead_port = std::to_string(e2e::free_port());
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int status;
        const char *says;
    } cases[] = {
        {"wrong password", {"-user", e2e::test_user, "get", kernel},
         {{"QX_MIS_PASSWORD", "not-the-password"}}, 3, "Login incorrect"},
        {"wrong port", {"-user", e2e::test_user, "-port", dead_port, "get", kernel}, {}, 3,
         "Connection refused"},
        {"a typo in a name", {"-user", e2e::test_user, "get", "subsystemIdd=\"QX-MIS\""}, {}, 2,
         "unknown attribute label \"subsystemIdd\""},
        {"an unknown attribute", {"-user", e2e::test_user, "get", kernel, "qxVersio"}, {}, 2,
         "unknown label: qxVersio (see qx_misctl -h)"},
        {"an unknown option", {"-usr", e2e::test_user, "get", kernel}, {}, 2,
         "unknown option -usr (see qx_misctl -h)"},
    };
    for (const auto &c : cases) {
        std::string out, err;
        EXPECT_EQ(run(c.args, out, err, c.env), c.status) << c.what << "\n" << out << err;
        EXPECT_EQ(lines_of(err), 1u) << c.what << "\n" << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.what << "\n" << err;
        EXPECT_EQ(out, "") << c.what;
    }
}

TEST_F(MisctlCli, WithoutUserItLogsInUnderTheProcesssLoginName) {
    // The harness's users file holds the login name of the process beside the test user.
    std::string out, err;
    EXPECT_EQ(run({"get", kernel, "qxVersion"}, out, err, {{"USER", ""}, {"QX_MIS_USER", ""}}), 0)
        << out << err;
    EXPECT_NE(out.find("GET_RES 8"), std::string::npos) << out;
    const std::string log = e2e::read_file(dir.file("mgmtsrv.err"));
    EXPECT_EQ(log.find("login refused"), std::string::npos) << log;
}

TEST_F(MisctlCli, ErrorRepliesNameTheirError) {
    std::string out, err;
    EXPECT_EQ(run({"-user", e2e::test_user, "get", "subsystemId=\"none\""}, out, err), 1) << err;
    EXPECT_EQ(out.rfind("ERROR 15 noSuchObjectInstance\n", 0), 0u) << out;
    // The kernel cannot be deleted: a processing failure that gives no reason prints none.
    EXPECT_EQ(run({"-user", e2e::test_user, "delete", kernel}, out, err), 1) << err;
    EXPECT_EQ(out.rfind("ERROR 24 processingFailure\n", 0), 0u) << out;
    EXPECT_EQ(out.find("reason:"), std::string::npos) << out;
}

TEST_F(MisctlCli, AStringOfBytesThatAreNoTextPrintsAsHex) {
    // An attribute of a string syntax holding a control character and a NUL byte: printed
    // raw, it would reach the terminal as it is.
    const std::string entry = "agentTableType=\"CMIP\"/agentId=id:\"bytes\"";
    std::string out, err;
    ASSERT_EQ(run({"-user", e2e::test_user, "create", entry, "\"RU VIR\":cmipAgent",
                   "networkSAP=ber:1903411b00"},
                  out, err),
              0)
        << out << err;
    ASSERT_EQ(run({"-user", e2e::test_user, "get", entry, "networkSAP"}, out, err), 0) << err;
    EXPECT_NE(out.find("\"RU VIR\":networkSAP = '411B00'H\n"), std::string::npos) << out;
    ASSERT_EQ(run({"-user", e2e::test_user, "set", entry, "networkSAP=\"host:5\""}, out, err), 0);
    ASSERT_EQ(run({"-user", e2e::test_user, "get", entry, "networkSAP"}, out, err), 0) << err;
    EXPECT_NE(out.find("\"RU VIR\":networkSAP = \"host:5\"\n"), std::string::npos) << out;
}

TEST_F(MisctlCli, AddingAUserSaysWhatWasWrittenAndRefusesUnknownFeatures) {
    const std::string users = dir.file("more_users");
    std::string out, err;
    auto adduser = [&](const std::string &features) {
        return run({"adduser", "ops", "-features", features, "-users", users}, out, err,
                   {{"QX_MIS_PASSWORD", "ops-password"}});
    };
    ASSERT_EQ(adduser("Get"), 0) << err;
    EXPECT_EQ(out, "qx_misctl: user ops added in " + users + " with the features Get\n");
    ASSERT_EQ(adduser("Get,Set"), 0) << err;
    EXPECT_EQ(out, "qx_misctl: user ops replaced in " + users + " with the features Get,Set\n");

    // A misspelt feature is refused with the known ones, by both programs, and nothing changes.
    const std::string before = e2e::read_file(users);
    EXPECT_EQ(adduser("Get,Sett"), 2);
    EXPECT_EQ(lines_of(err), 1u) << err;
    EXPECT_NE(err.find("unknown feature \"Sett\"; the features are Get,Set,"), std::string::npos)
        << err;
    Process server({e2e::mgmtsrv_path(), "-users", users, "-adduser", "ops", "-features",
                    "CreateObject"},
                   {}, dir.file("adduser.err"), "ops-password\n");
    EXPECT_EQ(server.finish(), 2);
    err = e2e::read_file(dir.file("adduser.err"));
    EXPECT_NE(err.find("unknown feature \"CreateObject\"; the features are"), std::string::npos)
        << err;
    EXPECT_NE(err.find("CreateObjects"), std::string::npos) << err;
    EXPECT_EQ(e2e::read_file(users), before);
}

// qx_mgmtsrv -adduser on a terminal of its own: answers each prompt with its line, in order,
// and gives the exit status and everything the terminal showed.
int adduser_on_terminal(const std::string &users, const std::vector<std::string> &answers,
                        std::string &shown) {
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        ::execl(e2e::mgmtsrv_path().c_str(), "qx_mgmtsrv", "-users", users.c_str(), "-adduser",
                "pat", "-features", "Get", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t answered = 0;
    for (;;) {
        // A prompt waits for its answer; its text ends in ": ".
        if (answered < answers.size() && shown.size() >= 2 &&
            shown.compare(shown.size() - 2, 2, ": ") == 0) {
            const std::string line = answers[answered++] + "\n";
            if (::write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                break;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{master, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        char buf[256];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) {
            break; // the program ended and closed the terminal
        }
        shown.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MgmtsrvAdduser, AsksForATypedPasswordTwiceAndWritesNothingWhenTheyDiffer) {
    TempDir dir;
    const std::string users = dir.file("users");
    std::string shown;
    EXPECT_EQ(adduser_on_terminal(users, {"first-secret", "other-secret"}, shown), 1) << shown;
    EXPECT_NE(shown.find("Password again: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("the two passwords differ; nothing written"), std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("secret"), std::string::npos) << "echoed: " << shown;
    EXPECT_EQ(e2e::read_file(users), "");

    shown.clear();
    EXPECT_EQ(adduser_on_terminal(users, {"same-secret", "same-secret"}, shown), 0) << shown;
    EXPECT_EQ(e2e::read_file(users).rfind("pat:SCRAM-SHA-256$", 0), 0u);
}

} // namespace
