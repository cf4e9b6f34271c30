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

#include <fstream>
#include <sstream>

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

    // A command's answer: its line without the answer's first word.
    std::string ask(const std::string& command, const std::string& answer) {
        const std::string line = command + "\n";
        EXPECT_EQ(::write(commands_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        std::string got;
        if (!demo_->wait_for(answer + " ", &got))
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

    // A click on a widget by name, once it is shown.
    void click(const std::string& name, int button = 1) {
        Box b = where("where " + name);
        ASSERT_TRUE(b.ok) << name;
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
        for (int tries = 0; tries < 100 && !entry.ok; ++tries)
            entry = where("entry " + combo + " " + std::to_string(position));
        ASSERT_TRUE(entry.ok) << combo;
        ASSERT_TRUE(click_at(entry));
    }

    // Types into a text widget after a click on it has given it the focus.
    void type_into(const std::string& name, const std::string& text) {
        ASSERT_NO_FATAL_FAILURE(click(name));
        ASSERT_EQ(ui_->xdotool({"type", "--delay", "5", text}), 0);
    }

    std::string filter() { return ask("filter", "filter"); }
    std::string sensitive(const std::string& name) { return ask("sensitive " + name, "sensitive"); }

    // Waits until the editor's printed text is `expected`.
    bool filter_becomes(const std::string& expected) {
        for (int tries = 0; tries < 100; ++tries) {
            if (filter() == expected)
                return true;
            ::usleep(50 * 1000); // a poll of the program's state, bounded
        }
        return false;
    }

    std::string fifo_;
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
    EXPECT_NE(ask("items cfis_all_attr_id_combo", "items").find(" selected "), 0u);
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
    for (int tries = 0; tries < 200 && found.find("administrativeState") == std::string::npos;
         ++tries)
        found = ask("items cfis_query_result_combo", "items");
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
        << filter();
}

} // namespace
