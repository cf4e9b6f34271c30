// The value functions that mpa_utils and their request-engine twins in mitutils share; the
// source name fills the "Failed ... in %s line %d" texts of the unit that calls them.
#pragma once

#include "vqa/arrays.h"
#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <vector>

namespace cmis_detail {

bool make_ava(const Oid& attr_id, const Asn1Value& value, Asn1Value& out);
bool break_up_ava(const Asn1Value& ava, Oid& attr_id, Asn1Value& attr_val, const char* source);
bool parse_mod_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values,
                         I32Array& operators);
bool parse_cr_attr_list(const Asn1Value& list, OidArray& ids, Asn1ValueArray& values,
                        const char* source);
bool make_attr_resp_list(const OidArray& ids, const Asn1ValueArray& values, Asn1Value& out);
unsigned hash_oi(const Asn1Value* oi);
int diff_ois(const Asn1Value* a, const Asn1Value* b);

// The relative names of a [2] or [4] name, in order; false when it cannot be walked.
bool rdns_of(const Asn1Value& name, std::vector<Asn1Value>& rdns);
// SEQUENCE { ENUMERATED 1, [1] { [0] id ... }, entries } with the entries already built.
bool chginfo_outer(const OidArray& ids, const Asn1Value& entries, Asn1Value& out);

} // namespace cmis_detail
