// Alarm records of the emulator's logs and what they count: a record of class alarmRecord (or
// a class derived from it) counts one alarm of its perceived severity on its managed object
// until that severity is cleared. Whenever a record is created, changed or deleted, the change
// in these counts goes out as a qxAlarmRecordChange event report on the record, which only the
// applications asking for all alarm records receive.
#pragma once

#include "mis/mo_tree.h"
#include "vqa/message.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mis {

// X.733 perceived severities that count: 0 indeterminate, 1 critical, 2 major, 3 minor,
// 4 warning (5, cleared, counts nothing).
inline constexpr int counted_severities = 5;
using AlarmDeltas = std::array<std::int32_t, counted_severities>;

// What one record counts: one alarm of `severity` on `managed_object` (its encoded instance).
struct AlarmStanding {
    Asn1Value managed_object;
    int severity = 0;
};

// The standing of a record; none when it names no managed object or its severity is cleared
// or unreadable.
std::optional<AlarmStanding> alarm_standing(const ManagedObject& record);

// The event information of a qxAlarmRecordChange: SEQUENCE { [2] SEQUENCE OF SEQUENCE {
// managed object, perceived severity now, SEQUENCE OF SEQUENCE { SEQUENCE { systemId,
// system name }, managed-object id, [n] EXPLICIT INTEGER difference ... } } }, a difference
// only for each severity whose count changed.
Asn1Value alarm_record_change_info(const Asn1Value& managed_object, std::int32_t severity_now,
                                   const std::string& system_name, std::int32_t mo_id,
                                   const AlarmDeltas& deltas);

class AlarmRecords {
public:
    // Whether a class is an alarm record class; the id of a managed object's encoded instance
    // in the topology store's name-to-id mapping (negative when it cannot be had).
    using ClassTest = std::function<bool(const Oid& cls)>;
    using IdSource = std::function<std::int32_t(const Asn1Value& managed_object)>;

    AlarmRecords(ClassTest is_alarm_record, IdSource ids, std::string system_name)
        : is_alarm_record_(std::move(is_alarm_record)), ids_(std::move(ids)),
          system_name_(std::move(system_name)) {}

    // The events that a creation, change or deletion reported by the tree makes: none unless
    // the object is an alarm record whose counts changed; one per managed object concerned.
    // The tree still holds a deleted object while it reports the deletion.
    std::vector<MessagePtr> on_tree_event(const MoEvent& event, const MoTree& tree);

private:
    MessagePtr change_event(const MoEvent& event, const Asn1Value& managed_object,
                            std::int32_t severity_now, const AlarmDeltas& deltas);

    ClassTest is_alarm_record_;
    IdSource ids_;
    std::string system_name_;
    std::map<DataUnit, AlarmStanding> standing_; // by the record's encoded name
};

} // namespace mis
