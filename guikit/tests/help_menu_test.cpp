// The standard Help menu: its entries as the user sees them, topics asked of the real help
// viewer, the web browser started from QX_WWW_BROWSER (a stand-in recording its arguments) and
// the about box.
#include "gui_fixture.h"

#include "XtHelp.h"
#include "help_menu.h"

#include <X11/IntrinsicP.h>
#include <Xm/MainW.h>
#include <Xm/MessageB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Reads the label back from the widget, so the tests compare what the toolkit holds rather than
// what was passed in. Motif hands out a copy of the compound string and XmStringUnparse allocates
// its result, so both are freed here, after `out` has taken its own copy.
std::string label_of(Widget w) {
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    char *text = static_cast<char *>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text ? text : "";
    XtFree(text);
    XmStringFree(s);
    return out;
}

// A widget without the XmNsubMenuId resource, such as a push button, leaves `menu` untouched. The
// null it starts with is therefore the answer "no submenu", which entries() relies on to tell
// cascades from buttons.
Widget submenu(Widget cascade) {
    Widget menu = nullptr;
    XtVaGetValues(cascade, XmNsubMenuId, &menu, nullptr);
    return menu;
}

// The entries of a pulldown: labels, "-" for separators, "label>" for cascades.
std::vector<std::string> entries(Widget menu) {
    std::vector<std::string> out;
    WidgetList kids = nullptr;
    Cardinal n = 0;
    // XmNchildren yields the menu's own array, not a copy: it must not be freed, and it may move
    // when children are added.
    XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
    for (Cardinal i = 0; i < n; ++i) {
        // Separators are sorted out first because they have no label to read. A cascade labelled
        // "Using LSK" comes out as "Using LSK>", while the plain button "Contents" stays as it is.
        if (XtIsSubclass(kids[i], xmSeparatorWidgetClass))
            out.push_back("-");
        else
            out.push_back(label_of(kids[i]) + (submenu(kids[i]) ? ">" : ""));
    }
    return out;
}

class HelpMenuTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The process id and test name keep test programs running side by side out of one
        // another's directories.
        dir = fs::temp_directory_path() /
              ("qx_helpmenu_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // The installation root is shared by the whole test program, so lines logged during an
        // earlier test would otherwise be counted as this one's.
        fs::remove(home_ + "/viewer.log");
        main = XtVaCreateManagedWidget("main", xmMainWindowWidgetClass, shell_, nullptr);
        bar = XmCreateMenuBar(main, const_cast<char *>("menubar"), nullptr, 0);
        XtManageChild(bar);
        // Settings from the developer's environment or an earlier test must not leak in: the web
        // test begins with no browser named.
        unsetenv("QX_WWW_BROWSER");
        unsetenv("QX_WWW_HOMEPAGE");
    }
    void TearDown() override {
        // The help client was initialized on shell_, so it goes before the base class takes the
        // shell down.
        if (help) {
            help->terminate();
            delete help;
        }
        GuiTest::TearDown();
        fs::remove_all(dir);
    }
    // The push button labelled `label` in `menu`.
    static Widget entry(Widget menu, const std::string &label) {
        WidgetList kids = nullptr;
        Cardinal n = 0;
        XtVaGetValues(menu, XmNchildren, &kids, XmNnumChildren, &n, nullptr);
        for (Cardinal i = 0; i < n; ++i)
            if (!XtIsSubclass(kids[i], xmSeparatorWidgetClass) && label_of(kids[i]) == label)
                return kids[i];
        return nullptr;
    }
    // Runs the activate callbacks directly, with null call data. No server event is involved, so
    // it works on menus that are not posted or even realized.
    static void choose(Widget button) { XtCallCallbacks(button, XmNactivateCallback, nullptr); }
    // Rereads the log on each call, oldest command first, and drops the first word of a line: "123
    // -m search()" becomes "-m search()". A line without a space is kept whole, since npos + 1
    // wraps to 0. A log that does not exist yet gives an empty list, so callers can poll.
    static std::vector<std::string> viewer_commands() {
        std::vector<std::string> lines;
        std::ifstream in(home_ + "/viewer.log");
        for (std::string l; std::getline(in, l);)
            lines.push_back(l.substr(l.find(' ') + 1));
        return lines;
    }

    fs::path dir;
    Widget main = nullptr, bar = nullptr;
    // Its address goes to create_help_menu, so a test may build the menu while this is still null
    // and set it later.
    XtHelp *help = nullptr;
};

TEST_F(HelpMenuTest, TheStandardMenuWithAndWithoutTheOptionalEntries) {
    MenuNode a("Add a Device", 'A', 4100), b("Print a Table", 'P', 4200);
    create_help_menu(bar, &help, 1, {&a, &b});
    Widget cascade = nullptr;
    XtVaGetValues(bar, XmNmenuHelpWidget, &cascade, nullptr);
    ASSERT_NE(cascade, nullptr);
    EXPECT_EQ(label_of(cascade), "Help");
    Widget menu = submenu(cascade);
    // With the web entry asked for and two topics given there are 13 entries; the second menu
    // below has 11.
    EXPECT_EQ(entries(menu),
              (std::vector<std::string>{"Using Help", "-", "Using LSK>", "Contents", "How To>",
                                        "Keyboard Commands", "Glossary", "Index...", "Support",
                                        "-", "Connect to Brannock", "-", "About LSK..."}));
    Widget using_lsk = XtNameToWidget(menu, "Using LSK");
    ASSERT_NE(using_lsk, nullptr);
    EXPECT_EQ(entries(submenu(using_lsk)),
              (std::vector<std::string>{"Overview", "Windows and Dialogs", "Menus",
                                        "Keyboard Commands", "Related Publications"}));
    Widget how_to = XtNameToWidget(menu, "How To");
    ASSERT_NE(how_to, nullptr);
    EXPECT_EQ(entries(submenu(how_to)),
              (std::vector<std::string>{"Add a Device", "Print a Table"}));
    KeySym mnemonic = 0;
    XtVaGetValues(entry(menu, "Support"), XmNmnemonic, &mnemonic, nullptr);
    EXPECT_EQ(mnemonic, static_cast<KeySym>('u'));

    // Posted by a real click on the menu bar's Help, for the user's view of it.
    XtRealizeWidget(shell_);
    XtVaSetValues(shell_, XmNwidth, 420, XmNheight, 360, nullptr);
    flush();
    ASSERT_TRUE(click(cascade));
    // The submenu's cascade can be clicked only once the first pulldown is on the screen, hence a
    // wait after each click.
    ASSERT_TRUE(run_until([&] { return XtIsManaged(menu) && viewable(menu); }));
    ASSERT_TRUE(click(using_lsk));
    ASSERT_TRUE(run_until([&] { return viewable(submenu(using_lsk)); }));
    shot(shell_, "help-menu-window");
    xvfb::screenshot(server_->display(), 0, "help-menu");
    // Two levels are posted, so two Escapes: one for the submenu and one for the pulldown.
    xvfb::run({"xdotool", "key", "Escape", "Escape"}, {{"DISPLAY", server_->display()}});
    flush();

    // Without the web entry and the caller's topics.
    Widget bar2 = XmCreateMenuBar(main, const_cast<char *>("menubar2"), nullptr, 0);
    create_help_menu(bar2, &help, 0, {});
    Widget cascade2 = nullptr;
    XtVaGetValues(bar2, XmNmenuHelpWidget, &cascade2, nullptr);
    // The web entry sits between two separators, and both stay when it is left out, hence the two
    // "-" in a row. "How To" disappears altogether rather than opening an empty submenu.
    EXPECT_EQ(entries(submenu(cascade2)),
              (std::vector<std::string>{"Using Help", "-", "Using LSK>", "Contents",
                                        "Keyboard Commands", "Glossary", "Index...", "Support",
                                        "-", "-", "About LSK..."}));
}

TEST_F(HelpMenuTest, EntriesAskTheViewerForTheirTopics) {
    create_help_menu(bar, &help, 1, {});
    Widget cascade = nullptr;
    XtVaGetValues(bar, XmNmenuHelpWidget, &cascade, nullptr);
    Widget menu = submenu(cascade);
    // The client is made after the menu: the entries read it when chosen.
    help = new XtHelp;
    ASSERT_EQ(help->initialize(shell_, nullptr, nullptr), 0);
    const std::string file = home_ + "/help/qx_manual.hlp";
    choose(entry(submenu(XtNameToWidget(menu, "Using LSK")), "Overview"));
    // The log line and the window record come from another process and can appear at different
    // moments, so each has its own wait.
    ASSERT_TRUE(run_until([&] { return viewer_commands().size() >= 1; }));
    ASSERT_TRUE(run_until([&] { return viewer_window() != 0; }));
    // Later requests go to the running viewer once it has put its window in its record.
    struct Case {
        const char *label;
        std::string command;
    };
    const Case cases[] = {{"Index...", "-m search()"},
                          {"Using Help", "-m helpon()"},
                          {"Contents", "-c 10 " + file}};
    for (const Case &c : cases) {
        const std::string label = c.label, command = c.command;
        // Counted before choosing, so that the wait below ends on a new line and back() is the
        // answer to this entry, not to the one before.
        std::size_t before = viewer_commands().size();
        choose(entry(menu, label));
        ASSERT_TRUE(run_until([&] { return viewer_commands().size() > before; })) << label;
        EXPECT_EQ(viewer_commands().back(), command) << label;
    }
    // The log still begins with the request made by "Overview", topic 3590.
    EXPECT_EQ(viewer_commands().front(), "-c 3590 " + file);
}

TEST_F(HelpMenuTest, TheWebEntryStartsTheBrowserNamedInTheEnvironment) {
    create_help_menu(bar, &help, 1, {});
    Widget cascade = nullptr;
    XtVaGetValues(bar, XmNmenuHelpWidget, &cascade, nullptr);
    Widget web = entry(submenu(cascade), "Connect to Brannock");
    ASSERT_NE(web, nullptr);

    // Unset: an error box, nothing started.
    choose(web);
    Widget box = find(bar, "ErrorDialog");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(XtIsManaged(box));
    XmString s = nullptr;
    XtVaGetValues(box, XmNmessageString, &s, nullptr);
    char *text = static_cast<char *>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    EXPECT_STREQ(text, "Please specify a WWW browser using QX_WWW_BROWSER environment variable");
    XtFree(text);
    XmStringFree(s);
    // The box was created while the shell was unrealized; a real click needs windows on the
    // server.
    XtRealizeWidget(shell_);
    ASSERT_TRUE(click(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON))); // closing it destroys it
    ASSERT_TRUE(run_until([&] { return find(bar, "ErrorDialog") == nullptr; }));

    // A browser found along PATH, given its own name and the home page after the end of its
    // options, even a page that looks like one.
    fs::path bin = dir / "bin";
    fs::create_directories(bin);
    fs::path log = dir / "browser.log";
    // The script prints its own path and then its arguments, one to a line. It writes to a
    // temporary name and renames it, so once the log exists it is complete; waiting on a file
    // still being written could read half of it.
    std::ofstream(bin / "webview") << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > " << log.string()
                                   << ".tmp\nmv " << log.string() << ".tmp " << log.string()
                                   << "\n";
    fs::permissions(bin / "webview", fs::perms::owner_all);
    std::string old_path = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    setenv("QX_WWW_BROWSER", "webview", 1);
    // The space in the first page shows that it arrives as a single argument, and the second
    // begins like an option. Null stands for an unset variable, where the default home page is
    // expected.
    const char *const pages[] = {"http://mgmt.example/qx index.html", "--kiosk=evil", nullptr};
    for (const char *page : pages) {
        const std::string expected = page ? page : kp_default_homepage;
        if (page)
            setenv("QX_WWW_HOMEPAGE", page, 1);
        else
            unsetenv("QX_WWW_HOMEPAGE");
        // Without this the wait below would be satisfied by the log of the previous page.
        fs::remove(log);
        choose(web);
        ASSERT_TRUE(run_until([&] { return fs::exists(log); }));
        std::ifstream in(log);
        std::stringstream got;
        got << in.rdbuf();
        EXPECT_EQ(got.str(), (bin / "webview").string() + "\n--\n" + expected + "\n");
    }
    // PATH belongs to the whole process, and the directory put in front of it is removed in
    // TearDown.
    setenv("PATH", old_path.c_str(), 1);
}

TEST_F(HelpMenuTest, TheAboutEntryShowsANewAboutBoxEachTime) {
    create_help_menu(bar, &help, 1, {});
    Widget cascade = nullptr;
    XtVaGetValues(bar, XmNmenuHelpWidget, &cascade, nullptr);
    Widget about_entry = entry(submenu(cascade), "About LSK...");
    choose(about_entry);
    choose(about_entry);
    std::vector<Widget> abouts;
    // Dialog shells are popups, which are missing from XmNchildren, so the list is read from the
    // widget's core part; that is what IntrinsicP.h is included for. Choosing the entry twice must
    // leave two boxes here.
    for (Cardinal i = 0; i < bar->core.num_popups; ++i)
        if (Widget a = XtNameToWidget(bar->core.popup_list[i], "about"))
            abouts.push_back(a);
    ASSERT_EQ(abouts.size(), 2u);
    Widget about = abouts.back();
    EXPECT_TRUE(XtIsManaged(about));
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(about, XmDIALOG_CANCEL_BUTTON)));
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(about, XmDIALOG_HELP_BUTTON)));
    char *title = nullptr;
    // The title belongs to the dialog shell, the parent of the message box. The pointer refers to
    // the shell's own string and is not freed, unlike the message string below.
    XtVaGetValues(XtParent(about), XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "About Lumarin QX");
    // The version the login window's title shows too.
    XmString message = nullptr;
    XtVaGetValues(about, XmNmessageString, &message, nullptr);
    char *text = static_cast<char *>(XmStringUnparse(message, nullptr, XmCHARSET_TEXT,
                                                     XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    XmStringFree(message);
    EXPECT_NE(std::string(text).find("Version 4.0"), std::string::npos) << text;
    XtFree(text);
    shot(XtParent(about), "help-about");
}

} // namespace
