// qx_objedit's object browser under the tools' fixture: "Browser..." of the SNMP dialog in agent
// mode, the tree below the SNMP proxy of the private snmpd opened level by level, Add and Close.
#include "objedit_fixture.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string mibs = "supportedMIBs={ name : \"VEZUSNMPv2-MIB\", name : \"VEZUIF-MIB\" }";

class ObjeditBrowser : public e2e::ObjeditFixture {
protected:
    // The rest of the next trace line `what` ("node+", "path"), waiting until `deadline`; empty,
    // and a failure naming it, when none came.
    std::string line(e2e::Process& p, const std::string& what, const e2e::Deadline& deadline) {
        std::string rest;
        if (!traced(p, what, deadline, &rest))
            ADD_FAILURE() << "no trace line \"" << what
                          << "\" came in time; the tool's last lines:\n"
                          << p.recent_output();
        return rest;
    }
    std::string line(e2e::Process& p, const std::string& what) {
        return line(p, what, e2e::Deadline(wait_ms));
    }
    // Whether a trace line `what` holding `part` came before `deadline`, the others passed by.
    bool line_with(e2e::Process& p, const std::string& what, const std::string& part,
                   const e2e::Deadline& deadline) {
        std::string rest;
        while (traced(p, what, deadline, &rest))
            if (rest.find(part) != std::string::npos)
                return true;
        ADD_FAILURE() << "no trace line \"" << what << "\" holding " << part
                      << " came in time; the tool's last lines:\n"
                      << p.recent_output();
        return false;
    }
    // The three groups traced next below an SNMP proxy, by their last names in name order.
    std::vector<std::string> groups(e2e::Process& p) {
        const e2e::Deadline deadline(wait_ms);
        std::vector<std::string> names;
        for (int i = 0; i < 3; ++i) {
            const std::string name = line(p, "node+", deadline);
            names.push_back(name.substr(name.rfind('/') + 1));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    struct Box {
        int x, y, w, h;
    };
    // The outline's child windows in `w` (its nodes and their folder buttons), top to bottom,
    // relative to `w`: the descendant with the most mapped children is the outline.
    std::vector<Box> outline_children(Window w) {
        Display* d = ui_->display();
        Window best = 0;
        std::size_t most = 0;
        std::vector<Window> todo{w};
        while (!todo.empty()) {
            Window at = todo.back();
            todo.pop_back();
            Window root = 0, parent = 0, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, at, &root, &parent, &kids, &n))
                continue;
            std::size_t mapped = 0;
            for (unsigned i = 0; i < n; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable)
                    ++mapped;
                todo.push_back(kids[i]);
            }
            if (mapped > most) {
                most = mapped;
                best = at;
            }
            if (kids)
                XFree(kids);
        }
        std::vector<Box> out;
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (best == 0 || !XQueryTree(d, best, &root, &parent, &kids, &n))
            return out;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            int x = 0, y = 0;
            Window child = 0;
            if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
                XTranslateCoordinates(d, kids[i], w, 0, 0, &x, &y, &child))
                out.push_back({x, y, a.width, a.height});
        }
        if (kids)
            XFree(kids);
        std::sort(out.begin(), out.end(),
                  [](const Box& a, const Box& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        return out;
    }
    // The node shown in row `row` (0 the root) and its folder button, when it has one.
    bool node_at(Window w, std::size_t row, Box& label, Box* folder = nullptr) {
        std::vector<Box> labels, folders;
        for (const Box& b : outline_children(w))
            (b.w <= 24 && b.h <= 24 ? folders : labels).push_back(b);
        if (row >= labels.size())
            return false;
        label = labels[row];
        if (folder) {
            *folder = {0, 0, 0, 0};
            for (const Box& f : folders)
                if (f.y < label.y + label.h && f.y + f.h > label.y && f.x < label.x)
                    *folder = f;
        }
        return true;
    }
    bool click_box(Window w, const Box& b, int button = 1) {
        return ui_->click(w, b.x + b.w / 2, b.y + b.h / 2, button);
    }
    // The browser's Add and Close along its bottom.
    void press_add(Window w) {
        ASSERT_TRUE(ui_->wait_viewable(w, wait_ms));
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(ui_->display(), w, &a), 0);
        ASSERT_TRUE(ui_->click(w, 40, a.height - 23));
    }
    void press_close(Window w) {
        ASSERT_TRUE(ui_->wait_viewable(w, wait_ms));
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(ui_->display(), w, &a), 0);
        ASSERT_TRUE(ui_->click(w, a.width / 2, a.height - 23));
    }
    // "Browser..." of the SNMP dialog `w` of proxy `agent`: the browser `b`, on the proxy's
    // three groups.
    void open_browser(e2e::Process& tool, Window w, const std::string& agent, Window& b) {
        ASSERT_TRUE(ui_->click(w, 390, 27)); // Browser...
        EXPECT_NE(line(tool, "node+").find("cmipsnmpProxyAgentId=\"" + agent + "\""),
                  std::string::npos);
        EXPECT_EQ(groups(tool), (std::vector<std::string>{"ifTableId=NULL", "interfacesId=NULL",
                                                          "sysGroupId=NULL"}));
        b = window("Object Browser");
        ASSERT_NE(b, 0u);
    }
    // A tool, its SNMP dialog and the dialog's object browser.
    struct Browsing {
        e2e::Process* tool = nullptr;
        Window dialog = 0, browser = 0;
    };
    // The SNMP dialog of the proxy "ifdev" on the private snmpd, with its browser open.
    void browse_ifdev(Browsing& s) {
        ASSERT_EQ(run(e2e::snmp_proxy_create("ifdev", snmpd_->address(), {mibs})), 0) << out;
        s.tool = &start({"-snmp", "-name", "ifdev"});
        s.dialog = open_window(*s.tool, "SNMP Configuration");
        ASSERT_NE(s.dialog, 0u);
        ASSERT_NO_FATAL_FAILURE(open_browser(*s.tool, s.dialog, "ifdev", s.browser));
    }
    struct Point {
        int x = 0, y = 0;
    };
    // Where a drag of the browser's node in row `row` onto the dialog's "Object Path:" starts
    // and ends, on the root window; the browser moved off the dialog first (there is no window
    // manager to place it).
    void drag_ends(const Browsing& s, std::size_t row, Point& from, Point& to) {
        ASSERT_EQ(ui_->xdotool({"windowmove", "--sync", std::to_string(s.browser), "460", "0"}), 0);
        Box node{};
        ASSERT_TRUE(node_at(s.browser, row, node));
        Display* d = ui_->display();
        Window child = 0;
        XTranslateCoordinates(d, s.browser, DefaultRootWindow(d), node.x + 10, node.y + node.h / 2,
                              &from.x, &from.y, &child);
        XTranslateCoordinates(d, s.dialog, DefaultRootWindow(d), 230, 64, &to.x, &to.y, &child);
    }
};

TEST_F(ObjeditBrowser, SnmpBrowserListsTheGroupsAndTheInterfaceRowsAndHandsANodeToThePath) {
    Browsing s;
    ASSERT_NO_FATAL_FAILURE(browse_ifdev(s));
    e2e::Process& tool = *s.tool;
    const Window b = s.browser;
    EXPECT_FALSE(shot(b, "browser-snmp-groups").empty());

    // ifTableId=NULL, the first child in name order, opens into one row per interface.
    Box table{}, folder{};
    ASSERT_TRUE(node_at(b, 1, table, &folder));
    ASSERT_GT(folder.w, 0);
    ASSERT_TRUE(click_box(b, folder));
    std::size_t interfaces = 0;
    {
        std::istringstream walk(snmpd_->walk("1.3.6.1.2.1.2.2.1.1"));
        for (std::string l; std::getline(walk, l);)
            interfaces += l.find("1.3.6.1.2.1.2.2.1.1.") != std::string::npos;
    }
    ASSERT_GT(interfaces, 0u);
    const e2e::Deadline rows(wait_ms);
    for (std::size_t i = 0; i < interfaces; ++i)
        EXPECT_NE(line(tool, "node+", rows).find("ifEntryId="), std::string::npos);
    EXPECT_FALSE(shot(b, "browser-snmp-interfaces").empty());

    // A row selected and added: its path behind the agent's name.
    Box row{};
    ASSERT_TRUE(node_at(b, 2, row));
    ASSERT_TRUE(click_box(b, row));
    ASSERT_NO_FATAL_FAILURE(press_add(b));
    EXPECT_EQ(line(tool, "path").rfind("/ifTableId=NULL/ifEntryId=", 0), 0u);
    EXPECT_FALSE(shot(b, "browser-snmp-row-selected").empty());

    // The group dragged with button 2 onto "Object Path:" fills it as Add does.
    Point from, to;
    ASSERT_NO_FATAL_FAILURE(drag_ends(s, 1 + interfaces + 1, from, to));
    // The pointer moves only once the tool's drag holds it.
    ASSERT_EQ(ui_->xdotool(
                  {"mousemove", std::to_string(from.x), std::to_string(from.y), "mousedown", "2"}),
              0);
    EXPECT_NE(line(tool, "drag").find("interfacesId=NULL"), std::string::npos);
    ASSERT_EQ(ui_->xdotool({"mousemove", std::to_string(from.x - 30), std::to_string(from.y + 10),
                            "mousemove", std::to_string(to.x), std::to_string(to.y), "mousemove",
                            std::to_string(to.x + 2), std::to_string(to.y)}),
              0);
    EXPECT_FALSE(shot(0, "browser-snmp-dragging").empty());
    ASSERT_EQ(ui_->xdotool({"mouseup", "2"}), 0);
    EXPECT_EQ(line(tool, "path"), "/interfacesId=NULL") << errors();

    // BROWSER_TYPE bytes another program makes up are refused; the tool stays up. The forger
    // drags with the dynamic protocol: with the one it would choose over its own window it
    // holds the X server for the whole drag, and the pointer could not move it on.
    e2e::Process& forger =
        start_tool({QX_OBJEDIT_BROWSER_DRAG_DEMO, "-geometry", "+620+600", "-xrm",
                    "*dragInitiatorProtocolStyle: XmDRAG_DYNAMIC", "01000000"});
    ASSERT_NO_FATAL_FAILURE(await(forger, "ready"));
    ASSERT_NE(window("Browser Drag Demo"), 0u);
    ASSERT_EQ(ui_->xdotool({"mousemove", "680", "660", "mousedown", "2"}), 0);
    ASSERT_NO_FATAL_FAILURE(await(forger, "drag"));
    ASSERT_EQ(ui_->xdotool({"mousemove", "500", "300", "mousemove", std::to_string(to.x),
                            std::to_string(to.y), "mousemove", std::to_string(to.x + 2),
                            std::to_string(to.y)}),
              0);
    // Released only once the drag is over the path field: a busy server may not have moved it
    // there yet.
    ASSERT_NO_FATAL_FAILURE(await(forger, "over"));
    ASSERT_EQ(ui_->xdotool({"mouseup", "2"}), 0);
    EXPECT_TRUE(wait_for([&] {
        return errors().find("dropped by another program is refused") != std::string::npos;
    })) << errors();
    forger.stop();
    EXPECT_TRUE(tool.alive());

    ASSERT_NO_FATAL_FAILURE(press_close(b));
    EXPECT_TRUE(ui_->wait_gone(b)) << "the browser stayed up";
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// A button-2 drag of a browser node onto "Object Path:" as a person makes it: a press, moves
// with pauses between them, a release. Once the pointer leaves the browser, Motif's drag holds
// the X server until the release: a device's input still reaches it (as this driver's does),
// but every other client waits, so a drag whose steps come from separate clients (one xdotool
// per step) stops there for good. The drop fills the path and the tool takes input again.
TEST_F(ObjeditBrowser, APersonsDragWithPausesFillsThePathAndLeavesTheToolResponsive) {
    Browsing s;
    ASSERT_NO_FATAL_FAILURE(browse_ifdev(s));
    e2e::Process& tool = *s.tool;
    const Window w = s.dialog, b = s.browser;
    Point from, to;
    ASSERT_NO_FATAL_FAILURE(drag_ends(s, 2, from, to)); // interfacesId=NULL
    std::vector<std::string> steps = {"mousemove", std::to_string(from.x), std::to_string(from.y),
                                      "mousedown", "2"};
    // A hand's way across: ten steps, a pause of a tenth of a second after each.
    for (int i = 1; i <= 10; ++i) {
        steps.insert(steps.end(), {"sleep", "0.1", "mousemove",
                                   std::to_string(from.x + (to.x - from.x) * i / 10),
                                   std::to_string(from.y + (to.y - from.y) * i / 10)});
    }
    steps.insert(steps.end(), {"sleep", "0.3", "mousemove", std::to_string(to.x + 2),
                               std::to_string(to.y), "sleep", "0.3", "mouseup", "2"});
    ASSERT_TRUE(ui_->drag(steps));
    EXPECT_NE(line(tool, "drag").find("interfacesId=NULL"), std::string::npos);
    EXPECT_EQ(line(tool, "path"), "/interfacesId=NULL") << errors();
    EXPECT_FALSE(shot(w, "snmp-dialog-person-drag").empty());
    // The tool answers again: Close closes the browser.
    ASSERT_NO_FATAL_FAILURE(press_close(b));
    EXPECT_TRUE(ui_->wait_gone(b)) << "the browser stayed up";
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// "Browser..." on a proxy agent the MIS does not hold yet creates it first; its default MIB's
// groups and table show below it.
TEST_F(ObjeditBrowser, SnmpBrowserCreatesTheProxyFirst) {
    const std::string proxy = e2e::snmp_proxy_dn("localhost");
    ASSERT_NE(run({"get", proxy}), 0) << out;
    e2e::Process& tool = start({"-snmp"});
    const Window w = open_window(tool, "SNMP Configuration");
    ASSERT_NE(w, 0u);
    ASSERT_NO_FATAL_FAILURE(fill(w, {230, 27}, "localhost"));
    Window b = 0;
    ASSERT_NO_FATAL_FAILURE(open_browser(tool, w, "localhost", b));
    EXPECT_EQ(run({"get", proxy}), 0) << out;
    EXPECT_NE(out.find("IIMCRFC1213-MIB"), std::string::npos) << out;
    EXPECT_FALSE(shot(b, "browser-snmp-new-proxy").empty());
    EXPECT_EQ(errors(), "");
    ASSERT_NO_FATAL_FAILURE(press_close(b));
    EXPECT_TRUE(ui_->wait_gone(b)) << "the browser stayed up";
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// The tree below an RPC agent that did not exist: the agent is made first; objects created
// below it come as closed nodes, and the last child's deletion closes its parent.
TEST_F(ObjeditBrowser, RpcBrowserCreatesTheAgentAndFollowsCreationsAndDeletions) {
    e2e::Process& tool = start({"-rpc"});
    const Window w = open_window(tool, "RPC Configuration");
    ASSERT_NE(w, 0u);
    ASSERT_NO_FATAL_FAILURE(fill(w, {200, 27}, "pinger"));
    ASSERT_TRUE(ui_->click(w, 337, 27)); // Browser...
    const std::string agent = "agentTableType=\"RPC\"/agentId=id:\"pinger\"";
    EXPECT_NE(line(tool, "node+").find(agent), std::string::npos);
    const Window b = window("Object Browser");
    ASSERT_NE(b, 0u);
    ASSERT_EQ(run({"get", agent}), 0) << out;
    // The names as the platform writes them.
    const std::string shown = "agentTableType=\"RPC\"/agentId=\"pinger\"";
    const std::string seven = shown + "/logId=number:7";

    ASSERT_EQ(run({"create", agent + "/logId=7", "rpcAgent"}), 0) << out;
    EXPECT_EQ(line(tool, "node+"), seven);
    ASSERT_EQ(run({"create", agent + "/logId=3", "rpcAgent"}), 0) << out;
    EXPECT_EQ(line(tool, "node+"), shown + "/logId=number:3");
    ASSERT_EQ(run({"create", agent + "/logId=7/logRecordId=1", "rpcAgent"}), 0) << out;
    EXPECT_EQ(line(tool, "node+"), seven + "/logRecordId=number:1");
    EXPECT_FALSE(shot(b, "browser-rpc-created").empty());

    ASSERT_EQ(run({"delete", agent + "/logId=7/logRecordId=1"}), 0) << out;
    EXPECT_EQ(line(tool, "node-"), seven + "/logRecordId=number:1");
    EXPECT_EQ(line(tool, "closed"), seven);
    ASSERT_EQ(run({"delete", agent + "/logId=3"}), 0) << out;
    EXPECT_EQ(line(tool, "node-"), shown + "/logId=number:3");
    EXPECT_FALSE(shot(b, "browser-rpc-deleted").empty());
    EXPECT_EQ(errors(), "");
    ASSERT_NO_FATAL_FAILURE(press_close(b));
    EXPECT_TRUE(ui_->wait_gone(b)) << "the browser stayed up";
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// Below a joined emulator, made by the browse itself, the tree opens level by level.
TEST_F(ObjeditBrowser, MisBrowserOpensTheJoinedMisLevelByLevel) {
    e2e::TempDir other_dir;
    e2e::Emulator other(other_dir, "127.0.0.3", 10, {}, {"-bind", "127.0.0.3"});
    ASSERT_TRUE(other.started()) << e2e::read_file(other_dir.file("mgmtsrv.err"));
    e2e::Process& tool = start({"-mis"});
    const Window w = open_window(tool, "MIS Configuration");
    ASSERT_NE(w, 0u);
    ASSERT_NO_FATAL_FAILURE(fill(w, {190, 30}, "127.0.0.3"));
    ASSERT_NO_FATAL_FAILURE(fill(w, {200, 108}, std::to_string(other.port()), 10));
    ASSERT_TRUE(ui_->click(w, 355, 29)); // Browser...
    EXPECT_EQ(line(tool, "node+"), "/systemId=name:\"127.0.0.3\"");
    // The system's children, in the album's order: the kernel among them.
    EXPECT_TRUE(line_with(tool, "node+", "/subsystemId=\"QX-MIS\"", e2e::Deadline(wait_ms)));
    const Window b = window("Object Browser");
    ASSERT_NE(b, 0u);
    ASSERT_EQ(run({"get", "agentTableType=\"CMIP\"/agentId=id:\"127.0.0.3\""}), 0) << out;
    EXPECT_FALSE(shot(b, "browser-mis-system").empty());

    // The kernel, last of the system's children in name order, opens into its own.
    Box kernel{}, folder{};
    std::size_t last = 1;
    while (node_at(b, last + 1, kernel))
        ++last;
    ASSERT_TRUE(node_at(b, last, kernel, &folder));
    ASSERT_GT(folder.w, 0);
    ASSERT_TRUE(click_box(b, folder));
    EXPECT_TRUE(line_with(tool, "node+", "subsystemId=\"QX-MIS\"/", e2e::Deadline(wait_ms)));
    EXPECT_FALSE(shot(b, "browser-mis-kernel").empty());
    // One of the kernel's objects added: a path longer than "Object Path:" shows its end.
    Box object{};
    ASSERT_TRUE(node_at(b, last + 1, object));
    ASSERT_TRUE(click_box(b, object));
    ASSERT_NO_FATAL_FAILURE(press_add(b));
    EXPECT_EQ(line(tool, "path").rfind("/subsystemId=\"QX-MIS\"/", 0), 0u);
    ASSERT_EQ(ui_->xdotool({"windowmove", "--sync", std::to_string(b), "460", "0"}), 0);
    EXPECT_FALSE(shot(w, "mis-dialog-long-path").empty());
    ASSERT_NO_FATAL_FAILURE(press_close(b));
    EXPECT_TRUE(ui_->wait_gone(b)) << "the browser stayed up";
    other.stop();
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// Close while a node's derivation waits for a device that never answers: the entry is kept
// until the wait returns, which is then abandoned, and the tool goes on.
TEST_F(ObjeditBrowser, CloseDuringAWaitingDeriveKeepsTheToolUp) {
    ASSERT_EQ(run(e2e::snmp_proxy_create("mute", "127.0.0.1:9",
                                         {"snmpTimeout=3000", "snmpRetries=0", mibs})),
              0)
        << out;
    e2e::Process& tool = start({"-snmp", "-name", "mute"});
    const Window w = open_window(tool, "SNMP Configuration");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(ui_->click(w, 390, 27));
    EXPECT_NE(line(tool, "node+").find("mute"), std::string::npos);
    EXPECT_EQ(groups(tool).size(), 3u);
    const Window b = window("Object Browser");
    ASSERT_NE(b, 0u);
    Box table{}, folder{};
    ASSERT_TRUE(node_at(b, 1, table, &folder));
    ASSERT_GT(folder.w, 0);
    ASSERT_TRUE(click_box(b, folder)); // ifTableId=NULL: the walk waits for the device
    ASSERT_TRUE(line_with(tool, "deriving", "ifTableId=NULL", e2e::Deadline(wait_ms)));
    ASSERT_NO_FATAL_FAILURE(press_close(b));
    EXPECT_TRUE(ui_->wait_gone(b)) << "the browser stayed up";
    EXPECT_NE(line(tool, "abandoned").find("ifTableId=NULL"), std::string::npos);
    // The tool goes on: the browser opens again.
    ASSERT_TRUE(ui_->click(w, 390, 27));
    EXPECT_NE(line(tool, "node+").find("mute"), std::string::npos);
    EXPECT_NE(window("Object Browser"), 0u);
    EXPECT_EQ(errors().find("ERROR"), std::string::npos) << errors();
    EXPECT_TRUE(tool.alive());
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

} // namespace
