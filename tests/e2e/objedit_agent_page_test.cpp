// qx_objedit's agent page in property mode against the emulator and qx_netmapd: a node's
// managed objects shown as its agents, the node's own SNMP proxy added and applied, rows
// changed and deleted without touching the MIS, and the CMIP dialog opened from the page (its
// entity deletion and its name list that follows the agent table). Results are checked with
// qx_misctl; each dialog is photographed filled.
// The management API first: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include "graphapi/qx_topo_node.h"
#include "graphapi/qx_topo_platform.h"
#include "tool_fixture.h"

#include "busy_cursor.h"

#include <X11/Xutil.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class TestPassword : public PasswordTty {
public:
    int password_function(char* login, char* pw) const override {
        std::strcpy(login, e2e::test_user);
        std::strcpy(pw, e2e::tool_password);
        return 1;
    }
};

class ObjeditAgentPage : public e2e::ToolFixture {
protected:
    ObjeditAgentPage() : ToolFixture("objedit") {}

    void SetUp() override {
        ToolFixture::SetUp();
        if (HasFatalFailure())
            return;
        TestPassword source;
        const std::string host = "127.0.0.1:" + std::to_string(mis.port());
        ASSERT_TRUE(Platform::def_platform.connect(DataUnit(host), DataUnit("qx_objedit")))
            << Platform::def_platform.get_error_string();
        QXStatus s = QXTopoPlatform::instance()->initialize(Platform::def_platform, 1);
        ASSERT_TRUE(s) << s;
        system = QXTopoPlatform::instance().local_system_name();
    }
    void TearDown() override {
        Platform::def_platform.disconnect();
        ToolFixture::TearDown();
    }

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
    std::string errors() const { return e2e::read_file(dir.file("qx_objedit.err")); }
    Window open(int id) {
        start_tool({QX_OBJEDIT, "-id", std::to_string(id)});
        const Window login = ui_->wait_window("Login Window");
        EXPECT_NE(login, 0u);
        if (login == 0 || !ui_->type_and_return(login, e2e::tool_password))
            return 0;
        const Window w = ui_->wait_window("Netglass - Object Properties");
        EXPECT_NE(w, 0u);
        EXPECT_TRUE(e2e::wait_not_busy(ui_->display(), w));
        return w;
    }

    std::string system;
};

TEST_F(ObjeditAgentPage, ShowsTheNodesAgents) {
    ASSERT_NO_FATAL_FAILURE(set_managed_objects(
        router_, {full(proxy_), full("agentTableType=\"RPC\"/agentId=id:\"router-1\""),
                  "/systemId=name:\"127.0.0.3\"", "topoNodeDBId=NULL/topoNodeId=2"}));
    const Window w = open(router_);
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(shot(w, "agent-page").empty());
    ASSERT_TRUE(ui_->close(w));
    EXPECT_EQ(errors(), "");
}

} // namespace
