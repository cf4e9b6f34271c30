// CMIS filters over the emulator's objects: item, and, or, not; every item kind.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <vector>

namespace mis {

class ManagedObject;

enum class FilterResult { FAIL, PASS, INVALID };

// An empty filter passes every object. An item on an attribute the object lacks is false, as is
// one on an attribute of `withheld` (values no manager may learn, not even by a filter's test).
FilterResult evaluate_filter(const Asn1Value &filter, const ManagedObject &object,
                             const std::vector<Oid> *withheld = nullptr);

// The same on attribute values given by a lookup, for event reports: `lookup` answers the value
// of an attribute or null.
class AttributeLookup {
public:
    virtual ~AttributeLookup() = default;
    virtual const Asn1Value *value(const Oid &id) const = 0;
};
FilterResult evaluate_filter(const Asn1Value &filter, const AttributeLookup &lookup);

} // namespace mis
