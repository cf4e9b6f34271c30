// Syntax: the ASN.1 syntax of an attribute, of an action's information or reply, or a type named
// "Module.Type", as the client knows it; with its type text, its expansion, its members, and the
// coder a program may declare for it.
//
// The client knows the syntaxes of the shipped ASN.1 modules and, for the labels and actions of
// the MIS's GDMO documents, what it reads from those documents (QX_GDMO_DOCUMENTS, else the
// build's document directory): labels, attribute syntaxes, and the information and reply
// syntaxes of actions. The wire has no schema exchange, so both sides read the same documents.
#pragma once

#include "vqa/asn1_module.h"
#include "vqa/asn1_type.h"
#include "vqa/data_unit.h"
#include "vqa/error.h"
#include "vqa/oid.h"

#include <string>
#include <vector>

class CoderData;
class Platform;

// Error types of Syntax, Morf and the MIS objects (Image, Album) beyond the session's own.
enum VqaObjectErrorType {
    VQA_ERR_UNKNOWN_NAME = 11, // an attribute, action, class or syntax the client does not know
    VQA_ERR_BAD_VALUE = 12,    // a value text that does not read as a value of its syntax
    VQA_ERR_MIS = 13,          // the MIS answered with an error reply
    VQA_ERR_STATE = 14,        // the object is not in a state for the call (not booted, ...)
    VQA_ERR_CANCELLED = 15,    // the request was cancelled
    VQA_ERR_BAD_NAME = 16,     // a distinguished-name or derivation text that does not read
};

class Syntax : public Error {
public:
    Syntax() = default;
    // `name` is an attribute label ("agentId", "\"RU VIR\":agentId"), a type "Module.Type",
    // or the syntax label of an action's information or reply given by Image. An unknown name
    // gives an invalid syntax with an error record.
    explicit Syntax(const DataUnit& name);
    Syntax(const DataUnit& name, Platform& platform);
    // A syntax of a type node; `name` is its "Module.Type" text (empty: its expansion).
    Syntax(Asn1TypePtr node, std::string name);

    bool valid() const { return node_ != nullptr; }
    explicit operator bool() const { return valid(); }

    // flags 0: the type text: "Module.Type" for a named type, else its expansion.
    DataUnit get(unsigned long flags = 0) const;
    // The type written out one level: its builtin form ("SET OF DistinguishedName",
    // "OCTET STRING", "INTEGER {" + one "label(n)," line per named number + "}").
    Syntax expansion(unsigned long flags = 0) const;

    bool is_list() const;   // SEQUENCE, SET, SEQUENCE OF, SET OF
    bool is_set() const;    // SET OF
    bool is_choice() const; // CHOICE
    // Component (or alternative) names of a SEQUENCE, SET or CHOICE; empty otherwise.
    std::vector<std::string> get_member_names() const;
    // A component by name or position; for SEQUENCE OF and SET OF, the element (any name,
    // position 0). Invalid when there is none.
    Syntax member(const DataUnit& name) const;
    Syntax member(int position) const;

    const Asn1TypePtr& node() const { return node_; }
    // "Module.Type" when the syntax is a named type, else empty.
    const std::string& name() const { return name_; }
    // The module unqualified names in its values are read in.
    std::string context_module() const;

    // The coder declared for this syntax's name, or null.
    CoderData* coder() const;
    // Declares a coder for the syntax `name` ("QX-MPA-ASN1.ManagedDNs"): values of that syntax
    // are read and written through it. The coder stays the caller's; null undeclares.
    static bool declare(const DataUnit& name, CoderData* coder);
    static bool declare(const DataUnit& name, CoderData* coder, Platform& platform);

private:
    Asn1TypePtr node_;
    std::string name_;
};

// What the client knows of an action: its identifier and the syntaxes of its information and
// reply ("Module.Type", empty when the action has none).
struct ActionInfo {
    Oid oid;
    std::string information;
    std::string reply;
};

namespace vqa_schema {

// Loads the shipped ASN.1 modules and reads the GDMO documents once; later calls do nothing.
void ensure_loaded();
// The action of a label ("getDocument", "\"QX MDR\":getDocument") or of dotted numbers.
bool find_action(const std::string& label, ActionInfo& out);
// Registers or replaces an action (for programs with documents of their own).
void add_action(const std::string& document, const std::string& label, const ActionInfo& info);
// Reads the documents of a directory: "*.asn1" modules not yet known, and the labels, attribute
// syntaxes and actions of "*.gdmo" files. False with `error` when the directory cannot be read.
bool load_documents(const std::string& dir, std::string& error);
// The identifier of an attribute or class label, or of dotted or braced numbers.
bool find_label(const std::string& label, Oid& out);

} // namespace vqa_schema
