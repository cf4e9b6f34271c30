// Purge rules: decoding of the rule objects' attributes and the match of a record.
#include "purge_rule.h"

#include "asn1_parts.h"
#include "vqa/image.h"

#include <algorithm>

using logtrim_detail::components;
using logtrim_detail::oid;

// decodeValues picks a decoder by these identifiers, while the constructor asks an image for the
// same five attributes by name. An attribute added to the rule therefore has to be wired into both
// routes.
const Oid CPurgeRule::qxLogOid = oid("1.3.6.1.4.1.32473.2.2.2.60.7.2");
const Oid CPurgeRule::qxPurgeStateOid = oid("1.3.6.1.4.1.32473.2.2.2.60.7.3");
const Oid CPurgeRule::qxLogStateOid = oid("1.3.6.1.4.1.32473.2.2.2.60.7.4");
const Oid CPurgeRule::qxLogSeverityOid = oid("1.3.6.1.4.1.32473.2.2.2.60.7.5");
const Oid CPurgeRule::qxPurgeTimeOid = oid("1.3.6.1.4.1.32473.2.2.2.60.7.6");

// Each decoder writes one field of its own, so the order of the calls is free. A value that does
// not decode keeps the default: state 1 (not applied), an empty log id, no age.
CPurgeRule::CPurgeRule(Image& image) : name_(image.get_objname().str()) {
    decodeLogId(image.get_raw(DataUnit("purgeLogID")).get_value());
    decodeLogState(image.get_raw(DataUnit("logRecordState")).get_value());
    decodePurgeState(image.get_raw(DataUnit("purgeState")).get_value());
    decodePurgeTime(image.get_raw(DataUnit("purgeTime")).get_value());
    decodeLogSeverity(image.get_raw(DataUnit("logRecordSeverity")).get_value());
}

// The target keeps its own now_, so age tests after an assignment still use the time last set on
// the target. The defaulted copy constructor does copy now_.
CPurgeRule& CPurgeRule::operator=(const CPurgeRule& other) {
    if (this != &other) {
        name_ = other.name_;
        logId_ = other.logId_;
        purgeState_ = other.purgeState_;
        severities_ = other.severities_;
        states_ = other.states_;
        purgeTime_ = other.purgeTime_;
    }
    return *this;
}

// Fields whose attributes are absent from the list keep their values, so a list with one changed
// attribute updates that field alone.
void CPurgeRule::decodeValues(const Asn1Value& attributes) {
    for (const auto& attr : components(attributes)) {
        auto parts = components(attr);
        Oid id;
        // The size is tested first because parts[0] and parts[1] are read below; parts after the
        // second are ignored.
        if (parts.size() < 2 || parts[0].constructed() || !parts[0].decode_oid(id))
            continue;
        if (id == qxLogOid)
            decodeLogId(parts[1]);
        else if (id == qxPurgeStateOid)
            decodePurgeState(parts[1]);
        else if (id == qxLogStateOid)
            decodeLogState(parts[1]);
        else if (id == qxLogSeverityOid)
            decodeLogSeverity(parts[1]);
        else if (id == qxPurgeTimeOid)
            decodePurgeTime(parts[1]);
    }
}

// The id is built as text because matches compares it with the id cut from a record's name. The
// integer 5 becomes number:5, which equals the id of logId=number:5/logRecordId=number:17.
void CPurgeRule::decodeLogId(const Asn1Value& value) {
    if (value.empty() || value.constructed())
        return;
    std::uint32_t n;
    std::string text;
    if (value.tag() == TAG_INT) {
        if (value.decode_unsigned(n))
            logId_ = "number:" + std::to_string(n);
    } else if (is_string_tag(value.tag()) && value.decode_string(text)) {
        logId_ = "string:\"" + text + "\"";
    }
}

// ok separates a list from any other value: an empty constructed value is a good, empty list.
// Components that are not decodable integers are skipped.
std::vector<std::int32_t> CPurgeRule::integers(const Asn1Value& value, bool& ok) {
    std::vector<std::int32_t> out;
    ok = value.constructed();
    for (const auto& c : components(value)) {
        std::int32_t n;
        if (c.tag() == TAG_INT && c.decode_int(n))
            out.push_back(n);
    }
    return out;
}

void CPurgeRule::decodeLogSeverity(const Asn1Value& value) {
    bool ok;
    auto list = integers(value, ok);
    // An empty list replaces the old one and lifts the severity restriction; a value that is no
    // list changes nothing.
    if (ok)
        severities_ = std::move(list);
}

void CPurgeRule::decodeLogState(const Asn1Value& value) {
    bool ok;
    auto list = integers(value, ok);
    // Storing an empty list here makes matchesStateTime go by the event time instead.
    if (ok)
        states_ = std::move(list);
}

void CPurgeRule::decodePurgeState(const Asn1Value& value) {
    std::int32_t n;
    // The object's 0 means "not applied", which the field holds as 1.
    if (value.tag() == TAG_INT && value.decode_int(n))
        purgeState_ = n == 0 ? 1 : 0;
}

// An age of 0 differs from no age: with 0 a time equal to the tick is old enough, without an age
// no time is.
void CPurgeRule::decodePurgeTime(const Asn1Value& value) {
    std::uint32_t n;
    if (value.tag() == TAG_INT && value.decode_unsigned(n))
        purgeTime_ = n;
}

bool CPurgeRule::oldEnough(LogTime time) const {
    // In 64 bits: a time plus an age near 2^32 neither wraps nor passes for old.
    return purgeTime_ && now_ - time >= static_cast<LogTime>(*purgeTime_);
}

// setCurrentTime must have been called for this tick. The purge state and decoded() are not
// consulted here, so the caller has to check them.
bool CPurgeRule::matches(const CLogRecord* record) const {
    return record && record->getLogId() == logId_ && matchesSeverity(record) &&
           matchesStateTime(record);
}

bool CPurgeRule::matchesSeverity(const CLogRecord* record) const {
    if (severities_.empty())
        return true;
    // The rule holds plain integers, so the numbers behind LogSeverity must stay those used in the
    // rule objects.
    auto s = static_cast<std::int32_t>(record->severity());
    return std::find(severities_.begin(), severities_.end(), s) != severities_.end();
}

bool CPurgeRule::matchesStateTime(const CLogRecord* record) const {
    if (states_.empty())
        return oldEnough(record->eventTime());
    const bool cleared = record->clearState() == ClearState::cleared;
    const bool acked = record->ackState() == AckState::acknowledged;
    // The listed states are alternatives: the first one that holds is enough.
    for (std::int32_t s : states_) {
        switch (s) {
        case 0:
            if (cleared && oldEnough(record->clearTime()))
                return true;
            break;
        case 1:
            if (acked && oldEnough(record->ackTime()))
                return true;
            break;
        // Both times must be old enough, so the later one decides. At tick 1000 with age 300,
        // cleared at 600 and acknowledged at 800 fails here, since 1000 - 800 is 200, though state
        // 0 would match.
        case 2:
            if (cleared && acked && oldEnough(record->clearTime()) && oldEnough(record->ackTime()))
                return true;
            break;
        // An unknown state matches nothing by itself; a list of only such states does not fall
        // back to the event time.
        default:
            break;
        }
    }
    return false;
}
