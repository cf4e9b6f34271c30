// qx_objedit's property pages for a real node, against the emulator and qx_netmapd reading a
// GDMO document of user-data attributes (beside the shipped documents, through
// QX_GDMO_DOCUMENTS): the coordinates in degrees, minutes and seconds, the display settings
// and one editor per user-data attribute of the node's type, each page photographed.
#include "objedit_pages_fixture.h"

#include <string>
#include <vector>

namespace {

class ObjeditPages : public e2e::ObjeditPagesFixture {};

TEST_F(ObjeditPages, ANodesPagesShowItsCoordinatesDisplayAndUserData) {
    const std::vector<std::string> user_data = {
        label("udNote"),  label("udCount"),   label("udFlag"),  label("udPair"),
        label("udPairs"), label("udTriples"), label("udNames"), label("legacydotSIGNnote")};
    ASSERT_NO_FATAL_FAILURE(make_type("Router", {"Device"}, {}, user_data));
    ASSERT_NO_FATAL_FAILURE(
        make_type("Switch", {"Device"}, {}, {label("udPairs"), label("legacydotSIGNnote")}));
    ASSERT_NO_FATAL_FAILURE(make_type("Monitor", {}, {"Router"}, {}));
    ASSERT_NO_FATAL_FAILURE(make_type("Site", {}, {"Router", "Switch", "Monitor"}, {}));
    const QXTopoNodeDn site = make("site1", "Site", {});
    const QXTopoNodeDn r1 = make("r1", "Router", {site});
    QXTopoNode node(r1);
    ASSERT_TRUE(node.load_all_attributes());
    ASSERT_TRUE(node.set_location(site, {40, 60, 0}));
    ASSERT_TRUE(node.set_geo_location({-12.5, 48.25}, 0));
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
    const Window main = open_window(tool, "Netglass - Object Properties");
    ASSERT_NE(main, 0u);
    EXPECT_FALSE(shot(main, "pages-agents").empty());
    EXPECT_FALSE(shot_after_click(tool, main, 135, 211, "display_scroll", "pages-display").empty());
    EXPECT_FALSE(
        shot_after_click(tool, main, 215, 211, "coord_scroll", "pages-coordinates").empty());
    EXPECT_FALSE(
        shot_after_click(tool, main, 296, 211, "descr_scroll", "pages-stored-data").empty());
    ASSERT_TRUE(ui_->close(main));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    EXPECT_EQ(errors(), "");

    // A set of pairs with three groups in six rows, and the earlier product's attribute.
    const QXTopoNodeDn s1 = make("s1", "Switch", {site});
    QXTopoNode sw(s1);
    ASSERT_TRUE(sw.load_all_attributes());
    ASSERT_TRUE(sw.set_user_data({data[2], data[4]}));
    ASSERT_TRUE(sw.store_all_attributes());
    e2e::Process& again = start({"-id", std::to_string(s1.id())});
    const Window second = open_window(again, "Netglass - Object Properties");
    ASSERT_NE(second, 0u);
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
    e2e::Process& third = start({"-id", std::to_string(mon.id())});
    const Window shown = open_window(third, "Netglass - Object Properties");
    ASSERT_NE(shown, 0u);
    EXPECT_FALSE(shot_after_click(third, shown, 135, 211, "display_scroll", "pages-display-monitor")
                     .empty());
    ASSERT_TRUE(ui_->close(shown));
    ASSERT_NO_FATAL_FAILURE(ends_with(third, 0));
    EXPECT_EQ(errors(), "");
}

} // namespace
