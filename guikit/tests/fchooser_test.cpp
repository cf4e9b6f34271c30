// The file chooser driven through its widgets' callbacks: opening, checking, the overwrite
// question and the error boxes.
#include "gui_fixture.h"

#include "XtHelp.h"
#include "fchooser.h"

#include <Xm/FileSB.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// What the handlers were given, and in answer what they are to return. It is global because the
// read and name handlers get no client data through which a test could pass its own object.
struct Calls {
    int count = 0;
    int answer = 0;
    std::string read;
    std::string name;
    void *data = nullptr;
} calls;

// Reads at most 255 bytes, enough for the short test files. The text is stored before answer is
// returned, so a test can have the handler fail after a good read.
int read_handler(void *f) {
    ++calls.count;
    char buf[256] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, static_cast<FILE *>(f));
    calls.read.assign(buf, n);
    return calls.answer;
}

// Writes its line even when answer tells it to report a failure.
int write_handler(void *f, void *data) {
    ++calls.count;
    calls.data = data;
    std::fputs("saved\n", static_cast<FILE *>(f));
    return calls.answer;
}

// The name is copied, so the test can compare it after the chooser's buffer has changed.
int name_handler(void *name) {
    ++calls.count;
    calls.name = static_cast<char *>(name);
    return 0;
}

class ChooserTest : public GuiTest {
protected:
    // The base class comes first, as it makes the shell that the chooser is created under. The
    // record of calls is global and would otherwise carry over from the test before.
    void SetUp() override {
        GuiTest::SetUp();
        calls = Calls{};
        // mkdtemp writes the real name into this array, so it can't be a string literal.
        char tmpl[] = "/tmp/qx-chooser-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::ofstream(dir_ + "/old.txt") << "old contents\n";
        ::mkdir((dir_ + "/folder").c_str(), 0755);
        ASSERT_EQ(create_file_chooser_shell(shell_), 0);
    }
    // Message boxes a test left open go first, each through its parent, the dialog shell, so that
    // no empty shell remains. The chooser follows, and the base class destroys the main shell
    // last.
    void TearDown() override {
        for (const char *n : {"ErrorDialog", "FileWarning"})
            while (Widget w = find(shell_, n))
                XtDestroyWidget(XtParent(w));
        destroy_file_chooser_shell();
        xvfb::run({"rm", "-rf", dir_});
        GuiTest::TearDown();
    }
    Widget box() { return *fchooser_getwidget(); }
    // Types the name into the chooser's text field and runs its OK callbacks directly, without a
    // click. The call data is null, so the name can reach the chooser only through the field.
    void choose(const std::string &name) {
        XmTextFieldSetString(XmFileSelectionBoxGetChild(box(), XmDIALOG_TEXT),
                             const_cast<char *>(name.c_str()));
        XtCallCallbacks(box(), XmNokCallback, nullptr);
        flush();
    }
    // The message of the open box of that name, or "" when none is open.
    std::string message_of(const char *name) {
        Widget w = find(shell_, name);
        // A box can exist in the widget tree and still be hidden, and that counts as not open.
        if (!w || !XtIsManaged(w))
            return "";
        XmString s = nullptr;
        XtVaGetValues(w, XmNmessageString, &s, nullptr);
        // Its texts, with each line break as a line feed.
        std::string r;
        XmStringContext ctx;
        if (XmStringInitContext(&ctx, s)) {
            unsigned int length = 0;
            XtPointer value = nullptr;
            XmStringComponentType t;
            // Motif keeps the text as typed pieces. For "Cannot Read From File", a separator and a
            // path, the result is the two texts with one line feed between them; pieces of other
            // types, such as a tag, are skipped.
            while ((t = XmStringGetNextTriple(ctx, &length, &value)) != XmSTRING_COMPONENT_END) {
                if (t == XmSTRING_COMPONENT_TEXT || t == XmSTRING_COMPONENT_LOCALE_TEXT)
                    r.append(static_cast<char *>(value), length);
                else if (t == XmSTRING_COMPONENT_SEPARATOR)
                    r += "\n";
                // Each value is a copy that belongs to the caller. A separator has none, and
                // XtFree accepts null.
                XtFree(static_cast<char *>(value));
                value = nullptr;
            }
            XmStringFreeContext(ctx);
        }
        XmStringFree(s);
        return r;
    }
    // A click on a button of the open message box; the box destroys itself when answered.
    void press(const char *box_name, unsigned char button) {
        // A failed assertion here leaves only this helper, and the test that called it goes on.
        Widget w = find(shell_, box_name);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(click(XmMessageBoxGetChild(w, button)));
        // The click comes from another process, so the box is still there when the click returns.
        // Events are processed until it has gone, and a test can then open a box of the same name
        // without finding the old one.
        ASSERT_TRUE(run_until([&] { return find(shell_, box_name) == nullptr; }));
        flush();
    }
    // A file that can't be opened gives "", the same as an empty one.
    static std::string contents(const std::string &path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir_;
};

TEST_F(ChooserTest, ReadingGivesTheHandlerTheOpenFileAndHidesTheChooser) {
    fchooser_setup(READ_FILE, read_handler);
    EXPECT_TRUE(XtIsManaged(box()));
    char d[512], f[] = "old.txt";
    std::snprintf(d, sizeof d, "%s", dir_.c_str());
    // Folder and file are preset here instead of typed, so the OK callbacks below run without a
    // call of choose().
    fchooser_default_file(d, f);
    EXPECT_FALSE(shot(XtParent(box()), "file-chooser").empty());
    XtCallCallbacks(box(), XmNokCallback, nullptr);
    flush();
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.read, "old contents\n");
    EXPECT_STREQ(fchooser_file_name(), (dir_ + "/old.txt").c_str());
    EXPECT_FALSE(XtIsManaged(box()));
}

TEST_F(ChooserTest, ReadFailuresAreReportedAndTheChooserStays) {
    fchooser_setup(READ_FILE, read_handler);
    choose(dir_ + "/folder"); // a directory: nothing happens
    EXPECT_EQ(calls.count, 0);
    EXPECT_EQ(message_of("ErrorDialog"), "");
    EXPECT_TRUE(XtIsManaged(box()));
    choose(dir_ + "/missing.txt");
    EXPECT_EQ(message_of("ErrorDialog"), "Cannot Read From File\n" + dir_ + "/missing.txt");
    press("ErrorDialog", XmDIALOG_OK_BUTTON); // OK destroys the box
    EXPECT_EQ(find(shell_, "ErrorDialog"), nullptr);
    // The file opens this time and the handler itself reports the failure. The count of 1 tells
    // this case from the missing file, since the message is the same.
    calls.answer = 1;
    choose(dir_ + "/old.txt");
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(message_of("ErrorDialog"), "Cannot Read From File\n" + dir_ + "/old.txt");
    EXPECT_TRUE(XtIsManaged(box()));
    // Too long for the name buffer: refused, not cut to another name.
    choose(dir_ + "/" + std::string(1100, 'x'));
    EXPECT_EQ(calls.count, 1);
}

TEST_F(ChooserTest, SavingANewFileAsksNothing) {
    // Only the address matters: the handler must get back the very pointer given at setup.
    int token = 0;
    fchooser_setup(SAVE_FILE, write_handler, &token);
    choose(dir_ + "/new.txt");
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.data, &token);
    EXPECT_EQ(message_of("FileWarning"), "");
    EXPECT_EQ(contents(dir_ + "/new.txt"), "saved\n");
    EXPECT_FALSE(XtIsManaged(box()));
}

TEST_F(ChooserTest, SavingOverAFileAsksFirst) {
    fchooser_setup(SAVE_FILE, write_handler, nullptr);
    choose(dir_ + "/old.txt");
    EXPECT_EQ(message_of("FileWarning"), "Overwrite Existing File\n" + dir_ + "/old.txt?");
    EXPECT_FALSE(shot(XtParent(find(shell_, "FileWarning")), "file-overwrite-question").empty());
    // Cancelling the question must leave the old file as it was and the chooser open, so that
    // another name can be picked.
    press("FileWarning", XmDIALOG_CANCEL_BUTTON);
    EXPECT_EQ(find(shell_, "FileWarning"), nullptr);
    EXPECT_EQ(calls.count, 0);
    EXPECT_EQ(contents(dir_ + "/old.txt"), "old contents\n");
    EXPECT_TRUE(XtIsManaged(box()));
    // Asked again and confirmed: the file is truncated and written.
    choose(dir_ + "/old.txt");
    press("FileWarning", XmDIALOG_OK_BUTTON);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(contents(dir_ + "/old.txt"), "saved\n");
    EXPECT_FALSE(XtIsManaged(box()));
}

TEST_F(ChooserTest, SaveFailuresAreReported) {
    fchooser_setup(SAVE_FILE, write_handler, nullptr);
    // Unlike in read mode, where a folder is passed over in silence, saving to one is reported.
    choose(dir_ + "/folder"); // exists, not a regular file
    EXPECT_EQ(message_of("ErrorDialog"), "Cannot Write To File\n" + dir_ + "/folder");
    press("ErrorDialog", XmDIALOG_OK_BUTTON);
    choose(dir_ + "/no/such/dir/file"); // cannot be looked up, and not because it is missing
    EXPECT_EQ(message_of("ErrorDialog"), "Cannot Write To File\n" + dir_ + "/no/such/dir/file");
    press("ErrorDialog", XmDIALOG_OK_BUTTON);
    calls.answer = 1; // the handler fails
    choose(dir_ + "/new.txt");
    EXPECT_EQ(message_of("ErrorDialog"), "Cannot Write To File\n" + dir_ + "/new.txt");
    EXPECT_TRUE(XtIsManaged(box()));
}

TEST_F(ChooserTest, NameOnlyModeHandsOverTheNameAndCancelHides) {
    // Any mode but save and name-only reads; the one-argument form drops earlier client data.
    fchooser_setup(GET_FILENAME_ONLY, name_handler);
    choose(dir_ + "/whatever");
    EXPECT_EQ(calls.name, dir_ + "/whatever");
    EXPECT_TRUE(XtIsManaged(box())); // the caller hides it
    // 7 is none of the named modes, and the file's text in calls.read shows that it was opened and
    // read.
    fchooser_setup(7, read_handler);
    choose(dir_ + "/old.txt");
    EXPECT_EQ(calls.read, "old contents\n");
    fchooser_setup(READ_FILE, read_handler);
    XtCallCallbacks(box(), XmNcancelCallback, nullptr);
    EXPECT_FALSE(XtIsManaged(box()));
    char title[] = "Open Table";
    set_fchooser_title(title);
    const char *t = nullptr;
    XtVaGetValues(XtParent(box()), XmNtitle, &t, nullptr);
    EXPECT_STREQ(t, "Open Table");
}

TEST_F(ChooserTest, HelpAsksTheViewerForTheChoosersTopic) {
    // The home directory is shared by the whole suite. A log left by an earlier test would satisfy
    // the wait below before this viewer had started.
    const std::string log = home_ + "/viewer.log";
    ::unlink(log.c_str());
    XtHelp help;
    ASSERT_EQ(help.initialize(shell_, nullptr, nullptr), 0);
    fchooser_addhelpdata(&help);
    fchooser_setup(READ_FILE, read_handler);
    XtCallCallbacks(box(), XmNhelpCallback, nullptr);
    std::string line;
    // The viewer is a process of its own and writes its log some time after the callback returns,
    // so the file is opened afresh at each look until it has a line.
    ASSERT_TRUE(run_until([&] {
        std::ifstream in(log);
        return static_cast<bool>(std::getline(in, line));
    }));
    // The first word of the line is cut off and the arguments are compared. For "viewer -c 400
    // file" the text from "-c" on remains.
    EXPECT_EQ(line.substr(line.find(' ') + 1), "-c 400 " + home_ + "/help/qx_manual.hlp");
    EXPECT_TRUE(XtIsManaged(box()));
}

} // namespace
