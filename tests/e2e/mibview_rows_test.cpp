// A table viewer's table entries, devices and hand-off as a user meets them: a row of the
// security-to-group table added, created and deleted on the device, a device added by the
// add-device dialog, a topology node's agents, and the viewer handed to the data collector
// (the fixture's recording stub qx_gatherer). The device is the fixture's snmpd behind the proxy
// agent "dev"; snmpwalk checks what it holds; the viewer is followed on the browser's
// diagnostic channel.
#include "mibview_fixture.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

using Sheet = e2e::ViewerSheet;

class MibviewRows : public e2e::MibviewFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MibviewFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(supportOnDev({"SNMPv2-MIB", "IF-MIB", "SNMP-VIEW-BASED-ACM-MIB"}));
    }
};

// The security-to-group table's columns and rows in a viewer (its five columns: the group, the
// storage type, the status and the two index components).
class MibviewTableRows : public MibviewRows {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MibviewRows::SetUp());
        ASSERT_NE(main_ = open(p_), 0u);
        ASSERT_NE(viewer_ = createTable(*p_, main_), 0u);
        ASSERT_NO_FATAL_FAILURE(openDocument(*p_, main_, 1, "SNMP-VIEW-BASED-ACM-MIB"));
        ASSERT_NO_FATAL_FAILURE(
            addSelected(*p_, main_, 2, "MibClassRecord vacmSecurityToGroupEntry"));
        sheet_ = sheet(*p_);
        // The five columns are as wide as their labels: the viewer is made wide enough to
        // show them all, below the tree, and Get traces where its cells now are.
        const std::string w = std::to_string(viewer_);
        ASSERT_EQ(ui_->xdotool({"windowmove", w, "0", "290", "windowsize", w, "1024", "470"}), 0);
        // Get, spread with the other buttons along the wider window's foot.
        ASSERT_TRUE(ui_->click(viewer_, 169, 429));
        sheet_ = sheet(*p_);
        ASSERT_GE(sheet_.titles.size(), 2u);
        for (int c = 0; c < 5; ++c) {
            ASSERT_TRUE(cellPlace(*p_, c, x_[c], y0_));
        }
    }
    // The sheet's rows are 27 pixels high; row labels are 50 pixels left of the first cell.
    void selectRow(int r) {
        ASSERT_EQ(ui_->xdotool({"mousemove", std::to_string(x_[0] - 50),
                                std::to_string(y0_ + 27 * r + 3), "click", "1"}),
                  0);
    }
    void typeInto(int r, int c, const std::string& text) {
        ASSERT_EQ(ui_->xdotool({"mousemove", std::to_string(x_[c] + 10),
                                std::to_string(y0_ + 27 * r + 3), "click", "1"}),
                  0);
        ASSERT_NO_FATAL_FAILURE(typeOver(viewer_, text));
        ASSERT_TRUE(ui_->key(viewer_, "Return"));
        const std::string edited = "viewer edited " + std::to_string(r) + " " + std::to_string(c);
        EXPECT_EQ(line(*p_, edited), edited);
    }
    // Agent > Add Row, Delete Row, Create Row.
    void agentMenu(int item) {
        ASSERT_TRUE(ui_->choose(viewer_, 150, 18, 161, item == 0 ? 41 : item == 1 ? 62 : 85));
    }
    // The error box of `dialog`, acknowledged.
    void refused(const std::string& dialog) {
        EXPECT_EQ(line(*p_, "dialog "), "dialog " + dialog);
        ASSERT_NO_FATAL_FAILURE(acknowledgeError("rows-refused-" + dialog));
    }
    std::vector<std::string> groups() { return walk("1.3.6.1.6.3.16.1.2.1.3"); }
    static bool has(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }

    e2e::Process* p_ = nullptr;
    Window main_ = 0, viewer_ = 0;
    Sheet sheet_;
    int x_[5] = {};
    int y0_ = 0;
};

TEST_F(MibviewTableRows, CreatesARowFromItsPrototypeAndDeletesIt) {
    selectRow(1);
    agentMenu(0);
    EXPECT_EQ(line(*p_, "viewer prototype "), "viewer prototype vacmSecurityToGroupEntry row 2");
    Sheet s = sheet(*p_);
    ASSERT_EQ(s.titles.size(), sheet_.titles.size() + 1);
    EXPECT_EQ(s.titles[2], "vacmSecurityToGroupEntry:New");
    EXPECT_EQ(s.titles[3], sheet_.titles[2]);

    // An empty index sends nothing.
    agentMenu(2);
    ASSERT_NO_FATAL_FAILURE(refused("235"));
    EXPECT_FALSE(has(groups(), "g_dave"));

    ASSERT_NO_FATAL_FAILURE(typeInto(2, 0, "g_dave"));
    ASSERT_NO_FATAL_FAILURE(typeInto(2, 3, "2"));
    ASSERT_NO_FATAL_FAILURE(typeInto(2, 4, "dave"));
    EXPECT_FALSE(shot(viewer_, "rows-prototype").empty());
    agentMenu(2);
    EXPECT_EQ(line(*p_, "viewer created "), "viewer created row 2 vacmSecurityToGroupEntry");
    s = sheet(*p_);
    EXPECT_TRUE(has(groups(), "g_dave"));
    ASSERT_GT(s.titles.size(), 2u);
    EXPECT_EQ(s.titles[2], "dev/vacmSecurityToGroupEntry");
    ASSERT_EQ(s.cells[2].size(), 5u);
    EXPECT_EQ(s.cells[2][0], "g_dave");
    EXPECT_EQ(s.cells[2][2], "active");
    EXPECT_EQ(s.cells[2][3], "2");
    EXPECT_EQ(s.cells[2][4], "dave");
    EXPECT_FALSE(shot(viewer_, "rows-created").empty());

    // The same index again is refused before any request; the prototype goes without one.
    selectRow(2);
    agentMenu(0);
    EXPECT_EQ(line(*p_, "viewer prototype "), "viewer prototype vacmSecurityToGroupEntry row 3");
    sheet(*p_);
    ASSERT_NO_FATAL_FAILURE(typeInto(3, 3, "2"));
    ASSERT_NO_FATAL_FAILURE(typeInto(3, 4, "dave"));
    agentMenu(2);
    ASSERT_NO_FATAL_FAILURE(refused("236"));
    // A name holding a double quote cannot stand in the MIS's names.
    ASSERT_NO_FATAL_FAILURE(typeInto(3, 4, "da\"ve"));
    agentMenu(2);
    ASSERT_NO_FATAL_FAILURE(refused("512"));

    // Delete Row of the created entry (still the selected row): gone from the device and from
    // the sheet.
    agentMenu(1);
    EXPECT_EQ(line(*p_, "viewer deleted "), "viewer deleted row 2");
    s = sheet(*p_);
    EXPECT_FALSE(has(groups(), "g_dave"));
    ASSERT_EQ(s.titles.size(), sheet_.titles.size() + 1);
    EXPECT_EQ(s.titles[2], "vacmSecurityToGroupEntry:New");
}

// A user without the right to set may add a prototype, but neither create nor delete entries.
TEST_F(MibviewRows, KeepsAddCreateAndDeleteRowInactiveWithoutTheSetRight) {
    ASSERT_NO_FATAL_FAILURE(log_in_as(e2e::Role::get_only));
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NE(main, 0u);
    const Window viewer = createTable(*p, main);
    ASSERT_NE(viewer, 0u);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 1, "SNMP-VIEW-BASED-ACM-MIB"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 2, "MibClassRecord vacmSecurityToGroupEntry"));
    const Sheet before = sheet(*p);
    int x = 0, y = 0;
    ASSERT_TRUE(cellPlace(*p, 0, x, y));
    // The first entry's row label.
    ASSERT_EQ(
        ui_->xdotool({"mousemove", std::to_string(x - 50), std::to_string(y + 30), "click", "1"}),
        0);
    ASSERT_TRUE(ui_->click(viewer, 150, 18));
    ASSERT_NE(ui_->wait_menu(viewer, 161, 41), 0u);
    EXPECT_FALSE(shot(0, "rows-get-only-agent-menu").empty());
    // Add Row and Delete Row, inactive: the menu stays; no prototype is made, nothing deleted.
    ASSERT_TRUE(ui_->click(viewer, 161, 41));
    ASSERT_TRUE(ui_->key(viewer, "Escape"));
    ASSERT_TRUE(ui_->choose(viewer, 150, 18, 161, 62));
    ASSERT_TRUE(ui_->key(viewer, "Escape"));
    ASSERT_TRUE(ui_->click(viewer, 88, 347));
    const Sheet after = sheet(*p);
    EXPECT_EQ(after.titles, before.titles);
}

// A node with two proxy agents opens a viewer of both, with the columns of the class of the
// object below one of them; Data Collection... hands that viewer to the collector.
TEST_F(MibviewRows, ShowsANodesAgentsAndHandsThemToTheCollector) {
    ASSERT_EQ(run(e2e::snmp_proxy_create("dev2", snmpd_->address(),
                                         {"supportedMIBs={ name : \"VEZUIF-MIB\" }"})),
              0)
        << out;
    const int id = make_node("two", "Device", "{}",
                             {"topoNodeMOSet=set:{ " + e2e::proxy_formal("dev") + ", " +
                              e2e::proxy_formal("dev2") + ", " +
                              e2e::proxy_formal("dev", e2e::interfaces_rdn) + " }"});
    ASSERT_GE(id, 0) << out;
    e2e::Process* p = nullptr;
    ASSERT_NE(open(p, {"-id", std::to_string(id)}, false), 0u);
    EXPECT_EQ(line(*p, "viewer opened "), "viewer opened SNMP Data - Table 1");
    const Window viewer = placeViewer("SNMP Data - Table 1");
    ASSERT_NE(viewer, 0u);
    Sheet s;
    // The rows come first, then the class's columns.
    do {
        s = sheet(*p);
    } while (!HasFailure() && (s.cells.empty() || s.cells[0].empty()));
    ASSERT_EQ(s.titles, (std::vector<std::string>{"dev", "dev2"}));
    const std::string number = snmpd_->get("1.3.6.1.2.1.2.1.0");
    EXPECT_EQ(s.cells[0][0], number);
    EXPECT_EQ(s.cells[1][0], number);
    EXPECT_FALSE(shot(viewer, "rows-topo-node").empty());

    // Data Collection...: the stub started on a private file of one block per object.
    ASSERT_NE(ui_->wait_window(e2e::mibview_title), 0u);
    line(*p, "state ready:");
    ASSERT_TRUE(ui_->click(viewer, 523, 347));
    ASSERT_TRUE(wait_calls("qx_gatherer", 1));
    const e2e::StubCall call = calls("qx_gatherer").front();
    ASSERT_EQ(call.argv.size(), 5u);
    EXPECT_EQ(call.argv[0], home_ + "/bin/qx_gatherer");
    EXPECT_EQ(call.argv[1], "-c");
    EXPECT_EQ(call.argv[2].rfind("/tmp/snmp", 0), 0u) << call.argv[2];
    EXPECT_EQ(call.argv[3], "-host");
    EXPECT_EQ(call.argv[4], "localhost");
    ASSERT_EQ(call.modes.count(call.argv[2]), 1u);
    EXPECT_EQ(call.modes.at(call.argv[2]) & 0777, 0600u);
    const std::string agent = "internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/"
                              "cmipsnmpProxyAgentId=";
    EXPECT_EQ(call.files.at(call.argv[2]),
              "\n\n" + agent + "\"dev\"/interfacesId=NULL\n\"VEZUIF-MIB\":ifNumber\n\n" + agent +
                  "\"dev2\"/interfacesId=NULL\n\"VEZUIF-MIB\":ifNumber\n\n");
    ::unlink(call.argv[2].c_str());

    // Without the collector, or with one that cannot run: reported, nothing started.
    const std::string stub = home_ + "/bin/qx_gatherer";
    ASSERT_EQ(::chmod(stub.c_str(), 0644), 0);
    ASSERT_TRUE(ui_->click(viewer, 523, 347));
    EXPECT_EQ(line(*p, "dialog "), "dialog 262");
    ASSERT_NO_FATAL_FAILURE(acknowledgeError("rows-collector-262"));
    ASSERT_EQ(::unlink(stub.c_str()), 0);
    ASSERT_TRUE(ui_->click(viewer, 523, 347));
    EXPECT_EQ(line(*p, "dialog "), "dialog 261");
    ASSERT_NO_FATAL_FAILURE(acknowledgeError());
    EXPECT_EQ(calls("qx_gatherer").size(), 1u);
}

// View > Add Device...: the typed device and community become an agent row; Return adds and
// keeps the dialog, OK adds and closes it, the same device again is refused.
TEST_F(MibviewRows, AddsTheDevicesTypedIntoTheAddDeviceDialog) {
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NE(main, 0u);
    const Window viewer = createTable(*p, main);
    ASSERT_NE(viewer, 0u);
    ASSERT_TRUE(ui_->choose(viewer, 107, 18, 131, 193));
    const Window dialog = ui_->wait_window("SNMP Data - Add Device");
    ASSERT_NE(dialog, 0u);
    // The community field, then the device field with Return.
    ASSERT_TRUE(ui_->click(dialog, 144, 41));
    ASSERT_NO_FATAL_FAILURE(typeOver(dialog, "c"));
    ASSERT_TRUE(ui_->click(dialog, 144, 14));
    ASSERT_TRUE(ui_->type(dialog, "127.0.0.1"));
    EXPECT_FALSE(shot(dialog, "rows-add-device").empty());
    ASSERT_TRUE(ui_->key(dialog, "Return"));
    const in_addr_t loopback = inet_addr("127.0.0.1");
    const hostent* h = gethostbyaddr(&loopback, 4, AF_INET);
    ASSERT_NE(h, nullptr);
    const std::string added = std::string(h->h_name) + "_c";
    Sheet s = sheet(*p);
    ASSERT_EQ(s.titles.size(), 2u);
    EXPECT_EQ(s.titles[1], added);
    // Still open, its device field empty: the same device again, with OK, is refused.
    EXPECT_EQ(ui_->wait_window("SNMP Data - Add Device"), dialog);
    ASSERT_TRUE(ui_->click(dialog, 144, 14));
    ASSERT_TRUE(ui_->type(dialog, "127.0.0.1"));
    ASSERT_TRUE(ui_->click(dialog, 31, 79));
    EXPECT_EQ(line(*p, "dialog "), "dialog 228");
    EXPECT_TRUE(ui_->wait_gone(dialog));
    ASSERT_NO_FATAL_FAILURE(acknowledgeError("rows-add-device-228"));
}

} // namespace
