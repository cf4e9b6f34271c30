// The tools' fixture end to end, shown on a small tool of the shared GUI utilities: it logs in
// by typing its password in the login window, opens its window, answers a dialog clicked, shows
// a help topic, is closed as a window manager closes it, and then everything ends with no
// process left. Besides: what
// each role's user may do on the MIS, the writable device behind the proxy agent, and the
// stubs' records.
#include "tool_fixture.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace {

using e2e::Role;

class ToolFixtureDemo : public e2e::ToolFixture {
protected:
    ToolFixtureDemo() : ToolFixture("guikit_demo") {}
};

TEST_F(ToolFixtureDemo, LogsInByTypingOpensItsWindowAndLeavesNoProcess) {
    ASSERT_NO_FATAL_FAILURE(log_in_as(Role::get_set));
    const std::string fifo = dir.file("commands");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    e2e::LauncherPipe launcher;
    e2e::Process& demo = start_tool({QX_GUIKIT_DEMO, "-fd", std::to_string(launcher.tool_fd()),
                                     "-host", "127.0.0.1", "-cmd", fifo});
    launcher.started();

    const Window login = ui_->wait_window("Login Window");
    ASSERT_NE(login, 0u);
    ASSERT_TRUE(ui_->type_and_return(login, e2e::tool_password));
    // What the tool answers comes after a request to the MIS or a process started: a busy
    // machine may take its time.
    const int answer_ms = 30000;
    ASSERT_TRUE(demo.wait_for("connected", nullptr, answer_ms));
    bool closed = false;
    EXPECT_EQ(launcher.reply(&closed), std::string(QX_GUIKIT_DEMO) + '\0');
    EXPECT_TRUE(closed);
    const Window main = ui_->wait_window("Demo Tool");
    ASSERT_NE(main, 0u);
    EXPECT_FALSE(shot(main, "main-window").empty());

    // The tool holds the features of the role the process user was given.
    const int commands = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(commands, 0);
    auto command = [&](const std::string& text) {
        const std::string line = text + "\n";
        return ::write(commands, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    };
    ASSERT_TRUE(command("features"));
    std::string line;
    ASSERT_TRUE(demo.wait_for("features ", &line, answer_ms));
    EXPECT_EQ(line, "features Get,Set");

    // A click on a dialog's button: the message box's OK, centred below its message.
    ASSERT_TRUE(command("error"));
    ASSERT_TRUE(demo.wait_for("shown error", nullptr, answer_ms));
    const Window box = ui_->wait_window("Error");
    ASSERT_NE(box, 0u);
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(ui_->display(), box, &a), 0);
    ASSERT_TRUE(ui_->click(box, a.width / 2, a.height - 23));
    EXPECT_TRUE(demo.wait_for("answered OK", nullptr, answer_ms));

    // The help viewer of $QX_HOME/bin: a process the tool starts.
    ASSERT_TRUE(command("help 10"));
    ASSERT_TRUE(demo.wait_for("help shown", nullptr, answer_ms));
    const Window viewer = ui_->wait_window("Help: ");
    ASSERT_NE(viewer, 0u);
    EXPECT_NE(e2e::read_file(dir.file("viewer.log")).find("-c 10 "), std::string::npos)
        << e2e::read_file(dir.file("viewer.log"));
    EXPECT_FALSE(shot(viewer, "help-topic").empty());
    ::close(commands);

    ASSERT_TRUE(ui_->close(main));
    std::string rest;
    EXPECT_EQ(demo.finish(&rest, answer_ms), 0);
    EXPECT_NE(rest.find("bye"), std::string::npos) << rest;
    EXPECT_TRUE(ui_->wait_gone(viewer));
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

TEST_F(ToolFixtureDemo, EachRolesUserMayDoWhatItsFeaturesAllow) {
    const std::string lab = e2e::node_instance(lab_);
    const std::string system_group = proxy_ + "/sysGroupId=NULL";
    struct Case {
        Role role;
        const char* features; // as qx_misctl lists them
        bool get, set;
    } cases[] = {
        {Role::all,
         "Get\nSet\nConnect\nDisconnect\nCreateObjects\nModifyCoordinates\n"
         "ModifyDescrAgentTypeStatus\nModifyBackgroundImage\n",
         true, true},
        {Role::get_set, "Get\nSet\n", true, true},
        {Role::get_only, "Get\n", true, false},
        {Role::none, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(user(c.role).name);
        ASSERT_EQ(misctl_as(c.role, {"features"}), 0) << out;
        EXPECT_EQ(out, c.features);
        // A node of the small map, served by qx_netmapd.
        EXPECT_EQ(misctl_as(c.role, {"get", lab, "topoNodeName"}), c.get ? 0 : 1) << out;
        const char* shows = c.get ? "\"lab\"" : "ERROR 16";
        EXPECT_NE(out.find(shows), std::string::npos) << out;
        // The device's writable scalars, through the proxy agent.
        const std::string where = std::string("\"room of ") + user(c.role).name + "\"";
        EXPECT_EQ(misctl_as(c.role, {"set", system_group, "sysLocation=" + where}), c.set ? 0 : 1)
            << out;
        if (c.set) {
            EXPECT_EQ(snmpd_->get("1.3.6.1.2.1.1.6.0"), where);
        }
    }
    ASSERT_EQ(misctl_as(Role::all, {"set", system_group, "sysContact=\"ops desk\""}), 0) << out;
    EXPECT_EQ(snmpd_->get("1.3.6.1.2.1.1.4.0"), "\"ops desk\"");

    // The topology server logs in again as the process user when it starts again.
    stop_server();
    ASSERT_TRUE(start_server()) << server_output();
    EXPECT_EQ(misctl_as(Role::get_only, {"get", lab, "topoNodeName"}), 0) << out;
}

TEST_F(ToolFixtureDemo, StubsRecordHowAToolStartedThem) {
    // A hand-off file as a tool leaves it for the collector.
    const std::string handoff = dir.file("snmpAbc123");
    std::ofstream(handoff) << "dev\tifDescr\n";
    ASSERT_EQ(::chmod(handoff.c_str(), 0600), 0);
    // qx_objedit from PATH, the collector from $QX_HOME/bin, as the tools start them.
    e2e::Process& starter = start_tool({"/bin/sh", "-c",
                                        "qx_objedit -host 127.0.0.1 -snmp -name 'dev one' && "
                                        "\"$QX_HOME/bin/qx_gatherer\" -c " +
                                            handoff + " -host 127.0.0.1"});
    EXPECT_EQ(starter.finish(), 0);

    ASSERT_TRUE(wait_calls("qx_objedit", 1));
    const auto objedit = calls("qx_objedit");
    ASSERT_EQ(objedit.size(), 1u);
    EXPECT_EQ(objedit[0].argv,
              (std::vector<std::string>{stub_bin_ + "/qx_objedit", "-host", "127.0.0.1", "-snmp",
                                        "-name", "dev one"}));

    ASSERT_TRUE(wait_calls("qx_gatherer", 1));
    const auto gatherer = calls("qx_gatherer");
    ASSERT_EQ(gatherer.size(), 1u);
    EXPECT_EQ(gatherer[0].argv, (std::vector<std::string>{home_ + "/bin/qx_gatherer", "-c", handoff,
                                                          "-host", "127.0.0.1"}));
    // The file as the collector found it, though it may be gone by now.
    ::unlink(handoff.c_str());
    EXPECT_EQ(gatherer[0].files.at(handoff), "dev\tifDescr\n");
    EXPECT_EQ(gatherer[0].modes.at(handoff), 0600u);
}

TEST_F(ToolFixtureDemo, FindsAProcessAToolLeftBehind) {
    // A tool that leaves a child of its own running when it ends.
    e2e::Process& tool = start_tool({"/bin/sh", "-c", "sleep 300 >/dev/null & echo started"});
    ASSERT_TRUE(tool.wait_for("started", nullptr, 30000));
    EXPECT_EQ(tool.finish(), 0);
    const std::vector<std::string> left = tear_down_all(500);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("sleep 300"), std::string::npos) << left[0];
    // It was ended: nothing is left for the next look.
    EXPECT_EQ(tear_down_all(500), std::vector<std::string>{});
}

TEST_F(ToolFixtureDemo, ShotsGoUnderAShotsFolderWhoseParentsAreNotMadeYet) {
    e2e::TempDir dir;
    const std::string shots = dir.path() + "/not/made/yet";
    ::setenv("QX_GUI_SHOTS_DIR", shots.c_str(), 1);
    const std::string path = shot(0, "screen");
    ::unsetenv("QX_GUI_SHOTS_DIR");
    EXPECT_EQ(path, shots + "/guikit_demo/screen.png");
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_GT(st.st_size, 0);
}

} // namespace
