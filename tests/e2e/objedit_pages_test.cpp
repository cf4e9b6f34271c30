// qx_objedit's property pages for a real node, against the emulator and qx_netmapd reading a
// GDMO document of user-data attributes (beside the shipped documents, through
// QX_GDMO_DOCUMENTS): the coordinates in degrees, minutes and seconds, the display settings
// and one editor per user-data attribute of the node's type, each page photographed.
// The management API first: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include "graphapi/qx_topo_node.h"
#include "graphapi/qx_topo_platform.h"
#include "graphapi/qx_topo_type.h"
#include "tool_fixture.h"

#include "busy_cursor.h"
#include "vqa/morf.h"
#include "vqa/syntax.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class TestPassword : public PasswordTty {
public:
    int password_function(char* login, char* pw) const override {
        std::strcpy(login, e2e::test_user);
        std::strcpy(pw, e2e::tool_password);
        return 1;
    }
};

using e2e::wait_not_busy;

class ObjeditPages : public e2e::ToolFixture {
protected:
    ObjeditPages() : ToolFixture("objedit") {}

    // The shipped documents and the test's, in one directory for the emulator, qx_netmapd,
    // the tool and this process.
    static void SetUpTestSuite() {
        static const fs::path docs =
            fs::temp_directory_path() / ("qx-objedit-docs-" + std::to_string(::getpid()));
        fs::create_directories(docs);
        for (const char* from : {QX_E2E_GDMO_DOCUMENTS, QX_E2E_OBJEDIT_DOCUMENTS})
            for (const auto& f : fs::directory_iterator(from))
                fs::copy_file(f.path(), docs / f.path().filename(),
                              fs::copy_options::overwrite_existing);
        ::setenv("QX_GDMO_DOCUMENTS", docs.c_str(), 1);
    }
    static void TearDownTestSuite() {
        if (const char* d = std::getenv("QX_GDMO_DOCUMENTS"))
            fs::remove_all(d);
        ::unsetenv("QX_GDMO_DOCUMENTS");
    }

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

    static std::string label(const char* attribute) {
        return std::string("\"QX OBJEDIT TEST\":") + attribute;
    }
    Morf value(const char* attribute, const char* text) {
        return Morf(Syntax(DataUnit(label(attribute)), Platform::def_platform), DataUnit(text));
    }
    void make_type(const std::string& name, const std::vector<std::string>& bases,
                   const std::vector<std::string>& children,
                   const std::vector<std::string>& user_data) {
        QXTopoType type(QXTopoTypeDn(system, name));
        type.set_derived_from(bases);
        if (!children.empty())
            type.set_legal_children(children);
        if (!user_data.empty()) {
            QXStatus s = type.set_user_data_attribute_names(user_data);
            ASSERT_TRUE(s) << s;
        }
        QXStatus s = type.create_with_all_attributes();
        ASSERT_TRUE(s) << name << ": " << s << "\n" << server_output();
    }
    QXTopoNodeDn make(const std::string& name, const std::string& type,
                      const std::vector<QXTopoNodeDn>& parents) {
        QXTopoNode node;
        node.set_name(name);
        node.set_type_name(type);
        node.set_parents(parents);
        QXStatus s = node.create_with_all_attributes();
        EXPECT_TRUE(s) << name << ": " << s << "\n" << server_output();
        return node.get_dn();
    }
    std::string errors() const { return e2e::read_file(dir.file("qx_objedit.err")); }
    void log_in() {
        const Window login = ui_->wait_window("Login Window");
        ASSERT_NE(login, 0u);
        ASSERT_TRUE(ui_->type_and_return(login, e2e::tool_password));
    }
    // A shot after a click on a tab: taken again until the window shows the change and then
    // holds still.
    std::string shot_after_click(Window w, int x, int y, const std::string& name) {
        const std::string before = e2e::read_file(shot(w, name));
        if (!ui_->click(w, x, y))
            return {};
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string last = before;
        bool changed = false;
        while (std::chrono::steady_clock::now() < end) {
            const std::string now = e2e::read_file(shot(w, name));
            if (changed && now == last)
                return now;
            changed = changed || now != before;
            last = now;
        }
        return {};
    }

    std::string system;
};

TEST_F(ObjeditPages, ANodesPagesShowItsCoordinatesDisplayAndUserData) {
    const std::vector<std::string> user_data = {
        label("udNote"),  label("udCount"),   label("udFlag"),  label("udPair"),
        label("udPairs"), label("udTriples"), label("udNames"), label("legacydotSIGNnote")};
    ASSERT_NO_FATAL_FAILURE(make_type("Router", {"Device"}, {}, user_data));
    ASSERT_NO_FATAL_FAILURE(
        make_type("Switch", {"Device"}, {}, {label("udPairs"), label("legacydotSIGNnote")}));
    ASSERT_NO_FATAL_FAILURE(make_type("Monitor", {}, {"Router"}, {}));
    ASSERT_NO_FATAL_FAILURE(make_type("Site", {}, {"Router", "Switch", "Monitor"}, {}));
    const QXTopoNodeDn site = make("site1", "Site", {});
    const QXTopoNodeDn r1 = make("r1", "Router", {site});
    QXTopoNode node(r1);
    ASSERT_TRUE(node.load_all_attributes());
    ASSERT_TRUE(node.set_location(site, {40, 60, 0}));
    ASSERT_TRUE(node.set_geo_location({-12.5, 48.25}, 0));
    const std::vector<QXTopoNode::UserDatum> data = {
        {label("udNote"), value("udNote", "\"first\nsecond\"")},
        {label("udCount"), value("udCount", "7")},
        {label("udPairs"), value("udPairs", "{{1,\"a\"},{2,\"b\"},{3,\"c\"}}")},
        {label("udNames"), value("udNames", "{\"x\",\"y\"}")},
        {label("legacydotSIGNnote"), value("legacydotSIGNnote", "\"old\"")},
    };
    for (const auto& d : data)
        ASSERT_TRUE(d.value.has_value()) << d.name;
    ASSERT_TRUE(node.set_user_data(data));
    QXStatus s = node.store_all_attributes();
    ASSERT_TRUE(s) << s;

    e2e::Process& tool = start_tool({QX_OBJEDIT, "-id", std::to_string(r1.id())});
    ASSERT_NO_FATAL_FAILURE(log_in());
    const Window main = ui_->wait_window("Netglass - Object Properties");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(wait_not_busy(ui_->display(), main));
    EXPECT_FALSE(shot(main, "pages-agents").empty());
    EXPECT_FALSE(shot_after_click(main, 135, 211, "pages-display").empty());
    EXPECT_FALSE(shot_after_click(main, 215, 211, "pages-coordinates").empty());
    EXPECT_FALSE(shot_after_click(main, 296, 211, "pages-stored-data").empty());
    ASSERT_TRUE(ui_->close(main));
    EXPECT_EQ(tool.finish(), 0);
    EXPECT_EQ(errors(), "");

    // A set of pairs with three groups in six rows, and the earlier product's attribute.
    const QXTopoNodeDn s1 = make("s1", "Switch", {site});
    QXTopoNode sw(s1);
    ASSERT_TRUE(sw.load_all_attributes());
    ASSERT_TRUE(sw.set_user_data({data[2], data[4]}));
    ASSERT_TRUE(sw.store_all_attributes());
    e2e::Process& again = start_tool({QX_OBJEDIT, "-id", std::to_string(s1.id())});
    ASSERT_NO_FATAL_FAILURE(log_in());
    const Window second = ui_->wait_window("Netglass - Object Properties");
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(wait_not_busy(ui_->display(), second));
    EXPECT_FALSE(shot_after_click(second, 296, 211, "pages-stored-data-pairs").empty());
    ASSERT_TRUE(ui_->close(second));
    EXPECT_EQ(again.finish(), 0);
    EXPECT_EQ(errors(), "");

    // A monitor's display page: its members by name, visible and hidden.
    const QXTopoNodeDn mon = make("watch", "Monitor", {site});
    make("m1", "Router", {mon});
    const QXTopoNodeDn m2 = make("m2", "Router", {mon});
    QXTopoNode monitor(mon);
    ASSERT_TRUE(monitor.load_all_attributes());
    ASSERT_TRUE(monitor.set_monitor_visible_children({m2}));
    ASSERT_TRUE(monitor.store_all_attributes());
    e2e::Process& third = start_tool({QX_OBJEDIT, "-id", std::to_string(mon.id())});
    ASSERT_NO_FATAL_FAILURE(log_in());
    const Window shown = ui_->wait_window("Netglass - Object Properties");
    ASSERT_NE(shown, 0u);
    ASSERT_TRUE(wait_not_busy(ui_->display(), shown));
    EXPECT_FALSE(shot_after_click(shown, 135, 211, "pages-display-monitor").empty());
    ASSERT_TRUE(ui_->close(shown));
    EXPECT_EQ(third.finish(), 0);
    EXPECT_EQ(errors(), "");
}

} // namespace
