// The parts of the topology library that need no MIS: names, the server's rule for the class
// of a type, and the values the setters encode and the getters decode.
#include "graphapi/qx_agents.h"
#include "graphapi/qx_names.h"
#include "graphapi/qx_topo_node.h"
#include "graphapi/qx_topo_platform.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks without a MIS session how names are built or refused, how a status converts and prints,
// how the class of a type is chosen, and that setters and getters of nodes and agents agree. The
// type rule runs through class_in() over a local map, using the same static class_of() as the
// library. Values are set on objects that were never loaded, so the getters read what the setters
// left in the object. The last test relies on the process-wide QXTopoPlatform having no session,
// so no test here may initialize it.
TEST(QXNames, QuotedPartsAreCheckedAndTheTextsAreTheServersNames) {
    EXPECT_EQ(QXTopoNodeDn("h", 7).text(), "/systemId=name:\"h\"/topoNodeDBId=NULL/topoNodeId=7");
    EXPECT_EQ(QXTopoTypeDn("h", "router").text(),
              "/systemId=name:\"h\"/topoTypeDBId=NULL/topoTypeId=\"router\"");
    EXPECT_EQ(QXCmipAgentDn("h", "qx_netmapd").text(),
              "/systemId=name:\"h\"/agentTableType=\"CMIP\"/agentId=id:\"qx_netmapd\"");
    EXPECT_EQ(QXRpcAgentDn("h", "r").text(),
              "/systemId=name:\"h\"/agentTableType=\"RPC\"/agentId=id:\"r\"");
    EXPECT_NE(QXSnmpAgentDn("h", "dev_c").text().find("/cmipsnmpProxyAgentId=\"dev_c\""),
              std::string::npos);

    struct Bad {
        std::string system, name;
    };
    // Every pair has one bad part beside a good one: a quote, a backslash, a line break or an
    // empty text. The second name would close its quotes and add a name component of its own.
    for (const Bad& b : {Bad{"h\"", "t"}, Bad{"h", "t\"/topoTypeId=\"u"}, Bad{"h", "a\\b"},
                         Bad{"h", std::string("a\nb")}, Bad{"", "t"}, Bad{"h", ""}}) {
        QXTopoTypeDn dn(b.system, b.name);
        EXPECT_FALSE(dn.valid()) << b.system << " " << b.name;
        EXPECT_FALSE(dn.why().empty());
    }
    EXPECT_FALSE(QXTopoNodeDn("h", -1).valid());
    // Ids must fit 32 unsigned bits: 4294967295 is 2^32 - 1 and passes, one more is refused. The
    // literals need a 64-bit long.
    EXPECT_FALSE(QXTopoNodeDn("h", 4294967296L).valid());
    EXPECT_TRUE(QXTopoNodeDn("h", 4294967295L).valid());
}

TEST(QXStatus, TruthAndText) {
    QXStatus ok;
    QXStatus refused(QX_REFUSED, "Cannot change type");
    // A status converts to 1 or 0 for success or failure, not to its code, which is what lets
    // callers write if (!s).
    EXPECT_EQ(static_cast<int>(ok), 1);
    EXPECT_EQ(static_cast<int>(refused), 0);
    std::ostringstream out;
    out << refused << "|" << ok;
    EXPECT_EQ(out.str(), "Cannot change type|");
}

// The class the server gives a type, from its name, bases and legal children.
using Types = std::map<std::string, QXTopoPlatform::TypeInfo>;

// Passes itself on as the callback for base types. A name not in the map gets an empty TypeInfo,
// so it is a built-in or a TYPE_NODE and not TYPE_UNKNOWN. There is no depth limit, so the map
// must hold no cycle.
QXTopoPlatform::TypeClass class_in(const std::string& name, void* types) {
    auto& t = *static_cast<Types*>(types);
    auto it = t.find(name);
    if (it == t.end())
        return QXTopoPlatform::class_of(name, {}, class_in, types);
    return QXTopoPlatform::class_of(name, it->second, class_in, types);
}

TEST(QXTopoPlatform, TypeClassFollowsTheServersRule) {
    using P = QXTopoPlatform;
    // The braces give derived_from, legal_children and user_data_attributes, in that order.
    Types types = {
        {"plain", {}},
        {"holder", {{}, {"plain"}, {}}},
        {"fancyArray", {{"plain", "Array"}, {}, {}}},
        {"sub", {{"holder"}, {}, {}}},
        {"subsub", {{"sub", "plain"}, {}, {}}},
        {"leafOfPlain", {{"plain"}, {"holder"}, {}}},
        {"busBased", {{"Bus"}, {"plain"}, {}}},
    };
    struct Case {
        const char* name;
        P::TypeClass expected;
    };
    // "subsub" climbs by its first base to "sub" and on to "holder", whose legal child makes it a
    // container. "leafOfPlain" has a legal child too, but its base "plain" answers TYPE_NODE
    // first. "busBased" stays a bus because a built-in base also goes before the children.
    for (const Case& c : {Case{"plain", P::TYPE_NODE}, Case{"holder", P::TYPE_CONTAINER},
                          Case{"fancyArray", P::TYPE_ARRAY}, Case{"sub", P::TYPE_CONTAINER},
                          Case{"subsub", P::TYPE_CONTAINER}, Case{"leafOfPlain", P::TYPE_NODE},
                          Case{"busBased", P::TYPE_BUS}, Case{"Monitor", P::TYPE_MONITOR},
                          Case{"LinkContainer", P::TYPE_CONTAINER}, Case{"Link", P::TYPE_NODE}})
        EXPECT_EQ(class_in(c.name, &types), c.expected) << c.name;
}

TEST(QXTopoNode, ValuesSetAreTheValuesRead) {
    QXTopoNode node(QXTopoNodeDn("h", 3));
    std::string name;
    // Nothing was loaded or set yet, so the getter must say so and not return an empty name.
    EXPECT_EQ(node.get_name(name).code(), QX_NOT_LOADED);

    // Neither of the values expected below, so a getter that does not write it is noticed.
    int present = -1;
    QXTopoNode::GeoLocation geo{1.0, 2.0};
    ASSERT_TRUE(node.set_geo_location({-0.5, 89.75}, 0));
    ASSERT_TRUE(node.get_geo_location(geo, present));
    EXPECT_EQ(present, 1);
    EXPECT_EQ(geo, (QXTopoNode::GeoLocation{-0.5, 89.75}));
    // With 1 as second argument the location is removed: the getter succeeds, reports present as 0
    // and resets geo.
    ASSERT_TRUE(node.set_geo_location({}, 1));
    ASSERT_TRUE(node.get_geo_location(geo, present));
    EXPECT_EQ(present, 0);
    EXPECT_EQ(geo, QXTopoNode::GeoLocation());

    // Covers a negative coordinate and the largest signed 32-bit value; the comparison also
    // demands the same order.
    const std::vector<QXTopoNode::Location> bus{{0, 0, 0}, {-5, 7, 1}, {2147483647, 3, 4}};
    std::vector<QXTopoNode::Location> points;
    ASSERT_TRUE(node.set_bus_logical_locations(bus));
    ASSERT_TRUE(node.get_bus_logical_locations(points));
    EXPECT_EQ(points, bus);

    // Rotation and visible members share one attribute: setting one keeps the other.
    ASSERT_TRUE(node.set_monitor_visible_children({QXTopoNodeDn("h", 4), QXTopoNodeDn("h", 5)}));
    ASSERT_TRUE(node.set_monitor_rotation(90, 0));
    long rotation = 0;
    int speed = -1;
    std::vector<QXTopoNodeDn> visible;
    ASSERT_TRUE(node.get_monitor_rotation(rotation, speed));
    ASSERT_TRUE(node.get_monitor_visible_children(visible));
    EXPECT_EQ(rotation, 90);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(visible, (std::vector<QXTopoNodeDn>{QXTopoNodeDn("h", 4), QXTopoNodeDn("h", 5)}));

    // An array member is listed once; a node never created is no member.
    ASSERT_TRUE(node.set_array_visible_children(
        {QXTopoNodeDn("h", 9), QXTopoNodeDn("h", 8), QXTopoNodeDn("h", 9)}));
    ASSERT_TRUE(node.get_array_visible_children(visible));
    // Three were given with node 9 twice, so two remain. Only the count is checked, which leaves
    // their order open.
    EXPECT_EQ(visible.size(), 2u);
    EXPECT_EQ(node.set_array_visible_children({QXTopoNodeDn()}).code(), QX_BAD_NAME);
    QXTopoNode::ArrayCellSize cell{12, 30}, back;
    ASSERT_TRUE(node.set_array_cell_size(cell));
    ASSERT_TRUE(node.get_array_cell_size(back));
    EXPECT_EQ(back, cell);

    EXPECT_EQ(node.set_user_data({{"", Morf()}}).code(), QX_BAD_VALUE);
    std::vector<QXTopoNode::UserDatum> data;
    // An empty list is a proper value, unlike the empty label refused above.
    ASSERT_TRUE(node.set_user_data({}));
    ASSERT_TRUE(node.get_user_data(data));
    EXPECT_TRUE(data.empty());
}

TEST(QXCmipAgent, AddressInformationIsReadOrRefused) {
    QXCmipAgent agent(QXCmipAgentDn("h", "a"));
    // The form is a pair of braces around four fields, hence three commas; fields may be empty or
    // have blanks around them. The bad texts below have three fields, no braces or five fields.
    for (const char* good : {"{,,,h:5555}", "{ p , s , t , n }", "{,,,}"})
        EXPECT_TRUE(agent.set_agent_address_info(good)) << good;
    for (const char* bad : {"", "{,,h:1}", "h:1", "{,,,,}"})
        EXPECT_EQ(agent.set_agent_address_info(bad).code(), QX_BAD_VALUE) << bad;
    EXPECT_EQ(agent.set_mpa_address_info("", 5557, 0).code(), QX_BAD_VALUE);
    // Port numbers end at 65535.
    EXPECT_EQ(agent.set_mpa_address_info("h", 70000, 0).code(), QX_BAD_VALUE);
    ASSERT_TRUE(agent.set_mpa_address_info("h", 5557, 0));
    std::string host;
    long port = 0;
    int is_default = 1;
    ASSERT_TRUE(agent.get_mpa_address_info(host, port, is_default));
    EXPECT_EQ(host, "h");
    EXPECT_EQ(port, 5557);
    EXPECT_EQ(is_default, 0);
    EXPECT_EQ(agent.set_application_entity_title("{ 1 x }").code(), QX_BAD_VALUE);
    ASSERT_TRUE(agent.set_application_entity_title("{1 2 3 4}"));
    std::string title;
    ASSERT_TRUE(agent.get_application_entity_title(title));
    // The title comes back in one fixed spacing, not as it was typed.
    EXPECT_EQ(title, "{ 1 2 3 4 }");

    QXSnmpAgent proxy(QXSnmpAgentDn("h", "dev"));
    // Host, colon and a numeric port are all required; these lack the colon and port, the host,
    // the port, and a port made of digits.
    for (const char* bad : {"10.0.0.1", ":161", "10.0.0.1:", "10.0.0.1:x1"})
        EXPECT_EQ(proxy.set_transport_address(bad).code(), QX_BAD_VALUE) << bad;
    EXPECT_TRUE(proxy.set_transport_address("10.0.0.1:161"));
}

TEST(QXTopoPlatform, CallsBeforeInitializeSayWhy) {
    QXTopoNode node(QXTopoNodeDn("h", 1));
    EXPECT_EQ(node.load_all_attributes().code(), QX_NOT_INITIALIZED);
    // exists() can only answer false, so the reason has to be fetched from last_status().
    EXPECT_FALSE(node.exists());
    EXPECT_EQ(node.last_status().code(), QX_NOT_INITIALIZED);
    std::vector<QXTopoTypeDn> types;
    EXPECT_EQ(QXTopoPlatform::instance()->find_all_types(types).code(), QX_NOT_INITIALIZED);
}

} // namespace
