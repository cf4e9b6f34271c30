// GdmoParser: reads one GDMO document (the subset docs/gdmo.md describes) into templates
// whose references are still labels; MetaRepository resolves them.
#pragma once

#include "meta/meta_repository.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meta::gdmo {

// A reference to a template: `label` or `"doc":label` (document empty for an unqualified one).
struct LabelRef {
    std::string document;
    std::string label;
    int line = 0;
};

struct RawAttribute {
    std::string label;
    int line = 0;
    std::optional<Oid> oid;
    Syntax syntax;
    int syntax_line = 0;
    std::optional<LabelRef> derived_from;
    std::vector<std::string> matches_for;
    std::vector<LabelRef> behaviours;
};

struct RawPackageAttribute {
    LabelRef attribute;
    std::vector<int> properties;
    std::string default_text;
    int default_line = 0;
    std::string initial_text;
    int initial_line = 0;
};

struct RawPackage {
    std::string label;
    int line = 0;
    std::optional<Oid> oid;
    std::vector<RawPackageAttribute> attributes;
    std::vector<LabelRef> actions;
    std::vector<LabelRef> notifications;
    std::vector<LabelRef> behaviours;
};

struct RawClass {
    std::string label;
    int line = 0;
    std::optional<Oid> oid;
    std::vector<LabelRef> derived_from;
    std::vector<LabelRef> mandatory_packages;
    std::vector<LabelRef> conditional_packages;
    std::vector<LabelRef> behaviours;
};

struct RawNameBinding {
    std::string label;
    int line = 0;
    std::optional<Oid> oid;
    LabelRef subordinate;
    bool subordinate_and_subclasses = false;
    LabelRef superior;
    bool superior_and_subclasses = false;
    LabelRef naming_attribute;
    bool create = false;
    bool delete_ = false;
    std::vector<LabelRef> behaviours;
};

struct RawOperation { // an ACTION or a NOTIFICATION
    std::string label;
    int line = 0;
    std::optional<Oid> oid;
    Syntax information;
    Syntax reply;
    std::vector<LabelRef> behaviours;
};

struct RawBehaviour {
    std::string label;
    int line = 0;
    std::string text;
};

struct ParsedDocument {
    std::string name;
    int line = 0; // of the header
    std::vector<RawClass> classes;
    std::vector<RawPackage> packages;
    std::vector<RawAttribute> attributes;
    std::vector<RawNameBinding> name_bindings;
    std::vector<RawOperation> actions;
    std::vector<RawOperation> notifications;
    std::vector<RawBehaviour> behaviours;
};

// Parses `text`; false with `error` (file, line, message) on the first fault.
bool parse_document(std::string_view text, std::string_view file_name, ParsedDocument &out,
                    MetaError &error);

} // namespace meta::gdmo
