// The outline's nodes under their parents, opened and closed by the user and the program, and
// the aligner's label and control columns.
#include <gtest/gtest.h>

#include "kits/aligner.h"
#include "kits/outline.h"
#include "run_until.h"
#include "xvfb_session.h"

#include <X11/IntrinsicP.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/ScrolledW.h>
#include <Xm/TextF.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kits::testing::run_until;
using kits::testing::viewable;
using kits::testing::XvfbSession;

// Makes a managed push button that is always a widget child of the outline itself. Its place in
// the tree comes from the parentNode resource instead, so a null parent makes a root. A null
// insertBefore names no sibling to go in front of.
Widget node(Widget outline, const char *name, Widget parent, Widget before = nullptr,
            int state = kits::outline_open) {
    return XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, outline, "parentNode", parent,
                                   "insertBefore", before, "nodeState", state, nullptr);
}

// Turns widgets into their names, so that a failed comparison prints readable strings instead of
// pointers.
std::vector<std::string> names(const std::vector<Widget> &ws) {
    std::vector<std::string> out;
    for (Widget w : ws)
        out.push_back(XtName(w));
    return out;
}

TEST(Outline, NodesSitUnderTheirParentsInOrderAndOpenAndClose) {
    auto &x = XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell(300, 300);
    Widget scrolled = XtVaCreateManagedWidget("sw", xmScrolledWindowWidgetClass, shell,
                                              XmNscrollingPolicy, XmAUTOMATIC, nullptr);
    Widget outline = kits::create_outline(scrolled, "mw_navigator");
    ASSERT_TRUE(kits::is_outline(outline));
    EXPECT_FALSE(kits::is_outline(scrolled));
    // Filled through the address handed to the callback as client data, so it has to stay in place
    // for as long as the outline can report a change.
    std::vector<kits::OutlineNodeStateData> seen;
    XtAddCallback(
        outline, "nodeStateCallback",
        [](Widget, XtPointer client, XtPointer call) {
            // The record is copied because Xt call data belongs to the caller and need not outlive
            // the callback.
            static_cast<std::vector<kits::OutlineNodeStateData> *>(client)->push_back(
                *static_cast<kits::OutlineNodeStateData *>(call));
        },
        &seen);
    XtVaSetValues(outline, "autoClose", False, nullptr);
    Widget root = node(outline, "system", nullptr);
    Widget b = node(outline, "interfaces", root);
    Widget a = node(outline, "ip", root, b); // inserted before its elder sibling
    // Starts closed and has a child of its own, which gives the later opening of the ancestors of
    // "ifIndex" a real change to make.
    Widget leaf = node(outline, "ifEntry", b, nullptr, kits::outline_closed);
    Widget deep = node(outline, "ifIndex", leaf);
    XtManageChild(outline);
    XtRealizeWidget(shell);
    x.flush();

    EXPECT_EQ(names(kits::outline_child_nodes(root)), (std::vector<std::string>{"ip", "interfaces"}));
    EXPECT_EQ(kits::outline_parent_node(leaf), b);
    EXPECT_EQ(kits::outline_parent_node(root), nullptr);
    EXPECT_EQ(kits::outline_node_state(leaf), kits::outline_closed);
    EXPECT_TRUE(XtIsManaged(a));
    // A node under a closed node is shown once its ancestors are opened.
    kits::outline_open_ancestors(deep);
    x.flush();
    EXPECT_EQ(kits::outline_node_state(leaf), kits::outline_open);
    kits::outline_set_node_state(b, kits::outline_closed);
    x.flush();
    EXPECT_EQ(kits::outline_node_state(b), kits::outline_closed);
    EXPECT_TRUE(seen.empty()); // the program's changes are not the user's
    // Opened again because the click below toggles the node, and the state expected from it is
    // closed.
    kits::outline_set_node_state(b, kits::outline_open);
    x.flush();
    x.screenshot(shell, "outline");

    // A real click on the folder left of "interfaces" is the user's change.
    ASSERT_TRUE(run_until(x.app(), x.display(), [&] { return viewable(b); }));
    // The point is 16 pixels left of the button's own window and halfway down it, so it falls on
    // the outline, not on the button. With the button at root position (60, 40) and 20 high, the
    // click goes to (44, 50).
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x.display(), XtWindow(b), DefaultRootWindow(x.display()), -16,
                          b->core.height / 2, &rx, &ry, &child);
    std::string command = "xdotool mousemove " + std::to_string(rx) + " " + std::to_string(ry) +
                          " click 1";
    // xdotool runs as a separate process with its own X connection and finds the test's server
    // through this variable.
    setenv("DISPLAY", x.display_name().c_str(), 1);
    // The call blocks until xdotool exits, so no events are served meanwhile; the click is handled
    // by the wait that follows. A missing xdotool also fails here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const bool changed = run_until(x.app(), x.display(), [&] { return !seen.empty(); });
    // The picture has to be taken before the assertion, which leaves the test at once when it
    // fails.
    if (!changed)
        x.screenshot(shell, "outline-click-not-seen");
    ASSERT_TRUE(changed) << "the click on the folder changed no node";
    // Exactly one report is required, and the size is checked before the first element is read.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].widget, b);
    EXPECT_EQ(seen[0].state, kits::outline_closed);
    // A widget that is no outline node yields an empty list.
    EXPECT_TRUE(kits::outline_child_nodes(scrolled).empty());
    x.idle(); // the outline finishes its own idle work before it goes
    XtDestroyWidget(shell);
    x.flush();
}

TEST(Aligner, LabelsShareOneColumnAndControlsStretchToTheRight) {
    auto &x = XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell(360, 120);
    Widget aligner = kits::create_aligner(shell, "aligner");
    ASSERT_TRUE(kits::is_aligner(aligner));
    // Children are created as label, control, label, control, and the checks below expect each
    // label level with the control created after it.
    Widget device = XtVaCreateManagedWidget("Device:", xmLabelWidgetClass, aligner, XmNalignment,
                                            XmALIGNMENT_END, nullptr);
    Widget device_text = XtVaCreateManagedWidget("agentname", xmTextFieldWidgetClass, aligner,
                                                 nullptr);
    Widget community = XtVaCreateManagedWidget("Community name:", xmLabelWidgetClass, aligner,
                                               XmNalignment, XmALIGNMENT_END, nullptr);
    Widget community_text =
        XtVaCreateManagedWidget("agentname", xmTextFieldWidgetClass, aligner, nullptr);
    // A last label with no control after it must still get a place below the pairs.
    Widget lone = XtVaCreateManagedWidget("note", xmLabelWidgetClass, aligner, nullptr);
    XtManageChild(aligner);
    XtRealizeWidget(shell);
    // The layout runs once the program waits with nothing else to do: the controls move right
    // of the label column.
    ASSERT_TRUE(run_until(x.app(), x.display(), [&] { return device_text->core.x > 0; }))
        << "the aligner laid nothing out";
    x.screenshot(shell, "aligner");

    // Both helpers give the first pixel past the widget, in the parent's coordinates and without
    // the border. A widget at x 10 that is 50 wide has its right at 60, so a neighbour starting
    // there would touch it.
    auto right = [](Widget w) { return w->core.x + w->core.width; };
    auto bottom = [](Widget w) { return w->core.y + w->core.height; };
    EXPECT_EQ(device->core.x, 0);
    EXPECT_EQ(right(device), right(community)); // one label column
    // "Device:" is the shorter text, so equal widths mean it was widened to match "Community
    // name:". Together with the equal right edges this also fixes both left edges.
    EXPECT_EQ(device->core.width, community->core.width);
    EXPECT_EQ(device_text->core.x, community_text->core.x);
    EXPECT_EQ(device_text->core.x, right(community) + kits::aligner_spacing);
    // Child positions count from the aligner's own corner, so its width is the coordinate of its
    // right edge.
    EXPECT_EQ(right(device_text), aligner->core.width); // stretched to the right edge
    EXPECT_EQ(device->core.y, device_text->core.y);       // level with its control
    // A lower bound only: rows may lie further apart, but never closer than the spacing.
    EXPECT_GE(community_text->core.y, bottom(device_text) + kits::aligner_spacing);
    EXPECT_GE(lone->core.y, bottom(community_text));
    EXPECT_FALSE(kits::is_aligner(shell));
    XtDestroyWidget(shell);
    x.flush();
}

TEST(Aligner, ADestroyedAlignerIsNotLaidOutLater) {
    auto &x = XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell(100, 100);
    Widget aligner = kits::create_aligner(shell, "gone");
    // Outside event dispatch Xt completes the destruction before this call returns, so work still
    // queued for the aligner would run on freed memory.
    XtDestroyWidget(aligner);
    x.flush(); // the pending layout must not touch it
    EXPECT_FALSE(kits::is_aligner(aligner));
    XtDestroyWidget(shell);
    x.flush();
}

} // namespace
