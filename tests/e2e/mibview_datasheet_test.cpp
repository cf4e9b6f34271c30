// The table viewers' data sheet on a window of its own (mibview_datasheet_demo), clicked and
// typed into with xdotool on the tools' fixture display: label selection and the delayed
// deselection, the corner click, moves that wrap, read-only columns and cell edits.
#include "tool_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

class MibviewDataSheet : public e2e::ToolFixture {
protected:
    MibviewDataSheet() : ToolFixture("mibview", "localhost") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ToolFixture::SetUp());
        fifo_ = dir.file("sheet.fifo");
        ASSERT_EQ(mkfifo(fifo_.c_str(), 0600), 0);
        demo_ = &start_tool({QX_MIBVIEW_DATASHEET_DEMO, fifo_});
        ASSERT_TRUE(demo_->wait_for("ready", nullptr, 20000));
        window_ = ui_->wait_window("Data Sheet Demo");
        ASSERT_NE(window_, 0u);
        // The demo holds the FIFO open itself, so this open does not wait.
        commands_.open(fifo_);
        ASSERT_TRUE(commands_.good());
    }

    // Sends a command; the demo's next line that begins with `answer`.
    std::string ask(const std::string& command, const std::string& answer) {
        commands_ << command << '\n' << std::flush;
        std::string l;
        EXPECT_TRUE(demo_->wait_for(answer, &l, 20000)) << command;
        return l;
    }
    void clickAt(int row, int column) {
        std::istringstream at(
            ask("where " + std::to_string(row) + " " + std::to_string(column), "at "));
        std::string word, x, y;
        at >> word >> x >> y;
        ASSERT_NE(x, "none");
        ASSERT_EQ(ui_->xdotool({"mousemove", x, y, "click", "1"}), 0);
    }
    // Waits for a line the sheet's owner is told.
    void told(const std::string& line) {
        std::string l;
        ASSERT_TRUE(demo_->wait_for(line, &l, 20000)) << line;
        EXPECT_EQ(l, line);
    }
    std::string state() { return ask("state", "rows"); }

    std::string fifo_;
    e2e::Process* demo_ = nullptr;
    Window window_ = 0;
    std::ofstream commands_;
};

TEST_F(MibviewDataSheet, LabelClicksSelectAndDeselectWithTheDelayedSecondClick) {
    EXPECT_EQ(state(), "rows columns last -1 -1 labels ifDescr* ifMtu ifLastChange | eth0 eth1 lo");

    clickAt(-1, 1);
    told("column-selection 1");
    EXPECT_EQ(state().substr(0, 24), "rows columns 1 last -1 1");
    clickAt(-1, 1); // selected: the click takes it off
    told("column-selection 0");
    EXPECT_EQ(state().substr(0, 24), "rows columns last -1 -1 ");

    // A cell click selects nothing; it also ends the double click on the label.
    clickAt(-1, 2);
    told("column-selection 1");
    ask("unselect", "unselected");
    EXPECT_EQ(state().substr(0, 24), "rows columns last -1 2 l");
    clickAt(2, 2);
    // The column selected last, clicked once: vetoed, and forgotten when the timer runs out.
    clickAt(-1, 2);
    told("column-selection 0");
    EXPECT_EQ(state().substr(0, 24), "rows columns last -1 -1 ");
    clickAt(2, 2);
    clickAt(-1, 2);
    told("column-selection 1");

    clickAt(1, -1);
    told("row-selection 1");
    EXPECT_EQ(state().substr(0, 22), "rows 1 columns 2 last ");
    clickAt(1, -1);
    told("row-selection 0");

    // The corner is no row.
    clickAt(-1, -1);
    const std::string err_file = dir.file("mibview_datasheet_demo.err");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (e2e::read_file(err_file).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        state(); // a round trip through the demo's loop, which handles the click meanwhile
    }
    EXPECT_EQ(e2e::read_file(err_file), "Throw Exception Invalid row number\n");
    EXPECT_FALSE(shot(window_, "datasheet-selection").empty());
}

TEST_F(MibviewDataSheet, MovesWrapAndEditsReachTheOwner) {
    // The rightmost column, selected last, moved one further: it changes place with column 0.
    clickAt(-1, 2);
    told("column-selection 1");
    ask("shift column -1 1", "shifted");
    EXPECT_EQ(state(),
              "rows columns 0 last -1 0 labels ifLastChange ifMtu ifDescr* | eth0 eth1 lo");
    EXPECT_EQ(ask("value 0 2", "value"), "value uplink");
    ask("shift row 0 -1", "shifted");
    EXPECT_EQ(state(),
              "rows columns 0 last -1 0 labels ifLastChange ifMtu ifDescr* | lo eth1 eth0");
    EXPECT_EQ(ask("value 2 2", "value"), "value uplink");

    // The editable column takes typing; each change of the text is told once.
    clickAt(1, 2);
    ASSERT_TRUE(ui_->type(window_, "ab"));
    told("modify 1 2");
    told("modify 1 2");
    EXPECT_EQ(ask("value 1 2", "value"), "value ab");
    EXPECT_FALSE(shot(window_, "datasheet-moved").empty());

    // The definition holds the columns in their order now, without rows or values.
    ask("save " + dir.file("table.def"), "saved");
    const std::string path = "ifEntryId|ifTableId\bifEntry\b";
    EXPECT_EQ(e2e::read_file(dir.file("table.def")),
              path + "\"VEZUIF-MIB\":ifLastChange\bFalse\b\n" + path +
                  "\"VEZUIF-MIB\":ifMtu\bFalse\b\n" + path + "\"VEZUIF-MIB\":ifDescr\bTrue\b\n");
}

} // namespace
