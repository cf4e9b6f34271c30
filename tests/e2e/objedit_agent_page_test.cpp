// qx_objedit's agent page in property mode against the emulator and qx_netmapd: a node's
// managed objects shown as its agents, the node's own SNMP proxy added and applied, rows
// changed and deleted without touching the MIS, and the CMIP dialog opened from the page (its
// entity deletion and its name list that follows the agent table). Results are checked with
// qx_misctl; each dialog is photographed filled.
#include "topo_client.h"

#include "objedit_fixture.h"

#include <string>
#include <vector>

namespace {

// The agent table's rows on the page.
constexpr int row_y[] = {471, 496, 521};

class ObjeditAgentPage : public e2e::TopoClient<e2e::ObjeditFixture> {
protected:
    std::string full(const std::string& relative) const {
        return "/systemId=name:\"" + system + "\"/" + relative;
    }
    std::vector<std::string> managed_objects(int id) {
        QXTopoNode node(QXTopoNodeDn(system, id));
        std::vector<std::string> out;
        EXPECT_TRUE(node.load_all_attributes());
        node.get_managed_objects(out);
        return out;
    }
    void set_managed_objects(int id, const std::vector<std::string>& objects) {
        QXTopoNode node(QXTopoNodeDn(system, id));
        ASSERT_TRUE(node.load_all_attributes());
        ASSERT_TRUE(node.set_managed_objects(objects));
        QXStatus s = node.store_all_attributes();
        ASSERT_TRUE(s) << s;
    }
    // The fixture's snmpd answers the community "public": the installation's default here.
    Window open(int id) {
        tool_ = &start({"-id", std::to_string(id)}, {{"QX_DEFAULT_READ_COMMUNITY", "public"}});
        return open_window(*tool_, "Netglass - Object Properties");
    }
    // Apply of the property window, and the wait for its end.
    void apply(Window w) {
        ASSERT_TRUE(ui_->click(w, 218, 706));
        ASSERT_NO_FATAL_FAILURE(applied(*tool_));
    }

    // The page's fields hold longer texts than the agent dialogs'.
    void fill(Window w, Point at, const std::string& text) {
        ObjeditFixture::fill(w, at, text, 80);
    }

    e2e::Process* tool_ = nullptr;
};

// The node's managed objects as its agents: an SNMP proxy, its own RPC agent (named after the
// node), another MIS. Change opens a row's dialog and Delete takes a row off: neither touches
// the MIS or the node.
TEST_F(ObjeditAgentPage, ShowsTheNodesAgentsAndChangesNothingBeforeApply) {
    const std::vector<std::string> objects = {
        full(proxy_), full("agentTableType=\"RPC\"/agentId=id:\"router-1\""),
        "/systemId=name:\"127.0.0.3\""};
    ASSERT_NO_FATAL_FAILURE(set_managed_objects(router_, objects));
    const std::vector<std::string> before = managed_objects(router_);
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(run({"get", proxy_}), 0) << out;
    const std::string proxy_before = out;

    const Window w = open(router_);
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(shot(w, "agent-page").empty());

    // Change... on the proxy's row: its dialog shows the proxy, the write community hidden.
    ASSERT_TRUE(ui_->click(w, 55, row_y[0]));
    ASSERT_TRUE(ui_->click(w, 57, 581));
    const Window snmp = window("SNMP Configuration");
    ASSERT_NE(snmp, 0u);
    EXPECT_FALSE(shot(snmp, "agent-page-snmp-change").empty());
    ASSERT_NO_FATAL_FAILURE(press(snmp, cancel_button));
    ASSERT_TRUE(ui_->wait_gone(snmp)) << "the SNMP dialog stayed up";

    // Delete on the MIS row.
    ASSERT_TRUE(ui_->click(w, 55, row_y[2]));
    ASSERT_TRUE(ui_->click(w, 125, 581));
    ASSERT_NO_FATAL_FAILURE(await(*tool_, "agents 2"));
    EXPECT_FALSE(shot(w, "agent-page-row-deleted").empty());
    EXPECT_EQ(managed_objects(router_), before);
    ASSERT_EQ(run({"get", proxy_}), 0) << out;
    EXPECT_EQ(out, proxy_before);

    // Apply: the node has lost the deleted agent, and only it.
    ASSERT_NO_FATAL_FAILURE(apply(w));
    const std::vector<std::string> kept(before.begin(), before.begin() + 2);
    EXPECT_EQ(managed_objects(router_), kept);
    ASSERT_EQ(run({"get", proxy_}), 0) << out;
    EXPECT_EQ(out, proxy_before);
    ASSERT_TRUE(ui_->close(w));
    ASSERT_NO_FATAL_FAILURE(ends_with(*tool_, 0));
    EXPECT_EQ(errors(), "");
}

// Configure Default with SNMP shown: the node's own proxy, named after the node, is listed;
// Apply creates it and names it in the node's managed objects.
TEST_F(ObjeditAgentPage, TheNodesOwnSnmpProxyIsWrittenOnApply) {
    const int node = make_node("localhost", "Device", "{" + std::to_string(lab_) + "}");
    ASSERT_GE(node, 0) << out;
    const Window w = open(node);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(ui_->click(w, 237, 344)); // Configure Default
    ASSERT_NO_FATAL_FAILURE(await(*tool_, "agents 1"));
    EXPECT_FALSE(shot(w, "agent-page-default-snmp").empty());
    const std::string proxy = e2e::snmp_proxy_dn("localhost");
    EXPECT_NE(run({"get", proxy}), 0) << "written before Apply: " << out;
    EXPECT_TRUE(managed_objects(node).empty());

    ASSERT_NO_FATAL_FAILURE(apply(w));
    ASSERT_EQ(run({"get", proxy}), 0) << out;
    EXPECT_NE(out.find("127.0.0.1:161"), std::string::npos) << out;
    const std::vector<std::string> objects = managed_objects(node);
    EXPECT_EQ(objects, std::vector<std::string>{proxy}) << (objects.empty() ? "" : objects.front());
    ASSERT_TRUE(ui_->close(w));
    ASSERT_NO_FATAL_FAILURE(ends_with(*tool_, 0));
    EXPECT_EQ(errors(), "");
    // The default write community is written, never logged.
    const std::string log = e2e::read_file(dir.file("mgmtsrv.err"));
    EXPECT_EQ(log.find("quorble"), std::string::npos) << log;
}

// The CMIP dialog opened from the page: an entry qx_misctl makes is offered at once, the entity
// deletion asks first and refuses qx_netmapd's entry, and an applied entity becomes a row.
TEST_F(ObjeditAgentPage, CmipDialogFromThePage) {
    // An object no entry serves: the row's entity is named after the node.
    ASSERT_NO_FATAL_FAILURE(set_managed_objects(router_, {"subsystemId=\"probe\""}));
    const Window w = open(router_);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(ui_->click(w, 55, row_y[0]));
    ASSERT_TRUE(ui_->click(w, 57, 581)); // Change...
    const Window cmip = window("CMIP Configuration");
    ASSERT_NE(cmip, 0u);
    EXPECT_EQ(ui_->wait_window("Object Properties: Error", 0, 0), 0u) << "the defaults refused";

    // A new entry joins the name list while the dialog is up: it can be deleted from it.
    const std::string spare = "agentTableType=\"CMIP\"/agentId=id:\"spare\"";
    ASSERT_EQ(
        run({"create", spare, "\"RU VIR\":cmipAgent",
             "managedDNs={ { { { systemId, name : \"Z\" } } } }", "networkSAP=\"127.0.0.1:1\""}),
        0)
        << out;
    ASSERT_NO_FATAL_FAILURE(await(*tool_, "entity+ spare"));
    ASSERT_TRUE(ui_->click(cmip, 400, 33)); // Delete...
    const Window d = window("Object Properties: Delete CMIP Entity");
    ASSERT_NE(d, 0u);
    EXPECT_FALSE(shot(d, "agent-page-cmip-delete-entity").empty());
    // It is offered for deletion: the question comes first, and No keeps it.
    ASSERT_TRUE(ui_->click(d, 100, 56));
    ASSERT_NO_FATAL_FAILURE(press(d, apply_button));
    const Window question = window("Object Properties: Question");
    ASSERT_NE(question, 0u);
    EXPECT_FALSE(shot(question, "agent-page-cmip-delete-question").empty());
    ASSERT_TRUE(ui_->key(question, "Escape"));
    ASSERT_TRUE(ui_->wait_gone(question)) << "the question stayed up";
    EXPECT_EQ(run({"get", spare}), 0) << out;
    // A choice holding qx_netmapd's entry is refused: nothing is deleted.
    ASSERT_TRUE(ui_->click(d, 100, 40));
    ASSERT_NO_FATAL_FAILURE(press(d, apply_button));
    const Window refused = window("Object Properties: Error");
    ASSERT_NE(refused, 0u);
    ASSERT_NO_FATAL_FAILURE(press_box_ok(refused));
    ASSERT_TRUE(ui_->wait_gone(refused)) << "the report stayed up";
    EXPECT_EQ(run({"get", "agentTableType=\"CMIP\"/agentId=\"qx_netmapd\""}), 0) << out;
    EXPECT_EQ(run({"get", spare}), 0) << out;
    ASSERT_NO_FATAL_FAILURE(press(d, cancel_button));
    ASSERT_TRUE(ui_->wait_gone(d)) << "the deletion dialog stayed up";

    // The entity renamed, with the row's agent DN selected: applied, it is on the MIS and its
    // row shows it.
    ASSERT_NO_FATAL_FAILURE(fill(cmip, {230, 33}, "entity1"));
    const std::string probe = "subsystemId=\"probe\"";
    ASSERT_NO_FATAL_FAILURE(fill(cmip, {165, 391}, probe));
    ASSERT_EQ(ui_->xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(ui_->click(cmip, 150, 291));
    EXPECT_FALSE(shot(cmip, "agent-page-cmip-filled").empty());
    ASSERT_NO_FATAL_FAILURE(press(cmip, ok_button));
    ASSERT_TRUE(ui_->wait_gone(cmip)) << "the CMIP dialog stayed up";
    const std::string entry = "agentTableType=\"CMIP\"/agentId=id:\"entity1\"";
    ASSERT_TRUE(wait_for([&] { return run({"get", entry}) == 0; })) << out;
    EXPECT_NE(out.find("probe"), std::string::npos) << out;
    EXPECT_FALSE(shot(w, "agent-page-cmip-row").empty());
    ASSERT_TRUE(ui_->close(w));
    ASSERT_NO_FATAL_FAILURE(ends_with(*tool_, 0));
    EXPECT_EQ(errors(), "");
}

// A new SNMP proxy made from the page (Configure Manually... with the protocol shown first),
// and the MIS and RPC rows opened with Change...: each applied agent is written and its row
// shows it.
TEST_F(ObjeditAgentPage, SnmpMisAndRpcDialogsFromThePage) {
    ASSERT_NO_FATAL_FAILURE(
        set_managed_objects(router_, {"/systemId=name:\"127.0.0.3\"",
                                      full("agentTableType=\"RPC\"/agentId=id:\"pinger\"")}));
    const Window w = open(router_);
    ASSERT_NE(w, 0u);

    ASSERT_TRUE(ui_->click(w, 237, 269)); // Configure Manually...
    const Window snmp = window("SNMP Configuration");
    ASSERT_NE(snmp, 0u);
    ASSERT_NO_FATAL_FAILURE(fill(snmp, {230, 27}, "localhost"));
    ASSERT_EQ(ui_->xdotool({"key", "Return"}), 0); // reads the agent: a new one's defaults
    ASSERT_NO_FATAL_FAILURE(fill(snmp, {230, 137}, std::to_string(snmpd_->port())));
    ASSERT_NO_FATAL_FAILURE(fill(snmp, {230, 212}, "secret"));
    EXPECT_FALSE(shot(snmp, "agent-page-snmp-filled").empty());
    ASSERT_NO_FATAL_FAILURE(press(snmp, ok_button));
    ASSERT_TRUE(ui_->wait_gone(snmp)) << "the SNMP dialog stayed up";
    const std::string proxy = e2e::snmp_proxy_dn("localhost");
    ASSERT_TRUE(wait_for([&] {
        return run({"get", proxy + "/sysGroupId=NULL", "sysDescr"}) == 0;
    })) << out;
    EXPECT_NE(out.find(snmpd_->get("1.3.6.1.2.1.1.1.0")), std::string::npos) << out;

    ASSERT_TRUE(ui_->click(w, 55, row_y[0]));
    ASSERT_TRUE(ui_->click(w, 57, 581));
    const Window mis_dialog = window("MIS Configuration");
    ASSERT_NE(mis_dialog, 0u);
    ASSERT_NO_FATAL_FAILURE(fill(mis_dialog, {200, 108}, "5601"));
    EXPECT_FALSE(shot(mis_dialog, "agent-page-mis-filled").empty());
    ASSERT_NO_FATAL_FAILURE(press(mis_dialog, ok_button));
    ASSERT_TRUE(ui_->wait_gone(mis_dialog)) << "the MIS dialog stayed up";
    const std::string entry = "agentTableType=\"CMIP\"/agentId=id:\"127.0.0.3\"";
    ASSERT_TRUE(wait_for([&] { return run({"get", entry}) == 0; })) << out;

    ASSERT_TRUE(ui_->click(w, 55, row_y[1]));
    ASSERT_TRUE(ui_->click(w, 57, 581));
    const Window rpc = window("RPC Configuration");
    ASSERT_NE(rpc, 0u);
    // A write community typed shows as stars and is written as typed; the MIS keeps it and
    // gives it to no reader.
    ASSERT_NO_FATAL_FAILURE(fill(rpc, {200, 137}, "rpcsecret"));
    EXPECT_FALSE(shot(rpc, "agent-page-rpc-filled").empty());
    ASSERT_NO_FATAL_FAILURE(press(rpc, ok_button));
    ASSERT_TRUE(ui_->wait_gone(rpc)) << "the RPC dialog stayed up";
    const auto stored = [&] {
        return e2e::read_file(dir.file("mis/objects.db")) +
               e2e::read_file(dir.file("mis/objects.db-wal"));
    };
    ASSERT_TRUE(wait_for([&] {
        return run({"get", "agentTableType=\"RPC\"/agentId=id:\"pinger\""}) == 0 &&
               stored().find("rpcsecret") != std::string::npos;
    })) << out;
    EXPECT_EQ(out.find("rpcsecret"), std::string::npos) << out;
    EXPECT_FALSE(shot(w, "agent-page-snmp-mis-rpc-rows").empty());
    ASSERT_TRUE(ui_->close(w));
    ASSERT_NO_FATAL_FAILURE(ends_with(*tool_, 0));
    EXPECT_EQ(errors(), "");
}

} // namespace
