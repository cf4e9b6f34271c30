// Asn1Type over the module set: construction by name, value notation, matching, loading.
#include "vqa/asn1_type.h"

#include "vqa/oid_registry.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

#ifndef QX_ASN1_MODULE_DIR
// Used when the build defines no directory of its own; being a relative path, it is looked up from
// the process's working directory.
#define QX_ASN1_MODULE_DIR "modules"
#endif

namespace {

// Tells the constructor and the lookups that loading has been started or replaced by an explicit
// call, so they do not load the default directory themselves. It is set even when that loading
// fails, so a failure is not retried for each new type.
std::atomic<bool> g_loaded{false};

Asn1ModuleSet& modset() {
    return Asn1ModuleSet::instance();
}

// Fails only when the file cannot be opened; an empty file gives an empty text and true.
bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

bool is_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool find_label_oid(std::string_view label, Oid& out) {
    return OidNameRegistry::find_oid_by_name(label, out);
}

std::string label_of_oid(const Oid& oid) {
    std::string name;
    if (!OidNameRegistry::find_name_by_oid(oid, name))
        return {};
    return name;
}

// The text is tried first as the name of a type assignment, then as a type expression such as "SET
// OF INTEGER". Nothing is thrown for an unknown type: node_ is set only on the last line, so each
// early return leaves the object without a type and the reason in error_.
Asn1Type::Asn1Type(const DataUnit& module, const DataUnit& type, unsigned long) {
    if (!g_loaded.load())
        load_default_modules();
    module_ = module.str();
    type_ = type.str();
    auto trim = [](std::string& s) {
        // For an all-blank string find_first_not_of gives npos, so everything is erased; the next
        // line then computes npos + 1 = 0 and erases nothing more.
        s.erase(0, s.find_first_not_of(" \t\n"));
        s.erase(s.find_last_not_of(" \t\n") + 1);
    };
    trim(module_);
    trim(type_);
    Asn1TypePtr t = modset().find_type(module_, type_);
    // The name is known but its chain of references ends nowhere. Parsing the same name as an
    // expression could not help, so it is reported here.
    if (t && !modset().strip(t)) {
        error_ = "type " + type_ + " of module " + module_ + " names no defined type";
        return;
    }
    if (!t) {
        auto m = modset().module(module_);
        // An empty module name is allowed, since an expression of builtin types needs no module; m
        // is then null and the tag default passed to the parser is not implicit.
        if (!m && !module_.empty()) {
            error_ = "unknown module " + module_;
            return;
        }
        try {
            t = parse_asn1_type_text(type_, module_, m && m->implicit_tags);
        } catch (const Asn1ModuleError& e) {
            error_ = "unknown type " + type_ + " in module " + module_ + " (" + e.what() + ")";
            return;
        }
        // Parsing accepts any well-formed reference, so whether the name leads to a definition is
        // checked separately.
        if (!modset().strip(t)) {
            error_ = "type " + type_ + " names an unknown type in module " + module_;
            return;
        }
    }
    node_ = t;
}

// Tags are kept here and removed in base_kind(): for [0] INTEGER this gives 17 and base_kind()
// gives 1.
int Asn1Type::kind() const {
    Asn1TypePtr t = modset().resolve(node_);
    return t ? t->kind : KIND_NONE;
}

int Asn1Type::base_kind() const {
    Asn1TypePtr t = modset().strip(node_);
    return t ? t->kind : KIND_NONE;
}

std::string Asn1Type::name() const {
    if (!valid())
        return {};
    return module_.empty() ? type_ : module_ + "." + type_;
}

Asn1Type Asn1Type::lookup_type(const char* value_field, const char* id_field, const Asn1Value& id) {
    // The identifier may carry its own OID tag or an implicit [0] in its place; both must be
    // primitive. Anything else gives the empty type, not an error.
    if (id.empty() || id.constructed() || !(id.tag() == TAG_OID || id.tag() == TAG_CONT(0)))
        return {};
    Oid oid;
    if (!id.decode_oid(oid))
        return {};
    return lookup_type(value_field, id_field, oid);
}

Asn1Type Asn1Type::lookup_type(const char*, const char*, const Oid& id) {
    if (!g_loaded.load())
        load_default_modules();
    std::string m, t;
    if (id.empty() || !modset().attribute_syntax(id, m, t))
        return {};
    Asn1Type type(m.c_str(), t.c_str());
    // A syntax whose type cannot be resolved is answered like an unknown attribute, so its error
    // text is dropped.
    return type.valid() ? type : Asn1Type();
}

void Asn1Type::add_attribute_syntax(const Oid& attribute, const std::string& module,
                                    const std::string& type) {
    modset().set_attribute_syntax(attribute, module, type);
}

Asn1Value Asn1Type::parse_value(const DataUnit& context, const DataUnit& text,
                                unsigned long) const {
    error_.clear();
    if (!valid()) {
        error_ = "no type";
        return {};
    }
    std::string ctx = context.str();
    // Names in the text are looked up in the caller's module when it is known, otherwise in the
    // type's own.
    if (ctx.empty() || !modset().has_module(ctx))
        ctx = module_;
    return parse_value_notation(node_, text.view(), ctx, error_);
}

// Const methods write error_ too, so a message must be read before the next call. It is not
// cleared here on the normal path; the public callers do that first.
bool Asn1Type::decode(const Asn1Value& value, Asn1Decoded& out, bool any_outer_tag,
                      bool lenient) const {
    if (!valid()) {
        error_ = "no type";
        return false;
    }
    return decode_value(node_, value, out, error_, any_outer_tag, lenient);
}

Asn1Value Asn1Type::determine_real_val(const Asn1Value& value, unsigned long, unsigned long) const {
    error_.clear();
    Asn1Decoded d;
    if (!decode(value, d))
        return {};
    return value;
}

bool Asn1Type::format_value(const Asn1Value& value, std::string& text, unsigned long flags) const {
    error_.clear();
    Asn1Decoded d;
    if (!decode(value, d, false, true))
        return false;
    text = text_of(d, value, flags);
    return true;
}

std::string Asn1Type::text_of(const Asn1Decoded& d, const Asn1Value& value,
                              unsigned long flags) const {
    std::string text = format_decoded(d, flags);
    if (d.kind == KIND_CHOICE && !(flags & FMT_CHOICE_LABEL)) {
        // The outermost alternative is left out only where the text still tells it apart.
        std::string err;
        // The shorter text is parsed back and kept only if it gives the same value. With two
        // string alternatives, text from the second might be read as the first, and then the label
        // is needed. The local err keeps a failed trial out of error_.
        if (!(parse_value_notation(node_, text, module_, err) == value))
            text = format_decoded(d, flags | FMT_CHOICE_LABEL);
    }
    return text;
}

std::string Asn1Type::format_value(const Asn1Value& value, unsigned long flags) const {
    std::string text;
    if (!format_value(value, text, flags))
        return {};
    return text;
}

// On entry length is the buffer size with its terminator, on return the characters written without
// it. With length 5 and the text "12345678", "1234" is stored, length becomes 4, truncated is set
// and the result is false.
bool Asn1Type::format_value(const Asn1Value& value, char* buffer, unsigned long& length,
                            unsigned long, Asn1Tagging tagging, const DataUnit&,
                            unsigned long flags, bool* truncated) const {
    if (truncated)
        *truncated = false;
    error_.clear();
    unsigned long capacity = length;
    length = 0;
    if (buffer && capacity > 0)
        buffer[0] = '\0';
    Asn1Decoded d;
    if (!decode(value, d, tagging == TAGGING_RETAGGED, true))
        return false;
    // A retagged value carries another outer tag than the type gives, so the parse-back comparison
    // in text_of would not match and would force the label on; the text is formatted directly.
    std::string text =
        tagging == TAGGING_RETAGGED ? format_decoded(d, flags) : text_of(d, value, flags);
    if (!buffer || capacity == 0) {
        if (truncated)
            *truncated = !text.empty() || !buffer;
        error_ = "no room for the text";
        return false;
    }
    std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    length = static_cast<unsigned long>(n);
    if (n < text.size()) {
        if (truncated)
            *truncated = true;
        error_ = "text cut to " + std::to_string(n) + " of " + std::to_string(text.size()) +
                 " characters";
        return false;
    }
    return true;
}

// Lets a single element stand for a collection: for SET OF INTEGER, a lone INTEGER 5 is accepted
// after decoding as the whole set fails. Success clears the first attempt's message; if both fail,
// that message remains, as the second goes to a local string.
bool Asn1Type::decode_or_element(const Asn1Value& value, Asn1Decoded& out) const {
    if (decode(value, out))
        return true;
    Asn1TypePtr base = Asn1ModuleSet::instance().strip(node_);
    if (!base || (base->kind != KIND_SET_OF && base->kind != KIND_SEQUENCE_OF))
        return false;
    std::string err;
    if (!decode_value(base->inner, value, out, err))
        return false;
    error_.clear();
    return true;
}

bool Asn1Type::validate(const Asn1Value& value, unsigned long) const {
    error_.clear();
    Asn1Decoded d;
    return decode_or_element(value, d);
}

bool Asn1Type::equivalent(const Asn1Value& a, const Asn1Value& b) const {
    error_.clear();
    Asn1Decoded x, y;
    if (!decode(a, x) || !decode(b, y))
        return false;
    return decoded_equivalent(x, y);
}

int Asn1Type::cmp(const Asn1Value& a, const Asn1Value& b, bool* ok) const {
    error_.clear();
    Asn1Decoded x, y;
    if (!decode_or_element(a, x) || !decode_or_element(b, y)) {
        if (ok)
            *ok = false;
        // Zero is also the answer for equal values, so only ok tells a failed decoding apart.
        return 0;
    }
    if (ok)
        *ok = true;
    return decoded_order(y, x); // deliberately reversed: >= 0 means b >= a
}

namespace {

// The elements of a decoded SET OF or SEQUENCE OF (through a CHOICE holding one); null when
// the value is not a collection.
const std::vector<Asn1Decoded>* elements(const Asn1Decoded& d) {
    // The result points into d, which must outlive it. A decoded CHOICE holds its chosen
    // alternative as items[0], and nested choices are followed down.
    const Asn1Decoded* cur = &d;
    while (cur->kind == KIND_CHOICE && !cur->items.empty())
        cur = &cur->items[0];
    if (cur->kind != KIND_SET_OF && cur->kind != KIND_SEQUENCE_OF)
        return nullptr;
    return &cur->items;
}

} // namespace

// Repeats and order do not count: {1, 1} is a subset of {1}, and an empty a is a subset of every
// b. A false result with error_ empty is a real "no"; otherwise the values could not be compared.
bool Asn1Type::set_is_subset(const Asn1Value& a, const Asn1Value& b, unsigned long) const {
    error_.clear();
    Asn1Decoded x, y;
    if (!decode(a, x) || !decode(b, y))
        return false;
    auto ex = elements(x), ey = elements(y);
    if (!ex || !ey) {
        error_ = "not a set-valued type";
        return false;
    }
    for (auto& e : *ex) {
        bool found = std::any_of(ey->begin(), ey->end(),
                                 [&](const auto& f) { return decoded_equivalent(e, f); });
        if (!found)
            return false;
    }
    return true;
}

bool Asn1Type::set_intersects_with(const Asn1Value& a, const Asn1Value& b) const {
    error_.clear();
    Asn1Decoded x, y;
    if (!decode(a, x) || !decode(b, y))
        return false;
    auto ex = elements(x), ey = elements(y);
    if (!ex || !ey) {
        error_ = "not a set-valued type";
        return false;
    }
    for (auto& e : *ex)
        for (auto& f : *ey)
            if (decoded_equivalent(e, f))
                return true;
    return false;
}

unsigned long Asn1Type::derived_matching_rules() const {
    if (!valid())
        return 0;
    // This test looks through tags, so [0] SET OF INTEGER counts as a set. The kind() test below
    // does not, so [0] INTEGER reaches the last return.
    if (base_kind() == KIND_SET_OF)
        return 0x1F;
    int k = kind();
    if (k == KIND_INTEGER || k == KIND_ENUMERATED || k == KIND_REAL || k == KIND_BOOLEAN)
        return F_EQUALITY | F_ORDERING;
    return F_EQUALITY | F_ORDERING | F_SUBSTRINGS;
}

// Stops at the first failure, and whatever was added before it stays in the process-wide set. The
// label and attribute tables are optional: a missing one is skipped, a bad one fails the load.
bool Asn1Type::load_modules(const std::string& dir, std::string* error) {
    g_loaded = true;
    auto failed = [&](const std::string& m) {
        if (error)
            *error = m;
        return false;
    };
    std::vector<std::string> files;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return failed(dir + ": cannot be read");
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 5 && n.compare(n.size() - 5, 5, ".asn1") == 0)
            files.push_back(dir + "/" + n);
    }
    ::closedir(d);
    // readdir gives no fixed order, and a later module replaces an earlier one of the same name;
    // sorting makes the winner the same on every run.
    std::sort(files.begin(), files.end());
    try {
        for (auto& f : files)
            modset().add_module_file(f);
    } catch (const Asn1ModuleError& e) {
        return failed(e.what());
    }
    std::string labels = dir + "/labels.txt";
    if (is_file(labels)) {
        std::string err;
        if (!OidNameRegistry::load_file(labels, err))
            return failed(err);
    }
    std::string attrs = dir + "/attributes.txt";
    if (is_file(attrs)) {
        std::string text;
        if (!read_file(attrs, text))
            return failed(attrs + ": cannot be read");
        try {
            modset().add_attribute_table(text, attrs);
        } catch (const Asn1ModuleError& e) {
            return failed(e.what());
        }
    }
    return true;
}

std::string Asn1Type::default_module_dir() {
    const char* env = std::getenv("QX_ASN1_MODULES");
    // An empty variable counts as unset.
    if (env && *env)
        return env;
    return QX_ASN1_MODULE_DIR;
}

namespace {
// Shared by loading and adopting, so whichever comes first decides the default set. The two
// variables below are written only inside call_once and read after it returns, which makes the
// reads safe without a lock.
std::once_flag g_default_once;
bool g_default_ok = false;
std::string g_default_message;
} // namespace

// Later calls repeat the first result and message without reading the directory again; on success
// error receives an empty string.
bool Asn1Type::load_default_modules(std::string* error) {
    std::call_once(g_default_once,
                   [] { g_default_ok = load_modules(default_module_dir(), &g_default_message); });
    if (error)
        *error = g_default_message;
    return g_default_ok;
}

// Returns false, without calling install, when the defaults were already loaded or adopted. While
// g_loaded is still false, install must not construct an Asn1Type by name: that would enter
// call_once again on the same flag and hang. If install throws, the flag stays unused and a later
// call may try again.
bool Asn1Type::adopt_default_modules(const std::function<void()>& install) {
    bool ran = false;
    std::call_once(g_default_once, [&] {
        install();
        g_loaded = true;
        g_default_ok = ran = true;
    });
    return ran;
}
