// qx_objedit's property window writing the map back, against the emulator and qx_netmapd
// reading a GDMO document of user-data attributes: Apply and OK write exactly what the user
// changed, Cancel nothing; the names commands, create mode, the member lists moved by button
// and by dragging, and a user who may only read. Each result is read back through the MIS and
// from the topology tables.
#include "objedit_pages_fixture.h"

#include "busy_cursor.h"
#include "node.h"
#include "objedit_globals.h"

#include <X11/extensions/Xfixes.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Widget places in the property window, as its screenshots show them.
constexpr int name_x = 200, name_y = 43;
constexpr int tab_y = 211, agents_tab = 53, display_tab = 135, coord_tab = 215, data_tab = 296;
// The pages the tabs show, by the names the tool traces.
const std::string display_page = "display_scroll", coord_page = "coord_scroll",
                  data_page = "descr_scroll", agents_page = "agent_scroll";
constexpr int ok_x = 35, apply_x = 218, cancel_x = 401, buttons_y = 705;

class ObjeditApply : public e2e::ObjeditPagesFixture {
protected:
    // Router and Switch are devices with two user-data attributes; a site holds r1 at
    // (40, 60) with both values set, and the monitor "watch" with the hidden members m1, m2.
    void make_map() {
        const std::vector<std::string> user_data = {label("udNote"), label("udCount")};
        ASSERT_NO_FATAL_FAILURE(make_type("Router", {"Device"}, {}, user_data));
        ASSERT_NO_FATAL_FAILURE(make_type("Switch", {"Device"}, {}, user_data));
        ASSERT_NO_FATAL_FAILURE(make_type("Monitor", {}, {"Router"}, {}));
        ASSERT_NO_FATAL_FAILURE(make_type("Array", {}, {"Router"}, {}));
        ASSERT_NO_FATAL_FAILURE(
            make_type("Site", {}, {"Router", "Switch", "Monitor", "Array"}, {}));
        site = make("site1", "Site", {});
        r1 = make("r1", "Router", {site});
        QXTopoNode node(r1);
        ASSERT_TRUE(node.load_all_attributes());
        ASSERT_TRUE(node.set_location(site, {40, 60, 0}));
        ASSERT_TRUE(node.set_user_data({{label("udNote"), value("udNote", "\"old\"")},
                                        {label("udCount"), value("udCount", "7")}}));
        QXStatus s = node.store_all_attributes();
        ASSERT_TRUE(s) << s;
        watch = make("watch", "Monitor", {site});
        m1 = make("m1", "Router", {watch});
        m2 = make("m2", "Router", {watch});
    }
    QXTopoNode load(const QXTopoNodeDn& dn) {
        QXTopoNode node(dn);
        const QXStatus s = node.load_all_attributes();
        EXPECT_TRUE(s) << s;
        return node;
    }
    // A field's text replaced by `text`, typed as a user does.
    void set_field(Window w, int x, int y, const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(focus(w));
        ASSERT_TRUE(ui_->click(w, x, y));
        for (const char* key : {"Delete", "BackSpace"})
            ASSERT_EQ(ui_->xdotool({"key", "--repeat", "24", key}), 0);
        if (!text.empty()) {
            ASSERT_TRUE(ui_->type(w, text));
        }
    }
    // The tool started with `args`, its window once it has read its nodes and takes input.
    Window open_tool(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {}) {
        running_ = &start(args, env);
        return open_window(*running_, "Netglass - ");
    }
    // A click on a tab, and the wait for its page.
    void tab(Window w, int x, const std::string& page) {
        ASSERT_TRUE(ui_->click(w, x, tab_y));
        ASSERT_NO_FATAL_FAILURE(await(*running_, "page " + page));
    }
    // A shot of each of the four pages, `prefix`-agents ... -stored-data; the agents' page last.
    void shoot_pages(Window w, const std::string& prefix) {
        const struct {
            int x;
            const std::string& page;
            const char* name;
        } tabs[] = {{display_tab, display_page, "-display"},
                    {coord_tab, coord_page, "-coordinates"},
                    {data_tab, data_page, "-stored-data"},
                    {agents_tab, agents_page, "-agents"}};
        for (const auto& t : tabs)
            ASSERT_FALSE(
                shot_after_click(*running_, w, t.x, tab_y, t.page, prefix + t.name).empty());
    }
    // Presses Apply and waits for it to end as `outcome`.
    void apply(Window w, const std::string& outcome = "ok") {
        ASSERT_TRUE(ui_->click(w, apply_x, buttons_y));
        ASSERT_NO_FATAL_FAILURE(applied(*running_, outcome));
    }
    // The tool's end after OK, Cancel or a close, with status 0.
    void ended() { ASSERT_NO_FATAL_FAILURE(ends_with(*running_, 0)); }

    // Picks the path name of `row` (0 the first) in the names dialog and presses its OK.
    void names_choose(Window names, int row) {
        ASSERT_TRUE(ui_->click(names, 60, 22 + 16 * row));
        EXPECT_FALSE(shot(names, "names-dialog-chosen").empty());
        ASSERT_TRUE(ui_->click(names, 35, 181)); // OK
    }
    // A drag with button 2 from (x0, y0) to (x1, y1), waiting for the drag's cursor and for it
    // to go after the drop.
    bool drag(Window w, int x0, int y0, int x1, int y1) {
        Display* d = ui_->display();
        if (ui_->xdotool({"mousemove", "--window", std::to_string(w), std::to_string(x0),
                          std::to_string(y0)}) != 0)
            return false;
        XSync(d, False);
        const unsigned long plain = e2e::cursor_serial(d);
        if (ui_->xdotool({"mousedown", "2"}) != 0)
            return false;
        const auto until = [&](auto done, const char* what) {
            XSync(d, False);
            if (wait_for(done))
                return true;
            ADD_FAILURE() << "the drag's cursor " << what << " within " << wait_ms << " ms";
            return false;
        };
        if (!until([&] { return e2e::cursor_serial(d) != plain; }, "did not show"))
            return false;
        for (int step = 1; step <= 5; ++step)
            ui_->xdotool({"mousemove", "--window", std::to_string(w),
                          std::to_string(x0 + (x1 - x0) * step / 5),
                          std::to_string(y0 + (y1 - y0) * step / 5)});
        if (ui_->xdotool({"mouseup", "2"}) != 0)
            return false;
        return until([&] { return e2e::cursor_serial(d) == plain; }, "did not go");
    }

    QXTopoNodeDn site, r1, watch, m1, m2;
    e2e::Process* running_ = nullptr;
};

TEST_F(ObjeditApply, ApplyWritesExactlyWhatWasChangedAndOkEnds) {
    ASSERT_NO_FATAL_FAILURE(make_map());
    const std::string before_watch = sql(
        "SELECT name, propagate_up FROM topo_node WHERE id = " + std::to_string(watch.id()) + ";");
    const Window main = open_tool({"-id", std::to_string(r1.id())});
    ASSERT_NE(main, 0u);
    ASSERT_NO_FATAL_FAILURE(shoot_pages(main, "apply-before"));
    ASSERT_NO_FATAL_FAILURE(set_field(main, name_x, name_y, "core1"));
    ASSERT_TRUE(click_for_menu(main, 274, 158)) << "the types menu did not show";
    // The menu lists Array, Container, Device, Monitor, Router, Site, Switch, 21 pixels apart.
    ASSERT_TRUE(ui_->click(main, 270, 181 + 6 * 21));
    ASSERT_NO_FATAL_FAILURE(tab(main, coord_tab, coord_page));
    ASSERT_NO_FATAL_FAILURE(set_field(main, 168, 253, "120"));
    ASSERT_NO_FATAL_FAILURE(set_field(main, 226, 253, "80"));
    ASSERT_NO_FATAL_FAILURE(set_field(main, 246, 299, "0.01"));
    EXPECT_FALSE(shot(main, "apply-coordinates-edited").empty());
    ASSERT_NO_FATAL_FAILURE(tab(main, display_tab, display_page));
    ASSERT_TRUE(ui_->click(main, 247, 245)); // propagation off
    EXPECT_FALSE(shot(main, "apply-display-edited").empty());
    ASSERT_NO_FATAL_FAILURE(tab(main, data_tab, data_page));
    const std::string note = "say \"hi\", then {go}";
    ASSERT_NO_FATAL_FAILURE(set_field(main, 250, 270, note));
    EXPECT_FALSE(shot(main, "apply-stored-data-edited").empty());
    ASSERT_NO_FATAL_FAILURE(apply(main));

    QXTopoNode node = load(r1);
    std::string name, type;
    node.get_name(name);
    node.get_type_name(type);
    EXPECT_EQ(name, "core1");
    EXPECT_EQ(type, "Switch");
    QXTopoNode::Location at;
    node.get_location(site, at);
    EXPECT_EQ(at, (QXTopoNode::Location{120, 80, 0}));
    QXTopoNode::GeoLocation geo;
    int present = 0;
    node.get_geo_location(geo, present);
    EXPECT_DOUBLE_EQ(geo.latitude, 0.01 / 3600);
    EXPECT_DOUBLE_EQ(geo.longitude, 0.0);
    int propagate = 1;
    node.get_propagation(propagate);
    EXPECT_EQ(propagate, 0);
    std::vector<QXTopoNode::UserDatum> data;
    ASSERT_TRUE(node.get_user_data(data));
    ASSERT_EQ(data.size(), 2u);
    for (const auto& d : data) {
        if (d.name.find("udNote") != std::string::npos)
            EXPECT_EQ(d.value.get_str(0).str(), note);
        else
            EXPECT_EQ(d.value.get_str(0).str(), "7");
    }
    // The server's tables and the MIS agree; the monitor nobody touched is as it was.
    const std::string id = std::to_string(r1.id());
    EXPECT_EQ(sql("SELECT name, propagate_up FROM topo_node WHERE id = " + id + ";"), "core1|0\n");
    EXPECT_EQ(sql("SELECT x, y FROM family WHERE child = " + id + ";"), "120|80\n");
    EXPECT_EQ(sql("SELECT name, propagate_up FROM topo_node WHERE id = " +
                  std::to_string(watch.id()) + ";"),
              before_watch);
    EXPECT_EQ(run({"get", e2e::node_instance(static_cast<int>(r1.id()))}), 0) << out;
    EXPECT_NE(out.find("core1"), std::string::npos) << out;

    // OK ends the tool with 0 after a successful Apply; the node shows its new values.
    ASSERT_TRUE(ui_->click(main, ok_x, buttons_y));
    ASSERT_NO_FATAL_FAILURE(applied(*running_));
    ASSERT_NO_FATAL_FAILURE(ended());
    EXPECT_EQ(errors(), "");
    const Window after = open_tool({"-id", id});
    ASSERT_NE(after, 0u);
    ASSERT_NO_FATAL_FAILURE(shoot_pages(after, "apply-after"));
    ASSERT_TRUE(ui_->close(after));
    ASSERT_NO_FATAL_FAILURE(ended());

    // A monitor's rotation.
    const Window mon = open_tool({"-id", std::to_string(watch.id())});
    ASSERT_NE(mon, 0u);
    ASSERT_NO_FATAL_FAILURE(tab(mon, display_tab, display_page));
    ASSERT_TRUE(ui_->click(mon, 107, 553)); // the slider takes the focus
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(ui_->key(mon, "Right"));
    EXPECT_FALSE(shot(mon, "apply-monitor-rotation").empty());
    ASSERT_TRUE(ui_->click(mon, ok_x, buttons_y));
    ASSERT_NO_FATAL_FAILURE(applied(*running_));
    ASSERT_NO_FATAL_FAILURE(ended());
    long rotation = 0;
    int speed = 0;
    load(watch).get_monitor_rotation(rotation, speed);
    EXPECT_EQ(rotation, 3);
    EXPECT_EQ(sql("SELECT rotation FROM monitor WHERE id = " + std::to_string(watch.id()) + ";"),
              "3\n");
    EXPECT_EQ(errors(), "");
}

TEST_F(ObjeditApply, CancelWritesNothingAndTheCoordinatesTakeOnlyNumbers) {
    ASSERT_NO_FATAL_FAILURE(make_map());
    const std::string id = std::to_string(r1.id());
    const Window main = open_tool({"-id", id});
    ASSERT_NE(main, 0u);
    ASSERT_NO_FATAL_FAILURE(set_field(main, name_x, name_y, "gone"));
    ASSERT_NO_FATAL_FAILURE(tab(main, coord_tab, coord_page));
    ASSERT_NO_FATAL_FAILURE(set_field(main, 168, 253, "12a5"));
    EXPECT_FALSE(shot(main, "cancel-coordinates-typed").empty());
    ASSERT_TRUE(ui_->click(main, cancel_x, buttons_y));
    ASSERT_NO_FATAL_FAILURE(ended());
    EXPECT_EQ(sql("SELECT name FROM topo_node WHERE id = " + id + ";"), "r1\n");
    EXPECT_EQ(sql("SELECT x, y FROM family WHERE child = " + id + ";"), "40|60\n");

    // The letter was never in the field: Apply writes 125.
    const Window again = open_tool({"-id", id});
    ASSERT_NE(again, 0u);
    ASSERT_NO_FATAL_FAILURE(tab(again, coord_tab, coord_page));
    ASSERT_NO_FATAL_FAILURE(set_field(again, 168, 253, "12a5"));
    ASSERT_NO_FATAL_FAILURE(apply(again));
    EXPECT_EQ(sql("SELECT x, y FROM family WHERE child = " + id + ";"), "125|60\n");

    // A name with a quote is refused and the field emptied; the node is still written.
    ASSERT_NO_FATAL_FAILURE(set_field(again, name_x, name_y, "bad\"name"));
    ASSERT_NO_FATAL_FAILURE(set_field(again, 168, 253, "126"));
    ASSERT_TRUE(ui_->click(again, apply_x, buttons_y));
    const Window quote = window("Object Properties: Error");
    ASSERT_NE(quote, 0u);
    EXPECT_FALSE(shot(quote, "apply-quote-refused").empty());
    ASSERT_TRUE(ui_->key(quote, "Return"));
    ASSERT_TRUE(ui_->wait_gone(quote)) << "the report stayed up";
    ASSERT_NO_FATAL_FAILURE(applied(*running_));
    EXPECT_EQ(sql("SELECT name FROM topo_node WHERE id = " + id + ";"), "r1\n");
    EXPECT_EQ(sql("SELECT x FROM family WHERE child = " + id + ";"), "126\n");

    // A store the server cannot take: OK reports it and the tool stays up.
    stop_server();
    ASSERT_NO_FATAL_FAILURE(set_field(again, 168, 253, "7"));
    ASSERT_TRUE(ui_->click(again, ok_x, buttons_y));
    const Window report = window("Object Properties: Error");
    ASSERT_NE(report, 0u);
    EXPECT_FALSE(shot(report, "ok-store-failed").empty());
    ASSERT_TRUE(ui_->key(report, "Return"));
    ASSERT_TRUE(ui_->wait_gone(report)) << "the report stayed up";
    ASSERT_NO_FATAL_FAILURE(applied(*running_, "failed"));
    EXPECT_TRUE(running_->alive());
    ASSERT_TRUE(ui_->close(again));
    ASSERT_NO_FATAL_FAILURE(ended());
}

// Coordinates that hold no location are refused before anything is written, the name typed
// with them included; the fields keep what was typed, so that mending one field is enough.
TEST_F(ObjeditApply, OutOfRangeCoordinatesAreRefusedAndNothingIsWritten) {
    ASSERT_NO_FATAL_FAILURE(make_map());
    const std::string id = std::to_string(r1.id());
    const Window main = open_tool({"-id", id});
    ASSERT_NE(main, 0u);
    ASSERT_NO_FATAL_FAILURE(set_field(main, name_x, name_y, "renamed"));
    ASSERT_NO_FATAL_FAILURE(tab(main, coord_tab, coord_page));
    const e2e::ObjeditFixture::Point x{168, 253}, y{226, 253}, ns_dd{168, 299}, ns_mm{204, 299},
        ns_ss{246, 299}, ew_dd{168, 340}, ew_mm{204, 340}, ew_ss{246, 340};
    const struct {
        e2e::ObjeditFixture::Point field;
        const char* refused; // typed and refused
        const char* taken;   // typed back before the next case
    } cases[] = {
        {x, "99999999999999", "123"}, {y, "2147483648", "2147483647"},
        {ns_dd, "9992", "45"},        {ns_dd, "91", "45"},
        {ns_mm, "60", "15"},          {ns_ss, "60", "59.99"},
        {ew_dd, "181", "180"},        {ew_mm, "1", "0"}, // 180 degrees and a minute
        {ew_ss, "0.01", "0"},         {ew_mm, "99999999999", "0"},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        ASSERT_NO_FATAL_FAILURE(set_field(main, c.field.x, c.field.y, c.refused));
        ASSERT_TRUE(ui_->click(main, apply_x, buttons_y));
        const Window refused = window("Object Properties: Error");
        ASSERT_NE(refused, 0u);
        if (first) {
            EXPECT_FALSE(shot(refused, "apply-coordinates-refused").empty());
            first = false;
        }
        ASSERT_TRUE(ui_->key(refused, "Return"));
        ASSERT_TRUE(ui_->wait_gone(refused)) << "the report stayed up";
        ASSERT_NO_FATAL_FAILURE(applied(*running_, "refused"));
        EXPECT_EQ(sql("SELECT name FROM topo_node WHERE id = " + id + ";"), "r1\n");
        EXPECT_EQ(sql("SELECT x, y FROM family WHERE child = " + id + ";"), "40|60\n");
        QXTopoNode::GeoLocation geo;
        int present = 0;
        load(r1).get_geo_location(geo, present);
        EXPECT_EQ(geo.latitude, 0.0);
        EXPECT_EQ(geo.longitude, 0.0);
        ASSERT_NO_FATAL_FAILURE(set_field(main, c.field.x, c.field.y, c.taken));
    }
    // What was typed back in each field stayed: the whole is written now.
    EXPECT_FALSE(shot(main, "apply-coordinates-mended").empty());
    ASSERT_NO_FATAL_FAILURE(apply(main));
    EXPECT_EQ(sql("SELECT name FROM topo_node WHERE id = " + id + ";"), "renamed\n");
    EXPECT_EQ(sql("SELECT x, y FROM family WHERE child = " + id + ";"), "123|2147483647\n");
    QXTopoNode::GeoLocation geo;
    int present = 0;
    load(r1).get_geo_location(geo, present);
    EXPECT_DOUBLE_EQ(geo.latitude, 45 + (15 + 59.99 / 60) / 60);
    EXPECT_DOUBLE_EQ(geo.longitude, 180.0);
    ASSERT_TRUE(ui_->close(main));
    ASSERT_NO_FATAL_FAILURE(ended());
    EXPECT_EQ(errors(), "");
}

TEST_F(ObjeditApply, TheSelectedOfThreeNodesIsWrittenAndTheNamesDialogAddsTheChosenNode) {
    ASSERT_NO_FATAL_FAILURE(make_map());
    const QXTopoNodeDn a1 = make("a1", "Router", {site}), a2 = make("a2", "Router", {site}),
                       a3 = make("a3", "Router", {site});
    auto position = [this](const QXTopoNodeDn& dn) {
        return sql("SELECT x, y FROM family WHERE child = " + std::to_string(dn.id()) + ";");
    };
    const std::string p1 = position(a1), p3 = position(a3);
    const Window main = open_tool(
        {"-id", std::to_string(a1.id()), std::to_string(a2.id()), std::to_string(a3.id())});
    ASSERT_NE(main, 0u);
    // The list takes the focus; the arrow selects the second entry.
    ASSERT_TRUE(ui_->click(main, 200, 76));
    ASSERT_NO_FATAL_FAILURE(await(*running_, "shown a1"));
    ASSERT_TRUE(ui_->key(main, "Down"));
    ASSERT_NO_FATAL_FAILURE(await(*running_, "shown a2"));
    EXPECT_FALSE(shot(main, "three-nodes-down").empty());
    ASSERT_NO_FATAL_FAILURE(tab(main, coord_tab, coord_page));
    ASSERT_NO_FATAL_FAILURE(set_field(main, 168, 253, "222"));
    EXPECT_FALSE(shot(main, "three-nodes-second").empty());
    ASSERT_NO_FATAL_FAILURE(apply(main));
    EXPECT_EQ(position(a2).substr(0, 4), "222|");
    EXPECT_EQ(position(a1), p1);
    EXPECT_EQ(position(a3), p3);
    // Delete takes the selected entry off; the pages show the first node, which Apply writes.
    ASSERT_TRUE(ui_->click(main, 308, 91));
    ASSERT_NO_FATAL_FAILURE(await(*running_, "shown a1"));
    ASSERT_NO_FATAL_FAILURE(set_field(main, 168, 253, "111"));
    EXPECT_FALSE(shot(main, "three-nodes-deleted").empty());
    ASSERT_NO_FATAL_FAILURE(apply(main));
    EXPECT_EQ(position(a1).substr(0, 4), "111|");
    EXPECT_EQ(position(a3), p3);
    ASSERT_TRUE(ui_->close(main));
    ASSERT_NO_FATAL_FAILURE(ended());

    // Two nodes of one name: the dialog offers both path names, OK adds the chosen one.
    const QXTopoNodeDn site2 = make("site2", "Site", {});
    make("twin", "Router", {site});
    const QXTopoNodeDn twin2 = make("twin", "Router", {site2});
    const Window empty = open_tool({});
    ASSERT_NE(empty, 0u);
    ASSERT_NO_FATAL_FAILURE(set_field(empty, name_x, name_y, "twin"));
    ASSERT_TRUE(ui_->key(empty, "Return"));
    const Window names = window("Name Selection");
    ASSERT_NE(names, 0u);
    EXPECT_FALSE(shot(names, "names-dialog").empty());
    ASSERT_NO_FATAL_FAILURE(names_choose(names, 1));
    ASSERT_TRUE(ui_->wait_gone(names)) << "the names dialog stayed up";
    ASSERT_NO_FATAL_FAILURE(await(*running_, "shown twin"));
    ASSERT_TRUE(ui_->click(empty, 200, 76));
    ASSERT_NO_FATAL_FAILURE(await(*running_, "shown twin"));
    ASSERT_NO_FATAL_FAILURE(tab(empty, coord_tab, coord_page));
    ASSERT_NO_FATAL_FAILURE(set_field(empty, 168, 253, "333"));
    EXPECT_FALSE(shot(empty, "names-dialog-added").empty());
    ASSERT_NO_FATAL_FAILURE(apply(empty));
    EXPECT_EQ(position(twin2).substr(0, 4), "333|");
    ASSERT_TRUE(ui_->close(empty));
    ASSERT_NO_FATAL_FAILURE(ended());

    // -name lists the node it names.
    const Window named = open_tool({"-name", "r1"});
    ASSERT_NE(named, 0u);
    EXPECT_FALSE(shot(named, "name-option").empty());
    ASSERT_NO_FATAL_FAILURE(tab(named, coord_tab, coord_page));
    ASSERT_NO_FATAL_FAILURE(set_field(named, 168, 253, "44"));
    ASSERT_NO_FATAL_FAILURE(apply(named));
    EXPECT_EQ(position(r1), "44|60\n");
    ASSERT_TRUE(ui_->close(named));
    ASSERT_NO_FATAL_FAILURE(ended());
    EXPECT_EQ(errors(), "");
}

TEST_F(ObjeditApply, CreateModeMakesTheNodeAndAMonitorTakesItsVisibleChildren) {
    ASSERT_NO_FATAL_FAILURE(make_map());
    const std::string parent = std::to_string(site.id());
    // Without a name Apply refuses (210) and creates nothing.
    const std::string before = sql("SELECT count(*) FROM topo_node;");
    const Window nameless = open_tool({"-type", "Router", "-parent", parent});
    ASSERT_NE(nameless, 0u);
    ASSERT_TRUE(ui_->click(nameless, apply_x, buttons_y));
    const Window refused = window("Object Properties: Error");
    ASSERT_NE(refused, 0u);
    EXPECT_FALSE(shot(refused, "create-nameless-refused").empty());
    ASSERT_TRUE(ui_->key(refused, "Return"));
    ASSERT_TRUE(ui_->wait_gone(refused)) << "the report stayed up";
    ASSERT_NO_FATAL_FAILURE(applied(*running_, "refused"));
    ASSERT_TRUE(ui_->close(nameless));
    ASSERT_NO_FATAL_FAILURE(ended());
    EXPECT_EQ(sql("SELECT count(*) FROM topo_node;"), before);

    const Window main = open_tool({"-type", "Router", "-parent", parent, "-name", "r3"});
    ASSERT_NE(main, 0u);
    EXPECT_FALSE(shot(main, "create-before").empty());
    ASSERT_TRUE(ui_->click(main, ok_x, buttons_y));
    ASSERT_NO_FATAL_FAILURE(applied(*running_));
    ASSERT_NO_FATAL_FAILURE(ended());
    EXPECT_EQ(sql("SELECT count(*) FROM topo_node n JOIN family f ON f.child = n.id WHERE "
                  "n.name = 'r3' AND f.parent = " +
                  parent + ";"),
              "1\n");

    const Window mon = open_tool({"-type", "Monitor", "-parent", parent, "-name", "mon2",
                                  "-visible_children", std::to_string(r1.id())});
    ASSERT_NE(mon, 0u);
    ASSERT_NO_FATAL_FAILURE(apply(mon));
    EXPECT_FALSE(shot(mon, "create-monitor-after").empty());
    ASSERT_TRUE(ui_->close(mon));
    ASSERT_NO_FATAL_FAILURE(ended());
    EXPECT_EQ(sql("SELECT count(*) FROM topo_node n JOIN family f ON f.parent = n.id WHERE "
                  "n.name = 'mon2' AND f.child = " +
                  std::to_string(r1.id()) + ";"),
              "1\n");
    EXPECT_EQ(errors(), "");
}

TEST_F(ObjeditApply, AMemberDraggedToTheShownListIsWrittenAndAGetOnlyUserCannotApply) {
    ASSERT_NO_FATAL_FAILURE(make_map());
    const Window main = open_tool({"-id", std::to_string(watch.id())});
    ASSERT_NE(main, 0u);
    ASSERT_NO_FATAL_FAILURE(tab(main, display_tab, display_page));
    EXPECT_FALSE(shot(main, "drag-before").empty());
    ASSERT_TRUE(drag(main, 35, 394, 200, 420)); // m2 onto the shown list
    EXPECT_FALSE(shot(main, "drag-after").empty());
    ASSERT_NO_FATAL_FAILURE(apply(main));
    std::vector<QXTopoNodeDn> visible;
    load(watch).get_monitor_visible_children(visible);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible.front().id(), m2.id());
    ASSERT_TRUE(ui_->close(main));
    ASSERT_NO_FATAL_FAILURE(ended());

    // An array's member, shown by dragging and hidden again by dragging back.
    const QXTopoNodeDn row = make("row", "Array", {site});
    const QXTopoNodeDn p1 = make("p1", "Router", {row});
    make("p2", "Router", {row});
    const Window array = open_tool({"-id", std::to_string(row.id())});
    ASSERT_NE(array, 0u);
    ASSERT_NO_FATAL_FAILURE(tab(array, display_tab, display_page));
    EXPECT_FALSE(shot(array, "drag-array-before").empty());
    ASSERT_TRUE(drag(array, 37, 380, 210, 440)); // p1 onto the shown list
    EXPECT_FALSE(shot(array, "drag-array-shown").empty());
    ASSERT_NO_FATAL_FAILURE(apply(array));
    load(row).get_array_visible_children(visible);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible.front().id(), p1.id());
    ASSERT_TRUE(drag(array, 132, 380, 37, 460)); // and back
    EXPECT_FALSE(shot(array, "drag-array-hidden").empty());
    ASSERT_NO_FATAL_FAILURE(apply(array));
    load(row).get_array_visible_children(visible);
    EXPECT_TRUE(visible.empty());
    ASSERT_TRUE(ui_->close(array));
    ASSERT_NO_FATAL_FAILURE(ended());

    // The name field and Apply do not take the user's input: the close after them ends a tool
    // that wrote nothing.
    log_in_as(e2e::Role::get_only);
    const Window view = open_tool({"-id", std::to_string(r1.id())});
    ASSERT_NE(view, 0u);
    ASSERT_NO_FATAL_FAILURE(set_field(view, name_x, name_y, "nope"));
    ASSERT_TRUE(ui_->click(view, apply_x, buttons_y));
    EXPECT_FALSE(shot(view, "get-only").empty());
    ASSERT_TRUE(ui_->close(view));
    ASSERT_NO_FATAL_FAILURE(ended());
    EXPECT_EQ(sql("SELECT name FROM topo_node WHERE id = " + std::to_string(r1.id()) + ";"),
              "r1\n");
    EXPECT_EQ(errors(), "");
}

TEST_F(ObjeditApply, HelpShowsItsTopicAndTheFileChoosersFillTheBackground) {
    ASSERT_NO_FATAL_FAILURE(make_map());
    const std::string maps = dir.file("maps");
    std::filesystem::create_directories(maps);
    std::ofstream(maps + "/world.map") << "map\n";
    const Window main = open_tool({"-id", std::to_string(site.id())}, {{"QX_MAPPATH", maps}});
    ASSERT_NE(main, 0u);

    ASSERT_TRUE(ui_->click(main, 586, buttons_y));
    ASSERT_NO_FATAL_FAILURE(await(*running_, "help 1290"));
    const Window viewer = window("Help: ");
    ASSERT_NE(viewer, 0u);
    std::string log;
    EXPECT_TRUE(wait_for([&] {
        return (log = e2e::read_file(dir.file("viewer.log"))).find("-c 1290 ") != std::string::npos;
    })) << "the viewer's log: "
        << log;
    ASSERT_TRUE(ui_->close(viewer));
    ASSERT_TRUE(ui_->wait_gone(viewer)) << "the help viewer stayed up";

    ASSERT_NO_FATAL_FAILURE(tab(main, display_tab, display_page));
    EXPECT_FALSE(shot(main, "background-before").empty());
    ASSERT_TRUE(ui_->click(main, 405, 328)); // the map's chooser
    const Window chooser = window("Select File");
    ASSERT_NE(chooser, 0u);
    EXPECT_FALSE(shot(chooser, "background-chooser").empty());
    ASSERT_TRUE(ui_->click(chooser, 250, 98)); // world.map
    ASSERT_TRUE(ui_->click(chooser, 40, 340)); // OK
    ASSERT_TRUE(ui_->wait_gone(chooser)) << "the chooser stayed up";
    ASSERT_TRUE(ui_->click(main, 405, 285)); // the image's chooser
    const Window again = window("Select File");
    ASSERT_NE(again, 0u);
    ASSERT_TRUE(ui_->click(again, 250, 98));
    ASSERT_TRUE(ui_->click(again, 40, 340));
    ASSERT_TRUE(ui_->wait_gone(again)) << "the chooser stayed up";
    EXPECT_FALSE(shot(main, "background-chosen").empty());
    ASSERT_NO_FATAL_FAILURE(apply(main));
    QXTopoNode view = load(site);
    std::string image, map;
    view.get_view_background_image(image);
    view.get_view_map_configuration_file(map);
    EXPECT_EQ(map, maps + "/world.map");
    EXPECT_EQ(image, maps + "/world.map");
    ASSERT_TRUE(ui_->close(main));
    ASSERT_NO_FATAL_FAILURE(ended());
    EXPECT_EQ(errors(), "");
}

// The tool's user-data writer and reader, in this process against the same MIS and server:
// every shape of value is stored as its syntax reads it and comes back as the user typed it.
TEST_F(ObjeditApply, UserDataOfEveryShapeAreStoredAndReadBackAsTyped) {
    ASSERT_NO_FATAL_FAILURE(make_map());
    const std::vector<std::string> all = {label("udNote"), label("udCount"), label("udFlag"),
                                          label("udPair"), label("udPairs"), label("udTriples"),
                                          label("udNames")};
    ASSERT_NO_FATAL_FAILURE(make_type("Box", {"Device"}, {}, all));
    const QXTopoNodeDn b1 = make("b1", "Box", {});
    ::server = system; // the tool's MIS host names the types it reads
    Node node;
    node.add_node(load(b1));
    std::vector<std::string> reports;
    auto report = [&](const std::string& text) { reports.push_back(text); };
    node.set_object_desc({{"udNote", {}},
                          {"udCount", {""}},
                          {"udFlag", {""}},
                          {"udPair", {"5"}},
                          {"udPairs", {"1", "a,b", "2", "c\"d", "3"}},
                          {"udTriples", {"1", "p1", "o1", "2", "p2", "o2", "3"}},
                          {"udNames", {"x", "y, \"z\""}}},
                         report);
    EXPECT_TRUE(reports.empty()) << reports.front();
    QXStatus s = node.topo().store_all_attributes();
    ASSERT_TRUE(s) << s;

    Node again;
    again.add_node(load(b1));
    std::map<std::string, std::vector<std::string>> read;
    for (const UserDataDesc& d : again.read_object_desc("Box", false, report))
        read[d.name] = d.values;
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(read["udNote"], std::vector<std::string>{}); // an empty editor removes it
    EXPECT_EQ(read["udCount"], std::vector<std::string>{"0"});
    EXPECT_EQ(read["udFlag"], std::vector<std::string>{"FALSE"});
    EXPECT_EQ(read["udPair"], (std::vector<std::string>{"5", ""}));
    EXPECT_EQ(read["udPairs"], (std::vector<std::string>{"1", "a,b", "2", "c\"d"}));
    EXPECT_EQ(read["udTriples"], (std::vector<std::string>{"1", "p1", "o1", "2", "p2", "o2"}));
    EXPECT_EQ(read["udNames"], (std::vector<std::string>{"x", "y, \"z\""}));

    // A value its syntax cannot read is reported and left out; the others are kept.
    node.set_object_desc({{"udCount", {"many"}}, {"udFlag", {"TRUE"}}}, report);
    EXPECT_EQ(reports, std::vector<std::string>{"Invalid Data syntax"});
    std::vector<QXTopoNode::UserDatum> data;
    ASSERT_TRUE(node.topo().get_user_data(data));
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data.front().value.get_str(0).str(), "TRUE");
}

} // namespace
