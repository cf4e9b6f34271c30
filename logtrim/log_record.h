// The purge daemon's copies of alarm-log records (CLogRecord), built from the MIS's creation
// and attribute-change events or from rows of the log database; the logs that some purge rule
// names (CActiveLog); and the records chosen for deletion (CPurgeRecord), whose destruction
// deletes the record object through the MIS.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"
#include "vqa/waiter.h"

#include <cstdint>
#include <memory>
#include <string>

class Image;

class CurrentEvent;

enum class LogSeverity : std::int32_t {
    indeterminate = 0,
    critical = 1,
    major = 2,
    minor = 3,
    warning = 4,
    cleared = 5,
    other = 6
};
enum class AckState : std::int32_t { unacknowledged = 0, acknowledged = 1, other = 2 };
enum class ClearState : std::int32_t { uncleared = 0, cleared = 1, other = 2 };

// Seconds since the epoch, in 64 bits so that no time wraps.
using LogTime = std::int64_t;

class CLogRecord {
public:
    // A record made from an event that lacks some attributes keeps these: states that no rule
    // condition accepts, no times, an unknown severity, and an event time of its making.
    CLogRecord();
    explicit CLogRecord(std::string name);
    CLogRecord(std::string name, LogTime eventTime, LogSeverity severity, AckState ackState,
               LogTime ackTime, ClearState clearState, LogTime clearTime);

    bool operator==(const CLogRecord& other) const { return name_ == other.name_; }

    const std::string& getLogRecDN() const { return name_; }
    // The name cut at its last "/", then everything up to its last "=" dropped:
    // logId=number:5/logRecordId=number:17 gives number:5.
    std::string getLogId() const;

    // Fills the record from an object-creation event: its name and the attributes it carries.
    void decodeAttributes(CurrentEvent& event);
    // Applies an attribute-value-change event; the name stays.
    void decodeChangedAttributes(CurrentEvent& event);
    // The same two on the event's name and information value (for callers without an event).
    void decodeAttributes(const std::string& name, const Asn1Value& info);
    void decodeChangedAttributes(const Asn1Value& info);

    // The first SET among the components of an event's information; empty when none.
    static Asn1Value getAttrList(const Asn1Value& info);
    // A GeneralizedTime text (YYYYMMDDhhmmss, anything after it ignored) as local time; 0 for
    // an empty or unreadable text.
    static LogTime getTime(const std::string& text);

    AckState ackState() const { return ackState_; }
    LogTime ackTime() const { return ackTime_; }
    ClearState clearState() const { return clearState_; }
    LogTime clearTime() const { return clearTime_; }
    LogTime eventTime() const { return eventTime_; }
    LogSeverity severity() const { return severity_; }

    static const Oid ackStateOid;
    static const Oid ackTimeOid;
    static const Oid clearStateOid;
    static const Oid clearTimeOid;
    static const Oid severityOid;
    static const Oid eventTimeOid;

private:
    void decodeValue(const Oid& id, const Asn1Value& value);
    void decodeAckState(const Asn1Value& value);
    void decodeClearState(const Asn1Value& value);
    void decodeSeverity(const Asn1Value& value);
    void decodeAckTime(const Asn1Value& value);
    void decodeClearTime(const Asn1Value& value);
    void decodeEventTime(const Asn1Value& value);

    std::string name_;
    AckState ackState_ = AckState::other;
    LogTime ackTime_ = 0;
    ClearState clearState_ = ClearState::other;
    LogTime clearTime_ = 0;
    LogTime eventTime_ = 0;
    LogSeverity severity_ = LogSeverity::other;
};

// A log that purge rules name, with how many of them do.
class CActiveLog {
public:
    explicit CActiveLog(std::string name) : name_(std::move(name)) {}
    bool operator==(const CActiveLog& other) const { return name_ == other.name_; }
    const std::string& name() const { return name_; }
    int count = 1;

private:
    std::string name_;
};

// A record chosen at a purge tick. Destroying it deletes the record object through the MIS,
// waiting for the answer in a nested dispatcher pass, unless its deletion was started without
// waiting (`start`). The outcome is not looked at: the MIS's deletion event takes the record
// out of the daemon's table, and a record not deleted is chosen again at the next tick.
class CPurgeRecord {
public:
    explicit CPurgeRecord(std::string name);
    ~CPurgeRecord();
    CPurgeRecord(const CPurgeRecord&) = delete;
    CPurgeRecord& operator=(const CPurgeRecord&) = delete;
    const std::string& name() const { return name_; }

    // Sends the deletion and returns at once; false when it could not be sent (the session is
    // gone).
    bool start();
    // Started and not answered yet.
    bool pending() const { return waiter_.pending(); }
    // Drops the answer of a started deletion, if any is still to come, and what it held.
    void finish();

private:
    std::string name_;
    bool started_ = false;
    std::unique_ptr<Image> image_; // while a deletion started without waiting runs
    Waiter waiter_;
};
