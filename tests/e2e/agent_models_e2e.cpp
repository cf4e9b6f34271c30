// The object configuration tool's agent models against the emulator: an SNMP proxy agent
// created, read and renamed through the models for a private snmpd, and a CMIP agent entry
// whose names the emulator then routes to the test adapter; each checked with qx_misctl and
// snmpget, the communities kept out of the emulator's log.
#include "snmpd.h"
#include "topo_client.h"

#include "agents/agent_context.h"
#include "agents/cmip_agent.h"
#include "agents/mis_agent.h"
#include "agents/rpc_agent.h"
#include "agents/snmp_agent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using e2e::misctl_value;

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class AgentModels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mis.started()) << "qx_mgmtsrv did not become ready";
        ASSERT_NO_FATAL_FAILURE(e2e::start_topology(mis, system, 0));
        AgentContext& c = agent_context();
        c.server = "127.0.0.1";
        c.agent_mode = true;
        c.report = [this](const std::string& text) { reports.push_back(text); };
        c.default_node_name = [] { return std::string("localhost"); };
    }
    void TearDown() override {
        ::unsetenv("QX_DEFAULT_READ_COMMUNITY");
        agent_context() = AgentContext();
        Platform::def_platform.disconnect();
    }
    int get(const std::vector<std::string>& args) { return mis.misctl(args, &out); }

    // The other MIS a test joins listens on a port fixed before this one starts, since only
    // the peers its settings name are logged in to.
    static std::map<std::string, std::string> peer_settings(const e2e::TempDir& dir,
                                                            std::uint16_t peer_port) {
        auto env = e2e::mis_peer_settings(dir);
        env["QX_MIS_PEERS"] = "127.0.0.3:" + std::to_string(peer_port);
        return env;
    }

    e2e::TempDir dir;
    const std::uint16_t peer_port = e2e::free_port();
    e2e::Emulator mis{dir, "agenthost", 10, peer_settings(dir, peer_port)};
    std::string system, out;
    std::vector<std::string> reports;
};

TEST_F(AgentModels, AnSnmpProxyAgentIsCreatedReadAndRenamedByItsReadCommunity) {
    if (e2e::snmpd_path().empty() || e2e::snmpget_path().empty())
        GTEST_SKIP() << "snmpd or snmpget is not installed (package snmpd, snmp)";
    e2e::Snmpd snmpd(dir);
    ASSERT_NE(snmpd.port(), 0) << "snmpd did not start";
    // The installation's default read community is the device's: the proxy takes the
    // device's name alone.
    ::setenv("QX_DEFAULT_READ_COMMUNITY", "public", 1);

    SnmpAgent snmp;
    snmp.fill_defaults("localhost");
    EXPECT_EQ(snmp.mo_exists, 0);
    EXPECT_EQ(snmp.address, "127.0.0.1");
    EXPECT_EQ(snmp.supported_mibs, std::vector<std::string>{"IIMCRFC1213-MIB"});
    SnmpForm form{"localhost", "",        "127.0.0.1", std::to_string(snmpd.port()),
                  "public",    "private", 1,           snmp.supported_mibs};
    ASSERT_TRUE(snmp.get_agent(form));
    QXStatus s = snmp.get_mo(1);
    ASSERT_TRUE(s) << s.text() << " " << ::testing::PrintToString(reports);
    s = snmp.create_mo();
    ASSERT_TRUE(s) << s;
    EXPECT_EQ(snmp.mo_exists, 1);
    const std::string proxy = e2e::snmp_proxy_dn("localhost");
    ASSERT_EQ(get({"get", proxy}), 0) << out;
    EXPECT_EQ(misctl_value(out, "transportAddress"),
              "\"127.0.0.1:" + std::to_string(snmpd.port()) + "\"")
        << out;
    ASSERT_EQ(get({"get", proxy + "/sysGroupId=NULL", "sysDescr"}), 0) << out;
    EXPECT_EQ(misctl_value(out, "sysDescr"), snmpd.get("1.3.6.1.2.1.1.1.0")) << out;

    // Read back through a model the node's managed objects name it by.
    std::string dn;
    ASSERT_TRUE(snmp.get_dn(system, "localhost", dn));
    SnmpAgent back("localhost", dn);
    EXPECT_TRUE(back.is_default());
    EXPECT_EQ(back.mo_exists, 1);
    EXPECT_EQ(back.port, std::to_string(snmpd.port()));
    EXPECT_EQ(back.get_community, "public");
    EXPECT_EQ(back.version, 1);
    EXPECT_FALSE(back.set_community_given) << "the MIS gives the write community to no one";

    // Another read community names another proxy; the default one the device's again.
    form.read_community = "other";
    form.write_community.reset(); // unchanged: shown as '*', not written
    ASSERT_TRUE(back.get_agent(form));
    EXPECT_EQ(back.name, "localhost_other");
    ASSERT_TRUE(back.get_mo(1));
    ASSERT_TRUE(s = back.create_mo()) << s;
    ASSERT_EQ(get({"get", e2e::snmp_proxy_dn("localhost_other"), "snmpGetCommunityString"}), 0)
        << out;
    form.name = back.name;
    form.read_community = "public";
    ASSERT_TRUE(back.get_agent(form));
    EXPECT_EQ(back.name, "localhost");
    EXPECT_TRUE(back.is_default());
    ASSERT_TRUE(back.get_mo(1));
    ASSERT_TRUE(s = back.create_mo()) << s;
    EXPECT_EQ(back.mo_exists, 1) << "the device's proxy was stored, not created again";
    ASSERT_EQ(get({"get", proxy + "/sysGroupId=NULL", "sysDescr"}), 0) << out;
    EXPECT_EQ(misctl_value(out, "sysDescr"), snmpd.get("1.3.6.1.2.1.1.1.0")) << out;

    EXPECT_EQ(reports, std::vector<std::string>{});
    ::unsetenv("QX_DEFAULT_READ_COMMUNITY");
    const std::string log = e2e::read_file(dir.file("mgmtsrv.err"));
    // The communities are in no log (a proxy's name carries its read community by design).
    EXPECT_EQ(log.find("private"), std::string::npos) << log;
    EXPECT_EQ(log.find("public"), std::string::npos) << log;
}

TEST_F(AgentModels, ACmipEntryRoutesItsNamesToTheAdapterItNames) {
    e2e::Adapter adapter(dir, mis);
    ASSERT_TRUE(adapter.started());
    const std::string node2 = "topoNodeDBId=NULL/topoNodeId=2";
    // Without the adapter's own entry nothing routes the node.
    ASSERT_EQ(get({"delete", "agentTableType=\"CMIP\"/agentId=\"qx_testadapter\""}), 0) << out;
    EXPECT_EQ(get({"get", node2}), 1) << out;

    CmipAgent cmip;
    EXPECT_EQ(reports, std::vector<std::string>{}) << "the defaults raise no error";
    CmipForm form;
    form.entity_name = "entity1";
    form.dns = {"/systemId=name:\"" + system + "\"/" + node2};
    form.mpa_default = false;
    form.mpa_host = "127.0.0.1";
    form.mpa_port = std::to_string(adapter.port());
    form.aetitle = true;
    form.ap_title = "1 2 3";
    form.ae_qualifier = "7";
    form.ae_invoke_id = "-1";
    form.ap_invoke_id = "-1";
    form.name_translation = "FDN";
    ASSERT_TRUE(cmip.get_agent(form));
    EXPECT_EQ(form.ap_title, "{ 1 2 3 }");
    ASSERT_TRUE(cmip.get_mo(1));
    QXStatus s = cmip.create_mo();
    ASSERT_TRUE(s) << s;
    EXPECT_EQ(reports, std::vector<std::string>{});
    EXPECT_EQ(get({"get", node2, "\"QX Topology\":topoNodeName"}), 0) << out;
    EXPECT_NE(out.find("GET_RES 8"), std::string::npos) << out;

    const std::string entry = "agentTableType=\"CMIP\"/agentId=id:\"entity1\"";
    ASSERT_EQ(get({"get", entry, "applicationEntityTitle", "nameTranslation", "aeQualifier",
                   "agentAddressTag"}),
              0)
        << out;
    EXPECT_NE(misctl_value(out, "applicationEntityTitle").find("1 2 3"), std::string::npos) << out;
    EXPECT_EQ(misctl_value(out, "nameTranslation"), "\"FDN\"") << out;
    EXPECT_EQ(misctl_value(out, "aeQualifier"), "7") << out;
    EXPECT_EQ(misctl_value(out, "agentAddressTag"), "24") << out;

    // Read back by the name of an object it serves.
    CmipAgent back("node", form.dns[0]);
    EXPECT_EQ(back.name, "entity1");
    EXPECT_EQ(back.mo_exists, 1);
    EXPECT_EQ(back.managed_objects, std::vector<std::string>{node2}) << "in the local form";
    EXPECT_EQ(back.mpa_default, 0);
    EXPECT_EQ(back.mpa_port, std::to_string(adapter.port()));
    EXPECT_EQ(back.name_translation, "FDN");
    EXPECT_EQ(back.ae_qualifier, "7");

    // A name equal to the tool's MIS host is never written.
    CmipAgent self;
    self.name = "127.0.0.1";
    self.create_mo();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Can't setup connection between 127.0.0.1 and 127.0.0.1.");

    // Deleted by its place in the name list.
    back.name_list = {"entity1"};
    const int first = 1, beyond = 5;
    const int positions[] = {beyond, first};
    ASSERT_TRUE(s = back.delete_mo(2, positions)) << s;
    EXPECT_TRUE(back.name_list.empty());
    EXPECT_EQ(get({"get", entry}), 1) << out;
}

TEST_F(AgentModels, AMisEntryJoinsTheOtherMisAndNeverTheToolsOwn) {
    // The other MIS under a system name that is its address, as the entry names both.
    e2e::TempDir other_dir;
    e2e::Emulator other(other_dir, "127.0.0.3", 10, {},
                        {"-bind", "127.0.0.3", "-port", std::to_string(peer_port)});
    ASSERT_TRUE(other.started()) << e2e::read_file(other_dir.file("mgmtsrv.err"));
    agent_context().agent_mode = false;

    MisAgent remote;
    ASSERT_TRUE(remote.get_agent({"127.0.0.3", "", std::to_string(other.port())}));
    ASSERT_TRUE(remote.get_mo(1));
    EXPECT_EQ(remote.mo_exists, 0);
    QXStatus s = remote.create_mo();
    ASSERT_TRUE(s) << s << " " << ::testing::PrintToString(reports);
    EXPECT_EQ(reports, std::vector<std::string>{}) << "the defaults raise no error";
    EXPECT_TRUE(contains(remote.name_list, "127.0.0.3"));
    ASSERT_EQ(get({"get", "/systemId=name:\"127.0.0.3\"/subsystemId=\"QX-MIS\"", "qxVersion"}), 0)
        << out << e2e::read_file(dir.file("mgmtsrv.err"));
    EXPECT_NE(out.find("GET_RES"), std::string::npos) << out;
    // Listed among the systems, and read back by the name a node holds.
    MisAgent listed;
    EXPECT_TRUE(contains(listed.name_list, "127.0.0.3"));
    MisAgent back("node", "/systemId=name:\"127.0.0.3\"");
    EXPECT_EQ(back.mo_exists, 1);
    EXPECT_EQ(back.port, std::to_string(other.port()));
    EXPECT_EQ(back.local_mis, 0);

    // The tool's own MIS, by its host or as localhost, is listed but never written.
    MisAgent self, local;
    ASSERT_TRUE(self.get_agent({"127.0.0.1", "", "5555"}));
    self.create_mo();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Can't setup connection between 127.0.0.1 and 127.0.0.1.");
    local.fill_defaults("localhost");
    EXPECT_EQ(local.local_mis, 1);
    EXPECT_EQ(local.name, "127.0.0.1");
    local.create_mo();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(get({"get", "agentTableType=\"CMIP\"/agentId=id:\"127.0.0.1\""}), 1) << out;
}

TEST_F(AgentModels, AnRpcAgentKeepsItsSchemasAndTheRepositoryListsTheDocuments) {
    RpcAgent rpc;
    RpcForm form{
        "pinger", "", "vintor", std::string("quorble"), {{"RPC Proxy - ping", "pinghost"}}};
    ASSERT_TRUE(rpc.get_agent(form));
    ASSERT_TRUE(rpc.get_mo(1));
    QXStatus s = rpc.create_mo();
    ASSERT_TRUE(s) << s;
    EXPECT_EQ(reports, std::vector<std::string>{});
    std::string dn;
    ASSERT_TRUE(rpc.get_dn(system, "node", dn));
    RpcAgent back("node", dn);
    EXPECT_EQ(back.name, "pinger");
    EXPECT_EQ(back.mo_exists, 1);
    ASSERT_EQ(back.schemas.size(), 1u);
    EXPECT_EQ(back.schemas[0].name, "RPC Proxy - ping");
    EXPECT_EQ(back.schemas[0].host, "pinghost");

    ASSERT_TRUE(s = back.get_agent_list()) << s;
    EXPECT_EQ(back.agent_doc_list,
              (std::vector<std::string>{"RPC Agent - agent table", "RPC Proxy - ping"}));
    SnmpAgent snmp;
    ASSERT_TRUE(s = snmp.get_mib_list()) << s;
    EXPECT_TRUE(contains(snmp.all_mibs, "IIMCRFC1213-MIB"));
    EXPECT_TRUE(contains(snmp.all_mibs, "VEZUIF-MIB"));
}

} // namespace
