// Distinguished names as the platform writes them: one relative name per '/', read into an
// object instance value (fdn2oi) and written back in the normal form (oi2fdn), and names
// compared relative name by relative name whatever text or BER form they came in.
//
// Instance values are CMIP ObjectInstance choices: [2] distinguishedName (SEQUENCE OF RDN),
// [4] localDistinguishedName (the same, below the local system). An RDN is a SET OF
// SEQUENCE { attribute OBJECT IDENTIFIER, value }.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr Asn1Tag TAG_DN = TAG_CONT(2);       // distinguishedName
inline constexpr Asn1Tag TAG_NONSPEC = TAG_CONT(3);  // nonSpecificForm
inline constexpr Asn1Tag TAG_LOCAL_DN = TAG_CONT(4); // localDistinguishedName

// The X.721 systemId attribute, first relative name of every full name.
extern const Oid dn_system_id_oid;

// The local system's name: local names (no systemId RDN) are names below it, and oi2fdn writes
// names below it in the local form.
void dn_set_local_system(std::string_view host);
const std::string &dn_local_system();
// SET { SEQUENCE { systemId, GraphicString host } } of the local system.
Asn1Value dn_local_system_rdn();

// Attribute labels. A resolver answers a label (with its document, empty when unqualified) by
// its OID and an OID by its bare label; a name registry plugs in here. Labels added with
// dn_add_label are tried first, so programs that know only a few naming attributes need nothing
// else. An attribute may also be written as its dotted OID or braced "{1 2 3}" numbers.
struct DnLabelResolver {
    std::function<bool(std::string_view document, std::string_view label, Oid &out)> to_oid;
    std::function<std::string(const Oid &oid)> to_label; // empty when unknown
};
void dn_set_label_resolver(DnLabelResolver resolver);
void dn_add_label(std::string_view label, const Oid &oid);

// Reads a name text. A leading '/' makes a full name ("/" alone is the root); otherwise it is a
// local name, made full with the local system's RDN when the local system is known ([4] when
// not). Empty on malformed text; `error`, when given, then says why.
Asn1Value fdn2oi(std::string_view text, std::string *error = nullptr);
// The normal text: the local form for names below the local system, the full form otherwise
// (and for the local system itself). Empty for a value that is not an instance name.
std::string oi2fdn(const Asn1Value &instance);
// The formal (value-notation) text of a name text: "{ {{attr, value}}, ... }", one braced
// relative name per '/', values kept as written; "/" alone gives "{ }". Empty when the text is
// no readable name.
std::string fdn2formal(std::string_view fdn);

// The relative names of an instance, full: a [4] name gets the local system's RDN in front.
// False when the value is not a readable [2] or [4] name (or a bare SEQUENCE OF RDN).
bool dn_rdns(const Asn1Value &instance, std::vector<Asn1Value> &rdns);
// Builds the [2] name of relative names.
Asn1Value dn_from_rdns(const std::vector<Asn1Value> &rdns);

// Two relative names naming the same thing: the same attribute assertions, in any order, whose
// values are equal (character strings compare by content whatever their string type).
bool dn_rdn_equal(const Asn1Value &a, const Asn1Value &b);
// Two instances naming the same object.
bool dn_equal(const Asn1Value &a, const Asn1Value &b);
// A text that two instances share exactly when dn_equal holds for them, for hashed look-ups;
// empty when the value is not a readable name (dn_equal holds for no such value).
std::string dn_key(const Asn1Value &instance);
// `prefix` names `name` or one of its superiors.
bool dn_is_prefix(const Asn1Value &prefix, const Asn1Value &name);

// Values compared as naming values and attribute values are: character strings by content,
// SETs in any order, everything else byte for byte after its tag.
bool dn_value_equal(const Asn1Value &a, const Asn1Value &b);
