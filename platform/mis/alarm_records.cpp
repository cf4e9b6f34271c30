// Alarm records: their standing alarms and the qxAlarmRecordChange events that report how the
// counts of their managed objects change.
#include "mis/alarm_records.h"

#include "mis/cmis_request.h"
#include "mis/mis_names.h"
#include "vqa/gentime.h"

#include <algorithm>

namespace mis {

namespace {

// The record's perceived severity, or -1 when it has none that reads.
std::int32_t severity_of(const ManagedObject& record) {
    const Asn1Value* v = record.find(names::perceived_severity);
    std::int32_t n = -1;
    // Either encoding of the number is taken, enumeration or plain integer. A constructed or
    // undecodable value gives -1 just as a missing attribute does, so callers need only test for a
    // negative number.
    if (!v || v->constructed() || !(v->decode_enum(n) || v->decode_int(n))) {
        return -1;
    }
    return n;
}

bool same_object(const Asn1Value& a, const Asn1Value& b) {
    // By the bytes: the topology store maps each encoding to its own id.
    return a.encoding() == b.encoding();
}

} // namespace

std::optional<AlarmStanding> alarm_standing(const ManagedObject& record) {
    const Asn1Value* moi = record.find(names::managed_object_instance);
    std::int32_t severity = severity_of(record);
    // The upper test also guards the arrays: the severity later indexes AlarmDeltas, whose slots
    // run from 0 to 4, so 5 must not get through.
    if (!moi || moi->empty() || severity < 0 || severity >= counted_severities) {
        return std::nullopt;
    }
    return AlarmStanding{*moi, severity};
}

Asn1Value alarm_record_change_info(const Asn1Value& managed_object, std::int32_t severity_now,
                                   const std::string& system_name, std::int32_t mo_id,
                                   const AlarmDeltas& deltas) {
    Asn1Value system_attr, name, id, severity;
    system_attr.encode_oid(TAG_OID, names::system_id);
    name.encode_string(TAG_GRAPHSTR, system_name);
    id.encode_int(TAG_INT, mo_id);
    severity.encode_enum(TAG_ENUM, severity_now);
    Asn1Value counts =
        constructed_value(TAG_SEQ, {constructed_value(TAG_SEQ, {system_attr, name}), id});
    for (int s = 0; s < counted_severities; ++s) {
        if (deltas[s] != 0) {
            Asn1Value d;
            d.encode_int(TAG_INT, deltas[s]);
            // The context tag is the severity itself, which tells the reader whose count each
            // difference changes: deltas {0, 0, -1, 1, 0}, major to minor, become [2] -1 and [3]
            // 1.
            d.make_explicit_tagged(TAG_CONT(s));
            counts.add_component(d);
        }
    }
    Asn1Value change = constructed_value(
        TAG_SEQ, {managed_object, severity, constructed_value(TAG_SEQ, {counts})});
    return constructed_value(TAG_SEQ, {constructed_value(TAG_CONT(2), {change})});
}

// Compares what the record counted at the last event, kept in standing_, with what it counts in
// the tree now, and turns the difference into events. The stored standing moves on only when each
// of these events could be built.
std::vector<MessagePtr> AlarmRecords::on_tree_event(const MoEvent& event, const MoTree& tree) {
    std::vector<MessagePtr> out;
    if (!is_alarm_record_ || !is_alarm_record_(event.cls)) {
        return out;
    }
    const DataUnit key = event.oi.encoding();
    std::optional<AlarmStanding> before, after;
    if (auto it = standing_.find(key); it != standing_.end()) {
        before = it->second;
    }
    const ManagedObject* record = tree.find(event.oi);
    std::int32_t severity_now = record ? severity_of(*record) : -1;
    // Without the test of the event type a deleted record, still found in the tree, would seem to
    // go on counting. Its severity has been read above all the same, so the deletion's event can
    // carry it.
    if (record && !(event.event_type == object_deletion_oid)) {
        after = alarm_standing(*record);
    }
    AlarmDeltas gone{}, come{};
    if (before) {
        gone[before->severity] = -1;
    }
    if (after) {
        come[after->severity] = 1;
    }
    // On one managed object a move between severities is a single event with both differences:
    // critical (1) to minor (3) gives {0, -1, 0, 1, 0}. An unchanged severity gives no event.
    if (before && after && same_object(before->managed_object, after->managed_object)) {
        if (before->severity != after->severity) {
            AlarmDeltas both = gone;
            both[after->severity] += 1;
            out.push_back(change_event(event, after->managed_object, severity_now, both));
        }
    } else {
        // Here the record counts on one side only, or has passed to another managed object. The
        // old object then loses its alarm in one event and the new one gains it in a second.
        if (before) {
            out.push_back(change_event(event, before->managed_object, severity_now, gone));
        }
        if (after) {
            out.push_back(change_event(event, after->managed_object, severity_now, come));
        }
    }
    // A change the applications were not told of is not taken as made: a later report stays
    // consistent with what they counted.
    if (std::find(out.begin(), out.end(), nullptr) != out.end()) {
        out.erase(std::remove(out.begin(), out.end(), nullptr), out.end());
        return out;
    }
    // A record that counts nothing has no entry, so at its next event a missing key means that
    // nothing was counted before.
    if (after) {
        standing_[key] = *after;
    } else {
        standing_.erase(key);
    }
    return out;
}

// Null when the id or the message cannot be had, which makes the caller keep the old standing.
MessagePtr AlarmRecords::change_event(const MoEvent& event, const Asn1Value& managed_object,
                                      std::int32_t severity_now, const AlarmDeltas& deltas) {
    std::int32_t id = ids_ ? ids_(managed_object) : -1;
    if (id < 0) {
        return nullptr; // the id source has said why
    }
    MessagePtr m(Message::new_message(EVENT_REP));
    if (!m) {
        return nullptr;
    }
    Asn1Value type;
    type.encode_oid(TAG_CONT(6), names::alarm_record_change);
    m->set_mode(MODE_UNCONFIRMED);
    m->set_oc(oc_value(event.cls));
    m->set_oi(event.oi);
    m->set_event_type(type);
    m->set_event_time(getGeneralizedTime(TAG_CONT(5)));
    // A record gone from the tree, or without a readable severity, is reported as 5, cleared; -1
    // is internal and must not go out.
    m->set_event_info(alarm_record_change_info(managed_object, severity_now < 0 ? 5 : severity_now,
                                               system_name_, id, deltas));
    return m;
}

} // namespace mis
