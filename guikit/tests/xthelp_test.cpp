// The help client against the real viewer (and a recording stand-in) on a private X server:
// the root-window property, the client message and the viewer's start.
#include "gui_fixture.h"

#include "XtHelp.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

class HelpTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        clear_property();
        ::unlink(log_path().c_str());
    }
    void TearDown() override {
        clear_property();
        GuiTest::TearDown();
    }
    static std::string log_path() { return home_ + "/viewer.log"; }
    static std::vector<std::string> log_lines() {
        std::vector<std::string> lines;
        std::ifstream in(log_path());
        std::string l;
        while (std::getline(in, l))
            lines.push_back(l.substr(l.find(' ') + 1)); // without the viewer's pid
        return lines;
    }
    static Atom atom() { return XInternAtom(dpy_, XtHelp::atom_name, False); }
    void clear_property() { XDeleteProperty(dpy_, DefaultRootWindow(dpy_), atom()); XSync(dpy_, False); }
    // The records of the property: key and window of each.
    static std::vector<std::pair<int, unsigned>> records() {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        std::vector<std::pair<int, unsigned>> out;
        if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), atom(), 0, 61440, False,
                               AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
            data) {
            EXPECT_EQ(type, atom());
            EXPECT_EQ(format, 8);
            EXPECT_EQ(n % XtHelp::record_size, 0u);
            for (unsigned long i = 0; i + XtHelp::record_size <= n; i += XtHelp::record_size) {
                std::int32_t key, win;
                std::memcpy(&key, data + i, 4);
                std::memcpy(&win, data + i + 8, 4);
                out.emplace_back(key, static_cast<unsigned>(win));
            }
            XFree(data);
        }
        return out;
    }
    // A viewer that only records its arguments and leaves the record's window unset.
    void use_recording_viewer() {
        std::string bin = home_ + "/bin/hyperhelp";
        ::unlink(bin.c_str());
        std::ofstream f(bin);
        f << "#!/bin/sh\necho \"$$ $*\" >> \"$QX_HELPVIEW_LOG\"\n";
        f.close();
        ::chmod(bin.c_str(), 0755);
    }
    void use_real_viewer() {
        std::string bin = home_ + "/bin/hyperhelp";
        ::unlink(bin.c_str());
        ASSERT_EQ(::symlink(QX_HELPVIEW, bin.c_str()), 0);
    }
    bool wait_log(std::size_t lines) {
        return run_until([&] { return log_lines().size() >= lines; });
    }
    void expect_viewer_library_path(const char *given, const char *expected);
};

TEST_F(HelpTest, AHelpFileNotOnThePathFailsTheRequestNotTheSetting) {
    XtHelp help;
    ASSERT_EQ(help.initialize(shell_, nullptr, nullptr), 0);
    EXPECT_EQ(help.showHelpOnTopic(10), -1);
    EXPECT_STREQ(help.getMessage(), "Can't find help file (no file set)");
    EXPECT_EQ(help.setHelpFile("no_such.hlp"), 0);
    EXPECT_EQ(help.showHelpOnTopic(10), -1);
    EXPECT_STREQ(help.getMessage(), "Can't find help file no_such.hlp");
    EXPECT_EQ(help.showTableOfContents(), -1);
    EXPECT_STREQ(help.getMessage(), "Can't find help file");
    // Found along HHPATH, which initialize set from the installation root.
    EXPECT_STREQ(std::getenv("HHPATH"), (home_ + "/help").c_str());
    EXPECT_EQ(help.setHelpFile("qx_manual.hlp"), 0);
    EXPECT_STREQ(help.helpFile(), (home_ + "/help/qx_manual.hlp").c_str());
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(help.initialize(nullptr, nullptr, nullptr), -1);
}

TEST_F(HelpTest, FirstRequestsStartAViewerAndRegisterOneRecordEach) {
    use_recording_viewer();
    XtHelp help;
    ASSERT_EQ(help.initialize(shell_, nullptr, nullptr), 0);
    help.setHelpFile("qx_manual.hlp");
    const std::string file = home_ + "/help/qx_manual.hlp";
    ASSERT_EQ(help.showHelpOnTopic(3590), 0);
    EXPECT_GT(help.viewerPid(), 0);
    ASSERT_TRUE(wait_log(1));
    EXPECT_EQ(log_lines()[0], "-d 67890 -s 0 -display " + server_->display() + " -c 3590 " + file);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0], std::make_pair(67890, 0u));
    // The viewer never filled in its window: the next request starts another viewer and
    // registers another record. Only three words of the command are passed on.
    ASSERT_EQ(help.showHelpOnTopic(-1), 0);
    ASSERT_TRUE(wait_log(2));
    EXPECT_EQ(log_lines()[1], "-d 67890 -s 0 -display " + server_->display() + " -m search() " + file);
    EXPECT_EQ(records().size(), 2u);
    // The recording viewer has ended: the reaper reports it.
    EXPECT_TRUE(run_until([&] { return help.viewerPid() == 0; }));
    // Nothing to terminate: nothing is sent and nothing started.
    EXPECT_EQ(help.terminate(), 0);
    EXPECT_EQ(log_lines().size(), 2u);
}

TEST_F(HelpTest, ARunningViewerIsAskedThroughItsRecordAndReplacedWhenGone) {
    use_real_viewer();
    XtHelp help;
    ASSERT_EQ(help.initialize(shell_, nullptr, nullptr), 0);
    help.setHelpFile("qx_manual.hlp");
    const std::string file = home_ + "/help/qx_manual.hlp";
    ASSERT_EQ(help.showHelpOnTopic(10), 0);
    ASSERT_TRUE(wait_log(1));
    ASSERT_TRUE(run_until([&] { return records().size() == 1 && records()[0].second != 0; }));
    const unsigned viewer = records()[0].second;
    EXPECT_EQ(log_lines()[0], "-c 10 " + file);

    // Later requests go to the running viewer; a search searches its open file. The record
    // holds one command, so each is let through before the next.
    ASSERT_EQ(help.showHelpOnTopic(400), 0);
    ASSERT_TRUE(wait_log(2));
    ASSERT_EQ(help.showHelpOnTopic(-1), 0);
    ASSERT_TRUE(wait_log(3));
    ASSERT_EQ(help.showHelpOnTopic(-2), 0);
    ASSERT_TRUE(wait_log(4));
    ASSERT_EQ(help.showTableOfContents(), 0);
    ASSERT_TRUE(wait_log(5));
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"-c 10 " + file, "-c 400 " + file,
                                                     "-m search()", "-m helpon()", "-i " + file}));
    EXPECT_EQ(records().size(), 1u);
    ASSERT_EQ(help.showHelpOnTopic(400), 0);
    ASSERT_TRUE(wait_log(6));
    flush();
    EXPECT_FALSE(xvfb::screenshot(server_->display(), viewer, "help-viewer").empty());

    // The viewer quits: its window is gone, and the next request starts a new viewer that
    // takes over the same record.
    const long first = help.viewerPid();
    ASSERT_EQ(help.terminate(), 0);
    ASSERT_TRUE(wait_log(7));
    EXPECT_EQ(log_lines()[6], "-q 67890");
    ASSERT_TRUE(run_until([&] { return help.viewerPid() == 0; }));
    ASSERT_EQ(help.showHelpOnTopic(3590), 0);
    EXPECT_NE(help.viewerPid(), first);
    ASSERT_TRUE(wait_log(8));
    EXPECT_EQ(log_lines()[7], "-c 3590 " + file);
    // (The server may hand the new viewer the old window's id again.)
    ASSERT_TRUE(run_until([&] { return records().size() == 1 && records()[0].second != 0; }));
    help.terminate();
    EXPECT_TRUE(run_until([&] { return help.viewerPid() == 0; }));
}

TEST_F(HelpTest, AMissingViewerProgramIsReported) {
    std::string bin = home_ + "/bin/hyperhelp";
    ::unlink(bin.c_str());
    XtHelp help;
    ASSERT_EQ(help.initialize(shell_, nullptr, nullptr), 0);
    help.setHelpFile("qx_manual.hlp");
    EXPECT_EQ(help.showHelpOnTopic(10), -1);
    EXPECT_STREQ(help.getMessage(), "Can't find HyperHelp executable");
    EXPECT_TRUE(records().empty());
    use_real_viewer();
}

// The viewer's library directory is added to its own environment, not to the tool's, and an
// empty value gains no empty element (which would be the current directory).
void HelpTest::expect_viewer_library_path(const char *given, const char *expected) {
    ::setenv("LD_LIBRARY_PATH", given, 1);
    std::string bin = home_ + "/bin/hyperhelp";
    ::unlink(bin.c_str());
    std::ofstream f(bin);
    f << "#!/bin/sh\necho \"$$ $LD_LIBRARY_PATH\" >> \"$QX_HELPVIEW_LOG\"\n";
    f.close();
    ::chmod(bin.c_str(), 0755);
    XtHelp help;
    ASSERT_EQ(help.initialize(shell_, nullptr, nullptr), 0);
    ASSERT_EQ(help.initialize(shell_, nullptr, nullptr), 0);
    help.setHelpFile("qx_manual.hlp");
    ASSERT_EQ(help.showHelpOnTopic(10), 0);
    ASSERT_TRUE(wait_log(1));
    EXPECT_EQ(log_lines()[0], expected);
    EXPECT_STREQ(std::getenv("LD_LIBRARY_PATH"), given);
    use_real_viewer();
}

TEST_F(HelpTest, TheViewerAloneGetsTheLibraryDirectory) {
    expect_viewer_library_path("/opt/keep", "/opt/keep:/usr/xdesk/lib");
}

TEST_F(HelpTest, AnEmptyLibraryPathGainsNoEmptyElement) {
    expect_viewer_library_path("", "/usr/xdesk/lib");
}

class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qx-path-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::ofstream(dir_ + "/file.hlp") << "x";
        ::chmod((dir_ + "/file.hlp").c_str(), 0600);
        ::mkdir((dir_ + "/sub").c_str(), 0755);
        ::symlink("file.hlp", (dir_ + "/rel").c_str());
        ::symlink((dir_ + "/rel").c_str(), (dir_ + "/abs").c_str());
        ::symlink("loop", (dir_ + "/loop").c_str());
    }
    void TearDown() override { xvfb::run({"rm", "-rf", dir_}); }
    std::string dir_;
};

TEST_F(PathTest, FindInPathFollowsLinksAndChecksTheMode) {
    ::setenv("QX_TEST_PATH", ("/nonexistent:" + dir_ + "/sub:" + dir_).c_str(), 1);
    char result[kp_path_max];
    char name[64];
    const int reg_read = S_IFREG | S_IRUSR;
    struct Case {
        const char *name;
        int mode;
        int answer;
        std::string result;
    } cases[] = {
        {"file.hlp", reg_read, 1, dir_ + "/file.hlp"},
        {"abs", reg_read, 1, dir_ + "/file.hlp"}, // two links, rewritten to the final file
        {"file.hlp", S_IFREG | S_IXUSR, -1, ""},  // not executable
        {"sub", reg_read, -1, ""},                // a directory is not a regular file
        {"loop", reg_read, -1, ""},               // more than 20 links
        {"missing", reg_read, -1, ""},
    };
    for (const Case &c : cases) {
        std::strcpy(name, c.name);
        EXPECT_EQ(find_in_path("QX_TEST_PATH", name, c.mode, result), c.answer) << c.name;
        if (c.answer > 0) {
            EXPECT_EQ(std::string(result), c.result);
        }
    }
    // A name with a directory is looked up as it is.
    std::string given = dir_ + "/rel";
    std::vector<char> g(given.begin(), given.end());
    g.push_back('\0');
    EXPECT_EQ(find_in_path("QX_TEST_PATH", g.data(), reg_read, result), 0);
    EXPECT_EQ(std::string(result), dir_ + "/file.hlp");
    std::strcpy(name, "file.hlp");
    EXPECT_EQ(find_in_path("QX_NO_SUCH_VARIABLE", name, reg_read, result), -1);
    EXPECT_EQ(find_in_path(nullptr, name, reg_read, result), -1);
}

TEST_F(PathTest, SetEnvPutsAGivenProgramsDirectoryFirstOnThePath) {
    const std::string old = "/usr/bin:/bin";
    ::setenv("PATH", old.c_str(), 1);
    char along[] = "sh";
    EXPECT_EQ(set_env(along), 0); // found along the path: nothing changes
    EXPECT_EQ(std::string(std::getenv("PATH")), old);
    char missing[] = "no-such-program-here";
    EXPECT_EQ(set_env(missing), -1);
    std::string tool = dir_ + "/sub/tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    ::chmod(tool.c_str(), 0700);
    std::vector<char> t(tool.begin(), tool.end());
    t.push_back('\0');
    EXPECT_EQ(set_env(t.data()), 0);
    EXPECT_EQ(std::string(std::getenv("PATH")), dir_ + "/sub:" + old);
    // Without a path the directory is the whole path, not beside the current directory.
    for (const char *none : {static_cast<const char *>(nullptr), ""}) {
        none ? ::setenv("PATH", none, 1) : ::unsetenv("PATH");
        EXPECT_EQ(set_env(t.data()), 0);
        EXPECT_EQ(std::string(std::getenv("PATH")), dir_ + "/sub");
    }
    ::setenv("PATH", old.c_str(), 1);
}

TEST_F(PathTest, ModbasenameReplacesTheLastComponent) {
    char a[kp_path_max] = "/usr/lib/libx.so";
    char b[kp_path_max] = "plain";
    EXPECT_STREQ(modbasename(a, "liby.so"), "/usr/lib/liby.so");
    EXPECT_STREQ(modbasename(b, "other"), "other");
}

} // namespace
