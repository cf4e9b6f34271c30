// The message-box kinds and the busy cursor on real Motif widgets.
// The management API before the X headers: Xlib defines Status as a macro.
#include <gtest/gtest.h>

#include "password_gui.h"

#include "gui_fixture.h"

#include "AppsDialogBox.h"
#include "busy_cursor.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <X11/extensions/shape.h>

#include <memory>

namespace {

// The helpers read a box's state back from its Motif resources rather than from AppsDialogBox, so
// the tests check what the user would see.
class DialogTest : public GuiTest {
protected:
    // The title belongs to the dialog shell, the parent of the message box. Xt hands out the
    // shell's own string here, so it is copied and not freed.
    static std::string title(AppsDialogBox &d) {
        const char *t = nullptr;
        XtVaGetValues(XtParent(d.getwidget()), XmNtitle, &t, nullptr);
        return t ? t : "";
    }
    static bool shown(AppsDialogBox &d, unsigned char which) {
        return XtIsManaged(XmMessageBoxGetChild(d.getwidget(), which));
    }
    // Motif gives the caller a copy of the label, and the conversion to text allocates another
    // string. Both are released here, each with its own function, after the text has been copied.
    static std::string label(AppsDialogBox &d, unsigned char which) {
        XmString s = nullptr;
        XtVaGetValues(XmMessageBoxGetChild(d.getwidget(), which), XmNlabelString, &s, nullptr);
        char *text = static_cast<char *>(
            XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        std::string r = text ? text : "";
        XtFree(text);
        XmStringFree(s);
        return r;
    }
    // The variable must be an unsigned char: Xt writes as many bytes as the resource has, and a
    // variable of another size would be overwritten or partly filled.
    static unsigned char style(AppsDialogBox &d) {
        unsigned char st = 0;
        XtVaGetValues(d.getwidget(), XmNdialogStyle, &st, nullptr);
        return st;
    }
};

TEST_F(DialogTest, EachKindHasItsNameTitleButtonsAndModality) {
    char message[] = "First line\nsecond line";
    // One row per box: what it was built with and what it must show. The cancel label is compared
    // even where the button is hidden, so the error box expects "Cancel" although cancel is false.
    struct Case {
        std::unique_ptr<AppsDialogBox> box;
        const char *name, *title;
        bool cancel, help;
        const char *ok_label, *cancel_label;
        bool modal;
    };
    // The second and third rows are the same class and share name and title. The null message with
    // 0 is what turns the labels into "Yes" and "No".
    Case cases[] = {
        {std::make_unique<ErrDialogBox>(shell_, message), "ErrorDialog", "Error", false, false,
         "OK", "Cancel", true},
        {std::make_unique<QuestionDialogBox>(shell_, message), "QuestionDialog", "Question", true,
         false, "OK", "CANCEL", true},
        {std::make_unique<QuestionDialogBox>(shell_, nullptr, 0), "QuestionDialog", "Question",
         true, false, "Yes", "No", true},
        {std::make_unique<WarningDialogBox>(shell_, message), "WarningDialog", "Warning", true,
         false, "OK", "Cancel", true},
        {std::make_unique<InformationDialogBox>(shell_, message), "InformationDialog", "FYI",
         false, false, "OK", "Cancel", false},
    };
    // Counts the rows from 0, so that row 2, the yes-no question, saves its picture as
    // "dialog-QuestionDialog-yes-no". Without the suffix it would have the same file name as row
    // 1.
    int n = 0;
    for (Case &c : cases) {
        AppsDialogBox &d = *c.box;
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(XtName(d.getwidget()), c.name);
        EXPECT_EQ(title(d), c.title);
        EXPECT_FALSE(XtIsManaged(d.getwidget())); // hidden until the caller shows it
        EXPECT_TRUE(shown(d, XmDIALOG_OK_BUTTON));
        EXPECT_EQ(shown(d, XmDIALOG_CANCEL_BUTTON), c.cancel);
        EXPECT_EQ(shown(d, XmDIALOG_HELP_BUTTON), c.help);
        EXPECT_EQ(label(d, XmDIALOG_OK_BUTTON), c.ok_label);
        EXPECT_EQ(label(d, XmDIALOG_CANCEL_BUTTON), c.cancel_label);
        EXPECT_EQ(style(d) == XmDIALOG_FULL_APPLICATION_MODAL, c.modal);
        d.manage();
        // Managing only asks for the window to be shown. The picture has to wait until the server
        // reports the shell as viewable.
        EXPECT_TRUE(run_until([&] { return viewable(XtParent(d.getwidget())); }));
        EXPECT_FALSE(shot(XtParent(d.getwidget()), std::string("dialog-") + c.name +
                                                       (n++ == 2 ? "-yes-no" : ""))
                         .empty());
        d.unmanage();
    }
    // A line feed starts a second line.
    XmString m = nullptr;
    XtVaGetValues(cases[0].box->getwidget(), XmNmessageString, &m, nullptr);
    EXPECT_EQ(XmStringLineCount(m), 2);
    XmStringFree(m);
}

// The wrong numbers come first and the fresh box must look untouched. The same calls with valid
// numbers then show that the methods do work, so the first half can't pass just because they do
// nothing at all.
TEST_F(DialogTest, ButtonNumbersOutsideTheRangeChangeNothing) {
    char message[] = "Question?";
    QuestionDialogBox q(shell_, message);
    char text[] = "Changed";
    q.manage_button(5);
    q.unmanage_button(0);
    q.label_button(0, text);
    // 4 is no button to label, although add_callback takes it for the window manager's close, as
    // the next test shows.
    q.label_button(4, text);
    int calls = 0;
    q.add_callback(7, [](Widget, XtPointer c, XtPointer) { ++*static_cast<int *>(c); }, &calls);
    EXPECT_TRUE(shown(q, XmDIALOG_CANCEL_BUTTON));
    EXPECT_FALSE(shown(q, XmDIALOG_HELP_BUTTON));
    EXPECT_EQ(label(q, XmDIALOG_OK_BUTTON), "OK");
    // In range they do.
    q.manage_button(HELP_BUTTON);
    q.unmanage_button(CANCEL_BUTTON);
    q.label_button(OK_BUTTON, text);
    EXPECT_TRUE(shown(q, XmDIALOG_HELP_BUTTON));
    EXPECT_FALSE(shown(q, XmDIALOG_CANCEL_BUTTON));
    EXPECT_EQ(label(q, XmDIALOG_OK_BUTTON), "Changed");
    char title[] = "New title";
    q.change_title(title);
    EXPECT_EQ(DialogTest::title(q), "New title");
}

TEST_F(DialogTest, TheWindowManagersCloseRunsOnlyTheProcedureAddedForIt) {
    char message[] = "Close me?";
    QuestionDialogBox q(shell_, message);
    // All three callbacks get the address of this one object as client data, and each raises its
    // own counter.
    struct Count {
        int ok = 0, cancel = 0, close = 0;
    } count;
    q.add_callback(OK_BUTTON, [](Widget, XtPointer c, XtPointer) { ++static_cast<Count *>(c)->ok; },
                   &count);
    q.add_callback(CANCEL_BUTTON,
                   [](Widget, XtPointer c, XtPointer) { ++static_cast<Count *>(c)->cancel; }, &count);
    q.add_callback(4, [](Widget, XtPointer c, XtPointer) { ++static_cast<Count *>(c)->close; },
                   &count);
    q.manage();
    flush();
    // The message goes to the dialog's shell, the window that a window manager would address, and
    // not to the message box inside it.
    close_request(XtParent(q.getwidget()));
    // Waiting for the close procedure first gives the zero checks below their meaning: before the
    // message is handled, all counters would be zero anyway.
    ASSERT_TRUE(run_until([&] { return count.close == 1; }));
    EXPECT_EQ(count.ok, 0);
    EXPECT_EQ(count.cancel, 0);
}

TEST_F(DialogTest, BusyWindowsCoverAShellAndItsPopupsUntilOneReset) {
    Widget popups[2];
    for (Widget &p : popups) {
        p = XtVaCreatePopupShell("popup", topLevelShellWidgetClass, shell_, XmNwidth, 50,
                                 XmNheight, 50, nullptr);
        XtRealizeWidget(p);
    }
    // This popup is never realized and so has no window to cover. It is there to show that it is
    // passed over: the list below must hold 3 windows, one for the shell and one for each realized
    // popup, not 4.
    Widget unrealized = XtVaCreatePopupShell("later", topLevelShellWidgetClass, shell_, nullptr);
    (void)unrealized;
    flush();
    kpapp_resetBusyCursor(shell_); // nothing to reset
    EXPECT_TRUE(kpapp_busyWindowList.empty());
    kpapp_setBusyCursor(shell_);
    ASSERT_EQ(kpapp_busyWindowList.size(), 3u);
    // The order is part of the check: the shell first, then its popups in the order they were
    // created.
    Window expected_parents[] = {XtWindow(shell_), XtWindow(popups[0]), XtWindow(popups[1])};
    for (std::size_t i = 0; i < 3; ++i) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        // The parent tells which shell a busy window covers. The list of children is allocated by
        // Xlib and freed when there is one.
        ASSERT_TRUE(XQueryTree(dpy_, kpapp_busyWindowList[i], &root, &parent, &children, &n));
        if (children)
            XFree(children);
        EXPECT_EQ(parent, expected_parents[i]);
        XWindowAttributes a;
        XGetWindowAttributes(dpy_, kpapp_busyWindowList[i], &a);
        EXPECT_EQ(a.c_class, InputOnly);
        EXPECT_NE(a.map_state, IsUnmapped); // viewable where its shell is shown
        EXPECT_EQ(a.width, WidthOfScreen(XtScreen(shell_)));
        // Keys, buttons and pointer motion over the busy window must stop there. Without this mask
        // they would pass up to the shell below, which would react while it is meant to be busy.
        EXPECT_EQ(a.do_not_propagate_mask, KeyPressMask | KeyReleaseMask | ButtonPressMask |
                                               ButtonReleaseMask | PointerMotionMask);
    }
    // A second set stacks on the first; a null widget resets nothing; one reset clears all.
    kpapp_setBusyCursor(shell_);
    EXPECT_EQ(kpapp_busyWindowList.size(), 6u);
    // A copy is needed, as the reset empties the list and the windows must still be asked for by
    // their ids afterwards.
    std::vector<Window> all = kpapp_busyWindowList;
    kpapp_resetBusyCursor(nullptr);
    EXPECT_EQ(kpapp_busyWindowList.size(), 6u);
    kpapp_resetBusyCursor(shell_);
    EXPECT_TRUE(kpapp_busyWindowList.empty());
    for (Window w : all) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        // Asking for a destroyed window raises an X error, and Xlib's default handler would end
        // the test program. The query waits for its reply, so the error arrives inside the call
        // and the default handler can be put back right after it.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        EXPECT_FALSE(XQueryTree(dpy_, w, &root, &parent, &children, &n));
        XSetErrorHandler(nullptr);
    }
}

TEST_F(DialogTest, TheBusyCursorIsMadeOnceAndKeptAcrossShells) {
    // Before any set, a reset only synchronises.
    reset_busy_cursor(shell_);
    // A second application shell, not a popup of the first. It is outside the tree of shell_, so
    // the test destroys it itself at the end.
    Widget other = XtVaAppCreateShell("other", "QX_guikittest", applicationShellWidgetClass, dpy_,
                                      XmNwidth, 40, XmNheight, 40, nullptr);
    XtRealizeWidget(other);
    set_busy_cursor(shell_);
    set_busy_cursor(other);
    reset_busy_cursor(shell_);
    reset_busy_cursor(other);
    // Zero stands for no cursor yet. The first call must fill it in, and the second, with another
    // shell, must leave the value alone.
    unsigned long cursor = 0;
    kpapp_createCursor(shell_, cursor);
    EXPECT_NE(cursor, 0u);
    unsigned long kept = cursor;
    kpapp_createCursor(other, cursor); // an existing cursor is not replaced
    EXPECT_EQ(cursor, kept);
    XtDestroyWidget(other);
}

} // namespace

namespace {

// A 4 by 4 icon: a black frame around a transparent middle.
const char *icon_xpm[] = {"4 4 2 1", "# c #000000", ". c None", "####", "#..#", "#..#", "####"};
// The header line has three numbers where XPM needs four, so the image can't be read.
const char *broken_xpm[] = {"4 4 2", "garbage"};

TEST_F(DialogTest, TheIconWindowShowsTheImageShapedByItsMask) {
    Window before = 0;
    XtVaGetValues(shell_, XmNiconWindow, &before, nullptr);
    char name[] = "Broken";
    // The result is 0 here as well as for the good image below, so only the shell's icon window
    // tells whether an icon was set.
    EXPECT_EQ(kp_setupIconPixmap(const_cast<char **>(broken_xpm), shell_, name, 48, 48), 0);
    Window after = 0;
    XtVaGetValues(shell_, XmNiconWindow, &after, nullptr);
    EXPECT_EQ(after, before); // unreadable data: the shell keeps its icon

    char icon_name[] = "Demo";
    EXPECT_EQ(kp_setupIconPixmap(const_cast<char **>(icon_xpm), shell_, icon_name, 48, 48), 0);
    Window icon = 0;
    const char *shown_name = nullptr;
    XtVaGetValues(shell_, XmNiconWindow, &icon, XmNiconName, &shown_name, nullptr);
    ASSERT_NE(icon, 0u);
    EXPECT_STREQ(shown_name, "Demo");
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(dpy_, icon, &a));
    // The window has the 48 by 48 size asked for, although the image is 4 by 4.
    EXPECT_EQ(a.width, 48);
    EXPECT_EQ(a.height, 48);
    // The mask leaves the middle out of the window's shape: 12 of the 16 pixels remain.
    int count = 0, ordering = 0;
    // The shape comes as rectangles that don't overlap, so their areas can be added up: 4 x 4 less
    // the 2 x 2 hole is 12. A window without a shape would give 48 x 48 = 2304.
    XRectangle *rects = XShapeGetRectangles(dpy_, icon, ShapeBounding, &count, &ordering);
    int area = 0;
    for (int i = 0; i < count; ++i)
        area += rects[i].width * rects[i].height;
    if (rects)
        XFree(rects);
    EXPECT_EQ(area, 12);
}

} // namespace
