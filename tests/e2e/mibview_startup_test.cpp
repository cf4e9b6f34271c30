// The MIB browser's start-up as a user meets it: its options, the login window, the rights of
// the user, the loss of the MIS, and the tree of the MIBs a device's proxy agent supports. The
// browser runs against the emulator "mibhost" and a private snmpd behind proxy agents made with
// qx_misctl; what its window shows is followed on its diagnostic channel (QX_MIBVIEW_TRACE).
#include "tool_fixture.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

namespace {

using e2e::Role;

const char* const usage_text =
    "\nPurpose: Browse SNMP MIBs. Provide get, set, poll operations for \n\t MIB groups or "
    "individual  attrubutes."
    "\nUsage: qx_mibview [-host <host>] [-help]\n \t[-agent <agent>] [-id [<system>:]<topoid>] "
    "[-community <community>]\n"
    "\n-host <host>\t\t\t: MIS name, \n\t\t\t\t: localhost is used if flag is omitted."
    "\n-help \t\t\t\t: This message."
    "\n-agent \t\t\t\t: Default agent name ,\n\t\t\t\t: MIS host is used if flag is omitted."
    "\n-community \t\t\t: Default community string\n "
    "\t\t\t\t: \"vintor\" if community flag is omitted."
    "\n-id \t\t\t\t: Topo Node id agent name, MIS host is used if flag is omitted.\n\n";

const char* const title = "Lumarin QX - SNMP Data [localhost]";

class MibviewStartup : public e2e::ToolFixture {
protected:
    MibviewStartup() : ToolFixture("mibview", "localhost") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ToolFixture::SetUp());
        // The proxy agent of snmpd under the community "c", supporting two of the three MIBs.
        ASSERT_EQ(run(e2e::snmp_proxy_create(
                      "dev_c", snmpd_->address(),
                      {"supportedMIBs={ name : \"VEZUSNMPv2-MIB\", name : \"VEZUIF-MIB\" }"})),
                  0)
            << out;
    }

    e2e::Process& start(std::vector<std::string> args,
                        std::map<std::string, std::string> env = {}) {
        args.insert(args.begin(), QX_MIBVIEW);
        env["QX_MIBVIEW_TRACE"] = "1";
        // Each start's standard error on its own.
        std::ofstream(dir.file("qx_mibview.err"), std::ios::trunc);
        return start_tool(args, env);
    }
    std::string err() const { return e2e::read_file(dir.file("qx_mibview.err")); }

    // Types the password into the login window; the window.
    Window log_in(const std::string& password = e2e::tool_password, Window other_than = 0) {
        const Window login = ui_->wait_window("Login Window", other_than);
        if (login != 0) {
            EXPECT_TRUE(ui_->type_and_return(login, password));
        }
        return login;
    }
    // The trace lines up to the first that begins with `prefix`, that one included.
    std::vector<std::string> until(e2e::Process& p, const std::string& prefix) {
        std::vector<std::string> lines;
        std::string l;
        const e2e::Deadline deadline(60000);
        while (p.read_line(l, deadline.left_ms())) {
            lines.push_back(l);
            if (l.rfind(prefix, 0) == 0) {
                return lines;
            }
        }
        ADD_FAILURE() << "no line " << prefix;
        return lines;
    }
    // Waits for a trace line beginning with `prefix`; the line.
    std::string line(e2e::Process& p, const std::string& prefix) {
        std::string l;
        EXPECT_TRUE(p.wait_for(prefix, &l, 30000)) << prefix;
        return l;
    }
};

TEST_F(MibviewStartup, PrintsItsUsageForHelpAndForOptionsWithoutValues) {
    for (const char* h : {"-h", "-help", "-host", "-ho"}) {
        e2e::Process& p = start({h});
        EXPECT_EQ(p.finish(), 1) << h;
        EXPECT_EQ(err(), usage_text) << h;
    }
    // -agent and -community are read after a login with Get.
    for (const char* option : {"-agent", "-community"}) {
        e2e::Process& p = start({option});
        ASSERT_NE(log_in(), 0u) << option;
        EXPECT_EQ(p.finish(), 1) << option;
        EXPECT_EQ(err(), usage_text) << option;
    }
}

TEST_F(MibviewStartup, LogsInAndAnswersItsLauncher) {
    e2e::LauncherPipe launcher;
    e2e::Process& p = start({"-fd", std::to_string(launcher.tool_fd())});
    launcher.started();
    const Window login = ui_->wait_window("Login Window");
    ASSERT_NE(login, 0u);
    EXPECT_FALSE(shot(login, "login").empty());
    ASSERT_TRUE(ui_->type_and_return(login, e2e::tool_password));
    bool closed = false;
    EXPECT_EQ(launcher.reply(&closed), std::string(QX_MIBVIEW) + '\0');
    EXPECT_TRUE(closed);
    const Window main = ui_->wait_window(title);
    ASSERT_NE(main, 0u);
    EXPECT_EQ(ui_->title(main), title);
    // No device: the warning is the one dialog (the help client started too).
    std::vector<std::string> dialogs;
    for (const std::string& l : until(p, "state ready:")) {
        if (l.rfind("dialog ", 0) == 0) {
            dialogs.push_back(l);
        }
    }
    EXPECT_EQ(dialogs, std::vector<std::string>{"dialog 158"});
    // The warning, then the window as it stands.
    const Window warning = ui_->wait_window("SNMP Data - Warning");
    ASSERT_NE(warning, 0u);
    EXPECT_FALSE(shot(warning, "no-device-warning").empty());
    ASSERT_TRUE(ui_->key(warning, "Return"));
    EXPECT_TRUE(ui_->wait_gone(warning));
    EXPECT_FALSE(shot(main, "main-window-empty").empty());
}

} // namespace

namespace {

TEST_F(MibviewStartup, ShowsTheMibsTheDevicesProxyAgentSupports) {
    e2e::Process& p = start({"-agent", "\"dev\"", "-community", "c"});
    ASSERT_NE(log_in(), 0u);
    const Window main = ui_->wait_window(title);
    ASSERT_NE(main, 0u);
    // The VEZU documents in the repository's order.
    EXPECT_EQ(line(p, "repository:"), "repository: SNMPv2-MIB IF-MIB SNMP-VIEW-BASED-ACM-MIB");
    // The proxy agent dev_c; its community never shows in the trace.
    EXPECT_EQ(line(p, "documents: "), "documents: IF-MIB SNMPv2-MIB");
    EXPECT_EQ(line(p, "status: Mibs"), "status: Mibs Supported by \"dev_****\"");
    EXPECT_EQ(line(p, "state ready:"), "state ready: newviewer=active pane=shown traceCmd=active");
    EXPECT_FALSE(shot(main, "main-window-tree").empty());
}

} // namespace

namespace {

std::string process_user() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "root";
}

TEST_F(MibviewStartup, TakesTheMisFromHostOverTheEnvironmentAndStopsAtAPlainWord) {
    // -hostname is no -host: QX_SERVER names the MIS.
    {
        e2e::Process& p = start({"-hostname", "elsewhere"});
        ASSERT_NE(log_in(), 0u);
        const Window main = ui_->wait_window(title);
        EXPECT_NE(main, 0u);
        p.stop();
        ASSERT_TRUE(ui_->wait_gone(main));
    }
    // A word that is no option ends them: -help after it counts for nothing.
    {
        e2e::Process& p = start({"word", "-help"});
        ASSERT_NE(log_in(), 0u);
        const Window main = ui_->wait_window(title);
        EXPECT_NE(main, 0u);
        EXPECT_TRUE(p.alive());
        p.stop();
        ASSERT_TRUE(ui_->wait_gone(main));
    }
    // With QX_SERVER on this emulator, -host names another one.
    e2e::Emulator other(dir, "otherhost");
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(e2e::add_user(other.users_path(), process_user(), e2e::tool_password, "Get"));
    e2e::Process& p = start({"-host", "127.0.0.1:" + std::to_string(other.port())});
    ASSERT_NE(log_in(), 0u);
    const Window main = ui_->wait_window("Lumarin QX - SNMP Data [otherhost]");
    ASSERT_NE(main, 0u);
    EXPECT_EQ(line(p, "connected: "), "connected: \"otherhost\"");
    // The other MIS's repository.
    line(p, "state ready:");
    p.stop();
}

TEST_F(MibviewStartup, EndsAfterFiveRefusedLoginsWithoutAWindowOrALauncherReply) {
    e2e::LauncherPipe launcher;
    e2e::Process& p = start({"-fd", std::to_string(launcher.tool_fd())});
    launcher.started();
    Window last_login = 0, last_retry = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const Window login = log_in("wrong-" + std::to_string(attempt), last_login);
        ASSERT_NE(login, 0u) << "attempt " << attempt;
        const Window retry = ui_->wait_window("Error: Connection failed", last_retry);
        ASSERT_NE(retry, 0u) << "attempt " << attempt;
        ASSERT_TRUE(ui_->key(retry, "Return"));
        last_login = login;
        last_retry = retry;
    }
    std::string output;
    EXPECT_EQ(p.finish(&output), 0);
    EXPECT_EQ(output.find("connected"), std::string::npos) << output;
    bool closed = false;
    EXPECT_EQ(launcher.reply(&closed, 2000), "");
    EXPECT_TRUE(closed);
}

TEST_F(MibviewStartup, WithoutRightsShowsNothingAndEndsWhenTheMisGoes) {
    ASSERT_NO_FATAL_FAILURE(log_in_as(Role::none));
    e2e::Process& p = start({"-agent", "dev"});
    ASSERT_NE(log_in(), 0u);
    const Window main = ui_->wait_window(title);
    ASSERT_NE(main, 0u);
    // The repository answers nothing to a user without Get: an empty tree.
    EXPECT_EQ(line(p, "repository:"), "repository:");
    EXPECT_EQ(line(p, "dialog 253"), "dialog 253");
    const Window box = ui_->wait_window("Error");
    ASSERT_NE(box, 0u);
    // -agent is not read without Get: no device, and nothing in the tree.
    EXPECT_EQ(line(p, "dialog 158"), "dialog 158");
    EXPECT_EQ(line(p, "state ready:"),
              "state ready: newviewer=inactive pane=hidden traceCmd=active");
    // The modal warning covers the box: it goes first.
    const Window warning = ui_->wait_window("SNMP Data - Warning");
    ASSERT_NE(warning, 0u);
    ASSERT_TRUE(ui_->key(warning, "Return"));
    EXPECT_TRUE(ui_->wait_gone(warning));
    EXPECT_FALSE(shot(box, "no-get-box").empty());
    ASSERT_TRUE(ui_->key(box, "Return"));
    EXPECT_TRUE(ui_->wait_gone(box));
    EXPECT_FALSE(shot(main, "main-window-no-rights").empty());

    mis.process().signal(SIGTERM);
    EXPECT_EQ(line(p, "dialog 401"), "dialog 401");
    const Window lost = ui_->wait_window("SNMP Data - Error");
    ASSERT_NE(lost, 0u);
    EXPECT_FALSE(shot(lost, "disconnected").empty());
    ASSERT_TRUE(ui_->key(lost, "Return"));
    EXPECT_EQ(p.finish(), 0);
}

TEST_F(MibviewStartup, ReportsAProxyAgentNobodyMadeAndLooksAddressesUp) {
    e2e::Process& p = start({"-agent", "nowhere"});
    ASSERT_NE(log_in(), 0u);
    const Window main = ui_->wait_window(title);
    ASSERT_NE(main, 0u);
    EXPECT_EQ(line(p, "error: "), "error: Device is not configured with an SNMP agent");
    EXPECT_EQ(line(p, "documents:"), "documents:");
    EXPECT_EQ(line(p, "state ready:"),
              "state ready: newviewer=active pane=hidden traceCmd=inactive");
    const Window box = ui_->wait_window("SNMP Data - Error");
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(ui_->key(box, "Return"));
    ASSERT_TRUE(ui_->wait_gone(box));

    // An address typed in the Device field becomes its host name.
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(ui_->display(), main, &a), 0);
    ASSERT_TRUE(ui_->click(main, a.width / 2, 48, 1, 3)); // the Device field, its text selected
    ASSERT_TRUE(ui_->type(main, "127.0.0.1"));
    ASSERT_TRUE(ui_->key(main, "Return"));
    EXPECT_EQ(line(p, "device: "), "device: localhost");
    EXPECT_EQ(line(p, "error: "), "error: Device is not configured with an SNMP agent");
}

TEST_F(MibviewStartup, RefusesADeviceNameAnMisNameCannotCarry) {
    e2e::Process& p = start({"-agent", "de\"v"});
    ASSERT_NE(log_in(), 0u);
    ASSERT_NE(ui_->wait_window(title), 0u);
    // Refused before the proxy agent is asked for anything.
    std::string l;
    ASSERT_TRUE(p.wait_for("dialog ", &l, 30000));
    EXPECT_EQ(l, "dialog 600");
    EXPECT_EQ(line(p, "state ready:"),
              "state ready: newviewer=active pane=hidden traceCmd=inactive");
}

} // namespace

namespace {

TEST_F(MibviewStartup, OpensADocumentAndATableEntryOfTheTree) {
    e2e::Process& p = start({"-agent", "dev", "-community", "c"});
    ASSERT_NE(log_in(), 0u);
    const Window main = ui_->wait_window(title);
    ASSERT_NE(main, 0u);
    line(p, "state ready:");
    // The tree's rows are 20 pixels high from y 132 of the window; a document's icon is at x 61,
    // a class's at x 85, its name from x 110 (the window's layout is the program's own).
    auto row = [](int n) { return 142 + 20 * n; };
    // The tree answers clicks once it has drawn its rows: the first click may come before.
    std::string opened;
    for (int attempt = 0; attempt < 10 && opened.empty(); ++attempt) {
        ASSERT_TRUE(ui_->click(main, 61, row(0)));
        p.wait_for("opened ", &opened, 1000);
    }
    EXPECT_EQ(opened, "opened IF-MIB");
    // ifTable is hidden: ifEntry follows interfaces.
    ASSERT_TRUE(ui_->click(main, 85, row(2)));
    EXPECT_EQ(line(p, "opened "), "opened ifEntry");
    ASSERT_TRUE(ui_->click(main, 125, row(2)));
    EXPECT_EQ(line(p, "selected "), "selected MibClassRecord ifEntry");
    EXPECT_FALSE(shot(main, "main-window-ifentry").empty());
}

} // namespace

namespace {

TEST_F(MibviewStartup, ShowsAllDocumentsFromTheViewMenuAndExitsFromTheFileMenu) {
    e2e::Process& p = start({"-agent", "dev", "-community", "c"});
    ASSERT_NE(log_in(), 0u);
    const Window main = ui_->wait_window(title);
    ASSERT_NE(main, 0u);
    line(p, "state ready:");
    // View > Supported MIBs Only: off shows every document.
    // The menus' places on the window are the program's own layout; a pull-down waits to be
    // posted by its first click.
    ASSERT_TRUE(ui_->choose(main, 112, 18, 150, 63));
    EXPECT_EQ(line(p, "documents: "), "documents: IF-MIB SNMP-VIEW-BASED-ACM-MIB SNMPv2-MIB");
    EXPECT_EQ(line(p, "status: "), "status: All MIB Documents available");
    // File > Exit, below Create Table..., Open Table... and the separator.
    ASSERT_TRUE(ui_->click(main, 25, 18));
    ASSERT_NE(ui_->wait_menu(main, 60, 85), 0u);
    shot(0, "file-menu");
    ASSERT_TRUE(ui_->click(main, 60, 85));
    EXPECT_EQ(p.finish(), 0);
}

} // namespace

namespace {

TEST_F(MibviewStartup, TakesTheDefaultCommunityFromItsSetting) {
    // The fixture's proxy agent "dev" stands for the device under the default community.
    e2e::Process& p = start(
        {"-xrm", "QX_mibview.defaultCommunity: public", "-agent", "dev", "-community", "public"});
    ASSERT_NE(log_in(), 0u);
    const Window first = ui_->wait_window(title);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(line(p, "status: Mibs"), "status: Mibs Supported by \"dev\"");
    p.stop();
    ASSERT_TRUE(ui_->wait_gone(first));
    // Under the built-in default the same words name the proxy agent dev_public.
    e2e::Process& q = start({"-agent", "dev", "-community", "public"});
    ASSERT_NE(log_in(), 0u);
    ASSERT_NE(ui_->wait_window(title), 0u);
    EXPECT_EQ(line(q, "error: "), "error: Device is not configured with an SNMP agent");
}

} // namespace
