// The user-data editors of the stored-data page on a private Xvfb: rows and captions of sets
// and plain attributes, groups added and removed, and the delete dialog cleared with the page;
// the header's types menu kept to the node's kind; and the coordinates and array settings read
// back from their fields.
#include <gtest/gtest.h>

// The management API before the X headers: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include "graphapi/qx_topo_platform.h"
#include "header.h"
#include "objedit_startup.h"
#include "pages.h"
#include "user_data.h"

#include "xvfb_session.h"

#include <X11/IntrinsicP.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<xvfb::Session> x_server;

std::string label_of(Widget w) {
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    char* text = nullptr;
    std::string out;
    if (s && XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) && text) {
        out = text;
        XtFree(text);
    }
    XmStringFree(s);
    return out;
}

// The captions of an editor's rows, in order.
std::vector<std::string> captions(const UserData& ud) {
    std::vector<std::string> out;
    const auto* cw = reinterpret_cast<CompositeWidget>(ud.caption);
    for (Cardinal i = 0; i < cw->composite.num_children; ++i) {
        Widget child = cw->composite.children[i];
        if (!child->core.being_destroyed && !XmIsTextField(child))
            out.push_back(label_of(child));
    }
    return out;
}

class StoredDataAndHeader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        x_server = std::make_unique<xvfb::Session>();
        ASSERT_FALSE(x_server->display().empty());
        ::setenv("DISPLAY", x_server->display().c_str(), 1);
        static char name[] = "qx_objedit";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        create_node = true; // editable
        init_gui(argc, argv);
        XtRealizeWidget(root_widget);
        object_page = std::make_unique<ObjectPage>(&object_config_tool);
    }
    void TearDown() override { object_page->clear_page(); }

    UserData& add(const std::vector<std::string>& members, const std::vector<std::string>& values,
                  char is_set) {
        const int groups = members.empty() ? 0 : static_cast<int>(values.size() / members.size());
        object_page->add_user_data("udPairs", members, values, groups, is_set);
        return *object_page->editors().back();
    }
};

TEST_F(StoredDataAndHeader, ASetOfPairsShowsNumberedGroupsThatAreAddedAndRemoved) {
    UserData& ud = add({"number", "label"}, {"1", "a", "2", "b", "3", "c"}, 1);
    EXPECT_EQ(captions(ud), (std::vector<std::string>{"number[1]", "label[1]", "number[2]",
                                                      "label[2]", "number[3]", "label[3]"}));
    EXPECT_TRUE(XtIsSensitive(ud.add_button));
    EXPECT_EQ(label_of(ud.title_label), "udPairs");

    UserData::ud_add_cb(ud.add_button, &ud, nullptr);
    EXPECT_EQ(ud.get_num_of_groups(), 4);
    EXPECT_EQ(captions(ud).back(), "label[4]");
    EXPECT_EQ(ud.get_userdata(), (std::vector<std::string>{"1", "a", "2", "b", "3", "c", "", ""}));
    EXPECT_EQ(object_page->changed, 1);

    // Groups 1 and 3 of four go; the others keep their values and are numbered again.
    ud.remove_data({1, 3, 7});
    EXPECT_EQ(ud.get_userdata(), (std::vector<std::string>{"2", "b", "", ""}));
    EXPECT_EQ(captions(ud),
              (std::vector<std::string>{"number[1]", "label[1]", "number[2]", "label[2]"}));
    ud.remove_data({1, 2});
    EXPECT_EQ(ud.get_num_of_groups(), 1); // an empty group again
    EXPECT_EQ(ud.get_userdata(), (std::vector<std::string>{"", ""}));
}

TEST_F(StoredDataAndHeader, APlainValueHasOneRowAndNewlinesShowAsBlanks) {
    UserData& ud = add({""}, {"first\nsecond"}, 0);
    EXPECT_EQ(captions(ud), std::vector<std::string>{" "});
    EXPECT_EQ(ud.get_userdata(), std::vector<std::string>{"first second"});
    EXPECT_FALSE(XtIsSensitive(ud.add_button));
    EXPECT_FALSE(XtIsSensitive(ud.del_button));

    // A sequence with fewer values than members leaves the last rows empty.
    UserData& pair = add({"number", "label"}, {"5"}, 0);
    EXPECT_EQ(captions(pair), (std::vector<std::string>{"number", "label"}));
    EXPECT_EQ(pair.get_userdata(), (std::vector<std::string>{"5", ""}));

    EXPECT_EQ(UserData::frame_text("legacy.note"), "legacy.note - KVN Backward Compatibility Data");
}

TEST_F(StoredDataAndHeader, TheDeleteDialogGoesWhenThePageIsCleared) {
    UserData& ud = add({""}, {"x", "y", "z"}, 1);
    UserData::ud_del_cb(ud.del_button, &ud, nullptr);
    EXPECT_EQ(current_user_data, &ud);
    int count = 0;
    XtVaGetValues(del_obj_desc_dialog.del_list, XmNitemCount, &count, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(XtIsManaged(del_obj_desc_dialog.del_template));

    object_page->clear_page();
    EXPECT_EQ(current_user_data, nullptr);
    EXPECT_FALSE(XtIsManaged(del_obj_desc_dialog.del_template));
    XtVaGetValues(del_obj_desc_dialog.del_list, XmNitemCount, &count, nullptr);
    EXPECT_EQ(count, 0);
}

} // namespace

namespace {

// The header on the same window: the types menu restricted to the node's kind.
TEST_F(StoredDataAndHeader, TheTypesMenuOffersOnlyTypesOfTheNodesKind) {
    QXTopoPlatform& p = QXTopoPlatform::instance();
    p.remember_type("Device", {});
    p.remember_type("Router", {{"Device"}, {}, {}});
    p.remember_type("Link", {});
    p.remember_type("Array", {});
    p.remember_type("Container", {{}, {"Device"}, {}});
    Header h(&object_config_tool);
    for (const char* type : {"Device", "Router", "Link", "Array", "Container"}) {
        XmString s = XmStringCreateLocalized(const_cast<char*>(type));
        XtVaCreateManagedWidget(type, xmPushButtonWidgetClass, object_config_tool.type_pulldown,
                                XmNlabelString, s, nullptr);
        XmStringFree(s);
        h.types.emplace_back(QXTopoTypeDn("mis.example", type), nullptr);
    }
    h.build_widget_list(object_config_tool.type_pulldown);
    ASSERT_EQ(h.menu_items.size(), 5u);
    auto sensitive = [&h] {
        std::vector<std::string> on;
        for (Widget w : h.menu_items)
            if (XtIsSensitive(w))
                on.push_back(XtName(w));
        return on;
    };
    h.update_types("Router");
    EXPECT_EQ(h.get_current_type_name(), "Router");
    EXPECT_EQ(sensitive(), (std::vector<std::string>{"Device", "Router"}));
    h.update_types("Container");
    EXPECT_EQ(sensitive(), std::vector<std::string>{"Container"});
    h.set_types_sensitivity(0);
    EXPECT_TRUE(sensitive().empty());
    // An unknown type leaves the menu as it was.
    h.update_types("NoSuchType");
    EXPECT_TRUE(sensitive().empty());
}

// The messages of the error reports answered so far, each answered with OK when it shows.
std::vector<std::string> answered;
bool answering = false;

// Runs only while the tool waits in a loop of its own for an answer, every 20 ms: answers each
// report shown. A wait in which no report shows for 30 seconds ends the test program, which
// would otherwise wait for ever.
void answer_reports(XtPointer, XtIntervalId*) {
    using clock = std::chrono::steady_clock;
    static clock::time_point last, unanswered_since;
    const clock::time_point now = clock::now();
    if (now - last > std::chrono::seconds(1))
        unanswered_since = now; // no loop ran in between: a new wait
    last = now;
    bool shown = false;
    Widget parent = object_config_tool.objedit_dialog;
    for (Cardinal i = 0; i < parent->core.num_popups; ++i) {
        Widget box = XtNameToWidget(parent->core.popup_list[i], "ErrorDialog");
        if (box == nullptr || !XtIsManaged(box))
            continue;
        shown = true;
        XmString s = nullptr;
        XtVaGetValues(box, XmNmessageString, &s, nullptr);
        char* text = nullptr;
        if (s && XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) && text) {
            answered.emplace_back(text);
            XtFree(text);
        }
        XmStringFree(s);
        XmAnyCallbackStruct call{XmCR_ACTIVATE, nullptr};
        XtCallCallbacks(XmMessageBoxGetChild(box, XmDIALOG_OK_BUTTON), XmNactivateCallback, &call);
    }
    if (shown) {
        unanswered_since = now;
    } else if (now - unanswered_since > std::chrono::seconds(30)) {
        std::fprintf(stderr, "the tool waits for an answer, but no error report showed in 30 s\n");
        std::_Exit(1);
    }
    XtAppAddTimeOut(app_context, 20, answer_reports, nullptr);
}

// Answers the reports of the test from now on.
void answer_from_now() {
    answered.clear();
    if (!answering)
        XtAppAddTimeOut(app_context, 20, answer_reports, nullptr);
    answering = true;
}

TEST_F(StoredDataAndHeader, AViewTypeIsRefusedForADeviceAndTheTypeKept) {
    QXTopoPlatform& p = QXTopoPlatform::instance();
    p.remember_type("Device", {});
    p.remember_type("Router", {{"Device"}, {}, {}});
    p.remember_type("Container", {{}, {"Device"}, {}});
    header = std::make_unique<Header>(&object_config_tool);
    for (const char* type : {"Device", "Router", "Container"})
        header->types.emplace_back(QXTopoTypeDn("mis.example", type), nullptr);
    header->update_types("Router");
    answer_from_now();

    char container[] = "Container";
    type_menu_cb(nullptr, container, nullptr);
    // Message 901; the compound string reads back up to its line break.
    EXPECT_EQ(answered, std::vector<std::string>{"Cannot change type as"});
    EXPECT_EQ(header->get_current_type_name(), "Router");
    EXPECT_TRUE(header->type_changed);

    char device[] = "Device";
    type_menu_cb(nullptr, device, nullptr);
    EXPECT_EQ(answered.size(), 1u);
    EXPECT_EQ(header->get_current_type_name(), "Device");
    EXPECT_EQ(label_of(object_config_tool.type_menu_cascade), "Device");
    header.reset();
}

} // namespace

namespace {

void set_field(Widget w, const char* text) {
    XmTextFieldSetString(w, const_cast<char*>(text));
}

TEST_F(StoredDataAndHeader, CoordinatesPageShowsDegreesAndNoticesAChange) {
    CoordPage page(&object_config_tool);
    page.set_coord(QXTopoNode::Location{40, 60, 0});
    page.set_coord(QXTopoNode::GeoLocation{-12.5, 48.25});
    char* ew = XmTextFieldGetString(object_config_tool.ewmm);
    EXPECT_STREQ(ew, "30");
    XtFree(ew);
    EXPECT_TRUE(XmToggleButtonGetState(object_config_tool.westbutton));
    EXPECT_EQ(page.get_geo(), (QXTopoNode::GeoLocation{-12.5, 48.25}));

    // Typing the same values again is no change; a hundredth of a second is.
    set_field(object_config_tool.xvaltextfield, "41");
    set_field(object_config_tool.xvaltextfield, " 40");
    page.coord_changed();
    EXPECT_EQ(page.changed, 0);
    set_field(object_config_tool.nsssss, "0.01");
    page.coord_changed();
    EXPECT_EQ(page.changed, 1);
    set_field(object_config_tool.yvaltextfield, "abc");
    EXPECT_EQ(page.get_coord(), (QXTopoNode::Location{40, 0, 0}));
}

TEST_F(StoredDataAndHeader, ArraySettingsReadBackWithTheirRules) {
    DisplayPage page(&object_config_tool);
    page.set_array({"a", "b"}, {"c"}, QXTopoNode::COLUMNS, 3, {7, 30});
    std::vector<std::string> visible, hidden;
    QXTopoNode::ArrayOrientation orientation = QXTopoNode::ROWS;
    unsigned long columns = 0;
    QXTopoNode::ArrayCellSize cell;
    page.get_array(visible, hidden, orientation, columns, cell);
    EXPECT_EQ(visible, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(hidden, std::vector<std::string>{"c"});
    EXPECT_EQ(orientation, QXTopoNode::COLUMNS);
    EXPECT_EQ(columns, 3u);
    EXPECT_EQ(cell, (QXTopoNode::ArrayCellSize{7, 30}));
    EXPECT_EQ(label_of(object_config_tool.layout_label), "Columns");

    // A custom width below 1 is reported and written as 1; a custom column count of 0 is 0.
    set_field(object_config_tool.array_cell_chars, "0");
    set_field(object_config_tool.array_num_col_chars, "0");
    answer_from_now();
    page.get_array(visible, hidden, orientation, columns, cell);
    EXPECT_EQ(answered, std::vector<std::string>{"Custom cell width must be greater than 0!"});
    EXPECT_EQ(cell.width, 1);
    EXPECT_EQ(columns, 0u);

    // Neither cell toggle set: the width is 0 (as wide as the longest label).
    XmToggleButtonSetState(object_config_tool.array_cell_custom, False, False);
    XmToggleButtonSetState(object_config_tool.array_cell_fit, False, False);
    page.get_array(visible, hidden, orientation, columns, cell);
    EXPECT_EQ(cell.width, 0);

    page.set_array_defaults();
    page.get_array(visible, hidden, orientation, columns, cell);
    EXPECT_EQ(orientation, QXTopoNode::ROWS);
    EXPECT_EQ(columns, 0u);
    EXPECT_EQ(cell, (QXTopoNode::ArrayCellSize{0, 25}));
}

std::vector<std::string> items_of(Widget list) {
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        char* text = nullptr;
        if (XmStringGetLtoR(items[i], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text) && text) {
            out.emplace_back(text);
            XtFree(text);
        }
    }
    return out;
}

TEST_F(StoredDataAndHeader, MemberButtonsMoveOneItemAndShowStopsAtTheMaximum) {
    ObjectConfig& w = object_config_tool;
    display_page = std::make_unique<DisplayPage>(&w);
    display_page->set_monitor({}, {"a", "b", "c"}, 1, 0);
    w.monitor_add_cb(nullptr, nullptr); // nothing selected: nothing moves, nothing changes
    EXPECT_EQ(display_page->changed, 0);
    XmListSelectPos(w.hide_members_list, 2, False);
    w.monitor_add_cb(nullptr, nullptr);
    EXPECT_EQ(items_of(w.show_members_list), std::vector<std::string>{"b"});
    EXPECT_EQ(items_of(w.hide_members_list), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(display_page->changed, 1);

    // One more than the maximum is refused with its number; the page still counts as changed.
    display_page->changed = 0;
    XmListSelectPos(w.hide_members_list, 1, False);
    answer_from_now();
    w.monitor_add_cb(nullptr, nullptr);
    EXPECT_EQ(answered, std::vector<std::string>{"Can only show 1"});
    EXPECT_EQ(items_of(w.show_members_list), std::vector<std::string>{"b"});
    EXPECT_EQ(display_page->changed, 1);

    XmListSelectPos(w.show_members_list, 1, False);
    w.monitor_remove_cb(nullptr, nullptr);
    EXPECT_EQ(items_of(w.hide_members_list), (std::vector<std::string>{"a", "c", "b"}));

    // Arrays have no maximum; Up and Down swap with the neighbour and stop at the ends.
    display_page->set_array({"x", "y", "z"}, {"p"}, QXTopoNode::ROWS, 0, {0, 25});
    XmListSelectPos(w.array_hide_list, 1, False);
    w.array_show_cb(nullptr, nullptr);
    EXPECT_EQ(items_of(w.array_show_list), (std::vector<std::string>{"x", "y", "z", "p"}));
    XmListSelectPos(w.array_show_list, 4, False);
    w.array_move_up_cb(nullptr, nullptr);
    EXPECT_EQ(items_of(w.array_show_list), (std::vector<std::string>{"x", "y", "p", "z"}));
    w.array_move_down_cb(nullptr, nullptr);
    w.array_move_down_cb(nullptr, nullptr); // already last
    EXPECT_EQ(items_of(w.array_show_list), (std::vector<std::string>{"x", "y", "z", "p"}));
    XmListDeselectAllItems(w.array_show_list);
    XmListSelectPos(w.array_show_list, 1, False);
    w.array_move_up_cb(nullptr, nullptr); // already first
    EXPECT_EQ(items_of(w.array_show_list).front(), "x");

    // The layout label follows the orientation toggles.
    XmToggleButtonSetState(w.array_orient_horiz, False, False);
    w.array_orientation_changed_cb(nullptr, nullptr);
    EXPECT_EQ(label_of(w.layout_label), "Columns");
    display_page.reset();
}

} // namespace
