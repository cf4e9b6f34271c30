// CMIS filters over the emulator's objects: item, and, or, not; every item kind.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cstddef>
#include <string>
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

// The bounds of every filter the MIS keeps (discriminators): at most 32 levels and 4,096
// nodes, an item's value at most 4 KiB, the whole at most 1 MiB. Its nodes in `nodes`; false
// with why in `why` when a bound is passed.
constexpr std::size_t max_filter_value_bytes = 4096;
bool filter_within_bounds(const Asn1Value &filter, std::size_t &nodes, std::string &why);

} // namespace mis
