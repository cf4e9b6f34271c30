// The metadata client against the MIS emulator's repository, as real processes.
#include "harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <sys/stat.h>

namespace {

TEST(ToolkitE2e, MetadataClientLearnsTheTopologyClassesFromTheMis) {
    e2e::TempDir dir;
    e2e::Emulator mis(dir);
    ASSERT_TRUE(mis.started());
    std::string password_file = dir.file("password");
    { std::ofstream(password_file) << e2e::test_password << "\n"; }
    ::chmod(password_file.c_str(), 0600);
    auto env = mis.client_env();
    env["QX_PASSWORD_FILE"] = password_file;
    e2e::Process probe({TOOLKIT_MDR_PROBE, "127.0.0.1:" + std::to_string(mis.port())}, env,
                       dir.file("probe.err"));
    std::string out;
    EXPECT_EQ(probe.finish(&out), 0) << out;
    EXPECT_NE(out.find("class state=4 attrs="), std::string::npos) << out;
    EXPECT_EQ(out.find("attrs=0 "), std::string::npos) << out;
    EXPECT_NE(out.find("discovery ok=1 topoNode="), std::string::npos) << out;
    EXPECT_EQ(out.find("topoNode=missing"), std::string::npos) << out;
    EXPECT_NE(out.find(" requests=0\n"), std::string::npos) << out; // the second lookup
    EXPECT_NE(out.find("second lookup attrs="), std::string::npos) << out;
}

} // namespace

namespace {

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class EngineE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mis.started());
        std::string password_file = dir.file("password");
        { std::ofstream(password_file) << e2e::test_password << "\n"; }
        ::chmod(password_file.c_str(), 0600);
        auto env = mis.client_env();
        env["QX_PASSWORD_FILE"] = password_file;
        daemon = e2e::Process({TOOLKIT_ENGINE_DAEMON, "127.0.0.1:" + std::to_string(mis.port())},
                              env, dir.file("daemon.err"));
        bool ready = daemon.wait_for("daemon ready on port");
        if (!ready) {
            std::ifstream err(dir.file("daemon.err"));
            std::string text((std::istreambuf_iterator<char>(err)),
                             std::istreambuf_iterator<char>());
            FAIL() << "the daemon did not start: " << text;
        }
    }
    void TearDown() override {
        if (daemon.running()) {
            EXPECT_EQ(daemon.stop(), 0); // SIGTERM through the shutdown manager
        }
    }
    e2e::TempDir dir;
    e2e::Emulator mis{dir};
    e2e::Process daemon;
};

TEST_F(EngineE2e, AnswersGetAndActionRoutedThroughTheMis) {
    std::string out;
    EXPECT_EQ(mis.misctl({"get", "topoNodeDBId=NULL"}, &out), 0) << out;
    EXPECT_NE(out.find("GET_RES 8"), std::string::npos) << out;
    EXPECT_EQ(
        mis.misctl({"action", "topoNodeDBId=NULL", "\"QX Topology\":topoNodeGetByName", "NULL"},
                   &out),
        0)
        << out;
    EXPECT_NE(out.find("engine-action-done"), std::string::npos) << out;

    // The first level below the object: one linked reply per node, then the empty final.
    EXPECT_EQ(mis.misctl({"-scope", "1", "1", "get", "topoNodeDBId=NULL"}, &out), 0) << out;
    EXPECT_EQ(count(out, "GET_RES 8 linked\n"), 2) << out;
    EXPECT_EQ(count(out, "GET_RES 8\n"), 1) << out;
    EXPECT_LT(out.find("topoNodeId=1"), out.find("topoNodeId=2")) << out;
    // A scope that selects nothing (below a node): only the empty final reply.
    EXPECT_EQ(mis.misctl({"-scope", "1", "1", "get", "topoNodeDBId=NULL/topoNodeId=1"}, &out), 0)
        << out;
    EXPECT_EQ(out, "GET_RES 8\n");

    // A filter no node passes: best effort gives the empty final reply only; atomic
    // synchronization fails the request with the base object's class and instance.
    const std::string none = "item:equality:{\"QX Topology\":topoNodeId, 7}";
    EXPECT_EQ(mis.misctl({"-scope", "1", "1", "-filter", none, "get", "topoNodeDBId=NULL"}, &out),
              0)
        << out;
    EXPECT_EQ(out, "GET_RES 8\n");
    EXPECT_EQ(
        mis.misctl({"-scope", "1", "1", "-filter", none, "-atomic", "get", "topoNodeDBId=NULL"},
                   &out),
        1)
        << out;
    EXPECT_NE(out.find("ERROR 24"), std::string::npos) << out;
    EXPECT_NE(out.find("topoNodeDBId, NULL"), std::string::npos) << out; // the base instance

    // An object below the managed name that the daemon does not hold.
    EXPECT_EQ(mis.misctl({"get", "topoNodeDBId=NULL/topoNodeId=9"}, &out), 1) << out;
    EXPECT_NE(out.find("ERROR 38"), std::string::npos) << out;
}

} // namespace

namespace {

TEST_F(EngineE2e, CancelGetStopsAHeldGetAndIsAnswered) {
    auto env = mis.client_env();
    env["QX_PASSWORD_FILE"] = dir.file("password");
    e2e::Process probe({TOOLKIT_CANCEL_PROBE, "127.0.0.1:" + std::to_string(mis.port())}, env,
                       dir.file("cancel.err"));
    std::string out;
    EXPECT_EQ(probe.finish(&out), 0) << out;
    // The held get answers with the cancel-get response under its invoke id, and with nothing
    // else: its own reply, made after the cancel, is dropped.
    EXPECT_NE(out.find("cancel sent\nreply 13\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("reply 8\n"), std::string::npos) << out;
}

} // namespace
