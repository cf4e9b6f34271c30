// qx_misctl and qx_mgmtsrv -adduser as a newcomer meets them: each mistake of the command line
// or the login is one clear line, error replies name their error, and adding a user says what
// was written or why nothing was.
#include "harness.h"

#include <pwd.h>
#include <unistd.h>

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

} // namespace
