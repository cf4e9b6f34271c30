// Syntax and the client's view of the MIS's metadata (labels, attribute and action syntaxes).
#include "vqa/syntax.h"

#include "vqa/coder_data.h"
#include "vqa/oid_registry.h"
#include "vqa/platform.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#ifndef QX_ASN1_MODULE_DIR
// This fallback is a relative path, so the process's working directory decides where it points;
// documents_dir builds its own default from the same value.
#define QX_ASN1_MODULE_DIR "modules"
#endif

namespace {

// The process-wide tables behind vqa_schema and Syntax. scan_gdmo fills the action tables through
// add_action, find_action reads them, and the Syntax coder calls share the last map.
struct SchemaState {
    std::once_flag once;
    std::map<std::string, ActionInfo> actions; // by qualified and by bare label
    std::map<std::string, int> bare_count;     // documents defining each bare action label
    // Keyed by the "Module.Type" text of Syntax::name(). The pointers are borrowed: erasing an
    // entry does not delete the coder.
    std::map<std::string, CoderData*> coders;
};

// A function-local static is built on the first call, so the tables exist even when a static
// initialiser of another source file is the first to use them.
SchemaState& schema() {
    static SchemaState s;
    return s;
}

// Text that is all blanks comes out empty: the first erase removes everything, and the second then
// starts at npos + 1, which is 0.
std::string trim(std::string s) {
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    return s;
}

// Lists the paths in `dir` whose names end in `suffix`. A name equal to the bare suffix is left
// out, and a directory that cannot be opened gives an empty list, just as one without matches
// does.
std::vector<std::string> sorted_files(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return out;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(dir + "/" + n);
    }
    ::closedir(d);
    // readdir gives no fixed order, and order matters here: the first file to define a bare action
    // label supplies its entry, and a file may use names registered by an earlier one.
    std::sort(out.begin(), out.end());
    return out;
}

// False only when the file cannot be opened; an empty file gives empty text and true.
bool read_text(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// Tokens of a GDMO text without its comments and its delimited behaviour texts: quoted strings
// keep their quotes; braces, ';', ',' and ':' stand alone.
std::vector<std::string> gdmo_tokens(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
            // Only a "--" at the start of a token opens a comment. Inside a word the hyphens
            // belong to it, so "QX-MPA-ASN1.ManagedDNs" stays one token, dot included.
            while (i < n && text[i] != '\n')
                ++i;
        } else if (c == '!') {
            // The text between two '!' marks is dropped whole, so words in it that look like
            // keywords do not reach scan_gdmo. Without a closing mark the rest of the file is
            // skipped.
            std::size_t end = text.find('!', i + 1);
            i = end == std::string::npos ? n : end + 1;
        } else if (c == '"') {
            std::size_t end = text.find('"', i + 1);
            // An unclosed string runs to the end of the text; its token then has no closing quote
            // and may be a single character long.
            if (end == std::string::npos)
                end = n - 1;
            out.push_back(text.substr(i, end - i + 1));
            i = end + 1;
        } else if (text.compare(i, 3, "::=") == 0) {
            // Tested before the single ':' below, which would otherwise split the assignment sign
            // into pieces that scan_gdmo does not match.
            out.emplace_back("::=");
            i += 3;
        } else if (c == '{' || c == '}' || c == ';' || c == ',' || c == ':' || c == '(' ||
                   c == ')') {
            out.emplace_back(1, c);
            ++i;
        } else {
            std::size_t start = i;
            // Every character that stops this loop was handled by a branch above, so at least one
            // character is consumed: tokens are not empty and the scan moves on.
            while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) &&
                   std::string("{};,:()!\"").find(text[i]) == std::string::npos)
                ++i;
            out.push_back(text.substr(start, i - start));
        }
    }
    return out;
}

// Labels start with a lower-case letter and the GDMO keywords with an upper-case one; scan_gdmo
// relies on this to tell a label from a keyword.
bool is_identifier(const std::string& t) {
    return !t.empty() && std::islower(static_cast<unsigned char>(t[0]));
}

// Reads "{ name 3 1 }" at tokens[i] (i at '{'), resolving names through `defs`.
bool read_oid(const std::vector<std::string>& tok, std::size_t& i,
              const std::map<std::string, Oid>& defs, Oid& out) {
    // On success `i` ends just past the closing brace. On failure it stays where reading stopped,
    // and `out` is left unchanged.
    if (i >= tok.size() || tok[i] != "{")
        return false;
    std::vector<std::uint32_t> arcs;
    for (++i; i < tok.size() && tok[i] != "}"; ++i) {
        const std::string& t = tok[i];
        if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            arcs.push_back(static_cast<std::uint32_t>(std::strtoul(t.c_str(), nullptr, 10)));
        } else if (t == "(" || t == ")") {
            continue;
        } else if (arcs.empty()) {
            // Only the leading position resolves a name, and it contributes all its arcs: if base
            // stands for 2.9.3, "{ base 3 1 }" gives 2.9.3.3.1. Names defined in the same file win
            // over the registry.
            auto it = defs.find(t);
            Oid base;
            if (it != defs.end())
                base = it->second;
            else if (!OidNameRegistry::find_oid_by_name(t, base))
                return false;
            auto parsed = Oid::parse(base.dotted());
            if (!parsed)
                return false;
            for (std::uint32_t a : parsed->arcs())
                arcs.push_back(a);
        } else if (i + 1 < tok.size() && tok[i + 1] == "(") {
            continue; // name(n): the number follows
        }
    }
    // The tokens ran out before a closing brace, so the identifier is incomplete and is refused.
    if (i >= tok.size())
        return false;
    ++i;
    std::string dotted;
    for (std::uint32_t a : arcs)
        dotted += (dotted.empty() ? "" : ".") + std::to_string(a);
    auto parsed = Oid::parse(dotted);
    if (!parsed)
        return false;
    out = *parsed;
    return true;
}

// Splits at the first dot: "QX-MPA-ASN1.ManagedDNs" gives module "QX-MPA-ASN1" and type
// "ManagedDNs". Without a dot the module is empty and the whole text is the type.
void split_syntax(const std::string& text, std::string& module, std::string& type) {
    std::size_t dot = text.find('.');
    if (dot == std::string::npos) {
        module.clear();
        type = text;
    } else {
        module = text.substr(0, dot);
        type = text.substr(dot + 1);
    }
}

// Walks the tokens once, as a small state machine. A header such as "getDocument ACTION" sets the
// kind and label, the WITH ... SYNTAX clauses after it fill in the syntaxes, and REGISTERED AS
// supplies the identifier and files the result. Tokens that match none of these are passed over
// one at a time.
void scan_gdmo(const std::string& text) {
    auto tok = gdmo_tokens(text);
    std::string document;
    // Holds the OBJECT IDENTIFIER names of this text only. Other files can see the labels
    // registered below, but not these.
    std::map<std::string, Oid> defs;
    enum class Kind { none, action, attribute, other };
    Kind kind = Kind::none;
    std::string label, info, reply, attr_syntax;
    for (std::size_t i = 0; i < tok.size();) {
        const std::string& t = tok[i];
        if (t == "DOCUMENT" && i + 1 < tok.size() && tok[i + 1].size() >= 2 &&
            tok[i + 1][0] == '"') {
            // Drops the two quotes; the size check above keeps this subtraction from going below
            // zero for a lone quote.
            document = tok[i + 1].substr(1, tok[i + 1].size() - 2);
            i += 2;
            continue;
        }
        if (is_identifier(t) && i + 4 < tok.size() && tok[i + 1] == "OBJECT" &&
            tok[i + 2] == "IDENTIFIER" && tok[i + 3] == "::=") {
            std::size_t j = i + 4;
            Oid oid;
            if (read_oid(tok, j, defs, oid))
                defs[t] = oid;
            // Scanning resumes where read_oid stopped, even after a failure. As `j` began past the
            // "::=", the loop advances in either case.
            i = j;
            continue;
        }
        if (is_identifier(t) && i + 1 < tok.size()) {
            const std::string& k = tok[i + 1];
            Kind next = Kind::none;
            if (k == "ACTION")
                next = Kind::action;
            else if (k == "ATTRIBUTE")
                next = Kind::attribute;
            else if (k == "NOTIFICATION" || k == "MANAGED" || k == "NAME" || k == "PACKAGE" ||
                     k == "PARAMETER")
                next = Kind::other;
            // A new header discards the syntaxes collected so far, so that they cannot leak into
            // the next template. Kinds filed under `other` need only their label and identifier.
            if (next != Kind::none) {
                kind = next;
                label = t;
                info.clear();
                reply.clear();
                attr_syntax.clear();
                i += 2;
                continue;
            }
        }
        if (t == "WITH" && i + 3 < tok.size() && tok[i + 2] == "SYNTAX") {
            if (tok[i + 1] == "INFORMATION")
                info = tok[i + 3];
            else if (tok[i + 1] == "REPLY")
                reply = tok[i + 3];
            else if (tok[i + 1] == "ATTRIBUTE")
                attr_syntax = tok[i + 3];
            i += 4;
            continue;
        }
        if (t == "REGISTERED" && i + 2 < tok.size() && tok[i + 1] == "AS") {
            std::size_t j = i + 2;
            Oid oid;
            bool ok = read_oid(tok, j, defs, oid);
            i = j;
            if (!ok || kind == Kind::none || label.empty())
                continue;
            // Done for every kind, so that class, package and other labels can also be looked up
            // by name and can serve as the leading name in a later read_oid.
            OidNameRegistry::add(document, label, oid);
            if (kind == Kind::action) {
                vqa_schema::add_action(document, label, ActionInfo{oid, info, reply});
            } else if (kind == Kind::attribute && !attr_syntax.empty()) {
                std::string m, ty;
                // A syntax already known for this identifier is kept; the document's clause only
                // fills a gap.
                if (!Asn1ModuleSet::instance().attribute_syntax(oid, m, ty)) {
                    split_syntax(attr_syntax, m, ty);
                    Asn1ModuleSet::instance().set_attribute_syntax(oid, m, ty);
                }
            }
            // The template is complete. Clearing the state keeps a second REGISTERED AS without a
            // header of its own from registering this label again.
            kind = Kind::none;
            label.clear();
            continue;
        }
        ++i;
    }
}

// An environment variable that is set but empty counts as unset. The default is found relative to
// the ASN.1 module directory.
std::string documents_dir() {
    if (const char* env = std::getenv("QX_GDMO_DOCUMENTS"); env && *env)
        return env;
    return std::string(QX_ASN1_MODULE_DIR) + "/../../meta/documents";
}

// Lets callers pass the null node of an invalid Syntax: they get null back and test only the
// result.
Asn1TypePtr strip(const Asn1TypePtr& t) {
    return t ? Asn1ModuleSet::instance().strip(t) : nullptr;
}

// Declared ahead because this function and shallow_text call each other.
std::string builtin_text(const Asn1TypeNode& n);

// The text of a type used inside an expansion: its name when it is a reference.
std::string shallow_text(const Asn1TypePtr& t) {
    if (!t)
        return "ANY";
    // A reference is written by name rather than opened, which keeps an expansion to one level: a
    // list of references reads "SET OF DistinguishedName", without that type's own definition.
    if (t->kind == KIND_REFERENCE)
        return t->ref_module.empty() ? t->ref_name : t->ref_module + "." + t->ref_name;
    return builtin_text(*t);
}

// An application tag 3 reads "[APPLICATION 3]". A class not listed here adds no word, so the same
// number then reads "[3]".
std::string tag_text(const Asn1Tag& tag) {
    const char* cls = tag.tclass == CLASS_APPL   ? "APPLICATION "
                      : tag.tclass == CLASS_PRIV ? "PRIVATE "
                      : tag.tclass == CLASS_UNIV ? "UNIVERSAL "
                                                 : "";
    return "[" + std::string(cls) + std::to_string(tag.number) + "]";
}

std::string builtin_text(const Asn1TypeNode& n) {
    // With named numbers off = 0 and on = 1, INTEGER becomes "INTEGER {", "    off(0),", "
    // on(1)" and "}" on four lines. Without any, the head stands alone.
    auto named_block = [&](const char* head) {
        if (n.named.empty())
            return std::string(head);
        std::string s = std::string(head) + " {\n";
        for (std::size_t i = 0; i < n.named.size(); ++i)
            s += "    " + n.named[i].name + "(" + std::to_string(n.named[i].number) + ")" +
                 (i + 1 < n.named.size() ? ",\n" : "\n");
        return s + "}";
    };
    // One component per line, with a comma after all but the last. OPTIONAL takes precedence, so a
    // default is written only for a component that is not optional.
    auto components = [&](const char* head) {
        std::string s = std::string(head) + " {\n";
        for (std::size_t i = 0; i < n.components.size(); ++i) {
            const auto& c = n.components[i];
            s += "    " + c.name + " " + shallow_text(c.type);
            if (c.optional)
                s += " OPTIONAL";
            else if (c.has_default)
                s += " DEFAULT " + c.default_text;
            s += i + 1 < n.components.size() ? ",\n" : "\n";
        }
        return s + "}";
    };
    switch (n.kind) {
    case KIND_INTEGER:
        return named_block("INTEGER");
    case KIND_ENUMERATED:
        return named_block("ENUMERATED");
    case KIND_BIT_STRING:
        return named_block("BIT STRING");
    case KIND_OCTET_STRING:
        return "OCTET STRING";
    case KIND_NULL:
        return "NULL";
    case KIND_OID:
        return "OBJECT IDENTIFIER";
    case KIND_CHAR_STRING:
    case KIND_TIME:
        return n.builtin_name.empty() ? "GraphicString" : n.builtin_name;
    case KIND_SEQUENCE_OF:
        return "SEQUENCE OF " + shallow_text(n.inner);
    case KIND_SET_OF:
        return "SET OF " + shallow_text(n.inner);
    case KIND_SEQUENCE:
        return components("SEQUENCE");
    case KIND_SET:
        return components("SET");
    case KIND_CHOICE:
        return components("CHOICE");
    case KIND_ANY:
        return n.defined_by.empty() ? "ANY" : "ANY DEFINED BY " + n.defined_by;
    case KIND_REAL:
        return "REAL";
    case KIND_BOOLEAN:
        return "BOOLEAN";
    case KIND_TAGGED: {
        std::string mode = n.tag_mode == TagMode::Implicit   ? " IMPLICIT"
                           : n.tag_mode == TagMode::Explicit ? " EXPLICIT"
                                                             : "";
        Asn1TypePtr inner = Asn1ModuleSet::instance().resolve(n.inner);
        return tag_text(n.tag) + mode + " " + (inner ? builtin_text(*inner) : "ANY");
    }
    default:
        return "ANY";
    }
}

} // namespace

namespace vqa_schema {

// The modules come first because load_documents skips an ASN.1 file whose modules are all known.
// Nothing run inside the lambda may call ensure_loaded, directly or through find_label,
// find_action or a Syntax built from a name: entering the same once_flag again would deadlock. The
// error text is dropped here, so an unreadable directory shows up later as names that are not
// found.
void ensure_loaded() {
    std::call_once(schema().once, [] {
        Asn1Type::load_default_modules();
        std::string error;
        load_documents(documents_dir(), error);
    });
}

// Called by scan_gdmo while the once is still running, so it must not call ensure_loaded itself.
void add_action(const std::string& document, const std::string& label, const ActionInfo& info) {
    SchemaState& s = schema();
    s.actions[OidNameRegistry::qualified(document, label)] = info;
    if (s.actions.count(label) == 0 || s.bare_count[label] == 0) {
        s.actions[label] = info;
        // Two documents that define the same label with different identifiers leave the first
        // one's entry in place and raise this count to 2, which makes find_action refuse the bare
        // entry. A repeat with the same identifier does not count as a clash.
        s.bare_count[label] = 1;
    } else if (!(s.actions[label].oid == info.oid)) {
        ++s.bare_count[label];
    }
}

// Tries the action table first, then dotted numbers, then the name registry. A label shared by
// different actions is not answered from its bare entry; the qualified form, recognised by its
// quote, is not subject to that check.
bool find_action(const std::string& label_text, ActionInfo& out) {
    ensure_loaded();
    std::string label = trim(label_text);
    SchemaState& s = schema();
    auto it = s.actions.find(label);
    if (it != s.actions.end() &&
        (label.find('"') != std::string::npos || s.bare_count[label] <= 1)) {
        out = it->second;
        return true;
    }
    // Numbers: an action the documents do not name travels without syntaxes.
    if (!label.empty() && std::isdigit(static_cast<unsigned char>(label[0]))) {
        if (auto oid = Oid::parse(label)) {
            out = ActionInfo{*oid, {}, {}};
            // The table is keyed by label, so finding an action by identifier means scanning it.
            // An identifier without an entry still succeeds, with both syntaxes empty.
            for (const auto& [name, info] : s.actions)
                if (info.oid == *oid)
                    out = info;
            return true;
        }
    }
    Oid oid;
    if (OidNameRegistry::find_oid_by_name(label, oid)) {
        for (const auto& [name, info] : s.actions)
            if (info.oid == oid) {
                out = info;
                return true;
            }
        // The name has an identifier but no action entry, so the caller gets the identifier with
        // empty syntaxes, as for unnamed numbers.
        out = ActionInfo{oid, {}, {}};
        return true;
    }
    return false;
}

bool load_documents(const std::string& dir, std::string& error) {
    // Opened only to tell an unreadable directory from an empty one, since sorted_files returns an
    // empty list for both.
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        error = "cannot read the document directory " + dir;
        return false;
    }
    ::closedir(d);
    // A file that fails to parse leaves its message in `error`, but the remaining files are still
    // read and the result stays true. A later failure replaces the message.
    for (const auto& path : sorted_files(dir, ".asn1")) {
        std::string text;
        if (!read_text(path, text))
            continue;
        try {
            bool known = true;
            for (const auto& m : parse_asn1_modules(text, path))
                known = known && Asn1ModuleSet::instance().has_module(m.name);
            // One new module is enough to add the file: if it defines a known A and a new B,
            // `known` ends false and the whole text is handed over.
            if (!known)
                Asn1ModuleSet::instance().add_modules(text, path);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    for (const auto& path : sorted_files(dir, ".gdmo")) {
        std::string text;
        if (read_text(path, text))
            scan_gdmo(text);
    }
    return true;
}

// The first character picks the form: a digit means dotted numbers, a brace means spaced numbers,
// and anything else is a name. The two number forms do not fall back to a name lookup when they
// fail to parse.
bool find_label(const std::string& text, Oid& out) {
    ensure_loaded();
    std::string t = trim(text);
    if (t.empty())
        return false;
    if (std::isdigit(static_cast<unsigned char>(t[0]))) {
        auto oid = Oid::parse(t);
        if (oid && !oid->empty()) {
            out = *oid;
            return true;
        }
        return false;
    }
    if (t[0] == '{') {
        // "{2 9 3}" becomes "2.9.3". The words are joined as they stand; unlike read_oid, this
        // does not resolve a leading name. A missing closing brace is tolerated.
        std::string dotted;
        std::istringstream in(
            t.substr(1, t.find('}') == std::string::npos ? std::string::npos : t.find('}') - 1));
        std::string arc;
        while (in >> arc)
            dotted += (dotted.empty() ? "" : ".") + arc;
        auto oid = Oid::parse(dotted);
        if (oid && !oid->empty()) {
            out = *oid;
            return true;
        }
        return false;
    }
    return OidNameRegistry::find_oid_by_name(t, out);
}

} // namespace vqa_schema

// ---- Syntax ----

Syntax::Syntax(const DataUnit& name) {
    vqa_schema::ensure_loaded();
    std::string n = trim(name.str());
    std::string module, type;
    // "Module.Type" names a type; a label (possibly "doc":label) names an attribute.
    if (n.find('"') == std::string::npos && n.find('.') != std::string::npos &&
        !std::isdigit(static_cast<unsigned char>(n[0]))) {
        // Dotted text starting with a digit was excluded above because it is an identifier. If the
        // module is known, a bad type is reported at once; if it is not, the whole text is tried
        // as a label below.
        split_syntax(n, module, type);
        if (Asn1ModuleSet::instance().has_module(module)) {
            Asn1Type t(module.c_str(), type.c_str());
            if (t.valid()) {
                node_ = t.node();
                name_ = module + "." + type;
                return;
            }
            set_error(VQA_ERR_UNKNOWN_NAME, "Unknown syntax \"" + n + "\": " + t.error());
            return;
        }
    }
    Oid oid;
    if (!vqa_schema::find_label(n, oid)) {
        set_error(VQA_ERR_UNKNOWN_NAME, "Unknown attribute or syntax \"" + n + "\"");
        return;
    }
    if (!Asn1ModuleSet::instance().attribute_syntax(oid, module, type)) {
        set_error(VQA_ERR_UNKNOWN_NAME, "No syntax is known for the attribute \"" + n + "\"");
        return;
    }
    Asn1Type t(module.c_str(), type.c_str());
    if (!t.valid()) {
        set_error(VQA_ERR_UNKNOWN_NAME, "The syntax " + module + "." + type + " of \"" + n +
                                            "\" is not known: " + t.error());
        return;
    }
    node_ = t.node();
    // An attribute label ends up under its type's name, so a coder declared for the type is found
    // whether the syntax was named by label or by type.
    name_ = module + "." + type;
}

// The platform is not consulted: the metadata is shared by the whole process.
Syntax::Syntax(const DataUnit& name, Platform&) : Syntax(name) {}

Syntax::Syntax(Asn1TypePtr node, std::string name)
    : node_(std::move(node)), name_(std::move(name)) {}

DataUnit Syntax::get(unsigned long) const {
    if (!node_)
        return DataUnit();
    if (!name_.empty())
        return DataUnit(name_);
    return DataUnit(shallow_text(node_));
}

Syntax Syntax::expansion(unsigned long) const {
    if (!node_)
        return Syntax();
    Asn1TypePtr resolved = Asn1ModuleSet::instance().resolve(node_);
    if (!resolved)
        return Syntax();
    // The empty name marks the result as unnamed: get() then writes the type out instead of naming
    // it, and coder() returns null.
    return Syntax(resolved, std::string());
}

bool Syntax::is_list() const {
    Asn1TypePtr s = strip(node_);
    return s && (s->kind == KIND_SEQUENCE || s->kind == KIND_SET || s->kind == KIND_SEQUENCE_OF ||
                 s->kind == KIND_SET_OF);
}

// Narrower than is_list: a SET with named components is a list but not a set here.
bool Syntax::is_set() const {
    Asn1TypePtr s = strip(node_);
    return s && s->kind == KIND_SET_OF;
}

bool Syntax::is_choice() const {
    Asn1TypePtr s = strip(node_);
    return s && s->kind == KIND_CHOICE;
}

std::vector<std::string> Syntax::get_member_names() const {
    std::vector<std::string> out;
    Asn1TypePtr s = strip(node_);
    if (s && (s->kind == KIND_SEQUENCE || s->kind == KIND_SET || s->kind == KIND_CHOICE))
        for (const auto& c : s->components)
            out.push_back(c.name);
    return out;
}

namespace {
Syntax member_syntax(const Asn1TypePtr& t) {
    if (!t)
        return Syntax();
    std::string name;
    if (t->kind == KIND_REFERENCE) {
        // A reference without a module of its own belongs to the module of the node that holds it.
        // The full name is needed because coder() looks it up.
        std::string module = t->ref_module.empty() ? t->module : t->ref_module;
        name = module + "." + t->ref_name;
    }
    return Syntax(t, name);
}
} // namespace

Syntax Syntax::member(const DataUnit& name) const {
    Asn1TypePtr s = strip(node_);
    if (!s)
        return Syntax();
    // All elements share one type, so the name is ignored here. For the other kinds it must match
    // a component name exactly.
    if (s->kind == KIND_SEQUENCE_OF || s->kind == KIND_SET_OF)
        return member_syntax(s->inner);
    std::string n = name.str();
    for (const auto& c : s->components)
        if (c.name == n)
            return member_syntax(c.type);
    return Syntax();
}

Syntax Syntax::member(int position) const {
    Asn1TypePtr s = strip(node_);
    if (!s || position < 0)
        return Syntax();
    // Position 0 stands for the element type, not for the first element of a value; any other
    // position gives an invalid syntax.
    if (s->kind == KIND_SEQUENCE_OF || s->kind == KIND_SET_OF)
        return position == 0 ? member_syntax(s->inner) : Syntax();
    if (static_cast<std::size_t>(position) < s->components.size())
        return member_syntax(s->components[static_cast<std::size_t>(position)].type);
    return Syntax();
}

// "QX-MPA-ASN1.ManagedDNs" gives "QX-MPA-ASN1"; an unnamed syntax falls back to the module
// recorded on its node.
std::string Syntax::context_module() const {
    if (!name_.empty())
        return name_.substr(0, name_.find('.'));
    return node_ ? node_->module : std::string();
}

// Only a named syntax can have a coder. Using find rather than operator[] keeps a lookup from
// adding a null entry.
CoderData* Syntax::coder() const {
    if (name_.empty())
        return nullptr;
    auto& coders = schema().coders;
    auto it = coders.find(name_);
    return it == coders.end() ? nullptr : it->second;
}

// Building the Syntax checks the name and turns a label into its "Module.Type" key. Declaring
// through an attribute label therefore affects every syntax of that type, not just that attribute.
// An unknown name changes nothing and returns false.
bool Syntax::declare(const DataUnit& name, CoderData* coder) {
    Syntax s(name);
    if (!s.valid())
        return false;
    if (coder)
        schema().coders[s.name()] = coder;
    else
        schema().coders.erase(s.name());
    return true;
}

bool Syntax::declare(const DataUnit& name, CoderData* coder, Platform&) {
    return declare(name, coder);
}
