// The metadata client against the MIS emulator's repository, as real processes.
#include "harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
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
