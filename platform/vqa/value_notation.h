// ASN.1 value notation: text to encoding for a type of the module set, the decoded form of an
// encoding walked along its type, and that form back to text. Asn1Type is the public face.
#pragma once

#include "vqa/asn1_module.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Format flags: an OBJECT IDENTIFIER with a registered label is written as the label; the
// CHOICE alternative of the outermost value is written (nested ones always are).
inline constexpr unsigned long FMT_OID_LABELS = 0x01;
inline constexpr unsigned long FMT_CHOICE_LABEL = 0x02;

// Labels of object identifiers ("Doc":label or bare label) as value notation resolves them.
bool find_label_oid(std::string_view label, Oid& out);
std::string label_of_oid(const Oid& oid); // empty when none is registered

// One value decoded along its type.
struct Asn1Decoded {
    Asn1Kind kind = KIND_NONE; // of the underlying type; KIND_ANY for an unresolved open type
    std::int64_t integer = 0;  // INTEGER, ENUMERATED, BOOLEAN (0/1)
    double real = 0;
    std::string bytes; // strings, OCTET STRING, time texts; BIT STRING: unused-bit count first
    Oid oid;
    std::string alt;                    // CHOICE: the alternative, whose value is items[0]
    std::vector<Asn1Decoded> items;     // components (in the type's order) or elements
    std::vector<std::string> names;     // the component name of each item (empty for elements)
    bool foreign = false;               // KIND_ANY: not of the syntax registered for it
    Asn1Value raw;                      // this value's own encoding
    const Asn1TypeNode* type = nullptr; // the underlying type node (null for KIND_ANY)
};

// Text to encoding. `context` is the module unqualified type names in open-type values are
// looked up in. On failure the result is empty and `error` says what and where.
Asn1Value parse_value_notation(const Asn1TypePtr& type, std::string_view text,
                               const std::string& context, std::string& error);

// Encoding to its decoded form; false with `error` when the value does not fit the type.
// `any_outer_tag` accepts whatever outermost tag the value carries (it was retagged);
// `lenient_open_types` keeps an open value that is not of its registered syntax as a whole
// encoding (for showing it) instead of failing.
bool decode_value(const Asn1TypePtr& type, const Asn1Value& value, Asn1Decoded& out,
                  std::string& error, bool any_outer_tag = false, bool lenient_open_types = false);

// The decoded form as value notation that parse_value_notation reads back to the same encoding.
std::string format_decoded(const Asn1Decoded& value, unsigned long flags);

// Matching on decoded forms: SET OF and SET are compared without regard to order.
bool decoded_equivalent(const Asn1Decoded& a, const Asn1Decoded& b);
// <0, 0, >0 as a orders before, equal to, after b (numbers by value, texts by octets).
int decoded_order(const Asn1Decoded& a, const Asn1Decoded& b);
