// Alarm-log records as the purge daemon keeps them, their decoding from MIS events, and their
// deletion through the MIS.
#include "log_record.h"

#include "asn1_parts.h"
#include "vqa/image.h"
#include "vqa/platform.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using logtrim_detail::components;
using logtrim_detail::oid;

// An attribute identifier: its content octets read as an OID whatever the tag.
bool attribute_id(const Asn1Value& v, Oid& id) {
    // A constructed value is refused because its content is made of further components, not the
    // octets of an OID. The caller may use `id` only when this returns true.
    return !v.constructed() && v.decode_oid(id);
}

// An INTEGER, or an ENUMERATED as the X.721 severity is.
bool small_number(const Asn1Value& v, std::int32_t& n) {
    if (v.constructed())
        return false;
    // The tag decides which reader runs, and a value with another tag is refused. The decoders
    // below then leave the field they were to fill as it was.
    if (v.tag() == TAG_INT)
        return v.decode_int(n);
    if (v.tag() == TAG_ENUM)
        return v.decode_enum(n);
    return false;
}

// The value inside a context-tagged component: explicit tagging wraps it; implicit tagging
// leaves it in place.
Asn1Value inner_value(const Asn1Value& tagged) {
    // An explicit [2] around INTEGER 1 gives the INTEGER; a primitive [2] comes back unchanged,
    // still with its context tag. A constructed value with no readable first component also comes
    // back as it is.
    if (tagged.constructed()) {
        Asn1Value c;
        if (tagged.first_component(c) && !c.empty())
            return c;
    }
    return tagged;
}

} // namespace

// decodeValue compares an incoming identifier with each of these for equality, so a new attribute
// needs a constant here and a branch there.
const Oid CLogRecord::ackStateOid = oid("1.3.6.1.4.1.32473.2.2.2.16.7.1");
const Oid CLogRecord::ackTimeOid = oid("1.3.6.1.4.1.32473.2.2.2.16.7.2");
const Oid CLogRecord::clearStateOid = oid("1.3.6.1.4.1.32473.2.2.2.16.7.5");
const Oid CLogRecord::clearTimeOid = oid("1.3.6.1.4.1.32473.2.2.2.16.7.6");
const Oid CLogRecord::severityOid = oid("2.9.3.2.7.17");
const Oid CLogRecord::eventTimeOid = oid("2.9.3.2.7.13");

CLogRecord::CLogRecord() : eventTime_(std::time(nullptr)) {}

CLogRecord::CLogRecord(std::string name) : name_(std::move(name)), eventTime_(std::time(nullptr)) {}

CLogRecord::CLogRecord(std::string name, LogTime eventTime, LogSeverity severity, AckState ackState,
                       LogTime ackTime, ClearState clearState, LogTime clearTime)
    : name_(std::move(name)), ackState_(ackState), ackTime_(ackTime), clearState_(clearState),
      clearTime_(clearTime), eventTime_(eventTime), severity_(severity) {}

std::string CLogRecord::getLogId() const {
    // The cut at the last slash has to come first. In logId=number:5/logRecordId=number:17 the
    // last "=" belongs to the record id, so without that cut the result would be number:17.
    std::string s = name_;
    if (auto slash = s.rfind('/'); slash != std::string::npos)
        s.erase(slash);
    if (auto eq = s.rfind('='); eq != std::string::npos)
        s.erase(0, eq + 1);
    return s;
}

LogTime CLogRecord::getTime(const std::string& text) {
    if (text.size() < 14)
        return 0;
    // All fourteen places are checked before any is converted, because atoi gives 0 for text that
    // is not a number and a bad field would pass as a real one.
    for (std::size_t i = 0; i < 14; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return 0;
    auto num = [&](std::size_t at, std::size_t n) { return std::atoi(text.substr(at, n).c_str()); };
    std::tm tm{};
    // A tm counts years from 1900 and months from 0: 20240305101500 gives tm_year 124, tm_mon 2
    // and tm_mday 5.
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(4, 2) - 1;
    tm.tm_mday = num(6, 2);
    tm.tm_hour = num(8, 2);
    tm.tm_min = num(10, 2);
    tm.tm_sec = num(12, 2);
    // The text does not say whether summer time applies, so -1 leaves mktime to work it out for
    // the local zone.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // The failure value of mktime becomes 0, which the record uses for "no time".
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<LogTime>(t);
}

Asn1Value CLogRecord::getAttrList(const Asn1Value& info) {
    // Only the first SET counts. The empty value returned when there is none has no components, so
    // both decoding loops then simply do nothing.
    for (const auto& c : components(info))
        if (c.tag() == TAG_SET)
            return c;
    return {};
}

void CLogRecord::decodeAttributes(CurrentEvent& event) {
    decodeAttributes(event.get_objname().str(), event.get_info_raw());
}

void CLogRecord::decodeChangedAttributes(CurrentEvent& event) {
    decodeChangedAttributes(event.get_info_raw());
}

void CLogRecord::decodeAttributes(const std::string& name, const Asn1Value& info) {
    // The name is set before the attributes are looked at, so it is there even when the event
    // carries none. An attribute that cannot be read is passed over and the others are still
    // taken.
    name_ = name;
    for (const auto& attr : components(getAttrList(info))) {
        auto parts = components(attr);
        Oid id;
        if (parts.size() >= 2 && attribute_id(parts[0], id))
            decodeValue(id, parts[1]);
    }
}

void CLogRecord::decodeChangedAttributes(const Asn1Value& info) {
    for (const auto& entry : components(getAttrList(info))) {
        auto parts = components(entry);
        Oid id;
        if (parts.size() < 2 || !attribute_id(parts[0], id))
            continue;
        // { id, [1] old OPTIONAL, [2] new }: the new value is the [2] component.
        const Asn1Value* value = &parts[1];
        // For { id, [1] 0, [2] 1 } the second part is the old value, so the third is used; for {
        // id, [2] 1 } the second part is already the new one. An entry with only an old value
        // changes nothing.
        if (parts[1].tag() == TAG_CONT(1)) {
            if (parts.size() < 3)
                continue;
            value = &parts[2];
        }
        // Taking off the [2] wrapper gives decodeValue the same shape of value as a creation event
        // does, so both kinds of event share the decoders.
        decodeValue(id, inner_value(*value));
    }
}

void CLogRecord::decodeValue(const Oid& id, const Asn1Value& value) {
    if (id == ackStateOid)
        decodeAckState(value);
    else if (id == clearStateOid)
        decodeClearState(value);
    else if (id == ackTimeOid)
        decodeAckTime(value);
    else if (id == clearTimeOid)
        decodeClearTime(value);
    else if (id == eventTimeOid)
        decodeEventTime(value);
    else if (id == severityOid)
        decodeSeverity(value);
}

// A number other than 0 or 1 becomes `other`, while a value that is not a number at all keeps the
// state already held. The clear state follows the same rule.
void CLogRecord::decodeAckState(const Asn1Value& value) {
    std::int32_t n;
    if (small_number(value, n))
        ackState_ = n == 0   ? AckState::unacknowledged
                    : n == 1 ? AckState::acknowledged
                             : AckState::other;
}

void CLogRecord::decodeClearState(const Asn1Value& value) {
    std::int32_t n;
    if (small_number(value, n))
        clearState_ = n == 0   ? ClearState::uncleared
                      : n == 1 ? ClearState::cleared
                               : ClearState::other;
}

void CLogRecord::decodeSeverity(const Asn1Value& value) {
    std::int32_t n;
    // The range is checked before the cast because 0 to 5 are the enumerators with a meaning of
    // their own: 4 becomes `warning`, 9 becomes `other`.
    if (small_number(value, n))
        severity_ = n >= 0 && n <= 5 ? static_cast<LogSeverity>(n) : LogSeverity::other;
}

namespace {
// A time of the CHOICE { [0] GeneralizedTime, [1] NULL }: true with the time for [0], true with
// 0 for [1], false for anything else.
bool optional_time(const Asn1Value& value, LogTime& out) {
    // The [1] choice means there is no time, so it clears one held before, for instance when an
    // acknowledgement is taken back.
    if (value.tag() == TAG_CONT(1)) {
        out = 0;
        return true;
    }
    if (value.tag() != TAG_CONT(0))
        return false;
    std::string text;
    if (!inner_value(value).decode_string(text))
        return false;
    // A string that reads but holds no valid time still counts as a success and stores 0. `out` is
    // untouched only when the function returns false.
    out = CLogRecord::getTime(text);
    return true;
}
} // namespace

void CLogRecord::decodeAckTime(const Asn1Value& value) {
    (void)optional_time(value, ackTime_);
}

void CLogRecord::decodeClearTime(const Asn1Value& value) {
    (void)optional_time(value, clearTime_);
}

// Unlike the two times above, an event time that cannot be read does not keep the old value: the
// record is dated to now and so counts as new.
void CLogRecord::decodeEventTime(const Asn1Value& value) {
    std::string text;
    if (value.constructed() || !value.decode_string(text))
        text.clear();
    eventTime_ = getTime(text);
    if (eventTime_ == 0)
        eventTime_ = std::time(nullptr);
}

CPurgeRecord::CPurgeRecord(std::string name) : name_(std::move(name)) {}

CPurgeRecord::~CPurgeRecord() {
    // A record whose deletion was started is only tidied up here. Sending a waited deletion as
    // well would ask for the same object twice.
    if (started_) {
        finish();
        return;
    }
    Image image{DataUnit(name_), DataUnit(), Platform::def_platform};
    (void)image.destroy();
}

void CPurgeRecord::finish() {
    // The wait is cancelled before the image goes, since the deletion runs on that image.
    // deletePurgeList calls this and the destructor calls it again, so it has to bear being
    // repeated.
    waiter_.cancel();
    waiter_ = Waiter();
    image_.reset();
}

bool CPurgeRecord::start() {
    // The flag is set before anything is sent, so even a start that fails keeps the destructor
    // from sending a waited deletion. The image is a member because it must outlive this call
    // while the answer is due.
    started_ = true;
    image_ = std::make_unique<Image>(DataUnit(name_), DataUnit(), Platform::def_platform);
    waiter_ = image_->start_destroy(Callback());
    return waiter_.pending();
}
