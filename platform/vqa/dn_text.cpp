// Distinguished-name texts and their comparison relative name by relative name.
#include "vqa/dn_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>

// Turns distinguished names from text into Asn1Value and back, and compares them. fdn2oi runs
// DnReader over the text; oi2fdn takes the value apart with dn_rdns and rdn_avas and writes the
// pieces. Both depend on one process-wide state: the local system, the label tables and the
// resolver, so these must be set before the names that need them are read. dn_rdns puts the local
// system in front of a TAG_LOCAL_DN name, which lets dn_equal, dn_is_prefix and dn_key treat it
// like the full name. fdn2formal stands apart and rearranges text alone.
const Oid dn_system_id_oid{std::vector<std::uint32_t>{2, 9, 3, 2, 7, 4}};

namespace {

// labels serves reading and names serves writing. Several labels may lead to one identifier, but
// names holds one label for it, the last one added.
struct DnState {
    std::string local_system;
    // Its relative name, made once per system: every local name read or shown starts with it.
    std::optional<Asn1Value> local_rdn;
    DnLabelResolver resolver;
    std::map<std::string, Oid, std::less<>> labels;
    std::map<Oid, std::string> names;
};

DnState &state() {
    // Seeded with systemId, so that names of the local system can be read and written before any
    // label or resolver is added.
    static DnState s = [] {
        DnState st;
        st.labels.emplace("systemId", dn_system_id_oid);
        st.names.emplace(dn_system_id_oid, "systemId");
        return st;
    }();
    return s;
}

// Deepest nesting of braces a naming value may have.
constexpr int max_value_depth = 16;

bool is_label_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Recursive-descent reader for one name. pos_ is the next character to read, and the read
// functions report failure by returning false after fail has stored a message. text_ is only a
// view, so the caller's text must outlive the reader, and since pos_ and error_ are not reset, a
// reader serves for one parse.
class DnReader {
public:
    explicit DnReader(std::string_view text) : text_(text) {}

    // With local system "h", both a=1 and /systemId="h"/a=1 give a TAG_DN of two relative names.
    // With none set, a=1 gives a TAG_LOCAL_DN of one, and dn_rdns adds the system later. A lone
    // "/" is the full name with no parts, while an empty text is an error.
    bool parse(Asn1Value &out) {
        skip_blanks();
        bool full = peek() == '/';
        if (full) {
            ++pos_;
        }
        std::vector<Asn1Value> rdns;
        rdns.reserve(4); // most names have a few relative names: no regrowth per name
        // A local name is below the local system, when one is known: its relative name first.
        const bool below_system = !full && !dn_local_system().empty();
        if (below_system) {
            rdns.push_back(dn_local_system_rdn());
        }
        skip_blanks();
        if (!at_end()) {
            for (;;) {
                Asn1Value rdn;
                if (!read_rdn(rdn)) {
                    return false;
                }
                rdns.push_back(std::move(rdn));
                skip_blanks();
                if (at_end()) {
                    break;
                }
                if (peek() != '/') {
                    return fail("expected '/' after a relative name");
                }
                ++pos_;
                skip_blanks();
                if (at_end()) {
                    return fail("a relative name is missing after the last '/'");
                }
            }
        } else if (!full) {
            return fail("empty name");
        }
        out.construct_of(full || below_system ? TAG_DN : TAG_LOCAL_DN, rdns);
        return true;
    }

    const std::string &error() const { return error_; }

private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    void skip_blanks() {
        while (!at_end() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
            ++pos_;
        }
    }
    bool fail(std::string why) {
        // The first message stays; a later failure does not overwrite it, so a trial read has to
        // restore error_ itself.
        if (error_.empty()) {
            error_ = std::move(why) + " at offset " + std::to_string(pos_);
        }
        return false;
    }

    bool read_label(std::string &label) {
        std::size_t start = pos_;
        while (!at_end() && is_label_char(text_[pos_])) {
            ++pos_;
        }
        label.assign(text_.substr(start, pos_ - start));
        return !label.empty();
    }

    bool read_quoted(std::string &out) {
        ++pos_; // opening quote
        out.clear();
        while (!at_end()) {
            char c = text_[pos_++];
            if (c == '"') {
                return true;
            }
            // A backslash makes the next character plain, whatever it is: \" gives a quote and \n
            // gives the letter n. quote writes the matching form.
            if (c == '\\' && !at_end()) {
                c = text_[pos_++];
            }
            out.push_back(c);
        }
        return fail("unterminated quoted text");
    }

    // "{1 3 6}" or "{ 1, 3, 6 }" numbers; pos_ is at '{'.
    bool read_braced_oid(Oid &oid) {
        std::size_t close = text_.find('}', pos_);
        if (close == std::string_view::npos) {
            return fail("unterminated '{'");
        }
        std::string inner(text_.substr(pos_ + 1, close - pos_ - 1));
        std::replace(inner.begin(), inner.end(), ',', ' ');
        auto parsed = Oid::parse(inner);
        if (!parsed || parsed->empty()) {
            return fail("malformed object identifier");
        }
        oid = *parsed;
        pos_ = close + 1;
        return true;
    }

    // Looks ahead without moving pos_. "{1, 3}" counts as an identifier, since it holds just
    // digits and separators; "{-1, 3}" and "{number:1, number:3}" are sequences, and so is "{}",
    // which has nothing between the braces.
    bool braced_is_oid() const {
        for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
            char c = text_[i];
            if (c == '}') {
                return i > pos_ + 1;
            }
            if (!std::isdigit(static_cast<unsigned char>(c)) && c != ' ' && c != '\t' && c != ',' &&
                c != '.') {
                return false;
            }
        }
        return false;
    }

    // `found` points at the identifier: the table's own for a known label, else `oid`.
    bool read_attribute(Oid &oid, const Oid *&found) {
        // Accepts a braced identifier such as {2 9 3}, a dotted one such as 2.9.3, or a label,
        // with an optional quoted document name and ':' in front. A label from the table is passed
        // back by pointer without copying the identifier; otherwise found stays on oid, so the
        // caller must keep oid alive while using it.
        found = &oid;
        skip_blanks();
        std::string document;
        if (peek() == '"') {
            if (!read_quoted(document)) {
                return false;
            }
            skip_blanks();
            if (peek() != ':') {
                return fail("expected ':' after the document name");
            }
            ++pos_;
            skip_blanks();
        }
        if (peek() == '{') {
            return read_braced_oid(oid);
        }
        std::size_t start = pos_;
        std::string label;
        while (!at_end() && (is_label_char(text_[pos_]) || text_[pos_] == '.')) {
            ++pos_;
        }
        label.assign(text_.substr(start, pos_ - start));
        if (label.empty()) {
            return fail("expected an attribute label");
        }
        if (std::isdigit(static_cast<unsigned char>(label[0]))) {
            auto parsed = Oid::parse(label);
            if (!parsed || parsed->empty()) {
                return fail("malformed attribute identifier");
            }
            oid = *parsed;
            return true;
        }
        DnState &st = state();
        // The table goes first; the resolver, the one place where the document name is used, is
        // asked about labels the table lacks.
        if (auto it = st.labels.find(label); it != st.labels.end()) {
            found = &it->second;
            return true;
        }
        if (st.resolver.to_oid && st.resolver.to_oid(document, label, oid) && !oid.empty()) {
            return true;
        }
        pos_ = start;
        return fail("unknown attribute label \"" + label + "\"");
    }

    bool read_value(Asn1Value &v, int depth) {
        // Sequences, CHOICE prefixes and named components each add one to depth, so this bounds
        // the recursion whatever the text holds.
        if (depth > max_value_depth) {
            return fail("naming value nested too deeply");
        }
        skip_blanks();
        char c = peek();
        if (c == '"') {
            std::string s;
            return read_quoted(s) && v.encode_string(TAG_GRAPHSTR, s);
        }
        if (c == '{') {
            if (braced_is_oid()) {
                Oid oid;
                return read_braced_oid(oid) && v.encode_oid(TAG_OID, oid);
            }
            return read_sequence(v, depth);
        }
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t start = pos_++;
            while (!at_end() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
                ++pos_;
            }
            std::string digits(text_.substr(start, pos_ - start));
            errno = 0;
            char *end = nullptr;
            long long n = std::strtoll(digits.c_str(), &end, 10);
            // A lone "-" must be tested by itself, as strtoll returns 0 for it. The range runs
            // from INT32_MIN to UINT32_MAX: 3000000000 passes and is encoded as unsigned below,
            // while -3000000000 is refused.
            if (digits == "-" || errno != 0 || n < INT32_MIN || n > UINT32_MAX) {
                return fail("malformed number");
            }
            if (n > INT32_MAX) {
                return v.encode_unsigned(TAG_INT, static_cast<std::uint32_t>(n));
            }
            return v.encode_int(TAG_INT, static_cast<std::int32_t>(n));
        }
        std::size_t start = pos_;
        std::string word;
        if (!read_label(word)) {
            return fail("expected a naming value");
        }
        std::size_t after_word = pos_;
        skip_blanks();
        if (peek() == ':') {
            // A CHOICE alternative: its value is encoded untagged, so that `name:"h"` and `"h"`
            // give the same encoding.
            ++pos_;
            skip_blanks();
            char n = peek();
            if (n == '"' || n == '{' || n == '-' || std::isdigit(static_cast<unsigned char>(n)) ||
                std::isalpha(static_cast<unsigned char>(n))) {
                // A trial read. fail keeps the first message, so without restoring error_ a failed
                // trial would hide the real cause of a later error.
                std::size_t here = pos_;
                std::string saved_error = error_;
                if (read_value(v, depth + 1)) {
                    return true;
                }
                // `aet:<formal>`: a formal text that is no value notation stands as a string.
                error_ = saved_error;
                pos_ = here;
            }
            return read_bare_text(v);
        }
        // A named component of a structured value in value notation, `{ ifIndex 2 }`: the
        // name is left out, as in `ifIndex: 2`.
        if (depth > 0) {
            // At depth 0 this does not apply: a=host 2 has the text "host 2" as its value.
            char n = peek();
            if (n == '"' || n == '{' || n == '-' || std::isdigit(static_cast<unsigned char>(n))) {
                return read_value(v, depth + 1);
            }
        }
        pos_ = after_word;
        if (word == "NULL") {
            return v.encode_null();
        }
        if (word == "TRUE" || word == "FALSE") {
            return v.encode_boolean(TAG_BOOL, word == "TRUE");
        }
        pos_ = start;
        return read_bare_text(v);
    }

    // Text up to the next '/' (or the end), blanks around it dropped, as a string.
    bool read_bare_text(Asn1Value &v) {
        std::size_t start = pos_;
        // ',' and '}' end the text as well, since it may stand inside a sequence. '+' does not:
        // a=x+b=2 has the single value "x+b=2", whereas a="x"+b=2 has two parts.
        while (!at_end() && text_[pos_] != '/' && text_[pos_] != ',' && text_[pos_] != '}') {
            ++pos_;
        }
        std::string_view t = text_.substr(start, pos_ - start);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) {
            t.remove_suffix(1);
        }
        if (t.empty()) {
            return fail("expected a naming value");
        }
        return v.encode_string(TAG_GRAPHSTR, t);
    }

    bool read_sequence(Asn1Value &v, int depth) {
        ++pos_; // '{'
        v.start_construct(TAG_SEQ);
        skip_blanks();
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            Asn1Value item;
            if (!read_value(item, depth + 1)) {
                return false;
            }
            v.add_component(item);
            skip_blanks();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            return fail("expected ',' or '}'");
        }
    }

    // Each part is written once into its parent: a name is read on every request.
    bool read_rdn(Asn1Value &rdn) {
        std::vector<Asn1Value> avas; // only for a name of several parts (a=1+b=2)
        Asn1Value ava;
        for (;;) {
            Oid attr;
            const Oid *id_oid = nullptr;
            if (!read_attribute(attr, id_oid)) {
                return false;
            }
            skip_blanks();
            if (peek() != '=') {
                return fail("expected '='");
            }
            ++pos_;
            Asn1Value value;
            if (!read_value(value, 0)) {
                return false;
            }
            Asn1Value id;
            id.encode_oid(TAG_OID, *id_oid);
            ava.construct_of(TAG_SEQ, {&id, &value});
            skip_blanks();
            // avas stays empty until a '+' is met. For a=1+b=2 the first part is pushed at the '+'
            // and the second just before the SET is built; a single part goes into its SET without
            // the vector.
            if (peek() != '+') {
                if (avas.empty()) {
                    rdn.construct_of(TAG_SET, {&ava});
                } else {
                    avas.push_back(std::move(ava));
                    rdn.construct_of(TAG_SET, avas);
                }
                return true;
            }
            avas.push_back(std::move(ava));
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Escapes the two characters that read_quoted treats specially, so that any text reads back
// unchanged.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Attributes whose syntax is a name CHOICE with a `number` alternative: their numbers are
// written "number:5" (log and log record names; the purge daemon reads them so).
bool numbers_have_label(const Oid &attr) {
    static const Oid log_id{std::vector<std::uint32_t>{2, 9, 3, 2, 7, 2}};
    static const Oid log_record_id{std::vector<std::uint32_t>{2, 9, 3, 2, 7, 3}};
    return attr == log_id || attr == log_record_id;
}

// Writes a value in the form that belongs to its tag. An integer or identifier whose decoding
// fails falls through to the hex form at the end, and so does a constructed value at
// max_value_depth, which bounds the recursion.
std::string format_value(const Asn1Value &v, bool is_system_id, int depth,
                         bool number_label = false) {
    Asn1Tag tag = v.tag();
    if (is_string_tag(tag)) {
        DataUnit octets;
        v.decode_octets(octets);
        // A system name h is written as name:"h"; read_value drops the prefix, so both spellings
        // give one encoding.
        return (is_system_id ? "name:" : "") + quote(octets.view());
    }
    if (tag == TAG_INT) {
        std::int32_t n = 0;
        std::uint32_t u = 0;
        const char *label = number_label ? "number:" : "";
        if (v.decode_int(n)) {
            return label + std::to_string(n);
        }
        if (v.decode_unsigned(u)) {
            return label + std::to_string(u);
        }
    }
    if (tag == TAG_NULL) {
        return "NULL";
    }
    if (tag == TAG_BOOL) {
        bool b = false;
        v.decode_boolean(b);
        return b ? "TRUE" : "FALSE";
    }
    if (tag == TAG_OID) {
        Oid oid;
        if (v.decode_oid(oid)) {
            return "{" + oid.blank_text() + "}";
        }
    }
    if (v.constructed() && depth < max_value_depth) {
        std::string out = "{";
        Asn1Value c;
        bool ok = v.first_component(c);
        bool first = true;
        while (ok && !c.empty()) {
            out += first ? "" : ", ";
            first = false;
            // Numbers inside braces carry their label, or they would read back as an OID.
            out += format_value(c, false, depth + 1, true);
            ok = v.next_component(c, c);
        }
        return out + "}";
    }
    // No text form of its own: the contents as a hex string.
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "'";
    for (std::uint8_t b : v.encoding().bytes()) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out + "'H";
}

// The own table comes before the resolver, and the dotted numbers are the last resort;
// read_attribute takes those without knowing any label.
std::string attribute_label(const Oid &oid) {
    DnState &st = state();
    if (auto it = st.names.find(oid); it != st.names.end()) {
        return it->second;
    }
    if (st.resolver.to_label) {
        std::string label = st.resolver.to_label(oid);
        // Only a bare label reads back unambiguously.
        if (auto colon = label.rfind(':'); colon != std::string::npos && label[0] == '"') {
            label = label.substr(colon + 1);
        }
        if (!label.empty()) {
            return label;
        }
    }
    return oid.dotted();
}

// The AVAs of an RDN as (attribute, value) pairs; false when unreadable.
bool rdn_avas(const Asn1Value &rdn, std::vector<std::pair<Oid, Asn1Value>> &avas) {
    avas.clear();
    if (!rdn.constructed()) {
        return false;
    }
    Asn1Value ava;
    if (!rdn.first_component(ava)) {
        return false;
    }
    while (!ava.empty()) {
        Asn1Value id, value;
        Oid oid;
        if (!ava.constructed() || !ava.first_component(id) || !id.decode_oid(oid) ||
            !ava.next_component(id, value)) {
            return false;
        }
        avas.emplace_back(oid, value);
        if (!rdn.next_component(ava, ava)) {
            return false;
        }
    }
    return true;
}

// True for a relative name of exactly one part, systemId with a string equal to the local system.
// The test for an empty local system keeps systemId="" from counting as local when none is set.
bool is_local_system_rdn(const Asn1Value &rdn) {
    std::vector<std::pair<Oid, Asn1Value>> avas;
    if (!rdn_avas(rdn, avas) || avas.size() != 1 || avas[0].first != dn_system_id_oid) {
        return false;
    }
    std::string host;
    return is_string_tag(avas[0].second.tag()) && avas[0].second.decode_string(host) &&
           !dn_local_system().empty() && host == dn_local_system();
}

} // namespace

void dn_set_local_system(std::string_view host) {
    DnState &st = state();
    // The cached relative name belongs to the old system and must go with it. Names already read
    // as TAG_DN keep the old system; those tagged TAG_LOCAL_DN follow the new one when taken
    // apart.
    if (st.local_system != host) {
        st.local_system.assign(host);
        st.local_rdn.reset();
    }
}

const std::string &dn_local_system() {
    return state().local_system;
}

// Builds the same SET of one SEQ that read_rdn makes for a quoted systemId, and keeps it until
// dn_set_local_system changes the name. With no system set, the value is the empty string.
Asn1Value dn_local_system_rdn() {
    DnState &st = state();
    if (st.local_rdn) {
        return *st.local_rdn;
    }
    Asn1Value id, name, ava, rdn;
    id.encode_oid(TAG_OID, dn_system_id_oid);
    name.encode_string(TAG_GRAPHSTR, dn_local_system());
    ava.start_construct(TAG_SEQ);
    ava.add_component(id);
    ava.add_component(name);
    rdn.start_construct(TAG_SET);
    rdn.add_component(ava);
    st.local_rdn = rdn;
    return rdn;
}

void dn_set_label_resolver(DnLabelResolver resolver) {
    state().resolver = std::move(resolver);
}

void dn_add_label(std::string_view label, const Oid &oid) {
    DnState &st = state();
    st.labels.insert_or_assign(std::string(label), oid);
    st.names.insert_or_assign(oid, std::string(label));
}

// A failure gives an empty value; error, which may be null, is written only then and keeps its old
// content on success.
Asn1Value fdn2oi(std::string_view text, std::string *error) {
    DnReader reader(text);
    Asn1Value out;
    if (!reader.parse(out)) {
        if (error) {
            *error = reader.error();
        }
        return {};
    }
    return out;
}

// Returns the empty text when a part cannot be read and "/" for the name with no parts. With local
// system "h", /systemId=name:"h"/a=1 is written as a=1, without a leading slash, and the reader
// puts the system back.
std::string oi2fdn(const Asn1Value &instance) {
    std::vector<Asn1Value> rdns;
    if (!dn_rdns(instance, rdns)) {
        return {};
    }
    if (rdns.empty()) {
        return "/";
    }
    std::size_t first = 0;
    // The local system alone keeps its full form, since leaving it out would leave no text at all.
    bool local = rdns.size() > 1 && is_local_system_rdn(rdns[0]);
    if (local) {
        first = 1;
    }
    std::string out;
    for (std::size_t i = first; i < rdns.size(); ++i) {
        std::vector<std::pair<Oid, Asn1Value>> avas;
        if (!rdn_avas(rdns[i], avas) || avas.empty()) {
            return {};
        }
        if (i > first || !local) {
            out += '/';
        }
        for (std::size_t a = 0; a < avas.size(); ++a) {
            if (a > 0) {
                out += '+';
            }
            out += attribute_label(avas[a].first);
            out += '=';
            out += format_value(avas[a].second, avas[a].first == dn_system_id_oid, 0,
                                numbers_have_label(avas[a].first));
        }
    }
    return out;
}

// Splits a name into its relative names, checking that each is a constructed SET. A local name
// comes back with the system's relative name in front, so callers need not tell the two forms
// apart. Callers must heed the result, as rdns may be partly filled after a failure.
bool dn_rdns(const Asn1Value &instance, std::vector<Asn1Value> &rdns) {
    rdns.clear();
    Asn1Tag tag = instance.tag();
    if (!instance.constructed() || !(tag == TAG_DN || tag == TAG_LOCAL_DN || tag == TAG_SEQ)) {
        return false;
    }
    if (!components_of(instance, rdns)) {
        return false;
    }
    for (const auto &rdn : rdns) {
        if (rdn.tag() != TAG_SET || !rdn.constructed()) {
            return false;
        }
    }
    if (tag == TAG_LOCAL_DN) {
        rdns.insert(rdns.begin(), dn_local_system_rdn());
    }
    return true;
}

// Tags the result as a full name whatever rdns holds, so the list must be complete from the top,
// like one that dn_rdns gives.
Asn1Value dn_from_rdns(const std::vector<Asn1Value> &rdns) {
    Asn1Value out;
    out.construct_of(TAG_DN, rdns);
    return out;
}

bool dn_value_equal(const Asn1Value &a, const Asn1Value &b) {
    if (a == b) {
        return true;
    }
    Asn1Tag ta = a.tag();
    Asn1Tag tb = b.tag();
    if (!a.constructed() && !b.constructed()) {
        // Strings are equal by content even under different string tags; other primitive values
        // count as equal just when the first test found them so.
        if (is_string_tag(ta) && is_string_tag(tb)) {
            DataUnit x, y;
            return a.decode_octets(x) && b.decode_octets(y) && x == y;
        }
        return false;
    }
    if (a.constructed() != b.constructed() || !(ta == tb)) {
        return false;
    }
    std::vector<Asn1Value> ca, cb;
    if (!components_of(a, ca) || !components_of(b, cb) || ca.size() != cb.size()) {
        return false;
    }
    if (ta == TAG_SET) {
        // Marks the partners already taken, so that a SET of x and x does not equal one of x and
        // y.
        std::vector<bool> used(cb.size(), false);
        for (const auto &x : ca) {
            bool found = false;
            for (std::size_t i = 0; i < cb.size() && !found; ++i) {
                if (!used[i] && dn_value_equal(x, cb[i])) {
                    used[i] = found = true;
                }
            }
            if (!found) {
                return false;
            }
        }
        return true;
    }
    for (std::size_t i = 0; i < ca.size(); ++i) {
        if (!dn_value_equal(ca[i], cb[i])) {
            return false;
        }
    }
    return true;
}

// Parts match in any order, so a=1+b=2 equals b=2+a=1; each part of b can be matched once.
bool dn_rdn_equal(const Asn1Value &a, const Asn1Value &b) {
    std::vector<std::pair<Oid, Asn1Value>> x, y;
    if (!rdn_avas(a, x) || !rdn_avas(b, y) || x.size() != y.size()) {
        return false;
    }
    std::vector<bool> used(y.size(), false);
    for (const auto &[oid, value] : x) {
        bool found = false;
        for (std::size_t i = 0; i < y.size() && !found; ++i) {
            if (!used[i] && y[i].first == oid && dn_value_equal(value, y[i].second)) {
                used[i] = found = true;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

// Works on the lists from dn_rdns, so a local name equals its full form, and an unreadable name
// equals nothing, not even itself.
bool dn_equal(const Asn1Value &a, const Asn1Value &b) {
    std::vector<Asn1Value> x, y;
    if (!dn_rdns(a, x) || !dn_rdns(b, y) || x.size() != y.size()) {
        return false;
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!dn_rdn_equal(x[i], y[i])) {
            return false;
        }
    }
    return true;
}

namespace {

// Each piece with its length in front, so that no two sequences of pieces read alike.
void append_sized(std::string &out, const std::string &piece) {
    // "ab" and "c" give 2:ab1:c, while "a" and "bc" give 1:a2:bc.
    out += std::to_string(piece.size());
    out += ':';
    out += piece;
}

// The value's class under dn_value_equal: strings by content, SETs in any order, the rest by
// their encoding after the tag.
std::string value_key(const Asn1Value &v) {
    // Has to stay in step with dn_value_equal: values equal there need the same key. The first
    // letter keeps the kinds apart, and a string "ab" gives S2:ab whatever its string tag.
    std::string out;
    if (!v.constructed()) {
        DataUnit octets;
        if (is_string_tag(v.tag()) && v.decode_octets(octets)) {
            out = "S";
            append_sized(out, octets.str());
        } else {
            out = "P";
            append_sized(out, v.encoding().str());
        }
        return out;
    }
    std::vector<Asn1Value> parts;
    if (!components_of(v, parts)) {
        out = "R";
        append_sized(out, v.encoding().str());
        return out;
    }
    std::vector<std::string> keys;
    keys.reserve(parts.size());
    for (const auto &part : parts) {
        keys.push_back(value_key(part));
    }
    // Sorting stands in for the free order of a SET; other constructed values keep theirs.
    if (v.tag() == TAG_SET) {
        std::sort(keys.begin(), keys.end());
    }
    out = "C" + std::to_string(v.tag().tclass) + "." + std::to_string(v.tag().number) + "(";
    for (const auto &k : keys) {
        append_sized(out, k);
    }
    out += ")";
    return out;
}

} // namespace

// Names that are equal under dn_equal get the same text, so it can serve as a lookup key. The
// leading N makes the key of the name with no parts "N", distinct from the empty text returned for
// an unreadable name.
std::string dn_key(const Asn1Value &instance) {
    std::vector<Asn1Value> rdns;
    if (!dn_rdns(instance, rdns)) {
        return {};
    }
    std::string out = "N";
    std::vector<std::pair<Oid, Asn1Value>> avas;
    std::vector<std::string> keys;
    for (const auto &rdn : rdns) {
        if (!rdn_avas(rdn, avas)) {
            return {};
        }
        keys.clear();
        for (const auto &[oid, value] : avas) {
            std::string k = oid.dotted();
            k += '=';
            append_sized(k, value_key(value));
            keys.push_back(std::move(k));
        }
        std::sort(keys.begin(), keys.end());
        std::string r;
        for (const auto &k : keys) {
            append_sized(r, k);
        }
        append_sized(out, r);
    }
    return out;
}

// A readable name is a prefix of itself, and "/" is a prefix of any readable name. Because dn_rdns
// adds the system, a local name also lies below its system's full name.
bool dn_is_prefix(const Asn1Value &prefix, const Asn1Value &name) {
    std::vector<Asn1Value> x, y;
    if (!dn_rdns(prefix, x) || !dn_rdns(name, y) || x.size() > y.size()) {
        return false;
    }
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!dn_rdn_equal(x[i], y[i])) {
            return false;
        }
    }
    return true;
}

// Rewrites the text without looking up labels or checking values: /a=1/b="x/y" gives { {{a, 1}},
// {{b, "x/y"}} } and "/" gives "{ }". A quote or brace left open, or a part lacking '=', an
// attribute or a value, gives the empty text.
std::string fdn2formal(std::string_view fdn) {
    auto trim = [](std::string_view t) {
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
            t.remove_suffix(1);
        return t;
    };
    std::string_view text = trim(fdn);
    if (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
    // Cuts at '/' outside quotes and braces, as the name reader does.
    std::vector<std::string_view> rdns;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            --depth;
        } else if (c == '/' && depth == 0) {
            rdns.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quoted || depth != 0)
        return {};
    // The last part has no '/' after it. If the text ends in '/', this part is empty and the loop
    // below refuses the name.
    if (!text.empty())
        rdns.push_back(text.substr(start));
    std::string out = "{ ";
    bool first = true;
    for (std::string_view raw : rdns) {
        const std::string_view rdn = trim(raw);
        const std::size_t eq = rdn.find('=');
        if (eq == std::string_view::npos)
            return {};
        const std::string_view attr = trim(rdn.substr(0, eq));
        const std::string_view value = trim(rdn.substr(eq + 1));
        if (attr.empty() || value.empty())
            return {};
        out += first ? "" : ", ";
        out += "{{" + std::string(attr) + ", " + std::string(value) + "}}";
        first = false;
    }
    out += first ? "}" : " }";
    return out;
}
