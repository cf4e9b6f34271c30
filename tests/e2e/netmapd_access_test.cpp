// Access control of the topology server: the MIS stamps each routed request with the session's
// user and application, and the server's rules deny by them, answering the deny reply and
// changing nothing.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

const std::string device = e2e::type_db + "/topoTypeId=\"device\"";

class NetmapdAccess : public e2e::NetmapdFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(e2e::add_user(mis.users_path(), "guest", e2e::test_password, "Get,Set"));
        std::ofstream(rules_file()) << "# guests only read; nobody deletes through the cleaner\n"
                                       "deny user=guest op=set,create,delete\n"
                                       "deny app=cleaner op=delete\n";
        NetmapdFixture::SetUp();
    }

    int as(const std::string& user, const std::string& app, std::vector<std::string> args) {
        args.insert(args.begin(), {"-user", user, "-app", app});
        return run(args);
    }
};

TEST_F(NetmapdAccess, RulesDenyByTheUserAndTheApplicationTheMisStamps) {
    ASSERT_NO_FATAL_FAILURE(create_databases(false));
    ASSERT_NO_FATAL_FAILURE(create_type("device"));
    ASSERT_EQ(run(e2e::node_create("n", "device", "{}")), 0) << out;
    const std::string node = e2e::node_instance(0);

    // The guest's change is denied by its rule; the reply names the object and the operation.
    EXPECT_EQ(as("guest", "qx_misctl", {"-class", "topoNode", "set", node, "topoNodeLayer=\"x\""}),
              1)
        << out;
    EXPECT_NE(out.find("ERROR 16"), std::string::npos) << out;
    EXPECT_NE(out.find("\"QX Topology\":topoNodeId, 0"), std::string::npos) << out;
    EXPECT_NE(out.find("param2: 4\n  param3: \"denied by the rule on line 2\""), std::string::npos)
        << out;
    EXPECT_EQ(as("guest", "qx_misctl",
                 {"create", node, "topoNode", "topoNodeName=\"m\"", "topoNodeType=\"device\"",
                  "topoNodeParents={}"}),
              1)
        << out;
    EXPECT_NE(out.find("ERROR 16"), std::string::npos) << out;
    EXPECT_EQ(sql("SELECT id, name, layer FROM topo_node;"), "0|n|\n");

    // The guest still reads; the tester changes.
    EXPECT_EQ(as("guest", "qx_misctl", {"-class", "topoNode", "get", node, "topoNodeLayer"}), 0)
        << out;
    EXPECT_EQ(run({"-class", "topoNode", "set", node, "topoNodeLayer=\"core\""}), 0) << out;
    EXPECT_EQ(sql("SELECT layer FROM topo_node;"), "core\n");

    // The application counts too: the cleaner may read but not delete.
    EXPECT_EQ(as(e2e::test_user, "cleaner", {"-class", "topoNode", "get", node}), 0) << out;
    EXPECT_EQ(as(e2e::test_user, "cleaner", {"-class", "topoType", "delete", device}), 1) << out;
    EXPECT_NE(out.find("denied by the rule on line 3"), std::string::npos) << out;
    EXPECT_EQ(sql("SELECT type_name FROM topo_type;"), "device\n");
    EXPECT_EQ(as(e2e::test_user, "qx_misctl", {"-class", "topoNode", "delete", node}), 0) << out;
    EXPECT_EQ(sql("SELECT count(*) FROM topo_node;"), "0\n");
}

// Rules on the objects a scoped request reaches, not only on its base object: each node is
// checked on its own, and a refused one is passed over without a reply.
class NetmapdScopedAccess : public e2e::NetmapdFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(e2e::add_user(mis.users_path(), "guest", e2e::test_password, "Get,Set"));
        std::ofstream(rules_file()) << "deny user=guest op=get class=1.3.6.1.4.1.32473.2.2.2.40.3.1\n"
                                       "deny user=guest op=set class=1.3.6.1.4.1.32473.2.2.2.40.3.1\n";
        NetmapdFixture::SetUp();
    }
};

TEST_F(NetmapdScopedAccess, EachNodeAScopedRequestReachesIsChecked) {
    ASSERT_NO_FATAL_FAILURE(create_databases(false));
    ASSERT_NO_FATAL_FAILURE(create_type("device"));
    for (const char* name : {"a", "b"})
        ASSERT_EQ(run(e2e::node_create(name, "device", "{}")), 0) << out;
    const std::vector<std::string> scoped{"-scope", "1", "1", "-class", "topoNodeDB"};
    auto as = [&](const std::string& user, std::vector<std::string> args) {
        args.insert(args.begin(), scoped.begin(), scoped.end());
        args.insert(args.begin(), {"-user", user});
        return run(args);
    };

    // The tester reads both nodes; the guest, admitted on the node database, reads none.
    ASSERT_EQ(as(e2e::test_user, {"get", e2e::node_db, "topoNodeName"}), 0) << out;
    EXPECT_NE(out.find("\"a\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"b\""), std::string::npos) << out;
    ASSERT_EQ(as("guest", {"get", e2e::node_db, "topoNodeName"}), 0) << out;
    EXPECT_EQ(out.find("topoNodeName"), std::string::npos) << out;

    // Nor does a scoped set change any node for the guest.
    ASSERT_EQ(as("guest", {"set", e2e::node_db, "topoNodeLayer=\"x\""}), 0) << out;
    EXPECT_EQ(sql("SELECT layer FROM topo_node ORDER BY id;"), "\n\n");
    ASSERT_EQ(as(e2e::test_user, {"set", e2e::node_db, "topoNodeLayer=\"y\""}), 0) << out;
    EXPECT_EQ(sql("SELECT layer FROM topo_node ORDER BY id;"), "y\ny\n");
}

} // namespace
