// The emulator takes its default request time-out from the system-parameters file of its
// runtime directory; -timeout still decides when given.
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

using e2e::Process;

// Starts the emulator afresh for each expectation in one runtime directory, waits until it is
// ready, stops it and searches that run's error output for the line naming a time-out taken from
// QX-config. The counter gives each run its own error file, so no search sees text of an earlier
// run. Only conf/QX-config and the options change between runs.
std::string start_and_read_errors(const e2e::TempDir& dir, const std::vector<std::string>& more) {
    std::vector<std::string> argv{e2e::mgmtsrv_path(), "-port", "0", "-bind", "127.0.0.1", "-users",
                                  dir.file("users")};
    argv.insert(argv.end(), more.begin(), more.end());
    static int runs = 0;
    const std::string err = dir.file("mgmtsrv-" + std::to_string(++runs) + ".err");
    Process p(argv, {{"QX_RUNTIME", dir.path()}, {"QX_STORE_CONFIG", dir.path()}}, err);
    EXPECT_TRUE(p.wait_for("ready on port", nullptr, 20000));
    p.stop();
    return e2e::read_file(err);
}

TEST(MisConfigTimeout, TheParametersFileGivesTheDefaultRequestTimeout) {
    e2e::TempDir dir;
    ASSERT_TRUE(e2e::add_user(dir.file("users"), "ops", e2e::test_password, "Get"));
    EXPECT_EQ(start_and_read_errors(dir, {}).find("request time-out"), std::string::npos);

    ::mkdir(dir.file("conf").c_str(), 0750);
    std::ofstream(dir.file("conf/QX-config"))
        << "# MIS to MPA Request timer\n#QX_MIS_TO_MPA_REQ_TIMEOUT: 3\n"
           "QX_MIS_TO_MPA_REQ_TIMEOUT: \t7  # seconds\n";
    EXPECT_NE(start_and_read_errors(dir, {}).find("request time-out 7 s from QX-config"),
              std::string::npos);
    EXPECT_EQ(start_and_read_errors(dir, {"-timeout", "9"}).find("request time-out"),
              std::string::npos);

    // Opening the file again truncates it, so the earlier 7 is gone. The temporary stream closes
    // at the end of the statement, before the emulator starts and reads the file.
    std::ofstream(dir.file("conf/QX-config")) << "QX_MIS_TO_MPA_REQ_TIMEOUT: 7x\n";
    EXPECT_EQ(start_and_read_errors(dir, {}).find("request time-out"), std::string::npos);
}

} // namespace
