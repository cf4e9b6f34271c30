// Alarm records: the count changes that creating, changing and deleting records report, and the
// layout of the report's information.
#include "mis/alarm_records.h"
#include "mis/mis_names.h"
#include "vqa/dn_text.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace mis {
namespace {

// Runs creates, changes and deletes of alarm records through a MoTree and checks what AlarmRecords
// reports for them. The fixture's event sink hands tree events to `records`, turns the returned
// messages into short text with counts_of and collects it in `reports`; taken() empties that list,
// so an expectation sees only what came after the one before. A lambda gives managed objects
// predictable ids and can be made to fail. The last test leaves the tree aside and has openssl
// parse the encoded information.
Asn1Value seq(std::initializer_list<Asn1Value> items, Asn1Tag tag = TAG_SEQ) {
    return constructed_value(tag, items);
}

Asn1Value severity(int s) {
    Asn1Value v;
    v.encode_enum(TAG_ENUM, s);
    return v;
}

// A managed object's name with one component: attribute and value in a SEQUENCE, that in the SET
// of a relative name, and around it context tag 4 in place of the outer SEQUENCE tag.
Asn1Value object(const char* name) {
    Asn1Value v;
    v.encode_string(TAG_GRAPHSTR, name);
    return seq({seq({seq({attribute_id_value(names::subsystem_id), v})}, TAG_SET)}, TAG_CONT(4));
}

std::vector<Asn1Value> comps(const Asn1Value& v) {
    return component_list(v);
}

// One report as the topology server reads it: "id:[tag]delta ..." of its count record.
std::string counts_of(const Message& event) {
    auto info = comps(event.event_info());
    if (info.size() != 1 || info[0].tag() != TAG_CONT(2)) {
        return "<no [2]>";
    }
    // The [2] holds one change: the managed object, its severity and a list of count records.
    auto change = comps(comps(info[0]).at(0));
    if (change.size() != 3) {
        return "<not three components>";
    }
    // Only the first count record is read. Its component 0 is skipped, component 1 is the id, and
    // the rest are deltas tagged with their severity: id 7 with -1 under tag 3 prints as "7:
    // [3]-1".
    auto record = comps(comps(change[2]).at(0));
    std::int32_t id = 0;
    std::string text;
    if (record.size() < 2 || !record[1].decode_int(id)) {
        return "<no id>";
    }
    text = std::to_string(id) + ":";
    for (std::size_t i = 2; i < record.size(); ++i) {
        std::int32_t d = 0;
        comps(record[i]).at(0).decode_int(d);
        text += " [" + std::to_string(record[i].tag().number) + "]" + std::to_string(d);
    }
    return text;
}

class AlarmRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dn_set_local_system("h");
        names::register_labels();
        // The system and the log are added before the sink is set, so their creation does not
        // reach `records`.
        build_log();
        tree.set_event_sink([this](const MoEvent& e) {
            for (auto& m : records.on_tree_event(e, tree)) {
                reports.push_back(counts_of(*m));
            }
        });
    }

    void build_log() {
        tree.add(names::system_class, dn_from_rdns({dn_local_system_rdn()}));
        tree.add(log_class, fdn2oi("logId=1"));
    }

    // Returns the first reply; at() throws if there is none. The SET around `arg` serves as the
    // attribute list of a create and as the modification list of a set.
    CmisReply perform(int type, const std::string& name, std::initializer_list<Asn1Value> arg,
                      const Oid& cls = names::alarm_record_class) {
        CmisRequest r;
        r.type = type;
        r.oc = oc_value(cls);
        r.oi = fdn2oi(name);
        r.arg1 = seq(arg, TAG_SET);
        auto replies = tree.perform(r);
        return replies.at(0);
    }
    void create(const std::string& name, const Asn1Value& mo, int s) {
        perform(CREATE, name,
                {attribute_value(names::managed_object_instance, mo),
                 attribute_value(names::perceived_severity, severity(s))});
    }
    void replace(const std::string& name, const Oid& id, const Asn1Value& value) {
        perform(SET, name, {seq({attribute_id_value(id), value})});
    }
    // The reports since the last call, one per line.
    std::string taken() {
        std::string text;
        for (const auto& r : reports) {
            text += r + "\n";
        }
        reports.clear();
        return text;
    }

    const Oid log_class{"2.9.3.2.3.6"};
    std::map<DataUnit, std::int32_t> id_of;
    bool ids_work = true;
    MoTree tree;
    AlarmRecords records{
        [](const Oid& cls) { return cls == names::alarm_record_class; },
        [this](const Asn1Value& mo) -> std::int32_t {
            if (!ids_work) {
                return -1;
            }
            // size() is read before the insertion, so the first object gets 0 + 7 = 7 and the
            // second 8. For a known name emplace inserts nothing and gives back the id it already
            // has.
            return id_of.emplace(mo.encoding(), static_cast<std::int32_t>(id_of.size() + 7))
                .first->second;
        },
        "h"};
    std::vector<std::string> reports;
    const Asn1Value a = object("a"), b = object("b");
};

TEST_F(AlarmRecordsTest, EachChangeOfWhatARecordCountsIsReportedOncePerManagedObject) {
    create("logId=1/logRecordId=1", a, 3); // a: id 7
    EXPECT_EQ(taken(), "7: [3]1\n");
    replace("logId=1/logRecordId=1", names::perceived_severity, severity(1));
    EXPECT_EQ(taken(), "7: [1]1 [3]-1\n");
    // Another managed object: the old one loses the alarm, the new one (id 8) gains it.
    replace("logId=1/logRecordId=1", names::managed_object_instance, b);
    EXPECT_EQ(taken(), "7: [1]-1\n8: [1]1\n");
    // A change that leaves what the record counts alone reports nothing.
    Asn1Value text;
    text.encode_string(TAG_GRAPHSTR, "noted");
    replace("logId=1/logRecordId=1", Oid("2.9.3.2.7.7"), text);
    EXPECT_EQ(taken(), "");
    // Severity 5 means cleared: the record leaves severity 1 of object b and joins no other count.
    replace("logId=1/logRecordId=1", names::perceived_severity, severity(5));
    EXPECT_EQ(taken(), "8: [1]-1\n");
    // A cleared record counts nothing, from its creation to its deletion.
    perform(DELETE, "logId=1/logRecordId=1", {});
    create("logId=1/logRecordId=2", a, 5);
    perform(DELETE, "logId=1/logRecordId=2", {});
    EXPECT_EQ(taken(), "");
    // A standing record deleted, alone or with its log, takes its alarm away.
    create("logId=1/logRecordId=3", a, 0);
    create("logId=1/logRecordId=4", b, 4);
    perform(DELETE, "logId=1/logRecordId=3", {});
    // The request names only the log. The report for record 4 depends on the tree telling the sink
    // about the subordinates it removes with it.
    perform(DELETE, "logId=1", {}, log_class);
    EXPECT_EQ(taken(), "7: [0]1\n8: [4]1\n7: [0]-1\n8: [4]-1\n");
}

TEST_F(AlarmRecordsTest, NothingIsReportedForOtherClassesUnreadableRecordsOrWithoutAnId) {
    perform(CREATE, "logId=1/logRecordId=1",
            {attribute_value(names::managed_object_instance, a),
             attribute_value(names::perceived_severity, severity(1))},
            Oid("2.9.3.2.3.5")); // an event log record
    // Severity 9 is outside the counted range, and the next record names no managed object, so
    // neither counts.
    create("logId=1/logRecordId=2", a, 9);
    perform(CREATE, "logId=1/logRecordId=3",
            {attribute_value(names::perceived_severity, severity(1))});
    EXPECT_EQ(taken(), "");
    // A raise that could not be reported is not taken back later either.
    ids_work = false;
    create("logId=1/logRecordId=4", a, 2);
    EXPECT_EQ(taken(), "");
    ids_work = true;
    // The id lookup works again here, so the silence comes from the raise never having been
    // counted. A report now would be a -1 without its +1.
    perform(DELETE, "logId=1/logRecordId=4", {});
    EXPECT_EQ(taken(), "");
}

TEST_F(AlarmRecordsTest, TheReportReadsWithAnIndependentBerReader) {
    AlarmDeltas deltas{};
    deltas[1] = -1;
    deltas[3] = 2;
    Asn1Value info = alarm_record_change_info(a, 3, "h", 42, deltas);
    e2e::TempDir dir;
    const DataUnit& der = info.encoding();
    // The stream is a temporary, so the file is closed when this statement ends, before openssl
    // opens it.
    std::ofstream(dir.file("info.der"), std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()),
               static_cast<std::streamsize>(der.length()));
    e2e::Process openssl(
        {"/usr/bin/openssl", "asn1parse", "-inform", "DER", "-in", dir.file("info.der")}, {},
        dir.file("openssl.err"));
    std::string text;
    ASSERT_EQ(openssl.finish(&text), 0) << text;
    // In this order: the object, its severity, the system, the id, then the two changes only.
    std::size_t at = 0;
    // A search starts where the previous one matched, which enforces the order. openssl prints
    // integers in hexadecimal, so the id 42 shows as 2A.
    for (const char* expected :
         {"cons: cont [ 2 ]", "cons: cont [ 4 ]", "prim: ENUMERATED        :03",
          "prim: OBJECT            :2.9.3.2.7.4", "prim: GRAPHICSTRING",
          "prim: INTEGER           :2A", "cons: cont [ 1 ]", "prim: INTEGER           :-01",
          "cons: cont [ 3 ]", "prim: INTEGER           :02"}) {
        at = text.find(expected, at);
        ASSERT_NE(at, std::string::npos) << expected << "\n" << text;
    }
    // Severity 0 kept its zero delta, and a zero delta must not be encoded.
    EXPECT_EQ(text.find("cons: cont [ 0 ]"), std::string::npos) << text;
}

} // namespace
} // namespace mis
