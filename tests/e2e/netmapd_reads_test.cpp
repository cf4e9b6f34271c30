// Reads through a running qx_netmapd: what a get answers for objects that do not exist, and
// filters over the attributes of nodes.
#include "big_filters.h"
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using e2e::node_db;
using e2e::view_db;

class NetmapdReads : public e2e::NetmapdFixture {};

TEST_F(NetmapdReads, AListNamingNothingIsAnsweredWithoutLookingTheObjectUp) {
    ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());
    const int lab = make_node("lab", "site", "{}");
    ASSERT_EQ(lab, 0) << out;
    ASSERT_EQ(make_node("d1", "device", "{0}"), 1) << out;
    struct Case {
        std::string instance;
        std::string cls;
    };
    // No node 99, no view 1 (a device), no placement of node 99 or of the view itself.
    const std::vector<Case> missing = {
        {e2e::node_instance(99), "topoNode"},
        {view_db + "/topoNodeId=99", "topoView"},
        {view_db + "/topoNodeId=1", "topoView"},
        {view_db + "/topoNodeId=0/topoNodeId=99", "topoViewNode"},
        {view_db + "/topoNodeId=99/topoNodeId=1", "topoViewNode"},
    };
    for (const auto& c : missing) {
        // A list that names nothing, without a filter: an empty reply.
        ASSERT_EQ(run({"-class", c.cls, "get", c.instance, "{}"}), 0) << c.instance << "\n" << out;
        EXPECT_NE(out.find("GET_RES"), std::string::npos) << out;
        EXPECT_NE(out.find("instance: " + c.instance), std::string::npos) << out;
        EXPECT_EQ(out.find(" = "), std::string::npos) << out;
        // Without a list, or with a filter, the object is looked up: no such object.
        EXPECT_EQ(run({"-class", c.cls, "get", c.instance}), 1) << c.instance << "\n" << out;
        EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
        EXPECT_EQ(run({"-class", c.cls, "-filter", "item:present:\"QX Topology\":topoNodeName", "get", c.instance, "{}"}),
                  1)
            << c.instance << "\n"
            << out;
        EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
    }
    // Objects that exist answer the same empty reply.
    for (const auto& [instance, cls] : std::vector<Case>{
             {e2e::node_instance(1), "topoNode"},
             {view_db + "/topoNodeId=0", "topoView"},
             {view_db + "/topoNodeId=0/topoNodeId=1", "topoViewNode"}}) {
        ASSERT_EQ(run({"-class", cls, "get", instance, "{}"}), 0) << instance << "\n" << out;
        EXPECT_EQ(out.find(" = "), std::string::npos) << out;
    }
    // A type is always looked up.
    EXPECT_EQ(run({"-class", "topoType", "get", e2e::type_db + "/topoTypeId=\"nosuch\"", "{}"}), 1)
        << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
}

// Ordering items on a set-valued attribute test its elements, by the elements' syntax.
TEST_F(NetmapdReads, OrderingFiltersOnASetOfNodeIdsTestItsElements) {
    ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());
    ASSERT_EQ(make_node("lab", "site", "{}"), 0) << out;
    ASSERT_EQ(make_node("d1", "device", "{0}"), 1) << out;
    ASSERT_EQ(make_node("d2", "device", "{0}"), 2) << out;
    ASSERT_EQ(make_node("empty", "site", "{}"), 3) << out;
    struct Case {
        std::string item;
        std::string selected; // the names the scoped get answers with
    };
    const std::vector<Case> cases = {
        {"greaterOrEqual:{\"QX Topology\":topoNodeChildren, 2}", "lab"},
        {"greaterOrEqual:{\"QX Topology\":topoNodeChildren, 3}", ""},
        {"lessOrEqual:{\"QX Topology\":topoNodeChildren, 1}", "lab"},
        {"lessOrEqual:{\"QX Topology\":topoNodeChildren, 0}", ""},
        {"greaterOrEqual:{\"QX Topology\":topoNodeParents, 0}", "d1 d2"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(run({"-scope", "1", "1", "-filter", "item:" + c.item, "get", node_db,
                       "topoNodeName"}),
                  0)
            << c.item << "\n"
            << out;
        std::string names;
        for (std::size_t at = out.find("topoNodeName = \""); at != std::string::npos;
             at = out.find("topoNodeName = \"", at + 1)) {
            const std::size_t from = at + 16;
            names += (names.empty() ? "" : " ") + out.substr(from, out.find('"', from) - from);
        }
        EXPECT_EQ(names, c.selected) << c.item << "\n" << out;
    }
    // An asserted value the elements' syntax does not take makes the filter invalid.
    EXPECT_NE(run({"-filter", "item:greaterOrEqual:{\"QX Topology\":topoNodeChildren, \"x\"}",
                   "get", e2e::node_instance(0), "topoNodeName"}),
              0)
        << out;
    EXPECT_EQ(out.find("\"lab\""), std::string::npos) << out;
}

// qx_misctl names the attributes in event information and error replies, and shows their
// values by their syntax.
TEST_F(NetmapdReads, EventsAndRepliesNameTheirAttributes) {
    ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());
    ASSERT_EQ(make_node("lab", "site", "{}"), 0) << out;
    e2e::Process listener = mis.start_misctl({"listen"});
    ASSERT_TRUE(listener.wait_for("listening"));
    ASSERT_EQ(run({"set", e2e::node_instance(0), "topoNodeLayer=\"core\""}), 0) << out;
    std::string line;
    ASSERT_TRUE(listener.wait_for("topoNodeLayer", &line));
    EXPECT_NE(line.find("{ \"QX Topology\":topoNodeLayer, [1]\"\", [2]\"core\" }"),
              std::string::npos)
        << line;
    EXPECT_EQ(line.find("'2B06"), std::string::npos) << line;
    listener.stop();
    // A refused modification: the status list names the attribute.
    EXPECT_EQ(run({"set", e2e::node_instance(0), "topoTypeDrawMethod=1"}), 1) << out;
    EXPECT_NE(out.find("ERROR 22"), std::string::npos) << out;
    EXPECT_NE(out.find("\"QX Topology\":topoTypeDrawMethod"), std::string::npos) << out;
    EXPECT_EQ(out.find("'2B06"), std::string::npos) << out;
}

} // namespace

namespace {

// A scoped get of every node for the attributes a walk over the map reads (name, type,
// children) is answered from pages of records, without the per-node path: its replies are
// those of the per-node path (the same get with a filter every node passes), for views,
// devices, a node in two views and one in none, with the attributes in the order asked.
TEST_F(NetmapdReads, AScopedGetOfEveryNodeAnswersAsTheGetOfEachNodeDoes) {
    ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());
    ASSERT_EQ(make_node("lab", "site", "{}"), 0) << out;
    ASSERT_EQ(make_node("annex", "site", "{}"), 1) << out;
    ASSERT_EQ(make_node("d1", "device", "{0}"), 2) << out;
    ASSERT_EQ(make_node("d2", "device", "{0, 1}"), 3) << out;
    ASSERT_EQ(make_node("d3", "device", "{1}"), 4) << out;
    ASSERT_EQ(make_node("loner", "device", "{}"), 5) << out;
    const std::vector<std::vector<std::string>> lists = {
        {"topoNodeName", "topoNodeType", "topoNodeChildren"},
        {"topoNodeChildren", "topoNodeName"},
        {"topoNodeType"},
    };
    for (const auto& list : lists) {
        std::vector<std::string> walk = {"-scope", "1", "1", "get", node_db};
        std::vector<std::string> each = {"-scope", "1", "1", "-filter",
                                         "item:present:\"QX Topology\":topoNodeName",
                                         "get", node_db};
        walk.insert(walk.end(), list.begin(), list.end());
        each.insert(each.end(), list.begin(), list.end());
        ASSERT_EQ(run(walk), 0) << out;
        const std::string walked = out;
        ASSERT_EQ(run(each), 0) << out;
        EXPECT_EQ(walked, out) << list.front();
        std::size_t replies = 0;
        for (std::size_t at = walked.find("GET_RES"); at != std::string::npos;
             at = walked.find("GET_RES", at + 1))
            ++replies;
        EXPECT_EQ(replies, 7u) << walked; // six nodes and the final reply
    }
    ASSERT_EQ(run({"-scope", "1", "1", "get", node_db, "topoNodeName", "topoNodeChildren"}), 0);
    EXPECT_NE(out.find("\"loner\""), std::string::npos) << out;
    EXPECT_NE(out.find("topoNodeChildren = { 2, 3 }"), std::string::npos) << out;
}

} // namespace

// Filters wider and deeper than any bound over the nodes: each is refused with an invalid filter
// before it is walked, or never passes the emulator; the server serves on.
TEST_F(NetmapdReads, FiltersBeyondTheBoundsAreRefusedAndTheServerServesOn) {
    ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());
    ASSERT_EQ(make_node("lab", "site", "{}"), 0) << out;
    const Oid name(e2e::attribute_arc + "1");
    for (const e2e::FilterProbe& p : e2e::filters_beyond_bounds(name, "18")) {
        std::string error;
        // The node database by its naming attribute's identifier: labels are qx_misctl's.
        EXPECT_EQ(
            e2e::try_filter(mis, e2e::attribute_arc + "5=NULL", p.filter, MessScope(1, 1), error),
            p.expected)
            << p.what << ": " << error << server_output();
        ASSERT_TRUE(server.alive()) << p.what << ": signal " << server.term_signal();
        ASSERT_TRUE(mis.process().alive()) << p.what;
    }
    ASSERT_EQ(run({"get", e2e::node_instance(0)}), 0) << out;
}
