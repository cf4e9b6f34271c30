// qx_objedit's start-up and ends, run as a user runs it against the emulator and qx_netmapd:
// the command lines it refuses, the login typed in its login window, the launcher's reply, the
// refusal of a user without the right to create, the window manager's close and the loss of
// the MIS over an open dialog.
#include "objedit_fixture.h"

#include <X11/Xutil.h>

#include <csignal>
#include <string>
#include <vector>

namespace {

using e2e::Role;

class ObjeditStartup : public e2e::ObjeditFixture {};

TEST_F(ObjeditStartup, RefusedCommandLinesPrintTheUsageAndEndWithOne) {
    const std::vector<std::vector<std::string>> lines = {
        {"-h"},         {"-help"},     {"-i"},     {"-host"}, {"-host", "a", "b"},
        {"-cmip", "x"}, {"-id", "-5"}, {"-bogus"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(::testing::PrintToString(line));
        e2e::Process& tool = start(line);
        ASSERT_NO_FATAL_FAILURE(ends_with(tool, 1));
        const std::string err = errors();
        EXPECT_EQ(err.rfind("Usage: qx_objedit [-cmip] [-help] [-host <server>]", 0), 0u) << err;
        EXPECT_NE(err.find("\t-bus_locations <x:y:z [x:y:z]>\t: Points for bus location\n"),
                  std::string::npos);
        EXPECT_EQ(err.find("-fd"), std::string::npos); // not offered to users
    }
    // A QX_SERVER too long for a host name is refused the same way.
    e2e::Process& long_server = start({}, {{"QX_SERVER", std::string(257, 'm')}});
    ASSERT_NO_FATAL_FAILURE(ends_with(long_server, 1));
    EXPECT_NE(errors().find("Usage: qx_objedit"), std::string::npos);

    // No X server: message 800 on standard output, status -1.
    e2e::Process& no_display = start({}, {{"DISPLAY", ""}});
    std::string out;
    EXPECT_EQ(no_display.finish(&out, wait_ms), 255) << "the end of the tool without a display";
    EXPECT_EQ(out, std::string(QX_OBJEDIT) + ": can't open display, exiting...\n");
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

TEST_F(ObjeditStartup, EmptyPropertyWindowComesUpAndTheWindowManagerClosesIt) {
    e2e::LauncherPipe launcher;
    e2e::Process& tool = start({"-fd", std::to_string(launcher.tool_fd())});
    launcher.started();
    ASSERT_NO_FATAL_FAILURE(log_in());
    // The launcher reads the program's argument zero and its NUL, then the end.
    bool closed = false;
    EXPECT_EQ(launcher.reply(&closed, wait_ms), std::string(QX_OBJEDIT) + '\0');
    EXPECT_TRUE(closed);

    ASSERT_NO_FATAL_FAILURE(await(tool, "ready"));
    const Window main = window("Netglass - Object Properties");
    ASSERT_NE(main, 0u);
    EXPECT_EQ(ui_->title(main), "Netglass - Object Properties");
    EXPECT_FALSE(shot(main, "empty-property-window").empty());
    char* icon = nullptr;
    ASSERT_NE(XGetIconName(ui_->display(), main, &icon), 0);
    EXPECT_STREQ(icon, "Object Properties");
    XFree(icon);
    ASSERT_TRUE(ui_->close(main));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    // The help client came up, and neither Xt nor Motif had anything to warn about.
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

TEST_F(ObjeditStartup, EachModeShowsItsWindowAndTheWindowManagerCloseEndsWithZero) {
    struct Mode {
        std::vector<std::string> args;
        const char *title, *shot;
    } modes[] = {
        {{"-snmp", "-name", "dev", "other"}, "SNMP Configuration", "agent-mode-snmp"},
        {{"-cmip"}, "CMIP Configuration", "agent-mode-cmip"},
        {{"-mis"}, "MIS Configuration", "agent-mode-mis"},
        {{"-rpc"}, "RPC Configuration", "agent-mode-rpc"},
        {{"-type", "Device", "-parent", "1"}, "Netglass - Create Object", "create-mode"},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.title);
        e2e::Process& tool = start(m.args);
        const Window shown = open_window(tool, m.title);
        ASSERT_NE(shown, 0u);
        EXPECT_EQ(ui_->title(shown), m.title);
        EXPECT_FALSE(shot(shown, m.shot).empty());
        ASSERT_TRUE(ui_->close(shown));
        ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    }
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

TEST_F(ObjeditStartup, CreatingWithoutTheRightIsRefusedAndTheLostMisShowsOnTop) {
    ASSERT_NO_FATAL_FAILURE(log_in_as(Role::get_only));
    e2e::Process& tool = start({"-type", "Host"});
    ASSERT_NO_FATAL_FAILURE(log_in());
    const Window refused = window("Object Properties: Error");
    ASSERT_NE(refused, 0u);
    EXPECT_FALSE(shot(refused, "not-authorized-to-create").empty());

    // The MIS goes while the refusal waits: its report comes on top, and its OK ends the tool.
    mis.process().signal(SIGTERM);
    const Window lost = window("Object Properties: Error", refused);
    ASSERT_NE(lost, 0u);
    EXPECT_FALSE(shot(lost, "platform-disconnected").empty());
    ASSERT_NO_FATAL_FAILURE(press_box_ok(lost));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
}

TEST_F(ObjeditStartup, RefusedCreateEndsWithZeroOnOk) {
    ASSERT_NO_FATAL_FAILURE(log_in_as(Role::get_only));
    e2e::Process& tool = start({"-type", "Host"});
    ASSERT_NO_FATAL_FAILURE(log_in());
    const Window refused = window("Object Properties: Error");
    ASSERT_NE(refused, 0u);
    ASSERT_NO_FATAL_FAILURE(press_box_ok(refused));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

TEST_F(ObjeditStartup, AWrongPasswordAndThenCancelEndWithZeroAndNoReply) {
    e2e::LauncherPipe launcher;
    e2e::Process& tool = start({"-fd", std::to_string(launcher.tool_fd())});
    launcher.started();
    ASSERT_NO_FATAL_FAILURE(log_in("wrong-password"));
    const Window retry = window("Error: Connection failed");
    ASSERT_NE(retry, 0u);
    ASSERT_TRUE(ui_->key(retry, "Escape"));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    bool closed = false;
    EXPECT_EQ(launcher.reply(&closed, wait_ms), "");
    EXPECT_TRUE(closed);
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

} // namespace
