// The MIS's SNMP proxy agents against a private snmpd on loopback, driven with qx_misctl and
// checked with snmpget and snmpwalk as independent readers: scalar reads and writes, the rows
// of a table, row creation and deletion, and a device that does not answer.
#include "harness.h"
#include "snmpd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::Snmpd;

class SnmpProxy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (e2e::snmpd_path().empty() || e2e::snmpget_path().empty() ||
            e2e::snmpwalk_path().empty()) {
            return;
        }
        dir_ = new e2e::TempDir();
        snmpd_ = new Snmpd(*dir_);
        mis_ = new e2e::Emulator(*dir_, "snmphost");
    }
    static void TearDownTestSuite() {
        delete mis_;
        delete snmpd_;
        delete dir_;
        mis_ = nullptr;
        snmpd_ = nullptr;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!snmpd_) {
            GTEST_SKIP() << "snmpd, snmpget or snmpwalk is not installed (package snmpd, snmp)";
        }
        ASSERT_NE(snmpd_->port(), 0) << "snmpd did not start";
        ASSERT_TRUE(mis_->started()) << "qx_mgmtsrv did not become ready";
    }

    // Creates a proxy agent for a device; its name below the MIS.
    static std::string make_proxy(const std::string &name, const std::string &address,
                                  const std::vector<std::string> &extra = {}) {
        std::string out;
        EXPECT_EQ(mis_->misctl(e2e::snmp_proxy_create(name, address, extra), &out), 0) << out;
        return e2e::snmp_proxy_dn(name);
    }
    static std::string proxy() {
        static std::string dn = make_proxy("dev", snmpd_->address());
        return dn;
    }

    static e2e::TempDir *dir_;
    static Snmpd *snmpd_;
    static e2e::Emulator *mis_;
};
e2e::TempDir *SnmpProxy::dir_ = nullptr;
Snmpd *SnmpProxy::snmpd_ = nullptr;
e2e::Emulator *SnmpProxy::mis_ = nullptr;

using e2e::misctl_value;

TEST_F(SnmpProxy, ReadsScalarsAsSnmpgetDoes) {
    std::string out;
    ASSERT_EQ(mis_->misctl({"get", proxy() + "/sysGroupId=NULL"}, &out), 0) << out;
    EXPECT_NE(out.find("class: \"VEZUSNMPv2-MIB\":system"), std::string::npos) << out;
    // A get of all attributes gives the class among them, as one of the MIS's own objects does.
    EXPECT_EQ(misctl_value(out, "objectClass"), "\"VEZUSNMPv2-MIB\":system") << out;
    for (const auto &[label, oid] : std::vector<std::pair<std::string, std::string>>{
             {"sysDescr", "1.3.6.1.2.1.1.1.0"},
             {"sysName", "1.3.6.1.2.1.1.5.0"},
             {"sysContact", "1.3.6.1.2.1.1.4.0"}}) {
        EXPECT_EQ(misctl_value(out, label), snmpd_->get(oid)) << label;
    }
    // An attribute list names what comes back.
    ASSERT_EQ(mis_->misctl({"get", proxy() + "/sysGroupId=NULL", "sysName"}, &out), 0) << out;
    EXPECT_EQ(misctl_value(out, "sysName"), snmpd_->get("1.3.6.1.2.1.1.5.0"));
    EXPECT_TRUE(misctl_value(out, "sysDescr").empty()) << out;
}

TEST_F(SnmpProxy, WritesAScalarThatSnmpgetReadsBack) {
    std::string out;
    ASSERT_EQ(mis_->misctl({"set", proxy() + "/sysGroupId=NULL", "sysLocation=\"rack 7, row 2\""},
                           &out),
              0)
        << out;
    EXPECT_EQ(snmpd_->get("1.3.6.1.2.1.1.6.0"), "\"rack 7, row 2\"");
    ASSERT_EQ(mis_->misctl({"get", proxy() + "/sysGroupId=NULL", "sysLocation"}, &out), 0);
    EXPECT_EQ(misctl_value(out, "sysLocation"), "\"rack 7, row 2\"");

    // Refusals: an attribute the document makes read-only, one the class does not have.
    EXPECT_EQ(mis_->misctl({"set", proxy() + "/sysGroupId=NULL", "sysDescr=\"x\""}, &out), 1);
    EXPECT_NE(out.find("ERROR 16"), std::string::npos) << out;
    EXPECT_EQ(mis_->misctl({"set", proxy() + "/sysGroupId=NULL", "ifNumber=3"}, &out), 1);
    EXPECT_NE(out.find("ERROR 19"), std::string::npos) << out;
    // The device's own refusal: its configuration fixes the name (notWritable).
    EXPECT_EQ(mis_->misctl({"set", proxy() + "/sysGroupId=NULL", "sysName=\"other\""}, &out), 1);
    EXPECT_NE(out.find("ERROR 16"), std::string::npos) << out;
    EXPECT_EQ(snmpd_->get("1.3.6.1.2.1.1.5.0"), "\"fixed-by-configuration\"");
}

// The interface indexes snmpwalk finds.
std::set<std::string> walked_interfaces(const std::string &walk_output) {
    std::set<std::string> walked;
    std::istringstream walk(walk_output);
    std::regex row(R"(^\.1\.3\.6\.1\.2\.1\.2\.2\.1\.1\.(\d+) = INTEGER: (\d+))");
    for (std::string line; std::getline(walk, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row)) {
            walked.insert(m[1].str());
        }
    }
    return walked;
}

// The interface indexes of the rows a derivation of the interfaces table gave.
std::set<std::string> derived_interfaces(const std::string &out) {
    std::set<std::string> derived;
    std::regex instance(R"(ifTableId=NULL/ifEntryId=\{number:(\d+)\})");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), instance);
         it != std::sregex_iterator(); ++it) {
        derived.insert((*it)[1].str());
    }
    return derived;
}

TEST_F(SnmpProxy, DerivesTheRowsOfATableAsSnmpwalkFindsThem) {
    const std::set<std::string> walked = walked_interfaces(snmpd_->walk("1.3.6.1.2.1.2.2.1.1"));
    ASSERT_FALSE(walked.empty());

    std::string out;
    ASSERT_EQ(mis_->misctl({"-scope", "1", "1", "get", proxy() + "/ifTableId=NULL"}, &out), 0)
        << out;
    EXPECT_EQ(derived_interfaces(out), walked) << out;

    // Each row reads with its own name, its naming value also in value notation.
    const std::string first = *walked.begin();
    ASSERT_EQ(mis_->misctl({"get", proxy() + "/ifTableId=NULL/ifEntryId={ ifIndex " + first + " }"},
                           &out),
              0)
        << out;
    EXPECT_EQ(misctl_value(out, "ifDescr"), snmpd_->get("1.3.6.1.2.1.2.2.1.2." + first));
    EXPECT_EQ(misctl_value(out, "objectClass"), "\"VEZUIF-MIB\":ifEntry") << out;
    // A row the device does not have.
    EXPECT_EQ(mis_->misctl({"get", proxy() + "/ifTableId=NULL/ifEntryId={ifIndex: 99999}"}, &out),
              1);
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;
}

// The default MIB of a new agent: its classes name the same SNMP objects as the system and
// interfaces documents, and the proxy answers a request naming them alike.
TEST_F(SnmpProxy, ServesTheRfc1213GroupsAsTheirOwnDocumentsDo) {
    const std::string dn =
        make_proxy("rfcdev", snmpd_->address(), {"supportedMIBs={ name : \"IIMCRFC1213-MIB\" }"});
    std::string out;
    ASSERT_EQ(mis_->misctl({"get", dn, "supportedMIBs"}, &out), 0) << out;
    EXPECT_NE(out.find("IIMCRFC1213-MIB"), std::string::npos) << out;
    ASSERT_EQ(mis_->misctl({"-class", "\"IIMCRFC1213-MIB\":rfc1213System", "get", dn + "/sysGroupId=NULL"},
                           &out),
              0)
        << out;
    EXPECT_EQ(misctl_value(out, "sysDescr"), snmpd_->get("1.3.6.1.2.1.1.1.0")) << out;
    ASSERT_EQ(mis_->misctl({"-class", "\"IIMCRFC1213-MIB\":rfc1213Interfaces", "get",
                            dn + "/interfacesId=NULL"},
                           &out),
              0)
        << out;
    EXPECT_EQ(misctl_value(out, "ifNumber"), snmpd_->get("1.3.6.1.2.1.2.1.0")) << out;
    const std::set<std::string> walked = walked_interfaces(snmpd_->walk("1.3.6.1.2.1.2.2.1.1"));
    ASSERT_FALSE(walked.empty());
    const std::string row = dn + "/ifTableId=NULL/ifEntryId={ ifIndex " + *walked.begin() + " }";
    ASSERT_EQ(mis_->misctl({"-class", "\"IIMCRFC1213-MIB\":rfc1213IfEntry", "get", row}, &out), 0)
        << out;
    EXPECT_EQ(misctl_value(out, "ifDescr"), snmpd_->get("1.3.6.1.2.1.2.2.1.2." + *walked.begin()));
    // A class of another group is still a conflict.
    EXPECT_EQ(mis_->misctl({"-class", "\"IIMCRFC1213-MIB\":rfc1213Interfaces", "get",
                            dn + "/sysGroupId=NULL"},
                           &out),
              1)
        << out;
    EXPECT_NE(out.find("ERROR 33"), std::string::npos) << out;
}

TEST_F(SnmpProxy, ReadsAndWalksAVersion1Device) {
    const std::string v1 = make_proxy("dev-v1", snmpd_->address(), {"managementProtocol=snmpV1"});
    std::string out;
    // The system group has objects the device does not serve: a version-1 device refuses the
    // whole request for each, and the rest still read.
    ASSERT_EQ(mis_->misctl({"get", v1 + "/sysGroupId=NULL"}, &out), 0) << out;
    EXPECT_EQ(misctl_value(out, "sysName"), snmpd_->get("1.3.6.1.2.1.1.5.0"));
    ASSERT_EQ(mis_->misctl({"-scope", "1", "1", "get", v1 + "/ifTableId=NULL"}, &out), 0) << out;
    EXPECT_EQ(derived_interfaces(out), walked_interfaces(snmpd_->walk("1.3.6.1.2.1.2.2.1.1")));
}

TEST_F(SnmpProxy, CreatesAndDeletesATableRow) {
    const std::string row = proxy() + "/vacmSecurityToGroupTableId=NULL/"
                                      "vacmSecurityToGroupEntryId={vacmSecurityModel: 2, "
                                      "vacmSecurityName: \"carol\"}";
    // Model 2, name "carol" (5 octets): the instance the device lists the row under.
    const std::string instance = ".2.5.99.97.114.111.108 = STRING: \"proxygrp\"";
    const std::string column = "1.3.6.1.6.3.16.1.2.1.3";
    ASSERT_EQ(snmpd_->walk(column).find(instance), std::string::npos);

    std::string out;
    ASSERT_EQ(mis_->misctl({"create", row, "\"VEZUSNMP-VIEW-BASED-ACM-MIB\":vacmSecurityToGroupEntry",
                            "vacmGroupName=\"proxygrp\""},
                           &out),
              0)
        << out;
    EXPECT_NE(snmpd_->walk(column).find(instance), std::string::npos);
    // A second creation of the same row is refused.
    EXPECT_EQ(mis_->misctl({"create", row, "\"VEZUSNMP-VIEW-BASED-ACM-MIB\":vacmSecurityToGroupEntry",
                            "vacmGroupName=\"other\""},
                           &out),
              1);
    EXPECT_NE(out.find("ERROR 25"), std::string::npos) << out;
    ASSERT_EQ(mis_->misctl({"get", row}, &out), 0) << out;
    EXPECT_EQ(misctl_value(out, "vacmGroupName"), "\"proxygrp\"");
    EXPECT_EQ(misctl_value(out, "vacmSecurityToGroupStatus"), "active");

    // The new row is among the table's derived rows.
    ASSERT_EQ(mis_->misctl({"-scope", "1", "1", "get",
                            proxy() + "/vacmSecurityToGroupTableId=NULL"},
                           &out),
              0);
    EXPECT_NE(out.find("vacmSecurityToGroupEntryId={number:2, \"carol\"}"), std::string::npos)
        << out;

    ASSERT_EQ(mis_->misctl({"delete", row}, &out), 0) << out;
    EXPECT_EQ(snmpd_->walk(column).find(instance), std::string::npos);
    // The deleted row fails its next read.
    EXPECT_EQ(mis_->misctl({"get", row}, &out), 1);
    EXPECT_NE(out.find("ERROR 15"), std::string::npos) << out;

    // The class a request names must be the object's.
    EXPECT_EQ(mis_->misctl({"-class", "\"VEZUIF-MIB\":ifEntry", "get", proxy() + "/sysGroupId=NULL"},
                           &out),
              1);
    EXPECT_NE(out.find("ERROR 33"), std::string::npos) << out;
    ASSERT_EQ(mis_->misctl({"-class", "\"VEZUSNMPv2-MIB\":system", "get",
                            proxy() + "/sysGroupId=NULL", "sysName"},
                           &out),
              0)
        << out;

    // A table without a row-status column takes no creation.
    EXPECT_EQ(mis_->misctl({"create", proxy() + "/ifTableId=NULL/ifEntryId={ifIndex: 77}",
                            "\"VEZUIF-MIB\":ifEntry"},
                           &out),
              1);
    EXPECT_NE(out.find("ERROR 16"), std::string::npos) << out;
}

TEST_F(SnmpProxy, ASilentDeviceFailsWithinItsTimeOutWhileOthersAreServed) {
    // Nothing answers SNMP on a port just taken from TCP's free ones.
    const std::string silent =
        make_proxy("silent", "127.0.0.1:" + std::to_string(e2e::free_port()),
                   {"snmpTimeout=400", "snmpRetries=1"});
    const auto start = std::chrono::steady_clock::now();
    e2e::Process waiting = mis_->start_misctl({"get", silent + "/sysGroupId=NULL"});

    // Meanwhile another session's request on a device that answers comes back first.
    std::string out;
    ASSERT_EQ(mis_->misctl({"get", proxy() + "/sysGroupId=NULL", "sysName"}, &out), 0) << out;

    EXPECT_EQ(waiting.finish(&out), 1);
    const auto took = std::chrono::steady_clock::now() - start;
    // The header names the error, and the reason the proxy gave stands on a line of its own.
    EXPECT_NE(out.find("ERROR 24 processingFailure\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  reason: SNMP request to udp:127.0.0.1:"), std::string::npos) << out;
    // Two tries of 400 ms, with room for a loaded machine.
    EXPECT_GE(took, std::chrono::milliseconds(700));
    EXPECT_LT(took, std::chrono::seconds(8));
    // The community is a secret: the emulator's log never shows it.
    std::ifstream log(dir_->file("mgmtsrv.err"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("private"), std::string::npos);
}

} // namespace

// A table longer than one GETBULK's rows: the proxy asks for the next part before it sends the
// rows of the last one, and the manager still gets every row once, in the device's order.
TEST_F(SnmpProxy, WalksATableOfManyPartsInTheDevicesOrder) {
    e2e::TempDir dir;
    std::string rows;
    for (int i = 0; i < 150; ++i) {
        rows += "group walkgroup v2c walker" + std::to_string(i) + "\n";
    }
    Snmpd device(dir, rows);
    ASSERT_NE(device.port(), 0) << "snmpd did not start";
    // The device's order: the security names, from the instance arcs of each row.
    std::vector<std::string> walked;
    std::istringstream walk(device.walk("1.3.6.1.6.3.16.1.2.1.3"));
    const std::regex row(R"(^\.1\.3\.6\.1\.6\.3\.16\.1\.2\.1\.3\.2\.\d+((\.\d+)+) = )");
    for (std::string line; std::getline(walk, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) {
            continue;
        }
        std::string name;
        std::istringstream arcs(m[1].str());
        for (std::string arc; std::getline(arcs, arc, '.');) {
            if (!arc.empty()) {
                name += static_cast<char>(std::stoi(arc));
            }
        }
        if (name.rfind("walker", 0) == 0) {
            walked.push_back(name);
        }
    }
    ASSERT_EQ(walked.size(), 150u);

    const std::string table = make_proxy("many", device.address()) +
                              "/vacmSecurityToGroupTableId=NULL";
    std::string out;
    ASSERT_EQ(mis_->misctl({"-scope", "1", "1", "get", table}, &out), 0) << out;
    std::vector<std::string> derived;
    const std::regex instance(R"(vacmSecurityToGroupEntryId=[^\n]*?"(walker\d+)\")");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), instance);
         it != std::sregex_iterator(); ++it) {
        derived.push_back((*it)[1].str());
    }
    EXPECT_EQ(derived, walked) << out.substr(0, 2000);
}
