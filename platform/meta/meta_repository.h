// MetaRepository: the metadata the MIS emulator's repository object (metaName "MDR") holds,
// read from GDMO documents (one document per file, docs/gdmo.md) and resolved in memory.
//
// Labels are kept per document; a qualified label is written "\"doc\":label". Every class
// is resolved on load: its attribute list holds the inherited attributes first (from the
// root of the derivation down), then its own, each attribute once, in package order.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meta {

// A failure while reading a document: where it is and what is wrong.
struct MetaError {
    std::string file;
    int line = 0;
    std::string message;
    // "file:line: message" (without line when 0).
    std::string text() const;
};

// An ASN.1 type of a named module, as "Module.Type" names it.
struct Syntax {
    std::string module;
    std::string type;
    bool empty() const { return type.empty(); }
    std::string text() const { return module.empty() ? type : module + "." + type; }
};

// The numbers of the attribute properties in the class-information reply; the toolkit sets
// bit 1 << (n + 1) for each number n and treats bit 0x40 (PROP_MANDATORY) as mandatory.
enum Property : int {
    PROP_GET = 0,
    PROP_REPLACE = 1,
    PROP_ADD = 2,
    PROP_REMOVE = 3,
    PROP_SET_TO_DEFAULT = 4,
    PROP_MANDATORY = 5, // the attribute belongs to a mandatory package of the class
};

struct Document;

// What every definition carries: its document, label, registration and source position.
struct Definition {
    virtual ~Definition() = default;
    const Document *document = nullptr;
    std::string label;
    Oid oid;          // empty when the definition is not registered
    std::string file; // where it was read
    int line = 0;
    std::string qualified_label() const; // "\"doc\":label"
};

struct AttributeDef : Definition {
    Syntax syntax;
    std::vector<std::string> matches_for; // EQUALITY, ORDERING, SUBSTRINGS, SET-COMPARISON, ...
    std::string derived_from;             // DERIVED FROM <attribute>, resolved for the syntax
    std::string behaviour;
};

struct ActionDef : Definition {
    Syntax information; // WITH INFORMATION SYNTAX, empty when none
    Syntax reply;       // WITH REPLY SYNTAX, empty when none
    std::string behaviour;
};

struct NotificationDef : Definition {
    Syntax information;
    Syntax reply;
    std::string behaviour;
};

// One attribute of a package with its properties as written.
struct PackageAttribute {
    const AttributeDef *attribute = nullptr;
    std::vector<int> properties; // Property numbers, without PROP_MANDATORY
    std::string default_text;    // DEFAULT VALUE, value notation; empty when none
    std::string initial_text;    // INITIAL VALUE, value notation; empty when none
    int default_line = 0;
    int initial_line = 0;
    Asn1Value default_value; // the texts encoded in the attribute's syntax; empty when none
    Asn1Value initial_value;
};

struct PackageDef : Definition {
    std::vector<PackageAttribute> attributes;
    std::vector<const ActionDef *> actions;
    std::vector<const NotificationDef *> notifications;
    std::string behaviour;
};

// An attribute of a resolved class.
struct ClassAttribute {
    const AttributeDef *attribute = nullptr;
    std::vector<int> properties; // PROP_MANDATORY last when the package is mandatory
    bool mandatory = false;
    std::string default_text;
    std::string initial_text;
    Asn1Value default_value; // the default encoded in the attribute's syntax; empty when none
    Asn1Value initial_value;
};

struct ClassDef : Definition {
    std::vector<std::string> derived_from_labels; // as written
    std::vector<const ClassDef *> superclasses;   // DERIVED FROM, resolved
    int depth = 0; // classes on the longest DERIVED FROM chain above this one
    std::vector<const PackageDef *> mandatory_packages;
    std::vector<const PackageDef *> conditional_packages;
    std::string behaviour; // the class's own behaviour texts, joined by newlines
    // Resolved on load, inherited first.
    std::vector<ClassAttribute> attributes;
    std::vector<const ActionDef *> actions;
    std::vector<const NotificationDef *> notifications;

    const ClassAttribute *find_attribute(const Oid &id) const;
    // True when `other` is this class or one of its ancestors.
    bool derives_from(const ClassDef &other) const;
};

struct NameBindingDef : Definition {
    const ClassDef *subordinate = nullptr;
    bool subordinate_and_subclasses = false;
    const ClassDef *superior = nullptr;
    bool superior_and_subclasses = false;
    const AttributeDef *naming_attribute = nullptr;
    bool create = false;  // CREATE present
    bool delete_ = false; // DELETE present
    std::string behaviour;
};

struct Document {
    std::string name;
    std::string file;
    std::vector<std::unique_ptr<ClassDef>> classes; // in document order
    std::vector<std::unique_ptr<PackageDef>> packages;
    std::vector<std::unique_ptr<AttributeDef>> attributes;
    std::vector<std::unique_ptr<NameBindingDef>> name_bindings;
    std::vector<std::unique_ptr<ActionDef>> actions;
    std::vector<std::unique_ptr<NotificationDef>> notifications;
    std::map<std::string, std::string, std::less<>> behaviours; // label -> DEFINED AS text
};

// Turns the value notation of a default or initial value into its encoding in `syntax`.
// False with `error` set when the text is not a value of the syntax.
using ValueEncoder = std::function<bool(const Syntax &syntax, std::string_view text, Asn1Value &out,
                                        std::string &error)>;

class MetaRepository {
public:
    MetaRepository();
    ~MetaRepository();
    MetaRepository(const MetaRepository &) = delete;
    MetaRepository &operator=(const MetaRepository &) = delete;

    // The encoder used for default and initial values from the next load on. The built-in
    // one goes through the ASN.1 type registry (Asn1Type::parse_value).
    void set_value_encoder(ValueEncoder encoder);

    // Reads one document. A document refers to labels of itself and of documents already
    // loaded. On failure nothing of the document is kept and `error` says where and why.
    bool load_text(std::string_view text, std::string_view file_name, MetaError &error);
    bool load_file(const std::string &path, MetaError &error);
    // Loads every "*.asn1" module (through the type registry) and then every "*.gdmo" file of
    // the directory, each kind in file-name order. Stops at the first failure.
    bool load_directory(const std::string &path, MetaError &error);
    // The documents shipped with the emulator (platform/meta/documents, or QX_GDMO_DOCUMENTS).
    static std::string shipped_documents_dir();

    // Makes every label known to the OID name registry ("\"doc\":label" and OID both ways)
    // and every attribute syntax to the type registry's attribute table (lookup_type), for
    // the documents loaded so far (after the registries were cleared). Loading a document
    // does this for it before its default values are encoded, so that they may name labels.
    void publish() const;

    // The syntaxes named by the loaded documents (attributes, actions, notifications) that the
    // type registry does not know, each as "file:line: Module.Type".
    std::vector<std::string> unresolved_syntaxes() const;

    const std::vector<std::unique_ptr<Document>> &documents() const { return documents_; }
    const Document *find_document(std::string_view name) const;

    // Lookups by registration or by label: "\"doc\":label", or a bare label when it is
    // defined once over all documents.
    const ClassDef *find_class(const Oid &oid) const;
    const ClassDef *find_class(std::string_view label) const;
    const AttributeDef *find_attribute(const Oid &oid) const;
    const AttributeDef *find_attribute(std::string_view label) const;
    const NameBindingDef *find_name_binding(const Oid &oid) const;
    const ActionDef *find_action(const Oid &oid) const;
    const ActionDef *find_action(std::string_view label) const;
    const NotificationDef *find_notification(const Oid &oid) const;

    // Label of any registered definition, qualified; empty when unknown.
    std::string label_of(const Oid &oid) const;
    // OID of any registered definition by qualified or unique bare label.
    std::optional<Oid> oid_of(std::string_view label) const;

    // Bindings in document load order.
    std::vector<const NameBindingDef *> bindings_with_superior(const ClassDef &cls) const;
    std::vector<const NameBindingDef *> bindings_with_subordinate(const ClassDef &cls) const;

    struct Index; // the lookup tables (implementation detail)

private:
    // The bridge to the ASN.1 type and name registries (meta_type_bridge.cpp).
    static ValueEncoder default_encoder();
    // Loads the type registry's shipped modules once; false when they cannot be read.
    static bool load_type_registry(MetaError &error);
    // Registers the labels of `doc` in the OID name registry and its attribute syntaxes in the
    // type registry; false with `error` when a label there names another identifier.
    bool publish_document(const Document &doc, MetaError &error) const;
    bool load_module_file(const std::string &path, const std::string &text, MetaError &error);

    std::vector<std::unique_ptr<Document>> documents_;
    std::unique_ptr<Index> index_;
    ValueEncoder encoder_;
};

} // namespace meta
