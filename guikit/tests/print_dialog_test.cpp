// The print dialog with stand-ins for the spooler's lpstat and lp on PATH: the printers it
// lists, what reaches lp, printing to a file as text and PostScript, the overwrite question,
// the file chooser's checks and the copies spin box.
#include "gui_fixture.h"
#include "test_files.h"

#include "AppsDialogBox.h"
#include "PrintOptionDialog.h"
#include "PrinterObject.h"
#include "XtHelp.h"
#include "Table.h"
#include "kits/spin_combo.h"
#include "kpapp_spinbox.h"

#include <X11/IntrinsicP.h>
#include <Xm/FileSB.h>
#include <Xm/Form.h>
#include <Xm/MessageB.h>
#include <Xm/SSpinB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using guikit_testing::read_file;
using guikit_testing::write_script;

// The message of a box, its line breaks as line feeds.
std::string message_of(Widget box) {
    // Motif hands back a copy of a compound string, so s is freed at the end. It starts as null so
    // that a box without a message gives an empty string.
    XmString s = nullptr;
    XtVaGetValues(box, XmNmessageString, &s, nullptr);
    std::string out;
    XmStringContext context;
    if (s != nullptr && XmStringInitContext(&context, s)) {
        unsigned int length = 0;
        XtPointer value = nullptr;
        XmStringComponentType type;
        // Each triple is one component of the string, with its own length. Text is appended by
        // that length, since several pieces may make up one message and a separator stands between
        // its lines.
        while ((type = XmStringGetNextTriple(context, &length, &value)) !=
               XmSTRING_COMPONENT_END) {
            if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT)
                out.append(static_cast<char *>(value), length);
            else if (type == XmSTRING_COMPONENT_SEPARATOR)
                out += '\n';
            // Each value is allocated for the caller. A component without a value leaves null
            // here, which XtFree accepts.
            XtFree(static_cast<char *>(value));
        }
        XmStringFreeContext(context);
    }
    XmStringFree(s);
    return out;
}

class PrintDialogTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The process id and the test name keep tests that run at the same time from reading each
        // other's lp.args.
        dir = fs::temp_directory_path() /
              ("qx_pdlg_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "bin");
        // lpstat answers as the spooler does; LPSTAT_NODEFAULT takes the default away.
        write_script(dir / "bin/lpstat",
                     "case \"$1\" in\n"
                     "-d) if [ -n \"$LPSTAT_NODEFAULT\" ]; then echo 'no system default destination';"
                     " else echo 'system default destination: laser'; fi;;\n"
                     "-v) printf 'device for laser: ipp://print/laser\\n"
                     "device for inkjet: socket://10.0.0.9\\ndevice for draft: lpd://old/q\\n"
                     "device for inkjet: socket://10.0.0.9\\n';;\n"
                     "esac\n");
        // Writes one argument per line, so that a blank inside an argument can be told from a
        // break between two. The file is overwritten by each call and holds just the last one; if
        // it is absent, lp was not run. LP_EXIT sets the exit status, 0 if unset.
        write_script(dir / "bin/lp", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                         (dir / "lp.args").string() + "\nexit ${LP_EXIT:-0}\n");
        old_path = std::getenv("PATH");
        setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
        unsetenv("LANG");
        unsetenv("LP_EXIT");
        unsetenv("LPSTAT_NODEFAULT");

        Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr);
        // The table needs its parent and its size before rows, and its rows before cells. "router
        // one" holds a blank on purpose: it is the cell that comes out quoted in the text output.
        table.set_parent(form);
        table.create_table(5, 2);
        table.set_num_cols(2);
        table.add_row(0);
        table.add_row(1);
        char host[] = "router one", up[] = "up", sw[] = "switch", down[] = "down";
        table.create_cell(0, 0, host);
        table.create_cell(0, 1, up);
        table.create_cell(1, 0, sw);
        table.create_cell(1, 1, down);
        object = std::make_unique<PrinterObjectTable>(table);
        dialog.create(shell_, nullptr);
        flush();
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        // The fixture's members live on until after TearDown, so the object is released by hand
        // while the widgets and the directory still exist.
        object.reset();
        GuiTest::TearDown();
        fs::remove_all(dir);
    }
    bool shown() { return XtIsManaged(dialog.print_option_dialog_template); }
    Widget error_box() { return dialog.error_box()->getwidget(); }
    // Runs the button's callbacks directly and returns when they are done, with no X event and
    // null call data. click() is used where a real press matters, and its effect has to be waited
    // for.
    void press(Widget button) { XtCallCallbacks(button, XmNactivateCallback, nullptr); }
    // Selects printing to a file with a real click and enters the name once the toggle has
    // changed. A failed assertion here leaves just this helper, not the calling test.
    void to_file(const fs::path &path) {
        ASSERT_TRUE(click(dialog.po_file_tb));
        ASSERT_TRUE(run_until([&] { return XmToggleButtonGetState(dialog.po_file_tb); }));
        XmTextFieldSetString(dialog.po_file_text, const_cast<char *>(path.c_str()));
    }

    fs::path dir;
    std::string old_path;
    Table table;
    std::unique_ptr<PrinterObjectTable> object;
    PrintOptionDialog dialog;
};

TEST_F(PrintDialogTest, ListsTheSpoolersPrintersAndPrintsWithCopiesAndTitle) {
    // lpstat names laser, inkjet, draft and inkjet again. The default comes first with its mark,
    // the others follow sorted, and the repeated inkjet is listed once.
    EXPECT_EQ(kits::combo_box_items(dialog.po_printer_combo),
              (std::vector<std::string>{"laser ( default )", "draft", "inkjet"}));
    EXPECT_EQ(dialog.printers(), (std::vector<std::string>{"laser", "draft", "inkjet"}));
    EXPECT_TRUE(dialog.is_valid_printer("inkjet"));
    // The marked text is only a label; the name that counts as a printer is the bare "laser".
    EXPECT_FALSE(dialog.is_valid_printer("laser ( default )"));

    // The second argument says whether the choice between text and table is offered; with 0 it is
    // hidden.
    dialog.post(object.get(), 1, nullptr);
    flush();
    ASSERT_TRUE(shown());
    EXPECT_TRUE(XmToggleButtonGetState(dialog.po_printer_tb));
    EXPECT_FALSE(XtIsSensitive(dialog.po_file_text));
    EXPECT_EQ(dialog.get_print_type(), 0);
    dialog.copies()->spinbox_set_value(3);
    // Blanks, quotes and $( ) would be split or expanded by a shell. The title has to reach lp
    // unchanged, as a single argument.
    XmTextFieldSetString(dialog.po_banner_text, const_cast<char *>("Q3 \"net\" -o x; $(id)"));
    shot(XtParent(dialog.print_option_dialog_template), "print-dialog");

    ASSERT_TRUE(click(dialog.po_print_bt)); // a real press of Print
    ASSERT_TRUE(run_until([&] { return !shown(); }));
    // The copies follow the spin box and the printer is given by its bare name. With -c, lp
    // returns only when it no longer needs the file, which matters because the file is removed
    // afterwards. The -- ends the options before the file name.
    EXPECT_EQ(read_file(dir / "lp.args"),
              "-s\n-c\n-n3\n-dlaser\n-tQ3 \"net\" -o x; $(id)\n--\n" + object->file() + "\n");
    EXPECT_FALSE(fs::exists(object->file())); // the print file goes after each print

    // Another printer, as a table, without a title; a failing spooler keeps the dialog up.
    kits::combo_box_select(dialog.po_printer_combo, 2);
    // The last argument asks for the toggle's callbacks to run as well, as they would for a user's
    // click.
    XmToggleButtonSetState(dialog.po_type_table_tb, True, True);
    XmTextFieldSetString(dialog.po_banner_text, const_cast<char *>(""));
    dialog.post(object.get(), 1, nullptr);
    EXPECT_EQ(dialog.get_print_type(), 1);
    setenv("LP_EXIT", "2", 1);
    dialog.print();
    EXPECT_TRUE(shown());
    EXPECT_TRUE(XtIsManaged(error_box()));
    EXPECT_EQ(message_of(error_box()), "Print failed.");
    // Entry 2, counted from 0, is inkjet. The three copies carry over from the first print, and an
    // empty title drops -t altogether instead of passing an empty one.
    EXPECT_EQ(read_file(dir / "lp.args"), "-s\n-c\n-n3\n-dinkjet\n--\n" + object->file() + "\n");
    press(XmMessageBoxGetChild(error_box(), XmDIALOG_OK_BUTTON));
    EXPECT_FALSE(XtIsManaged(error_box()));
}

TEST_F(PrintDialogTest, WithoutADefaultPrinterTheSortedPrintersAreListed) {
    setenv("LPSTAT_NODEFAULT", "1", 1);
    // The fixture's dialog was created while laser was still the default, so a new one is needed
    // to see the changed answer.
    PrintOptionDialog other;
    other.create(shell_, nullptr);
    EXPECT_EQ(kits::combo_box_items(other.po_printer_combo),
              (std::vector<std::string>{"draft", "inkjet", "laser"}));
    // With no default to put in front, the first name in sorted order is selected.
    EXPECT_EQ(kits::combo_box_selected(other.po_printer_combo), "draft");
}

TEST_F(PrintDialogTest, PrintsToAFileAsTextAndPostScriptAndAsksBeforeOverwriting) {
    dialog.post(object.get(), 1, nullptr);
    flush();
    fs::path out = dir / "status.txt";
    to_file(out);
    EXPECT_TRUE(XtIsSensitive(dialog.po_file_text));
    EXPECT_FALSE(XtIsSensitive(dialog.po_printer_combo));
    EXPECT_FALSE(XtIsSensitive(dialog.po_copies_spinbox));
    EXPECT_FALSE(XtIsSensitive(dialog.po_banner_text));
    // status.txt does not exist yet, so this print asks nothing and closes the dialog.
    dialog.print();
    EXPECT_FALSE(shown());
    // Each cell ends with a tab, the last one in a row too, and a cell with a blank in it is put
    // in quotes.
    EXPECT_EQ(read_file(out), "\"router one\"\tup\t\nswitch\tdown\t\n");
    EXPECT_FALSE(fs::exists(dir / "lp.args"));

    // The file exists now: No leaves it as it is, Yes overwrites it with PostScript.
    XmToggleButtonSetState(dialog.po_type_table_tb, True, True);
    // No comes first: the file then still exists for the second round, where Yes replaces it.
    for (bool yes : {false, true}) {
        dialog.post(object.get(), 1, nullptr);
        std::string question;
        // Looked up afresh at each use, since the box may not exist yet when the condition is
        // first tried.
        auto box_of = [&] { return find(dialog.print_option_dialog_template, "QuestionDialog"); };
        // Set up before print(), which does not return until the question is answered. The step
        // runs from inside that wait, and the checks after print() read what it stored.
        when([&] { return viewable(box_of()); }, [&] {
            Widget box = box_of();
            ASSERT_NE(box, nullptr);
            question = message_of(box);
            if (yes)
                shot(XtParent(box), "print-overwrite-question");
            press(XmMessageBoxGetChild(box, yes ? XmDIALOG_OK_BUTTON : XmDIALOG_CANCEL_BUTTON));
        }, "the overwrite question");
        dialog.print();
        EXPECT_EQ(question, out.string() + " exists.\nDo you want to overwrite it?");
        // No leaves the dialog up for another choice; Yes prints and closes it.
        EXPECT_EQ(shown(), !yes);
    }
    std::string ps = read_file(out);
    // Searching backwards from position 0 can match only at the start, so this tests how the file
    // begins.
    EXPECT_EQ(ps.rfind("%!PS-Adobe", 0), 0u);
    // Ghostscript interprets the whole file but draws nothing on the nullpage device. Exit status
    // 0 means that it met no PostScript error.
    EXPECT_EQ(xvfb::run({QX_GS, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage",
                         out.string()}),
              0);

    // An empty name is refused before anything is written.
    XmTextFieldSetString(dialog.po_file_text, const_cast<char *>(""));
    dialog.post(object.get(), 1, nullptr);
    dialog.print();
    EXPECT_TRUE(shown());
    EXPECT_EQ(message_of(error_box()), "Please specify a file name.");
}

TEST_F(PrintDialogTest, TheFileChooserChecksTheNameWithoutTouchingTheFile) {
    std::ofstream(dir / "kept.txt") << "keep me";
    fs::create_directories(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    Widget fsb = dialog.file_selection();
    XmString d = XmStringCreateLocalized(const_cast<char *>(dir.c_str()));
    // Relative names typed below are resolved against this directory: "ro" becomes the full path
    // that its message shows.
    XtVaSetValues(fsb, XmNdirectory, d, nullptr);
    XmStringFree(d);
    dialog.post(object.get(), 1, nullptr);
    to_file("");
    press(dialog.po_fchooser_bt);
    ASSERT_TRUE(XtIsManaged(fsb));

    struct Case {
        std::string typed;
        std::string message; // empty: accepted
        std::string chosen;
    };
    const std::string d_ = dir.string();
    bool root = geteuid() == 0; // root writes anywhere
    // The name "sub/" is refused for its final slash although no such directory exists. A missing
    // parent counts as not writable, and an existing file is accepted with no question at this
    // stage. The chosen path is compared only for accepted names, so for ro/new.txt it matters
    // only to root.
    for (const Case &c : std::vector<Case>{
             {"", "Please specify a file name.", ""},
             {d_ + "/sub/", d_ + "/sub/ is a directory.", ""},
             {"ro", d_ + "/ro is a directory.", ""},
             {"ro/new.txt", root ? "" : d_ + "/ro/new.txt is not writable.", d_ + "/ro/new.txt"},
             {d_ + "/missing/x.txt", d_ + "/missing/x.txt is not writable.", ""},
             {"kept.txt", "", d_ + "/kept.txt"},
         }) {
        // An accepted name closes the chooser, so it is opened again for each case.
        XtManageChild(fsb);
        XmString t = XmStringCreateLocalized(const_cast<char *>(c.typed.c_str()));
        XtVaSetValues(fsb, XmNtextString, t, nullptr);
        XmStringFree(t);
        // Takes down the message of the case before, so that a box found open below belongs to
        // this case.
        XtUnmanageChild(error_box());
        XtCallCallbacks(fsb, XmNokCallback, nullptr);
        if (c.message.empty()) {
            EXPECT_FALSE(XtIsManaged(fsb)) << c.typed;
            char *chosen = XmTextFieldGetString(dialog.po_file_text);
            EXPECT_EQ(chosen, c.chosen) << c.typed;
            XtFree(chosen);
        } else {
            EXPECT_TRUE(XtIsManaged(fsb)) << c.typed;
            EXPECT_TRUE(XtIsManaged(error_box())) << c.typed;
            EXPECT_EQ(message_of(error_box()), c.message) << c.typed;
        }
    }
    // The check for writing must neither empty nor change a file that is already there.
    EXPECT_EQ(read_file(dir / "kept.txt"), "keep me");
    fs::permissions(dir / "ro", fs::perms::owner_all);
}

TEST_F(PrintDialogTest, PostingWithoutTheTypeHidesTheChoiceAndTheSeparator) {
    dialog.post(object.get(), 0, nullptr);
    flush();
    EXPECT_FALSE(XtIsManaged(dialog.po_text_table_radiobox));
    EXPECT_FALSE(XtIsManaged(dialog.sep1));
    // Posting this way brings the choice back, so the hiding above lasts only for the posting that
    // asked for it.
    dialog.start_print_option_dialog(object.get(), shell_);
    flush();
    EXPECT_TRUE(XtIsManaged(dialog.po_text_table_radiobox));
    EXPECT_TRUE(XtIsManaged(dialog.sep1));
    press(dialog.po_cancel_bt);
    EXPECT_FALSE(shown());

    // A print callback of the caller's takes the place of the dialog's own printing.
    int called = 0;
    // The counter's address is passed as client data, so it must stay alive while the callback is
    // set. A lambda without captures converts to the plain function pointer Xt expects.
    dialog.set_print_callback([](Widget, XtPointer n, XtPointer) { ++*static_cast<int *>(n); },
                              &called);
    dialog.post(object.get(), 1, nullptr);
    press(dialog.po_print_bt);
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(fs::exists(dir / "lp.args"));
}

TEST_F(PrintDialogTest, HelpAsksTheViewerForTheDialogsTopics) {
    // The checks below count the lines of this log, so it has to start out absent.
    fs::remove(home_ + "/viewer.log");
    // The tool's global client, as the tools set it; the dialog is given nothing.
    ASSERT_EQ(help, nullptr);
    dialog.post(object.get(), 1, nullptr);
    press(dialog.po_help_bt); // no client yet: reported on standard error only
    EXPECT_FALSE(fs::exists(home_ + "/viewer.log"));
    // The dialog was created and posted before this client existed, yet its next press uses it:
    // the global is read when help is asked for.
    help = new XtHelp;
    ASSERT_EQ(help->initialize(shell_, nullptr, nullptr), 0);
    press(dialog.po_help_bt);
    auto lines = [&] {
        std::vector<std::string> out;
        std::ifstream in(home_ + "/viewer.log");
        for (std::string l; std::getline(in, l);)
            out.push_back(l.substr(l.find(' ') + 1));
        return out;
    };
    ASSERT_TRUE(run_until([&] { return lines().size() == 1; }));
    EXPECT_EQ(lines()[0], "-c 1850 " + home_ + "/help/qx_manual.hlp");
    // The second request waits until the viewer's window exists, so that it does not overlap with
    // the viewer's start.
    ASSERT_TRUE(run_until([&] { return viewer_window() != 0; }));
    XtCallCallbacks(dialog.file_selection(), XmNhelpCallback, nullptr);
    ASSERT_TRUE(run_until([&] { return lines().size() == 2; }));
    EXPECT_EQ(lines()[1], "-c 400 " + home_ + "/help/qx_manual.hlp");
    // The client is shut down before it is deleted, and the global goes back to null because it
    // outlives this test, which itself begins by requiring null.
    help->terminate();
    delete help;
    help = nullptr;
}

TEST_F(PrintDialogTest, TheCopiesWrapAtTheEndsAndTypedValuesAreClamped) {
    CSpinBox_KPapp *copies = dialog.copies();
    ASSERT_TRUE(copies->is_initialized());
    EXPECT_EQ(copies->spinbox_get_value(), 1);
    // A value outside 1 to 100 still counts as set: 250 is held at 100 and -4 at 1, and both calls
    // return 1.
    EXPECT_EQ(copies->spinbox_set_value(250), 1);
    EXPECT_EQ(copies->spinbox_get_value(), 100);
    EXPECT_EQ(copies->spinbox_set_value(-4), 1);
    EXPECT_EQ(copies->spinbox_get_value(), 1);

    dialog.post(object.get(), 1, nullptr);
    flush();
    Widget spin = dialog.po_copies_spinbox;
    // Here 1 is the arrow that counts up and -1 the one that counts down. Assertions inside leave
    // only the lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    auto arrow = [&](int which) { // a real click on one of the arrows
        ASSERT_TRUE(run_until([&] { return viewable(spin); }));
        int x = 0, y = 0;
        ASSERT_TRUE(kits::spin_box_arrow_centre(spin, which, &x, &y));
        // Confirms that the computed point really falls on the wanted arrow before anything is
        // clicked.
        ASSERT_EQ(kits::spin_box_arrow_at(spin, x, y), which);
        int rx = 0, ry = 0;
        Window child;
        // xdotool moves the pointer in root window coordinates, while the arrow's centre is
        // relative to the spin box.
        XTranslateCoordinates(dpy_, XtWindow(spin), DefaultRootWindow(dpy_), x, y, &rx, &ry,
                              &child);
        ASSERT_EQ(xvfb::run({"xdotool", "mousemove", std::to_string(rx), std::to_string(ry),
                             "click", "1"},
                            {{"DISPLAY", server_->display()}}),
                  0);
    };
    // From 100 one step up wraps to 1, one step down wraps back to 100, and the next gives 99.
    // Each result is waited for before the next click, since the clicks arrive as events from
    // another process.
    copies->spinbox_set_value(100);
    ASSERT_NO_FATAL_FAILURE(arrow(1));
    EXPECT_TRUE(run_until([&] { return copies->spinbox_get_value() == 1; }));
    ASSERT_NO_FATAL_FAILURE(arrow(-1));
    EXPECT_TRUE(run_until([&] { return copies->spinbox_get_value() == 100; }));
    ASSERT_NO_FATAL_FAILURE(arrow(-1));
    EXPECT_TRUE(run_until([&] { return copies->spinbox_get_value() == 99; }));

    // Typing into the field: 250 is held at 100.
    Widget text = kits::spin_box_text_field(spin);
    ASSERT_TRUE(click(text));
    // Keys sent before the field has the focus would go elsewhere.
    ASSERT_TRUE(run_until([&] { return XmGetFocusWidget(text) == text; }));
    // The field holds 99 from the last click, so two BackSpaces from the end empty it before 250
    // is typed.
    ASSERT_EQ(xvfb::run({"xdotool", "key", "End", "BackSpace", "BackSpace", "type", "250"},
                        {{"DISPLAY", server_->display()}}),
              0);
    EXPECT_TRUE(run_until([&] { return copies->spinbox_get_value() == 100; }));
    char *shown_text = XmTextFieldGetString(text);
    // The field itself is corrected too, not just the value read from it.
    EXPECT_STREQ(shown_text, "100");
    XtFree(shown_text);

    // Not a spin box, or no range: no object.
    EXPECT_FALSE(CSpinBox_KPapp(dialog.po_banner_text, 1, 10, 1).is_initialized());
    // A range whose ends are equal is no range, and a step of 0 is refused in the same way.
    EXPECT_FALSE(CSpinBox_KPapp(spin, 5, 5, 1).is_initialized());
    EXPECT_FALSE(CSpinBox_KPapp(spin, 1, 5, 0).is_initialized());
}

TEST_F(PrintDialogTest, ListSpinBoxesSelectTheNumbersTheyHold) {
    Widget spin = kits::create_spin_box(shell_, "list_spin");
    EXPECT_EQ(kpapp_set_spinbox_value_range(spin, 10, 5, 1), 0);
    EXPECT_EQ(kpapp_set_spinbox_value_range(spin, 1, 5, 0), 0);
    // The list becomes 10, 20, 30, 40, 50 and starts at its first number. The reversed range and
    // the zero step above were refused with 0.
    ASSERT_EQ(kpapp_set_spinbox_value_range(spin, 10, 50, 10), 1);
    int value = 0;
    ASSERT_EQ(kpapp_get_spinbox_value(spin, &value), 1);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(kpapp_set_spinbox_position(spin, 40), 1);
    ASSERT_EQ(kpapp_get_spinbox_value(spin, &value), 1);
    EXPECT_EQ(value, 40);
    // The position is given as a number from the list, not as an index. 40 is in it; 45 lies
    // between two entries and is refused.
    EXPECT_EQ(kpapp_set_spinbox_position(spin, 45), 0);
    kpapp_setup_spinbox_text_cb(spin);
    Widget text = kits::spin_box_text_field(spin);
    XmTextFieldSetString(text, const_cast<char *>("20"));
    // Activating the field stands for pressing Return, which is when the typed 20 is taken over as
    // the selected number.
    XtCallCallbacks(text, XmNactivateCallback, nullptr);
    ASSERT_EQ(kpapp_get_spinbox_value(spin, &value), 1);
    EXPECT_EQ(value, 20);
    XtDestroyWidget(spin);
}

} // namespace
