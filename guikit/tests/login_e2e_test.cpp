// A tool on the shared GUI utilities against the MIS emulator on a private X server, driven
// with xdotool as a user drives it: login with a wrong and then the right password, the
// launcher reply, message boxes, the busy cursor, a request while the window is up, help, and
// the loss of the MIS connection.
#include <gtest/gtest.h>

#include "harness.h"
#include "x_driver.h"

#include "gui_fixture.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr const char *password = "gui-secret";

class LoginE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mis_.started());
        const char *me = ::getpwuid(::getuid())->pw_name;
        ASSERT_TRUE(e2e::add_user(mis_.users_path(), me, password, "Get,Set"));
        ASSERT_FALSE(x_.display().empty());
        ASSERT_TRUE(ui_.ok());
        home_ = make_help_home();
        fifo_ = dir_.file("commands");
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        ASSERT_GE(launcher_.tool_fd(), 0);
    }
    // Starts the tool with `-fd fd`, the launcher's pipe unless another number is given.
    void start(std::string fd = {}) {
        if (fd.empty())
            fd = std::to_string(launcher_.tool_fd());
        demo_ = e2e::Process({QX_GUIKIT_DEMO, "-fd", fd, "-host", "127.0.0.1", "-cmd", fifo_},
                             {{"DISPLAY", x_.display()},
                              {"QX_MIS_PORT", std::to_string(mis_.port())},
                              {"QX_HOME", home_},
                              {"QX_RUNTIME", dir_.path()},
                              {"QX_HELPVIEW_LOG", dir_.file("viewer.log")}},
                             dir_.file("demo.err"));
        launcher_.started();
    }
    void TearDown() override {
        // What the screen and the tool showed, for a failure.
        if (HasFailure()) {
            const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr, "the screen: %s\nthe tool's last lines:\n%s",
                         ui_.shot(0, std::string("failed-") + info->name()).c_str(),
                         demo_.recent_output().c_str());
        }
        if (commands_ >= 0)
            ::close(commands_);
        if (demo_.running())
            demo_.stop();
        xvfb::run({"rm", "-rf", home_});
    }
    // The tool's line holding `text`; what it answers follows a request to the MIS or a
    // process started, which a busy machine may take its time over.
    static constexpr int answer_ms = 30000;
    bool answered(const std::string &text, std::string *line = nullptr) {
        return demo_.wait_for(text, line, answer_ms);
    }
    Window wait_window(const std::string &title, Window other_than = 0) {
        return ui_.wait_window(title, other_than);
    }
    // Types into a window as a user would: the keyboard focus on it, then keys and Return.
    void type_into(Window w, const std::string &text) {
        ASSERT_TRUE(ui_.type_and_return(w, text));
    }
    void command(const std::string &c) {
        if (commands_ < 0)
            commands_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
        std::string line = c + "\n";
        ASSERT_EQ(::write(commands_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    void shot(Window w, const std::string &name) {
        EXPECT_FALSE(ui_.shot(w, name).empty()) << name;
    }

    e2e::TempDir dir_;
    e2e::Emulator mis_{dir_};
    xvfb::Session x_;
    e2e::XDriver ui_{x_.display()};
    std::string home_, fifo_;
    e2e::LauncherPipe launcher_;
    int commands_ = -1;
    e2e::Process demo_;
};

TEST_F(LoginE2E, AWrongPasswordIsRefusedAndRetriedThenTheToolComesUp) {
    start();
    Window login = wait_window("Login Window");
    ASSERT_NE(login, 0u);
    type_into(login, "wrong-password");
    Window retry = wait_window("Error: Connection failed");
    ASSERT_NE(retry, 0u);
    shot(retry, "e2e-login-refused");
    type_into(retry, ""); // Return: Retry, the dialog's default button
    Window again = wait_window("Login Window", login);
    ASSERT_NE(again, 0u);
    type_into(again, password);
    ASSERT_TRUE(answered("connected"));

    // The launcher learns the tool is ready: its program name and the NUL, then the end.
    bool closed = false;
    const std::string reply = launcher_.reply(&closed);
    EXPECT_EQ(reply, std::string(QX_GUIKIT_DEMO) + std::string(1, '\0'));
    EXPECT_TRUE(closed);

    Window main = wait_window("Demo Tool");
    ASSERT_NE(main, 0u);
    shot(main, "e2e-tool-window");

    // A request to the MIS while the window is up, served through the Xt loop.
    command("features");
    std::string line;
    ASSERT_TRUE(answered("features ", &line));
    EXPECT_EQ(line, "features Get,Set");

    struct Kind {
        const char *command, *title;
    } kinds[] = {{"error", "Error"}, {"question", "Question"}, {"warning", "Warning"},
                 {"info", "FYI"}};
    for (const Kind &k : kinds) {
        command(k.command);
        ASSERT_TRUE(answered(std::string("shown ") + k.command));
        Window box = wait_window(k.title);
        ASSERT_NE(box, 0u) << k.title;
        shot(box, std::string("e2e-box-") + k.command);
        command("close");
        ASSERT_TRUE(answered("closed"));
    }
    command("busy");
    ASSERT_TRUE(answered("busy 1"));
    command("unbusy");
    ASSERT_TRUE(answered("unbusy 0"));

    command("help 10");
    ASSERT_TRUE(answered("help shown"));
    Window viewer = wait_window("Help: Logging In");
    ASSERT_NE(viewer, 0u);
    shot(viewer, "e2e-help-topic");

    // The MIS goes away while the tool waits in a modal dialog's local loop: the event reaches
    // it there.
    command("modal");
    ASSERT_TRUE(answered("shown modal"));
    mis_.stop();
    ASSERT_TRUE(answered("MIS connection lost"));
    Window modal = wait_window("Error");
    ASSERT_NE(modal, 0u);
    type_into(modal, "");
    ASSERT_TRUE(answered("modal done"));
    command("quit");
    EXPECT_EQ(demo_.finish(nullptr, answer_ms), 0);
}

TEST_F(LoginE2E, FiveRefusalsEndTheToolWithoutALauncherReply) {
    start();
    Window last_login = 0, last_retry = 0;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        Window login = wait_window("Login Window", last_login);
        ASSERT_NE(login, 0u) << "attempt " << attempt;
        type_into(login, "wrong-" + std::to_string(attempt));
        Window retry = wait_window("Error: Connection failed", last_retry);
        ASSERT_NE(retry, 0u) << "attempt " << attempt;
        type_into(retry, "");
        last_login = login;
        last_retry = retry;
    }
    std::string out;
    EXPECT_EQ(demo_.finish(&out, answer_ms), 0);
    EXPECT_NE(out.find("login failed"), std::string::npos);
    bool closed = false;
    EXPECT_EQ(launcher_.reply(&closed, 2000), "");
    EXPECT_TRUE(closed);
}

// A -fd that names the tool's standard input or output, or a number that is closed when it
// starts (which a pipe of the tool's own then takes before main), is ignored: the tool writes
// nothing there, closes nothing, and keeps working.
TEST_F(LoginE2E, ADescriptorThatIsNoLaunchersPipeIsIgnored) {
    launcher_.started(); // the launcher's pipe is not passed
    // The lowest number the tool starts with closed, which it then opens for itself.
    auto first_closed = [] {
        int fd = 3;
        while (::fcntl(fd, F_GETFD) != -1 && (::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0)
            ++fd;
        return std::to_string(fd);
    };
    for (std::string fd : {"1", "0", "closed"}) {
        if (fd == "closed")
            fd = first_closed();
        start(fd);
        // The last tool has ended, so its windows are gone.
        Window login = wait_window("Login Window");
        ASSERT_NE(login, 0u) << fd;
        type_into(login, password);
        ASSERT_TRUE(answered("connected")) << fd;
        // Past the launcher reply: the MIS and the X server still answer, and the line comes
        // whole on standard output.
        command("features");
        std::string line;
        ASSERT_TRUE(answered("features ", &line)) << fd;
        EXPECT_EQ(line, "features Get,Set") << fd;
        for (const std::string &kept : {std::string("0"), std::string("1"), fd}) {
            char link[256] = {};
            std::string path = "/proc/" + std::to_string(demo_.pid()) + "/fd/" + kept;
            EXPECT_GT(::readlink(path.c_str(), link, sizeof link - 1), 0) << fd << ": " << kept;
        }
        command("quit");
        EXPECT_EQ(demo_.finish(nullptr, answer_ms), 0) << fd;
        ::close(commands_);
        commands_ = -1;
    }
    bool ended = false;
    EXPECT_EQ(launcher_.reply(&ended, 2000), "");
}

} // namespace
