// The topology client library against the emulator and a running qx_netmapd: types and nodes
// created, found by id, name and path, changed and read back, each change checked with
// qx_misctl and in the topology database; and the statuses of a missing node, an illegal type
// change and a lost MIS.
#include "netmapd_fixture.h"
#include "topo_client.h"

#include "graphapi/qx_agents.h"
#include "vqa/morf.h"
#include "vqa/syntax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A status is compared by its code; its text is needed where a test looks for a detail, such as
// the name of a refused attribute.
std::string text_of(const QXStatus& s) {
    std::ostringstream out;
    out << s;
    return out.str();
}

// The attribute's name selects the syntax by which the text is read, so the same call yields a
// string for additionalText and a list of three for topoViewNodePosition given "{ 1, 2, 3 }".
Morf value(const char* attribute, const char* text) {
    return Morf(Syntax(DataUnit(attribute), Platform::def_platform), DataUnit(text));
}

// The client library runs inside the test process and talks to the same emulator as the server.
// Each test starts with the three databases created and holding no types or nodes, and with
// `system` set to the MIS's name, from which the tests build the names of types, nodes and agents.
// A change made through the library can so be checked by three other ways: a fresh library object,
// qx_misctl and SQL.
class GraphApi : public e2e::TopoClient<e2e::NetmapdFixture> {
protected:
    void SetUp() override {
        e2e::NetmapdFixture::SetUp();
        // An assertion that fails in the base's SetUp returns only from there; without this test
        // the set-up would go on with no server running.
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(create_databases());
        ASSERT_NO_FATAL_FAILURE(e2e::start_topology(mis, system));
        // The fixture's default MIS name. Names built from `system` in the tests must equal those
        // the library returns, or the comparisons of nodes below would fail.
        ASSERT_EQ(system, "127.0.0.1");
    }

    // The types of the tests: devices carrying two user-data attributes, sites holding them,
    // links and monitors.
    void make_types() {
        // After the name come the base types, the legal children and the user-data attributes. A
        // type is made after those it names, so device precedes router and site, and Monitor
        // precedes watch.
        ASSERT_NO_FATAL_FAILURE(
            make_type("device", {}, {}, {"additionalText", "topoViewNodePosition"}));
        ASSERT_NO_FATAL_FAILURE(make_type("router", {"device"}));
        ASSERT_NO_FATAL_FAILURE(make_type("site", {}, {"device", "router"}));
        ASSERT_NO_FATAL_FAILURE(make_type("Link", {}));
        ASSERT_NO_FATAL_FAILURE(make_type("cable", {"Link"}));
        ASSERT_NO_FATAL_FAILURE(make_type("Monitor", {}, {"device"}));
        ASSERT_NO_FATAL_FAILURE(make_type("watch", {"Monitor"}));
    }
};

TEST_F(GraphApi, TypesAreCreatedListedAndTellTheirKinds) {
    ASSERT_NO_FATAL_FAILURE(make_types());

    std::vector<QXTopoTypeDn> types;
    ASSERT_TRUE(QXTopoPlatform::instance()->find_all_types(types));
    std::vector<std::string> names;
    for (const auto& t : types)
        names.push_back(t.unique_name());
    // The order of the listing is not part of the test. Strings compare by byte, which puts the
    // capitals of Link and Monitor before cable.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Link", "Monitor", "cable", "device", "router",
                                               "site", "watch"}));
    EXPECT_EQ(sql("select type_name from topo_type order by type_name"),
              "Link\nMonitor\ncable\ndevice\nrouter\nsite\nwatch\n");

    struct Kind {
        const char* type;
        bool view, container, monitor, device, link;
    };
    // A kind comes from the base types as well as from the type itself: router is a device through
    // device, cable a link through Link, and watch a monitor and a view through Monitor although
    // it lists no children of its own. site is a view because it has legal children, and it is a
    // container where watch is not. An unknown type answers false to all of these questions
    // instead of failing.
    for (const Kind& k : {Kind{"device", false, false, false, true, false},
                          Kind{"router", false, false, false, true, false},
                          Kind{"site", true, true, false, false, false},
                          Kind{"cable", false, false, false, false, true},
                          Kind{"watch", true, false, true, false, false},
                          Kind{"nosuchtype", false, false, false, false, false}}) {
        SCOPED_TRACE(k.type);
        EXPECT_EQ(QXTopoType::is_view(k.type), k.view);
        EXPECT_EQ(QXTopoType::is_container(k.type), k.container);
        EXPECT_EQ(QXTopoType::is_monitor(k.type), k.monitor);
        EXPECT_EQ(QXTopoType::is_device(k.type), k.device);
        EXPECT_EQ(QXTopoType::is_link(k.type), k.link);
        // None of these types is Array or Bus or derives from one, so both answers are false for
        // every row; the test of monitors, arrays and buses has the positive cases.
        EXPECT_FALSE(QXTopoType::is_array(k.type));
        EXPECT_FALSE(QXTopoType::is_bus(k.type));
    }

    // The user-data attributes come back from a fresh read, and the MIS shows them.
    QXTopoType device(QXTopoTypeDn(system, "device"));
    ASSERT_TRUE(device.load_all_attributes());
    std::vector<std::string> attributes;
    ASSERT_TRUE(device.get_user_data_attribute_names(attributes));
    EXPECT_EQ(attributes, (std::vector<std::string>{"additionalText", "topoViewNodePosition"}));
    ASSERT_EQ(run({"get", e2e::type_db + "/topoTypeId=\"router\"", "topoTypeDerivedFrom"}), 0)
        << out;
    EXPECT_NE(out.find("\"device\""), std::string::npos) << out;

    // An attribute the metadata knows nothing of is no user-data attribute.
    QXStatus s = device.set_user_data_attribute_names({"noSuchAttribute"});
    // The setter itself refuses the name, with no store needed, and its text says which attribute
    // was wrong.
    EXPECT_EQ(s.code(), QX_BAD_VALUE) << s;
    EXPECT_NE(text_of(s).find("noSuchAttribute"), std::string::npos) << s;

    // A deleted type is gone from the MIS and from the kind tests.
    QXTopoType watch(QXTopoTypeDn(system, "watch"));
    ASSERT_TRUE(watch.destroy());
    EXPECT_FALSE(watch.exists());
    // exists() returns false both for an absent object and for a failed question; last_status()
    // tells them apart, and success here means the type is really gone.
    EXPECT_TRUE(watch.last_status()) << watch.last_status();
    EXPECT_EQ(sql("select count(*) from topo_type where type_name = 'watch'"), "0\n");
}

TEST_F(GraphApi, NodesAreCreatedFoundAndReadBack) {
    ASSERT_NO_FATAL_FAILURE(make_types());
    const QXTopoNodeDn lab = make("lab", "site", {});
    // Ids begin at 0, so 0 is a valid id and the test must not ask for a positive one. Nodes made
    // later get greater ids, which the check on r1 relies on.
    ASSERT_GE(lab.id(), 0);

    // The object has no name yet: the server assigns the id at the create, and get_dn() gives it
    // afterwards.
    QXTopoNode r1;
    ASSERT_TRUE(r1.set_name("r1"));
    ASSERT_TRUE(r1.set_type_name("device"));
    ASSERT_TRUE(r1.set_parents({lab}));
    // A location belongs to a node within one parent, so the view is passed along with the
    // coordinates. It ends up in the family row of that parent and child.
    ASSERT_TRUE(r1.set_location(lab, {10, -20, 0}));
    // The pair is longitude first, then latitude: {-12.5, 48.25} is stored as latitude 48.25 and
    // longitude -12.5, as the query on geo_location below shows.
    ASSERT_TRUE(r1.set_geo_location({-12.5, 48.25}, 0));
    ASSERT_TRUE(r1.set_managed_objects({"/systemId=name:\"r1\""}));
    ASSERT_TRUE(
        r1.set_user_data({{"additionalText", value("additionalText", "core router")},
                          {"topoViewNodePosition", value("topoViewNodePosition", "{ 1, 2, 3 }")}}));
    // The setters only gathered values in the object; this call sends them together, so the node
    // never exists on the server with half of its attributes.
    QXStatus s = r1.create_with_all_attributes();
    ASSERT_TRUE(s) << s << "\n" << server_output();
    const long id = r1.get_dn().id();
    ASSERT_GT(id, lab.id());
    const QXTopoNodeDn r2 = make("r2", "router", {lab});

    // By id, in a fresh object.
    QXTopoNode read(QXTopoNodeDn(system, id));
    ASSERT_TRUE(read.exists());
    ASSERT_TRUE(s = read.load_all_attributes()) << s;
    std::string name, type;
    ASSERT_TRUE(read.get_name(name));
    ASSERT_TRUE(read.get_type_name(type));
    EXPECT_EQ(name, "r1");
    EXPECT_EQ(type, "device");
    std::vector<QXTopoNodeDn> parents;
    ASSERT_TRUE(read.get_parents(parents));
    EXPECT_EQ(parents, std::vector<QXTopoNodeDn>{lab});
    QXTopoNode::Location at;
    ASSERT_TRUE(read.get_location(lab, at));
    EXPECT_EQ(at, (QXTopoNode::Location{10, -20, 0}));
    QXTopoNode::GeoLocation geo;
    // Starts at 0 so that the 1 expected below can only come from the call.
    int present = 0;
    ASSERT_TRUE(read.get_geo_location(geo, present));
    EXPECT_EQ(present, 1);
    EXPECT_EQ(geo, (QXTopoNode::GeoLocation{-12.5, 48.25}));
    std::vector<std::string> objects;
    ASSERT_TRUE(read.get_managed_objects(objects));
    EXPECT_EQ(objects, std::vector<std::string>{"/systemId=name:\"r1\""});
    std::vector<QXTopoNode::UserDatum> data;
    ASSERT_TRUE(s = read.get_user_data(data)) << s;
    // The values come back in the order in which they were set, which the indexes below depend on.
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].name, "additionalText");
    EXPECT_EQ(data[0].value.get_str(0).str(), "core router");
    EXPECT_EQ(data[1].name, "topoViewNodePosition");
    EXPECT_TRUE(data[1].value.is_list());
    EXPECT_EQ(data[1].value.split_array().size(), 3u);

    // By name, and by path name.
    std::vector<QXTopoNodeDn> found;
    ASSERT_TRUE(QXTopoPlatform::instance()->find_nodes_by_name("r1", found, {}));
    EXPECT_EQ(found, std::vector<QXTopoNodeDn>{QXTopoNodeDn(system, id)});
    ASSERT_TRUE(QXTopoPlatform::instance()->find_nodes_by_name("/lab/r1", found, {}));
    EXPECT_EQ(found, std::vector<QXTopoNodeDn>{QXTopoNodeDn(system, id)});
    // A path starts at a node without parents. r1 lies in lab, so "/lab/r1" finds it and "/r1"
    // does not. The empty result also shows that the call replaces what `found` held from the
    // search before.
    ASSERT_TRUE(QXTopoPlatform::instance()->find_nodes_by_name("/r1", found, {}));
    EXPECT_TRUE(found.empty());
    // The type filter takes the node's own type and not its bases: r2 is a router, and though
    // router derives from device, a search for devices leaves it out.
    ASSERT_TRUE(QXTopoPlatform::instance()->find_nodes_by_name("r2", found, {"device"}));
    EXPECT_TRUE(found.empty());
    // A search that matches nothing succeeds with an empty list; only a failed request gives an
    // error status.
    ASSERT_TRUE(QXTopoPlatform::instance()->find_nodes_by_name("nobody", found, {}));
    EXPECT_TRUE(found.empty());
    std::vector<std::string> paths;
    ASSERT_TRUE(read.get_topology_pathnames(paths));
    EXPECT_EQ(paths, std::vector<std::string>{"/lab/r1"});

    // The view's children, and what the MIS and the database hold.
    QXTopoNode view(lab);
    ASSERT_TRUE(view.load_all_attributes());
    std::vector<QXTopoNodeDn> children;
    ASSERT_TRUE(view.get_children(children));
    // The comparison includes the order: r1 was created before r2 and has the lower id.
    EXPECT_EQ(children, (std::vector<QXTopoNodeDn>{QXTopoNodeDn(system, id), r2}));
    ASSERT_EQ(
        run({"get", e2e::node_instance(static_cast<int>(id)), "topoNodeName", "topoNodeType"}), 0)
        << out;
    EXPECT_NE(out.find("\"r1\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"device\""), std::string::npos) << out;
    const std::string sid = std::to_string(id);
    EXPECT_EQ(sql("select n.name, t.type_name from topo_node n join topo_type t on "
                  "t.id = n.type_id where n.id = " +
                  sid),
              "r1|device\n");
    EXPECT_EQ(sql("select x, y from family where parent = " + std::to_string(lab.id()) +
                  " and child = " + sid),
              "10|-20\n");
    EXPECT_EQ(sql("select latitude, longitude from geo_location where id = " + sid),
              "48.25|-12.5\n");
    // Both user-data attributes share one row per node, hence 1 and not 2.
    EXPECT_EQ(sql("select count(*) from node_user_data where id = " + sid), "1\n");
}

// Starts from a device in a view, changes its settings in one object and stores them with one
// call, then reads them through a second object, so that nothing is compared with the first
// object's own copy.
TEST_F(GraphApi, ChangesReachTheServerAndAnIllegalTypeChangeIsRefused) {
    ASSERT_NO_FATAL_FAILURE(make_types());
    const QXTopoNodeDn lab = make("lab", "site", {});
    const QXTopoNodeDn dn = make("r1", "device", {lab});
    const std::string sid = std::to_string(dn.id());

    QXTopoNode node(dn);
    ASSERT_TRUE(node.load_some_attributes(QXTopoNode::get_valid_attributes(0, 0)));
    // A device cannot become a view; the type stays and nothing is sent.
    QXStatus s = node.set_type_name("site");
    EXPECT_EQ(s.code(), QX_REFUSED) << s;
    EXPECT_FALSE(text_of(s).empty());
    EXPECT_TRUE(QXTopoType::is_device("router"));
    ASSERT_TRUE(node.set_name("core1"));
    // Allowed, unlike site above: router derives from device, so the node keeps its kind.
    ASSERT_TRUE(node.set_type_name("router"));
    ASSERT_TRUE(node.set_location(lab, {300, 400, 0}));
    ASSERT_TRUE(node.set_geo_location({2.5, -33.75}, 0));
    ASSERT_TRUE(node.set_user_data({{"additionalText", value("additionalText", "edge")}}));
    ASSERT_TRUE(s = node.store_all_attributes()) << s << "\n" << server_output();

    QXTopoNode back(dn);
    ASSERT_TRUE(back.load_all_attributes());
    std::string name, type;
    back.get_name(name);
    back.get_type_name(type);
    EXPECT_EQ(name, "core1");
    EXPECT_EQ(type, "router");
    QXTopoNode::Location at;
    ASSERT_TRUE(back.get_location(lab, at));
    EXPECT_EQ(at, (QXTopoNode::Location{300, 400, 0}));
    QXTopoNode::GeoLocation geo;
    int present = 0;
    ASSERT_TRUE(back.get_geo_location(geo, present));
    EXPECT_EQ(geo, (QXTopoNode::GeoLocation{2.5, -33.75}));
    std::vector<QXTopoNode::UserDatum> data;
    ASSERT_TRUE(back.get_user_data(data));
    // The node was made without user data, so the one value set above is the whole list.
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].value.get_str(0).str(), "edge");

    ASSERT_EQ(run({"get", e2e::node_instance(dn.id()), "topoNodeName", "topoNodeType"}), 0) << out;
    EXPECT_NE(out.find("\"core1\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"router\""), std::string::npos) << out;
    EXPECT_EQ(sql("select n.name, t.type_name from topo_node n join topo_type t on "
                  "t.id = n.type_id where n.id = " +
                  sid),
              "core1|router\n");
    // The query names no parent, so the single row also shows that the move changed the position
    // in lab and did not add a second one.
    EXPECT_EQ(sql("select x, y from family where child = " + sid), "300|400\n");
    EXPECT_EQ(sql("select latitude, longitude from geo_location where id = " + sid),
              "-33.75|2.5\n");
    // The old name finds nothing, the new one the node.
    std::vector<QXTopoNodeDn> found;
    ASSERT_TRUE(QXTopoPlatform::instance()->find_nodes_by_name("r1", found, {}));
    EXPECT_TRUE(found.empty());
    // The filter now has to name router: the search goes by the type the node was changed to.
    ASSERT_TRUE(QXTopoPlatform::instance()->find_nodes_by_name("core1", found, {"router"}));
    EXPECT_EQ(found, std::vector<QXTopoNodeDn>{dn});

    // A view's background image goes to its view object; a device has none.
    QXTopoNode site(lab);
    ASSERT_TRUE(site.load_all_attributes());
    ASSERT_TRUE(site.set_view_background_image("world.xpm"));
    ASSERT_TRUE(s = site.store_all_attributes()) << s;
    // The file name is kept in topo_view under the node's own id, apart from the row in topo_node.
    EXPECT_EQ(sql("select background from topo_view where id = " + std::to_string(lab.id())),
              "world.xpm\n");
    std::string file;
    QXTopoNode site_again(lab);
    ASSERT_TRUE(site_again.load_all_attributes());
    ASSERT_TRUE(site_again.get_view_background_image(file));
    EXPECT_EQ(file, "world.xpm");
    // `back` was loaded as a router and so is no view; the setters refuse at once and leave
    // nothing behind for the store further down.
    EXPECT_EQ(back.set_view_background_image("x.xpm").code(), QX_REFUSED);
    EXPECT_EQ(back.set_view_map_configuration_file("x.map").code(), QX_REFUSED);
    // An empty file on a device is no change: nothing is refused, nothing is written.
    ASSERT_TRUE(s = back.set_view_background_image("")) << s;
    ASSERT_TRUE(s = back.set_view_map_configuration_file("")) << s;
    ASSERT_TRUE(s = back.store_all_attributes()) << s;
    // The store after the two empty settings must not create a view row for a device.
    EXPECT_EQ(sql("select count(*) from topo_view where id = " + std::to_string(dn.id())), "0\n");
}

// Builds a view that holds a monitor, an array and a bus, with two devices shared between the
// views, and checks the settings peculiar to each kind. Monitor and array are changed after their
// creation, while the bus gets its points before it, so both ways of writing such settings are
// covered.
TEST_F(GraphApi, MonitorArrayAndBusSettingsAndPathsThroughTwoViews) {
    ASSERT_NO_FATAL_FAILURE(make_types());
    ASSERT_NO_FATAL_FAILURE(make_type("Array", {}, {"device"}));
    ASSERT_NO_FATAL_FAILURE(make_type("Bus", {}));
    // site accepts only devices and routers, so a type of its own is needed for a view that holds
    // the monitor, the array and the bus.
    ASSERT_NO_FATAL_FAILURE(make_type("floor", {}, {"watch", "Array", "Bus"}));
    const QXTopoNodeDn lab = make("lab", "floor", {});
    const QXTopoNodeDn hall = make("hall", "site", {});
    const QXTopoNodeDn watch = make("w", "watch", {lab});
    const QXTopoNodeDn rack = make("rack", "Array", {lab});
    const QXTopoNodeDn d1 = make("d1", "device", {watch, rack});
    // d2 has three parents and d1 two; the difference shows in the paths at the end of the test.
    const QXTopoNodeDn d2 = make("d2", "device", {watch, rack, hall});
    ASSERT_TRUE(QXTopoType::is_monitor("watch"));
    ASSERT_TRUE(QXTopoType::is_array("Array"));
    ASSERT_TRUE(QXTopoType::is_bus("Bus"));

    QXTopoNode monitor(watch);
    ASSERT_TRUE(monitor.load_all_attributes());
    // With none visible, every child may be shown.
    long max_visible = -1;
    ASSERT_TRUE(monitor.get_monitor_max_visible(max_visible));
    EXPECT_EQ(max_visible, 2);
    // Only d2 is named as visible. The hidden children are what remains of the monitor's children,
    // {d1, d2} without d2, which is d1.
    ASSERT_TRUE(monitor.set_monitor_visible_children({d2}));
    ASSERT_TRUE(monitor.set_monitor_rotation(45, 0));
    QXStatus s = monitor.store_all_attributes();
    ASSERT_TRUE(s) << s;
    QXTopoNode array(rack);
    ASSERT_TRUE(array.load_all_attributes());
    ASSERT_TRUE(array.set_array_visible_children({d2, d1}));
    ASSERT_TRUE(array.set_array_orientation(QXTopoNode::COLUMNS));
    ASSERT_TRUE(array.set_array_num_columns(3));
    // Width first, then height, as the array_info row 8|30 shows.
    ASSERT_TRUE(array.set_array_cell_size({8, 30}));
    ASSERT_TRUE(s = array.store_all_attributes()) << s;
    QXTopoNode bus;
    ASSERT_TRUE(bus.set_name("b"));
    ASSERT_TRUE(bus.set_type_name("Bus"));
    ASSERT_TRUE(bus.set_parents({lab}));
    const std::vector<QXTopoNode::Location> points{{0, 0, 0}, {100, -5, 0}};
    ASSERT_TRUE(bus.set_bus_logical_locations(points));
    ASSERT_TRUE(s = bus.create_with_all_attributes()) << s << "\n" << server_output();

    // New objects again, so that the values below are those the server returned and not those just
    // set.
    QXTopoNode m(watch), a(rack), b(bus.get_dn());
    ASSERT_TRUE(m.load_all_attributes());
    ASSERT_TRUE(a.load_all_attributes());
    ASSERT_TRUE(b.load_all_attributes());
    std::vector<QXTopoNodeDn> visible, hidden;
    long rotation = 0;
    int speed = 0;
    ASSERT_TRUE(m.get_monitor_visible_children(visible));
    ASSERT_TRUE(m.get_monitor_hidden_children(hidden));
    ASSERT_TRUE(m.get_monitor_rotation(rotation, speed));
    EXPECT_EQ(visible, std::vector<QXTopoNodeDn>{d2});
    EXPECT_EQ(hidden, std::vector<QXTopoNodeDn>{d1});
    EXPECT_EQ(rotation, 45);
    ASSERT_TRUE(m.get_monitor_max_visible(max_visible));
    EXPECT_EQ(max_visible, 2) << "one shown, one more may be";
    ASSERT_TRUE(a.get_array_visible_children(visible));
    // Only the number is checked, so the order of an array's visible children is left open here.
    EXPECT_EQ(visible.size(), 2u);
    // Set to the other orientation beforehand, so that COLUMNS below proves the getter wrote it.
    QXTopoNode::ArrayOrientation orientation = QXTopoNode::ROWS;
    unsigned long columns = 0;
    QXTopoNode::ArrayCellSize cell;
    ASSERT_TRUE(a.get_array_orientation(orientation));
    ASSERT_TRUE(a.get_array_num_columns(columns));
    ASSERT_TRUE(a.get_array_cell_size(cell));
    EXPECT_EQ(orientation, QXTopoNode::COLUMNS);
    EXPECT_EQ(columns, 3u);
    EXPECT_EQ(cell, (QXTopoNode::ArrayCellSize{8, 30}));
    std::vector<QXTopoNode::Location> read_points;
    ASSERT_TRUE(b.get_bus_logical_locations(read_points));
    EXPECT_EQ(read_points, points);

    EXPECT_EQ(sql("select rotation from monitor where id = " + std::to_string(watch.id())), "45\n");
    EXPECT_EQ(sql("select child from monitor_children where id = " + std::to_string(watch.id())),
              std::to_string(d2.id()) + "\n");
    // The last field is the orientation: COLUMNS is stored as 1.
    EXPECT_EQ(sql("select width, height, num_columns, orientation from array_info where id = " +
                  std::to_string(rack.id())),
              "8|30|3|1\n");
    // The points form a line, so their order matters; seq keeps it, and the query must sort by it.
    EXPECT_EQ(sql("select x, y from bus_info where id = " + std::to_string(b.get_dn().id()) +
                  " order by seq"),
              "0|0\n100|-5\n");

    // d2 lies in three views: one path through each.
    QXTopoNode n(d2);
    std::vector<std::string> paths;
    ASSERT_TRUE(s = n.get_topology_pathnames(paths)) << s;
    // The order of the paths is not promised by the test, so they are sorted before the
    // comparison.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"/hall/d2", "/lab/rack/d2", "/lab/w/d2"}));
    std::vector<QXTopoNodeDn> found;
    ASSERT_TRUE(QXTopoPlatform::instance()->find_nodes_by_name("/lab/rack/d2", found, {}));
    // The path leads through only one of the three views, and the node is listed once.
    EXPECT_EQ(found, std::vector<QXTopoNodeDn>{d2});
}

// Goes through the failures from the mildest to the hardest: an absent node, an object without a
// name, a name that cannot be written, and last a stopped MIS, after which no request can succeed.
TEST_F(GraphApi, MissingNodesAndALostMisGiveTheirStatuses) {
    QXTopoNode missing(QXTopoNodeDn(system, 999));
    // No node has been created, so id 999 is free. Asking whether it exists is answered with no
    // and a good status, while loading it is an error.
    EXPECT_FALSE(missing.exists());
    EXPECT_TRUE(missing.last_status()) << missing.last_status();
    QXStatus s = missing.load_all_attributes();
    EXPECT_EQ(s.code(), QX_NO_SUCH_OBJECT) << s;
    EXPECT_FALSE(s);
    std::string name;
    // The failed load left the object without values, and the getter says so instead of returning
    // an empty name.
    EXPECT_EQ(missing.get_name(name).code(), QX_NOT_LOADED);
    s = missing.store_all_attributes();
    EXPECT_TRUE(s) << "nothing to write is no failure: " << s;
    ASSERT_TRUE(missing.set_name("x"));
    s = missing.store_all_attributes();
    // With a name set there is something to write, so the request goes out. The refusal comes back
    // as a general MIS error, not as the missing object that the load reported.
    EXPECT_EQ(s.code(), QX_MIS_ERROR) << s;

    // A node not yet created is written by nothing but its create, and only to a known type.
    QXTopoNode fresh;
    ASSERT_TRUE(fresh.set_name("x"));
    EXPECT_EQ(fresh.store_all_attributes().code(), QX_BAD_NAME);
    EXPECT_EQ(fresh.load_all_attributes().code(), QX_BAD_NAME);
    // This test makes no types, so any type name is unknown here; the object refuses it before a
    // create could send it.
    EXPECT_EQ(fresh.set_type_name("nosuchtype").code(), QX_REFUSED);
    EXPECT_EQ(sql("select count(*) from topo_node"), "0\n");

    // A name that cannot be quoted never reaches the MIS.
    QXTopoType bad(QXTopoTypeDn(system, "a\"b"));
    // The type's id stands between quotes in its name, so a quote inside a"b would end it too
    // early. The status is that of a bad name and not of a missing object.
    EXPECT_EQ(bad.load_all_attributes().code(), QX_BAD_NAME);

    ASSERT_EQ(mis.stop(), 0);
    s = missing.load_all_attributes();
    // The same load gave QX_NO_SUCH_OBJECT while the MIS ran, so a caller can tell an absent node
    // from a lost connection.
    EXPECT_EQ(s.code(), QX_NO_CONNECTION) << s;
    EXPECT_FALSE(text_of(s).empty());
    std::vector<QXTopoNodeDn> found;
    s = QXTopoPlatform::instance()->find_nodes_by_name("r1", found, {});
    EXPECT_EQ(s.code(), QX_NO_CONNECTION) << s;
}

// Finds the server's own entry from a node's name, then takes entries for other agents through
// their whole life: create, read, change, list and destroy. The entry "remote" has to stay until
// the systems have been listed.
TEST_F(GraphApi, AgentTableEntries) {
    // The topology server's own entry serves the nodes.
    QXCmipAgentDn agent;
    // Node 3 does not exist. The entry is found by the part of the name above the node, so the
    // lookup needs no such node.
    QXStatus s =
        QXTopoPlatform::instance()->managed_object_to_cmip_agent(e2e::node_instance(3), agent);
    ASSERT_TRUE(s) << s;
    EXPECT_EQ(agent.unique_name(), "qx_netmapd");
    s = QXTopoPlatform::instance()->managed_object_to_cmip_agent("/systemId=name:\"elsewhere\"",
                                                                 agent);
    EXPECT_EQ(s.code(), QX_NO_SUCH_OBJECT) << s;

    // An entry for another MIS, created, read back, listed among the systems and deleted.
    QXCmipAgent remote(QXCmipAgentDn(system, "remote"));
    EXPECT_FALSE(remote.exists());
    ASSERT_TRUE(remote.set_managed_objects({"/systemId=name:\"remote\""}));
    ASSERT_TRUE(remote.set_network_sap("remote:5555"));
    ASSERT_TRUE(remote.set_agent_address_info("{,,,remote:5555}"));
    ASSERT_TRUE(remote.set_agent_address_tag(8));
    ASSERT_TRUE(remote.set_application_entity_title("{ 1 1 1 1 }"));
    // The flag 1 asks for the default address in place of a host and port; only this flag is
    // compared after the read.
    ASSERT_TRUE(remote.set_mpa_address_info("", 0, 1));
    ASSERT_TRUE(remote.set_administrative_state(QXAgent::UNLOCKED));
    // A refused value does not disturb the one set before: the title read back below is still "{ 1
    // 1 1 1 }".
    EXPECT_EQ(remote.set_application_entity_title("not an oid").code(), QX_BAD_VALUE);
    // The application entity's attributes: typed values refused before anything is sent.
    EXPECT_EQ(remote.set_name_translation("PDN").code(), QX_BAD_VALUE);
    // The qualifier is passed as text but must be a whole number. A fraction, an empty text and
    // 99999999999, which is past the 32-bit range, are refused in turn.
    EXPECT_EQ(remote.set_application_entity_qualifier("1.5").code(), QX_BAD_VALUE);
    EXPECT_EQ(remote.set_application_entity_qualifier("").code(), QX_BAD_VALUE);
    EXPECT_EQ(remote.set_application_entity_qualifier("99999999999").code(), QX_BAD_VALUE);
    ASSERT_TRUE(s = remote.set_name_translation("LDN")) << s;
    // Spaces around the number are accepted and dropped: the value reads back as "-7".
    ASSERT_TRUE(s = remote.set_application_entity_qualifier(" -7 ")) << s;
    ASSERT_TRUE(s = remote.set_application_entity_invoke_id(12)) << s;
    ASSERT_TRUE(s = remote.set_application_process_invoke_id(-1)) << s;
    ASSERT_TRUE(s = remote.create_with_all_attributes()) << s;
    ASSERT_EQ(run({"get", "agentTableType=\"CMIP\"/agentId=id:\"remote\"", "networkSAP",
                   "nameTranslation", "aeQualifier", "aeInvokeId"}),
              0)
        << out;
    EXPECT_NE(out.find("remote:5555"), std::string::npos) << out;
    EXPECT_NE(out.find("\"LDN\""), std::string::npos) << out;
    EXPECT_NE(out.find("-7"), std::string::npos) << out;
    EXPECT_NE(out.find("12"), std::string::npos) << out;

    QXCmipAgent back(QXCmipAgentDn(system, "remote"));
    ASSERT_TRUE(back.load_all_attributes());
    std::vector<std::string> managed;
    ASSERT_TRUE(back.get_managed_objects(managed));
    EXPECT_EQ(managed, std::vector<std::string>{"/systemId=name:\"remote\""});
    std::string title;
    ASSERT_TRUE(back.get_application_entity_title(title));
    EXPECT_EQ(title, "{ 1 1 1 1 }");
    std::string host;
    long port = -1;
    int is_default = 0;
    ASSERT_TRUE(back.get_mpa_address_info(host, port, is_default));
    // The flag started at 0, so the 1 comes from the entry.
    EXPECT_EQ(is_default, 1);
    std::string translation, qualifier;
    int ae_invoke = 0, ap_invoke = 0;
    ASSERT_TRUE(back.get_name_translation(translation));
    ASSERT_TRUE(back.get_application_entity_qualifier(qualifier));
    ASSERT_TRUE(back.get_application_entity_invoke_id(ae_invoke));
    ASSERT_TRUE(back.get_application_process_invoke_id(ap_invoke));
    EXPECT_EQ(translation, "LDN");
    EXPECT_EQ(qualifier, "-7");
    EXPECT_EQ(ae_invoke, 12);
    EXPECT_EQ(ap_invoke, -1);
    // A changed value is stored; one never set reads as the MIS's default.
    ASSERT_TRUE(back.set_name_translation("FDN"));
    ASSERT_TRUE(s = back.store_all_attributes()) << s;
    // A third object reads the entry again, since `back` would show the new value even if the
    // store had not reached the MIS.
    QXCmipAgent again(QXCmipAgentDn(system, "remote"));
    ASSERT_TRUE(again.load_all_attributes());
    ASSERT_TRUE(again.get_name_translation(translation));
    EXPECT_EQ(translation, "FDN");
    QXCmipAgent plain(QXCmipAgentDn(system, "plain"));
    ASSERT_TRUE(plain.set_managed_objects({"/systemId=name:\"plain\""}));
    ASSERT_TRUE(s = plain.create_with_all_attributes()) << s;
    // The object that made the entry loads it again to learn the values the MIS filled in: NONE
    // for the translation and -1 for the qualifier and the process invoke id.
    ASSERT_TRUE(s = plain.load_all_attributes()) << s;
    ASSERT_TRUE(plain.get_name_translation(translation));
    ASSERT_TRUE(plain.get_application_entity_qualifier(qualifier));
    ASSERT_TRUE(plain.get_application_process_invoke_id(ap_invoke));
    EXPECT_EQ(translation, "NONE");
    EXPECT_EQ(qualifier, "-1");
    EXPECT_EQ(ap_invoke, -1);
    ASSERT_TRUE(plain.destroy());
    const std::vector<std::string> systems = QXTopoPlatform::instance()->system_names();
    ASSERT_FALSE(systems.empty());
    // The MIS in use comes first; "remote" follows from the systemId among the managed objects of
    // its agent entry.
    EXPECT_EQ(systems.front(), system);
    EXPECT_NE(std::find(systems.begin(), systems.end(), "remote"), systems.end());

    // Destroyed through `back` although `remote` created it: the two objects stand for the same
    // entry because they carry the same name.
    ASSERT_TRUE(back.destroy());
    EXPECT_FALSE(back.exists());

    // An RPC agent entry in the RPC agent table, with its schemas and communities.
    QXRpcAgent rpc(QXRpcAgentDn(system, "pinger"));
    // A schema is a pair of the RPC program's name and the host it runs on; both parts are checked
    // separately after the read.
    ASSERT_TRUE(rpc.set_schemas({{"RPC Proxy - ping", "localhost"}}));
    ASSERT_TRUE(rpc.set_get_community_string("vintor"));
    ASSERT_TRUE(rpc.set_administrative_state(QXAgent::UNLOCKED));
    ASSERT_TRUE(s = rpc.create_with_all_attributes()) << s;
    QXRpcAgent rpc_back(QXRpcAgentDn(system, "pinger"));
    ASSERT_TRUE(s = rpc_back.load_all_attributes()) << s;
    std::vector<QXRpcAgent::Schema> schemas;
    ASSERT_TRUE(rpc_back.get_schemas(schemas));
    ASSERT_EQ(schemas.size(), 1u);
    EXPECT_EQ(schemas[0].name, "RPC Proxy - ping");
    EXPECT_EQ(schemas[0].host, "localhost");
    std::string community;
    EXPECT_FALSE(rpc_back.get_set_community_string(community)) << "the write community came back";
    ASSERT_TRUE(rpc_back.destroy());
}

// Creates one SNMP agent entry, reads part of it through a second object and destroys it. The MIB
// list, the transport address and the protocol are compared; the other settings only have to be
// accepted by their setters and by the create.
TEST_F(GraphApi, SnmpProxyAgents) {
    // The object configuration tool's defaults of a new SNMP agent, in its order.
    QXSnmpAgent proxy(QXSnmpAgentDn(system, "router7"));
    EXPECT_FALSE(proxy.exists());
    ASSERT_TRUE(proxy.set_get_community_string("vintor"));
    ASSERT_TRUE(proxy.set_set_community_string("quorble"));
    ASSERT_TRUE(proxy.set_supported_mibs({"VEZUIF-MIB"}));
    ASSERT_TRUE(proxy.set_management_protocol(QXSnmpAgent::SNMP_V2));
    ASSERT_TRUE(proxy.set_system_title("1.2.3.1"));
    ASSERT_TRUE(proxy.set_administrative_state(QXAgent::UNLOCKED));
    ASSERT_TRUE(proxy.set_access_control_enforcement(1));
    ASSERT_TRUE(proxy.set_access_control_mechanism(1));
    // Host and port form one text, and it must come back in the same form.
    ASSERT_TRUE(proxy.set_transport_address("10.1.2.3:161"));
    QXStatus s = proxy.create_with_all_attributes();
    ASSERT_TRUE(s) << s;

    QXSnmpAgent back(QXSnmpAgentDn(system, "router7"));
    ASSERT_TRUE(s = back.load_all_attributes()) << s;
    std::vector<std::string> mibs;
    ASSERT_TRUE(back.get_supported_mibs(mibs));
    EXPECT_EQ(mibs, std::vector<std::string>{"VEZUIF-MIB"});
    std::string address;
    ASSERT_TRUE(back.get_transport_address(address));
    EXPECT_EQ(address, "10.1.2.3:161");
    // Starts as SNMP_V1, so that SNMP_V2 below must have come from the entry.
    QXSnmpAgent::ManagementProtocol protocol = QXSnmpAgent::SNMP_V1;
    ASSERT_TRUE(back.get_management_protocol(protocol));
    EXPECT_EQ(protocol, QXSnmpAgent::SNMP_V2);
    ASSERT_TRUE(back.destroy());
    EXPECT_FALSE(back.exists());
}

} // namespace
