// Alarm records raised, cleared and deleted on the MIS emulator change the alarm counts and the
// severity of the topology nodes that carry the records' managed object: read back through
// qx_misctl, in the alarm rows, and announced to a listener.
#include "netmapd_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using e2e::node_db;
using e2e::node_instance;
using e2e::Process;

// The node attributes a severity change announces, as the listener prints their identifiers.
const std::string severity_attr = "[0]:'2B0601040181FD59020202280712'H";
const std::string propagated_attr = "[0]:'2B0601040181FD5902020228070F'H";

// Two managed objects of the MIS: the first is carried by nodes 0 and 1, the second by node 2.
const std::string router_a =
    "distinguishedName:{{{systemId,\"127.0.0.1\"}},{{subsystemId,\"router-a\"}}}";
const std::string router_b =
    "distinguishedName:{{{systemId,\"127.0.0.1\"}},{{subsystemId,\"router-b\"}}}";

class NetmapdAlarms : public e2e::NetmapdFixture {
protected:
    void SetUp() override {
        NetmapdFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(create_databases(false));
        ASSERT_NO_FATAL_FAILURE(create_type("device"));
        for (const std::string& mo : {router_a, router_a, router_b}) {
            ASSERT_EQ(run(e2e::node_create("n", "device", "{}", {"topoNodeMOSet={" + mo + "}"})), 0)
                << out << server_output();
        }
        ASSERT_EQ(run({"create", "logId=1", "log"}), 0) << out;
    }

    // Waits for the listener to announce a change of each of nodes 0 and 1 (in any order);
    // their event information by node.
    std::map<int, std::string> changes_of_router_a(Process& listener) {
        const std::string node = node_db + "/topoNodeId=";
        std::map<int, std::string> found;
        std::string line;
        int id = -1;
        while (found.size() < 2 && listener.read_line(line)) {
            if (line.find("qxAlarmRecordChange") != std::string::npos)
                count_reports_seen = true;
            if (line.starts_with("  instance: ")) {
                auto at = line.rfind(node);
                id = at == std::string::npos ? -1 : std::atoi(line.c_str() + at + node.size());
            } else if (line.starts_with("  eventType: ") &&
                       line.find("attributeValueChange") == std::string::npos) {
                id = -1;
            } else if (line.starts_with("  eventInfo: ") && (id == 0 || id == 1)) {
                found[id] = line;
            }
        }
        return found;
    }

    // Waits for both nodes of router A to announce their severity and propagated severity
    // going from `from` to `to`.
    void expect_severity_change(Process& listener, int from, int to) {
        const std::string values = ", [1]" + std::to_string(from) + ", [2]" + std::to_string(to);
        auto changes = changes_of_router_a(listener);
        for (int id : {0, 1}) {
            const std::string& info = changes[id];
            EXPECT_NE(info.find(severity_attr + values), std::string::npos) << id << ": " << info;
            EXPECT_NE(info.find(propagated_attr + values), std::string::npos) << id << ": " << info;
        }
    }

    // The five counts of a node as the server answers them: critical major minor warning
    // indeterminate.
    std::string counts(int id) {
        if (run({"-class", "topoNode", "get", node_instance(id), "topoNodeCriticalCount",
                 "topoNodeMajorCount", "topoNodeMinorCount", "topoNodeWarningCount",
                 "topoNodeIndeterminateCount"}) != 0)
            return "<get failed> " + out;
        std::string text;
        for (const char* name : {"CriticalCount = ", "MajorCount = ", "MinorCount = ",
                                 "WarningCount = ", "IndeterminateCount = "}) {
            auto at = out.find(name);
            if (at == std::string::npos)
                return "<no " + std::string(name) + "> " + out;
            at += std::string(name).size();
            text += (text.empty() ? "" : " ") + out.substr(at, out.find('\n', at) - at);
        }
        return text;
    }

    // Whether the listener, which asked for no special events, saw what the records count.
    bool count_reports_seen = false;

    std::string alarm_rows() {
        return sql("SELECT id, critical, major, minor, warning, indeterminate FROM alarm_info "
                   "ORDER BY id;");
    }

    std::string severity(int id) {
        run({"-class", "topoNode", "get", node_instance(id), "topoNodeSeverity"});
        auto at = out.find("topoNodeSeverity = ");
        return at == std::string::npos ? out : out.substr(at + 19, out.find('\n', at) - at - 19);
    }
};

TEST_F(NetmapdAlarms, RecordsRaisedClearedAndDeletedChangeTheCountsOfTheNodesCarryingTheirObject) {
    ASSERT_EQ(counts(0), "0 0 0 0 0");
    ASSERT_EQ(alarm_rows(), "");
    Process listener = mis.start_misctl({"listen"});
    ASSERT_TRUE(listener.wait_for("listening"));
    const std::string record = "logId=1/logRecordId=";

    // A minor alarm on router A: both its nodes count it and become minor, in one commit.
    ASSERT_EQ(run({"create", record + "1", "alarmRecord", "managedObjectInstance=" + router_a,
                   "perceivedSeverity=minor"}),
              0)
        << out;
    expect_severity_change(listener, 5, 3);
    EXPECT_EQ(counts(0), "0 0 1 0 0");
    EXPECT_EQ(counts(1), "0 0 1 0 0");
    EXPECT_EQ(severity(0), "3") << out;
    EXPECT_EQ(alarm_rows(), "0|0|0|1|0|0\n1|0|0|1|0|0\n");

    // A critical one on top: counted beside the minor one, the severity is critical.
    ASSERT_EQ(run({"create", record + "2", "alarmRecord", "managedObjectInstance=" + router_a,
                   "perceivedSeverity=critical"}),
              0)
        << out;
    expect_severity_change(listener, 3, 1);
    EXPECT_EQ(counts(1), "1 0 1 0 0");
    EXPECT_EQ(severity(1), "1") << out;
    EXPECT_EQ(alarm_rows(), "0|1|0|1|0|0\n1|1|0|1|0|0\n");
    // The node of router B is not touched.
    EXPECT_EQ(counts(2), "0 0 0 0 0");

    // The critical alarm cleared: back to minor.
    ASSERT_EQ(run({"set", record + "2", "perceivedSeverity=cleared"}), 0) << out;
    expect_severity_change(listener, 1, 3);
    EXPECT_EQ(counts(0), "0 0 1 0 0");
    EXPECT_EQ(severity(0), "3") << out;
    EXPECT_EQ(alarm_rows(), "0|0|0|1|0|0\n1|0|0|1|0|0\n");

    // The minor record deleted: nothing stands any more. The cleared one, deleted after it,
    // counted nothing and changes nothing.
    ASSERT_EQ(run({"delete", record + "1"}), 0) << out;
    expect_severity_change(listener, 3, 5);
    ASSERT_EQ(run({"delete", record + "2"}), 0) << out;
    EXPECT_EQ(counts(0), "0 0 0 0 0");
    EXPECT_EQ(counts(1), "0 0 0 0 0");
    EXPECT_EQ(severity(1), "5") << out;
    EXPECT_EQ(alarm_rows(), "0|0|0|0|0|0\n1|0|0|0|0|0\n");
    listener.stop();
    EXPECT_FALSE(count_reports_seen);
    EXPECT_EQ(server_output().find("Unable to"), std::string::npos) << server_output();
}

} // namespace
