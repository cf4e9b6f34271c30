// KwCaption's layout, checked on the real geometry of real Motif children under Xvfb.
#include <gtest/gtest.h>

#include "KwCaption.h"
#include "xvfb_session.h"

#include <Xm/Label.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>
#include <Xm/TextF.h>
#include <X11/IntrinsicP.h>
#include <X11/Shell.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

std::vector<std::string> warnings;

class CaptionTest : public ::testing::Test {
protected:
    // One server and one display connection for the suite: Motif keeps per-display caches
    // that do not survive closing a display and opening another at the same address.
    static void SetUpTestSuite() {
        server_ = new xvfb::Session;
        if (server_->display().empty())
            return;
        XtToolkitInitialize();
        app_ = XtCreateApplicationContext();
        XtAppSetWarningHandler(app_, [](String text) { warnings.emplace_back(text); });
        int argc = 0;
        dpy_ = XtOpenDisplay(app_, server_->display().c_str(), "captiontest", "CaptionTest",
                             nullptr, 0, &argc, nullptr);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(dpy_, nullptr) << "Xvfb did not start";
        shell_ = XtVaAppCreateShell("captiontest", "CaptionTest", applicationShellWidgetClass,
                                    dpy_, XmNallowShellResize, True, nullptr);
        warnings.clear();
    }
    void TearDown() override {
        if (shell_)
            XtDestroyWidget(shell_);
        flush();
    }
    Widget caption(Widget parent = nullptr, std::vector<Arg> args = {}) {
        Widget w = KwCreateCaption(parent ? parent : shell_, "caption", args.data(),
                                   static_cast<Cardinal>(args.size()));
        XtManageChild(w);
        return w;
    }
    static Widget label(Widget parent, const char *text, std::vector<Arg> args = {}) {
        XmString s = XmStringCreateLocalized(const_cast<char *>(text));
        args.push_back({XmNlabelString, reinterpret_cast<XtArgVal>(s)});
        Widget w = XtCreateManagedWidget("label", xmLabelWidgetClass, parent, args.data(),
                                         static_cast<Cardinal>(args.size()));
        XmStringFree(s);
        return w;
    }
    static Widget field(Widget parent, short columns, std::vector<Arg> args = {}) {
        args.push_back({XmNcolumns, columns});
        return XtCreateManagedWidget("field", xmTextFieldWidgetClass, parent, args.data(),
                                     static_cast<Cardinal>(args.size()));
    }
    // Realizes the window (Xt lays out an unrealized parent's children only at realization)
    // and handles what the server sent.
    void settle() {
        if (shell_ && !XtIsRealized(shell_))
            XtRealizeWidget(shell_);
        flush();
    }
    static void flush() {
        XSync(dpy_, False);
        // Bounded: a timer that keeps adding itself would keep the queue busy.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (XtAppPending(app_) && std::chrono::steady_clock::now() < end)
            XtAppProcessEvent(app_, XtIMAll);
    }
    static int outer_w(Widget w) { return w->core.width + 2 * w->core.border_width; }
    static int outer_h(Widget w) { return w->core.height + 2 * w->core.border_width; }

    static xvfb::Session *server_;
    static XtAppContext app_;
    static Display *dpy_;
    Widget shell_ = nullptr;
};

xvfb::Session *CaptionTest::server_ = nullptr;
XtAppContext CaptionTest::app_ = nullptr;
Display *CaptionTest::dpy_ = nullptr;

TEST_F(CaptionTest, WithoutChildrenItPrefersItsMarginsAndSpacing) {
    Widget w = caption();
    EXPECT_EQ(w->core.width, 8);  // 2 + horizontalSpacing 2 + 2 x marginWidth 2
    EXPECT_EQ(w->core.height, 5); // 1 + 2 x marginHeight 2
    Dimension mw = 0, mh = 0, hs = 0, vs = 0;
    XtVaGetValues(w, XmNmarginWidth, &mw, XmNmarginHeight, &mh, XmNhorizontalSpacing, &hs,
                  XmNverticalSpacing, &vs, nullptr);
    EXPECT_EQ((std::vector<int>{mw, mh, hs, vs}), (std::vector<int>{2, 2, 2, 8}));
}

TEST_F(CaptionTest, RowsShareOneRightAlignedCaptionColumn) {
    Widget w = caption(nullptr, {{XmNhorizontalSpacing, 15}});
    Widget c1 = label(w, "Login:");
    Widget k1 = field(w, 20);
    Widget c2 = label(w, "A much longer caption:");
    Widget k2 = field(w, 10);
    XtRealizeWidget(shell_);
    settle();

    const int column = std::max(outer_w(c1), outer_w(c2));
    Dimension cw = 0;
    XtVaGetValues(w, KwNcaptionWidth, &cw, nullptr);
    EXPECT_EQ(cw, column);
    // Captions end at the column's right edge, controls start 15 pixels after it.
    EXPECT_EQ(c1->core.x + outer_w(c1), 2 + column);
    EXPECT_EQ(c2->core.x + outer_w(c2), 2 + column);
    EXPECT_EQ(k1->core.x, 2 + column + 15);
    EXPECT_EQ(k2->core.x, 2 + column + 15);
    // Rows follow each other with the vertical spacing; each control is centred in its row.
    const int row1 = std::max(outer_h(c1), outer_h(k1));
    const int row2 = std::max(outer_h(c2), outer_h(k2));
    EXPECT_EQ(k1->core.y, 2 + (row1 - outer_h(k1)) / 2);
    EXPECT_EQ(k2->core.y, 2 + row1 + 8 + (row2 - outer_h(k2)) / 2);
    EXPECT_EQ(w->core.height, 1 + row1 + 8 + row2 + 4);
    EXPECT_EQ(w->core.width, column + 15 + std::max(outer_w(k1), outer_w(k2)) + 4);
    // The window on the server has the geometry the widget holds.
    XWindowAttributes a;
    XGetWindowAttributes(dpy_, XtWindow(k2), &a);
    EXPECT_EQ(a.x, k2->core.x);
    EXPECT_EQ(a.y, k2->core.y);
    EXPECT_FALSE(xvfb::screenshot(server_->display(), XtWindow(shell_), "caption-rows").empty());
}

TEST_F(CaptionTest, ACaptionWithoutAControlIsNeitherCountedNorMoved) {
    Widget w = caption();
    Widget c1 = label(w, "One:");
    Widget k1 = field(w, 8);
    Widget lonely = label(w, "Alone", {{XmNx, 300}, {XmNy, 200}});
    settle();
    EXPECT_EQ(lonely->core.x, 300);
    EXPECT_EQ(lonely->core.y, 200);
    // No vertical spacing is added after the last counted row's control when the lone caption
    // follows it in the child list: it does, so the spacing is counted.
    const int row = std::max(outer_h(c1), outer_h(k1));
    EXPECT_EQ(w->core.height, 1 + row + 8 + 4);
}

TEST_F(CaptionTest, AnExplicitWidthHoldsUntilZeroIsSet) {
    Widget w = caption(nullptr, {{XmNwidth, 400}});
    label(w, "Name:");
    Widget k = field(w, 5);
    settle();
    EXPECT_EQ(w->core.width, 400);
    XtVaSetValues(w, XmNwidth, 0, nullptr);
    settle();
    EXPECT_LT(w->core.width, 400);
    EXPECT_EQ(w->core.width + 0, k->core.x + outer_w(k) + 2);
}

TEST_F(CaptionTest, StretchableControlsFillTheWidthOthersKeepTheirsWhileItFits) {
    Widget w = caption(nullptr, {{XmNwidth, 600}});
    label(w, "Wide:");
    Widget wide = field(w, 5, {{KwNstretchHorizontal, True}});
    label(w, "Narrow:");
    Widget narrow = field(w, 5);
    settle();
    EXPECT_EQ(wide->core.x + outer_w(wide), 600 - 2);
    const int natural = narrow->core.width;
    EXPECT_LT(narrow->core.x + outer_w(narrow), 600 - 2);
    // Too narrow for the control's own width: it shrinks to what is left.
    XtVaSetValues(w, XmNwidth, narrow->core.x + natural / 2, nullptr);
    settle();
    EXPECT_EQ(narrow->core.x + outer_w(narrow), w->core.width - 2);
    EXPECT_LT(narrow->core.width, natural);
}

TEST_F(CaptionTest, VerticallyStretchableControlsShareTheExtraHeight) {
    Widget w = caption();
    Widget c = label(w, "Notes:");
    Widget k = field(w, 10, {{KwNstretchVertical, True}});
    Widget c2 = label(w, "Fixed:");
    Widget k2 = field(w, 10);
    settle();
    const int pref_k = outer_h(k);
    const int fixed = std::max(outer_h(c2), outer_h(k2)) + 8 + 4; // the fixed row and margins
    const int min_height = outer_h(c) + fixed;

    struct Case {
        int height;
        int control_height;
    } cases[] = {
        {min_height, outer_h(c) - 2 * k->core.border_width}, // at min_height: as tall as its caption
        {min_height - 3, outer_h(c) - 2 * k->core.border_width},
        // Above it the only stretchable control takes all the height beyond the fixed rows.
        {fixed + 100, 100 - 2 * k->core.border_width},
        {fixed + pref_k + 40, pref_k + 40 - 2 * k->core.border_width},
    };
    for (const Case &t : cases) {
        XtVaSetValues(w, XmNheight, t.height, nullptr);
        settle();
        EXPECT_EQ(k->core.height, t.control_height) << "caption height " << t.height;
        EXPECT_EQ(k2->core.y, std::max(outer_h(c), outer_h(k)) + 8 + 2 +
                                  (std::max(outer_h(c2), outer_h(k2)) - outer_h(k2)) / 2);
    }
}

TEST_F(CaptionTest, TwoWidgetsReferencingEachOtherShareTheWiderColumn) {
    // Two caption widgets side by side in a row column, each with a row of its own.
    Widget box = XtVaCreateManagedWidget("box", xmRowColumnWidgetClass, shell_, nullptr);
    Widget a = caption(box);
    Widget b = caption(box);
    Widget a_c = label(a, "A:");
    Widget a_k = field(a, 5);
    Widget b_c = label(b, "Much longer caption:");
    Widget b_k = field(b, 5);
    XtVaSetValues(a, KwNreferenceWidget, b, nullptr);
    XtVaSetValues(b, KwNreferenceWidget, a, nullptr);
    settle();
    const int column = std::max(outer_w(a_c), outer_w(b_c));
    EXPECT_EQ(a_k->core.x, 2 + column + 2);
    EXPECT_EQ(b_k->core.x, 2 + column + 2);
    EXPECT_EQ(a_c->core.x + outer_w(a_c), 2 + column);
    Dimension ref = 0;
    XtVaGetValues(a, KwNreferenceCaptionWidth, &ref, nullptr);
    EXPECT_EQ(ref, outer_w(b_c));
    EXPECT_GE(a->core.width, 2 + column + 2 + outer_w(a_k) + 2);
}

TEST_F(CaptionTest, CaptionWidthIsReadOnly) {
    Widget w = caption(nullptr, {{KwNcaptionWidth, 50}});
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "XmNcaptionWidth cannot be set at widget creation");
    label(w, "Caption:");
    field(w, 5);
    Dimension before = 0, after = 0;
    XtVaGetValues(w, KwNcaptionWidth, &before, nullptr);
    XtVaSetValues(w, KwNcaptionWidth, 7, nullptr);
    XtVaGetValues(w, KwNcaptionWidth, &after, nullptr);
    EXPECT_EQ(after, before);
    EXPECT_EQ(warnings.back(), "XmNcaptionWidth is read-only");
}

TEST_F(CaptionTest, CaptionAlignmentPlacesTheCaptionInATallRow) {
    Widget w = caption();
    Widget c = label(w, "Top:", {{KwNcaptionAlignment, 42}});
    Widget k = field(w, 5, {{XmNheight, 80}});
    settle();
    // Undefined at creation: centred.
    unsigned char align = 9;
    XtVaGetValues(c, KwNcaptionAlignment, &align, nullptr);
    EXPECT_EQ(align, caption_center);
    const int row = outer_h(k);
    struct Case {
        unsigned char set;
        unsigned char kept;
        int y;
    } cases[] = {
        {caption_top, caption_top, 2},
        {caption_bottom, caption_bottom, 2 + row - outer_h(c)},
        {77, caption_bottom, 2 + row - outer_h(c)}, // undefined later: the value stays
        {caption_center, caption_center, 2 + (row - outer_h(c)) / 2},
    };
    for (const Case &t : cases) {
        XtVaSetValues(c, KwNcaptionAlignment, t.set, nullptr);
        settle();
        XtVaGetValues(c, KwNcaptionAlignment, &align, nullptr);
        EXPECT_EQ(align, t.kept);
        EXPECT_EQ(c->core.y, t.y) << "alignment " << int(t.set);
        EXPECT_EQ(c->core.border_width, 0); // the relayout's border trick leaves no trace
    }
}

TEST_F(CaptionTest, ConstraintChangesBeforeRealizationLeaveNoBorderBehind) {
    Widget w = caption(nullptr, {{XmNwidth, 400}});
    label(w, "Name:");
    Widget k = field(w, 5);
    XtVaSetValues(k, KwNstretchHorizontal, True, nullptr); // the caption widget is unrealized
    settle();
    EXPECT_EQ(k->core.border_width, 0);
    EXPECT_EQ(k->core.x + outer_w(k), 400 - 2);
    // No relayout is left pending to take a pixel from the next child's request.
    Widget c2 = label(w, "Other:");
    Widget k2 = field(w, 5, {{XmNborderWidth, 3}});
    settle();
    (void)c2;
    EXPECT_EQ(k2->core.border_width, 3);
}

TEST_F(CaptionTest, AChildGrowingRedoesTheLayout) {
    Widget w = caption();
    Widget c = label(w, "A:");
    Widget k = field(w, 5);
    settle();
    const int x_before = k->core.x;
    XmString s = XmStringCreateLocalized(const_cast<char *>("A caption grown long:"));
    XtVaSetValues(c, XmNlabelString, s, nullptr);
    XmStringFree(s);
    settle();
    EXPECT_GT(k->core.x, x_before);
    EXPECT_EQ(k->core.x, 2 + outer_w(c) + 2);
    EXPECT_EQ(c->core.x, 2);
}

TEST_F(CaptionTest, SeparatorsSpanTheWholeWidthOnARowOfTheirOwn) {
    Widget w = caption(nullptr, {{XmNwidth, 300}});
    Widget c = label(w, "Above:");
    Widget k = field(w, 5);
    Widget sep = XtCreateManagedWidget("sep", xmSeparatorWidgetClass, w, nullptr, 0);
    Widget c2 = label(w, "Below:");
    settle();
    (void)c2;
    EXPECT_EQ(sep->core.x, 0);
    EXPECT_EQ(sep->core.width, 300 - 2 * sep->core.border_width);
    EXPECT_EQ(sep->core.y, 2 + std::max(outer_h(c), outer_h(k)) + 8);
}

TEST_F(CaptionTest, MarginsAreGivenInTheManagersUnitType) {
    Widget w = caption(nullptr, {{XmNunitType, Xm100TH_MILLIMETERS}, {XmNmarginWidth, 1000}});
    Widget c = label(w, "X:");
    field(w, 3);
    settle();
    Dimension mw = 0;
    XtVaGetValues(w, XmNmarginWidth, &mw, nullptr);
    EXPECT_NEAR(mw, 1000, 20);
    // 10 mm in pixels of the screen, not 1000 pixels.
    const int px = c->core.x;
    Screen *s = XtScreen(w);
    const int expected = WidthOfScreen(s) * 10 / WidthMMOfScreen(s);
    EXPECT_NEAR(px, expected, 2);
}

} // namespace
