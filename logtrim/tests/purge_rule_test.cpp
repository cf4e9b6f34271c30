// Purge rules: decoding of the rule objects' attributes and the match of records.
#include "purge_rule.h"
#include "values.h"

#include <gtest/gtest.h>

using namespace logtrim_test;

namespace {

const LogTime now = 2000000000; // past the 32-bit signed end once a day is added to it

// Wraps the attributes in one SET, the form in which decodeValues receives them here.
Asn1Value rule_attrs(std::initializer_list<Asn1Value> attrs) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (const auto& a : attrs)
        set.add_component(a);
    return set;
}

// An empty list still gives a constructed SET, just one without members.
Asn1Value ints(std::initializer_list<std::int32_t> ns) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (auto n : ns)
        set.add_component(integer(n));
    return set;
}

// Needed for values above 2147483647, such as 4000000000, which the signed 32-bit parameter of
// integer() cannot hold.
Asn1Value unsigned_int(std::uint32_t n) {
    Asn1Value v;
    v.encode_unsigned(TAG_INT, n);
    return v;
}

// Decodes first and then sets the tick time, which is no attribute of the object and has to be
// given before matches can judge an age.
CPurgeRule rule(std::initializer_list<Asn1Value> attrs) {
    CPurgeRule r(std::string("purgeID=\"r\""));
    r.decodeValues(rule_attrs(attrs));
    r.setCurrentTime(now);
    return r;
}

// The log text goes into the name as it is, so callers pass it with its type prefix, as in
// "number:5". By default the record is neither acknowledged nor cleared, and both of those times
// are 0.
CLogRecord record(const char* log, LogTime event, LogSeverity severity = LogSeverity::major,
                  AckState ack = AckState::unacknowledged, LogTime ackTime = 0,
                  ClearState clear = ClearState::uncleared, LogTime clearTime = 0) {
    return CLogRecord(std::string("logId=") + log + "/logRecordId=number:1", event, severity, ack,
                      ackTime, clear, clearTime);
}

} // namespace

TEST(CPurgeRule, DecodesItsAttributes) {
    CPurgeRule r = rule({attribute(CPurgeRule::qxLogOid, unsigned_int(4000000000u)),
                         attribute(CPurgeRule::qxPurgeStateOid, integer(1)),
                         attribute(CPurgeRule::qxLogSeverityOid, ints({1, 2})),
                         attribute(CPurgeRule::qxLogStateOid, ints({1, 0})),
                         attribute(CPurgeRule::qxPurgeTimeOid, unsigned_int(86400))});
    EXPECT_EQ(r.getLogId(), "number:4000000000");
    // The getter's sense is the reverse of the attribute's: 1 in the object comes back as 0, which
    // means on.
    EXPECT_EQ(r.getPurgeState(), 0);
    EXPECT_EQ(r.severities(), (std::vector<std::int32_t>{1, 2}));
    // The values keep the order in which they were given; {1, 0} is not sorted.
    EXPECT_EQ(r.states(), (std::vector<std::int32_t>{1, 0}));
    EXPECT_TRUE(r.decoded());

    // A string identifier gets its own prefix and quotes, so log number 5 and a log named "5"
    // never compare equal.
    EXPECT_EQ(rule({attribute(CPurgeRule::qxLogOid, text("alarms"))}).getLogId(),
              "string:\"alarms\"");
    // The object's 0 switches the rule off; any other value on.
    for (int v : {0, 1, 7})
        EXPECT_EQ(rule({attribute(CPurgeRule::qxPurgeStateOid, integer(v))}).getPurgeState(),
                  v == 0 ? 1 : 0)
            << v;
}

TEST(CPurgeRule, ARuleThatDidNotDecodeIsOffAndNotApplicable) {
    // Nothing given: off, no log, no age.
    CPurgeRule none = rule({});
    // Without the attribute the getter gives 1, the same answer as for an object whose state is 0.
    EXPECT_EQ(none.getPurgeState(), 1);
    EXPECT_FALSE(none.decoded());
    // Wrong types leave their fields.
    CPurgeRule wrong = rule({attribute(CPurgeRule::qxLogOid, null_value()),
                             attribute(CPurgeRule::qxPurgeTimeOid, text("60")),
                             attribute(CPurgeRule::qxLogSeverityOid, integer(1)),
                             attribute(CPurgeRule::qxPurgeStateOid, integer(1))});
    EXPECT_EQ(wrong.getLogId(), "");
    EXPECT_TRUE(wrong.severities().empty());
    // The purge state alone was of the right type here, and that is not enough for the rule to
    // count as decoded.
    EXPECT_FALSE(wrong.decoded());
    // The null record shows that an undecoded rule has to answer before it looks at the record.
    EXPECT_FALSE(wrong.matches(nullptr));
}

// An empty state list judges the event time. State 0 asks for a clearing that is old enough, 1 for
// an acknowledgement that is, and 2 for both; with several states listed, one that holds is
// enough.
TEST(CPurgeRule, MatchesByLogSeverityStateAndAge) {
    const LogTime day = 86400;
    // With a purge time of one day, old + 86400 is now - 86400 and has passed, while fresh + 86400
    // is now + 86340 and has not.
    const LogTime old = now - 2 * day, fresh = now - 60;
    struct Case {
        const char* what;
        // The arrays behind these lists live as long as cases because Case is an aggregate
        // initialised with braces. A constructor that stored its list arguments would leave them
        // dangling.
        std::initializer_list<std::int32_t> severities, states;
        CLogRecord record;
        bool matches;
    } cases[] = {
        {"any state, old event", {}, {}, record("number:5", old), true},
        {"any state, fresh event", {}, {}, record("number:5", fresh), false},
        {"event in the future", {}, {}, record("number:5", now + day), false},
        {"other log", {}, {}, record("number:6", old), false},
        {"string log of the same text", {}, {}, record("string:\"5\"", old), false},
        {"severity listed", {1, 2}, {}, record("number:5", old, LogSeverity::major), true},
        {"severity not listed", {1, 2}, {}, record("number:5", old, LogSeverity::minor), false},
        {"cleared long ago",
         {},
         {0},
         record("number:5", old, LogSeverity::major, AckState::unacknowledged, 0,
                ClearState::cleared, old),
         true},
        {"never cleared, however old", {}, {0}, record("number:5", 1), false},
        {"cleared a moment ago",
         {},
         {0},
         record("number:5", old, LogSeverity::major, AckState::unacknowledged, 0,
                ClearState::cleared, fresh),
         false},
        {"acknowledged long ago, cleared just now",
         {},
         {1, 0},
         record("number:5", old, LogSeverity::major, AckState::acknowledged, old,
                ClearState::cleared, fresh),
         true},
        {"both needed, only acknowledged",
         {},
         {2},
         record("number:5", old, LogSeverity::major, AckState::acknowledged, old),
         false},
        {"both long ago",
         {},
         {2},
         record("number:5", old, LogSeverity::major, AckState::acknowledged, old,
                ClearState::cleared, old),
         true},
        {"state 3 matches nothing",
         {},
         {3},
         record("number:5", old, LogSeverity::major, AckState::acknowledged, old,
                ClearState::cleared, old),
         false},
        {"a state that is neither",
         {},
         {0, 1},
         record("number:5", old, LogSeverity::major, AckState::other, old, ClearState::other, old),
         false},
    };
    for (const auto& c : cases) {
        // An empty list is sent as an empty SET, not left out, so these cases also show that an
        // empty attribute sets no restriction.
        Asn1Value sev, st;
        sev.start_construct(TAG_SET);
        for (auto n : c.severities)
            sev.add_component(integer(n));
        st.start_construct(TAG_SET);
        for (auto n : c.states)
            st.add_component(integer(n));
        // No purge state is given, so getPurgeState would report this rule as off, yet matches
        // still accepts records. Whether a rule is on has to be asked separately.
        CPurgeRule r = rule({attribute(CPurgeRule::qxLogOid, unsigned_int(5)),
                             attribute(CPurgeRule::qxPurgeTimeOid, unsigned_int(day)),
                             attribute(CPurgeRule::qxLogSeverityOid, sev),
                             attribute(CPurgeRule::qxLogStateOid, st)});
        EXPECT_EQ(r.matches(&c.record), c.matches) << c.what;
    }
}

TEST(CPurgeRule, AgesDoNotWrap) {
    // A purge time near 2^32 added to a recent time would wrap in 32 bits and pass any record.
    CPurgeRule r = rule({attribute(CPurgeRule::qxLogOid, unsigned_int(5)),
                         attribute(CPurgeRule::qxPurgeTimeOid, unsigned_int(4294967295u))});
    // In 32 bits, 1999996400 + 4294967295 would come out as 1999996399, which is below now, and
    // the record would match.
    CLogRecord recent = record("number:5", now - 3600);
    EXPECT_FALSE(r.matches(&recent));
    CPurgeRule zero = rule({attribute(CPurgeRule::qxLogOid, unsigned_int(5)),
                            attribute(CPurgeRule::qxPurgeTimeOid, unsigned_int(0))});
    // The limit itself counts as reached: now + 0 is not later than now.
    CLogRecord at_now = record("number:5", now);
    EXPECT_TRUE(zero.matches(&at_now));
}

TEST(CPurgeRule, CopyTakesEveryFieldButTheTickTime) {
    CPurgeRule a = rule({attribute(CPurgeRule::qxLogOid, unsigned_int(5)),
                         attribute(CPurgeRule::qxPurgeTimeOid, unsigned_int(10))});
    CPurgeRule b(std::string("purgeID=\"r\""));
    // A tick time far from that of a, so that the match after the assignment tells which of the
    // two is in use.
    b.setCurrentTime(5);
    b = a;
    EXPECT_EQ(b.getLogId(), "number:5");
    CLogRecord r = record("number:5", 0);
    EXPECT_FALSE(b.matches(&r)); // 0 + 10 > 5: b kept its own tick time
    b.setCurrentTime(now);
    // Only the tick time has changed since the last check, so the log, the age and the decoded
    // state must all have come over with the assignment; b was built with none of them.
    EXPECT_TRUE(b.matches(&r));
}
