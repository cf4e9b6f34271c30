// Small readers shared by the record and rule decoders.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <vector>

namespace logtrim_detail {

// An OID text written in the code, known to parse.
inline Oid oid(const char* text) {
    return *Oid::parse(text);
}

// The components of a constructed value up to the first that does not read; none for an
// empty or primitive value.
inline std::vector<Asn1Value> components(const Asn1Value& v) {
    std::vector<Asn1Value> out;
    components_of(v, out);
    return out;
}

} // namespace logtrim_detail
