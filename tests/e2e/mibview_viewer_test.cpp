// The MIB browser's table viewers as a user meets them: windows numbered and made active from
// the main window, columns added from the tree, values read from the device and written back,
// table rows that come and go on the device, and a device that does not answer. The device is
// the fixture's private snmpd behind the proxy agent "dev"; snmpget and snmpwalk check what it
// holds. The viewers are followed on the browser's diagnostic channel (QX_MIBVIEW_TRACE).
#include "mibview_fixture.h"

#include <X11/Xlib.h>
#include <signal.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace {

using Sheet = e2e::ViewerSheet;

class MibviewViewer : public e2e::MibviewFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MibviewFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(supportOnDev({"SNMPv2-MIB", "IF-MIB", "SNMP-VIEW-BASED-ACM-MIB"}));
    }

    void TearDown() override {
        if (HasFailure()) {
            std::fprintf(stderr, "%s", e2e::read_file(dir.file("qx_mibview.err")).c_str());
        }
        MibviewFixture::TearDown();
    }

    // A proxy agent `name` of a device that never answers: each request ends after `timeout`
    // ms, without retries.
    void createSilentProxy(const std::string& name, const std::string& timeout,
                           std::initializer_list<const char*> documents) {
        ASSERT_EQ(run(e2e::snmp_proxy_create(
                      name, "127.0.0.1:" + std::to_string(e2e::free_port()),
                      {"snmpTimeout=" + timeout, "snmpRetries=0", e2e::supported_mibs(documents)})),
                  0)
            << out;
    }
    // The browser on `device`, with its viewer Table 1 and the class of tree row `cls_row` of
    // the document of row `doc` opened.
    void openTable(e2e::Process*& p, Window& main, Window& viewer, int doc,
                   const std::string& document, int cls_row, const std::string& cls,
                   const std::string& device = "dev") {
        main = open(p, {"-agent", device});
        ASSERT_NE(main, 0u);
        viewer = createTable(*p, main, "SNMP Data - Table 1");
        ASSERT_NE(viewer, 0u);
        ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, doc, document));
        ASSERT_NO_FATAL_FAILURE(openClass(*p, main, cls_row, cls));
    }
    // The texts that the sheet just traced shows cut, by (row, column), up to its widths.
    std::map<std::pair<int, int>, std::string> cuts(e2e::Process& p) {
        std::map<std::pair<int, int>, std::string> out;
        for (std::string l = line(p, "viewer "); l.rfind("viewer widths ", 0) != 0 && !l.empty();
             l = line(p, "viewer ")) {
            int r = 0, c = 0, n = 0;
            if (std::sscanf(l.c_str(), "viewer cut %d %d %n", &r, &c, &n) == 2) {
                out[{r, c}] = l.substr(std::size_t(n));
            }
        }
        return out;
    }
    // The widths that follow a sheet on the trace: the row labels', then the columns'.
    std::vector<int> widths(e2e::Process& p) {
        std::istringstream in(line(p, "viewer widths ").substr(14));
        std::vector<int> out;
        for (int w; in >> w;) {
            out.push_back(w);
        }
        return out;
    }
    // Every title, value and column label of `s` no wider than its column (the browser's
    // default fonts), except values longer than a column grows by itself.
    void expectWhole(const Sheet& s, const std::vector<std::string>& labels,
                     const std::vector<int>& shown) {
        Display* dpy = ui_->display();
        XFontStruct* cell = XLoadQueryFont(dpy, "-adobe-helvetica-medium-r-normal--12-120*");
        XFontStruct* title = XLoadQueryFont(dpy, "-adobe-helvetica-bold-r-normal--12*");
        ASSERT_NE(cell, nullptr);
        ASSERT_NE(title, nullptr);
        auto pixels = [](XFontStruct* f, const std::string& t) {
            return XTextWidth(f, t.data(), static_cast<int>(t.size()));
        };
        ASSERT_EQ(shown.size(), labels.size() + 1);
        for (const std::string& t : s.titles) {
            EXPECT_LE(pixels(title, t), shown[0]) << t;
        }
        for (std::size_t c = 0; c < labels.size(); ++c) {
            EXPECT_LE(pixels(title, labels[c]), shown[c + 1]) << labels[c];
            for (const auto& row : s.cells) {
                if (c < row.size() && pixels(cell, row[c]) < 400) {
                    EXPECT_LE(pixels(cell, row[c]), shown[c + 1]) << row[c];
                }
            }
        }
        XFreeFont(dpy, cell);
        XFreeFont(dpy, title);
    }
    // The device's rows of a column below the device's own row.
    static std::vector<std::string> firstCells(const Sheet& s) {
        std::vector<std::string> shown;
        for (std::size_t i = 1; i < s.cells.size(); ++i) {
            shown.push_back(s.cells[i][0]);
        }
        return shown;
    }

    // The device answers within 300 ms or not at all, so that an outage shows at once.
    void quickDevice() {
        ASSERT_EQ(run({"set", proxy_, "snmpTimeout=300"}), 0) << out;
        ASSERT_EQ(run({"set", proxy_, "snmpRetries=0"}), 0) << out;
    }
    // " Poll...", then Start of the poll window (rate 1, all rows).
    Window startPoll(e2e::Process& p, Window viewer) {
        EXPECT_TRUE(ui_->click(viewer, poll_x, buttons_y));
        const Window setup = ui_->wait_window("SNMP Data - Poll");
        EXPECT_NE(setup, 0u);
        if (setup != 0) {
            EXPECT_TRUE(ui_->click(setup, start_x, start_y));
            line(p, "poll started");
        }
        return setup;
    }
    // The sheets of the next poll passes until one satisfies `done`, at most `passes` of them.
    template <typename Done>
    Sheet pollUntil(e2e::Process& p, int passes, Done done) {
        Sheet s;
        for (int pass = 0; pass < passes; ++pass) {
            line(p, "poll pass ");
            s = sheet(p);
            if (done(s)) {
                return s;
            }
        }
        ADD_FAILURE() << "no pass gave the sheet looked for";
        return s;
    }
    // The row numbers of the viewer's entries in list order, from the line after a sheet.
    std::vector<int> order(e2e::Process& p) {
        std::istringstream in(line(p, "viewer order").substr(12));
        std::vector<int> rows;
        for (int r; in >> r;) {
            rows.push_back(r);
        }
        return rows;
    }

    // The option menu under the tree; the viewer's Get and Set buttons.
    int option_x = 165;
    int new_table_y = 374;
    int get_x = 88;
    int set_x = 209;
    int buttons_y = 347;
    // The viewer's " Poll..." button; the poll window's Start and Stop.
    int poll_x = 375;
    int start_x = 40;
    int stop_x = 90;
    int start_y = 150;

    void openGroupNames(e2e::Process*& p, Window& main, Window& viewer);
};

// Keeps a process stopped (SIGSTOP) for its life: a device that has stopped answering.
class Outage {
public:
    explicit Outage(pid_t pid) : pid_(pid) { stopped_ = ::kill(pid_, SIGSTOP) == 0; }
    ~Outage() { end(); }
    Outage(const Outage&) = delete;
    Outage& operator=(const Outage&) = delete;
    bool stopped() const { return stopped_; }
    void end() {
        if (stopped_) {
            ::kill(pid_, SIGCONT);
            stopped_ = false;
        }
    }

private:
    pid_t pid_;
    bool stopped_ = false;
};

// snmpset with the write community: its status, with the output in `out`.
int snmpset(const e2e::Snmpd& snmpd, const std::vector<std::string>& args, std::string& out) {
    std::string program = e2e::snmpget_path();
    program.replace(program.rfind("snmpget"), 7, "snmpset");
    std::vector<std::string> argv{program, "-v2c", "-c", "private", snmpd.address()};
    argv.insert(argv.end(), args.begin(), args.end());
    e2e::Process p(argv, snmpd.env(), "/dev/null");
    return p.finish(&out);
}

// The instance suffix of a security-to-group row of model 2 and a name: 2.<length>.<octets>.
std::string vacmIndex(const std::string& name) {
    std::string out = "2." + std::to_string(name.size());
    for (unsigned char c : name) {
        out += "." + std::to_string(c);
    }
    return out;
}

const std::string vacm_status = "1.3.6.1.6.3.16.1.2.1.5.";
const std::string vacm_group = "1.3.6.1.6.3.16.1.2.1.3.";

// The group names of the security-to-group table with two more rows, g_aa and g_bb, made on
// the device first.
void MibviewViewer::openGroupNames(e2e::Process*& p, Window& main, Window& viewer) {
    std::string out;
    for (const char* name : {"aa", "bb"}) {
        ASSERT_EQ(snmpset(*snmpd_,
                          {vacm_group + vacmIndex(name), "s", std::string("g_") + name,
                           vacm_status + vacmIndex(name), "i", "4"},
                          out),
                  0)
            << out;
    }
    ASSERT_NO_FATAL_FAILURE(
        openTable(p, main, viewer, 1, "SNMP-VIEW-BASED-ACM-MIB", 2, "vacmSecurityToGroupEntry"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 3, "AttrRecord vacmGroupName"));
}

TEST_F(MibviewViewer, NumbersItsViewersAndReusesAClosedOnesNumber) {
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NE(main, 0u);
    const Window t1 = createTable(*p, main, "SNMP Data - Table 1");
    ASSERT_NE(t1, 0u);
    const Window t2 = createTable(*p, main, "SNMP Data - Table 2");
    ASSERT_NE(t2, 0u);
    const Window t3 = createTable(*p, main, "SNMP Data - Table 3");
    ASSERT_NE(t3, 0u);
    // Only the newest is active.
    EXPECT_EQ(ui_->title(t1), "SNMP Data - Table 1");
    EXPECT_EQ(ui_->title(t2), "SNMP Data - Table 2");
    EXPECT_FALSE(shot(t3, "viewer-table3").empty());

    // Closing the idle Table 2 removes its window and its entry at once.
    ASSERT_TRUE(ui_->close(t2));
    EXPECT_EQ(line(*p, "viewer deleted "), "viewer deleted SNMP Data - Table 2");
    EXPECT_TRUE(ui_->wait_gone(t2));
    EXPECT_EQ(ui_->title(t3), "SNMP Data - Table 3[ ACTIVE ]");
    ASSERT_NE(createTable(*p, main, "SNMP Data - Table 2"), 0u);
    const Window t4 = createTable(*p, main, "SNMP Data - Table 4");
    ASSERT_NE(t4, 0u);
    EXPECT_EQ(ui_->title(t3), "SNMP Data - Table 3");
    // The option menu: New Table, then Table 1, 3, 2 and 4.
    ASSERT_TRUE(ui_->click(main, option_x, add_y));
    EXPECT_FALSE(shot(0, "viewer-option-menu").empty());
    ASSERT_TRUE(ui_->key(main, "Escape"));

    // File > Exit of a viewer closes it too.
    ASSERT_TRUE(ui_->choose(t4, 20, 18, 40, 95));
    EXPECT_EQ(line(*p, "viewer deleted "), "viewer deleted SNMP Data - Table 4");
    EXPECT_TRUE(ui_->wait_gone(t4));
}

TEST_F(MibviewViewer, NewTableMakesTheNextAdditionOpenAViewer) {
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NE(main, 0u);
    ASSERT_NE(createTable(*p, main, "SNMP Data - Table 1"), 0u);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 2, "SNMPv2-MIB"));
    // The option menu's first entry, "New Table", then an attribute added: pressed on the
    // menu's button and released on the entry, which the menu then takes in event order.
    std::string none;
    const std::string w = std::to_string(main);
    for (int attempt = 0; attempt < 5 && none.empty(); ++attempt) {
        ASSERT_EQ(
            ui_->xdotool({"mousemove", "--window", w, std::to_string(option_x),
                          std::to_string(add_y), "mousedown", "1", "mousemove", "--window", w,
                          std::to_string(option_x), std::to_string(new_table_y), "mouseup", "1"}),
            0);
        p->wait_for("viewer none active", &none, 2000);
    }
    ASSERT_EQ(none, "viewer none active");
    // system's attributes follow the document and the class.
    ASSERT_NO_FATAL_FAILURE(openClass(*p, main, 3, "system"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 4, "AttrRecord sysDescr"));
    EXPECT_EQ(line(*p, "viewer opened "), "viewer opened SNMP Data - Table 2");
    const Sheet s = sheet(*p);
    ASSERT_EQ(s.titles, std::vector<std::string>{"dev"});
    EXPECT_EQ(s.cells[0][0], unquoted(snmpd_->get("1.3.6.1.2.1.1.1.0")));
}

TEST_F(MibviewViewer, ShowsATablesRowsBelowTheDeviceAndTheSystemGroupInItsRow) {
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 0, "IF-MIB", 2, "ifEntry"));

    // ifDescr: one row per interface, directly below the device, in the device's order.
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 4, "AttrRecord ifDescr"));
    const std::vector<std::string> indexes = walk("1.3.6.1.2.1.2.2.1.1");
    ASSERT_FALSE(indexes.empty());
    Sheet s = sheet(*p);
    ASSERT_EQ(s.titles.size(), indexes.size() + 1);
    EXPECT_EQ(s.titles[0], "dev");
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        EXPECT_EQ(s.titles[i + 1], "dev/ifEntry") << i;
        EXPECT_EQ(s.cells[i + 1][0], unquoted(snmpd_->get("1.3.6.1.2.1.2.2.1.2." + indexes[i])))
            << indexes[i];
    }

    // ifPhysAddress adds no rows; its cells are snmpget -Ox's octets without separators.
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 8, "AttrRecord ifPhysAddress"));
    s = sheet(*p);
    ASSERT_EQ(s.titles.size(), indexes.size() + 1);
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        std::string hex = snmpd_->run(
            e2e::snmpget_path(), {"-Oqvx", snmpd_->address(), "1.3.6.1.2.1.2.2.1.6." + indexes[i]});
        hex.erase(std::remove_if(hex.begin(), hex.end(),
                                 [](char c) { return c == ' ' || c == '\n' || c == '"'; }),
                  hex.end());
        EXPECT_EQ(s.cells[i + 1][1], hex) << indexes[i];
    }
    // Whole values and labels, each column as wide as it needs.
    ASSERT_NO_FATAL_FAILURE(expectWhole(s, {"ifDescr", "ifPhysAddress"}, widths(*p)));
    // The same attribute again: message 227, nothing added.
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 4, "AttrRecord ifDescr"));
    EXPECT_EQ(line(*p, "dialog 227"), "dialog 227");
    ASSERT_NO_FATAL_FAILURE(acknowledgeError());

    // sysDescr and sysUpTime fill the device's own row. IF-MIB is closed first.
    ASSERT_TRUE(ui_->click(main, 61, row(0)));
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 2, "SNMPv2-MIB"));
    ASSERT_NO_FATAL_FAILURE(openClass(*p, main, 3, "system"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 4, "AttrRecord sysDescr"));
    s = sheet(*p);
    ASSERT_EQ(s.titles.size(), indexes.size() + 1);
    EXPECT_EQ(s.cells[0][2], unquoted(snmpd_->get("1.3.6.1.2.1.1.1.0")));
    EXPECT_EQ(s.cells[1][2], "");
    {
        // sysDescr is wider than a column grows: the screen shows its start and a mark, the
        // sheet keeps it whole, and nothing else is cut.
        const auto cut = cuts(*p);
        ASSERT_EQ(cut.size(), 1u);
        ASSERT_EQ(cut.begin()->first, std::make_pair(0, 2));
        const std::string& shown = cut.begin()->second;
        ASSERT_GT(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "...");
        EXPECT_EQ(s.cells[0][2].rfind(shown.substr(0, shown.size() - 3), 0), 0u) << shown;
        EXPECT_LT(shown.size(), s.cells[0][2].size());
        EXPECT_FALSE(shot(viewer, "viewer-cut-sysdescr").empty());
    }
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 6, "AttrRecord sysUpTime"));
    s = sheet(*p);
    // Days, hours, minutes and seconds of the device's ticks, read a moment apart.
    unsigned days = 0, hours = 0, minutes = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(s.cells[0][3].c_str(), "%u days %u hr %u min %lf sec", &days, &hours,
                          &minutes, &seconds),
              4)
        << s.cells[0][3];
    const double shown = ((days * 24.0 + hours) * 60 + minutes) * 60 + seconds;
    const double ticks = std::stod(
        snmpd_->run(e2e::snmpget_path(), {"-Oqvt", snmpd_->address(), "1.3.6.1.2.1.1.3.0"}));
    EXPECT_LE(shown, ticks / 100 + 0.01);
    EXPECT_GE(shown, ticks / 100 - 30);
    ASSERT_NO_FATAL_FAILURE(expectWhole(
        s, {"ifDescr", "ifPhysAddress", "sysDescr", "sysUpTime"}, widths(*p)));
    EXPECT_FALSE(shot(viewer, "viewer-iftable").empty());
}

TEST_F(MibviewViewer, SetsAnEditedCellAndShowsTheValueReadBack) {
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 2, "SNMPv2-MIB", 3, "system"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 7, "AttrRecord sysContact"));
    EXPECT_EQ(line(*p, "viewer actions: "), "viewer actions: get=active set=active");
    int x = 0, y = 0;
    ASSERT_TRUE(cellPlace(*p, 0, x, y));
    // The cell clicked, its text typed over, Return, then the viewer's Set.
    ASSERT_EQ(
        ui_->xdotool({"mousemove", std::to_string(x + 10), std::to_string(y + 5), "click", "1"}),
        0);
    ASSERT_NO_FATAL_FAILURE(typeOver(viewer, "Room 12"));
    ASSERT_TRUE(ui_->key(viewer, "Return"));
    EXPECT_EQ(line(*p, "viewer edited "), "viewer edited 0 0");
    EXPECT_FALSE(shot(viewer, "viewer-edited").empty());
    ASSERT_TRUE(ui_->click(viewer, set_x, buttons_y));
    EXPECT_EQ(line(*p, "viewer stored "), "viewer stored 1 in row 0");
    const Sheet s = sheet(*p);
    line(*p, "viewer set");
    EXPECT_EQ(unquoted(snmpd_->get("1.3.6.1.2.1.1.4.0")), "Room 12");
    ASSERT_EQ(s.cells.size(), 1u);
    EXPECT_EQ(s.cells[0][0], "Room 12");
    EXPECT_FALSE(shot(viewer, "viewer-set").empty());
}

TEST_F(MibviewViewer, KeepsSetInactiveWithoutTheSetRight) {
    ASSERT_NO_FATAL_FAILURE(log_in_as(e2e::Role::get_only));
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 2, "SNMPv2-MIB", 3, "system"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 7, "AttrRecord sysContact"));
    EXPECT_EQ(line(*p, "viewer actions: "), "viewer actions: get=active set=inactive");
    EXPECT_FALSE(shot(viewer, "viewer-get-only").empty());
}

TEST_F(MibviewViewer, FollowsRowsDestroyedAndCreatedOnTheDevice) {
    std::string out;
    const std::string status = vacm_status, group = vacm_group;
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openGroupNames(p, main, viewer));
    Sheet s = sheet(*p);
    const std::vector<std::string> groups = walk("1.3.6.1.6.3.16.1.2.1.3");
    ASSERT_EQ(s.titles.size(), groups.size() + 1);
    std::vector<std::string> shown = firstCells(s);
    EXPECT_EQ(shown, groups);
    ASSERT_NO_FATAL_FAILURE(expectWhole(s, {"vacmGroupName"}, widths(*p)));
    // The tree: the two external indexes (red) carry the read-only icon.
    EXPECT_FALSE(shot(main, "main-vacm-tree").empty());
    const auto at = std::find(shown.begin(), shown.end(), "g_aa");
    ASSERT_NE(at, shown.end());

    // aa destroyed: after Get its row is gone and the rows below it move up.
    ASSERT_EQ(snmpset(*snmpd_, {status + vacmIndex("aa"), "i", "6"}, out), 0) << out;
    ASSERT_TRUE(ui_->click(viewer, get_x, buttons_y));
    s = sheet(*p);
    std::vector<std::string> expected = shown;
    expected.erase(expected.begin() + (at - shown.begin()));
    EXPECT_EQ(firstCells(s), expected);

    // cc created: after Get it comes directly below the device; a third Get adds nothing.
    ASSERT_EQ(snmpset(*snmpd_,
                      {group + vacmIndex("cc"), "s", "g_cc", status + vacmIndex("cc"), "i", "4"},
                      out),
              0)
        << out;
    ASSERT_TRUE(ui_->click(viewer, get_x, buttons_y));
    s = sheet(*p);
    ASSERT_EQ(s.cells.size(), expected.size() + 2);
    EXPECT_EQ(s.titles[1], "dev/vacmSecurityToGroupEntry");
    EXPECT_EQ(s.cells[1][0], "g_cc");
    ASSERT_TRUE(ui_->click(viewer, get_x, buttons_y));
    const Sheet third = sheet(*p);
    EXPECT_EQ(third.cells, s.cells);
    EXPECT_FALSE(shot(viewer, "viewer-vacm").empty());
}

TEST_F(MibviewViewer, ReportsADeviceThatDoesNotAnswer) {
    ASSERT_NO_FATAL_FAILURE(createSilentProxy("mute", "200", {"SNMPv2-MIB", "IF-MIB"}));
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 1, "SNMPv2-MIB", 2, "system", "mute"));
    // The scalar: message 150, then the MIS's text.
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 3, "AttrRecord sysDescr"));
    EXPECT_EQ(line(*p, "dialog "), "dialog 150");
    std::string text = line(*p, "dialog ");
    EXPECT_EQ(text.rfind("dialog text ", 0), 0u) << text;
    EXPECT_NE(text.find("Processing failure"), std::string::npos) << text;
    ASSERT_NO_FATAL_FAILURE(acknowledgeError("viewer-mute-scalar"));
    Sheet s = sheet(*p);
    EXPECT_EQ(s.cells, std::vector<std::vector<std::string>>{{""}});

    // The table: message 150 alone. IF-MIB opens above SNMPv2-MIB.
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 0, "IF-MIB"));
    ASSERT_NO_FATAL_FAILURE(openClass(*p, main, 2, "ifEntry"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 4, "AttrRecord ifDescr"));
    EXPECT_EQ(line(*p, "dialog "), "dialog 150");
    s = sheet(*p);
    EXPECT_EQ(s.titles, std::vector<std::string>{"mute"});
    ASSERT_NO_FATAL_FAILURE(acknowledgeError());
    // Nothing more was posted.
    std::string after;
    while (p->read_line(after, 300)) {
        EXPECT_EQ(after.rfind("dialog", 0), std::string::npos) << after;
    }
}

TEST_F(MibviewViewer, ClosesABusyViewerOnceItsRequestHasEnded) {
    // A device that keeps the viewer waiting three seconds for each request.
    ASSERT_NO_FATAL_FAILURE(createSilentProxy("slow", "3000", {"SNMPv2-MIB"}));
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 0, "SNMPv2-MIB", 1, "system", "slow"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 2, "AttrRecord sysDescr"));
    // Closed while the boot waits: the window stays until the request has failed.
    ASSERT_TRUE(ui_->close(viewer));
    EXPECT_EQ(line(*p, "viewer closing "), "viewer closing SNMP Data - Table 1");
    EXPECT_EQ(line(*p, "dialog "), "dialog 150");
    EXPECT_EQ(line(*p, "viewer closed "), "viewer closed SNMP Data - Table 1");
    EXPECT_TRUE(ui_->wait_gone(viewer));
    ASSERT_NO_FATAL_FAILURE(acknowledgeError());
    // The browser goes on, and the number is free again.
    ASSERT_NE(createTable(*p, main, "SNMP Data - Table 1"), 0u);
}

TEST_F(MibviewViewer, RemovesASelectedRowAndAGetFindsItAgain) {
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openTable(p, main, viewer, 0, "IF-MIB", 2, "ifEntry"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 4, "AttrRecord ifDescr"));
    const Sheet before = sheet(*p);
    ASSERT_GE(before.titles.size(), 3u);
    int x = 0, y = 0;
    ASSERT_TRUE(cellPlace(*p, 0, x, y));
    // The label of the first interface's row (a row under the device's), then View > Delete
    // Selected: the menu clicked open, then its entry.
    ASSERT_EQ(
        ui_->xdotool({"mousemove", std::to_string(x - 35), std::to_string(y + 25), "click", "1"}),
        0);
    EXPECT_EQ(line(*p, "viewer selected rows "), "viewer selected rows 1");
    EXPECT_FALSE(shot(viewer, "viewer-row-selected").empty());
    ASSERT_TRUE(ui_->choose(viewer, 107, 18, 125, 40));
    Sheet after = sheet(*p);
    std::vector<std::string> expected = before.titles;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(after.titles, expected);
    std::vector<std::vector<std::string>> cells = before.cells;
    cells.erase(cells.begin() + 1);
    EXPECT_EQ(after.cells, cells);
    EXPECT_FALSE(shot(viewer, "viewer-removed").empty());
    // The table's album still names it: the next Get shows it again, below the device.
    ASSERT_TRUE(ui_->click(viewer, get_x, buttons_y));
    after = sheet(*p);
    ASSERT_EQ(after.cells.size(), before.cells.size());
    EXPECT_EQ(after.cells[1], before.cells[1]);
}

TEST_F(MibviewViewer, PollingDropsTheRowsItCannotReadAndASetKeepsTheTypingAfterwards) {
    ASSERT_NO_FATAL_FAILURE(quickDevice());
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(
        openTable(p, main, viewer, 1, "SNMP-VIEW-BASED-ACM-MIB", 2, "vacmSecurityToGroupEntry"));
    ASSERT_NO_FATAL_FAILURE(addSelected(*p, main, 3, "AttrRecord vacmGroupName"));
    const std::vector<std::string> groups = walk("1.3.6.1.6.3.16.1.2.1.3");
    Sheet s = sheet(*p);
    ASSERT_GE(groups.size(), 1u);
    ASSERT_EQ(firstCells(s), groups);
    const Window setup = startPoll(*p, viewer);
    ASSERT_NE(setup, 0u);
    line(*p, "poll pass ");

    // The device stops answering: at the end of the pass no row of the table is left, the
    // album's error is posted and polling goes on.
    {
        Outage outage(snmpd_->pid());
        ASSERT_TRUE(outage.stopped());
        EXPECT_FALSE(line(*p, "dialog text ").empty());
        s = pollUntil(*p, 4, [](const Sheet& shown) { return shown.titles.size() == 1; });
        EXPECT_EQ(s.titles, std::vector<std::string>{"dev"});
        EXPECT_FALSE(shot(viewer, "viewer-poll-outage").empty());
        line(*p, "poll pass ");
    }
    // Back: the next passes find the rows again, in the device's order, and the viewer's list
    // of rows follows the sheet.
    s = pollUntil(*p, 6, [&](const Sheet& shown) { return shown.titles.size() == groups.size() + 1; });
    EXPECT_EQ(firstCells(s), walk("1.3.6.1.6.3.16.1.2.1.3"));
    std::vector<int> rows = order(*p);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << ::testing::PrintToString(rows);
    ASSERT_NO_FATAL_FAILURE(acknowledgeError("viewer-poll-outage-error"));
    ASSERT_TRUE(ui_->click(setup, stop_x, start_y));
    line(*p, "poll stopped");
    ASSERT_TRUE(ui_->close(setup));

    // A name longer than the 32 characters the device takes, typed into the first table row.
    const std::string typed(40, 'x');
    int x = 0, y = 0;
    ASSERT_TRUE(ui_->click(viewer, get_x, buttons_y));
    const Sheet before = sheet(*p);
    ASSERT_TRUE(cellPlace(*p, 0, x, y));
    ASSERT_EQ(
        ui_->xdotool({"mousemove", std::to_string(x + 10), std::to_string(y + 30), "click", "1"}),
        0);
    ASSERT_NO_FATAL_FAILURE(typeOver(viewer, typed));
    ASSERT_TRUE(ui_->key(viewer, "Return"));
    EXPECT_EQ(line(*p, "viewer edited "), "viewer edited 1 0");
    ASSERT_TRUE(ui_->click(viewer, set_x, buttons_y));
    EXPECT_EQ(line(*p, "dialog ").rfind("dialog text ", 0), 0u);
    // The typed text stays in its cell for the next Set, and every row where it was.
    s = sheet(*p);
    line(*p, "viewer set");
    Sheet expected = before;
    expected.cells[1][0] = typed;
    EXPECT_EQ(s.titles, expected.titles);
    EXPECT_EQ(s.cells, expected.cells);
    ASSERT_NO_FATAL_FAILURE(acknowledgeError("viewer-set-refused"));
    EXPECT_FALSE(shot(viewer, "viewer-set-kept").empty());

    // Get shows the device's values again.
    ASSERT_TRUE(ui_->click(viewer, get_x, buttons_y));
    s = sheet(*p);
    EXPECT_EQ(firstCells(s), walk("1.3.6.1.6.3.16.1.2.1.3"));
}

TEST_F(MibviewViewer, PollingDropsARowDestroyedOnTheDeviceAtThatPass) {
    std::string out;
    const std::string status = vacm_status, group = vacm_group;
    e2e::Process* p = nullptr;
    Window main = 0, viewer = 0;
    ASSERT_NO_FATAL_FAILURE(openGroupNames(p, main, viewer));
    const Sheet first = sheet(*p);
    ASSERT_NE(startPoll(*p, viewer), 0u);
    line(*p, "poll pass ");

    // aa destroyed between two passes: the pass that reads it next takes its row away, and
    // no pass shows it unknown.
    ASSERT_EQ(snmpset(*snmpd_, {status + vacmIndex("aa"), "i", "6"}, out), 0) << out;
    const std::vector<std::string> groups = walk("1.3.6.1.6.3.16.1.2.1.3");
    ASSERT_EQ(std::count(groups.begin(), groups.end(), "g_aa"), 0);
    int passes = 0;
    const Sheet s = pollUntil(*p, 2, [&](const Sheet& shown) {
        ++passes;
        const std::vector<std::string> cells = firstCells(shown);
        EXPECT_EQ(std::count(cells.begin(), cells.end(), "**??**"), 0) << "pass " << passes;
        return std::count(cells.begin(), cells.end(), "g_aa") == 0;
    });
    EXPECT_EQ(firstCells(s), groups);
    EXPECT_EQ(s.titles.size() + 1, first.titles.size());
}

// The deepest window shown at a root point.
Window windowAt(Display* dpy, int x, int y) {
    Window at = DefaultRootWindow(dpy);
    for (;;) {
        Window child = 0;
        int cx = 0, cy = 0;
        if (!XTranslateCoordinates(dpy, DefaultRootWindow(dpy), at, x, y, &cx, &cy, &child) ||
            child == 0) {
            return at;
        }
        at = child;
    }
}

struct PaneButton {
    Window window = 0;
    int x = 0;
    int y = 0;
};

// The Get, Set and Stop buttons of a "pane buttons" line: each window and a point in it.
std::vector<PaneButton> paneButtons(const std::string& traced) {
    std::istringstream in(traced);
    std::string word;
    in >> word >> word >> word;
    std::vector<PaneButton> out;
    for (PaneButton b; in >> b.window >> b.x >> b.y;) {
        out.push_back(b);
    }
    return out;
}

TEST_F(MibviewViewer, HidingTheAttributePaneTakesItsButtonsAway) {
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NE(main, 0u);
    Display* dpy = ui_->display();
    // View > Show Attribute Data off (Ctrl+A): Get, Set and Stop are no longer on the screen,
    // so nothing can press them.
    ASSERT_TRUE(ui_->key(main, "ctrl+a"));
    const std::vector<PaneButton> hidden = paneButtons(line(*p, "pane buttons hidden"));
    ASSERT_EQ(hidden.size(), 3u);
    for (const PaneButton& b : hidden) {
        EXPECT_TRUE(ui_->wait_gone(b.window)) << b.window;
        EXPECT_NE(windowAt(dpy, b.x, b.y), b.window) << b.window;
    }
    EXPECT_FALSE(shot(main, "main-pane-hidden").empty());
    // On again: the three are back where they were.
    ASSERT_TRUE(ui_->key(main, "ctrl+a"));
    const std::vector<PaneButton> shown = paneButtons(line(*p, "pane buttons shown"));
    ASSERT_EQ(shown.size(), 3u);
    for (const PaneButton& b : shown) {
        EXPECT_TRUE(ui_->wait_viewable(b.window)) << b.window;
        EXPECT_EQ(windowAt(dpy, b.x, b.y), b.window) << b.window;
    }
    // Neither the start nor the new layouts made Motif complain about the window's attachments.
    const std::string err = e2e::read_file(dir.file("qx_mibview.err"));
    EXPECT_EQ(err.find("Warning"), std::string::npos) << err;
}

} // namespace
