// qx_objedit's agent mode against the emulator: each agent dialog filled in as a user fills it
// and applied, the agent then checked on the MIS with qx_misctl (the SNMP proxy of the
// fixture's private snmpd, a CMIP entry routed to the test adapter, another MIS joined, an
// RPC agent), and no community in the tool's or the emulator's logs.
#include "objedit_fixture.h"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string process_user() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "root";
}

using e2e::misctl_value;

class ObjeditAgents : public e2e::ObjeditFixture {};

// An SNMP proxy for the fixture's snmpd, made in the SNMP dialog: the device's read community
// is the installation's default, so the proxy takes the device's name; another read community
// names another proxy, and the default one the device's again.
TEST_F(ObjeditAgents, SnmpModeCreatesTheProxyAndItsReadCommunityNamesIt) {
    e2e::Process& tool =
        start({"-snmp", "-name", "localhost"}, {{"QX_DEFAULT_READ_COMMUNITY", "public"}});
    const Window w = open_window(tool, "SNMP Configuration");
    ASSERT_NE(w, 0u);
    const Point port{230, 137}, read{230, 175}, write{230, 212};
    ASSERT_NO_FATAL_FAILURE(fill(w, port, std::to_string(snmpd_->port())));
    ASSERT_NO_FATAL_FAILURE(fill(w, write, "private"));
    EXPECT_FALSE(shot(w, "snmp-dialog-filled").empty());
    ASSERT_NO_FATAL_FAILURE(press(w, apply_button));

    const std::string proxy = e2e::snmp_proxy_dn("localhost");
    ASSERT_TRUE(wait_for([&] { return run({"get", proxy}) == 0; })) << out;
    EXPECT_EQ(misctl_value(out, "transportAddress"), "\"" + snmpd_->address() + "\"") << out;
    ASSERT_EQ(run({"get", proxy + "/sysGroupId=NULL", "sysDescr"}), 0) << out;
    EXPECT_EQ(misctl_value(out, "sysDescr"), snmpd_->get("1.3.6.1.2.1.1.1.0")) << out;

    // Another read community: the proxy localhost_other, the write community kept hidden.
    ASSERT_NO_FATAL_FAILURE(fill(w, read, "other"));
    ASSERT_NO_FATAL_FAILURE(press(w, apply_button));
    const std::string other = e2e::snmp_proxy_dn("localhost_other");
    ASSERT_TRUE(wait_for([&] { return run({"get", other}) == 0; })) << out;
    EXPECT_EQ(misctl_value(out, "snmpGetCommunityString"), "\"other\"") << out;
    EXPECT_FALSE(shot(w, "snmp-dialog-renamed").empty());

    // Back to the default: the device's own proxy again, which is gone meanwhile.
    ASSERT_EQ(run({"delete", proxy}), 0) << out;
    ASSERT_NO_FATAL_FAILURE(fill(w, read, "public"));
    ASSERT_NO_FATAL_FAILURE(press(w, ok_button));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    ASSERT_EQ(run({"get", proxy + "/sysGroupId=NULL", "sysDescr"}), 0) << out;
    EXPECT_EQ(misctl_value(out, "sysDescr"), snmpd_->get("1.3.6.1.2.1.1.1.0")) << out;

    // No community in a log: the tool reported nothing, the emulator logged none.
    EXPECT_EQ(errors(), "");
    const std::string log = e2e::read_file(dir.file("mgmtsrv.err"));
    EXPECT_EQ(log.find("private"), std::string::npos) << log;
    EXPECT_EQ(log.find("public"), std::string::npos) << log;
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// The SNMP dialog's MIB list through its buttons: Add... offers the repository's MIBs, OK of
// the chooser appends the chosen ones that the list lacks, Delete takes the selected one off,
// and Apply writes the list as the proxy's supported MIBs.
TEST_F(ObjeditAgents, SnmpMibsAddedAndDeletedThroughTheButtonsAreThoseOfTheProxy) {
    e2e::Process& tool =
        start({"-snmp", "-name", "localhost"}, {{"QX_DEFAULT_READ_COMMUNITY", "public"}});
    const Window w = open_window(tool, "SNMP Configuration");
    ASSERT_NE(w, 0u);
    ASSERT_NO_FATAL_FAILURE(fill(w, {230, 137}, std::to_string(snmpd_->port())));
    ASSERT_TRUE(ui_->click(w, 407, 308)); // Add...
    const Window chooser = window("Add SNMP MIBs");
    ASSERT_NE(chooser, 0u);
    EXPECT_FALSE(shot(chooser, "snmp-mibs-offered").empty());
    // VEZUIF-MIB chosen, then IIMCRFC1213-MIB, which the dialog lists already.
    for (const int item_y : {58, 90}) {
        ASSERT_TRUE(ui_->click(chooser, 60, item_y));
        ASSERT_TRUE(ui_->click(chooser, 260, 113)); // Add >>
    }
    EXPECT_FALSE(shot(chooser, "snmp-mibs-chosen").empty());
    ASSERT_TRUE(ui_->click(chooser, 43, 353)); // OK
    ASSERT_TRUE(ui_->wait_gone(chooser)) << "the chooser stayed up";
    EXPECT_FALSE(shot(w, "snmp-dialog-mibs-added").empty());
    ASSERT_NO_FATAL_FAILURE(press(w, apply_button));

    const std::string proxy = e2e::snmp_proxy_dn("localhost");
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1))
            ++n;
        return n;
    };
    std::string mibs;
    ASSERT_TRUE(wait_for([&] {
        if (run({"get", proxy, "supportedMIBs"}) != 0)
            return false;
        mibs = e2e::misctl_value(out, "supportedMIBs");
        return mibs.find("VEZUIF-MIB") != std::string::npos;
    })) << out;
    EXPECT_EQ(count(mibs, "IIMCRFC1213-MIB"), 1u) << mibs;
    EXPECT_EQ(count(mibs, "VEZUIF-MIB"), 1u) << mibs;
    EXPECT_EQ(count(mibs, "-MIB"), 2u) << mibs;

    // The default MIB, first in the list, selected and deleted.
    ASSERT_TRUE(ui_->click(w, 60, 304));
    ASSERT_TRUE(ui_->click(w, 405, 356)); // Delete
    EXPECT_FALSE(shot(w, "snmp-dialog-mib-deleted").empty());
    ASSERT_NO_FATAL_FAILURE(press(w, ok_button));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    ASSERT_EQ(run({"get", proxy, "supportedMIBs"}), 0) << out;
    mibs = e2e::misctl_value(out, "supportedMIBs");
    EXPECT_EQ(count(mibs, "VEZUIF-MIB"), 1u) << mibs;
    EXPECT_EQ(count(mibs, "-MIB"), 1u) << mibs;
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// A CMIP entry for the test adapter, typed into the CMIP dialog: its agent DN then reaches the
// adapter, an AP title of digits gets its braces and one with dots is refused.
TEST_F(ObjeditAgents, CmipModeMakesAnEntryThatRoutesToTheAdapter) {
    // qx_netmapd's entry covers the node database, the adapter's its third node: only the new
    // entry routes the second node to the adapter.
    // The adapter logs in as the user the daemons and the tool run as: only that user's
    // entries may serve names below qx_netmapd's.
    e2e::Adapter adapter(dir, mis, false, process_user());
    ASSERT_TRUE(adapter.started())
        << e2e::read_file(dir.file("adapter.err")) << e2e::read_file(dir.file("mgmtsrv.err"));
    const std::string node2 = "topoNodeDBId=NULL/topoNodeId=2";

    e2e::Process& tool = start({"-cmip"});
    const Window w = open_window(tool, "CMIP Configuration");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(ui_->wait_window("Object Properties: Error", 0, 0), 0u) << "the defaults refused";
    ASSERT_NO_FATAL_FAILURE(fill(w, {230, 33}, "entity1"));
    ASSERT_NO_FATAL_FAILURE(fill(w, {165, 391}, "/systemId=name:\"127.0.0.1\"/" + node2));
    ASSERT_TRUE(ui_->xdotool({"key", "Return"}) == 0);
    EXPECT_FALSE(shot(w, "cmip-dialog-filled").empty());

    ASSERT_TRUE(ui_->click(w, 175, 77)); // the Advanced tab
    ASSERT_NO_FATAL_FAILURE(await(tool, "page form9"));
    ASSERT_TRUE(ui_->click(w, 200, 127)); // FDN
    ASSERT_TRUE(ui_->click(w, 142, 160)); // AETitle
    ASSERT_NO_FATAL_FAILURE(fill(w, {270, 195}, "1.2.3"));
    ASSERT_NO_FATAL_FAILURE(press(w, apply_button));
    const Window refused = window("Object Properties: Error");
    ASSERT_NE(refused, 0u);
    EXPECT_FALSE(shot(refused, "cmip-bad-aptitle").empty());
    ASSERT_NO_FATAL_FAILURE(press_box_ok(refused));
    ASSERT_TRUE(ui_->wait_gone(refused)) << "window \"" << ui_->title(refused) << "\" stayed up";

    ASSERT_NO_FATAL_FAILURE(fill(w, {270, 195}, "1 2 3"));
    ASSERT_NO_FATAL_FAILURE(fill(w, {270, 232}, "7"));
    ASSERT_TRUE(ui_->click(w, 35, 390)); // Custom
    ASSERT_NO_FATAL_FAILURE(fill(w, {275, 362}, "127.0.0.1"));
    ASSERT_NO_FATAL_FAILURE(fill(w, {275, 398}, std::to_string(adapter.port())));
    EXPECT_FALSE(shot(w, "cmip-dialog-advanced-filled").empty());
    ASSERT_NO_FATAL_FAILURE(press(w, apply_button));

    const std::string entry = "agentTableType=\"CMIP\"/agentId=id:\"entity1\"";
    ASSERT_TRUE(wait_for([&] { return run({"get", entry}) == 0; })) << out;
    EXPECT_NE(misctl_value(out, "applicationEntityTitle").find("1 2 3"), std::string::npos) << out;
    EXPECT_EQ(misctl_value(out, "nameTranslation"), "\"FDN\"") << out;
    EXPECT_EQ(misctl_value(out, "aeQualifier"), "7") << out;
    const std::string entry_text = out;
    ASSERT_EQ(run({"get", node2, "\"QX Topology\":topoNodeName"}), 0)
        << out << entry_text << e2e::read_file(dir.file("mgmtsrv.err"));
    EXPECT_NE(out.find("node-2"), std::string::npos) << "answered by the adapter: " << out;
    EXPECT_FALSE(shot(w, "cmip-dialog-applied").empty());

    ASSERT_NO_FATAL_FAILURE(press(w, ok_button));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    EXPECT_EQ(errors(), "");
    adapter.stop();
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// Another MIS joined through the MIS dialog: its kernel then answers through the first; the
// tool's own MIS host is refused.
TEST_F(ObjeditAgents, MisModeJoinsTheOtherMisAndRefusesItsOwn) {
    e2e::TempDir other_dir;
    e2e::Emulator other(other_dir, "127.0.0.3", 10, {}, {"-bind", "127.0.0.3"});
    ASSERT_TRUE(other.started()) << e2e::read_file(other_dir.file("mgmtsrv.err"));

    e2e::Process& tool = start({"-mis"});
    const Window w = open_window(tool, "MIS Configuration");
    ASSERT_NE(w, 0u);
    const Point name{190, 30}, port{200, 108};
    ASSERT_NO_FATAL_FAILURE(fill(w, name, "127.0.0.3"));
    ASSERT_NO_FATAL_FAILURE(fill(w, port, std::to_string(other.port())));
    EXPECT_FALSE(shot(w, "mis-dialog-filled").empty());
    ASSERT_NO_FATAL_FAILURE(press(w, apply_button));
    const std::string kernel = "/systemId=name:\"127.0.0.3\"/subsystemId=\"QX-MIS\"";
    ASSERT_TRUE(wait_for([&] {
        return run({"get", kernel, "qxVersion"}) == 0;
    })) << out
        << e2e::read_file(dir.file("mgmtsrv.err"));
    EXPECT_NE(out.find("GET_RES"), std::string::npos) << out;

    ASSERT_NO_FATAL_FAILURE(fill(w, name, "127.0.0.1"));
    ASSERT_NO_FATAL_FAILURE(press(w, ok_button));
    const Window refused = window("Object Properties: Error");
    ASSERT_NE(refused, 0u);
    EXPECT_FALSE(shot(refused, "mis-own-host-refused").empty());
    ASSERT_NO_FATAL_FAILURE(press_box_ok(refused));
    ASSERT_TRUE(ui_->wait_gone(refused)) << "window \"" << ui_->title(refused) << "\" stayed up";
    // The refused OK kept the dialog up, and nothing was written for the tool's own MIS.
    EXPECT_NE(window("MIS Configuration"), 0u);
    EXPECT_EQ(run({"get", "agentTableType=\"CMIP\"/agentId=id:\"127.0.0.1\""}), 1) << out;
    ASSERT_NO_FATAL_FAILURE(press(w, cancel_button));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    EXPECT_EQ(errors(), "");
    other.stop();
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// An RPC agent with the ping proxy's schema, chosen twice in the documents chooser: one row,
// whose host cell the user names; the schema is on the MIS and shows again in a new tool.
TEST_F(ObjeditAgents, RpcModeAddsADocumentOnceWithAnEditableProxyHost) {
    e2e::Process& tool = start({"-rpc"});
    const Window w = open_window(tool, "RPC Configuration");
    ASSERT_NE(w, 0u);
    ASSERT_NO_FATAL_FAILURE(fill(w, {200, 27}, "pinger"));
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(ui_->click(w, 410, 193)); // Add...
        const Window chooser = window("Add RPC Agents");
        ASSERT_NE(chooser, 0u);
        ASSERT_TRUE(ui_->click(chooser, 60, 58));   // "RPC Proxy - ping"
        ASSERT_TRUE(ui_->click(chooser, 260, 113)); // Add >>
        if (round == 0) {
            EXPECT_FALSE(shot(chooser, "rpc-documents-chosen").empty());
        }
        ASSERT_TRUE(ui_->click(chooser, 43, 353)); // OK
        ASSERT_TRUE(ui_->wait_gone(chooser))
            << "window \"" << ui_->title(chooser) << "\" stayed up";
    }
    // The host cell of the proxy's row takes a name.
    ASSERT_NO_FATAL_FAILURE(fill(w, {260, 218}, "pinghost", 20));
    EXPECT_FALSE(shot(w, "rpc-dialog-filled").empty());
    ASSERT_NO_FATAL_FAILURE(press(w, ok_button));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));

    const std::string entry = "agentTableType=\"RPC\"/agentId=id:\"pinger\"";
    ASSERT_EQ(run({"get", entry}), 0) << out;
    EXPECT_NE(out.find("RPC Proxy - ping"), std::string::npos) << out;
    EXPECT_NE(out.find("pinghost"), std::string::npos) << out;
    EXPECT_EQ(out.find("localhost"), std::string::npos) << "one row, renamed: " << out;

    e2e::Process& again = start({"-rpc", "-name", "pinger"});
    const Window back = open_window(again, "RPC Configuration");
    ASSERT_NE(back, 0u);
    EXPECT_FALSE(shot(back, "rpc-dialog-read-back").empty());
    ASSERT_NO_FATAL_FAILURE(press(back, cancel_button));
    ASSERT_NO_FATAL_FAILURE(ends_with(again, 0));
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

// The entity deletion dialog of the CMIP dialog: it refuses the entry of qx_netmapd, and asks
// before it destroys another entry by its name.
TEST_F(ObjeditAgents, CmipDeleteEntityAsksFirstAndRefusesTheDaemonsEntries) {
    const std::string spare = "agentTableType=\"CMIP\"/agentId=id:\"spare\"";
    ASSERT_EQ(
        run({"create", spare, "\"RU VIR\":cmipAgent",
             "managedDNs={ { { { systemId, name : \"Z\" } } } }", "networkSAP=\"127.0.0.1:1\""}),
        0)
        << out;
    e2e::Process& tool = start({"-cmip"});
    const Window w = open_window(tool, "CMIP Configuration");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(ui_->click(w, 400, 33)); // Delete...
    const Window d = window("Object Properties: Delete CMIP Entity");
    ASSERT_NE(d, 0u);
    EXPECT_FALSE(shot(d, "cmip-delete-entity").empty());

    // The list holds the table in its order: qx_netmapd's entry, then the spare one.
    ASSERT_TRUE(ui_->click(d, 100, 56));
    for (const char* answer : {"Escape", "Return"}) {
        ASSERT_NO_FATAL_FAILURE(press(d, apply_button));
        const Window question = window("Object Properties: Question");
        ASSERT_NE(question, 0u);
        if (std::string(answer) == "Escape") {
            EXPECT_FALSE(shot(question, "cmip-delete-question").empty());
        }
        ASSERT_TRUE(ui_->key(question, answer));
        ASSERT_TRUE(ui_->wait_gone(question))
            << "window \"" << ui_->title(question) << "\" stayed up";
        if (std::string(answer) == "Escape") {
            EXPECT_EQ(run({"get", spare}), 0) << "No keeps the entry: " << out;
        }
    }
    EXPECT_TRUE(wait_for([&] { return run({"get", spare}) != 0; })) << out;
    EXPECT_FALSE(shot(d, "cmip-delete-entity-after").empty());

    // The daemon's entry, left alone in the list, is refused.
    ASSERT_TRUE(ui_->click(d, 100, 40));
    ASSERT_NO_FATAL_FAILURE(press(d, apply_button));
    const Window refused = window("Object Properties: Error");
    ASSERT_NE(refused, 0u);
    EXPECT_FALSE(shot(refused, "cmip-delete-daemon-refused").empty());
    ASSERT_NO_FATAL_FAILURE(press_box_ok(refused));
    ASSERT_TRUE(ui_->wait_gone(refused)) << "window \"" << ui_->title(refused) << "\" stayed up";
    EXPECT_EQ(run({"get", "agentTableType=\"CMIP\"/agentId=\"qx_netmapd\""}), 0) << out;

    ASSERT_NO_FATAL_FAILURE(press(w, cancel_button));
    ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
    EXPECT_EQ(tear_down_all(), std::vector<std::string>{});
}

} // namespace
