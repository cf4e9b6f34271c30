// Asn1Type: an ASN.1 type of a named module (the management API's type registry): value notation
// to encoding and back, validation, and the matching operations the CMIS filter evaluator uses.
//
// Types come from ASN.1 module files (load_modules). The first construction of an Asn1Type
// loads the shipped modules from QX_ASN1_MODULES, else the build's module directory, unless
// modules were loaded explicitly before; nothing is read before that.
//
// kind() and base_kind() answer the numbers of Asn1Kind (asn1_module.h): kind() follows type
// references and reports a tagged type as KIND_TAGGED (17); base_kind() looks through tags too.
// SET OF is 9; INTEGER 1, ENUMERATED 2, REAL 15 and BOOLEAN 16 are the numeric-like kinds whose
// derived matching rules are equality and ordering without substrings.
#pragma once

#include "vqa/asn1_module.h"
#include "vqa/asn1_value.h"
#include "vqa/value_notation.h"

#include <functional>
#include <string>

// Matching rules a filter item may apply to an attribute.
inline constexpr unsigned long F_EQUALITY = 1;
inline constexpr unsigned long F_ORDERING = 2;
inline constexpr unsigned long F_SUBSTRINGS = 4;
inline constexpr unsigned long F_SET_COMPARISON = 8;
inline constexpr unsigned long F_SET_INTERSECTION = 16;

// How the value handed to format_value is tagged: as the type says, or with an outermost tag
// of its container's choosing (an implicitly retagged component), which is then not checked.
enum Asn1Tagging { TAGGING_NONE = 0, TAGGING_RETAGGED = 1 };

class Asn1Type {
public:
    Asn1Type() = default;
    // `type` is a type name of `module` ("ObjectInstance") or a type text in its context
    // ("OBJECT IDENTIFIER", "SET OF INTEGER", "Other-Module.Type"). An unknown name gives the
    // empty type, with error() saying why. `flags` is accepted and not used.
    Asn1Type(const DataUnit& module, const DataUnit& type, unsigned long flags = 0);
    Asn1Type(const char* module, const char* type, unsigned long flags = 0)
        : Asn1Type(DataUnit(module), DataUnit(type), flags) {}

    bool valid() const { return node_ != nullptr; }
    explicit operator bool() const { return valid(); }
    bool operator!() const { return !valid(); }

    int kind() const;
    int base_kind() const;
    std::string name() const; // "Module.Type" ("CMIP-1.OBJECT IDENTIFIER" for a type text)
    const std::string& module_name() const { return module_; }
    const std::string& type_name() const { return type_; }
    // Why the last operation on this object failed (empty after a success).
    const std::string& error() const { return error_; }
    const Asn1TypePtr& node() const { return node_; }

    // The syntax of the open-type field `value_field` when the field `id_field` holds the
    // attribute identifier `id` (an OBJECT IDENTIFIER value, or one retagged [0]); the empty
    // type when the identifier has no registered syntax. Every ANY DEFINED BY pair of the
    // modules resolves through the same attribute table, whatever its field names.
    static Asn1Type lookup_type(const char* value_field, const char* id_field, const Asn1Value& id);
    static Asn1Type lookup_type(const char* value_field, const char* id_field, const Oid& id);
    // Adds or replaces an entry of that table at run time.
    static void add_attribute_syntax(const Oid& attribute, const std::string& module,
                                     const std::string& type);

    // Value notation to encoding. `context` is the module in which type names written in open
    // values ("Type : value") are looked up (empty: the type's own module). `flags` is accepted
    // and not used. Empty on failure, with error() saying what and where.
    Asn1Value parse_value(const DataUnit& context, const DataUnit& text,
                          unsigned long flags = 0) const;
    // The value as a value of this type, open types resolved through the attribute table: a
    // copy of it when it is one, else empty (error() says why). The flags are not used.
    Asn1Value determine_real_val(const Asn1Value& value, unsigned long flags = 0,
                                 unsigned long flags2 = 0) const;

    // Encoding to value notation (FMT_OID_LABELS, FMT_CHOICE_LABEL of value_notation.h). An
    // open value that is not of its attribute's registered syntax is written as its whole
    // encoding in hex ('...'H), which parse_value reads back; validate refuses such a value.
    // Without FMT_CHOICE_LABEL the outermost CHOICE alternative is left out unless the text
    // would then read back as another alternative.
    // Into a caller's buffer of `length` bytes: the text, NUL-terminated, and `length` set to
    // the characters written. False when the value does not fit the type, or when the text
    // was cut to fit the buffer (then *truncated is set, and the buffer holds the cut text).
    // `start_column` and `module` are accepted and not used.
    bool format_value(const Asn1Value& value, char* buffer, unsigned long& length,
                      unsigned long start_column = 0, Asn1Tagging tagging = TAGGING_NONE,
                      const DataUnit& module = DataUnit(), unsigned long flags = 0,
                      bool* truncated = nullptr) const;
    bool format_value(const Asn1Value& value, std::string& text, unsigned long flags = 0) const;
    // The text, or an empty text when the value does not fit the type.
    std::string format_value(const Asn1Value& value, unsigned long flags = 0) const;

    // validate and cmp take, for a SET OF or SEQUENCE OF type, an element value as well: a
    // filter orders and asserts a multi-valued attribute's elements one by one.
    // The value is a well-formed value of this type (flags not used).
    bool validate(const Asn1Value& value, unsigned long flags = 0) const;
    // Equal as values: numbers by value, SET OF and SET without regard to order.
    bool equivalent(const Asn1Value& a, const Asn1Value& b) const;
    // >= 0 when `b` is greater than or equal to `a` (so a filter's cmp(asserted, attribute)
    // >= 0 is greaterOrEqual), < 0 when `b` is less; numbers by value, texts by octets.
    // A value that does not fit the type gives 0 with *ok false.
    int cmp(const Asn1Value& a, const Asn1Value& b, bool* ok = nullptr) const;
    // Every element of the set `a` is equivalent to an element of the set `b`.
    bool set_is_subset(const Asn1Value& a, const Asn1Value& b, unsigned long flags = 0) const;
    // Some element of `a` is equivalent to some element of `b`.
    bool set_intersects_with(const Asn1Value& a, const Asn1Value& b) const;

    // The matching rules derived from the syntax: 0x1F for a set-valued syntax (base kind 9),
    // equality and ordering for the numeric-like kinds (1, 2, 15, 16), else those two and
    // substrings; 0 for the empty type.
    unsigned long derived_matching_rules() const;

    // Loads every "*.asn1" module file of `dir`, then "labels.txt" into the OidNameRegistry
    // and "attributes.txt" into the attribute table when present. False with `error` naming
    // the file and line at the first failure (the files before it stay loaded).
    static bool load_modules(const std::string& dir, std::string* error = nullptr);
    // QX_ASN1_MODULES when set, else the directory the build names.
    static std::string default_module_dir();
    // Loads the default directory once per process; later calls answer the first outcome.
    static bool load_default_modules(std::string* error = nullptr);
    // Runs `install` in place of that load, when it has not happened yet: for a process that
    // holds a copy of what the load gives (later calls then answer success). False, without
    // running `install`, when the load already happened.
    static bool adopt_default_modules(const std::function<void()>& install);

private:
    bool decode(const Asn1Value& value, Asn1Decoded& out, bool any_outer_tag = false,
                bool lenient = false) const;
    // As decode; for a SET OF or SEQUENCE OF type, an element value is taken too.
    bool decode_or_element(const Asn1Value& value, Asn1Decoded& out) const;
    std::string text_of(const Asn1Decoded& d, const Asn1Value& value, unsigned long flags) const;

    Asn1TypePtr node_;
    std::string module_;
    std::string type_;
    mutable std::string error_;
};
