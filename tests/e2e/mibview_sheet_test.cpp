// The MIB browser's attribute pane as a user meets it: a class or attribute clicked in the
// tree shows the device's values, Get reads them again, Set writes an edited cell to the
// device and Stop abandons a walk. The device is a private snmpd behind a proxy agent made
// with qx_misctl; snmpget and snmpwalk check what the device holds.
#include "mibview_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

class MibviewSheet : public e2e::MibviewFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MibviewFixture::SetUp());
        ASSERT_EQ(run(e2e::snmp_proxy_create(
                      "dev_c", snmpd_->address(),
                      {e2e::supported_mibs({"SNMPv2-MIB", "IF-MIB", "SNMP-VIEW-BASED-ACM-MIB"})})),
                  0)
            << out;
    }

    // Starts the browser on the device "dev" with the community "c" and logs in; the window.
    Window open(e2e::Process*& p) {
        return MibviewFixture::open(p, {"-agent", "dev", "-community", "c"});
    }
};

// The cells the pane filled up to its "pane values" line, by "label #column".
// `rows`, when given, gets the labels of the first column's cells in the sheet's order.
std::map<std::string, std::string> cells(e2e::Process& p,
                                         std::vector<std::string>* rows = nullptr) {
    std::map<std::string, std::string> out;
    std::string l;
    const e2e::Deadline deadline(60000);
    while (p.read_line(l, deadline.left_ms())) {
        if (l.rfind("pane values ", 0) == 0) {
            return out;
        }
        if (l.rfind("cell ", 0) == 0) {
            const std::size_t hash = l.find(" #");
            const std::size_t blank = l.find(' ', hash + 2);
            if (rows != nullptr && l.compare(hash, 4, " #1 ") == 0) {
                rows->push_back(l.substr(5, hash - 5));
            }
            out[l.substr(5, blank - 5)] = blank == std::string::npos ? "" : l.substr(blank + 1);
        }
    }
    ADD_FAILURE() << "no line pane values";
    return out;
}

TEST_F(MibviewSheet, ShowsTheSystemGroupsValuesAndReadsThemAgainOnGet) {
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 2, "SNMPv2-MIB"));
    ASSERT_TRUE(ui_->click(main, 125, row(3)));
    EXPECT_EQ(line(*p, "selected "), "selected MibClassRecord system");
    std::map<std::string, std::string> shown = cells(*p);
    EXPECT_EQ(unquoted(shown["sysContact #1"]), unquoted(snmpd_->get("1.3.6.1.2.1.1.4.0")));
    EXPECT_EQ(unquoted(shown["sysLocation #1"]), unquoted(snmpd_->get("1.3.6.1.2.1.1.6.0")));
    EXPECT_EQ(unquoted(shown["sysName #1"]), unquoted(snmpd_->get("1.3.6.1.2.1.1.5.0")));
    EXPECT_FALSE(shot(main, "sheet-system").empty());

    // Get reads the class again.
    ASSERT_TRUE(ui_->click(main, 155, 657));
    shown = cells(*p);
    EXPECT_EQ(unquoted(shown["sysContact #1"]), unquoted(snmpd_->get("1.3.6.1.2.1.1.4.0")));
    EXPECT_EQ(shown.size(), 7u);
}

TEST_F(MibviewSheet, ShowsATablesEntriesOneColumnEachAndStopsAWalk) {
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 0, "IF-MIB"));
    ASSERT_TRUE(ui_->click(main, 125, row(2)));
    EXPECT_EQ(line(*p, "selected "), "selected MibClassRecord ifEntry");
    const std::vector<std::string> descr = walk("1.3.6.1.2.1.2.2.1.2");
    ASSERT_FALSE(descr.empty());
    EXPECT_EQ(line(*p, "pane derived "), "pane derived ifEntry " + std::to_string(descr.size()));
    std::map<std::string, std::string> shown = cells(*p);
    // Each through its syntax: the index and the enumeration as numbers and labels, the
    // hardware address in hexadecimal.
    const std::vector<std::string> index = walk("1.3.6.1.2.1.2.2.1.1");
    const std::vector<std::string> phys = walk("1.3.6.1.2.1.2.2.1.6", true);
    ASSERT_EQ(phys.size(), descr.size());
    bool someAddress = false;
    for (std::size_t i = 0; i < descr.size(); ++i) {
        const std::string c = " #" + std::to_string(i + 1);
        EXPECT_EQ(unquoted(shown["ifDescr" + c]), descr[i]) << i;
        EXPECT_EQ(shown["ifIndex" + c], index[i]) << i;
        EXPECT_EQ(shown["ifPhysAddress" + c], phys[i]) << i;
        someAddress = someAddress || !phys[i].empty();
    }
    EXPECT_TRUE(someAddress) << "no interface with a hardware address";
    EXPECT_EQ(shown["ifType #1"], "softwareLoopback");
    EXPECT_EQ(line(*p, "buttons done:"), "buttons done: get=sensitive set=sensitive stop=inactive");
    EXPECT_EQ(line(*p, "progress "), "progress 100 %");
    EXPECT_FALSE(shot(main, "sheet-ifentry").empty());

    // With the device held still the walk cannot end: Stop abandons it, the buttons come back
    // and no completion of it arrives once the device answers again.
    ASSERT_EQ(::kill(snmpd_->pid(), SIGSTOP), 0);
    ASSERT_TRUE(ui_->click(main, 155, 657));
    EXPECT_EQ(line(*p, "buttons request:"),
              "buttons request: get=insensitive set=insensitive stop=active");
    ASSERT_TRUE(ui_->click(main, 437, 657));
    std::string l;
    EXPECT_TRUE(p->wait_for("pane ", &l, 30000));
    EXPECT_EQ(l, "pane stopped");
    EXPECT_EQ(line(*p, "buttons done:"), "buttons done: get=sensitive set=sensitive stop=inactive");
    ASSERT_EQ(::kill(snmpd_->pid(), SIGCONT), 0);
    EXPECT_FALSE(shot(main, "sheet-stopped").empty());
    // The next Get is the next output of the pane: the stopped walk left nothing behind.
    ASSERT_TRUE(ui_->click(main, 155, 657));
    EXPECT_TRUE(p->wait_for("pane ", &l, 30000));
    EXPECT_EQ(l, "pane derived ifEntry " + std::to_string(descr.size()));
    shown = cells(*p);
    EXPECT_EQ(unquoted(shown["ifDescr #1"]), descr[0]);
}

// A second device whose interface 2 answers a get of its ifDescr only once the file "hold" is
// gone: the boot chain of ifEntry waits at its second column for as long as the test wants.
TEST_F(MibviewSheet, KeepsTheColumnsAlreadyFilledWhenStoppedDuringTheBootChain) {
    e2e::TempDir slowDir;
    const std::string hold = slowDir.file("hold");
    const std::string script = slowDir.file("slow-ifdescr");
    std::ofstream(hold) << "\n";
    // snmpd runs a pass program per request and waits for it; bounded at 60 s all the same.
    std::ofstream(script) << "#!/bin/sh\n"
                             "o=.1.3.6.1.2.1.2.2.1.2.2\n"
                             "case \"$1\" in\n"
                             "-g) [ \"$2\" = $o ] || exit 0\n"
                             "    n=0; while [ -e '"
                          << hold
                          << "' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                             "    echo $o; echo string; echo slow ;;\n"
                             "-n) case \"$2\" in $o*) exit 0 ;; esac; echo $o; echo string; "
                             "echo slow ;;\n"
                             "esac\n";
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    e2e::Snmpd slow(slowDir, "pass .1.3.6.1.2.1.2.2.1.2.2 " + script + "\n");
    ASSERT_NE(slow.port(), 0);
    ASSERT_EQ(run(e2e::snmp_proxy_create("slow_c", slow.address(),
                                         {"supportedMIBs={ name : \"VEZUIF-MIB\" }",
                                          "snmpTimeout=60000", "snmpRetries=0"})),
              0)
        << out;

    e2e::Process* p = nullptr;
    const Window main = MibviewFixture::open(p, {"-agent", "slow", "-community", "c"});
    ASSERT_NE(main, 0u);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 0, "IF-MIB"));
    ASSERT_TRUE(ui_->click(main, 125, row(2)));
    EXPECT_EQ(line(*p, "selected "), "selected MibClassRecord ifEntry");
    const std::string derived = line(*p, "pane derived ifEntry ");
    const int n = std::atoi(derived.substr(derived.rfind(' ') + 1).c_str());
    ASSERT_GE(n, 2) << derived;
    // The first column is in; the second's boot waits on the device.
    std::map<std::string, std::string> first;
    std::string l;
    const e2e::Deadline column(60000);
    while (p->read_line(l, column.left_ms()) && l != "pane column 1") {
        if (l.rfind("cell ", 0) == 0) {
            first[l.substr(5, l.find(' ', l.find(" #") + 2) - 5)] = l;
        }
    }
    ASSERT_EQ(l, "pane column 1");
    EXPECT_EQ(first.count("ifDescr #1"), 1u);
    EXPECT_EQ(line(*p, "progress "), "progress " + std::to_string(100 / n) + " %");
    ASSERT_TRUE(ui_->click(main, 437, 657));
    EXPECT_TRUE(p->wait_for("pane ", &l, 30000));
    EXPECT_EQ(l, "pane stopped");
    EXPECT_EQ(line(*p, "buttons done:"), "buttons done: get=sensitive set=sensitive stop=inactive");
    EXPECT_FALSE(shot(main, "sheet-stopped-in-chain").empty());

    // The device answers again; the stopped boot's reply writes nothing: the next output of
    // the pane is the next Get's.
    ::unlink(hold.c_str());
    ASSERT_TRUE(ui_->click(main, 155, 657));
    const e2e::Deadline derived_again(60000);
    while (p->read_line(l, derived_again.left_ms()) && l.rfind("pane derived ", 0) != 0) {
        EXPECT_NE(l.rfind("cell ", 0), 0u) << l;
        EXPECT_NE(l.rfind("pane column", 0), 0u) << l;
    }
    EXPECT_EQ(l.rfind("pane derived ifEntry", 0), 0u) << l;
    const std::map<std::string, std::string> shown = cells(*p);
    EXPECT_EQ(shown.at("ifDescr #2"), "slow");
}

TEST_F(MibviewSheet, ShowsOnlyTheNewSelectionWhenOneComesDuringAGetAndShowsOneAttribute) {
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 0, "IF-MIB"));
    ASSERT_TRUE(ui_->click(main, 125, row(2)));
    cells(*p);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 4, "SNMPv2-MIB"));
    // Get's walk cannot end while the device is held; the class system selected meanwhile
    // abandons it.
    ASSERT_EQ(::kill(snmpd_->pid(), SIGSTOP), 0);
    ASSERT_TRUE(ui_->click(main, 155, 657));
    line(*p, "buttons request:");
    ASSERT_TRUE(ui_->click(main, 125, row(5)));
    EXPECT_EQ(line(*p, "selected "), "selected MibClassRecord system");
    std::string l;
    EXPECT_TRUE(p->wait_for("pane ", &l, 30000));
    EXPECT_EQ(l, "pane stopped");
    ASSERT_EQ(::kill(snmpd_->pid(), SIGCONT), 0);
    std::map<std::string, std::string> shown = cells(*p);
    EXPECT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown.count("ifDescr #1"), 0u);
    EXPECT_EQ(unquoted(shown["sysContact #1"]), unquoted(snmpd_->get("1.3.6.1.2.1.1.4.0")));

    // The class opened, its first attribute clicked: one row.
    ASSERT_NO_FATAL_FAILURE(openClass(*p, main, 5, "system"));
    ASSERT_TRUE(ui_->click(main, 150, row(6)));
    EXPECT_EQ(line(*p, "selected "), "selected AttrRecord sysDescr");
    shown = cells(*p);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(unquoted(shown["sysDescr #1"]), unquoted(snmpd_->get("1.3.6.1.2.1.1.1.0")));
    EXPECT_FALSE(shot(main, "sheet-attribute").empty());
}

TEST_F(MibviewSheet, SetsAnEditedValueOnTheDevice) {
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 2, "SNMPv2-MIB"));
    ASSERT_TRUE(ui_->click(main, 125, row(3)));
    cells(*p);
    // sysLocation's cell: its text selected and typed over.
    ASSERT_TRUE(ui_->click(main, 330, 598));
    ASSERT_NO_FATAL_FAILURE(typeOver(main, "Lab seven"));
    EXPECT_FALSE(shot(main, "sheet-edited").empty());
    ASSERT_TRUE(ui_->click(main, 294, 657));
    EXPECT_EQ(line(*p, "pane stored "), "pane stored sysLocation #1");
    EXPECT_EQ(unquoted(snmpd_->get("1.3.6.1.2.1.1.6.0")), "Lab seven");
    // The store forgets the edit: a second Set writes nothing.
    ASSERT_TRUE(ui_->click(main, 294, 657));
    ASSERT_TRUE(ui_->click(main, 155, 657));
    const std::map<std::string, std::string> shown = cells(*p);
    EXPECT_EQ(unquoted(shown.at("sysLocation #1")), "Lab seven");
}

TEST_F(MibviewSheet, SetsAnEditedCellOfATableIntoItsOwnRow) {
    const std::string table = e2e::snmp_proxy_dn("dev_c") + "/vacmSecurityToGroupTableId=NULL/";
    // Security model 1 and short names: the three rows come first in the device's order.
    for (const char* name : {"a", "bb", "ccc"}) {
        ASSERT_EQ(run({"create",
                       table +
                           "vacmSecurityToGroupEntryId={vacmSecurityModel: 1, "
                           "vacmSecurityName: \"" +
                           std::string(name) + "\"}",
                       "\"VEZUSNMP-VIEW-BASED-ACM-MIB\":vacmSecurityToGroupEntry",
                       "vacmGroupName=\"g_" + std::string(name) + "\""}),
                  0)
            << out;
    }
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 1, "SNMP-VIEW-BASED-ACM-MIB"));
    ASSERT_TRUE(ui_->click(main, 125, row(2)));
    std::vector<std::string> rows;
    std::map<std::string, std::string> shown = cells(*p, &rows);
    // bb's column, and the row of the group name.
    int column = 0;
    for (int c = 1; c <= 3 && column == 0; ++c) {
        if (unquoted(shown["vacmGroupName #" + std::to_string(c)]) == "g_bb") {
            column = c;
        }
    }
    ASSERT_NE(column, 0) << "bb not among the first three columns";
    // The index components, read from the row's name.
    const std::string c = " #" + std::to_string(column);
    EXPECT_EQ(shown["vacmSecurityModel" + c], "1");
    EXPECT_EQ(unquoted(shown["vacmSecurityName" + c]), "bb");
    const auto at = std::find(rows.begin(), rows.end(), "vacmGroupName");
    ASSERT_NE(at, rows.end());
    const int r = static_cast<int>(at - rows.begin());
    // The sheet's cells: rows 24 pixels high from y 466, columns 150 wide from x 148.
    ASSERT_TRUE(ui_->click(main, 148 + 150 * (column - 1) + 60, 478 + 24 * r));
    ASSERT_NO_FATAL_FAILURE(typeOver(main, "g_new"));
    EXPECT_FALSE(shot(main, "sheet-vacm-edited").empty());
    ASSERT_TRUE(ui_->click(main, 294, 657));
    EXPECT_EQ(line(*p, "pane stored "), "pane stored vacmGroupName #" + std::to_string(column));
    const std::vector<std::string> groups = walk("1.3.6.1.6.3.16.1.2.1.3");
    EXPECT_NE(std::find(groups.begin(), groups.end(), "g_new"), groups.end());
    EXPECT_EQ(std::find(groups.begin(), groups.end(), "g_bb"), groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), "g_a"), groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), "g_ccc"), groups.end());
}

TEST_F(MibviewSheet, KeepsSetInsensitiveForAUserWithoutTheSetRight) {
    ASSERT_NO_FATAL_FAILURE(log_in_as(e2e::Role::get_only));
    e2e::Process* p = nullptr;
    const Window main = open(p);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 2, "SNMPv2-MIB"));
    ASSERT_TRUE(ui_->click(main, 125, row(3)));
    EXPECT_EQ(line(*p, "buttons done:"),
              "buttons done: get=sensitive set=insensitive stop=inactive");
    const std::string before = snmpd_->get("1.3.6.1.2.1.1.6.0");
    ASSERT_TRUE(ui_->click(main, 294, 657));
    ASSERT_TRUE(ui_->click(main, 155, 657));
    cells(*p);
    EXPECT_EQ(snmpd_->get("1.3.6.1.2.1.1.6.0"), before);
}

} // namespace
