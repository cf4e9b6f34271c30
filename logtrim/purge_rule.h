// A purge rule as the daemon holds it (CPurgeRule): the decoded copy of one qxPurgeLog object
// of the MIS, naming a log and which of its records may be deleted, and the test of a record
// against it.
#pragma once

#include "log_record.h"

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class Image;

class CPurgeRule {
public:
    // A rule from a booted image of a rule object.
    explicit CPurgeRule(Image& image);
    // A rule with only its name, to look a rule up by.
    explicit CPurgeRule(std::string name) : name_(std::move(name)) {}
    CPurgeRule(const CPurgeRule&) = default;
    // Every field but the tick time.
    CPurgeRule& operator=(const CPurgeRule& other);

    bool operator==(const CPurgeRule& other) const { return name_ == other.name_; }

    // Applies an attribute list (components SEQUENCE { identifier, value }); other attributes
    // are passed over.
    void decodeValues(const Asn1Value& attributes);
    // Decoders of one attribute value each; a value that does not decode leaves the field.
    void decodeLogId(const Asn1Value& value);
    void decodeLogSeverity(const Asn1Value& value);
    void decodeLogState(const Asn1Value& value);
    void decodePurgeState(const Asn1Value& value);
    void decodePurgeTime(const Asn1Value& value);

    void setCurrentTime(LogTime now) { now_ = now; }
    bool matches(const CLogRecord* record) const;
    bool matchesSeverity(const CLogRecord* record) const;
    bool matchesStateTime(const CLogRecord* record) const;

    const std::string& getName() const { return name_; }
    std::string getLogId() const { return logId_; }
    // 0 when the rule is applied, 1 when not.
    std::int32_t getPurgeState() const { return purgeState_; }
    // Whether the rule names a log and an age: a rule without them is never applied, so that
    // an object that did not decode deletes nothing.
    bool decoded() const { return !logId_.empty() && purgeTime_.has_value(); }

    const std::vector<std::int32_t>& severities() const { return severities_; }
    const std::vector<std::int32_t>& states() const { return states_; }

    static const Oid qxLogOid;
    static const Oid qxPurgeStateOid;
    static const Oid qxLogStateOid;
    static const Oid qxLogSeverityOid;
    static const Oid qxPurgeTimeOid;

private:
    // A time is old enough when it lies purgeTime seconds or more before the tick.
    bool oldEnough(LogTime time) const;
    static std::vector<std::int32_t> integers(const Asn1Value& value, bool& ok);

    std::string name_;
    std::string logId_;
    // Off until the object says otherwise.
    std::int32_t purgeState_ = 1;
    std::vector<std::int32_t> severities_;
    std::vector<std::int32_t> states_;
    std::optional<std::uint32_t> purgeTime_;
    LogTime now_ = 0;
};
