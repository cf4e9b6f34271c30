// The topology classes served by a running qx_netmapd on a fresh SQLite database, driven
// through the MIS emulator with qx_misctl: replies, the notifications a listener receives and
// the rows the commits write.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using e2e::node_create;
using e2e::node_db;
using e2e::Process;
using e2e::read_file;
using e2e::type_db;
using e2e::view_db;

class NetmapdClasses : public e2e::NetmapdFixture {};

TEST_F(NetmapdClasses, DatabasesAndTypesThroughTheirLifeWithRepliesEventsAndRows) {
    Process listener = mis.start_misctl({"listen"});
    // Reports sent before the listener's discriminator took hold would be lost.
    ASSERT_TRUE(listener.wait_for("listening"));
    // The three database objects, each announced once created.
    ASSERT_EQ(run({"create", node_db, "topoNodeDB"}), 0) << out;
    EXPECT_NE(out.find("topoStatePropagation"), std::string::npos) << out;
    ASSERT_EQ(run({"create", type_db, "topoTypeDB"}), 0) << out;
    ASSERT_EQ(run({"create", view_db, "topoViewDB", "topoViewNodeAutoPosition=FALSE"}), 0)
        << out;
    EXPECT_NE(out.find("FALSE"), std::string::npos) << out;
    std::string line;
    for (const char* cls : {"topoNodeDB", "topoTypeDB", "topoViewDB"}) {
        ASSERT_TRUE(listener.wait_for("objectCreation", &line)) << cls;
        EXPECT_TRUE(listener.wait_for(cls, &line)) << cls;
    }
    // A second create of a database is refused as a duplicate.
    EXPECT_EQ(run({"create", type_db, "topoTypeDB"}), 1) << out;
    EXPECT_NE(out.find("ERROR 25"), std::string::npos) << out;

    // Types with a hierarchy, read back whole and through a filter.
    ASSERT_EQ(run({"create", type_db + "/topoTypeId=\"device\"", "topoType",
                   "topoTypeDerivedFrom={}"}),
              0)
        << out;
    ASSERT_EQ(run({"create", type_db + "/topoTypeId=\"router\"", "topoType",
                   "topoTypeDerivedFrom={\"device\"}"}),
              0)
        << out;
    ASSERT_EQ(run({"-class", "topoType", "get", type_db + "/topoTypeId=\"router\""}), 0) << out;
    EXPECT_NE(out.find("topoTypeAllDerivedFrom"), std::string::npos) << out;
    EXPECT_NE(out.find("\"device\""), std::string::npos) << out;
    ASSERT_EQ(run({"-class", "topoType", "get", type_db + "/topoTypeId=\"device\"", "topoTypeBaseOf"}), 0) << out;
    EXPECT_NE(out.find("\"router\""), std::string::npos) << out;
    EXPECT_EQ(sql("SELECT type_name FROM topo_type ORDER BY type_name;"), "device\nrouter\n");
    EXPECT_EQ(sql("SELECT auto_position FROM topo_view_db;"), "0\n");

    // Settings changed with their notification; a modification the class cannot take gets a
    // status list.
    ASSERT_EQ(run({"-class", "topoViewDB", "set", view_db, "topoViewNodeAutoPosition=TRUE"}), 0) << out;
    ASSERT_TRUE(listener.wait_for("attributeValueChange", &line));
    // The applied modification before the refused one is dropped with the failed request, so
    // the next request's commit does not write it.
    EXPECT_EQ(run({"-class", "topoViewDB", "set", view_db, "topoViewNodeAutoPosition=FALSE",
                   "topoTypeDrawMethod=1"}),
              1)
        << out;
    EXPECT_NE(out.find("ERROR 22"), std::string::npos) << out;
    ASSERT_EQ(run({"-class", "topoNodeDB", "set", node_db, "topoAllLayer={\"core\"}"}), 0) << out;
    EXPECT_EQ(sql("SELECT auto_position FROM topo_view_db;"), "1\n");
    ASSERT_EQ(run({"-class", "topoViewDB", "get", view_db, "topoViewNodeAutoPosition"}), 0) << out;
    EXPECT_NE(out.find("TRUE"), std::string::npos) << out;
    EXPECT_EQ(sql("SELECT auto_position FROM topo_view_db;"), "1\n");

    // Refused operations answer 38 and change nothing.
    for (const std::vector<std::string>& refused : std::vector<std::vector<std::string>>{
             {"-class", "topoTypeDB", "set", type_db, "topoTypeDBId=NULL"},
             {"-class", "topoTypeDB", "delete", type_db},
             {"-class", "topoViewDB", "delete", view_db},
             {"-class", "topoNodeDB", "delete", node_db},
             {"-class", "topoViewDB", "action", view_db, "topoNodeGetByName"},
             {"-class", "topoView", "delete", view_db + "/topoNodeId=7"},
             {"-class", "topoViewNode", "delete", view_db + "/topoNodeId=7/topoNodeId=8"},
         }) {
        EXPECT_EQ(run(refused), 1) << refused[2] << " " << refused[3] << "\n" << out;
        EXPECT_NE(out.find("ERROR 38"), std::string::npos) << out;
    }
    EXPECT_EQ(run({"-class", "topoViewDB", "get", view_db}), 0) << out;
    EXPECT_EQ(sql("SELECT count(*) FROM topo_view_db;"), "1\n");
    // A view that does not exist is no such object.
    EXPECT_EQ(run({"-class", "topoView", "get", view_db + "/topoNodeId=7"}), 1) << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
    EXPECT_EQ(run({"-class", "topoNodeDB", "get", node_db}), 0) << out;

    // A type deleted: the reply, its deletion event, and its row gone.
    ASSERT_EQ(run({"-class", "topoType", "delete", type_db + "/topoTypeId=\"router\""}), 0) << out;
    ASSERT_TRUE(listener.wait_for("objectDeletion", &line));
    EXPECT_TRUE(listener.wait_for("router", &line));
    EXPECT_EQ(run({"-class", "topoType", "get", type_db + "/topoTypeId=\"router\""}), 1) << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
    EXPECT_EQ(sql("SELECT type_name FROM topo_type;"), "device\n");
    EXPECT_EQ(sql("SELECT count(*) FROM topo_type_db;"), "1\n");
    listener.stop();
}

TEST_F(NetmapdClasses, NodesInAViewThroughTheirLifeWithRepliesEventsAndRows) {
    Process listener = mis.start_misctl({"listen"});
    // Reports sent before the listener's discriminator took hold would be lost.
    ASSERT_TRUE(listener.wait_for("listening"));
    // The type "site" has legal children, which makes its nodes views.
    ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());

    // The view first, then two nodes placed in it; peers come from the class's defaults.
    ASSERT_EQ(run(node_create("s1", "site", "{}")), 0) << out;
    EXPECT_NE(out.find("topoNodeId = 0"), std::string::npos) << out;
    for (const char* name : {"d1", "d2"}) {
        ASSERT_EQ(run(node_create(name, "device", "{0}")), 0)
            << out << read_file(dir.file("netmapd.log"));
        EXPECT_NE(out.find("topoNodeParents"), std::string::npos) << out;
    }
    std::string line;
    ASSERT_TRUE(listener.wait_for("objectCreation", &line));
    EXPECT_EQ(sql("SELECT id, name FROM topo_node ORDER BY id;"), "0|s1\n1|d1\n2|d2\n");
    ASSERT_EQ(run({"-class", "topoView", "get", view_db + "/topoNodeId=0"}), 0) << out;

    // Read back each node, then one through a filter on its name.
    for (const char* id : {"0", "1", "2"}) {
        ASSERT_EQ(run({"-class", "topoNode", "get", node_db + "/topoNodeId=" + id}), 0) << out;
        EXPECT_NE(out.find("topoNodeName"), std::string::npos) << out;
    }
    ASSERT_EQ(run({"-filter", "item:equality:{\"QX Topology\":topoNodeName, \"d2\"}", "-class",
                   "topoNode", "get", node_db + "/topoNodeId=2"}),
              0)
        << out;
    EXPECT_NE(out.find("\"d2\""), std::string::npos) << out;
    ASSERT_EQ(run({"-class", "topoNode", "get", node_db + "/topoNodeId=0", "topoNodeChildren"}),
              0)
        << out;
    EXPECT_NE(out.find("{ 1, 2 }"), std::string::npos) << out;

    // A changed attribute with its notification and its row.
    ASSERT_EQ(run({"-class", "topoNode", "set", node_db + "/topoNodeId=1", "topoNodeLayer=\"core\""}),
              0)
        << out;
    ASSERT_TRUE(listener.wait_for("attributeValueChange", &line));
    EXPECT_TRUE(listener.wait_for("core", &line));
    EXPECT_EQ(sql("SELECT layer FROM topo_node WHERE id = 1;"), "core\n");

    // Actions are refused; a node deleted: its reply, its deletion event and its row gone.
    EXPECT_EQ(run({"-class", "topoNode", "action", node_db + "/topoNodeId=1", "topoNodeGetByName"}),
              1)
        << out;
    EXPECT_NE(out.find("ERROR 38"), std::string::npos) << out;
    ASSERT_EQ(run({"-class", "topoNode", "delete", node_db + "/topoNodeId=2"}), 0) << out;
    ASSERT_TRUE(listener.wait_for("objectDeletion", &line));
    EXPECT_EQ(run({"-class", "topoNode", "get", node_db + "/topoNodeId=2"}), 1) << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
    EXPECT_EQ(run({"-class", "topoNode", "delete", node_db + "/topoNodeId=9"}), 1) << out;
    EXPECT_EQ(sql("SELECT id FROM topo_node ORDER BY id;"), "0\n1\n");
    listener.stop();
}

// The topology reports a listener printed up to the one that carries `marker`, one string per
// report, without that one. A report the test provokes last marks the end of the ones before
// it, so their number is known without waiting for silence. The MIS's own reports (a session's
// application instance) are left out.
std::vector<std::string> reports_before(Process& listener, const std::string& marker) {
    std::vector<std::string> reports;
    auto keep_topology = [&] {
        if (!reports.empty() && reports.back().find("\"QX Topology\"") == std::string::npos)
            reports.pop_back();
    };
    std::string line;
    while (listener.read_line(line)) {
        if (line.rfind("EVENT_REPORT", 0) == 0) {
            keep_topology();
            reports.emplace_back();
        }
        if (reports.empty())
            continue;
        reports.back() += line + "\n";
        if (line.find(marker) != std::string::npos) {
            reports.pop_back();
            return reports;
        }
    }
    ADD_FAILURE() << "no report carried " << marker;
    return reports;
}

// The reports that hold every one of `parts`.
std::size_t count_reports(const std::vector<std::string>& reports,
                          const std::vector<std::string>& parts) {
    std::size_t n = 0;
    for (const auto& r : reports) {
        bool all = true;
        for (const auto& p : parts)
            all = all && r.find(p) != std::string::npos;
        n += all ? 1 : 0;
    }
    return n;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class NetmapdMap : public e2e::NetmapdFixture {
protected:
    // The three databases, the type "device" and the type "site" whose nodes are views of
    // devices; then the views s1 (id 0) and s2 (id 1) and the devices d1 (id 2, in s1) and d2
    // (id 3, in s1 and s2).
    void SetUp() override {
        e2e::NetmapdFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(create_sites_and_devices());
        ASSERT_NO_FATAL_FAILURE(run_each({
            node_create("s1", "site", "{}"),
            node_create("s2", "site", "{}"),
            node_create("d1", "device", "{0}"),
            node_create("d2", "device", "{0, 1}"),
        }));
        ASSERT_EQ(sql("SELECT id, name FROM topo_node ORDER BY id;"), "0|s1\n1|s2\n2|d1\n3|d2\n");
    }

    std::string placements() { return sql("SELECT parent, child FROM family ORDER BY 1, 2;"); }
    std::string nodes() { return sql("SELECT id, name, layer FROM topo_node ORDER BY id;"); }
    // A change of d2's layer whose report ends a series of reports.
    void mark(const std::string& text) {
        ASSERT_EQ(run({"-class", "topoNode", "set", node_db + "/topoNodeId=3",
                       "topoNodeLayer=\"" + text + "\""}),
                  0)
            << out;
    }
    Process listen() {
        Process listener = mis.start_misctl({"listen"});
        EXPECT_TRUE(listener.wait_for("listening"));
        return listener;
    }
};

// A node moves between views by a change of its parents: placements are not created or
// deleted themselves. The move is announced as the node's change, the placement that appears
// and the one that goes, and the two views' changed children.
TEST_F(NetmapdMap, NodeMovesBetweenViewsByItsParentsWithReportsAndRows) {
    Process listener = listen();
    const std::string in_s1 = view_db + "/topoNodeId=0/topoNodeId=2";
    const std::string in_s2 = view_db + "/topoNodeId=1/topoNodeId=2";
    EXPECT_EQ(run({"-class", "topoViewNode", "create", in_s2, "topoViewNode"}), 1) << out;
    EXPECT_NE(out.find("ERROR 38"), std::string::npos) << out;
    EXPECT_EQ(run({"-class", "topoViewNode", "delete", in_s1}), 1) << out;
    EXPECT_NE(out.find("ERROR 38"), std::string::npos) << out;
    EXPECT_EQ(placements(), "0|2\n0|3\n1|3\n");

    ASSERT_EQ(run({"-class", "topoNode", "set", node_db + "/topoNodeId=2", "topoNodeParents={1}"}),
              0)
        << out;
    EXPECT_NE(out.find("SET_RES"), std::string::npos) << out;
    EXPECT_NE(out.find("topoNodeParents = { 1 }"), std::string::npos) << out;
    mark("moved");
    auto reports = reports_before(listener, "moved");
    EXPECT_EQ(count_reports(reports, {"objectCreation", "topoViewNode", "topoNodeId=1/topoNodeId=2"}),
              1u)
        << ::testing::PrintToString(reports);
    EXPECT_EQ(count_reports(reports, {"objectDeletion", "topoViewNode", "topoNodeId=0/topoNodeId=2"}),
              1u)
        << ::testing::PrintToString(reports);
    // The node's topoNodeParents (P.7.13) and each view's topoNodeChildren (P.7.3).
    EXPECT_EQ(count_reports(reports, {"attributeValueChange", node_db + "/topoNodeId=2\n",
                                      "\"QX Topology\":topoNodeParents, "}),
              1u)
        << ::testing::PrintToString(reports);
    for (const char* view : {"topoNodeId=0\n", "topoNodeId=1\n"})
        EXPECT_EQ(count_reports(reports,
                                {"attributeValueChange", node_db + "/" + view, "\"QX Topology\":topoNodeChildren, "}),
                  1u)
            << view << ::testing::PrintToString(reports);
    EXPECT_EQ(reports.size(), 5u) << ::testing::PrintToString(reports);
    EXPECT_EQ(placements(), "0|3\n1|2\n1|3\n");
    ASSERT_EQ(run({"-class", "topoViewNode", "get", in_s2, "topoViewNodePosition"}), 0) << out;
    EXPECT_EQ(run({"-class", "topoViewNode", "get", in_s1}), 1) << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;

    // d2 taken out of one of its two views by removing that view from its parents.
    ASSERT_EQ(run({"-class", "topoNode", "set", node_db + "/topoNodeId=3", "topoNodeParents-={0}"}),
              0)
        << out;
    EXPECT_EQ(placements(), "1|2\n1|3\n");
    mark("taken out");
    reports = reports_before(listener, "taken out");
    EXPECT_EQ(count_reports(reports, {"objectDeletion", "topoNodeId=0/topoNodeId=3"}), 1u)
        << ::testing::PrintToString(reports);
    EXPECT_EQ(count_reports(reports, {"objectCreation"}), 0u) << ::testing::PrintToString(reports);
    listener.stop();
}

// Deletes over the views are refused one by one, whether a filter holds for the view or not,
// and leave every view, node and placement as it was.
TEST_F(NetmapdMap, ScopedDeleteOverTheViewsIsRefusedAndChangesNothing) {
    const std::string before = nodes() + placements();
    for (const std::vector<std::string>& scoped : std::vector<std::vector<std::string>>{
             {"-scope", "1", "1", "-class", "topoViewDB", "delete", view_db},
             {"-scope", "1", "1", "-filter", "item:equality:{\"QX Topology\":topoNodeId, 0}",
              "-class", "topoViewDB", "delete", view_db},
             {"-scope", "1", "2", "-class", "topoViewDB", "delete", view_db},
         }) {
        EXPECT_EQ(run(scoped), 1) << scoped[2] << "\n" << out;
        // One refusal per view (level 1) or per placement (level 2), then the empty final reply.
        EXPECT_EQ(count_of(out, "ERROR 38 operationNotSupported linked"),
                  scoped[2] == "2" ? 3u : 2u)
            << out;
        EXPECT_EQ(count_of(out, "DELETE_RES"), 1u) << out;
        EXPECT_NE(out.find("DELETE_RES 12\n"), std::string::npos) << out;
        EXPECT_EQ(nodes() + placements(), before);
    }
}

// Gets over nodes: a filter decides whether the base object answers (else 15) and which
// subordinates answer a scoped get; a scoped get without a class reaches the nodes too.
TEST_F(NetmapdMap, BaseAndScopedGetsWithFiltersOverNodes) {
    const std::string named_d2 = "item:equality:{\"QX Topology\":topoNodeName, \"d2\"}";
    ASSERT_EQ(run({"-filter", named_d2, "-class", "topoNode", "get", node_db + "/topoNodeId=3",
                   "topoNodeName"}),
              0)
        << out;
    EXPECT_NE(out.find("GET_RES 8\n"), std::string::npos) << out;
    EXPECT_EQ(run({"-filter", named_d2, "-class", "topoNode", "get", node_db + "/topoNodeId=2"}),
              1)
        << out;
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;

    // Every node below the node database, with and without the class named.
    for (const std::vector<std::string>& all : std::vector<std::vector<std::string>>{
             {"-scope", "1", "1", "get", node_db, "topoNodeName"},
             {"-scope", "1", "1", "-class", "topoNodeDB", "get", node_db, "topoNodeName"},
         }) {
        ASSERT_EQ(run(all), 0) << out;
        EXPECT_EQ(count_of(out, "GET_RES 8 linked"), 4u) << out;
        for (const char* name : {"\"s1\"", "\"s2\"", "\"d1\"", "\"d2\""})
            EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
    }
    // Only the nodes the filter holds for; the database itself with scope kind 2.
    const std::string devices = "item:equality:{\"QX Topology\":topoNodeType, \"device\"}";
    ASSERT_EQ(run({"-scope", "1", "1", "-filter", devices, "get", node_db, "topoNodeName"}), 0)
        << out;
    EXPECT_EQ(count_of(out, "GET_RES 8 linked"), 2u) << out;
    EXPECT_EQ(out.find("\"s1\""), std::string::npos) << out;
    ASSERT_EQ(run({"-scope", "2", "1", "-filter", "or:{" + devices + ", " + named_d2 + "}", "get",
                   node_db, "topoNodeName"}),
              0)
        << out;
    EXPECT_EQ(count_of(out, "GET_RES 8 linked"), 2u) << out;
    // A filter on an attribute the nodes do not have selects none of them.
    ASSERT_EQ(run({"-scope", "1", "1", "-filter",
                   "item:equality:{\"QX Topology\":topoTypeDrawMethod, 1}", "get", node_db}),
              0)
        << out;
    EXPECT_EQ(count_of(out, "linked"), 0u) << out;
}

// The create's own error replies, a create that fails after its node was made in the
// transaction and a move that fails half-way: a later request's commit writes nothing of them,
// and the view keeps its children.
TEST_F(NetmapdMap, NodeCreateAndMoveErrorsLeaveNothingForALaterCommit) {
    const std::string before = nodes() + placements();
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string shown; // what the reply must also carry
    };
    const std::vector<Case> cases = {
        // A name given twice: the second one is the assertion that met the filled slot.
        {{"topoNodeName=\"x1\"", "topoNodeType=\"device\"", "topoNodeName=\"x2\"",
          "topoNodeParents={0}"},
         "ERROR 20",
         "{ \"QX Topology\":topoNodeName, \"x2\" }"},
        // A name binding other than the class's own (P.6.4).
        {{"topoNodeName=\"x0\"", "topoNodeType=\"device\"", "topoNodeParents={0}",
          "nameBinding={1 2 3}"},
         "ERROR 20",
         "param0: { \"Rec. X.721 | ISO/IEC 10165-2 : 1992\":nameBinding, { 1 2 3 } }"},
        // Without a name: the SET of the missing mandatory attributes, topoNodeName (P.7.12).
        {{"topoNodeType=\"device\"", "topoNodeParents={0}"},
         "ERROR 34",
         "param0: set:{ \"QX Topology\":topoNodeName }\n"},
        // A type that does not exist: the model refuses the node, and the reply says why.
        {{"topoNodeName=\"x3\"", "topoNodeType=\"nosuch\"", "topoNodeParents={0}"},
         "ERROR 24",
         "  reason: TopoDB::type_name_to_type_id(): Missing topo type name: nosuch\n"},
        // A parent that is no view.
        {{"topoNodeName=\"x4\"", "topoNodeType=\"device\"", "topoNodeParents={2}"},
         "ERROR 24",
         "param1: [2]"},
        // Made, placed in s1, then a value its setter refuses.
        {{"topoNodeName=\"x5\"", "topoNodeType=\"device\"", "topoNodeParents={0}",
          "topoNodeGeoLocation=5"},
         "ERROR 24",
         "param1: [2]"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"create", node_db + "/topoNodeId=0", "topoNode"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run(args), 1) << c.error << "\n" << out;
        EXPECT_NE(out.find(c.error), std::string::npos) << out;
        EXPECT_NE(out.find(c.shown), std::string::npos) << out;
        EXPECT_EQ(nodes() + placements(), before) << c.error;
    }
    // A superior that is not the node database.
    EXPECT_EQ(run({"create", node_db + "/topoNodeId=0", "topoNode", "topoNodeName=\"x6\"",
                   "topoNodeType=\"device\"", "topoNodeParents={0}", "-ref", view_db}),
              1)
        << out;
    EXPECT_NE(out.find("ERROR 24"), std::string::npos) << out << server_output();
    EXPECT_NE(server_output().find("Reason: "), std::string::npos) << server_output();

    // A move of d1 that fails on a later modification of the same request.
    EXPECT_EQ(run({"-class", "topoNode", "set", node_db + "/topoNodeId=2", "topoNodeParents={1}",
                   "topoNodeGeoLocation=5"}),
              1)
        << out;
    EXPECT_NE(out.find("ERROR 24"), std::string::npos) << out;
    EXPECT_EQ(nodes() + placements(), before);

    // The next commits write only their own change; s1 still holds its two devices.
    mark("after");
    ASSERT_EQ(run({"create", node_db + "/topoNodeId=0", "topoNode", "topoNodeName=\"d3\"",
                   "topoNodeType=\"device\"", "topoNodeParents={1}"}),
              0)
        << out;
    EXPECT_EQ(sql("SELECT name, layer FROM topo_node ORDER BY id;"),
              "s1|\ns2|\nd1|\nd2|after\nd3|\n");
    EXPECT_EQ(sql("SELECT parent, child FROM family WHERE parent = 0 ORDER BY 2;"), "0|2\n0|3\n");
    ASSERT_EQ(run({"-class", "topoNode", "get", node_db + "/topoNodeId=0", "topoNodeChildren"}), 0)
        << out;
    EXPECT_NE(out.find("{ 2, 3 }"), std::string::npos) << out;
}

} // namespace
