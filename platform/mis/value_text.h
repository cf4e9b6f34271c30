// Value texts for the emulator and its client where no ASN.1 type guides them: a small untyped
// value notation, and CMIS filters in the platform's filter notation
// ("item:equality:{objectClass,\"RU VIR\":cmipAgent}", "or:{}", "and:{ ... }", "not: ...").
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <string>
#include <string_view>

namespace mis {

// Untyped value notation:
//   "text"            GraphicString           'hex'H, 0xhex   OCTET STRING
//   123, -5           INTEGER                 TRUE, FALSE     BOOLEAN
//   NULL              NULL                    {1 3 6 1}       OBJECT IDENTIFIER
//   label, "doc":label  the OID of a registered label
//   {v, v, ...}       SEQUENCE                set:{v, ...}    SET
//   [n]v              v explicitly tagged [n] [n]:v implicitly retagged (primitive or not)
//   alt:v             a CHOICE alternative: v itself (untagged choices)
//   ber:HEX           a whole encoding, in hex
// Empty on failure, with `error` saying where.
Asn1Value parse_value_text(std::string_view text, std::string &error);

// The text of a value in the same notation (read back to the same encoding where it can).
// Strings that are not printable text print as 'HEX'H.
std::string format_value_text(const Asn1Value &value);
// Whether the bytes are text a terminal shows as it is: no control characters, and UTF-8.
bool printable_text(std::string_view s);
// The value's whole encoding as "ber:HEX", which parse_value_text reads back exactly; empty
// for the empty value.
std::string format_ber_text(const Asn1Value &value);

// A CMISFilter from its text; empty with `error` on failure.
Asn1Value parse_filter_text(std::string_view text, std::string &error);

// The OID of a label known to the name registry or the DN labels, or of dotted or braced
// numbers; false when none.
bool resolve_label(std::string_view text, Oid &out);

} // namespace mis
