// The MIS manager tool's filter editor end to end, on a small program that opens it as the
// main window does (a discriminator text and "Create"), against the emulator's repository:
// a filter opened from the field, items built in the item dialog, an attribute found in the
// schema search, operators changed, cut and pasted through the clipboard, dragged with the
// second button, saved and loaded, and handed back on OK. Clicks and drags are real pointer
// events at the places the program reports for its widgets.
#include "tool_fixture.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    std::string rest;
    bool ok = false;
};

class FilterEditor : public e2e::ToolFixture {
protected:
    FilterEditor() : ToolFixture("srvadmin") {}

    void start() {
        fifo_ = dir.file("commands");
        ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
        demo_ = &start_tool({QX_SRVADMIN_FILTER_DEMO, "-host", "127.0.0.1", "-cmd", fifo_});
        const Window login = ui_->wait_window("Login Window");
        ASSERT_NE(login, 0u);
        ASSERT_TRUE(ui_->type_and_return(login, e2e::tool_password));
        ASSERT_TRUE(demo_->wait_for("ready", nullptr, 20000));
        commands_ = ::open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(commands_, 0);
        main_ = ui_->wait_window("Filter Demo");
        ASSERT_NE(main_, 0u);
    }

    void TearDown() override {
        if (commands_ >= 0)
            ::close(commands_);
        ToolFixture::TearDown();
    }

    // A command's answer: its line without the answer's first word. Inside eventually(), the
    // answer is awaited only until that wait's deadline.
    std::string ask(const std::string& command, const std::string& answer) {
        const std::string line = command + "\n";
        EXPECT_EQ(::write(commands_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        std::string got;
        if (!demo_->wait_for(answer + " ", &got, within_ ? within_->left_ms() : 30000))
            return "(no answer to " + command + ")";
        const std::size_t at = got.find(answer + " ");
        return got.substr(at + answer.size() + 1);
    }

    Box where(const std::string& command) {
        Box b;
        std::istringstream in(ask(command, "at"));
        b.ok = static_cast<bool>(in >> b.x >> b.y >> b.w >> b.h);
        std::getline(in, b.rest);
        if (!b.rest.empty() && b.rest[0] == ' ')
            b.rest.erase(0, 1);
        return b;
    }

    bool click_at(const Box& b, int button = 1) {
        if (!b.ok)
            return false;
        return ui_->xdotool({"mousemove", std::to_string(b.x + b.w / 2),
                             std::to_string(b.y + b.h / 2), "click", std::to_string(button)}) == 0;
    }

    // A click on a widget by name, once its window is mapped.
    void click(const std::string& name, int button = 1) {
        Box b;
        const bool shown = eventually([&] {
            if (ask("shown " + name, "shown") != "1")
                return false;
            b = where("where " + name);
            return b.ok;
        });
        ASSERT_TRUE(shown) << name << " not shown";
        ASSERT_TRUE(click_at(b, button)) << name;
    }

    // Chooses an entry of a drop-down list: the list opened by a click, the entry clicked.
    void choose(const std::string& combo, int position) {
        Box arrow = where("where " + combo);
        ASSERT_TRUE(arrow.ok) << combo;
        arrow.x += arrow.w - 12;
        arrow.w = 0;
        ASSERT_TRUE(click_at(arrow));
        Box entry;
        ASSERT_TRUE(eventually([&] {
            entry = where("entry " + combo + " " + std::to_string(position));
            return entry.ok;
        })) << combo;
        ASSERT_TRUE(click_at(entry));
    }

    // Types into a text widget once a click on it has given it the focus.
    void type_into(const std::string& name, const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(click(name));
        ASSERT_TRUE(eventually([&] { return ask("focus " + name, "focus") == "1"; }))
            << name << " did not take the focus";
        ASSERT_EQ(ui_->xdotool({"type", "--delay", "5", text}), 0);
    }

    bool move_to(int x, int y) {
        return ui_->xdotool({"mousemove", std::to_string(x), std::to_string(y)}) == 0;
    }
    // Posts a node's pop-up menu: the third button pressed on it and held, as a Motif user
    // chooses from such a menu.
    void post_menu(int node) {
        const Box b = where("node " + std::to_string(node));
        ASSERT_TRUE(b.ok);
        ASSERT_TRUE(move_to(b.x + b.w / 2, b.y + b.h / 2));
        ASSERT_EQ(ui_->xdotool({"mousedown", "3"}), 0);
        ASSERT_TRUE(eventually([&] { return ask("shown menu", "shown") == "1"; }));
    }
    // Releases the button away from the menu.
    void close_menu() {
        ASSERT_TRUE(move_to(2, 2));
        ASSERT_EQ(ui_->xdotool({"mouseup", "3"}), 0);
        ASSERT_TRUE(eventually([&] { return ask("shown menu", "shown") == "0"; }));
    }
    // Releases the button on an entry of the menu.
    void menu_entry(int node, const std::string& entry) {
        ASSERT_NO_FATAL_FAILURE(post_menu(node));
        const Box e = where("where menu." + entry);
        ASSERT_TRUE(e.ok) << entry;
        ASSERT_TRUE(move_to(e.x + e.w / 2, e.y + e.h / 2));
        ASSERT_EQ(ui_->xdotool({"mouseup", "3"}), 0);
        ASSERT_TRUE(eventually([&] { return ask("shown menu", "shown") == "0"; }));
    }
    // A drag with the second button from one node onto another.
    void drag(int from, int to) {
        const Box a = where("node " + std::to_string(from));
        const Box b = where("node " + std::to_string(to));
        ASSERT_TRUE(a.ok && b.ok);
        const int started = drags_started();
        auto xy = [](const Box& box, int dx) {
            return std::vector<std::string>{std::to_string(box.x + box.w / 2 + dx),
                                            std::to_string(box.y + box.h / 2)};
        };
        std::vector<std::string> args{"mousemove"};
        for (const std::string& v : xy(a, 0))
            args.push_back(v);
        ASSERT_EQ(ui_->xdotool(args), 0);
        ASSERT_EQ(ui_->xdotool({"mousedown", "2"}), 0);
        for (int step = 1; step <= 4; ++step) {
            std::vector<std::string> move{"mousemove"};
            for (const std::string& v : xy(a, step * 6))
                move.push_back(v);
            ASSERT_EQ(ui_->xdotool(move), 0);
        }
        std::vector<std::string> onto{"mousemove"};
        for (const std::string& v : xy(b, 0))
            onto.push_back(v);
        ASSERT_EQ(ui_->xdotool(onto), 0);
        ASSERT_EQ(ui_->xdotool({"mousemove_relative", "--", "2", "0"}), 0);
        ASSERT_EQ(ui_->xdotool({"mouseup", "2"}), 0);
        // The drag has begun and its drop, taken or refused, is over: no input goes to a drag
        // still under way.
        std::string drags;
        const bool over = eventually([&] {
            drags = ask("drags", "drags");
            return drags == std::to_string(started + 1) + " 0";
        });
        ASSERT_TRUE(over) << "drags begun and not ended: " << drags << " (" << started
                          << " begun before)";
    }
    int drags_started() { return std::atoi(ask("drags", "drags").c_str()); }
    // Opens the file chooser (unless it is up) and accepts `path` typed as the selection.
    void choose_file(const std::string& button, const std::string& path) {
        if (!button.empty()) {
            ASSERT_NO_FATAL_FAILURE(click(button));
        }
        ASSERT_NE(ui_->wait_window("File Selection"), 0u);
        ASSERT_NO_FATAL_FAILURE(click("File Selection.Text"));
        ASSERT_TRUE(eventually([&] { return ask("focus File Selection.Text", "focus") == "1"; }))
            << "the file name field did not take the focus";
        // Emptied key by key, until the field reads empty. The chooser fills the field itself
        // once its lists are read: what it holds is taken out only when two looks agree.
        ASSERT_EQ(ui_->xdotool({"key", "End"}), 0);
        std::string old = ask("field File Selection.Text", "field");
        const bool emptied = eventually([&] {
            const std::string now = ask("field File Selection.Text", "field");
            if (now == old && now.empty())
                return true;
            if (now == old) {
                std::vector<std::string> keys{"key", "--delay", "2", "End"};
                keys.insert(keys.end(), old.size(), "BackSpace");
                EXPECT_EQ(ui_->xdotool(keys), 0);
            }
            old = now;
            return false;
        });
        ASSERT_TRUE(emptied) << "the file name field still holds \"" << old << "\"";
        ASSERT_EQ(ui_->xdotool({"type", "--delay", "5", path}), 0);
        ASSERT_NO_FATAL_FAILURE(click("File Selection.OK"));
    }

    std::string filter() { return ask("filter", "filter"); }
    std::string sensitive(const std::string& name) { return ask("sensitive " + name, "sensitive"); }

    // Polls the program's state until `done` holds, for at most 30 s in all: the answers
    // `done` asks for are awaited within the same deadline.
    template <class Done> bool eventually(Done done) {
        const e2e::Deadline deadline(30000);
        const e2e::Deadline* outer = std::exchange(within_, &deadline);
        bool held = done();
        while (!held && !deadline.passed()) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(50, deadline.left_ms())));
            held = done();
        }
        within_ = outer;
        return held;
    }

    // Waits until the editor's printed text is `expected`.
    bool filter_becomes(const std::string& expected) {
        return eventually([&] { return filter() == expected; });
    }

    std::string fifo_;
    const e2e::Deadline* within_ = nullptr; // the deadline of the eventually() under way
    int commands_ = -1;
    e2e::Process* demo_ = nullptr;
    Window main_ = 0;
};

TEST_F(FilterEditor, OpensAnEmptyAndAndBuildsItemsFromTheDialog) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(type_into("sv_discriminator_text", "and:{}"));
    EXPECT_EQ(ask("text", "text"), "and:{}");
    ASSERT_NO_FATAL_FAILURE(click("sv_create_bt"));
    const Window editor = ui_->wait_window("CMIS Filter");
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(filter(), "and : {\\n}");
    EXPECT_EQ(where("node 0").rest, "AND");
    EXPECT_FALSE(shot(editor, "filter-empty-and").empty());

    // The and is selected: the item dialog adds under it.
    ASSERT_NO_FATAL_FAILURE(click("cf_item_bt"));
    const Window item = ui_->wait_window("CMIS Filter Item", editor);
    ASSERT_NE(item, 0u);
    EXPECT_EQ(sensitive("cfi_ok_bt"), "0");
    EXPECT_EQ(sensitive("cfi_sub_operator_combo"), "0");
    ASSERT_NO_FATAL_FAILURE(type_into("cfi_attribute_id_text", "a"));
    EXPECT_EQ(sensitive("cfi_ok_bt"), "0"); // equality needs a value
    ASSERT_NO_FATAL_FAILURE(type_into("cfi_attribute_value_text", "1"));
    EXPECT_EQ(sensitive("cfi_ok_bt"), "1");
    EXPECT_FALSE(shot(item, "item-dialog-equality").empty());
    ASSERT_NO_FATAL_FAILURE(click("cfi_ok_bt"));
    ASSERT_TRUE(ui_->wait_gone(item));
    EXPECT_TRUE(filter_becomes("and : {\\n    item : equality : { a, 1 }\\n}")) << filter();

    // "present" takes no value: the value field goes insensitive and OK needs the attribute only.
    // Editing the item opens the dialog on its parts; a value that would reach past the item
    // is refused.
    ASSERT_NO_FATAL_FAILURE(menu_entry(1, "edit_item"));
    ASSERT_NE(ui_->wait_window("CMIS Filter Item", editor), 0u);
    EXPECT_EQ(ask("field cfi_attribute_id_text", "field"), "a");
    EXPECT_EQ(ask("field cfi_attribute_value_text", "field"), "1");
    ASSERT_NO_FATAL_FAILURE(type_into("cfi_attribute_value_text", " }, item : present : x"));
    ASSERT_NO_FATAL_FAILURE(click("cfi_ok_bt"));
    const Window refused = ui_->wait_window("Error", editor);
    ASSERT_NE(refused, 0u);
    EXPECT_FALSE(shot(refused, "item-dialog-refused").empty());
    EXPECT_EQ(ask("message CMISFilter Item Dialog*ErrorDialog", "message"),
              "Not a valid CMIS filter.");
    ASSERT_NO_FATAL_FAILURE(click("CMISFilter Item Dialog*ErrorDialog.OK"));
    ASSERT_TRUE(ui_->wait_gone(refused));
    EXPECT_EQ(filter(), "and : {\\n    item : equality : { a, 1 }\\n}");
    ASSERT_NO_FATAL_FAILURE(click("cfi_cancel_bt"));

    // A control character typed into a value passes the parser as part of the word: refused
    // for what it is, and the item stays as it was.
    ASSERT_NO_FATAL_FAILURE(menu_entry(1, "edit_item"));
    ASSERT_NE(ui_->wait_window("CMIS Filter Item", editor), 0u);
    ASSERT_NO_FATAL_FAILURE(click("cfi_attribute_value_text"));
    ASSERT_TRUE(eventually([&] { return ask("focus cfi_attribute_value_text", "focus") == "1"; }));
    ASSERT_EQ(ui_->xdotool({"key", "End", "ctrl+b"}), 0);
    ASSERT_TRUE(eventually([&] {
        return ask("field cfi_attribute_value_text", "field") == std::string("1\x02");
    })) << ask("field cfi_attribute_value_text", "field");
    ASSERT_NO_FATAL_FAILURE(click("cfi_ok_bt"));
    const Window control = ui_->wait_window("Error", editor);
    ASSERT_NE(control, 0u);
    EXPECT_EQ(ask("message CMISFilter Item Dialog*ErrorDialog", "message"),
              "A value may not hold control characters.");
    ASSERT_NO_FATAL_FAILURE(click("CMISFilter Item Dialog*ErrorDialog.OK"));
    ASSERT_TRUE(ui_->wait_gone(control));
    EXPECT_EQ(filter(), "and : {\\n    item : equality : { a, 1 }\\n}");
    ASSERT_NO_FATAL_FAILURE(click("cfi_cancel_bt"));

    // The new item is selected and takes nothing: the node buttons are insensitive.
    EXPECT_EQ(sensitive("cf_and_bt"), "0");
    EXPECT_EQ(sensitive("cf_item_bt"), "0");
    ASSERT_TRUE(click_at(where("node 0")));
    EXPECT_EQ(sensitive("cf_and_bt"), "1");
    ASSERT_NO_FATAL_FAILURE(click("cf_and_bt")); // the new and is selected
    ASSERT_NO_FATAL_FAILURE(click("cf_item_bt"));
    const Window again = ui_->wait_window("CMIS Filter Item", editor);
    ASSERT_NE(again, 0u);
    ASSERT_NO_FATAL_FAILURE(choose("cfi_operator_combo", 4));
    EXPECT_EQ(ask("items cfi_operator_combo", "items"),
              "equality\tsubstrings\tgreaterOrEqual\tlessOrEqual\tpresent selected present");
    EXPECT_EQ(sensitive("cfi_attribute_value_text"), "0");
    ASSERT_NO_FATAL_FAILURE(type_into("cfi_attribute_id_text", "b"));
    EXPECT_EQ(sensitive("cfi_ok_bt"), "1");
    EXPECT_FALSE(shot(again, "item-dialog-present").empty());
    ASSERT_NO_FATAL_FAILURE(click("cfi_ok_bt"));
    ASSERT_TRUE(ui_->wait_gone(again));
    EXPECT_TRUE(filter_becomes("and : {\\n    item : equality : { a, 1 },\\n    and : {\\n"
                               "        item : present : b\\n    }\\n}"))
        << filter();
    EXPECT_FALSE(shot(editor, "filter-with-items").empty());

    // "substrings" opens the kind list; editing the item shows its operator and kind again.
    ASSERT_TRUE(click_at(where("node 2")));
    ASSERT_NO_FATAL_FAILURE(click("cf_item_bt"));
    const Window third = ui_->wait_window("CMIS Filter Item", editor);
    ASSERT_NE(third, 0u);
    ASSERT_NO_FATAL_FAILURE(choose("cfi_operator_combo", 1));
    EXPECT_EQ(sensitive("cfi_sub_operator_combo"), "1");
    ASSERT_NO_FATAL_FAILURE(choose("cfi_sub_operator_combo", 2));
    ASSERT_NO_FATAL_FAILURE(type_into("cfi_attribute_id_text", "c"));
    ASSERT_NO_FATAL_FAILURE(type_into("cfi_attribute_value_text", "d"));
    ASSERT_NO_FATAL_FAILURE(click("cfi_ok_bt"));
    ASSERT_TRUE(ui_->wait_gone(third));
    EXPECT_TRUE(filter_becomes("and : {\\n    item : equality : { a, 1 },\\n    and : {\\n"
                               "        item : present : b,\\n"
                               "        item : substrings : finalstring : { c, d }\\n    }\\n}"))
        << filter();
    ASSERT_NO_FATAL_FAILURE(menu_entry(1, "edit_item"));
    ASSERT_NE(ui_->wait_window("CMIS Filter Item", editor), 0u);
    EXPECT_EQ(ask("items cfi_operator_combo", "items")
                  .substr(ask("items cfi_operator_combo", "items").find(" selected ")),
              " selected equality");
    EXPECT_EQ(sensitive("cfi_sub_operator_combo"), "0");
    ASSERT_NO_FATAL_FAILURE(click("cfi_cancel_bt"));
    ASSERT_NO_FATAL_FAILURE(menu_entry(4, "edit_item"));
    ASSERT_NE(ui_->wait_window("CMIS Filter Item", editor), 0u);
    const std::string kinds = ask("items cfi_sub_operator_combo", "items");
    EXPECT_EQ(kinds.substr(kinds.find(" selected ")), " selected finalstring");
    const std::string ops = ask("items cfi_operator_combo", "items");
    EXPECT_EQ(ops.substr(ops.find(" selected ")), " selected substrings");
    EXPECT_EQ(sensitive("cfi_sub_operator_combo"), "1");
    EXPECT_EQ(ask("field cfi_attribute_value_text", "field"), "d");
    ASSERT_NO_FATAL_FAILURE(click("cfi_cancel_bt"));
}

TEST_F(FilterEditor, SearchFindsAnAttributeOfTheRepository) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(click("sv_create_bt"));
    const Window editor = ui_->wait_window("CMIS Filter");
    ASSERT_NE(editor, 0u);
    ASSERT_NO_FATAL_FAILURE(click("cf_item_bt"));
    const Window item = ui_->wait_window("CMIS Filter Item", editor);
    ASSERT_NE(item, 0u);
    ASSERT_NO_FATAL_FAILURE(click("cfi_search_bt"));
    const Window search = ui_->wait_window("CMIS Filter Item Search", item, 60000);
    ASSERT_NE(search, 0u);
    // "All": the classes of every document, the first one's attributes listed.
    const std::string classes = ask("items cfis_all_object_class_combo", "items");
    EXPECT_NE(classes.find(":eventForwardingDiscriminator\t"), std::string::npos) << classes;
    // Choosing a class lists its attributes.
    const std::string class_list = classes.substr(0, classes.find(" selected "));
    const std::size_t efd = class_list.find(":eventForwardingDiscriminator\t");
    int class_position = 0;
    for (std::size_t at = 0; at < efd && efd != std::string::npos; ++at)
        class_position += class_list[at] == '\t';
    ASSERT_NO_FATAL_FAILURE(choose("cfis_all_object_class_combo", class_position));
    EXPECT_TRUE(eventually([&] {
        return ask("items cfis_all_attr_id_combo", "items").find(":discriminatorConstruct") !=
               std::string::npos;
    })) << ask("items cfis_all_attr_id_combo", "items");
    EXPECT_EQ(sensitive("cfis_search_bt"), "0");
    EXPECT_EQ(sensitive("cfis_query_object_class_text"), "0");
    EXPECT_FALSE(shot(search, "search-dialog-all").empty());

    ASSERT_NO_FATAL_FAILURE(click("cfis_query_tb"));
    EXPECT_EQ(sensitive("cfis_query_object_class_text"), "1");
    EXPECT_EQ(sensitive("cfis_ok_bt"), "0"); // no result yet
    ASSERT_NO_FATAL_FAILURE(type_into("cfis_query_attr_id_text", "ADMIN"));
    EXPECT_EQ(sensitive("cfis_search_bt"), "1");
    ASSERT_NO_FATAL_FAILURE(click("cfis_search_bt"));
    std::string found;
    eventually([&] {
        found = ask("items cfis_query_result_combo", "items");
        return found.find("administrativeState") != std::string::npos;
    });
    EXPECT_NE(found.find("administrativeState"), std::string::npos) << found;
    // Found under several classes, listed once.
    const std::string list = found.substr(0, found.find(" selected "));
    EXPECT_EQ(list.find(":administrativeState"), list.rfind(":administrativeState")) << list;
    EXPECT_EQ(sensitive("cfis_ok_bt"), "1");
    EXPECT_FALSE(shot(search, "search-dialog-query").empty());
    int position = 0;
    for (std::size_t at = 0; at < list.find("administrativeState"); ++at)
        position += list[at] == '\t';
    ASSERT_NO_FATAL_FAILURE(choose("cfis_query_result_combo", position));
    ASSERT_NO_FATAL_FAILURE(click("cfis_ok_bt"));
    ASSERT_TRUE(ui_->wait_gone(search));
    // The repository names an attribute by its document and label.
    EXPECT_EQ(ask("field cfi_attribute_id_text", "field"),
              "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":administrativeState");
    ASSERT_NO_FATAL_FAILURE(choose("cfi_operator_combo", 4));
    ASSERT_NO_FATAL_FAILURE(click("cfi_ok_bt"));
    ASSERT_TRUE(ui_->wait_gone(item));
    EXPECT_TRUE(filter_becomes(
        "item : present : \"Rec. X.721 | ISO/IEC 10165-2 : 1992\":administrativeState"))
        << filter(); // Emptying a list of the search dialog warns of nothing.
    const std::string warnings = e2e::read_file(dir.file("qx_srvadmin_filter_demo.err"));
    EXPECT_EQ(warnings.find("XmComboBoxSetItem"), std::string::npos) << warnings;
}

} // namespace

namespace {

// Node positions in pre-order of the outline.
TEST_F(FilterEditor, ChangesKindsCutsPastesAndDragsSubtrees) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(type_into(
        "sv_discriminator_text",
        "and : { or : { item : present : objectClass }, item : present : operationalState }"));
    EXPECT_EQ(ask("text", "text"),
              "and : { or : { item : present : objectClass }, item : present : operationalState }");
    ASSERT_NO_FATAL_FAILURE(click("sv_create_bt"));
    const Window editor = ui_->wait_window("CMIS Filter");
    ASSERT_NE(editor, 0u);
    ASSERT_TRUE(
        filter_becomes("and : {\\n    or : {\\n        item : present : objectClass\\n    },\\n"
                       "    item : present : operationalState\\n}"))
        << filter();

    // The or becomes a not: it moves to the end of the text, the outline keeps its place.
    ASSERT_NO_FATAL_FAILURE(menu_entry(1, "NOT"));
    EXPECT_TRUE(filter_becomes("and : {\\n    item : present : operationalState,\\n    not :\\n"
                               "        item : present : objectClass\\n}"))
        << filter();
    EXPECT_EQ(where("node 1").rest, "NOT");
    EXPECT_FALSE(shot(editor, "filter-changed-kind").empty());

    // Cut through the clipboard; the menu offers paste only where the kind may go.
    ASSERT_NO_FATAL_FAILURE(menu_entry(3, "cut"));
    EXPECT_TRUE(filter_becomes("and : {\\n    not :\\n        item : present : objectClass\\n}"))
        << filter();
    ASSERT_NO_FATAL_FAILURE(post_menu(2)); // an item
    EXPECT_FALSE(where("where menu.paste").ok);
    EXPECT_TRUE(where("where menu.edit_item").ok);
    ASSERT_NO_FATAL_FAILURE(close_menu());
    ASSERT_NO_FATAL_FAILURE(post_menu(1)); // a not that has its child
    EXPECT_FALSE(where("where menu.paste").ok);
    ASSERT_NO_FATAL_FAILURE(close_menu());
    ASSERT_NO_FATAL_FAILURE(menu_entry(0, "paste"));
    EXPECT_TRUE(filter_becomes("and : {\\n    not :\\n        item : present : objectClass,\\n"
                               "    item : present : operationalState\\n}"))
        << filter();

    // A drag with the second button copies the not onto the and, and is refused on an item.
    ASSERT_NO_FATAL_FAILURE(drag(1, 0));
    EXPECT_TRUE(filter_becomes("and : {\\n    not :\\n        item : present : objectClass,\\n"
                               "    item : present : operationalState,\\n    not :\\n        item "
                               ": present : objectClass\\n}"))
        << filter();
    EXPECT_EQ(ask("nodes", "nodes"), "6");
    ASSERT_NO_FATAL_FAILURE(drag(1, 3));
    EXPECT_EQ(ask("nodes", "nodes"), "6");
    EXPECT_FALSE(shot(editor, "filter-after-drag").empty());

    // Cutting the root empties the outline and the text.
    ASSERT_NO_FATAL_FAILURE(menu_entry(0, "cut"));
    EXPECT_TRUE(filter_becomes("")) << filter();
    EXPECT_EQ(ask("nodes", "nodes"), "0");
    EXPECT_EQ(sensitive("cf_not_bt"), "1");
}

TEST_F(FilterEditor, LoadsAFilterOverLinesSavesItAndHandsItBackOnOk) {
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string lines = dir.file("split.flt");
    // Words of two lines stay apart once the lines are joined.
    std::ofstream(lines) << "and : {\nitem : present : objectClass,\nitem\n: equality\n: { "
                            "administrativeState, locked } }\n";
    const std::string garbage = dir.file("garbage.flt");
    std::ofstream(garbage) << "not a filter\n";
    const std::string saved = dir.file("saved.flt");

    // Keywords are read as written: "AND" is no filter, and the editor opens empty.
    ASSERT_NO_FATAL_FAILURE(type_into("sv_discriminator_text", "AND : {}"));
    ASSERT_NO_FATAL_FAILURE(click("sv_create_bt"));
    const Window editor = ui_->wait_window("CMIS Filter");
    ASSERT_NE(editor, 0u);
    const Window not_a_filter = ui_->wait_window("Error", editor);
    ASSERT_NE(not_a_filter, 0u);
    ASSERT_NO_FATAL_FAILURE(click("ErrorDialog.OK"));
    ASSERT_TRUE(ui_->wait_gone(not_a_filter));
    EXPECT_EQ(filter(), "");
    EXPECT_EQ(ask("nodes", "nodes"), "0");

    // Each refusal says why: no filter in the file, or a file too large to be one.
    const std::string large = dir.file("large.flt");
    std::ofstream(large) << "and : { " << std::string((1 << 20) + 1, ' ') << "}\n";
    const std::pair<std::string, std::string> refusals[] = {
        {garbage, "Not a valid CMIS filter."},
        {large, large + " is larger than 1 MiB, which no filter is."},
    };
    bool chooser = true;
    for (const auto& [file, why] : refusals) {
        SCOPED_TRACE(file);
        ASSERT_NO_FATAL_FAILURE(choose_file(chooser ? "cf_load_bt" : "", file));
        chooser = false; // the chooser stays up after a refusal
        const Window error = ui_->wait_window("Error", editor);
        ASSERT_NE(error, 0u);
        if (file == garbage) {
            EXPECT_FALSE(shot(error, "filter-load-refused").empty());
        }
        EXPECT_EQ(ask("message ErrorDialog", "message"), why);
        ASSERT_NO_FATAL_FAILURE(click("ErrorDialog.OK"));
        ASSERT_TRUE(ui_->wait_gone(error));
        EXPECT_EQ(filter(), "");
    }

    ASSERT_NO_FATAL_FAILURE(choose_file("", lines));
    const std::string loaded = "and : {\\n    item : present : objectClass,\\n    item : equality "
                               ": { administrativeState, locked }\\n}";
    EXPECT_TRUE(filter_becomes(loaded)) << filter();
    EXPECT_FALSE(shot(editor, "filter-loaded").empty());

    ASSERT_NO_FATAL_FAILURE(choose_file("cf_save_bt", saved));
    std::string expected = loaded;
    for (std::size_t at; (at = expected.find("\\n")) != std::string::npos;)
        expected.replace(at, 2, "\n");
    // The file is written in place: wait for the whole text, not the first bytes.
    eventually([&] { return e2e::read_file(saved) == expected + "\n"; });
    EXPECT_EQ(e2e::read_file(saved), expected + "\n");

    // Saving over it asks first; No keeps the file.
    std::ofstream(saved) << "kept\n";
    ASSERT_NO_FATAL_FAILURE(choose_file("cf_save_bt", saved));
    const Window question = ui_->wait_window("Question", editor);
    ASSERT_NE(question, 0u);
    EXPECT_FALSE(shot(question, "filter-overwrite-question").empty());
    ASSERT_NO_FATAL_FAILURE(click("QuestionDialog.Cancel"));
    ASSERT_TRUE(ui_->wait_gone(question));
    EXPECT_EQ(e2e::read_file(saved), "kept\n");
    ASSERT_NO_FATAL_FAILURE(choose_file("", saved));
    ASSERT_NE(ui_->wait_window("Question", editor), 0u);
    ASSERT_NO_FATAL_FAILURE(click("QuestionDialog.OK"));
    eventually([&] { return e2e::read_file(saved) == expected + "\n"; });
    EXPECT_EQ(e2e::read_file(saved), expected + "\n");

    // Help shows topic 10, and the chooser's Help topic 400.
    ASSERT_NO_FATAL_FAILURE(click("cf_help_bt"));
    ASSERT_NE(ui_->wait_window("Help: "), 0u);
    ASSERT_NO_FATAL_FAILURE(click("cf_load_bt"));
    ASSERT_NE(ui_->wait_window("File Selection"), 0u);
    ASSERT_NO_FATAL_FAILURE(click("File Selection.Help"));
    std::string log;
    eventually([&] {
        log = e2e::read_file(dir.file("viewer.log"));
        return log.find("-c 400 ") != std::string::npos;
    });
    EXPECT_NE(log.find("-c 10 "), std::string::npos) << log;
    EXPECT_NE(log.find("-c 400 "), std::string::npos) << log;
    ASSERT_NO_FATAL_FAILURE(click("File Selection.Cancel"));

    // OK hands the printed text to the owner's field.
    ASSERT_NO_FATAL_FAILURE(click("cf_ok_bt"));
    ASSERT_TRUE(ui_->wait_gone(editor));
    EXPECT_EQ(ask("text", "text"), loaded); // in place of what the field held
    EXPECT_FALSE(shot(main_, "filter-handed-back").empty());
}

} // namespace
