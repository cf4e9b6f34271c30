// The object configuration tool's topology routines and node reading against the emulator and
// a running qx_netmapd: nodes prepared from the create options (nothing created in the MIS),
// each refusal's message, and an existing node's coordinates, display settings and path names.
#include "netmapd_fixture.h"
#include "topo_client.h"

#include "geo.h"
#include "node.h"
#include "objedit_globals.h"
#include "topo_routines.h"

#include "graphapi/qx_agents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Calls the tool's routines inside the test process and checks what they leave in a node object or
// in the MIS. SetUp brings the server up, creates the databases, logs the library in and makes
// site1 with the devices r1 and r2, which the tests then name by their ids. The first test
// prepares nodes and shows by an unchanged row count that none was created; the second stores
// values on r1 and reads them back through the tool's Node; the third lists the agents before and
// after one is made.
class TopoRoutines : public e2e::TopoClient<e2e::NetmapdFixture> {
protected:
    // Calls NetmapdFixture::SetUp directly, so that create_databases runs before the library logs
    // in; TopoClient's own SetUp would log in at once. The inherited TearDown still disconnects
    // the library before the base is torn down.
    void SetUp() override {
        e2e::NetmapdFixture::SetUp();
        // A fatal failure in the base only returns from the base's function, so it has to be asked
        // for here.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(create_databases());
        ASSERT_NO_FATAL_FAILURE(e2e::start_topology(mis, system));
        ::server = system; // the tool's MIS host, for ids without a host
        // Types are made before those that list them as legal children.
        make_type("device", {});
        make_type("Link", {});
        make_type("Bus", {});
        make_type("Monitor", {}, {"device"});
        make_type("site", {}, {"device", "Link", "Bus", "Monitor"});
        site = make("site1", "site", {});
        r1 = make("r1", "device", {site});
        r2 = make("r2", "device", {site});
    }
    // The query's output as text; it is only compared with an earlier one, so its layout does not
    // matter.
    std::string node_count() { return sql("SELECT count(*) FROM topo_node;"); }

    QXTopoNodeDn site, r1, r2;
};

TEST_F(TopoRoutines, CreateOptionsPrepareANodeOrGiveTheirMessage) {
    const std::string before = node_count();
    const std::string id1 = std::to_string(r1.id()), id2 = std::to_string(r2.id());
    const std::string parent = std::to_string(site.id());

    QXTopoNode node;
    std::string link_name;
    // Name and parent are left empty here, so both come from the linked nodes: their names joined
    // give "r1-r2", and the parent is the site that holds them.
    CreateRefusal refused =
        prepare_new_node({"", "", id1 + " " + id2, "Link", "", ""}, node, link_name);
    EXPECT_FALSE(refused) << refused.text;
    EXPECT_EQ(link_name, "r1-r2");
    std::string name, type;
    node.get_name(name);
    node.get_type_name(type);
    EXPECT_EQ(name, "r1-r2");
    EXPECT_EQ(type, "Link");
    std::vector<QXTopoNodeDn> parents, links;
    node.get_parents(parents);
    node.get_links(links);
    EXPECT_EQ(parents, std::vector<QXTopoNodeDn>{site}); // the view of r2
    EXPECT_EQ(links, (std::vector<QXTopoNodeDn>{r1, r2}));

    // Two points make a bus; a point without two ':' is refused like too few points.
    EXPECT_FALSE(prepare_new_node({"b", parent, "", "Bus", "", "0:0:0 10:20:0"}, node, link_name));
    std::vector<QXTopoNode::Location> points;
    node.get_bus_logical_locations(points);
    EXPECT_EQ(points, (std::vector<QXTopoNode::Location>{{0, 0, 0}, {10, 20, 0}}));
    // A view type's visible children are kept only for monitors and arrays.
    EXPECT_FALSE(prepare_new_node({"m", parent, "", "Monitor", id1, ""}, node, link_name));
    std::vector<QXTopoNodeDn> visible;
    node.get_monitor_visible_children(visible);
    EXPECT_EQ(visible, std::vector<QXTopoNodeDn>{r1});
    // For a Monitor "9999" or "zz" in this place is refused below; for a device the text is
    // ignored, so even "9999 x" passes.
    EXPECT_FALSE(prepare_new_node({"d", parent, "", "device", "9999 x", ""}, node, link_name));

    // The rows break one rule each: a parent that is no number (500), neither parent nor links
    // (501), a link id that is no number (502) or has no node (503), the same two for visible
    // children (504, 505), and fewer than two good points (506). "1:2" lacks a colon, and "1:2:x"
    // has both but ends in no number.
    struct Case {
        CreateTexts texts;
        int number;
    } cases[] = {
        {{"", "x", "", "device", "", ""}, 500},
        {{"", "", "", "device", "", ""}, 501},
        {{"", "", "abc " + id1, "Link", "", ""}, 502},
        {{"", "", "9999 " + id1, "Link", "", ""}, 503},
        {{"", parent, "", "Monitor", "zz", ""}, 504},
        {{"", parent, "", "Monitor", "9999", ""}, 505},
        {{"", parent, "", "Bus", "", "0:0:0"}, 506},
        {{"", parent, "", "Bus", "", ""}, 506},
        {{"", parent, "", "Bus", "", "0:0:0 1:2"}, 506},
        {{"", parent, "", "Bus", "", "0:0:0 1:2:x"}, 506},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(prepare_new_node(c.texts, node, link_name).number, c.number);
    }
    EXPECT_EQ(node_count(), before); // nothing created
}

TEST_F(TopoRoutines, AnExistingNodeIsFoundAndRead) {
    QXTopoNode r1_node(r1);
    ASSERT_TRUE(r1_node.load_all_attributes());
    ASSERT_TRUE(r1_node.set_location(site, {120, 45, 0}));
    ASSERT_TRUE(r1_node.set_geo_location({-12.5, 48.25}, 0));
    ASSERT_TRUE(r1_node.store_all_attributes());

    QXStatus s;
    EXPECT_EQ(find_topo_nodes("r1", s), std::vector<QXTopoNodeDn>{r1});
    EXPECT_TRUE(s);
    EXPECT_TRUE(find_topo_nodes("nosuch", s).empty());

    // Only the DN is given here; the path names must be found from that.
    QXTopoNode loaded(r1);
    std::vector<std::string> reports;
    const auto paths =
        get_topo_pathnames(loaded, [&](const std::string& t) { reports.push_back(t); });
    EXPECT_EQ(paths, std::vector<std::string>{"/site1/r1"});
    EXPECT_TRUE(reports.empty());

    Node node;
    node.add_node(loaded);
    EXPECT_EQ(node.name(), "r1");
    const NodeCoordinates c = node.read_coordinates();
    EXPECT_TRUE(c.in_view);
    EXPECT_EQ(c.location, (QXTopoNode::Location{120, 45, 0}));
    // -12.5 becomes 12 whole degrees and 0.5 * 60 = 30 minutes with no seconds left; the sign
    // shows only in the toggle.
    const GeoFields ew = geo_fields(c.geo.longitude);
    EXPECT_EQ(ew.degrees, "12");
    EXPECT_EQ(ew.minutes, "30");
    EXPECT_EQ(ew.seconds, "0.00");
    EXPECT_FALSE(ew.first_toggle); // west

    const NodeDisplay d = node.read_display_status("device");
    EXPECT_TRUE(d.propagate);
    EXPECT_FALSE(d.monitor || d.array || d.view);

    // A site's node is a view with its members readable by name.
    QXTopoNode site_node(site);
    ASSERT_TRUE(site_node.load_all_attributes());
    Node view;
    view.add_node(site_node);
    EXPECT_TRUE(view.read_display_status("site").view);
    // site1 was made without a parent, so there is no view in which it has a place.
    EXPECT_FALSE(view.read_coordinates().in_view);
    // An id without a node is left out, and the names keep the order of the ids given.
    EXPECT_EQ(Node::get_names_from_dn({r2, QXTopoNodeDn(system, 9999), r1}),
              (std::vector<std::string>{"r2", "r1"}));

    // A second parent is added and stored.
    const QXTopoNodeDn site2 = make("site2", "site", {});
    EXPECT_TRUE(add_parent_to_node(r2, site2));
    QXTopoNode r2_node(r2);
    // One path for each of the two parents, site1 and site2.
    EXPECT_EQ(get_topo_pathnames(r2_node, nullptr).size(), 2u);
    EXPECT_FALSE(add_parent_to_node(QXTopoNodeDn(system, 9999), site));
}

TEST_F(TopoRoutines, TheCmipAgentTableIsListedFromOneAlbum) {
    std::vector<std::string> before, after;
    ASSERT_TRUE(get_fdn_table(before));
    // A new entry is listed at the next call, by the same album derived again.
    QXCmipAgent remote(QXCmipAgentDn(system, "remote"));
    ASSERT_TRUE(remote.set_managed_objects({"/systemId=name:\"remote\""}));
    ASSERT_TRUE(remote.set_network_sap("remote:5555"));
    ASSERT_TRUE(remote.set_agent_address_info("{,,,remote:5555}"));
    ASSERT_TRUE(remote.set_agent_address_tag(8));
    ASSERT_TRUE(remote.set_application_entity_title("{ 1 1 1 1 }"));
    ASSERT_TRUE(remote.set_mpa_address_info("", 0, 1));
    ASSERT_TRUE(remote.set_administrative_state(QXAgent::UNLOCKED));
    QXStatus s = remote.create_with_all_attributes();
    ASSERT_TRUE(s) << s;
    ASSERT_TRUE(get_fdn_table(after));
    // Exactly one more: entries of the first call kept in the album and listed again would make
    // the count larger.
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_NE(after.back().find("remote"), std::string::npos) << after.back();
}

} // namespace
