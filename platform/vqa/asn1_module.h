// The ASN.1 type model and the reader of ASN.1 module files (the subset the system's modules
// use), with the process-wide set of loaded modules that type references are resolved in.
#pragma once

#include "vqa/asn1_value.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Kinds of types. The numbers are what Asn1Type::kind() and base_kind() answer. The ones that
// derive the matching rules "equality and ordering, no substrings" are the numeric-like ones
// (1 INTEGER, 2 ENUMERATED, 15 REAL, 16 BOOLEAN); 9 is the set-valued kind (SET OF).
enum Asn1Kind : int {
    KIND_NONE = 0, // no type (the empty Asn1Type)
    KIND_INTEGER = 1,
    KIND_ENUMERATED = 2,
    KIND_BIT_STRING = 3,
    KIND_OCTET_STRING = 4,
    KIND_NULL = 5,
    KIND_OID = 6,
    KIND_CHAR_STRING = 7, // every character-string type, ObjectDescriptor too
    KIND_SEQUENCE_OF = 8,
    KIND_SET_OF = 9,
    KIND_SEQUENCE = 10,
    KIND_SET = 11,
    KIND_CHOICE = 12,
    KIND_ANY = 13,  // ANY and ANY DEFINED BY
    KIND_TIME = 14, // GeneralizedTime, UTCTime
    KIND_REAL = 15,
    KIND_BOOLEAN = 16,
    KIND_TAGGED = 17,    // [n] Type: reported by kind() only
    KIND_REFERENCE = 18, // a type named by reference: internal, never reported
};

enum class TagMode { Default, Implicit, Explicit };

struct Asn1TypeNode;
using Asn1TypePtr = std::shared_ptr<const Asn1TypeNode>;

struct Asn1NamedNumber {
    std::string name;
    std::int64_t number = 0;
};

struct Asn1Component {
    std::string name;
    Asn1TypePtr type;
    bool optional = false;
    bool has_default = false;
    std::string default_text; // the DEFAULT value as written, not interpreted
};

struct Asn1TypeNode {
    Asn1Kind kind = KIND_NONE;
    std::string module; // the module the type was written in (tag default, references)
    int line = 0;       // where it was written
    Asn1Tag univ_tag{}; // universal tag of a builtin type (strings: which string type)
    // KIND_TAGGED: the tag, how it applies and the tagged type; KIND_SEQUENCE_OF/SET_OF: element.
    Asn1Tag tag{};
    TagMode tag_mode = TagMode::Default;
    bool module_implicit = false; // the module says IMPLICIT TAGS
    Asn1TypePtr inner;
    std::vector<Asn1Component> components; // SEQUENCE, SET, CHOICE
    std::vector<Asn1NamedNumber> named;    // INTEGER, ENUMERATED, BIT STRING
    std::string ref_module;                // KIND_REFERENCE: empty = the node's own module
    std::string ref_name;
    std::string defined_by;   // KIND_ANY: the component naming the syntax, empty for plain ANY
    std::string builtin_name; // the builtin type's name as written ("GraphicString")
};

struct Asn1Module {
    std::string name;
    std::string file;
    bool implicit_tags = false;
    std::map<std::string, Asn1TypePtr> types;
    std::vector<std::string> order;             // type names in the order written
    std::map<std::string, std::string> imports; // symbol -> module it comes from
};

class Asn1ModuleError : public std::runtime_error {
public:
    Asn1ModuleError(const std::string& file, int line, const std::string& message);
    const std::string& file() const { return file_; }
    int line() const { return line_; }

private:
    std::string file_;
    int line_;
};

// Reads every module of one text; throws Asn1ModuleError naming `file` and the line.
std::vector<Asn1Module> parse_asn1_modules(std::string_view text, const std::string& file);

// A type expression alone ("SET OF INTEGER", "Module.Type") in the context of `module`.
Asn1TypePtr parse_asn1_type_text(std::string_view text, const std::string& module,
                                 bool module_implicit);

// The modules known to the process, and the attribute table that ANY DEFINED BY resolves
// through (attribute identifier -> syntax). Thread-safe; entries are never removed.
class Asn1ModuleSet {
public:
    static Asn1ModuleSet& instance();

    // Adds the modules of a text; a module of a name already known replaces the old one.
    void add_modules(std::string_view text, const std::string& file);
    // The same for modules already parsed (parse_asn1_modules).
    void add_parsed_modules(std::vector<Asn1Module> modules);
    void add_module_file(const std::string& path);
    // A module whose content `load` gives when it is first asked for (a compiled copy, read on
    // demand); a module of that name added later replaces it. `load` runs under the set's
    // lock and must not fail.
    void add_module_loader(const std::string& name, std::function<Asn1Module()> load);
    bool has_module(const std::string& name) const;
    std::shared_ptr<const Asn1Module> module(const std::string& name) const;

    // A type assignment by name: in `module`, through its imports; empty when unknown.
    Asn1TypePtr find_type(const std::string& module, const std::string& name) const;
    // Follows references (never tags) to the defining node; null for a dangling reference.
    Asn1TypePtr resolve(const Asn1TypePtr& type) const;
    // Follows references and tags down to the underlying builtin or constructed node.
    Asn1TypePtr strip(const Asn1TypePtr& type) const;
    // Every reference of every module names a known type (each failure is listed).
    std::vector<std::string> unresolved() const;

    void set_attribute_syntax(const Oid& attribute, const std::string& module,
                              const std::string& type);
    // Lines "<label> <dotted oid> <Module>.<Type>"; '#' starts a comment. Throws on errors.
    void add_attribute_table(std::string_view text, const std::string& file);
    // Module and type of an attribute's syntax; false when unknown.
    bool attribute_syntax(const Oid& attribute, std::string& module, std::string& type) const;

    // Every module and the whole attribute table (identifier order), for a compiled copy of
    // them; add_parsed_modules and add_attribute_rows put such a copy back.
    std::vector<std::shared_ptr<const Asn1Module>> modules() const;
    using AttributeRow = std::pair<Oid, std::pair<std::string, std::string>>;
    std::vector<AttributeRow> attribute_table() const;
    void add_attribute_rows(const std::vector<AttributeRow>& rows);

private:
    Asn1ModuleSet() = default;
    Asn1TypePtr find_type_locked(const std::string& module, const std::string& name,
                                 int depth) const;
    Asn1TypePtr resolve_locked(const Asn1TypePtr& type) const;

    // The module of that name, its loader run first when it has one; null when unknown.
    const Asn1Module* find_locked(const std::string& name) const;
    void load_all_locked() const;

    mutable std::recursive_mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<const Asn1Module>> modules_;
    mutable std::map<std::string, std::function<Asn1Module()>> loaders_;
    std::map<Oid, std::pair<std::string, std::string>> attributes_;
};
