// getGeneralizedTime: the current time as a GeneralizedTime value (UTC, "YYYYMMDDhhmmss.0Z").
#pragma once

#include "vqa/asn1_value.h"

#include <ctime>

// The current time under `tag` (an event report's eventTime is [5] IMPLICIT GeneralizedTime:
// TAG_CONT(5)); the empty value when it cannot be encoded.
inline Asn1Value getGeneralizedTime(Asn1Tag tag = TAG_GENTIME) {
    Asn1Value v;
    if (!v.encode_gentime(tag, std::time(nullptr)))
        v.clear();
    return v;
}
