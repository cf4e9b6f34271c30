// Keys that index an object's subordinates by relative name: two relative names get the same
// key exactly when dn_rdn_equal holds for them (character strings by content whatever their
// string type, SETs in any order), so that a lookup among many subordinates needs no scan.
#pragma once

#include "vqa/asn1_value.h"

#include <string>

namespace mis {

// The key of a relative name; false when it does not read as SET OF { identifier, value }.
bool rdn_key(const Asn1Value& rdn, std::string& key);

} // namespace mis
