// Small builders of the BER values the purge daemon's tests feed it.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <string>

namespace logtrim_test {

inline Asn1Value integer(std::int32_t n, Asn1Tag tag = TAG_INT) {
    Asn1Value v;
    if (tag == TAG_ENUM)
        v.encode_enum(tag, n);
    else
        v.encode_int(tag, n);
    return v;
}

inline Asn1Value text(const std::string& s, Asn1Tag tag = TAG_GRAPHSTR) {
    Asn1Value v;
    v.encode_string(tag, s);
    return v;
}

inline Asn1Value null_value(Asn1Tag tag = TAG_NULL) {
    Asn1Value v;
    v.encode_null(tag);
    return v;
}

inline Asn1Value constructed(Asn1Tag tag, std::initializer_list<Asn1Value> items) {
    Asn1Value v;
    v.start_construct(tag);
    for (const auto& i : items)
        v.add_component(i);
    return v;
}

inline Asn1Value oid_value(const Oid& id) {
    Asn1Value v;
    v.encode_oid(TAG_OID, id);
    return v;
}

// SEQUENCE { identifier, value }
inline Asn1Value attribute(const Oid& id, const Asn1Value& value) {
    return constructed(TAG_SEQ, {oid_value(id), value});
}

// Local time of a calendar date, as the daemon reads its texts.
inline std::int64_t local(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

} // namespace logtrim_test
