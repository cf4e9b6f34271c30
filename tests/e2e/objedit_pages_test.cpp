// qx_objedit's property pages for a real node, against the emulator and qx_netmapd reading a
// GDMO document of user-data attributes (beside the shipped documents, through
// QX_GDMO_DOCUMENTS): the coordinates in degrees, minutes and seconds, the display settings
// and one editor per user-data attribute of the node's type, each page photographed.
#include "objedit_pages_fixture.h"

#include <string>
#include <vector>

namespace {

class ObjeditPages : public e2e::ObjeditPagesFixture {
protected:
    // What the pages showed last before the tool took input, as it traces them from the
    // widgets: the coordinate fields, the display settings, each user-data editor's rows.
    struct Shown {
        std::string coordinates, display;
        std::vector<std::string> user_data;
    };
    Window open_showing(e2e::Process& tool, Shown& shown) {
        if (!type_login())
            return 0;
        const e2e::Deadline deadline(wait_ms);
        std::string line;
        for (;;) {
            if (deadline.passed() || !tool.read_line(line, deadline.left_ms())) {
                ADD_FAILURE() << "the tool did not trace \"ready\" within " << wait_ms
                              << " ms; its last lines:\n"
                              << tool.recent_output();
                return 0;
            }
            if (line == "ready")
                break;
            const std::size_t blank = line.find(' ');
            const std::string what = line.substr(0, blank),
                              rest = blank == std::string::npos ? "" : line.substr(blank + 1);
            if (what == "coordinates")
                shown = {rest, {}, {}};
            else if (what == "display")
                shown.display = rest;
            else if (what == "user-data")
                shown.user_data.push_back(rest);
        }
        return window("Netglass - Object Properties");
    }
};

TEST_F(ObjeditPages, ANodesPagesShowItsCoordinatesDisplayAndUserData) {
    const std::vector<std::string> user_data = {
        label("udNote"),  label("udCount"),   label("udFlag"),  label("udPair"),
        label("udPairs"), label("udTriples"), label("udNames"), label("legacydotSIGNnote")};
    ASSERT_NO_FATAL_FAILURE(make_type("Router", {"Device"}, {}, user_data));
    ASSERT_NO_FATAL_FAILURE(make_type(
        "Switch", {"Device"}, {},
        {label("udNote"), label("udPairs"), label("udFlag"), label("legacydotSIGNnote")}));
    ASSERT_NO_FATAL_FAILURE(make_type("Monitor", {}, {"Router"}, {}));
    ASSERT_NO_FATAL_FAILURE(make_type("Site", {}, {"Router", "Switch", "Monitor"}, {}));
    const QXTopoNodeDn site = make("site1", "Site", {});
    const QXTopoNodeDn r1 = make("r1", "Router", {site});
    QXTopoNode node(r1);
    ASSERT_TRUE(node.load_all_attributes());
    ASSERT_TRUE(node.set_location(site, {40, 60, 0}));
    ASSERT_TRUE(node.set_geo_location({48.25, -12.5}, 0)); // longitude, latitude
    ASSERT_TRUE(node.set_propagation(0));
    const std::vector<QXTopoNode::UserDatum> data = {
        {label("udNote"), value("udNote", "\"first\nsecond\"")},
        {label("udCount"), value("udCount", "7")},
        {label("udPairs"), value("udPairs", "{{1,\"a\"},{2,\"b\"},{3,\"c\"}}")},
        {label("udNames"), value("udNames", "{\"x\",\"y\"}")},
        {label("legacydotSIGNnote"), value("legacydotSIGNnote", "\"old\"")},
    };
    for (const auto& d : data)
        ASSERT_TRUE(d.value.has_value()) << d.name;
    ASSERT_TRUE(node.set_user_data(data));
    QXStatus s = node.store_all_attributes();
    ASSERT_TRUE(s) << s;

    e2e::Process& tool = start({"-id", std::to_string(r1.id())});
    Shown shown;
    const Window main = open_showing(tool, shown);
    ASSERT_NE(main, 0u);
    // Latitude -12.5 is 12 degrees 30 minutes south, longitude 48.25 is 48 degrees 15 east.
    EXPECT_EQ(shown.coordinates, "40 60 12 30 0.00 S 48 15 0.00 E");
    // A device: propagation off, no monitor, array or background rows.
    EXPECT_EQ(shown.display, "propagate off");
    // Each attribute of the type in its order; a newline shows as a blank, the earlier
    // product's attribute is marked, a set's rows are numbered by group.
    EXPECT_EQ(
        shown.user_data,
        (std::vector<std::string>{
            "udNote:  =first second;", "udCount:  =7;", "udFlag:  =;", "udPair: number=; label=;",
            "udPairs: number[1]=1; label[1]=a; number[2]=2; label[2]=b; number[3]=3; "
            "label[3]=c;",
            "udTriples: slot[1]=; port[1]=; owner[1]=;", "udNames: [1]=x; [2]=y;",
            "legacy.note - KVN Backward Compatibility Data:  =old;"}));
    EXPECT_FALSE(shot(main, "pages-agents").empty());
    EXPECT_FALSE(shot_after_click(tool, main, 135, 211, "display_scroll", "pages-display").empty());
    EXPECT_FALSE(
        shot_after_click(tool, main, 215, 211, "coord_scroll", "pages-coordinates").empty());
    EXPECT_FALSE(
        shot_after_click(tool, main, 296, 211, "descr_scroll", "pages-stored-data").empty());
    ASSERT_TRUE(ui_->close(main));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    EXPECT_EQ(errors(), "");

    // Four editors: a set of pairs with three groups in six rows, the earlier product's
    // attribute and two left empty.
    const QXTopoNodeDn s1 = make("s1", "Switch", {site});
    QXTopoNode sw(s1);
    ASSERT_TRUE(sw.load_all_attributes());
    ASSERT_TRUE(sw.set_user_data({data[2], data[4]}));
    ASSERT_TRUE(sw.store_all_attributes());
    e2e::Process& again = start({"-id", std::to_string(s1.id())});
    const Window second = open_showing(again, shown);
    ASSERT_NE(second, 0u);
    // No geographic location stored: 0 degrees north and east (after x and y, which the map
    // chose).
    const std::size_t after_xy = shown.coordinates.find(' ', shown.coordinates.find(' ') + 1);
    EXPECT_EQ(shown.coordinates.substr(after_xy + 1), "0 0 0.00 N 0 0 0.00 E") << shown.coordinates;
    EXPECT_EQ(shown.user_data,
              (std::vector<std::string>{
                  "udNote:  =;",
                  "udPairs: number[1]=1; label[1]=a; number[2]=2; label[2]=b; number[3]=3; "
                  "label[3]=c;",
                  "udFlag:  =;", "legacy.note - KVN Backward Compatibility Data:  =old;"}));
    EXPECT_FALSE(
        shot_after_click(again, second, 296, 211, "descr_scroll", "pages-stored-data-pairs")
            .empty());
    ASSERT_TRUE(ui_->close(second));
    ASSERT_NO_FATAL_FAILURE(ends_with(again, 0));
    EXPECT_EQ(errors(), "");

    // A monitor's display page: its members by name, visible and hidden.
    const QXTopoNodeDn mon = make("watch", "Monitor", {site});
    make("m1", "Router", {mon});
    const QXTopoNodeDn m2 = make("m2", "Router", {mon});
    QXTopoNode monitor(mon);
    ASSERT_TRUE(monitor.load_all_attributes());
    ASSERT_TRUE(monitor.set_monitor_visible_children({m2}));
    ASSERT_TRUE(monitor.store_all_attributes());
    ASSERT_TRUE(monitor.set_monitor_rotation(30, 0));
    ASSERT_TRUE(monitor.store_all_attributes());
    e2e::Process& third = start({"-id", std::to_string(mon.id())});
    const Window watched = open_showing(third, shown);
    ASSERT_NE(watched, 0u);
    // A view: its background rows show too, empty.
    EXPECT_EQ(shown.display,
              "propagate on monitor shown [m2] hidden [m1] rotation 30 background [] map []");
    EXPECT_FALSE(
        shot_after_click(third, watched, 135, 211, "display_scroll", "pages-display-monitor")
            .empty());
    ASSERT_TRUE(ui_->close(watched));
    ASSERT_NO_FATAL_FAILURE(ends_with(third, 0));
    EXPECT_EQ(errors(), "");
}

} // namespace
