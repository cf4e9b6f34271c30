// The topology type menu on a private X server: one button per type the running qx_netmapd
// holds, labelled with the type's name, whose activation hands the callback that name. The
// posted menu is kept as netmapd/typemenu.png in the GUI tests' screenshot directory.
#include "netmapd_fixture.h"

#if QX_HAVE_GRAPHUTIL
#include "topo_client.h"

#include "graphapi/topo_type_menu.h"
#include "xvfb_session.h"

// Xlib's macros last, after the management API's headers.
#include <Xm/CascadeB.h>
#include <Xm/RowColumn.h>
#include <Xm/Xm.h>
#endif

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

#if QX_HAVE_GRAPHUTIL

std::vector<std::string> picked;

void picked_cb(Widget, XtPointer client, XtPointer) {
    picked.emplace_back(static_cast<const char*>(client));
}

std::string label_of(Widget w) {
    XmString label = nullptr;
    XtVaGetValues(w, XmNlabelString, &label, nullptr);
    char* text = static_cast<char*>(
        XmStringUnparse(label, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string s = text ? text : "";
    XtFree(text);
    XmStringFree(label);
    return s;
}

class TypeMenu : public e2e::NetmapdFixture {
protected:
    void SetUp() override {
        e2e::NetmapdFixture::SetUp();
        if (HasFatalFailure())
            return;
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "no Xvfb";
        // The server writes its display number on standard output once it accepts clients.
        xvfb = e2e::Process(
            {"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"},
            {}, dir.file("xvfb.err"));
        std::string number;
        ASSERT_TRUE(xvfb.read_line(number, 20000)) << e2e::read_file(dir.file("xvfb.err"));
        display_name = ":" + number;

        ASSERT_NO_FATAL_FAILURE(create_databases());
        ASSERT_NO_FATAL_FAILURE(create_type("device"));
        ASSERT_NO_FATAL_FAILURE(create_type("router"));
        ASSERT_NO_FATAL_FAILURE(create_type("site", "\"device\""));
        std::string system;
        ASSERT_NO_FATAL_FAILURE(e2e::start_topology(mis, system));
    }
    void TearDown() override {
        if (display)
            XtCloseDisplay(display);
        if (context)
            XtDestroyApplicationContext(context);
        Platform::def_platform.disconnect();
        if (xvfb.running())
            xvfb.stop();
        e2e::NetmapdFixture::TearDown();
    }

    // Serves the X events until `done` holds, for at most `timeout_ms`; false when it never
    // does.
    bool pump_until(const std::function<bool()>& done, int timeout_ms = 30000) {
        const e2e::Deadline deadline(timeout_ms);
        while (!done()) {
            if (deadline.passed())
                return false;
            XSync(display, False);
            if (XtAppPending(context)) {
                XtAppProcessEvent(context, XtIMAll);
            } else {
                pollfd p{ConnectionNumber(display), POLLIN, 0};
                ::poll(&p, 1, std::min(20, deadline.left_ms()));
            }
        }
        return true;
    }
    bool viewable(Widget w) {
        XWindowAttributes a{};
        return XtIsRealized(w) && XGetWindowAttributes(display, XtWindow(w), &a) &&
               a.map_state == IsViewable;
    }
    std::string shot_screen(const std::string& name) {
        XSync(display, False);
        return xvfb::screenshot(display_name, 0, "netmapd/" + name);
    }

    e2e::Process xvfb;
    std::string display_name;
    XtAppContext context = nullptr;
    Display* display = nullptr;
};

TEST_F(TypeMenu, OneButtonPerTypeHandsItsNameToTheCallback) {
    XtToolkitInitialize();
    context = XtCreateApplicationContext();
    int argc = 1;
    char name[] = "typemenu";
    char* argv[] = {name, nullptr};
    display = XtOpenDisplay(context, display_name.c_str(), "typemenu", "QX_objedit", nullptr, 0,
                            &argc, argv);
    ASSERT_NE(display, nullptr) << display_name;
    Widget shell =
        XtVaAppCreateShell("typemenu", "QX_objedit", applicationShellWidgetClass, display, nullptr);
    Widget bar = XmCreateMenuBar(shell, const_cast<char*>("bar"), nullptr, 0);
    Widget pulldown = XmCreatePulldownMenu(bar, const_cast<char*>("type_pulldown"), nullptr, 0);
    Widget cascade = XtVaCreateManagedWidget("type_cascade", xmCascadeButtonWidgetClass, bar,
                                             XmNsubMenuId, pulldown, nullptr);
    XtManageChild(bar);

    TopoTypeMenu menu(pulldown, cascade, picked_cb, "Type", 0);
    ASSERT_TRUE(menu.status()) << menu.status();
    std::vector<std::string> labels;
    for (Widget b : menu.buttons())
        labels.push_back(label_of(b));
    EXPECT_EQ(labels, (std::vector<std::string>{"device", "router", "site"}));
    EXPECT_EQ(label_of(cascade), "Type");

    picked.clear();
    XtCallCallbacks(menu.buttons().at(2), XmNactivateCallback, nullptr);
    XtCallCallbacks(menu.buttons().at(0), XmNactivateCallback, nullptr);
    EXPECT_EQ(picked, (std::vector<std::string>{"site", "device"}));

    XtRealizeWidget(shell);
    ASSERT_TRUE(pump_until([&] { return viewable(cascade); }))
        << "the menu bar never showed: " << shot_screen("typemenu-no-window");
    {
        // Posted the way a user posts it: a click on the cascade button.
        std::map<std::string, std::string> env{{"DISPLAY", display_name}};
        e2e::Process click({"/usr/bin/xdotool", "mousemove", "12", "12", "click", "1"}, env,
                           dir.file("xdotool.err"));
        EXPECT_EQ(click.finish(), 0) << e2e::read_file(dir.file("xdotool.err"));
        EXPECT_TRUE(pump_until([&] { return viewable(XtParent(pulldown)); }))
            << "the type menu was not posted: " << shot_screen("typemenu-not-posted");
        // The entries are drawn once the exposures of the posting are handled.
        XSync(display, False);
        XmUpdateDisplay(shell);
        EXPECT_FALSE(shot_screen("typemenu").empty());
    }

    // Without types to read the menu stays empty and says why.
    Platform::def_platform.disconnect();
    TopoTypeMenu none(pulldown, nullptr, picked_cb, nullptr, 0);
    EXPECT_EQ(none.status().code(), QX_NO_CONNECTION);
    EXPECT_TRUE(none.buttons().empty());
}

#else

TEST(TypeMenu, NeedsMotif) {
    GTEST_SKIP() << "built without Motif";
}

#endif

} // namespace
