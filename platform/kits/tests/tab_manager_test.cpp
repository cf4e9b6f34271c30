// The tab manager: tabs and pages paired by rank in creation order, a real click on a tab
// showing its page.
#include <gtest/gtest.h>

#include "kits/tab_manager.h"
#include "run_until.h"
#include "xvfb_session.h"

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Notebook.h>
#include <Xm/ScrolledW.h>

#include <cstdlib>
#include <string>

namespace {

using kits::testing::run_until;
using kits::testing::viewable;
using kits::testing::XvfbSession;

// Builds three tabs and three pages, waits until they are paired, then changes the current page
// first by call and then by a real click. Ranks count from 0, so the second tab is rank 1.
TEST(TabManager, TheNthTabShowsTheNthPage) {
    auto &x = XvfbSession::shared();
    ASSERT_TRUE(x.ok());
    Widget shell = x.new_shell(420, 260);
    Widget manager = kits::create_tab_manager(shell, "tab_mgr");
    ASSERT_TRUE(kits::is_tab_manager(manager));
    const char *labels[] = {"Agents", "Display", "Coordinates"};
    Widget tabs[3], pages[3];
    // Tabs and pages are created alternately under the same manager, yet each kind is counted
    // separately: the pass with i = 1 makes "tabDisplay" and "pageDisplay", both of rank 1.
    for (int i = 0; i < 3; ++i) {
        tabs[i] = kits::create_tab_button(manager, (std::string("tab") + labels[i]).c_str());
        XmString s = XmStringCreateLocalized(const_cast<char *>(labels[i]));
        XtVaSetValues(tabs[i], XmNlabelString, s, nullptr);
        // The button keeps its own copy of the label string, so this one is released here.
        XmStringFree(s);
        pages[i] = XtVaCreateManagedWidget((std::string("page") + labels[i]).c_str(),
                                           xmScrolledWindowWidgetClass, manager,
                                           XmNscrollingPolicy, XmAUTOMATIC, nullptr);
        // With no label string set, a Motif label shows its widget name, so each page displays the
        // same word as its tab.
        XtVaCreateManagedWidget(labels[i], xmLabelWidgetClass, pages[i], nullptr);
    }
    XtManageChild(manager);
    XtRealizeWidget(shell);
    // The pairing runs once the program waits with nothing else to do.
    EXPECT_TRUE(run_until(x.app(), x.display(), [&] {
        for (int i = 0; i < 3; ++i)
            if (kits::tab_manager_page(manager, i) != pages[i])
                return false;
        return true;
    })) << "the pages were not paired with their tabs";
    // A timeout above does not end the test, so this loop names the ranks that are wrong.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kits::tab_manager_page(manager, i), pages[i]) << i;
    // Ranks run from 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(kits::tab_manager_page(manager, 3), nullptr);
    EXPECT_EQ(kits::tab_manager_current(manager), 0);
    EXPECT_TRUE(kits::tab_manager_show(manager, 2));
    // A rank without a page is refused, and the check after the flush shows that page 2 stays
    // current.
    EXPECT_FALSE(kits::tab_manager_show(manager, 5));
    x.flush();
    EXPECT_EQ(kits::tab_manager_current(manager), 2);

    // The user clicks the second tab.
    ASSERT_TRUE(run_until(x.app(), x.display(), [&] { return viewable(tabs[1]); }));
    // Aims at the middle of the tab: one at root position (100, 10), 80 wide and 24 high, is
    // clicked at (140, 22).
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x.display(), XtWindow(tabs[1]), DefaultRootWindow(x.display()),
                          tabs[1]->core.width / 2, tabs[1]->core.height / 2, &rx, &ry, &child);
    // xdotool is a separate process and needs this to reach the test's display.
    setenv("DISPLAY", x.display_name().c_str(), 1);
    std::string command = "xdotool mousemove " + std::to_string(rx) + " " + std::to_string(ry) +
                          " click 1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The result is kept so that a failure can be pictured before it is reported.
    const bool shown =
        run_until(x.app(), x.display(), [&] { return kits::tab_manager_current(manager) == 1; });
    if (!shown)
        x.screenshot(shell, "tab-manager-not-switched");
    EXPECT_TRUE(shown) << "the click on the second tab did not show its page";
    x.flush();
    x.screenshot(shell, "tab-manager");
    // A parent that is not a tab manager gets no button.
    EXPECT_EQ(kits::create_tab_button(shell, "not_here"), nullptr);
    XtDestroyWidget(shell);
    x.flush();
}

} // namespace
