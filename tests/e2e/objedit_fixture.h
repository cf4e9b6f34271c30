// The object configuration tool's end-to-end fixture: qx_objedit started on the tools' fixture
// and logged in through its login window, its dialogs' fields and buttons worked as a user
// works them. The test's target gives the tool's path as QX_OBJEDIT.
#pragma once

#include "tool_fixture.h"

#include <X11/Xutil.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

class ObjeditFixture : public ToolFixture {
protected:
    struct Point {
        int x, y;
    };
    // The dialogs' buttons, centred in the row along their bottom.
    enum Button { ok_button, apply_button, cancel_button };

    ObjeditFixture() : ToolFixture("objedit") {}

    // qx_objedit with `args`, started as start_tool starts a tool.
    Process& start(std::vector<std::string> args,
                   const std::map<std::string, std::string>& env = {}) {
        args.insert(args.begin(), QX_OBJEDIT);
        return start_tool(args, env);
    }
    std::string errors() const { return read_file(dir.file("qx_objedit.err")); }
    // Types the password into the login window.
    void log_in(const std::string& password = tool_password) {
        const Window login = ui_->wait_window("Login Window");
        ASSERT_NE(login, 0u);
        ASSERT_TRUE(ui_->type_and_return(login, password));
    }
    // The same for a caller that goes on after a failure: whether the password was typed.
    bool type_login() {
        const Window login = ui_->wait_window("Login Window");
        EXPECT_NE(login, 0u);
        return login != 0 && ui_->type_and_return(login, tool_password);
    }

    // Replaces the text of the field at (x, y) of `w` by `text`, as a user does: a click into
    // it, `erase` characters of the old text erased from its end, the new one typed.
    void fill(Window w, Point at, const std::string& text, int erase = 60) {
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
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(ui_->display(), w, &a), 0);
        const int x[] = {33, a.width * 36 / 100, a.width * 64 / 100};
        ASSERT_TRUE(ui_->click(w, x[b], a.height - 23));
    }
    // The OK button of an error report, centred below its message.
    void press_box_ok(Window box) {
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(ui_->display(), box, &a), 0);
        ASSERT_TRUE(ui_->click(box, a.width / 2, a.height - 23));
    }
    // Polls the MIS for what a dialog's Apply makes, up to 20 seconds.
    template <class F> bool wait_for(F done) {
        for (int i = 0; i < 200; ++i) {
            if (done())
                return true;
            ::usleep(100 * 1000);
        }
        return false;
    }

    // A shot after a click on a tab: taken again until the window shows the change and then
    // holds still.
    std::string shot_after_click(Window w, int x, int y, const std::string& name) {
        const std::string before = read_file(shot(w, name));
        if (!ui_->click(w, x, y))
            return {};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string last = before;
        bool changed = false;
        while (std::chrono::steady_clock::now() < end) {
            const std::string now = read_file(shot(w, name));
            if (changed && now == last)
                return now;
            changed = changed || now != before;
            last = now;
        }
        return {};
    }
};

} // namespace e2e
