// qx_objedit showing real nodes of the map and preparing nodes from the create options, run
// against the emulator and qx_netmapd: the property window of two ids with their path names
// and type, the create window of a link, and the create options it refuses with their message,
// the usage text and status 1; nothing is created in the topology.
#include "objedit_fixture.h"

#include <string>
#include <vector>

namespace {

class ObjeditNodes : public e2e::ObjeditFixture {
protected:
    // The nodes as the topology tables and the MIS (qx_misctl) hold them.
    std::string node_count() {
        const std::string rows = sql("SELECT count(*) FROM topo_node;");
        EXPECT_EQ(run({"-scope", "1", "1", "get", e2e::node_db, "topoNodeName"}), 0) << out;
        return rows + out;
    }
    // Runs the tool on a command line whose window comes up; photographs and closes it.
    void show(const std::vector<std::string>& args, const char* title, const char* name) {
        e2e::Process& tool = start(args);
        const Window main = open_window(tool, title);
        ASSERT_NE(main, 0u);
        EXPECT_FALSE(shot(main, name).empty());
        ASSERT_TRUE(ui_->close(main));
        ASSERT_NO_FATAL_FAILURE(ends_with(tool, 0));
        EXPECT_EQ(errors(), "");
    }
};

TEST_F(ObjeditNodes, IdsShowTheirPathNamesAndALinkIsPreparedButNotCreated) {
    ASSERT_NO_FATAL_FAILURE(create_type("Link"));
    const std::string before = node_count();
    const std::string lab = std::to_string(lab_), router = std::to_string(router_),
                      sw = std::to_string(switch_);
    ASSERT_NO_FATAL_FAILURE(
        show({"-id", lab, router}, "Netglass - Object Properties", "ids-lab-router"));
    ASSERT_NO_FATAL_FAILURE(
        show({"-link", router, sw}, "Netglass - Create Object", "link-router-switch"));
    ASSERT_NO_FATAL_FAILURE(show({"-type", "Device", "-parent", lab, "-name", "a", "b", "c"},
                                 "Netglass - Create Object", "three-names"));
    EXPECT_EQ(node_count(), before);
}

TEST_F(ObjeditNodes, RefusedCreateOptionsShowTheirMessageThenTheUsage) {
    ASSERT_NO_FATAL_FAILURE(create_type("Bus"));
    const std::string before = node_count();
    const std::string lab = std::to_string(lab_), router = std::to_string(router_);
    struct Case {
        std::vector<std::string> args;
        const char* shot;
    } cases[] = {
        {{"-link", "9999", router}, "refused-link-503"},
        {{"-type", "Bus", "-parent", lab, "-bus_locations", "0:0:0"}, "refused-bus-506"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        e2e::Process& tool = start(c.args);
        ASSERT_NO_FATAL_FAILURE(log_in());
        const Window box = window("Object Properties: Error");
        ASSERT_NE(box, 0u);
        EXPECT_FALSE(shot(box, c.shot).empty());
        ASSERT_NO_FATAL_FAILURE(press_box_ok(box));
        ASSERT_NO_FATAL_FAILURE(ends_with(tool, 1));
        EXPECT_EQ(errors().rfind("Usage: qx_objedit", 0), 0u) << errors();
    }
    EXPECT_EQ(node_count(), before);
}

} // namespace
