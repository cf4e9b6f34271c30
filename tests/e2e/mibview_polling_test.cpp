// The MIB browser's table viewers as a user polls, rearranges, drops onto, saves and prints
// them: the viewer runs against the emulator "localhost" and the fixture's snmpd behind the
// proxy agent "dev", and is followed on the browser's diagnostic channel (QX_MIBVIEW_TRACE).
#include "mibview_fixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace {

using Sheet = e2e::ViewerSheet;

// Where the tests put a viewer's window (there is no window manager to place it).
const int viewer_x = 565;
const int viewer_y = 40;

class MibviewPolling : public e2e::MibviewFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MibviewFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(supportOnDev({"SNMPv2-MIB", "IF-MIB"}));
    }

    // File > Create Table...: the new viewer, moved right of the main window; the drop icon's
    // place in it comes with it.
    Window createTable(e2e::Process& p, Window main, const std::string& expected) {
        chooseCreateTable(main);
        const std::string site = line(p, "drop site ");
        EXPECT_EQ(std::sscanf(site.c_str(), "drop site %d %d", &drop_x, &drop_y), 2) << site;
        return placeViewer(expected, viewer_x, viewer_y);
    }
    // The browser on "dev" with its viewer Table 1, the document of tree row `doc` and its
    // class of row 2 opened.
    void openTable(e2e::Process*& p, Window& main, Window& viewer, int doc,
                   const std::string& document, const std::string& cls) {
        main = open(p);
        ASSERT_NE(main, 0u);
        viewer = createTable(*p, main, "SNMP Data - Table 1");
        ASSERT_NE(viewer, 0u);
        ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, doc, document));
        ASSERT_NO_FATAL_FAILURE(openClass(*p, main, 2, cls));
    }
    // A middle-button drag from the main window's point onto the viewer's drop icon.
    void dropOnViewer(Window main, int x, int y) {
        const std::string tx = std::to_string(viewer_x + drop_x);
        const std::string ty = std::to_string(viewer_y + drop_y);
        ASSERT_EQ(ui_->xdotool({"mousemove", "--window", std::to_string(main), std::to_string(x),
                                std::to_string(y), "mousedown", "2", "mousemove", "400", "150",
                                "mousemove", std::to_string(viewer_x + drop_x - 20), ty,
                                "mousemove", tx, ty, "mouseup", "2"}),
                  0);
    }
    // The attribute of tree row r dropped on the viewer; the sheet with its column.
    void dropAttribute(e2e::Process& p, Window main, int r, Sheet* s = nullptr) {
        ASSERT_NO_FATAL_FAILURE(dropOnViewer(main, 109, row(r)));
        line(p, "drop 0 handed over");
        const Sheet shown = sheet(p);
        if (s != nullptr) {
            *s = shown;
        }
    }
    // Replaces the chooser's selection text with `path` and accepts it.
    void typePath(Window chooser, const std::string& path) {
        ASSERT_TRUE(ui_->key(chooser, "End"));
        std::vector<std::string> keys{"key", "--delay", "1"};
        keys.insert(keys.end(), 200, "BackSpace");
        ASSERT_EQ(ui_->xdotool(keys), 0);
        ASSERT_TRUE(ui_->type_and_return(chooser, path));
    }
    // File > Save Table Definition... (Ctrl+S) of the viewer into `path`.
    void saveDefinition(Window viewer, const std::string& path) {
        ASSERT_TRUE(ui_->key(viewer, "ctrl+s"));
        const Window chooser = ui_->wait_window("Save File");
        ASSERT_NE(chooser, 0u);
        ASSERT_NO_FATAL_FAILURE(typePath(chooser, path));
    }
    // File > Open Table... of the main window, from `path`.
    void loadDefinition(Window main, const std::string& path) {
        ASSERT_TRUE(ui_->choose(main, 25, 18, 60, 62));
        const Window load = ui_->wait_window("Load From File");
        ASSERT_NE(load, 0u);
        ASSERT_NO_FATAL_FAILURE(typePath(load, path));
    }
    int drop_x = 30;
    int drop_y = 50;
    // The viewer's " Poll..." button; the poll window's Start and "Selected Only ".
    int poll_x = 375;
    int buttons_y = 339;
    int start_x = 40;
    int start_y = 150;
    int selected_x = 150;
    int selected_y = 30;
    // The print dialog's "Table" choice and its Print button.
    int table_x = 85;
    int table_y = 152;
    int print_x = 35;
    int print_y = 201;
    // The move buttons from the drop icon's centre; a column label above row 0's cells; the
    // row label left of them; the second row below the first; the viewer's Get.
    int tool_dx = 46;
    int tool_dy = -8;
    int label_dy = 24;
    int row_label_dx = 40;
    int row_dy = 24;
    int get_x = 88;
};

TEST_F(MibviewPolling, TakesDroppedAttributesClassesAndAgentsOnItsIcon) {
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 0, "IF-MIB", "ifEntry"));

    // ifDescr: the column comes 400 ms after its data, with one row per interface.
    ASSERT_NO_FATAL_FAILURE(dropOnViewer(main, 109, row(4)));
    line(*p, "drop 0 received");
    int waited = 0;
    const std::string handed = line(*p, "drop 0 handed over after ");
    ASSERT_EQ(std::sscanf(handed.c_str(), "drop 0 handed over after %d ms", &waited), 1);
    EXPECT_GE(waited, 400);
    Sheet s = sheet(*p);
    ASSERT_GE(s.titles.size(), 2u);
    EXPECT_EQ(s.titles[0], "dev");
    EXPECT_EQ(s.cells[0].size(), 1u);

    // The whole class: its missing columns, with one message 227 for ifDescr.
    ASSERT_NO_FATAL_FAILURE(dropOnViewer(main, 85, row(2)));
    line(*p, "drop 2 handed over");
    int duplicates = 0;
    std::string l;
    const e2e::Deadline sheetShown(60000);
    while (p->read_line(l, sheetShown.left_ms()) && l.rfind("viewer sheet ", 0) != 0)
        duplicates += l == "dialog 227";
    EXPECT_EQ(duplicates, 1);
    ASSERT_NO_FATAL_FAILURE(acknowledgeError());

    // A proxy-agent name (OBJECT_LIST) from another program: an agent row.
    e2e::Process& source = start_tool(
        {QX_MIBVIEW_NODEDRAG_DEMO, "-geometry", "+620+500", "1", "localhost", "1", "40", "dev2"});
    ASSERT_TRUE(source.wait_for("ready", nullptr, 20000));
    ASSERT_NE(ui_->wait_window("Node Drag Demo"), 0u);
    const std::string tx = std::to_string(viewer_x + drop_x);
    const std::string ty = std::to_string(viewer_y + drop_y);
    ASSERT_TRUE(ui_->drag({"mousemove", "680", "560", "mousedown", "2", "mousemove", "600", "300",
                           "mousemove", tx, std::to_string(viewer_y + drop_y + 20), "mousemove",
                           tx, ty, "mouseup", "2"}));
    line(*p, "drop 1 handed over");
    s = sheet(*p);
    ASSERT_FALSE(s.titles.empty());
    EXPECT_EQ(s.titles.back(), "dev2");
    EXPECT_FALSE(shot(viewer, "viewer-drops").empty());
}

TEST_F(MibviewPolling, SavesItsDefinitionAndOpensItAgain) {
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 0, "IF-MIB", "ifEntry"));
    // ifDescr and ifAdminStatus (editable).
    for (int r : {4, 9}) {
        ASSERT_NO_FATAL_FAILURE(dropAttribute(*p, main, r));
    }
    // File > Save Table Definition... (Ctrl+S) into the test's directory.
    const std::string file = dir.file("ifTable.def");
    ASSERT_NO_FATAL_FAILURE(saveDefinition(viewer, file));
    EXPECT_EQ(line(*p, "saved "), "saved " + file);
    const std::string saved = e2e::read_file(file);
    EXPECT_EQ(saved, "ifTableId|ifEntryId\bifEntry\b\"VEZUIF-MIB\":ifDescr\bFalse\b\n"
                     "ifTableId|ifEntryId\bifEntry\b\"VEZUIF-MIB\":ifAdminStatus\bTrue\b\n");
    std::string od;
    e2e::Process dump({"/usr/bin/od", "-c", file}, {}, "/dev/null");
    dump.finish(&od);
    std::printf("%s", od.c_str());

    // File > Open Table... of the main window: a viewer named after the file, same columns.
    ASSERT_NO_FATAL_FAILURE(loadDefinition(main, file));
    const Window opened = ui_->wait_window("SNMP Data - Table ifTable.def [ ACTIVE ]");
    ASSERT_NE(opened, 0u);
    // The sheet as each column comes: the second shows both.
    Sheet s;
    for (int i = 0; i < 4 && (s.cells.empty() || s.cells[0].size() < 2); ++i)
        s = sheet(*p);
    ASSERT_FALSE(s.cells.empty());
    EXPECT_EQ(s.cells[0].size(), 2u);
    EXPECT_FALSE(shot(opened, "viewer-opened-definition").empty());

    // A third line that is no definition: the first two columns, then the syntax error.
    std::ofstream(dir.file("bad.def")) << saved << "ifTableId|ifEntryId\bifEntry\bifMtu\bFalse\b\n";
    ASSERT_NO_FATAL_FAILURE(loadDefinition(main, dir.file("bad.def")));
    EXPECT_EQ(line(*p, "dialog 280"), "dialog 280");
    EXPECT_NE(ui_->wait_window("SNMP Data - Table bad.def [ ACTIVE ]"), 0u);
    ASSERT_NO_FATAL_FAILURE(acknowledgeError("definition-syntax-error"));

    // Two attributes whose objects the device lacks: the second dialog lists both.
    std::ofstream(dir.file("missing.def"))
        << "atTableId|atEntryId\batEntry\b\"VEZUIF-MIB\":atIfIndex\bFalse\b\n"
        << "atTableId|atEntryId\batEntry\b\"VEZUIF-MIB\":atPhysAddress\bFalse\b\n";
    ASSERT_NO_FATAL_FAILURE(loadDefinition(main, dir.file("missing.def")));
    line(*p, "dialog 270");
    const std::string second = line(*p, "error: ");
    EXPECT_EQ(second, "error: Device \"dev\" does not support attribute \"VEZUIF-MIB\":atIfIndex");
    ASSERT_TRUE(p->wait_for("dialog 270", nullptr, 30000));
    std::string text, l;
    const e2e::Deadline listed(30000);
    while (p->read_line(l, listed.left_ms()) && l.rfind("viewer ", 0) != 0 &&
           l.rfind("dialog", 0) != 0)
        text += l + "\n";
    EXPECT_NE(text.find("atPhysAddress"), std::string::npos) << text;
    ASSERT_NO_FATAL_FAILURE(acknowledgeError("definition-unsupported"));

    // A directory no one can write into (the tests may run as root): the message names the path.
    ASSERT_NO_FATAL_FAILURE(saveDefinition(viewer, "/proc/ifTable.def"));
    const Window refused = ui_->wait_window("Error");
    ASSERT_NE(refused, 0u);
    EXPECT_FALSE(shot(refused, "definition-read-only").empty());
}

// sysUpTime's cell in the device's row, in hundredths of a second.
double upTime(const Sheet& s, std::size_t column) {
    unsigned days = 0, hours = 0, minutes = 0;
    double seconds = 0;
    if (s.cells.empty() || s.cells[0].size() <= column ||
        std::sscanf(s.cells[0][column].c_str(), "%u days %u hr %u min %lf sec", &days, &hours,
                    &minutes, &seconds) != 4)
        return -1;
    return ((days * 24.0 + hours) * 60 + minutes) * 60 + seconds;
}

TEST_F(MibviewPolling, PollsTheRowsUntilTheLastColumnGoes) {
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 1, "SNMPv2-MIB", "system"));
    Sheet s;
    ASSERT_NO_FATAL_FAILURE(dropAttribute(*p, main, 5, &s));
    const double first = upTime(s, 0);
    ASSERT_GE(first, 0);

    // " Poll...": All, the rate, Start.
    ASSERT_TRUE(ui_->click(viewer, poll_x, buttons_y));
    const Window setup = ui_->wait_window("SNMP Data - Poll");
    ASSERT_NE(setup, 0u);
    EXPECT_FALSE(shot(setup, "poll-window").empty());
    ASSERT_TRUE(ui_->click(setup, start_x, start_y));
    line(*p, "poll started");
    // Two passes read the device's clock again: it has moved on.
    line(*p, "poll pass ");
    double last = upTime(sheet(*p), 0);
    for (int pass = 0; pass < 3 && last <= first; ++pass) {
        line(*p, "poll pass ");
        last = upTime(sheet(*p), 0);
    }
    EXPECT_GT(last, first);
    EXPECT_FALSE(shot(viewer, "viewer-polling").empty());

    // Only the selected rows, none selected: passes read nothing.
    ASSERT_TRUE(ui_->click(setup, selected_x, selected_y));
    EXPECT_EQ(line(*p, "poll set "), "poll set selected 1");
    line(*p, "poll pass 0");

    // View > RemoveColumn (all columns): the poll stops.
    ASSERT_TRUE(ui_->choose(viewer, 100, 18, 130, 62));
    line(*p, "poll stopped");
    EXPECT_FALSE(shot(viewer, "viewer-poll-stopped").empty());
}

TEST_F(MibviewPolling, PrintsItsTableAsPostScript) {
    // The spooler's stand-ins: one printer, and an lp that keeps the file it is given.
    const std::string printed = dir.file("printed.ps");
    {
        std::ofstream lpstat(stub_bin_ + "/lpstat");
        lpstat << "#!/bin/sh\ncase \"$1\" in\n-d) echo 'system default destination: laser';;\n"
                  "-v) echo 'device for laser: ipp://print/laser';;\nesac\n";
        std::ofstream lp(stub_bin_ + "/lp");
        lp << "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\ncp \"$last\" '" << printed
           << "'\n";
    }
    ASSERT_EQ(::chmod((stub_bin_ + "/lpstat").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((stub_bin_ + "/lp").c_str(), 0755), 0);
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 0, "IF-MIB", "ifEntry"));
    Sheet s;
    ASSERT_NO_FATAL_FAILURE(dropAttribute(*p, main, 4, &s));
    ASSERT_EQ(s.cells.at(0).size(), 1u);

    // File > Print... (Ctrl+P): the table as PostScript to the printer.
    ASSERT_TRUE(ui_->key(viewer, "ctrl+p"));
    const Window dialog = ui_->wait_window("Print");
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(ui_->click(dialog, table_x, table_y));
    EXPECT_FALSE(shot(dialog, "viewer-print-dialog").empty());
    ASSERT_TRUE(ui_->click(dialog, print_x, print_y));
    ASSERT_TRUE(ui_->wait_gone(dialog));
    // The dialog hides once lp has ended with success.
    const std::string ps = e2e::read_file(printed);
    ASSERT_EQ(ps.rfind("%!PS", 0), 0u) << ps.substr(0, 40);
    // One cell a row and a label for ifDescr alone: none of the empty columns and rows that
    // fill the sheet on the screen.
    std::size_t cells = 0;
    for (std::size_t at = ps.find(" body txt\n"); at != std::string::npos;
         at = ps.find(" body txt\n", at + 1)) {
        ++cells;
    }
    EXPECT_EQ(cells, s.titles.size());
    EXPECT_NE(ps.find("(ifDescr) head txt"), std::string::npos);
    // Grey cells: the corner, the one column label and each row's label.
    std::size_t grey = 0;
    for (std::size_t at = ps.find("0.85 setgray true "); at != std::string::npos;
         at = ps.find("0.85 setgray true ", at + 1)) {
        ++grey;
    }
    EXPECT_EQ(grey, 2 + s.titles.size());
    // Ghostscript renders it: the page goes beside the screenshots.
    const std::string page = shot(viewer, "viewer-printed-from");
    ASSERT_FALSE(page.empty());
    const std::string png = page.substr(0, page.rfind('/') + 1) + "viewer-printed-page.png";
    e2e::Process gs({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
                     "-r60", "-sOutputFile=" + png, printed},
                    {}, "/dev/null");
    std::string gsOut;
    EXPECT_EQ(gs.finish(&gsOut, 60000), 0) << gsOut;
    struct stat st {};
    EXPECT_EQ(::stat(png.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
}

TEST_F(MibviewPolling, HoldsDropsUntilASlowPassEndsAndClosesOnlyThen) {
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 1, "SNMPv2-MIB", "system"));
    ASSERT_NO_FATAL_FAILURE(dropAttribute(*p, main, 5));
    // The device falls silent: each read waits 3 s for it.
    const std::uint16_t closed = e2e::free_port();
    ASSERT_EQ(run({"set", proxy_, "transportAddress=\"127.0.0.1:" + std::to_string(closed) + "\"",
                   "snmpTimeout=3000", "snmpRetries=0"}),
              0)
        << out;
    ASSERT_TRUE(ui_->click(viewer, poll_x, buttons_y));
    const Window setup = ui_->wait_window("SNMP Data - Poll");
    ASSERT_NE(setup, 0u);
    ASSERT_TRUE(ui_->click(setup, start_x, start_y));
    line(*p, "poll started");
    // Three columns dropped during the pass wait, and come in drop order after it. Each drag
    // starts once the one before has ended, as a user's would: a press during a drag is part
    // of that drag.
    std::vector<std::string> order;
    std::string l, seen;
    bool passEnded = false;
    int receivedInPass = 0;
    auto note = [&](const std::string& text) {
        seen += text + "\n";
        if (text.rfind("poll pass ", 0) == 0)
            passEnded = true;
        if (text == "drop 0 received" && !passEnded)
            ++receivedInPass;
        if (text.rfind("delayed 0 ", 0) == 0) {
            EXPECT_TRUE(passEnded) << text;
            order.push_back(text.substr(10));
        }
    };
    const e2e::Deadline arrived(90000);
    for (int r : {3, 7, 8}) {
        ASSERT_NO_FATAL_FAILURE(dropOnViewer(main, 109, row(r)));
        bool finished = false;
        while (!finished && p->read_line(l, arrived.left_ms())) {
            note(l);
            finished = l == "drag finished";
        }
        ASSERT_TRUE(finished) << "the drag of tree row " << r << " did not end:\n" << seen;
    }
    while (order.size() < 3 && p->read_line(l, arrived.left_ms()))
        note(l);
    EXPECT_EQ(receivedInPass, 3) << seen;
    EXPECT_EQ(order.size(), 3u) << seen;
    EXPECT_EQ(order,
              (std::vector<std::string>{"\"VEZUSNMPv2-MIB\":sysDescr", "\"VEZUSNMPv2-MIB\":sysName",
                                        "\"VEZUSNMPv2-MIB\":sysLocation"}));
    // A second viewer, closed during its own slow pass: insensitive until the pass ends, then
    // gone. The device answers again while the column is added.
    ASSERT_EQ(run({"set", proxy_, "transportAddress=\"" + snmpd_->address() + "\""}), 0) << out;
    const Window second = createTable(*p, main, "SNMP Data - Table 2");
    ASSERT_NE(second, 0u);
    ASSERT_NO_FATAL_FAILURE(dropAttribute(*p, main, 5));
    ASSERT_EQ(run({"set", proxy_, "transportAddress=\"127.0.0.1:" + std::to_string(closed) + "\""}),
              0)
        << out;
    ASSERT_TRUE(ui_->click(second, poll_x, buttons_y));
    const Window setup2 = ui_->wait_window("SNMP Data - Poll", setup);
    ASSERT_NE(setup2, 0u);
    ASSERT_TRUE(ui_->click(setup2, start_x, start_y));
    line(*p, "poll reading");
    ASSERT_TRUE(ui_->close(second));
    EXPECT_FALSE(shot(second, "viewer-closing").empty());
    std::string closedLine;
    bool passBefore = false;
    const e2e::Deadline closing(60000);
    while (p->read_line(l, closing.left_ms())) {
        if (l.rfind("poll pass ", 0) == 0)
            passBefore = true;
        if (l.rfind("viewer closed ", 0) == 0) {
            closedLine = l;
            break;
        }
    }
    EXPECT_EQ(closedLine, "viewer closed SNMP Data - Table 2");
    EXPECT_TRUE(passBefore);
    EXPECT_TRUE(ui_->wait_gone(second));
    EXPECT_NE(ui_->title(viewer), "");
}

TEST_F(MibviewPolling, MovesSelectedColumnsAndRowsWithTheirCells) {
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 0, "IF-MIB", "ifEntry"));
    // ifIndex, ifDescr, ifType, ifMtu and ifSpeed.
    Sheet s;
    for (int r = 3; r <= 7; ++r) {
        ASSERT_NO_FATAL_FAILURE(dropAttribute(*p, main, r, &s));
    }
    ASSERT_GE(s.cells.size(), 3u);
    ASSERT_EQ(s.cells[1].size(), 5u);
    std::map<int, std::pair<int, int>> places;
    std::string l;
    for (int c = 0; c < 5; ++c) {
        l = line(*p, "viewer place " + std::to_string(c) + " ");
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(l.c_str(), "viewer place %*d %d %d", &x, &y), 2) << l;
        places[c] = {x, y};
    }
    auto clickRoot = [&](int x, int y) {
        ASSERT_EQ(ui_->xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}),
                  0);
    };
    auto tool = [&](int i) {
        ASSERT_TRUE(ui_->click(viewer, drop_x + tool_dx + 26 * i, drop_y + tool_dy));
    };
    // The labels of columns 1 and 2, then Move Column Left: 1, 2, 0, 3, 4.
    clickRoot(places[1].first, places[1].second - label_dy);
    clickRoot(places[2].first, places[2].second - label_dy);
    EXPECT_FALSE(shot(viewer, "viewer-columns-selected").empty());
    ASSERT_NO_FATAL_FAILURE(tool(0));
    const std::vector<std::string> before = s.cells[1];
    ASSERT_TRUE(ui_->click(viewer, get_x, buttons_y));
    s = sheet(*p);
    EXPECT_EQ(s.cells[1],
              (std::vector<std::string>{before[1], before[2], before[0], before[3], before[4]}));
    EXPECT_FALSE(shot(viewer, "viewer-columns-moved").empty());
    // Edit > UnSelect, then column 0 alone moved left: it changes places with column 4.
    ASSERT_TRUE(ui_->choose(viewer, 60, 18, 80, 62));
    clickRoot(places[0].first, places[0].second - label_dy);
    ASSERT_NO_FATAL_FAILURE(tool(0));
    ASSERT_TRUE(ui_->click(viewer, get_x, buttons_y));
    s = sheet(*p);
    EXPECT_EQ(s.cells[1],
              (std::vector<std::string>{before[4], before[2], before[0], before[3], before[1]}));
    // Row 1 moved down: the rows' values change places, and a Get keeps them there.
    ASSERT_TRUE(ui_->choose(viewer, 60, 18, 80, 62));
    const std::vector<std::vector<std::string>> rowsBefore = s.cells;
    clickRoot(places[0].first - row_label_dx, places[0].second + row_dy);
    ASSERT_NO_FATAL_FAILURE(tool(2));
    ASSERT_TRUE(ui_->click(viewer, get_x, buttons_y));
    s = sheet(*p);
    EXPECT_EQ(s.cells[1], rowsBefore[2]);
    EXPECT_EQ(s.cells[2], rowsBefore[1]);
}

} // namespace
