// Pieces the set and create operations share: the attribute list of their replies, the reply
// type and error information of a failure code, an answer given from the main loop after the
// start has returned, the access check of each Java object a scoped operation reaches, and the
// add and remove of values in a multi-valued attribute.
#pragma once

#include "torq_remote.h"

#include "vqa/arrays.h"
#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cstdint>
#include <string>
#include <vector>

namespace javagw {

// The [6] attribute list of a set or create reply; empty values are left out. False with a
// failure pending when it cannot be built.
bool make_resp_list(const std::vector<Oid>& ids, const Asn1ValueArray& values, Asn1Value& out);

// The values a set or create sent, back as ASN.1 values for its reply. A text value without a
// text is the empty string (or octets), which the conversion alone would refuse; another
// single value without a text is left empty, out of the reply.
bool echo_values(const std::vector<std::string>& types, const ToJava::TextLists& values,
                 Asn1ValueArray& out);

// The reply type of a failure code and the error information it carries (the gateway's remote
// error with its text for the codes 200 to 204 and the unknown ones; empty otherwise).
MessType error_reply_of(std::int32_t code, Asn1Value& info);

// The error information of the agent's refusal `code` of one attribute: the identifier for
// noSuchAttribute (a read-only attribute among them), the attribute with its value for
// invalidAttributeValue. False, `info` untouched, for any other code.
bool attribute_refusal_info(std::int32_t code, const Oid& id, const Asn1Value& value,
                            Asn1Value& info);

// Answers `op` with its `status` through the response queue: its call_done runs from the main
// loop once the start that called this has returned. False when there is no response queue.
bool answer_later(Remote* op, std::int32_t code);

// Whether the request may reach the Java object `instance` of class `oc`; always true for a
// request the access-control engine granted in full.
bool may_reach(PendingRequest* req, const Asn1Value& oc, const Asn1Value& instance);

// Modify operators of a modification list.
enum : std::int32_t { MOD_REPLACE = 0, MOD_ADD = 1, MOD_REMOVE = 2, MOD_DEFAULT = 3 };

// True for the Java types of multi-valued attributes (the arrays).
bool is_array_type(const std::string& java_type);

// The new value of a multi-valued attribute of `java_type` after adding (`op` MOD_ADD) or
// removing (MOD_REMOVE) `given` to or from `current`. Values are compared as the ASN.1 values
// they stand for, so "1.0" and "1" are one REAL. False when a text cannot be converted.
bool modify_values(const std::string& java_type, std::int32_t op, const ToJava::TextList& current,
                   const ToJava::TextList& given, ToJava::TextList& out);

// The error information of a setListError refusing the modifier `op` of `attribute`.
bool invalid_operator_info(const Oid& attribute, std::int32_t op, Asn1Value& info);

// The set list error's type.
inline constexpr MessType SET_LIST_ERR = 22;
inline constexpr MessType NO_SUCH_ATTRIBUTE_ERR = 19;
inline constexpr MessType INVALID_FILTER_ERR = 18;

} // namespace javagw
