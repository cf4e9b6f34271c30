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

using e2e::Process;
using e2e::read_file;

class NetmapdClasses : public e2e::NetmapdFixture {};

const std::string node_db = "topoNodeDBId=NULL";
const std::string type_db = "topoTypeDBId=NULL";
const std::string view_db = "topoViewDBId=NULL";

TEST_F(NetmapdClasses, DatabasesAndTypesThroughTheirLifeWithRepliesEventsAndRows) {
    Process listener = mis.start_misctl({"listen"});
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
    ASSERT_TRUE(listener.wait_for("listening"));
    ASSERT_EQ(run({"create", node_db, "topoNodeDB"}), 0) << out;
    ASSERT_EQ(run({"create", type_db, "topoTypeDB"}), 0) << out;
    ASSERT_EQ(run({"create", view_db, "topoViewDB"}), 0) << out;
    ASSERT_EQ(run({"create", type_db + "/topoTypeId=\"device\"", "topoType",
                   "topoTypeDerivedFrom={}"}),
              0)
        << out;
    // A type with legal children makes its nodes views.
    ASSERT_EQ(run({"create", type_db + "/topoTypeId=\"site\"", "topoType",
                   "topoTypeDerivedFrom={}", "topoTypeLegalChildren={\"device\"}"}),
              0)
        << out;

    // The view first, then two nodes placed in it; peers come from the class's defaults.
    ASSERT_EQ(run({"create", node_db + "/topoNodeId=0", "topoNode", "topoNodeName=\"s1\"",
                   "topoNodeType=\"site\"", "topoNodeParents={}"}),
              0)
        << out;
    EXPECT_NE(out.find("topoNodeId = 0"), std::string::npos) << out;
    for (const char* name : {"d1", "d2"}) {
        ASSERT_EQ(run({"create", node_db + "/topoNodeId=0", "topoNode",
                       std::string("topoNodeName=\"") + name + "\"", "topoNodeType=\"device\"",
                       "topoNodeParents={0}"}),
                  0)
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

} // namespace
