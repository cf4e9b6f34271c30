// The purge daemon's log records: names, event decoding and times.
#include "log_record.h"
#include "values.h"

#include <gtest/gtest.h>

using namespace logtrim_test;

namespace {

// An object-creation information: SEQUENCE { SET OF attribute }, after another component so
// that the attribute list is found by its tag.
Asn1Value creation(std::initializer_list<Asn1Value> attrs) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (const auto& a : attrs)
        set.add_component(a);
    return constructed(TAG_SEQ, {integer(1), set});
}

// Wraps the value in an outer tag and keeps the inner one, where implicit_time below puts the
// context tag in place of the time's own.
Asn1Value tagged(Asn1Tag tag, const Asn1Value& inner) {
    return constructed(tag, {inner});
}

Asn1Value implicit_time(const std::string& t) {
    return text(t, TAG_CONT(0));
}

} // namespace

// The first two names are cut at the last slash before the last equals sign is sought, so the
// record number never shows in the log id. Without a slash the text runs to the end of the name,
// and without an equals sign the whole name is the id.
TEST(CLogRecord, LogIdIsTheTextBetweenTheLastEqualsAndTheLastSlash) {
    struct Case {
        const char* name;
        const char* log_id;
    } cases[] = {
        {"logId=number:5/logRecordId=number:17", "number:5"},
        {"logId=string:\"alarms\"/logRecordId=number:1", "string:\"alarms\""},
        {"logRecordId=number:3", "number:3"},
        {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLogRecord(c.name).getLogId(), c.log_id) << c.name;
}

TEST(CLogRecord, CreationEventFillsEveryField) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    CLogRecord r;
    // The severity comes as an ENUM and the states as INTEGERs, and both forms must be read. The
    // acknowledgement time carries a fraction, the clear state 7 is no known state and must give
    // other, and the null clear time must give 0.
    r.decodeAttributes(
        "logId=number:5/logRecordId=number:17",
        creation({attribute(CLogRecord::severityOid, integer(2, TAG_ENUM)),
                  attribute(CLogRecord::eventTimeOid, text("19970312143005Z", TAG_GENTIME)),
                  attribute(CLogRecord::ackStateOid, integer(1)),
                  attribute(CLogRecord::ackTimeOid, implicit_time("20261225080000.0Z")),
                  attribute(CLogRecord::clearStateOid, integer(7)),
                  attribute(CLogRecord::clearTimeOid, null_value(TAG_CONT(1))),
                  attribute(*Oid::parse("2.9.3.2.7.3"), integer(17))}));
    EXPECT_EQ(r.getLogRecDN(), "logId=number:5/logRecordId=number:17");
    EXPECT_EQ(r.severity(), LogSeverity::major);
    EXPECT_EQ(r.eventTime(), local(1997, 3, 12, 14, 30, 5));
    EXPECT_EQ(r.ackState(), AckState::acknowledged);
    EXPECT_EQ(r.ackTime(), local(2026, 12, 25, 8, 0, 0));
    EXPECT_EQ(r.clearState(), ClearState::other);
    EXPECT_EQ(r.clearTime(), 0);
}

TEST(CLogRecord, ValuesThatDoNotDecodeLeaveTheirFields) {
    // The clock is read before decoding and again in the last check, so the substituted event time
    // is held between two readings and the test does not depend on how long decoding takes.
    const std::time_t before = std::time(nullptr);
    CLogRecord r;
    r.decodeAttributes("logId=number:1/logRecordId=number:2",
                       creation({attribute(CLogRecord::severityOid, integer(9)),
                                 attribute(CLogRecord::ackStateOid, text("acked")),
                                 attribute(CLogRecord::ackTimeOid, text("20260101000000Z")),
                                 attribute(CLogRecord::eventTimeOid, text("", TAG_GENTIME))}));
    EXPECT_EQ(r.severity(), LogSeverity::other); // 9 is no severity
    EXPECT_EQ(r.ackState(), AckState::other);    // a text is no state
    EXPECT_EQ(r.ackTime(), 0);                   // an untagged time is not the choice
    EXPECT_EQ(r.clearState(), ClearState::other);
    // No event time: the time of decoding, so that the record is not taken for old.
    EXPECT_GE(r.eventTime(), before);
    EXPECT_LE(r.eventTime(), std::time(nullptr));
}

TEST(CLogRecord, AttributeChangeTakesTheNewValueWithOrWithoutTheOld) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The starting states are the opposite of what the change brings, and the clear time starts at
    // 0, so each update is visible. Severity critical and event time 100 must survive.
    CLogRecord r("logId=number:5/logRecordId=number:17", 100, LogSeverity::critical,
                 AckState::unacknowledged, 0, ClearState::uncleared, 0);
    // The creation helper serves here too, so the list again sits behind an integer component. The
    // clear time is nested twice: the outer tag 2 marks the new value and the inner tag 0 marks
    // the choice of a time.
    Asn1Value change = creation({
        // { id, [1] old, [2] new }
        constructed(TAG_SEQ, {oid_value(CLogRecord::ackStateOid), tagged(TAG_CONT(1), integer(0)),
                              tagged(TAG_CONT(2), integer(1))}),
        // { id, [2] new } without the old value
        constructed(TAG_SEQ,
                    {oid_value(CLogRecord::clearStateOid), tagged(TAG_CONT(2), integer(1))}),
        constructed(TAG_SEQ, {oid_value(CLogRecord::clearTimeOid),
                              tagged(TAG_CONT(2), implicit_time("20000101000000Z"))}),
        // An entry with only an old value changes nothing.
        constructed(TAG_SEQ, {oid_value(CLogRecord::severityOid), tagged(TAG_CONT(1), integer(3))}),
    });
    r.decodeChangedAttributes(change);
    // The change list carries no name, so the record must keep the one it was built with.
    EXPECT_EQ(r.getLogRecDN(), "logId=number:5/logRecordId=number:17");
    EXPECT_EQ(r.ackState(), AckState::acknowledged);
    EXPECT_EQ(r.clearState(), ClearState::cleared);
    EXPECT_EQ(r.clearTime(), local(2000, 1, 1, 0, 0, 0));
    EXPECT_EQ(r.severity(), LogSeverity::critical);
    EXPECT_EQ(r.eventTime(), 100);

    r.decodeChangedAttributes(Asn1Value()); // no list: nothing changes
    EXPECT_EQ(r.ackState(), AckState::acknowledged);
}

TEST(CLogRecord, GeneralizedTimesReadAsLocalTimeInSixtyFourBits) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // An empty text and one that stops after the hour both give 0, not a partly read time.
    EXPECT_EQ(CLogRecord::getTime(""), 0);
    EXPECT_EQ(CLogRecord::getTime("1997031214"), 0);
    // With the zone set to UTC, 12 March 1997 is 858124800 seconds at midnight, and 14:30:05 adds
    // 52205. The fraction .25 in the next check is dropped, giving the same number.
    EXPECT_EQ(CLogRecord::getTime("19970312143005Z"), 858177005);
    EXPECT_EQ(CLogRecord::getTime("19970312143005.25Z"), 858177005);
    // Past January 2038, where a signed 32-bit time would wrap.
    EXPECT_EQ(CLogRecord::getTime("20400101000000Z"), 2208988800);
}

TEST(CActiveLog, EqualByNameWhateverTheCount) {
    CActiveLog a("number:5"), b("number:5"), c("number:6");
    // Only the count differs between a and b, so an equality that looked at it would fail the
    // first check.
    b.count = 3;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
}
