// The MIB browser pointed at a node of the network map (-id): the node's SNMP proxy agents give
// the device and community, the objects below them the class the tree selects and the objects
// the attribute pane shows; a node that cannot be read, or holds no proxy agent, ends the
// browser once its dialog is acknowledged. The map is qx_netmapd's behind the emulator.
#include "mibview_fixture.h"

namespace {

class MibviewTopo : public e2e::MibviewFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MibviewFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(supportOnDev({"SNMPv2-MIB", "IF-MIB"}));
    }

    // A node of the map holding the managed objects `objects` (formal names); its id.
    int node(const std::vector<std::string>& objects) {
        std::string set = "topoNodeMOSet=set:{ ";
        for (std::size_t i = 0; i < objects.size(); ++i) {
            set += (i ? ", " : "") + objects[i];
        }
        const int id = make_node("n" + std::to_string(++nodes_), "Device", "{}", {set + " }"});
        EXPECT_GE(id, 0) << out;
        return id;
    }
    // The browser started with `args`, logged in.
    e2e::Process& start(const std::vector<std::string>& args) {
        e2e::Process* p = nullptr;
        open(p, args, false);
        return *p;
    }

    int nodes_ = 0;
};

TEST_F(MibviewTopo, TakesTheDeviceAndTheClassFromANodesObjects) {
    const int id = node({e2e::proxy_formal("dev"), e2e::proxy_formal("dev", e2e::interfaces_rdn)});
    e2e::Process& p = start({"-id", std::to_string(id)});
    EXPECT_EQ(line(p, "topo node "), "topo node " + std::to_string(id) + ": 1 agents, 1 objects");
    const Window main = ui_->wait_window(e2e::mibview_title);
    ASSERT_NE(main, 0u);
    EXPECT_EQ(line(p, "status: Mibs"), "status: Mibs Supported by \"dev\"");
    EXPECT_EQ(line(p, "selected "), "selected MibClassRecord interfaces");
    // The pane reads the node's object, as snmpget does.
    std::string l, number;
    const e2e::Deadline values(60000);
    while (p.read_line(l, values.left_ms()) && l.rfind("pane values", 0) != 0) {
        if (l.rfind("cell ifNumber #1 ", 0) == 0) {
            number = l.substr(17);
        }
    }
    EXPECT_EQ(l, "pane values interfaces 1");
    EXPECT_EQ(number, snmpd_->get("1.3.6.1.2.1.2.1.0"));
    EXPECT_EQ(line(p, "state ready:"), "state ready: newviewer=active pane=shown traceCmd=active");
    EXPECT_FALSE(shot(main, "topo-node-device").empty());
}

// An agent named after its device and read community gives both; one whose read community
// is not the end of its name is reported and taken whole, with the default community.
TEST_F(MibviewTopo, SplitsTheAgentsNameByItsReadCommunity) {
    for (const char* agent : {"dev_public", "dev_c"}) {
        ASSERT_EQ(run(e2e::snmp_proxy_create(agent, snmpd_->address(),
                                             {"supportedMIBs={ name : \"VEZUIF-MIB\" }"})),
                  0)
            << out;
    }
    struct Case {
        const char* agent;
        const char* status;
        bool inconsistent;
    } cases[] = {
        {"dev_public", "status: Mibs Supported by \"dev_****\"", false},
        {"dev_c", "status: Mibs Supported by \"dev_c\"", true},
    };
    for (const Case& c : cases) {
        const int id = node({e2e::proxy_formal(c.agent)});
        e2e::Process& p = start({"-id", std::to_string(id)});
        std::vector<std::string> dialogs;
        std::string l;
        const e2e::Deadline status(60000);
        while (p.read_line(l, status.left_ms()) && l.rfind("status: Mibs", 0) != 0) {
            if (l.rfind("dialog ", 0) == 0) {
                dialogs.push_back(l);
            }
        }
        EXPECT_EQ(l, c.status) << c.agent;
        EXPECT_EQ(dialogs, c.inconsistent ? std::vector<std::string>{"dialog 155"}
                                          : std::vector<std::string>{})
            << c.agent;
        const Window main = ui_->wait_window(e2e::mibview_title);
        ASSERT_NE(main, 0u);
        EXPECT_FALSE(shot(main, std::string("topo-agent-") + c.agent).empty());
        ASSERT_TRUE(ui_->close(main));
        p.stop();
    }
}

TEST_F(MibviewTopo, EndsOnANodeWithoutAProxyAgentAndOnAMissingNode) {
    struct Case {
        std::string id;
        const char* dialog;
    } cases[] = {
        {std::to_string(router_), "dialog 250"},
        {"localhost:4711", "dialog 237"},
    };
    for (const Case& c : cases) {
        e2e::Process& p = start({"-id", c.id});
        EXPECT_EQ(line(p, "dialog "), c.dialog) << c.id;
        const Window error = ui_->wait_window("SNMP Data - Error");
        ASSERT_NE(error, 0u) << c.id;
        // The window comes up empty behind the dialog, which stays above it.
        ASSERT_NE(ui_->wait_window("Lumarin QX - SNMP Data"), 0u) << c.id;
        EXPECT_FALSE(shot(0, std::string("topo-") + (c.dialog + 7)).empty());
        ASSERT_TRUE(ui_->key(error, "Return"));
        EXPECT_EQ(p.finish(), 255) << c.id;
    }
}

} // namespace
