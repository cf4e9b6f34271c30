// The tool's forms built as the start-up builds them, on a private Xvfb: each window and dialog
// shown and photographed, the aligners' caption columns and the tab pages read from the
// widgets' geometry, and the chooser's buttons pressed through their real callbacks.
#include <gtest/gtest.h>

#include "agent_hooks.h"
#include "main_callbacks.h"
#include "objedit_startup.h"
#include "xrt_combo_wrap.h"

#include "kits/aligner.h"
#include "kits/spin_combo.h"
#include "kits/tab_manager.h"
#include "xvfb_session.h"

#include <X11/IntrinsicP.h>
#include <Xbae/Matrix.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Brings up the tool's own global windows on one X session and checks what they show and how they
// react. The windows are built once and shared by the tests, so several tests put back the rights
// flags, selections and sensitivity they changed. Nothing moves on the screen unless events are
// run: a test acts, waits with pump_until for the visible result, and only then reads geometry or
// takes a picture. Buttons are mostly pressed by calling their callbacks, while list and table
// selection is also driven by real pointer clicks.
std::unique_ptr<xvfb::Session> server;

// The set-up runs once for the suite because init_gui fills process-wide objects such as
// root_widget and object_config_tool. A test therefore finds the widgets as the tests before it
// left them.
class ObjeditForms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<xvfb::Session>();
        // The display name goes into DISPLAY next, and that must happen before init_gui opens its
        // connection to the X server.
        ASSERT_FALSE(server->display().empty());
        ::setenv("DISPLAY", server->display().c_str(), 1);
        // A writable array, since argv is not const, and static so that the words outlast the
        // set-up.
        static char name[] = "qx_objedit";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        // In this namespace the bare name server means the X session; the tool's own global needs
        // the :: in front of it.
        server_name_ = "mis.example";
        ::server = server_name_;
        // In the order of the start-up's property mode; the login window's wait runs the events.
        init_gui(argc, argv);
        settle();
        XtRealizeWidget(root_widget);
        XtVaSetValues(object_config_tool.agent_form2, XmNheight, 553, nullptr);
        init_table();
        // The agent table takes no input while init_rpc_table runs and is opened again right
        // after, so the tests find it ready for clicks.
        XtSetSensitive(agent_table_widget, False);
        init_rpc_table();
        XtSetSensitive(agent_table_widget, True);
    }
    // Nothing is closed here: the session stays with its unique_ptr until the program's statics
    // are destroyed, and the widgets keep their display until then.
    static void TearDownTestSuite() {}

    // Runs Xt events, timers, inputs and idle work for about `ms`.
    static void pump_for(int ms) {
        // The timer writes into this local through a pointer, which holds because the loop does
        // not leave before the timer has fired. The timer also wakes XtAppProcessEvent, which
        // would otherwise block when no event comes.
        bool fired = false;
        XtAppAddTimeOut(
            app_context, static_cast<unsigned long>(ms),
            [](XtPointer c, XtIntervalId*) { *static_cast<bool*>(c) = true; }, &fired);
        while (!fired)
            XtAppProcessEvent(app_context, XtIMAll);
    }
    // Runs them until `done` holds; false when it did not within 30 seconds.
    static bool pump_until(const std::function<bool()>& done) {
        // The condition is tested before the clock, so one that already holds returns true without
        // running any event. Otherwise it is tested again after each 10 ms of events, which lets
        // the short waits stay short and the 30 seconds count only for a failure.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pump_for(10);
        }
        return true;
    }
    static bool viewable(Widget w) {
        // An unrealized widget has no window yet, and asking the X server for the attributes of
        // window 0 would raise an X error.
        if (!XtIsRealized(w))
            return false;
        XWindowAttributes a{};
        // IsViewable also requires the ancestors to be mapped, so a page behind another tab or
        // inside a closed dialog does not count, even if its own window is mapped.
        return XGetWindowAttributes(display, XtWindow(w), &a) != 0 && a.map_state == IsViewable;
    }
    // Runs the events the X server has sent until a round trip brings no more: the windows
    // are mapped and drawn.
    static void settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            // XSync sends what is buffered and waits until the server has handled it, with False
            // keeping the events that arrive. Handling those events can issue new requests, hence
            // the second XSync and another turn while XPending finds more. Only X events are run
            // here, not timers, and the deadline ends the loop if events keep coming.
            XSync(display, False);
            while ((XtAppPending(app_context) & XtIMXEvent) != 0)
                XtAppProcessEvent(app_context, XtIMXEvent);
            XSync(display, False);
        } while (XPending(display) > 0 && std::chrono::steady_clock::now() < end);
    }
    // The shell must be realized, as its window is what gets captured. The callers take an empty
    // result as a failed picture.
    static std::string shot(Widget shell, const std::string& name) {
        settle();
        return xvfb::screenshot(server->display(), XtWindow(shell), "objedit/" + name);
    }
    // The widget's place in its shell's window.
    struct Box {
        int x, y, w, h;
    };
    // XtTranslateCoords gives the position on the root window. The tests compare boxes within one
    // shell, where the shell's own offset cancels out.
    static Box box(Widget w) {
        Position x = 0, y = 0;
        XtTranslateCoords(w, 0, 0, &x, &y);
        // XtVaGetValues writes a value of the resource's own size through the pointer, so these
        // have to be Dimension and not int.
        Dimension width = 0, height = 0;
        XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
        return {x, y, width, height};
    }
    // Whether an aligner's labels and controls stand in their two columns.
    static bool in_two_columns(Widget aligner) {
        // The array belongs to the aligner: it is not freed here and is read again after events
        // have run instead of being kept.
        WidgetList children = nullptr;
        Cardinal n = 0;
        XtVaGetValues(aligner, XmNchildren, &children, XmNnumChildren, &n, nullptr);
        if (n < 2)
            return false;
        // Children alternate in creation order: label, control, label, control. The first pair
        // sets the two columns that the other pairs are measured against.
        const Box first_label = box(children[0]), first_control = box(children[1]);
        int widest = 0;
        // The bound i + 1 < n leaves out a last label without a control, so children[i + 1] stays
        // inside the array.
        for (Cardinal i = 0; i + 1 < n; i += 2) {
            const Box l = box(children[i]), c = box(children[i + 1]);
            if (l.x != first_label.x || c.x != first_control.x)
                return false;
            widest = std::max(widest, l.w);
        }
        // With labels at x 10 and the widest 80 wide, the controls have to start at 90 or further
        // right; less would mean that a label runs under its control.
        return first_control.x >= first_label.x + widest;
    }
    // An aligner's pairs: every label begins at one x, every control at one x right of the
    // widest label, and the rows go down in creation order. The aligner lays them out once the
    // program is idle: that is waited for, then each pair checked.
    static void expect_two_columns(Widget aligner) {
        SCOPED_TRACE(XtName(aligner));
        EXPECT_TRUE(pump_until([&] { return in_two_columns(aligner); }))
            << "the aligner did not lay out its columns";
        WidgetList children = nullptr;
        Cardinal n = 0;
        XtVaGetValues(aligner, XmNchildren, &children, XmNnumChildren, &n, nullptr);
        ASSERT_GE(n, 2u);
        const Box first_label = box(children[0]), first_control = box(children[1]);
        // Starting at -1 lets the first label pass at any y from 0 up. Each later label must then
        // lie strictly below the one before it.
        int widest = 0, last_y = -1;
        for (Cardinal i = 0; i + 1 < n; i += 2) {
            const Box l = box(children[i]), c = box(children[i + 1]);
            EXPECT_EQ(l.x, first_label.x) << XtName(children[i]);
            EXPECT_EQ(c.x, first_control.x) << XtName(children[i + 1]);
            EXPECT_GT(l.y, last_y) << XtName(children[i]);
            last_y = l.y;
            widest = std::max(widest, l.w);
        }
        EXPECT_GE(first_control.x, first_label.x + widest);
        // Bounds the gap from above as well: with the widest label ending at x 90, the controls
        // start no further right than 90 plus three spacings.
        EXPECT_LE(first_control.x, first_label.x + widest + 3 * kits::aligner_spacing);
    }
    static std::vector<std::string> items(Widget list) { return list_texts(list); }
    // Calls the button's activate callbacks directly, with null call data and no X event. Xt does
    // not look at sensitivity on this path, so a test that cares whether a button is greyed has to
    // check that itself.
    static void press(Widget button) { XtCallCallbacks(button, XmNactivateCallback, nullptr); }

    static std::string server_name_;
};
std::string ObjeditForms::server_name_;

TEST_F(ObjeditForms, PropertyWindowShowsItsFramesAndFourPages) {
    ASSERT_TRUE(pump_until([] { return viewable(root_widget); }));
    // For a shell's title Xt hands out the pointer it holds, not a copy, so the text is not freed.
    char* title = nullptr;
    XtVaGetValues(root_widget, XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Netglass - Object Properties");
    for (Widget a : {object_config_tool.widget6, object_config_tool.widget12})
        expect_two_columns(a);

    // Pages by rank, each shown by its tab.
    const Widget pages[] = {object_config_tool.agent_scroll, object_config_tool.display_scroll,
                            object_config_tool.coord_scroll, object_config_tool.descr_scroll};
    // Each name serves both as the trace of a failure and as the name of its picture, in the same
    // order as pages.
    const char* names[] = {"property-agents", "property-display", "property-coordinates",
                           "property-stored-data"};
    for (int rank = 0; rank < 4; ++rank) {
        SCOPED_TRACE(names[rank]);
        ASSERT_TRUE(kits::tab_manager_show(object_config_tool.tab_mgr, rank));
        EXPECT_EQ(kits::tab_manager_page(object_config_tool.tab_mgr, rank), pages[rank]);
        ASSERT_TRUE(pump_until([&] { return viewable(pages[rank]); }));
        EXPECT_EQ(kits::tab_manager_current(object_config_tool.tab_mgr), rank);
        EXPECT_FALSE(shot(root_widget, names[rank]).empty());
        // The aligners inside a page are checked only once that page is up, after the wait for it
        // above.
        if (rank == 1) {
            expect_two_columns(object_config_tool.widget8);
            expect_two_columns(object_config_tool.widget11);
        }
        if (rank == 2)
            expect_two_columns(object_config_tool.widget4);
    }
    // The ranks run from 0 to 3, and the one after the last gives null.
    EXPECT_EQ(kits::tab_manager_page(object_config_tool.tab_mgr, 4), nullptr);
    // Back to the agents page, so that later tests do not start from the stored data page.
    ASSERT_TRUE(kits::tab_manager_show(object_config_tool.tab_mgr, 0));

    // The agent table and its buttons: nothing selected, nothing to change.
    EXPECT_EQ(agent_table.get_num_cols(), 3);
    EXPECT_FALSE(XtIsSensitive(object_config_tool.change_button));
    EXPECT_FALSE(XtIsSensitive(object_config_tool.delete_button));
    EXPECT_FALSE(XtIsSensitive(object_config_tool.delete_name_button));
    EXPECT_TRUE(XmToggleButtonGetState(object_config_tool.propagate_status_on));
}

TEST_F(ObjeditForms, AgentDialogsComeUpWithTheirFields) {
    // The rows hold widgets, so the table can only be built once init_gui has made the dialogs.
    struct Dialog {
        Widget shell;
        const char *title, *name;
        std::vector<Widget> aligners;
    } dialogs[] = {
        {snmp_config_dialog.xd_rootwidget(),
         " SNMP Configuration",
         "snmp-dialog",
         {snmp_config_dialog.widget9}},
        {rpc_config_dialog.xd_rootwidget(),
         " RPC Configuration",
         "rpc-dialog",
         {rpc_config_dialog.widget5}},
        {mis_config_dialog.xd_rootwidget(),
         " MIS Configuration",
         "mis-dialog",
         {mis_config_dialog.widget3}},
        {cmip_config_dialog.xd_rootwidget(),
         " CMIP Configuration",
         "cmip-dialog-basic",
         {cmip_config_dialog.widget2}},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        // XtGrabNone keeps the dialog from taking the input away from others; the four stay up
        // together until the loop at the end of the test cancels them.
        XtPopup(d.shell, XtGrabNone);
        ASSERT_TRUE(pump_until([&] { return viewable(d.shell); }));
        char* title = nullptr;
        XtVaGetValues(d.shell, XmNtitle, &title, nullptr);
        EXPECT_STREQ(title, d.title);
        EXPECT_FALSE(shot(d.shell, d.name).empty());
        for (Widget a : d.aligners)
            expect_two_columns(a);
    }
    // The CMIP dialog's second page, then its Cancel: the link pops the dialog down first.
    ASSERT_TRUE(kits::tab_manager_show(cmip_config_dialog.widget10, 1));
    EXPECT_EQ(kits::tab_manager_page(cmip_config_dialog.widget10, 1), cmip_config_dialog.form9);
    ASSERT_TRUE(pump_until([] { return viewable(cmip_config_dialog.form9); }));
    expect_two_columns(cmip_config_dialog.widget1);
    EXPECT_FALSE(XtIsSensitive(cmip_config_dialog.mpa_host_text));
    EXPECT_FALSE(shot(cmip_config_dialog.xd_rootwidget(), "cmip-dialog-advanced").empty());
    for (const Dialog& d : dialogs) {
        // Finds the Cancel button by comparing shells, with the CMIP dialog as the remaining case.
        // A dialog added to the table needs its own branch here, or the CMIP button would be
        // pressed for it.
        Widget cancel =
            d.shell == snmp_config_dialog.xd_rootwidget()  ? snmp_config_dialog.snmp_cancel_button
            : d.shell == rpc_config_dialog.xd_rootwidget() ? rpc_config_dialog.rpc_cancel_button
            : d.shell == mis_config_dialog.xd_rootwidget() ? mis_config_dialog.mis_cancel_button
                                                           : cmip_config_dialog.cmip_cancel_button;
        press(cancel);
        EXPECT_TRUE(pump_until([&] { return !viewable(d.shell); })) << d.name;
    }
}

TEST_F(ObjeditForms, SmallDialogsComeUpAndTheirLinksCloseThem) {
    struct Dialog {
        Widget shell, box, close;
        const char *title, *name;
    } dialogs[] = {
        {cmip_del_entity_dialog.xd_rootwidget(), cmip_del_entity_dialog.cmip_del_template,
         cmip_del_entity_dialog.cmip_del_cancel_button, "Delete Entity", "delete-entity"},
        {del_obj_desc_dialog.xd_rootwidget(), del_obj_desc_dialog.del_template,
         del_obj_desc_dialog.del_cancel_button, "Delete Object Description",
         "delete-object-description"},
        {object_browser.xd_rootwidget(), object_browser.browser_template,
         object_browser.object_broser_close_btn, "Object Browser", "object-browser"},
        {names_dialog.xd_rootwidget(), names_dialog.names_template,
         names_dialog.names_cancel_button, "Name Selection", "name-selection"},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        // These dialogs come up by managing the box inside the shell, not by popping up the shell
        // itself. Closing is accordingly checked on the box's managed state.
        XtManageChild(d.box);
        ASSERT_TRUE(pump_until([&] { return viewable(d.shell); }));
        char* title = nullptr;
        XtVaGetValues(d.shell, XmNtitle, &title, nullptr);
        EXPECT_STREQ(title, d.title);
        EXPECT_FALSE(shot(d.shell, d.name).empty());
        press(d.close);
        EXPECT_TRUE(pump_until([&] { return !XtIsManaged(d.box); }));
    }
    // The names dialog offers each path name once, over several calls.
    display_pathnames({"/lab/router-1", "/lab/switch-1", "/lab/router-1"});
    // The first call leaves router-1 and switch-1, the second adds only /lab at the end. The list
    // thus keeps its items between calls and the order in which they first came.
    display_pathnames({"/lab/switch-1", "/lab"});
    EXPECT_EQ(items(names_dialog.names_list),
              (std::vector<std::string>{"/lab/router-1", "/lab/switch-1", "/lab"}));
    // The box was closed in the loop above and is not managed again here, so it is
    // display_pathnames that brings the dialog up.
    ASSERT_TRUE(pump_until([] { return viewable(names_dialog.xd_rootwidget()); }));
    EXPECT_FALSE(shot(names_dialog.xd_rootwidget(), "name-selection-filled").empty());
    press(names_dialog.names_cancel_button);
}

TEST_F(ObjeditForms, ChooserMovesSelectedItemsOnceAndHandsThemToTheMibList) {
    SubsetList& c = *snmpmibchild.chooser();
    snmpmibchild.reset(
        {"VEZUIF-MIB", "VEZUSNMPv2-MIB", "VEZUSNMP-VIEW-BASED-ACM-MIB", "VEZUIF-MIB"},
        {"VEZUSNMPv2-MIB"}, "Available MIBs:", "Selected MIBs:", nullptr, nullptr);
    std::vector<std::string> left;
    c.get_list(left, SubsetList::left);
    EXPECT_EQ(left, (std::vector<std::string>{"VEZUIF-MIB", "VEZUSNMPv2-MIB",
                                              "VEZUSNMP-VIEW-BASED-ACM-MIB"}));
    snmpmibchild.manage();
    Widget shell = snmpmibchild.xd_rootwidget();
    ASSERT_TRUE(pump_until([&] { return viewable(shell); }));

    // The left list takes 40 per cent, the right one begins at 60.
    const Box top = box(c.members_top_form), l = box(c.set_list_form), r = box(c.subset_list_form);
    // Two pixels are allowed for rounding: in a form 500 wide the left list may measure 198 to 202
    // and the right one begin at 298 to 302.
    EXPECT_NEAR(l.w, top.w * 40 / 100.0, 2);
    EXPECT_NEAR(r.x - top.x, top.w * 60 / 100.0, 2);
    EXPECT_EQ(r.x + r.w, top.x + top.w);

    // Nothing selected: Add and Remove change nothing.
    press(c.add_button);
    press(c.remove_button);
    // Reads the right list afresh into a new vector, so each check sees the state after the last
    // button press.
    auto right = [&] {
        std::vector<std::string> v;
        c.get_list(v, SubsetList::right);
        return v;
    };
    EXPECT_EQ(right(), (std::vector<std::string>{"VEZUSNMPv2-MIB"}));

    // Two selected, in left-list order, the one already chosen skipped; again: no change.
    press(c.left_select_button);
    int selected = 0;
    XtVaGetValues(c.all_scroll, XmNselectedItemCount, &selected, nullptr);
    EXPECT_EQ(selected, 3);
    press(c.left_deselect_button);
    XtVaGetValues(c.all_scroll, XmNselectedItemCount, &selected, nullptr);
    EXPECT_EQ(selected, 0);
    // As a user picks them: button 1 selects the third item alone, button 2 toggles the first
    // one in.
    auto click_item = [&](Widget list, int position, int button) {
        // List positions count from 1, and XmListPosToBounds fails for an item that is not
        // scrolled into view. A failing ASSERT in this lambda leaves the lambda, not the test.
        Position x = 0, y = 0;
        Dimension w = 0, h = 0;
        ASSERT_TRUE(XmListPosToBounds(list, position, &x, &y, &w, &h));
        Position rx = 0, ry = 0;
        XtTranslateCoords(list, static_cast<Position>(x + 5), static_cast<Position>(y + h / 2), &rx,
                          &ry);
        // The click comes from another process through the X server, so it has not reached the
        // list when this returns. Callers have to pump events until the selection shows it.
        ASSERT_EQ(xvfb::run({"xdotool", "mousemove", std::to_string(rx), std::to_string(ry),
                             "click", std::to_string(button)},
                            {{"DISPLAY", server->display()}}),
                  0);
    };
    auto count_selected = [](Widget list) {
        int n = 0;
        XtVaGetValues(list, XmNselectedItemCount, &n, nullptr);
        return n;
    };
    // Clicks on two items in a row are not a double click here.
    XtVaSetValues(c.all_scroll, XmNdoubleClickInterval, 1, nullptr);
    click_item(c.all_scroll, 2, 1);
    ASSERT_TRUE(pump_until([&] { return XmListPosSelected(c.all_scroll, 2); }));
    click_item(c.all_scroll, 3, 1);
    ASSERT_TRUE(pump_until([&] { return XmListPosSelected(c.all_scroll, 3); }));
    EXPECT_EQ(count_selected(c.all_scroll), 1);
    click_item(c.all_scroll, 1, 2);
    ASSERT_TRUE(pump_until([&] { return count_selected(c.all_scroll) == 2; }));
    EXPECT_TRUE(XmListPosSelected(c.all_scroll, 1));
    EXPECT_TRUE(XmListPosSelected(c.all_scroll, 3));
    press(c.add_button);
    // The right list began with VEZUSNMPv2-MIB and gets items 1 and 3 appended. They follow the
    // order of the left list, although item 3 was clicked first.
    const std::vector<std::string> chosen = {"VEZUSNMPv2-MIB", "VEZUIF-MIB",
                                             "VEZUSNMP-VIEW-BASED-ACM-MIB"};
    EXPECT_EQ(right(), chosen);
    press(c.add_button);
    EXPECT_EQ(right(), chosen);
    // Add copies: the left list still has its three items.
    EXPECT_EQ(items(c.all_scroll).size(), 3u);
    EXPECT_FALSE(shot(shell, "add-snmp-mibs").empty());

    // Select All on the right, then Remove of one.
    press(c.right_select_button);
    XtVaGetValues(c.members_scroll, XmNselectedItemCount, &selected, nullptr);
    EXPECT_EQ(selected, 3);
    press(c.right_deselect_button);
    // Position 1 is VEZUSNMPv2-MIB, and False selects it without calling the list's selection
    // callbacks.
    XmListSelectPos(c.members_scroll, 1, False);
    press(c.remove_button);
    EXPECT_EQ(right(), (std::vector<std::string>{"VEZUIF-MIB", "VEZUSNMP-VIEW-BASED-ACM-MIB"}));
    c.remove("not there", SubsetList::right);
    EXPECT_EQ(right().size(), 2u);
    EXPECT_FALSE(c.is_empty(SubsetList::right));

    // OK adds to the SNMP dialog's MIB list only what it lacks, and pops the chooser down.
    list_add_once(snmp_config_dialog.mib_list, "VEZUIF-MIB");
    // With nothing selected on the right, the result below shows that OK hands over the whole list
    // and not a selection. VEZUIF-MIB was put into the MIB list beforehand and must not appear
    // twice.
    XmListDeselectAllItems(c.members_scroll);
    XtCallCallbacks(XmMessageBoxGetChild(snmpmibchild.mib_template, XmDIALOG_OK_BUTTON),
                    XmNactivateCallback, nullptr);
    EXPECT_EQ(items(snmp_config_dialog.mib_list),
              (std::vector<std::string>{"VEZUIF-MIB", "VEZUSNMP-VIEW-BASED-ACM-MIB"}));
    EXPECT_TRUE(pump_until([&] { return !viewable(shell); }));
    EXPECT_EQ(right().size(), 2u); // the chooser keeps its items

    // The RPC chooser comes up the same way; Cancel pops it down.
    rpcagentchild.reset({"rpc-agent-a", "rpc-agent-b"}, {}, "All RPC Agents:", "Chosen:", nullptr,
                        nullptr);
    rpcagentchild.manage();
    Widget rpc_shell = rpcagentchild.xd_rootwidget();
    ASSERT_TRUE(pump_until([&] { return viewable(rpc_shell); }));
    EXPECT_FALSE(shot(rpc_shell, "add-rpc-agents").empty());
    XtCallCallbacks(XmMessageBoxGetChild(rpcagentchild.rpc_agent_template, XmDIALOG_CANCEL_BUTTON),
                    XmNactivateCallback, nullptr);
    EXPECT_TRUE(pump_until([&] { return !viewable(rpc_shell); }));
}

TEST_F(ObjeditForms, AgentTableSelectionFollowsTheUsersRights) {
    // A row to select; the rules read the number of selected rows.
    std::vector<std::string> row = {"SNMP", "dev", "/cmipsnmpProxyAgentId=\"dev\""};
    // The cells point into the strings of row, which therefore has to stay unchanged until
    // add_filled_row has taken them.
    std::vector<unsigned char*> cells;
    for (std::string& c : row)
        cells.push_back(reinterpret_cast<unsigned char*>(c.data()));
    agent_table.add_filled_row(0, cells.data(), 3);
    // Change depends on the selection alone. Delete needs a selected row and also the create mode
    // or the modify right: the first row has neither and leaves it off, the next two have one
    // each.
    struct Case {
        bool create, modify, selected;
        bool change, del;
    } cases[] = {
        {false, false, true, true, false},
        {false, true, true, true, true},
        {true, false, true, true, true},
        {false, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.create << c.modify << c.selected);
        create_node = c.create;
        modify_desc_agent_type_status_access = c.modify;
        if (c.selected)
            agent_table.select_row(0);
        else
            agent_table.deselect_all();
        ASSERT_EQ(agent_table.get_num_selected(), c.selected ? 1 : 0);
        // Called by hand after the selection is set from code, so that the buttons are worked out
        // again from the flags of this row.
        table_selected_cb(agent_table_widget, nullptr, nullptr);
        EXPECT_EQ(XtIsSensitive(object_config_tool.change_button) != 0, c.change);
        EXPECT_EQ(XtIsSensitive(object_config_tool.delete_button) != 0, c.del);
    }
    // Clears the selection and both rights, which turns Change off again. Only then does its
    // turning on further down prove that the click went through.
    agent_table.deselect_all();
    create_node = false;
    modify_desc_agent_type_status_access = false;
    table_selected_cb(agent_table_widget, nullptr, nullptr);

    // A user's click on the row goes through the table's own selection to the same rules.
    ASSERT_TRUE(kits::tab_manager_show(object_config_tool.tab_mgr, 0));
    ASSERT_TRUE(pump_until([] { return viewable(agent_table_widget); }));
    settle();
    // The cells are drawn in the matrix's clip child, and the cell position found below is
    // translated from that widget. Taking the matrix itself would shift the click by the clip's
    // offset.
    Widget clip = XtNameToWidget(agent_table_widget, "clip");
    ASSERT_NE(clip, nullptr);
    int cx = 0, cy = 0;
    ASSERT_TRUE(XbaeMatrixRowColToXY(agent_table_widget, 0, 1, &cx, &cy));
    Position rx = 0, ry = 0;
    XtTranslateCoords(clip, static_cast<Position>(cx + 5), static_cast<Position>(cy + 5), &rx, &ry);
    ASSERT_EQ(
        xvfb::run({"xdotool", "mousemove", std::to_string(rx), std::to_string(ry), "click", "1"},
                  {{"DISPLAY", server->display()}}),
        0);
    EXPECT_TRUE(pump_until([] { return XtIsSensitive(object_config_tool.change_button); }));
    EXPECT_EQ(agent_table.get_num_selected(), 1);
    // The rights were cleared above, so a selected row opens Change but not Delete, as in the
    // first case of the table.
    EXPECT_FALSE(XtIsSensitive(object_config_tool.delete_button));
    agent_table.deselect_all();
    table_selected_cb(agent_table_widget, nullptr, nullptr);
}

// Configure Default adds the node's own agent of the protocol shown: never with CMIP shown,
// else under the user's rights.
TEST_F(ObjeditForms, ConfigureDefaultFollowsTheProtocolShown) {
    ObjectConfig& w = object_config_tool;
    // The CMIP row has both rights and still expects the button off, so the protocol outweighs
    // them. SNMP and RPC have one right each, which is enough, and MIS has none.
    struct Case {
        Widget shown;
        bool create, modify, sensitive;
    } cases[] = {
        {w.cmip_agent_button, true, true, false},
        {w.snmp_agent_button, false, true, true},
        {w.rpc_agent_button, true, false, true},
        {w.mis_agent_button, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(XtName(c.shown));
        create_node = c.create;
        modify_desc_agent_type_status_access = c.modify;
        // Setting the menu history changes the protocol shown but does not run the button's
        // callback, so protocol_change_cb is called by hand afterwards.
        XtVaSetValues(w.protocol_option_menu, XmNmenuHistory, c.shown, nullptr);
        ObjectConfig::protocol_change_cb(c.shown, &w, nullptr);
        EXPECT_EQ(XtIsSensitive(w.add_default_button) != 0, c.sensitive);
    }
    create_node = false;
    modify_desc_agent_type_status_access = false;
    XtVaSetValues(w.protocol_option_menu, XmNmenuHistory, w.snmp_agent_button, nullptr);
    XtSetSensitive(w.add_default_button, True);
}

TEST_F(ObjeditForms, NamePicksReachTheAgentsOnlyFromTheList) {
    // The hook below stores into this local by reference, so it has to be taken out again before
    // the test ends.
    std::vector<std::pair<ProtocolType, std::string>> picked;
    agent_hooks().fill_defaults = [&](ProtocolType kind, const std::string& name) {
        picked.emplace_back(kind, name);
    };
    // The wrapper puts the newest item first: after mis-b and mis-a the list shows mis-a at 0 and
    // mis-b at 1. This is why the pick of position 1 below expects mis-b.
    XrtComboWrap mis(mis_config_dialog.mis_name_combo);
    mis.add_item("mis-b");
    mis.add_item("mis-a");
    mis.set();
    XrtComboWrap cmip(cmip_config_dialog.entity_name_combo);
    cmip.add_item("entity-1");
    cmip.set();

    // A zeroed event is enough here, as the cases differ only in whether there is one at all.
    XEvent event{};
    auto pick = [&](Widget combo, XtCallbackProc cb, XtPointer form, int position, int reason,
                    XEvent* ev) {
        // The call data counts positions from 0 while the Motif list counts from 1, hence the + 1
        // in the selection. A position of -1 leaves nothing selected.
        Widget list = kits::pick_combo_list(combo);
        XmListDeselectAllItems(list);
        if (position >= 0)
            XmListSelectPos(list, position + 1, False);
        kits::PickComboCallbackStruct call{reason, ev, position, list};
        cb(combo, form, &call);
    };
    pick(mis_config_dialog.mis_name_combo, &MisConfig::mis_name_selected_cb, &mis_config_dialog, 1,
         kits::pick_combo_choice_reason, &event);
    pick(cmip_config_dialog.entity_name_combo, &CmipConfig::cmip_name_selected_cb,
         &cmip_config_dialog, 0, kits::pick_combo_choice_reason, &event);
    // Not a pick from the list: another reason, no event, no position.
    pick(mis_config_dialog.mis_name_combo, &MisConfig::mis_name_selected_cb, &mis_config_dialog, 0,
         kits::pick_combo_choice_reason + 1, &event);
    pick(mis_config_dialog.mis_name_combo, &MisConfig::mis_name_selected_cb, &mis_config_dialog, 0,
         kits::pick_combo_choice_reason, nullptr);
    pick(mis_config_dialog.mis_name_combo, &MisConfig::mis_name_selected_cb, &mis_config_dialog, -1,
         kits::pick_combo_choice_reason, &event);
    // Drops the hook that refers to picked. The three refused calls above add nothing to it: a
    // pick of position 0 would have shown up as mis-a.
    agent_hooks().fill_defaults = nullptr;
    EXPECT_EQ(picked, (std::vector<std::pair<ProtocolType, std::string>>{{MIS, "mis-b"},
                                                                         {CMIP, "entity-1"}}));
}

TEST_F(ObjeditForms, WindowManagerCloseOfAnAgentDialogRunsItsCancel) {
    Widget shell = snmp_config_dialog.xd_rootwidget();
    XtPopup(shell, XtGrabNone);
    ASSERT_TRUE(pump_until([&] { return viewable(shell); }));
    // Builds the message a window manager sends when the user closes a window: WM_PROTOCOLS as the
    // type and WM_DELETE_WINDOW as the first data item. Format 32 makes the server treat the data
    // as the long values in data.l.
    XClientMessageEvent m{};
    m.type = ClientMessage;
    m.window = XtWindow(shell);
    m.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    m.format = 32;
    m.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    m.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is this program. It then arrives through the normal event loop in the wait
    // below.
    XSendEvent(display, XtWindow(shell), False, NoEventMask, reinterpret_cast<XEvent*>(&m));
    EXPECT_TRUE(pump_until([&] { return !viewable(shell); }));
}

// The error boxes shown now on `parent`, oldest first.
std::vector<Widget> error_boxes(Widget parent) {
    std::vector<Widget> boxes;
    // Xt keeps popup shells in a list of their own, apart from the normal children, and only the
    // private core part of the widget reaches it.
    for (Cardinal i = 0; i < parent->core.num_popups; ++i) {
        Widget shell = parent->core.popup_list[i];
        Widget box = XtNameToWidget(shell, "ErrorDialog");
        // A shell can outlast its closed box in the popup list, so only managed boxes count as
        // shown.
        if (box != nullptr && XtIsManaged(box))
            boxes.push_back(box);
    }
    return boxes;
}

// Unlike press, this passes a filled call structure with the activate reason, for callbacks that
// read it. Its event is null.
void press_ok(Widget box) {
    XmAnyCallbackStruct call{XmCR_ACTIVATE, nullptr};
    XtCallCallbacks(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON), XmNactivateCallback, &call);
}

TEST_F(ObjeditForms, ANestedErrorReportAndTheOneBelowCloseOnlyTheirOwnBoxes) {
    // Xt timer callbacks are plain function pointers, so these lambdas cannot capture. What they
    // share is static instead and is set anew at the start of the test.
    static Widget parent;
    static std::vector<std::string> steps;
    parent = object_config_tool.objedit_dialog;
    steps.clear();
    // While the first report waits, a second one comes (as the loss of the MIS does); while
    // that one waits, the first is answered, then the second.
    XtAppAddTimeOut(
        app_context, 50,
        [](XtPointer, XtIntervalId*) {
            // Has to be set before the second error_dialog, which does not return until its box is
            // answered. It fires inside that nested wait, about 100 ms after the start, when both
            // boxes are up.
            XtAppAddTimeOut(
                app_context, 50,
                [](XtPointer, XtIntervalId*) {
                    std::vector<Widget> boxes = error_boxes(parent);
                    steps.push_back("open " + std::to_string(boxes.size()));
                    if (boxes.size() != 2) {
                        // Every box answered, so that the waits end and the steps tell.
                        for (Widget box : boxes)
                            press_ok(box);
                        return;
                    }
                    // Answers the older box while the newer one still waits. Its box closes at
                    // once, but its error_dialog cannot return yet, because the second call runs
                    // on top of it on the stack.
                    press_ok(boxes[0]);
                    steps.push_back("after first OK " + std::to_string(error_boxes(parent).size()));
                    EXPECT_EQ(error_boxes(parent), std::vector<Widget>{boxes[1]});
                    press_ok(boxes[1]);
                },
                nullptr);
            error_dialog(parent, "second", cancel_error, cancel_error);
            steps.push_back("second done");
        },
        nullptr);
    error_dialog(parent, "first", cancel_error, cancel_error);
    steps.push_back("first done");
    // The nesting fixes the order: the second call returns first, though it was answered last, and
    // the first returns only once the timer callback above it has ended.
    EXPECT_EQ(steps, (std::vector<std::string>{"open 2", "after first OK 1", "second done",
                                               "first done"}));
    EXPECT_TRUE(error_boxes(parent).empty());
}

} // namespace
