// Alarm records raised, cleared and deleted on the MIS emulator change the alarm counts and the
// severity of the topology nodes that carry the records' managed object: read back through
// qx_misctl, in the alarm rows, and announced to a listener.
#include "netmapd_fixture.h"

#include "meta/meta_repository.h"
#include "mis/mis_client.h"
#include "mis/cmis_request.h"
#include "mis/mis_names.h"
#include "mis/value_text.h"
#include "vqa/asn1_type.h"
#include "vqa/dn_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using e2e::node_db;
using e2e::node_instance;
using e2e::Process;

// The node attributes a severity change announces, as the listener prints their identifiers.
const std::string severity_attr = "\"QX Topology\":topoNodeSeverity";
const std::string propagated_attr = "\"QX Topology\":topoNodePropagatedSeverity";

// Two managed objects of the MIS: the first is carried by nodes 0 and 1, the second by node 2.
const std::string router_a =
    "distinguishedName:{{{systemId,\"127.0.0.1\"}},{{subsystemId,\"router-a\"}}}";
const std::string router_b =
    "distinguishedName:{{{systemId,\"127.0.0.1\"}},{{subsystemId,\"router-b\"}}}";

class NetmapdAlarms : public e2e::NetmapdFixture {
protected:
    explicit NetmapdAlarms(std::string mis_name = "127.0.0.1")
        : NetmapdFixture(std::move(mis_name)) {}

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

// The trace probes of an alarm event, in their order, through gdb.
TEST_F(NetmapdAlarms, AnAlarmEventPassesItsTraceProbes) {
    if (::access("/usr/bin/gdb", X_OK) != 0)
        GTEST_SKIP() << "gdb is needed to see the probes";
    Process gdb({"/usr/bin/gdb", "-nx", "-batch", "-p", std::to_string(server.pid()), "-ex",
                 "break -probe-stap qx:start_event_req", "-ex",
                 "break -probe-stap qx:before_get_by_mo", "-ex",
                 "break -probe-stap qx:after_get_by_mo", "-ex", "continue", "-ex", "continue",
                 "-ex", "continue", "-ex", "detach"},
                {}, dir.file("gdb.err"));
    if (!gdb.wait_for("Breakpoint 3 at", nullptr, 60000)) {
        const std::string why = e2e::read_file(dir.file("gdb.err"));
        if (why.find("ptrace") != std::string::npos)
            GTEST_SKIP() << "gdb may not attach to the server here: " << why;
        FAIL() << why;
    }
    ASSERT_EQ(run({"create", "logId=1/logRecordId=1", "alarmRecord",
                   "managedObjectInstance=" + router_a, "perceivedSeverity=minor"}),
              0)
        << out;
    for (const char* hit : {"Breakpoint 1, ", "Breakpoint 2, ", "Breakpoint 3, "})
        EXPECT_TRUE(gdb.wait_for(hit, nullptr, 30000)) << hit;
    gdb.finish(nullptr, 30000);
    EXPECT_EQ(counts(0), "0 0 1 0 0");
}

Oid label(const char* text) {
    static meta::MetaRepository repository;
    static const bool loaded = (mis::names::load_metadata(repository, "netmapd_alarms_tests"), true);
    (void)loaded;
    Oid oid;
    EXPECT_TRUE(mis::resolve_label(text, oid)) << text;
    return oid;
}

Asn1Value cons(Asn1Tag tag, const std::vector<Asn1Value>& items) {
    Asn1Value v;
    v.start_construct(tag);
    for (const auto& i : items)
        v.add_component(i);
    return v;
}

// What another agent reports of alarms, sent through the MIS as it sends its own: the count
// record of one managed object naming a system, with count changes under any tags.
class NetmapdAlarmsOfOtherSystems : public NetmapdAlarms {
protected:
    NetmapdAlarmsOfOtherSystems() : NetmapdAlarms("localhost") {}

    void SetUp() override {
        NetmapdAlarms::SetUp();
        if (HasFatalFailure())
            return;
        // The reports below stand for the MIS's alarm manager, the one user whose alarm-count
        // reports the emulator relays.
        ASSERT_TRUE(e2e::add_user(mis.users_path(), "alarms", e2e::test_password,
                                  "Get,Set,AlarmManager"));
        std::string error;
        ASSERT_TRUE(client.connect("127.0.0.1", mis.port(), error) &&
                    client.login("netmapd_alarms_tests", "alarms", e2e::test_password, error))
            << error;
        // This session, too, receives what the alarm records count.
        const Oid special = label("qxSpecialEvents"); // loads the names first
        MessagePtr set(Message::new_message(SET_REQ));
        set->set_invoke_id(client.next_invoke_id());
        dn_set_local_system("localhost");
        set->set_oi(fdn2oi(client.property("APPLICATION_OBJNAME")));
        set->set_oc(mis::oc_value(mis::any_class_oid));
        set->set_source(client.login_response().client_address);
        set->set_destination(client.login_response().mis_address);
        Asn1Value bits = Asn1Type::lookup_type("attributeValue", "attributeId", special)
                             .parse_value(DataUnit(), DataUnit("{allAlarmRecords}"));
        ASSERT_FALSE(bits.empty());
        set->set_mod_list(cons(TAG_SET, {cons(TAG_SEQ, {mis::attribute_id_value(special), bits})}));
        std::vector<MessagePtr> replies;
        ASSERT_TRUE(client.request(*set, replies, error, 20000)) << error;
        ASSERT_FALSE(replies.empty());
        ASSERT_EQ(replies[0]->type(), SET_RES) << client.property("APPLICATION_OBJNAME");
        // A record of the MIS itself, as the model for the reports the test makes up.
        ASSERT_EQ(run({"create", "logId=1/logRecordId=1", "alarmRecord",
                       "managedObjectInstance=" + router_a, "perceivedSeverity=minor"}),
                  0)
            << out;
        for (;;) {
            MessagePtr event;
            ASSERT_TRUE(client.next_event(event, error, 20000)) << error;
            Oid type;
            if (!event->event_type().constructed() && event->event_type().decode_oid(type) &&
                type == mis::names::alarm_record_change) {
                model = std::move(event);
                break;
            }
        }
        // SEQUENCE { [2] SEQUENCE OF SEQUENCE { object, severity, SEQUENCE OF count record } }
        const Asn1Value info = model->event_info();
        Asn1Value objinfo, first, c;
        ASSERT_TRUE(info.first_component(objinfo) && objinfo.first_component(first));
        ASSERT_TRUE(first.first_component(object) && first.next_component(object, severity_now));
        Asn1Value counts, record, system;
        ASSERT_TRUE(first.next_component(severity_now, counts) && counts.first_component(record) &&
                    record.first_component(system) && record.next_component(system, mo_id));
        ASSERT_EQ(counts_of_router_a(), "0 0 1 0 0");
    }

    // A count record of router A naming `system`, with the changes `changes` (tag, difference).
    void report(const std::string& system, const std::vector<std::pair<int, int>>& changes) {
        Asn1Value id, name;
        id.encode_oid(TAG_OID, Oid("2.9.3.2.7.4"));
        name.encode_string(TAG_GRAPHSTR, system);
        std::vector<Asn1Value> record = {cons(TAG_SEQ, {id, name}), mo_id};
        for (const auto& [tag, difference] : changes) {
            Asn1Value n;
            n.encode_int(difference);
            record.push_back(cons(TAG_CONT(static_cast<std::uint32_t>(tag)), {n}));
        }
        MessagePtr event(model->copy());
        event->set_event_info(cons(
            TAG_SEQ, {cons(TAG_CONT(2), {cons(TAG_SEQ, {object, severity_now,
                                                         cons(TAG_SEQ, {cons(TAG_SEQ, record)})})})}));
        event->set_source(client.login_response().client_address);
        event->set_destination(client.login_response().mis_address);
        ASSERT_TRUE(client.send(*event));
    }

    // Router A's counts on both its nodes, once the server has taken every report before a
    // marker: one warning alarm more, which the server applies after them, then taken back.
    std::string counts_of_router_a() {
        report("localhost", {{4, 1}});
        std::string now;
        for (int tries = 0; tries < 2000; ++tries) {
            now = counts(0);
            if (now.size() > 6 && now[6] != '0')
                break;
            usleep(5000);
        }
        report("localhost", {{4, -1}});
        for (int tries = 0; tries < 2000 && counts(0) != now.substr(0, 6) + "0" + now.substr(7);
             ++tries)
            usleep(5000);
        if (counts(1) != counts(0))
            return "nodes differ: " + counts(0) + " / " + counts(1);
        return counts(0);
    }

    mis::MisClient client;
    MessagePtr model;
    Asn1Value object, severity_now, mo_id;
};

TEST_F(NetmapdAlarmsOfOtherSystems, ReportsOfOtherSystemsAreLeftAloneAndCountsNeverGoBelowZero) {
    // Another MIS's reports, also one naming this MIS in other letter case, change nothing.
    report("otherhost", {{3, 1}});
    report("LOCALHOST", {{3, 1}});
    report("localhost ", {{3, 1}});
    EXPECT_EQ(counts_of_router_a(), "0 0 1 0 0");
    // Tags beyond the five severities are passed over; the counted ones still apply.
    report("localhost", {{5, 1}, {7, 3}, {1, 1}});
    EXPECT_EQ(counts_of_router_a(), "1 0 1 0 0");
    // A decrease larger than the count leaves 0; one of a count at 0 changes nothing.
    report("localhost", {{3, -5}, {2, -1}});
    EXPECT_EQ(counts_of_router_a(), "1 0 0 0 0");
    EXPECT_EQ(severity(0), "1") << out;
    report("localhost", {{1, -3}});
    EXPECT_EQ(counts_of_router_a(), "0 0 0 0 0");
    EXPECT_EQ(severity(1), "5") << out;
    EXPECT_EQ(alarm_rows(), "0|0|0|0|0|0\n1|0|0|0|0|0\n");
    // Router B's node was never touched.
    EXPECT_EQ(counts(2), "0 0 0 0 0");
    EXPECT_EQ(server_output().find("Unable to"), std::string::npos) << server_output();
}

} // namespace
