// The object configuration tool's end-to-end fixture: qx_objedit started on the tools' fixture
// and logged in through its login window, its dialogs' fields and buttons worked as a user
// works them. The test's target gives the tool's path as QX_OBJEDIT.
//
// The tool traces the states a test waits for on its standard output (QX_OBJEDIT_TRACE): "ready"
// once it has read its nodes and takes input, "applied ok" when an Apply has ended, "page NAME"
// when a tab shows its page, "shown NAME" when the pages show a node. Input goes to the tool
// only after the state it needs has been traced or seen on the display, and every wait fails
// with what it waited for.
#pragma once

#include "tool_fixture.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class ObjeditFixture : public ToolFixture {
protected:
    struct Point {
        int x, y;
    };
    // The dialogs' buttons, centred in the row along their bottom.
    enum Button { ok_button, apply_button, cancel_button };
    // What one step of a test waits for at most: a window, a trace line, a value on the MIS.
    static constexpr int wait_ms = 30000;

    ObjeditFixture() : ToolFixture("objedit") {}

    // qx_objedit with `args`, started as start_tool starts a tool, tracing its states.
    Process& start(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        args.insert(args.begin(), QX_OBJEDIT);
        env.emplace("QX_OBJEDIT_TRACE", "1");
        return start_tool(args, env);
    }
    std::string errors() const { return read_file(dir.file("qx_objedit.err")); }

    // The newest viewable window whose title holds `title`; 0, and a failure naming it, when
    // none came within the wait.
    Window window(const std::string& title, Window other_than = 0) {
        const Window w = ui_->wait_window(title, other_than, wait_ms);
        if (w == 0)
            ADD_FAILURE() << "no window titled \"" << title << "\" showed within " << wait_ms
                          << " ms";
        return w;
    }
    // Types the password into the login window.
    void log_in(const std::string& password = tool_password) {
        const Window login = window("Login Window");
        ASSERT_NE(login, 0u);
        ASSERT_TRUE(ui_->type_and_return(login, password)) << "typing into the login window";
    }
    // The same for a caller that goes on after a failure: whether the password was typed.
    bool type_login() {
        const Window login = window("Login Window");
        return login != 0 && ui_->type_and_return(login, tool_password);
    }

    // The tool's next trace line that is `what` or begins with `what` and a blank, its rest in
    // `rest`; false when none came before `deadline`.
    static bool traced(Process& p, const std::string& what, const Deadline& deadline,
                       std::string* rest = nullptr) {
        std::string line;
        while (!deadline.passed() && p.read_line(line, deadline.left_ms())) {
            if (line == what || line.rfind(what + " ", 0) == 0) {
                if (rest)
                    *rest = line.size() > what.size() ? line.substr(what.size() + 1) : "";
                return true;
            }
        }
        return false;
    }
    // Waits for the trace line `what` and fails naming it, with the tool's last lines.
    void await(Process& p, const std::string& what, std::string* rest = nullptr,
               int timeout_ms = wait_ms) {
        ASSERT_TRUE(traced(p, what, Deadline(timeout_ms), rest))
            << "the tool did not trace \"" << what << "\" within " << timeout_ms
            << " ms; its last lines:\n"
            << p.recent_output();
    }
    // Logs in and waits until the tool has read what it shows and takes input; the window
    // titled `title` is then up.
    Window open_window(Process& p, const std::string& title) {
        if (!type_login())
            return 0;
        if (!traced(p, "ready", Deadline(wait_ms))) {
            ADD_FAILURE() << "the tool did not trace \"ready\" within " << wait_ms
                          << " ms; its last lines:\n"
                          << p.recent_output();
            return 0;
        }
        return window(title);
    }
    // Waits for the end of an Apply (or of an OK that stays), which ended as `outcome`.
    void applied(Process& p, const std::string& outcome = "ok") {
        std::string how;
        ASSERT_NO_FATAL_FAILURE(await(p, "applied", &how));
        EXPECT_EQ(how, outcome) << "how the Apply ended";
    }
    // Waits for the tool to end and expects `status`.
    void ends_with(Process& p, int status) {
        const Deadline deadline(wait_ms);
        while (p.alive() && !deadline.passed())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(p.alive()) << "the tool did not end within " << wait_ms << " ms";
        // Ended (or killed now): stop gives the status it ended with.
        EXPECT_EQ(p.stop(), status) << "the tool's exit status";
    }

    // Gives `w` the keyboard focus once it is mapped, as a user's click on its frame does.
    void focus(Window w) {
        ASSERT_TRUE(ui_->wait_viewable(w, wait_ms)) << "window " << w << " is not mapped";
        ASSERT_EQ(ui_->xdotool({"windowfocus", "--sync", std::to_string(w)}), 0)
            << "the focus on window " << w;
    }
    // Replaces the text of the field at (x, y) of `w` by `text`, as a user does: a click into
    // it, `erase` characters of the old text erased from its end, the new one typed.
    void fill(Window w, Point at, const std::string& text, int erase = 60) {
        ASSERT_NO_FATAL_FAILURE(focus(w));
        ASSERT_TRUE(ui_->click(w, at.x, at.y));
        ASSERT_EQ(ui_->xdotool({"key", "End"}), 0);
        ASSERT_EQ(
            ui_->xdotool({"key", "--repeat", std::to_string(erase), "--delay", "2", "BackSpace"}),
            0);
        if (!text.empty()) {
            ASSERT_EQ(ui_->xdotool({"type", "--delay", "20", text}), 0);
        }
    }
    // A click on one of the buttons along the bottom of a dialog: OK at its left, Apply a
    // third in, Cancel two thirds in.
    void press(Window w, Button b) {
        ASSERT_TRUE(ui_->wait_viewable(w, wait_ms)) << "window " << w << " is not mapped";
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(ui_->display(), w, &a), 0);
        const int x[] = {33, a.width * 36 / 100, a.width * 64 / 100};
        ASSERT_TRUE(ui_->click(w, x[b], a.height - 23));
    }
    // The OK button of an error report, centred below its message.
    void press_box_ok(Window box) {
        ASSERT_TRUE(ui_->wait_viewable(box, wait_ms)) << "window " << box << " is not mapped";
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(ui_->display(), box, &a), 0);
        ASSERT_TRUE(ui_->click(box, a.width / 2, a.height - 23));
    }
    // Polls `done` (the MIS, the tables, a file) until it holds; false when it did not within
    // `timeout_ms`.
    template <class F> bool wait_for(F done, int timeout_ms = wait_ms) {
        const Deadline deadline(timeout_ms);
        for (;;) {
            if (done())
                return true;
            if (deadline.passed())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The menus posted now: viewable top-level windows that no window manager would frame.
    std::vector<Window> posted_menus() {
        std::vector<Window> found;
        Display* d = ui_->display();
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n))
            return found;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
                a.override_redirect)
                found.push_back(kids[i]);
        }
        if (kids)
            XFree(kids);
        return found;
    }
    // A click at (x, y) of `w` that posts a menu: true once a menu not posted before shows.
    bool click_for_menu(Window w, int x, int y) {
        const std::vector<Window> before = posted_menus();
        if (!ui_->click(w, x, y))
            return false;
        return wait_for([&] {
            for (Window m : posted_menus())
                if (std::find(before.begin(), before.end(), m) == before.end())
                    return true;
            return false;
        });
    }

    // A shot after a click on a tab: the page's trace awaited, then shots taken until the
    // window holds still; empty when it did not.
    std::string shot_after_click(Process& p, Window w, int x, int y, const std::string& page,
                                 const std::string& name) {
        if (!ui_->click(w, x, y))
            return {};
        const Deadline deadline(wait_ms);
        std::string shown;
        if (!traced(p, "page", deadline, &shown) || shown != page) {
            ADD_FAILURE() << "the tab at (" << x << ", " << y << ") did not show the page " << page
                          << " (shown: \"" << shown << "\")";
            return {};
        }
        std::string last = read_file(shot(w, name));
        while (!deadline.passed()) {
            const std::string now = read_file(shot(w, name));
            if (!now.empty() && now == last)
                return now;
            last = now;
        }
        ADD_FAILURE() << "the window did not hold still for the shot " << name;
        return {};
    }
};

} // namespace e2e
