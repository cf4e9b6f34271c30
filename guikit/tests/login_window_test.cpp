// The login window, driven from inside its own modal loop as a user would drive it.
// The management API before the X headers: Xlib defines Status as a macro.
#include <gtest/gtest.h>

#include "password_gui.h"

#include "gui_fixture.h"

#include <Xm/TextF.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class LoginWindowTest : public GuiTest {
protected:
    // The open login window's widget of that name.
    static Widget part(const char *name) {
        for (Widget w : open_dialogs())
            if (Widget p = find(w, name))
                return p;
        return nullptr;
    }
    static std::vector<Widget> open_dialogs() { return dialogs_; }
    static std::vector<Widget> dialogs_;
    void SetUp() override {
        GuiTest::SetUp();
        dialogs_ = {shell_};
    }
    static std::string field(const char *name) {
        char *t = XmTextFieldGetString(part(name));
        std::string s = t ? t : "";
        XtFree(t);
        return s;
    }
    // Inserts at the end, as typing does; the text is writable, as Motif's own is, since the
    // password field's check replaces what is inserted by stars.
    static void type(const char *text) {
        Widget w = part("passwd_text");
        XmTextPosition end = XmTextFieldGetLastPosition(w);
        std::string copy = text;
        XmTextFieldInsert(w, end, copy.data());
        XmTextFieldSetInsertionPosition(w, XmTextFieldGetLastPosition(w));
    }
    // What xprop reports of a window's property, as a user checks it.
    static std::string xprop(Window w, const char *property) {
        XSync(dpy_, False);
        std::string command = "xprop -display " + std::string(DisplayString(dpy_)) + " -id " +
                              std::to_string(w) + " " + property;
        std::string out;
        if (FILE *p = ::popen(command.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p))
                out += buf;
            ::pclose(p);
        }
        return out;
    }
    static void press(const char *button) {
        XtCallCallbacks(part(button), XmNactivateCallback, nullptr);
    }
    // Runs `step` inside the login window's own loop once the window shows.
    static void when_shown(std::function<void()> step) {
        when([] { return viewable(part("passwd_text")); }, std::move(step), "the login window");
    }
};

std::vector<Widget> LoginWindowTest::dialogs_;

TEST_F(LoginWindowTest, OKGivesTheLoginAndThePasswordTypedWhichTheFieldShowsAsStars) {
    char login[PasswordTty::buffer_size] = "operator";
    char password[PasswordTty::buffer_size] = "untouched";
    std::string shown, login_shown, icon_name;
    long cursor = -1;
    bool editable = true;
    when_shown([&] {
        login_shown = field("login_text");
        XtVaGetValues(part("login_text"), XmNeditable, &editable, nullptr);
        for (const char *c : {"s", "e", "c", "r", "x"})
            type(c);
        // Backspace at the end takes the last character from the field and the password.
        Widget w = part("passwd_text");
        char none[] = "";
        XmTextFieldReplace(w, XmTextFieldGetLastPosition(w) - 1, XmTextFieldGetLastPosition(w),
                           none);
        type("e");
        type("t");
        // Pasting several characters, or moving the cursor into the text: refused.
        type("xyz");
        XmTextFieldSetInsertionPosition(w, 2);
        cursor = XmTextFieldGetInsertionPosition(w);
        shown = field("passwd_text");
        Widget window = XtParent(XtParent(XtParent(part("passwd_text"))));
        shot(window, "login-window");
        icon_name = xprop(XtWindow(window), "WM_ICON_NAME");
        press("okay_button");
    });
    EXPECT_EQ(get_password_gui(login, password, shell_, app_), 1);
    EXPECT_EQ(login_shown, "operator");
    EXPECT_EQ(icon_name, "WM_ICON_NAME(STRING) = \"Lumarin QX 4.0: Login Window\"\n");
    EXPECT_FALSE(editable);
    EXPECT_EQ(shown, "******");
    EXPECT_EQ(cursor, 6);
    EXPECT_STREQ(login, "operator");
    EXPECT_STREQ(password, "secret");
    EXPECT_EQ(login_state, 1);
    EXPECT_EQ(part("passwd_text"), nullptr); // the window is gone
}

TEST_F(LoginWindowTest, ReturnInThePasswordFieldConfirmsAnEmptyPassword) {
    char login[PasswordTty::buffer_size] = "me";
    char password[PasswordTty::buffer_size] = "untouched";
    when_shown([] { XtCallCallbacks(part("passwd_text"), XmNactivateCallback, nullptr); });
    EXPECT_EQ(get_password_gui(login, password, shell_, app_), 1);
    EXPECT_STREQ(password, "");
}

TEST_F(LoginWindowTest, CancelAndCloseLeaveTheBuffersUntouched) {
    for (bool close : {false, true}) {
        char login[PasswordTty::buffer_size] = "me";
        char password[PasswordTty::buffer_size] = "untouched";
        when_shown([close] {
            type("a");
            if (!close) {
                press("cancel_button");
                return;
            }
            close_request(XtParent(XtParent(XtParent(part("passwd_text")))));
        });
        EXPECT_EQ(get_password_gui(login, password, shell_, app_), 0) << close;
        EXPECT_STREQ(login, "me");
        EXPECT_STREQ(password, "untouched");
        EXPECT_EQ(login_state, 0);
    }
}

TEST_F(LoginWindowTest, HelpShowsTheLoginTopicAndLeavesTheWindowOpen) {
    char login[PasswordTty::buffer_size] = "me";
    char password[PasswordTty::buffer_size] = "";
    const std::string log = home_ + "/viewer.log";
    ::unlink(log.c_str());
    auto logged = [&] {
        std::ifstream in(log);
        std::string line;
        std::getline(in, line);
        return line.substr(line.find(' ') + 1);
    };
    std::string seen;
    when_shown([&] {
        press("help_button");
        run_until([&] { return !logged().empty(); });
        seen = logged();
        press("cancel_button"); // the window was still open
    });
    EXPECT_EQ(get_password_gui(login, password, shell_, app_), 0);
    EXPECT_EQ(seen, "-c 10 " + home_ + "/help/qx_manual.hlp");
}

TEST_F(LoginWindowTest, ALongLoginIsCutToTheBuffer) {
    char login[PasswordTty::buffer_size];
    std::memset(login, 'l', sizeof login - 1);
    login[sizeof login - 1] = '\0';
    char password[PasswordTty::buffer_size] = "";
    when_shown([] {
        for (int i = 0; i < 300; ++i)
            type("p");
        press("okay_button");
    });
    EXPECT_EQ(get_password_gui(login, password, shell_, app_), 1);
    EXPECT_EQ(std::strlen(login), PasswordTty::buffer_size - 1);
    EXPECT_EQ(std::strlen(password), PasswordTty::buffer_size - 1);
}

TEST_F(LoginWindowTest, NoTriesMeansNoAttemptAndNoWindow) {
    Platform platform;
    unsigned long none = 0;
    EXPECT_FALSE(platform_connect_gui(platform, DataUnit("127.0.0.1:1"), DataUnit("test"), shell_,
                                      app_, none));
    EXPECT_FALSE(platform.has_error());
}

TEST_F(LoginWindowTest, EveryFailedAttemptAsksWhetherToRetry) {
    // Nothing listens on the port: each attempt fails at once, after the login window.
    PasswordGui source(shell_, app_);
    int logins = 0, questions = 0;
    // Answers whichever window shows, looking every 20 ms until the attempts are over.
    XtIntervalId timer = 0;
    std::function<void()> answer;
    const XtTimerCallbackProc run = [](XtPointer c, XtIntervalId *) {
        (*static_cast<std::function<void()> *>(c))();
    };
    answer = [&] {
        if (Widget w = part("passwd_text"); w && viewable(w)) {
            ++logins;
            char x[] = "x";
            XmTextFieldInsert(w, 0, x);
            press("okay_button");
        } else if (Widget retry = find(shell_, "ErrorDialog");
                   retry && XtIsManaged(retry) && viewable(retry)) {
            ++questions;
            if (questions == 1)
                shot(XtParent(retry), "login-retry");
            XtCallCallbacks(retry, XmNokCallback, nullptr);
        }
        timer = XtAppAddTimeOut(app_, 20, run, &answer);
    };
    timer = XtAppAddTimeOut(app_, 20, run, &answer);
    Platform platform;
    unsigned long tries = 5;
    ::setenv("QX_MIS_PORT", "1", 1);
    EXPECT_FALSE(platform_connect_gui(platform, DataUnit("127.0.0.1:1"), DataUnit("test"), shell_,
                                      app_, tries));
    XtRemoveTimeOut(timer);
    EXPECT_EQ(logins, 5);
    EXPECT_EQ(questions, 5);
    EXPECT_EQ(retry_state, 1);
}

// Standard input, output and error (here pipes, so only their number refuses them), a
// regular file, a pipe and a socket the process opened itself, and a closed number: nothing
// written, nothing closed. The launcher's own pipe is answered end to end (LoginE2E).
TEST(LauncherReply, IgnoresDescriptorsThatAreNoLaunchersPipe) {
    char text[] = "qx_objedit";
    char buf[32];
    for (int fd : {0, 1, 2}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::fflush(nullptr);
        int saved = ::dup(fd);
        ASSERT_EQ(::dup2(fd == 0 ? fds[0] : fds[1], fd), fd);
        EXPECT_EQ(kp_launcher_fd(fd), -1) << fd;
        kp_panel_response(fd, text);
        bool open = ::fcntl(fd, F_GETFD) != -1;
        ::dup2(saved, fd);
        ::close(saved);
        EXPECT_TRUE(open) << fd;
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        if (fd != 0) {
            EXPECT_EQ(::read(fds[0], buf, sizeof buf), -1) << fd; // nothing was written
            EXPECT_EQ(errno, EAGAIN);
        }
        ::close(fds[0]);
        ::close(fds[1]);
    }

    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    int regular = ::fileno(file);
    EXPECT_EQ(kp_launcher_fd(regular), -1);
    kp_panel_response(regular, text);
    EXPECT_NE(::fcntl(regular, F_GETFD), -1);
    EXPECT_EQ(::lseek(regular, 0, SEEK_END), 0);
    std::fclose(file);

    int own[2], pair[2];
    ASSERT_EQ(::pipe(own), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    for (int fd : {own[1], pair[1]}) {
        EXPECT_EQ(kp_launcher_fd(fd), -1) << fd;
        kp_panel_response(fd, text);
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << fd;
    }
    for (int fd : {own[0], pair[0]}) {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        EXPECT_EQ(::read(fd, buf, sizeof buf), -1) << fd;
    }
    for (int fd : {own[0], own[1], pair[0], pair[1]})
        ::close(fd);

    int closed = ::dup(2);
    ::close(closed);
    EXPECT_EQ(kp_launcher_fd(closed), -1);
    kp_panel_response(closed, text); // nothing to write to, and no error either
}

} // namespace
