// The Java gateway restarted with -n on another port: its agent-table entry, written by its user
// at the first run, is given the new address, and requests through the MIS reach it there.
#include "javagw_server.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using e2e::javagw_entry;
using e2e::javagw_root;
using e2e::read_text;

TEST(JavagwMovePort, ARestartOnAnotherPortRewritesTheEntryAndIsReachedThere) {
    e2e::TempDir dir;
    e2e::Emulator mis(dir, "127.0.0.1");
    ASSERT_TRUE(mis.started());
    const std::string config = "QX_MIS_DEFAULT_HOST=127.0.0.1\n";
    e2e::Process gateway;
    const std::uint16_t first = e2e::free_port(), second = e2e::free_port();
    ASSERT_TRUE(e2e::start_javagw(dir, mis, config, {"-n", std::to_string(first)}, gateway))
        << read_text(dir.file("javagw.err"));
    EXPECT_EQ(gateway.stop(), 0);

    ASSERT_TRUE(e2e::start_javagw(dir, mis, config, {"-n", std::to_string(second)}, gateway))
        << read_text(dir.file("javagw.err"));
    const std::string err = read_text(dir.file("javagw.err"));
    EXPECT_NE(err.find("qx_javagw: the agent-table entry "), std::string::npos) << err;
    EXPECT_NE(err.find(":" + std::to_string(second)), std::string::npos) << err;
    std::string out;
    EXPECT_EQ(mis.misctl({"get", javagw_entry, "mpaAddressInfo"}, &out), 0) << out;
    EXPECT_NE(out.find("port " + std::to_string(second) + " }"), std::string::npos) << out;
    EXPECT_EQ(mis.misctl({"get", javagw_root}, &out), 0) << out << err;
    EXPECT_EQ(gateway.stop(), 0);
}

} // namespace
