// qx_objedit showing real nodes of the map and preparing nodes from the create options, run
// against the emulator and qx_netmapd: the property window of two ids with their path names
// and type, the create window of a link, and the create options it refuses with their message,
// the usage text and status 1; nothing is created in the topology.
#include "tool_fixture.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <chrono>

#include <string>
#include <vector>

namespace {

// The cursor the pointer shows now.
unsigned long cursor_serial(Display* d) {
    XFixesCursorImage* image = XFixesGetCursorImage(d);
    if (!image)
        return 0;
    const unsigned long serial = image->cursor_serial;
    XFree(image);
    return serial;
}

// Waits until the tool's window no longer shows the busy cursor that it keeps while it reads
// its nodes: the pointer over the window shows the root window's cursor again.
bool wait_not_busy(Display* d, Window w) {
    int event_base = 0, error_base = 0;
    if (!XFixesQueryExtension(d, &event_base, &error_base))
        return false;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a))
        return false;
    Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
    // Off the window, right of it or below it, for the root window's own cursor.
    const int screen_w = DisplayWidth(d, DefaultScreen(d));
    const int off_x = rx + a.width + 5 < screen_w ? rx + a.width + 5 : rx;
    const int off_y = off_x == rx ? ry + a.height + 5 : ry;
    XWarpPointer(d, None, root, 0, 0, 0, 0, off_x, off_y);
    XSync(d, False);
    const unsigned long plain = cursor_serial(d);
    XWarpPointer(d, None, w, 0, 0, 0, 0, 3, 3);
    XSync(d, False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (cursor_serial(d) == plain)
            return true;
        XSync(d, False);
    }
    return false;
}

class ObjeditNodes : public e2e::ToolFixture {
protected:
    ObjeditNodes() : ToolFixture("objedit") {}

    e2e::Process& start(std::vector<std::string> args) {
        args.insert(args.begin(), QX_OBJEDIT);
        return start_tool(args, {});
    }
    std::string errors() const { return e2e::read_file(dir.file("qx_objedit.err")); }
    void log_in() {
        const Window login = ui_->wait_window("Login Window");
        ASSERT_NE(login, 0u);
        ASSERT_TRUE(ui_->type_and_return(login, e2e::tool_password));
    }
    void press_ok(Window box) {
        XWindowAttributes a{};
        ASSERT_NE(XGetWindowAttributes(ui_->display(), box, &a), 0);
        ASSERT_TRUE(ui_->click(box, a.width / 2, a.height - 23));
    }
    // The nodes as the topology tables and the MIS (qx_misctl) hold them.
    std::string node_count() {
        const std::string rows = sql("SELECT count(*) FROM topo_node;");
        EXPECT_EQ(run({"-scope", "1", "1", "get", e2e::node_db, "topoNodeName"}), 0) << out;
        return rows + out;
    }
    // Runs the tool on a command line whose window comes up; photographs and closes it.
    void show(const std::vector<std::string>& args, const char* title, const char* name) {
        e2e::Process& tool = start(args);
        ASSERT_NO_FATAL_FAILURE(log_in());
        const Window main = ui_->wait_window(title);
        ASSERT_NE(main, 0u);
        ASSERT_TRUE(wait_not_busy(ui_->display(), main));
        EXPECT_FALSE(shot(main, name).empty());
        ASSERT_TRUE(ui_->close(main));
        EXPECT_EQ(tool.finish(), 0);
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
        const Window box = ui_->wait_window("Object Properties: Error");
        ASSERT_NE(box, 0u);
        EXPECT_FALSE(shot(box, c.shot).empty());
        ASSERT_NO_FATAL_FAILURE(press_ok(box));
        EXPECT_EQ(tool.finish(), 1);
        EXPECT_EQ(errors().rfind("Usage: qx_objedit", 0), 0u) << errors();
    }
    EXPECT_EQ(node_count(), before);
}

} // namespace
