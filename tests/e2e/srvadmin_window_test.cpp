// qx_srvadmin's window mode under the tools' fixture, beside the two joined emulators of its
// command mode: the start-up area and the login, the connections page driven with xdotool, the
// system parameters page on L's QX-config, the refusals, and the ends after a failed login and
// a lost connection.
#include "joined_mis.h"
#include "tool_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace {

using e2e::JoinedMis;

const char* const l_entry = "agentTableType=\"CMIP\"/agentId=id:\"mis-r\"";
const char* const connect_mgr = "subsystemId=\"QX-MIS\"/connectMgrId=\"ConnectMgr\"";
// Every object of R's system one level down.
const std::vector<std::string> r_objects_args{"-scope", "2", "2", "get",
                                              "/systemId=name:\"mis-r\""};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class SrvadminWindow : public e2e::ToolFixture {
protected:
    SrvadminWindow() : ToolFixture("srvadmin") {}
    void SetUp() override {
        if (!JoinedMis::hosts_file_workable())
            GTEST_SKIP() << "needs root, mount namespaces and the user nobody";
        ToolFixture::SetUp();
        ASSERT_TRUE(joined->start({}, r_switches_));
        ::mkdir(joined->local_runtime().c_str(), 0755);
        ::mkdir((joined->local_runtime() + "/conf").c_str(), 0755);
    }
    e2e::Process& start(const std::vector<std::string>& args, bool as_root = true) {
        // The waits compare pixels, which a blinking text cursor would change by itself; menus
        // are chosen with a drag (choose_from_menu).
        const std::string resources = dir.file("srvadmin.ad");
        std::ofstream(resources) << "*blinkRate: 0\n*multiClickTime: 1\n";
        return start_tool(joined->srvadmin_argv(args, as_root),
                          {{"QX_MIS_PORT", std::to_string(joined->port())},
                           {"QX_SERVER", ""},
                           // L's own address, where R's entry for L points.
                           {"QX_CMIP_MPA_DEFAULT_HOST", JoinedMis::l_address},
                           {"QX_RUNTIME", joined->local_runtime()},
                           {"QX_SRVADMIN_TRACE", "1"},
                           {"XENVIRONMENT", resources}});
    }
    // The text of the next error box the tool shows (its trace line, line breaks as "\n").
    static std::string next_error(e2e::Process& tool) {
        std::string line;
        if (!tool.wait_for("error ", &line, 60000))
            return "(no error box: " + tool.recent_output() + ")";
        return line.substr(line.find("error ") + 6);
    }
    // The box fits beside the main window: no wider than it, and every line of it shown.
    void expect_fits(Window box, Window main) {
        XWindowAttributes b{}, m{};
        ASSERT_NE(XGetWindowAttributes(ui_->display(), box, &b), 0);
        ASSERT_NE(XGetWindowAttributes(ui_->display(), main, &m), 0);
        EXPECT_LE(b.width, m.width) << "the box reaches past the main window";
        EXPECT_LE(b.height, HeightOfScreen(DefaultScreenOfDisplay(ui_->display())));
    }
    // Logs in through the login window; the main window once its pages show.
    Window log_in(const std::string& title, const std::string& shot_name = {}) {
        const Window login = ui_->wait_window("Login Window");
        if (!login) {
            shot(0, "no-login");
            return 0;
        }
        const Window main = ui_->wait_window(title);
        if (main && !shot_name.empty())
            shot(main, shot_name);
        if (!main || !ui_->type_and_return(login, JoinedMis::login_password()) ||
            !ui_->wait_gone(login)) {
            shot(0, "login-not-done");
            return 0;
        }
        return main;
    }
    // Polls `done` every `period_ms` until it holds or `deadline` passes; then a screenshot of
    // the screen under `what`, and false.
    bool wait_until(const std::string& what, const std::function<bool()>& done,
                    const e2e::Deadline& deadline, int period_ms = 50) {
        while (!done()) {
            if (deadline.passed()) {
                shot(0, "timeout-" + what);
                return false;
            }
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(period_ms, deadline.left_ms())));
        }
        return true;
    }
    bool wait_until(const std::string& what, const std::function<bool()>& done,
                    int timeout_ms = 30000) {
        return wait_until(what, done, e2e::Deadline(timeout_ms));
    }
    // Waits until the window is at least `width` wide (the pages show once the login is done).
    bool wait_width(Window w, int width) {
        return wait_until("too-narrow", [&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(ui_->display(), w, &a) && a.width >= width;
        });
    }
    // The pixels of a part of the screen, to compare two moments of it (the windows are at the
    // top left corner: there is no window manager).
    std::string pixels(int x, int y, int width, int height) {
        Display* d = ui_->display();
        XImage* im = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!im)
            return {};
        std::string bytes(im->data, static_cast<std::size_t>(im->bytes_per_line) * im->height);
        XDestroyImage(im);
        return bytes;
    }
    // Waits until that part of the screen shows something else than `before`, and has been
    // drawn: the same in two looks one after the other.
    bool wait_change(int x, int y, int width, int height, const std::string& before) {
        std::string last = before;
        return wait_until("unchanged", [&] {
            const std::string now = pixels(x, y, width, height);
            const bool drawn = now != before && now == last;
            last = now;
            return drawn;
        });
    }
    // Clicks and waits until the click shows in that part of the screen.
    bool click_and_wait(Window w, int cx, int cy, int x, int y, int width, int height) {
        const std::string before = pixels(x, y, width, height);
        return ui_->click(w, cx, cy) && wait_change(x, y, width, height, before);
    }
    // Waits until the file is there under another inode than `before` (0: any).
    bool wait_rewritten(const std::string& path, ino_t before) {
        return wait_until("not-rewritten", [&] {
            const ino_t now = inode(path);
            return now != 0 && now != before;
        });
    }
    // The error box, shot and acknowledged; `alive`: the tool is still there while it shows.
    void acknowledge_error(const std::string& name, e2e::Process* alive = nullptr) {
        const Window box = ui_->wait_window("Error");
        ASSERT_NE(box, 0u);
        if (!name.empty())
            shot(box, name);
        if (alive) {
            EXPECT_TRUE(alive->alive());
        }
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(ui_->display(), box, &a), 0);
        ASSERT_TRUE(ui_->click(box, a.width / 2, a.height - 23));
        if (!alive) {
            ASSERT_TRUE(ui_->wait_gone(box));
        }
    }
    static ino_t inode(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Clicks into a text field, selects what it holds and types over it.
    bool replace_text(Window w, int x, int y, const std::string& text) {
        return ui_->click(w, x, y) && ui_->key(w, "End") && ui_->key(w, "shift+Home") &&
               ui_->type(w, text);
    }
    // The viewable top-level windows: a menu is one of its own while it is posted.
    std::vector<Window> viewable_windows() {
        std::vector<Window> found;
        Window root, parent, *kids = nullptr;
        unsigned n = 0;
        Display* d = ui_->display();
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
            for (unsigned i = 0; i < n; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable)
                    found.push_back(kids[i]);
            }
            if (kids)
                XFree(kids);
        }
        return found;
    }
    // Chooses from a menu as a Motif user does: the first button pressed at (x, y) and held
    // until the menu is posted (then shot as `shot_name`, if given), released on the entry at
    // (ex, ey), and the menu gone. The tool's multi-click time is 1 ms: the release, sent once
    // the menu shows, ends a drag, never a click that would leave the menu posted.
    void choose_from_menu(Window w, int x, int y, int ex, int ey,
                          const std::string& shot_name = {}) {
        const std::vector<Window> before = viewable_windows();
        ASSERT_TRUE(ui_->wait_viewable(w));
        const std::string id = std::to_string(w);
        ASSERT_EQ(ui_->xdotool({"mousemove", "--window", id, std::to_string(x), std::to_string(y),
                                "mousedown", "1"}),
                  0);
        Window menu = 0;
        const bool posted = wait_until("menu-not-posted", [&] {
            for (Window v : viewable_windows())
                if (std::find(before.begin(), before.end(), v) == before.end())
                    menu = v;
            return menu != 0;
        });
        if (posted && !shot_name.empty())
            shot(0, shot_name);
        // Released in any case: a button left down would hold the pointer for the tool.
        ASSERT_EQ(ui_->xdotool({"mousemove", "--window", id, std::to_string(ex), std::to_string(ey),
                                "mouseup", "1"}),
                  0);
        ASSERT_TRUE(posted) << "no menu posted from " << x << "," << y;
        ASSERT_TRUE(ui_->wait_gone(menu)) << "the menu stayed posted";
    }
    // The category option menu from entry `from` (the current one) to entry `to`, and the
    // page of that category shown.
    void choose_category(Window w, int from, int to) {
        const std::string page = pixels(0, 130, 450, 130);
        ASSERT_NO_FATAL_FAILURE(choose_from_menu(w, 165, 101, 150, 101 + (to - from) * 21));
        ASSERT_TRUE(wait_change(0, 130, 450, 130, page)) << "category " << to << " not shown";
    }
    // qx_misctl on L or R; inside wait_mis, ended when that wait's deadline passes.
    std::string on(const char* address, const std::vector<std::string>& args) {
        std::string out;
        joined->misctl(address, args, &out, mis_wait_ ? std::max(1, mis_wait_->left_ms()) : 30000);
        return out;
    }
    std::string on_l(const std::vector<std::string>& args) {
        return on(JoinedMis::l_address, args);
    }
    std::string on_r(const std::vector<std::string>& args) {
        return on(JoinedMis::r_address, args);
    }
    // Waits until the MIS shows what `done` looks for.
    bool wait_mis(const std::string& what, const std::function<bool()>& done) {
        const e2e::Deadline deadline(60000);
        mis_wait_ = &deadline;
        const bool seen = wait_until(what, done, deadline, 250);
        mis_wait_ = nullptr;
        return seen;
    }
    void TearDown() override {
        joined.reset(); // its processes end before the fixture looks for any left
        ToolFixture::TearDown();
    }
    std::unique_ptr<JoinedMis> joined = std::make_unique<JoinedMis>(dir);
    const e2e::Deadline* mis_wait_ = nullptr;
    std::vector<std::string> r_switches_; // R's emulator's switches
};

// R refuses the entry for L, the last object of a connection.
class SrvadminWindowHalfMade : public SrvadminWindow {
protected:
    SrvadminWindowHalfMade() { r_switches_ = {"-fail-agent-creates", "1"}; }
};

TEST_F(SrvadminWindow, AppliesTheSystemParametersToLsFile) {
    const std::string file = joined->local_runtime() + "/conf/QX-config";
    std::ofstream(file) << "# parameters of mis-l\n"
                           "QX_NN_MPA_DEFAULT_HOST: localhost\n"
                           "QX_NN_MPA_DEFAULT_PORT: 5594 # name server\n"
                           "QX_RUN_NN_MPA: TRUE\n"
                           "QX_MIS_TO_MPA_REQ_TIMEOUT: 60\n"
                           "QX_MIS_TO_MPA_ASSOC_TIMEOUT: 300\n"
                           "QX_LOCAL_KEY: kept\n"
                           "QX_ACCESS_PASSWORD_CONTROL: TRUE\n"
                           "QX_ALARMS_PER_RESPONSE: 5\n";
    ::chmod(file.c_str(), 0640);
    const ino_t first = inode(file);
    e2e::Process& tool = start({"-host", "mis-l", "-parameters"});
    const Window main = log_in("Lumarin QX - System Parameters [mis-l]");
    ASSERT_NE(main, 0u) << e2e::read_file(dir.file("unshare.err"));
    ASSERT_TRUE(wait_width(main, 450));
    shot(main, "parameters-adapter");

    // Protocol Adapter: host, port, and the name server off.
    ASSERT_TRUE(replace_text(main, 315, 158, "ns-host.example"));
    ASSERT_TRUE(replace_text(main, 315, 195, "6100"));
    ASSERT_TRUE(ui_->click(main, 271, 232));
    ASSERT_NO_FATAL_FAILURE(choose_category(main, 0, 1));
    ASSERT_TRUE(replace_text(main, 357, 158, "7"));
    ASSERT_TRUE(ui_->click(main, 157, 195));
    shot(main, "parameters-mis-to-adapter");
    ASSERT_NO_FATAL_FAILURE(choose_category(main, 1, 2));
    ASSERT_TRUE(ui_->click(main, 200, 157));
    shot(main, "parameters-access");
    ASSERT_NO_FATAL_FAILURE(choose_category(main, 2, 3));
    ASSERT_TRUE(click_and_wait(main, 296, 152, 150, 140, 130, 30)); // one more: 6
    shot(main, "parameters-alarms");

    ASSERT_TRUE(ui_->click(main, 44, 299)); // Apply
    ASSERT_TRUE(wait_rewritten(file, first));
    EXPECT_EQ(e2e::read_file(file), "# parameters of mis-l\n"
                                    "QX_NN_MPA_DEFAULT_HOST: \tns-host.example  \n"
                                    "QX_NN_MPA_DEFAULT_PORT: \t6100  # name server\n"
                                    "QX_RUN_NN_MPA: \tFALSE  \n"
                                    "QX_MIS_TO_MPA_REQ_TIMEOUT: \t7  \n"
                                    "QX_MIS_TO_MPA_ASSOC_TIMEOUT: \t0  \n"
                                    "QX_LOCAL_KEY: kept\n"
                                    "QX_ACCESS_PASSWORD_CONTROL: \tFALSE  \n"
                                    "QX_ALARMS_PER_RESPONSE: \t6  \n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Default, then Apply: the defaults in the same lines.
    ASSERT_TRUE(ui_->click(main, 404, 299));
    ino_t now = inode(file);
    ASSERT_TRUE(ui_->click(main, 44, 299));
    ASSERT_TRUE(wait_rewritten(file, now));
    EXPECT_EQ(e2e::read_file(file), "# parameters of mis-l\n"
                                    "QX_NN_MPA_DEFAULT_HOST: \tmis-l  \n"
                                    "QX_NN_MPA_DEFAULT_PORT: \t5594  # name server\n"
                                    "QX_RUN_NN_MPA: \tTRUE  \n"
                                    "QX_MIS_TO_MPA_REQ_TIMEOUT: \t60  \n"
                                    "QX_MIS_TO_MPA_ASSOC_TIMEOUT: \t300  \n"
                                    "QX_LOCAL_KEY: kept\n"
                                    "QX_ACCESS_PASSWORD_CONTROL: \tTRUE  \n"
                                    "QX_ALARMS_PER_RESPONSE: \t5  \n");

    // A link in place of the file, and a host that could open a comment: the error box, and
    // nothing written.
    const std::string kept = e2e::read_file(file);
    ASSERT_EQ(::rename(file.c_str(), (file + ".real").c_str()), 0);
    ASSERT_EQ(::symlink((file + ".real").c_str(), file.c_str()), 0);
    ASSERT_TRUE(ui_->click(main, 44, 299));
    acknowledge_error("refused-link");
    EXPECT_EQ(e2e::read_file(file + ".real"), kept);
    ASSERT_EQ(::rename((file + ".real").c_str(), file.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(choose_category(main, 3, 0));
    ASSERT_TRUE(replace_text(main, 315, 158, "a#b"));
    ASSERT_TRUE(ui_->click(main, 44, 299));
    acknowledge_error("refused-host");
    EXPECT_EQ(e2e::read_file(file), kept);

    // No file: Apply writes the whole file, here with a request time-out of 7 s.
    ASSERT_TRUE(replace_text(main, 315, 158, "mis-l"));
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(choose_category(main, 0, 1));
    ASSERT_TRUE(replace_text(main, 357, 158, "7")); // "Specified" since Default
    ASSERT_TRUE(ui_->click(main, 44, 299));
    ASSERT_TRUE(wait_rewritten(file, 0));
    const std::string whole = e2e::read_file(file);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 25) << whole;
    EXPECT_NE(whole.find("\nQX_NN_MPA_DEFAULT_HOST: mis-l\n"), std::string::npos) << whole;
    EXPECT_NE(whole.find("\nQX_MIS_TO_MPA_REQ_TIMEOUT: 7\n"), std::string::npos) << whole;

    // L started again takes that time-out; the tool reports the lost connection and stays
    // until its box is acknowledged.
    ASSERT_TRUE(joined->restart_local_from_config());
    EXPECT_NE(joined->local_errors().find("request time-out 7 s from QX-config"), std::string::npos)
        << joined->local_errors();
    acknowledge_error("disconnected", &tool);
    EXPECT_EQ(tool.finish(nullptr, 20000), 0);
}

TEST_F(SrvadminWindow, ConnectsAndDisconnectsFromTheConnectionsPage) {
    e2e::LauncherPipe launcher;
    e2e::Process& tool = start({"-host", "mis-l", "-fd", std::to_string(launcher.tool_fd())});
    launcher.started();
    const Window main = log_in("Lumarin QX - MIS Manager [mis-l]");
    ASSERT_NE(main, 0u) << e2e::read_file(dir.file("unshare.err"));
    ASSERT_TRUE(wait_width(main, 450));
    bool closed = false;
    EXPECT_EQ(launcher.reply(&closed), e2e::srvadmin_path() + '\0');
    EXPECT_TRUE(closed);
    shot(main, "connections");

    // Advanced shows the discriminator and the port, Basic hides them again.
    ASSERT_TRUE(click_and_wait(main, 222, 101, 0, 150, 450, 100));
    shot(main, "connections-advanced");
    ASSERT_TRUE(click_and_wait(main, 135, 101, 0, 150, 450, 100));
    shot(main, "connections-basic");

    // Typing a host makes Connect sensitive. The emulators listen on a port of the test's: it
    // goes into the Advanced settings' port field. Connect makes what the command mode makes.
    ASSERT_TRUE(click_and_wait(main, 222, 101, 0, 150, 450, 100));
    // Create opens the filter editor on the discriminator text; its OK writes the edited
    // filter back.
    ASSERT_TRUE(ui_->click(main, 260, 270));
    ASSERT_TRUE(ui_->type(main, "and:{}"));
    ASSERT_TRUE(ui_->click(main, 417, 399));
    const Window editor = ui_->wait_window("CMISFiler Dialog");
    ASSERT_NE(editor, 0u);
    shot(editor, "filter-editor");
    const std::string typed = pixels(100, 160, 320, 100);
    ASSERT_TRUE(ui_->click(editor, 37, 386)); // OK
    ASSERT_TRUE(ui_->wait_gone(editor));
    ASSERT_TRUE(wait_change(100, 160, 320, 100, typed)); // the editor's printed form
    shot(main, "connections-filter");
    const std::string insensitive = pixels(57, 470, 130, 20);
    ASSERT_TRUE(ui_->click(main, 260, 138));
    ASSERT_TRUE(ui_->type(main, "mis-r"));
    ASSERT_TRUE(wait_change(57, 470, 130, 20, insensitive));
    ASSERT_TRUE(ui_->click(main, 270, 434));
    // The letter and the blank are refused.
    ASSERT_TRUE(ui_->type(main, "x " + std::to_string(joined->port())));
    const std::string blank_status = pixels(8, 500, 400, 14);
    ASSERT_TRUE(ui_->click(main, 120, 477)); // Connect
    // The status line shows the engine's messages and holds the last one 8 s before it clears:
    // watched from the click on, so that the last message is seen when it comes.
    std::string last = blank_status, drawn = blank_status;
    auto last_message = std::chrono::steady_clock::now();
    bool messages = false;
    ASSERT_TRUE(wait_until(
        "status-not-cleared",
        [&] {
            const std::string now = pixels(8, 500, 400, 14);
            const bool settled = now == last;
            last = now;
            if (!settled || now == drawn)
                return false;
            drawn = now;
            if (now == blank_status)
                return messages;
            last_message = std::chrono::steady_clock::now();
            if (!messages)
                shot(main, "connected");
            messages = true;
            return false;
        },
        60000))
        << (messages ? "the status line kept its message" : "the status line showed no message");
    EXPECT_GE(std::chrono::steady_clock::now() - last_message, std::chrono::seconds(4));
    ASSERT_TRUE(wait_mis("connect-failed", [&] {
        const std::string r = on_r(r_objects_args);
        return has(r, "eventForwardingDiscriminator") && has(r, "agentId=");
    })) << e2e::read_file(dir.file("unshare.err"));
    EXPECT_TRUE(has(on_l({"get", l_entry}), "attributeValue name : \"mis-r\""));
    EXPECT_TRUE(has(on_l({"get", connect_mgr}), "system \"mis-r\""));
    EXPECT_TRUE(has(on_r(r_objects_args), "discriminatorConstruct = and : { }"));

    ASSERT_TRUE(ui_->click(main, 327, 477)); // Disconnect
    ASSERT_TRUE(wait_mis("disconnect-failed", [&] {
        return !has(on_r(r_objects_args), "agentId=");
    })) << on_r(r_objects_args);
    EXPECT_FALSE(
        has(on_l({"-scope", "1", "1", "get", "agentTableType=\"CMIP\"", "managedDNs"}), "mis-r"));
    EXPECT_FALSE(has(on_l({"get", connect_mgr}), "mis-r"));
    EXPECT_FALSE(has(on_r(r_objects_args), "eventForwardingDiscriminator"));
    EXPECT_TRUE(tool.alive());
}

// Advanced mode with a filter built in the editor opened from Create: R's forwarding
// discriminator holds it, and only what passes it reaches a manager of L.
TEST_F(SrvadminWindow, ConnectsWithAFilterBuiltInTheEditor) {
    const std::string log_class = "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":log";
    start({"-host", "mis-l"});
    const Window main = log_in("Lumarin QX - MIS Manager [mis-l]");
    ASSERT_NE(main, 0u) << e2e::read_file(dir.file("unshare.err"));
    ASSERT_TRUE(wait_width(main, 450));
    ASSERT_TRUE(click_and_wait(main, 222, 101, 0, 150, 450, 100)); // Advanced
    ASSERT_TRUE(ui_->click(main, 260, 270));
    ASSERT_TRUE(ui_->type(main, "and:{}"));
    ASSERT_TRUE(ui_->click(main, 417, 399)); // Create
    const Window editor = ui_->wait_window("CMISFiler Dialog");
    ASSERT_NE(editor, 0u);
    // The and is selected: "item" adds an item under it.
    ASSERT_TRUE(ui_->click(editor, 31, 27));
    const Window item = ui_->wait_window("CMIS Filter Item", editor);
    ASSERT_NE(item, 0u);
    ASSERT_TRUE(ui_->click(item, 310, 110));
    ASSERT_TRUE(ui_->type(item, "objectClass"));
    ASSERT_TRUE(ui_->click(item, 335, 148));
    ASSERT_TRUE(ui_->type(item, log_class));
    shot(item, "forwarding-item");
    ASSERT_TRUE(ui_->click(item, 35, 200)); // OK
    ASSERT_TRUE(ui_->wait_gone(item));
    shot(editor, "forwarding-editor");
    ASSERT_TRUE(ui_->click(editor, 37, 386)); // OK
    ASSERT_TRUE(ui_->wait_gone(editor));

    ASSERT_TRUE(ui_->click(main, 260, 138));
    ASSERT_TRUE(ui_->type(main, "mis-r"));
    ASSERT_TRUE(ui_->click(main, 270, 434));
    ASSERT_TRUE(ui_->type(main, std::to_string(joined->port())));
    shot(main, "forwarding-connections");
    ASSERT_TRUE(ui_->click(main, 120, 477)); // Connect
    ASSERT_TRUE(wait_mis("forwarding-connect-failed", [&] {
        return has(on_r(r_objects_args), "eventForwardingDiscriminator");
    })) << e2e::read_file(dir.file("unshare.err"));
    // R holds the filter, its identifiers in their global form; the value notation leaves out
    // the outermost "and :", which the braces tell.
    const std::string held =
        on_r({"-scope", "1", "1", "get", "/systemId=name:\"mis-r\"", "discriminatorConstruct"});
    const std::string x721 = "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\"";
    EXPECT_TRUE(has(
        held, "discriminatorConstruct = { item : equality : { attributeId globalForm : " + x721 +
                  ":objectClass, attributeValue globalForm : " + x721 + ":log } }\n"))
        << held;

    // A log made on R passes, an agent entry made on R does not; a log of L's own ends the
    // session, so R's entry must have come before it if it came at all. The session leaves
    // out the logins' application instances.
    e2e::Process listener(
        joined->misctl_argv(JoinedMis::l_address,
                            {"-discriminator",
                             "not:item:equality:{objectClass, \"QX GMI\":qxApplicationInstance}",
                             "-count", "2", "listen"}),
        {}, dir.file("listen.err"));
    ASSERT_TRUE(listener.wait_for("listening", nullptr, 30000)) << listener.recent_output();
    std::string out;
    ASSERT_EQ(joined->misctl(JoinedMis::r_address, {"create", "logId=1", "log"}, &out), 0) << out;
    ASSERT_EQ(joined->misctl(JoinedMis::r_address,
                             {"create", "agentTableType=\"CMIP\"/agentId=id:\"other\"",
                              "\"RU VIR\":cmipAgent",
                              "applicationEntityTitle=objectIdentifier : { 1 3 9 8 }",
                              "networkSAP=\"127.0.0.9:5555\""},
                             &out),
              0)
        << out;
    ASSERT_EQ(joined->misctl(JoinedMis::l_address, {"create", "logId=5", "log"}, &out), 0) << out;
    std::string seen;
    EXPECT_EQ(listener.finish(&seen), 0) << seen;
    EXPECT_TRUE(has(seen, "/systemId=name:\"mis-r\"/logId=number:1")) << seen;
    EXPECT_FALSE(has(seen, "/agentId=")) << seen;
    EXPECT_TRUE(has(seen, "logId=number:5")) << seen;
}

TEST_F(SrvadminWindow, AGetOnlyUserIsWarnedAndCannotConnect) {
    e2e::Process& tool = start({"-host", "mis-l"}, false);
    const Window main = log_in("Lumarin QX - MIS Manager [mis-l]");
    ASSERT_NE(main, 0u) << e2e::read_file(dir.file("unshare.err"));
    const Window warning = ui_->wait_window("Warning");
    ASSERT_NE(warning, 0u);
    shot(warning, "not-authorized");
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(ui_->display(), warning, &a), 0);
    ASSERT_TRUE(ui_->click(warning, a.width / 2, a.height - 23));
    ASSERT_TRUE(ui_->wait_gone(warning));
    ASSERT_TRUE(wait_width(main, 450));
    // Connect stays insensitive once the typed host shows.
    const std::string buttons = pixels(57, 180, 340, 20);
    const std::string empty_host = pixels(80, 128, 358, 22);
    ASSERT_TRUE(ui_->click(main, 260, 138));
    ASSERT_TRUE(ui_->type(main, "mis-r"));
    ASSERT_TRUE(wait_change(80, 128, 358, 22, empty_host));
    EXPECT_EQ(pixels(57, 180, 340, 20), buttons);
    // The parameters page is root's: its entry is insensitive, and choosing it leaves the
    // connections page shown. The host field's echo of a later key tells that the choice has
    // been handled.
    const std::string settings = pixels(0, 88, 450, 28);
    ASSERT_NO_FATAL_FAILURE(choose_from_menu(main, 147, 54, 136, 75, "get-only-configure-menu"));
    const std::string host = pixels(80, 128, 358, 22);
    ASSERT_TRUE(ui_->click(main, 260, 138));
    ASSERT_TRUE(ui_->type(main, "x"));
    ASSERT_TRUE(wait_change(80, 128, 358, 22, host));
    EXPECT_EQ(pixels(0, 88, 450, 28), settings);
    EXPECT_TRUE(tool.alive());

    // Nor may this user edit the parameters.
    const JoinedMis::Run run = joined->srvadmin({"-parameters"}, false);
    EXPECT_EQ(run.status, 255);
    EXPECT_TRUE(has(run.text, "you must be root to execute this option, exiting.")) << run.text;
}

TEST_F(SrvadminWindow, AFailedLoginAnswersTheLauncherAndItsBoxEndsTheTool) {
    e2e::LauncherPipe launcher;
    e2e::Process& tool =
        start({"-host", "mis-l", "-connections", "-fd", std::to_string(launcher.tool_fd())});
    launcher.started();
    const Window login = ui_->wait_window("Login Window");
    ASSERT_NE(login, 0u);
    const Window main = ui_->wait_window("Lumarin QX - MIS Connections [mis-l]");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(ui_->type_and_return(login, "not-the-password"));
    const Window retry = ui_->wait_window("Connection failed");
    ASSERT_NE(retry, 0u);
    ASSERT_TRUE(ui_->close(retry));
    ASSERT_TRUE(ui_->wait_gone(retry));
    bool closed = false;
    EXPECT_EQ(launcher.reply(&closed), e2e::srvadmin_path() + '\0');
    EXPECT_TRUE(closed);
    // The start-up area with its two lines stays under the error box.
    ASSERT_NE(ui_->wait_window("Error"), 0u);
    shot(0, "startup"); // the screen: the box is a window of its own over the main window
    acknowledge_error("login-failed", &tool);
    EXPECT_EQ(tool.finish(nullptr, 20000), 0);
}

TEST_F(SrvadminWindow, WithoutAParametersFileTheParametersContextSaysSo) {
    e2e::Process& tool = start({"-host", "mis-l", "-parameters"});
    const Window box = ui_->wait_window("Error");
    ASSERT_NE(box, 0u);
    const Window main = log_in("Lumarin QX - System Parameters [mis-l]");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(wait_width(main, 450));
    // The box still shows over the connections page, under the parameters page's title.
    EXPECT_EQ(ui_->wait_window("Error"), box);
    shot(0, "parameters-no-file");
    EXPECT_TRUE(tool.alive());
}

TEST_F(SrvadminWindow, TheConnectionsContextOffersThatPageAlone) {
    e2e::Process& tool = start({"-host", "mis-l", "-connections"});
    const Window main = log_in("Lumarin QX - MIS Connections [mis-l]");
    ASSERT_NE(main, 0u) << e2e::read_file(dir.file("unshare.err"));
    ASSERT_TRUE(wait_width(main, 450));
    shot(main, "context-connections");
    // File, Exit: the tool ends without asking.
    ASSERT_TRUE(click_and_wait(main, 24, 15, 0, 28, 120, 40));
    shot(0, "file-menu");
    ASSERT_TRUE(ui_->click(main, 30, 41));
    EXPECT_EQ(tool.finish(nullptr, 20000), 0);
}

// Every form of an address without a name is refused in the box before anything is written
// on either MIS; so is a port that names none.
TEST_F(SrvadminWindow, RefusesANumericRemoteAndAPortOfZeroWritingNothing) {
    e2e::Process& tool = start({"-host", "mis-l"});
    const Window main = log_in("Lumarin QX - MIS Manager [mis-l]");
    ASSERT_NE(main, 0u) << e2e::read_file(dir.file("unshare.err"));
    ASSERT_TRUE(wait_width(main, 450));
    const std::string agents_before =
        on_l({"-scope", "1", "1", "get", "agentTableType=\"CMIP\"", "managedDNs"});
    bool first = true;
    for (const char* remote :
         {"127.0.0.9", "127.41.3", "2130716931", "0x7f.0.41.3", "127.0.41.03", "0177.0.0.9"}) {
        SCOPED_TRACE(remote);
        ASSERT_TRUE(replace_text(main, 260, 138, remote));
        ASSERT_TRUE(ui_->click(main, 120, 189)); // Connect, in the Basic settings
        EXPECT_EQ(next_error(tool),
                  std::string(remote) + " is an invalid hostname. It has no host name.");
        ASSERT_TRUE(tool.wait_for("connect done", nullptr, 30000)) << tool.recent_output();
        const Window box = ui_->wait_window("Error");
        ASSERT_NE(box, 0u);
        if (first) {
            ASSERT_NO_FATAL_FAILURE(expect_fits(box, main));
        }
        ASSERT_NO_FATAL_FAILURE(acknowledge_error(first ? "refused-numeric-remote" : ""));
        first = false;
    }
    EXPECT_EQ(on_l({"-scope", "1", "1", "get", "agentTableType=\"CMIP\"", "managedDNs"}),
              agents_before);
    EXPECT_FALSE(has(on_l({"get", connect_mgr}), "system \"")) << on_l({"get", connect_mgr});
    const std::string r = on_r(r_objects_args);
    EXPECT_FALSE(has(r, "agentId=")) << r;
    EXPECT_FALSE(has(r, "eventForwardingDiscriminator")) << r;

    // Port 0 in the Advanced settings: refused as the command line refuses it.
    ASSERT_TRUE(replace_text(main, 260, 138, "mis-r"));
    ASSERT_TRUE(click_and_wait(main, 222, 101, 0, 150, 450, 100)); // Advanced
    ASSERT_TRUE(ui_->click(main, 270, 434));
    ASSERT_TRUE(ui_->type(main, "0"));
    ASSERT_TRUE(ui_->click(main, 120, 477));
    EXPECT_EQ(next_error(tool), "The port must be a number from 1 to 65535.");
    ASSERT_NO_FATAL_FAILURE(acknowledge_error(""));
    EXPECT_FALSE(has(on_r(r_objects_args), "agentId="));
}

// The note of a half-made connection comes on a line of its own after the MIS's reason, names
// the window's Disconnect button, and the box stays within the main window; Disconnect then
// takes the connection down.
TEST_F(SrvadminWindowHalfMade, SaysInTheBoxThatDisconnectTakesItDown) {
    e2e::Process& tool = start({"-host", "mis-l"});
    const Window main = log_in("Lumarin QX - MIS Manager [mis-l]");
    ASSERT_NE(main, 0u) << e2e::read_file(dir.file("unshare.err"));
    ASSERT_TRUE(wait_width(main, 450));
    ASSERT_TRUE(click_and_wait(main, 222, 101, 0, 150, 450, 100)); // Advanced
    ASSERT_TRUE(ui_->click(main, 260, 138));
    ASSERT_TRUE(ui_->type(main, "mis-r"));
    ASSERT_TRUE(ui_->click(main, 270, 434));
    ASSERT_TRUE(ui_->type(main, std::to_string(joined->port())));
    ASSERT_TRUE(ui_->click(main, 120, 477)); // Connect
    const std::string text = next_error(tool);
    EXPECT_TRUE(has(text, "Unable to create CMIP agent on MIS mis-r.\\n")) << text;
    const std::size_t note =
        text.find("\\nThe connection is half made: Disconnect takes it down.\\n"
                  "Unable to connect to remote MIS mis-r.");
    EXPECT_NE(note, std::string::npos) << text;
    EXPECT_FALSE(has(text, "-break")) << text;
    ASSERT_TRUE(tool.wait_for("connect done", nullptr, 60000)) << tool.recent_output();
    const Window box = ui_->wait_window("Error");
    ASSERT_NE(box, 0u);
    ASSERT_NO_FATAL_FAILURE(expect_fits(box, main));
    ASSERT_NO_FATAL_FAILURE(acknowledge_error("half-made"));
    EXPECT_TRUE(has(on_r(r_objects_args), "eventForwardingDiscriminator"));

    ASSERT_TRUE(ui_->click(main, 327, 477)); // Disconnect
    ASSERT_TRUE(
        tool.wait_for("status Successfully disconnected from remote MIS mis-r.", nullptr, 60000))
        << tool.recent_output();
    const std::string r = on_r(r_objects_args);
    EXPECT_FALSE(has(r, "eventForwardingDiscriminator")) << r;
    EXPECT_FALSE(has(on_l({"get", connect_mgr}), "mis-r"));
}

// A parameters file too large to be one is refused for that reason, not as a missing file.
TEST_F(SrvadminWindow, ALargeParametersFileIsRefusedForItsSize) {
    const std::string file = joined->local_runtime() + "/conf/QX-config";
    const std::string large = "QX_NN_MPA_DEFAULT_PORT: 6000\n# " + std::string(1 << 20, 'x') + "\n";
    std::ofstream(file) << large;
    e2e::Process& tool = start({"-host", "mis-l", "-parameters"});
    const std::string text = next_error(tool);
    EXPECT_EQ(text,
              "Unable to open file " + file + "\\nlarger than 1 MiB, which no parameters file is");
    const Window main = log_in("Lumarin QX - System Parameters [mis-l]");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(wait_width(main, 450));
    const Window box = ui_->wait_window("Error");
    ASSERT_NE(box, 0u);
    ASSERT_NO_FATAL_FAILURE(expect_fits(box, main));
    shot(box, "parameters-too-large");
    EXPECT_EQ(e2e::read_file(file), large);
}

} // namespace
