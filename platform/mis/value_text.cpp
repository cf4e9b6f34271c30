// Untyped value notation and CMIS filter texts.
#include "mis/value_text.h"

#include "mis/cmis_request.h"
#include "vqa/oid_registry.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace mis {

namespace {

// Turns untyped value notation and CMIS filter texts into Asn1Value trees, and values back into
// that notation. Both parsers run a TextReader, a recursive-descent reader over one position:
// value() handles a value, filter() a filter, and both lean on identifier() for registered labels
// and OIDs. The first failure is recorded with its offset and false travels up the calls, so the
// entry points only have to test one result and check that no text is left over. format() walks
// the other way, choosing forms that value() can read and falling back to "ber:" hex. Reading and
// printing share the nesting limit set here.
constexpr int max_depth = 32;

// Dots are not word characters, so word() stops at them; identifier() accepts them itself for
// dotted numbers. The cast matters because std::isalnum is undefined for negative char values.
bool is_word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// Gives -1 for anything that is no hex digit, so callers can use it both as a test and as a
// conversion. Either case is accepted: 'b' and 'B' both give 11.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Blanks are dropped before pairing, so "0A 1" fails as three digits while "0 A1 2" gives 0A 12.
// No digits at all is a success with no bytes. `out` is written only on success.
bool hex_bytes(std::string_view hex, DataUnit &out) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits.push_back(c);
        }
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int hi = hex_digit(digits[i]);
        int lo = hex_digit(digits[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    out = DataUnit(std::move(bytes));
    return true;
}

// A cursor over the text with one method per grammar rule. Rules return false after a failure, and
// the position then is not meant for reading on. Single-character tests skip white space first, so
// blanks are allowed between tokens but kept inside quoted text.
class TextReader {
public:
    explicit TextReader(std::string_view text) : t_(text) {}

    bool at_end() {
        skip();
        return pos_ >= t_.size();
    }
    const std::string &error() const { return error_; }

    // Only the first failure is kept: it is the innermost cause, and callers further up may call
    // fail() again with a vaguer reason. Always returning false lets a rule end with "return
    // fail(...)".
    bool fail(const std::string &why) {
        if (error_.empty()) {
            error_ = why + " at offset " + std::to_string(pos_);
        }
        return false;
    }

    void skip() {
        while (pos_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[pos_]))) {
            ++pos_;
        }
    }
    // White space is skipped even when the caller then rejects the character, so pos_ stands on
    // the next token afterwards. The end of the text reads as '\0', which matches none of the
    // grammar's characters.
    char peek() {
        skip();
        return pos_ < t_.size() ? t_[pos_] : '\0';
    }
    bool eat(char c) {
        if (peek() != c) {
            return false;
        }
        ++pos_;
        return true;
    }
    bool expect(char c) { return eat(c) || fail(std::string("expected '") + c + "'"); }

    // Empty when the next character is no word character; that is not recorded as an error, so
    // each caller decides what an empty word means.
    std::string word() {
        skip();
        std::size_t start = pos_;
        while (pos_ < t_.size() && is_word_char(t_[pos_])) {
            ++pos_;
        }
        return std::string(t_.substr(start, pos_ - start));
    }

    bool quoted(std::string &out) {
        if (!eat('"')) {
            return fail("expected '\"'");
        }
        out.clear();
        while (pos_ < t_.size()) {
            char c = t_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c == '\\' && pos_ < t_.size()) {
                c = t_[pos_++];
            }
            out.push_back(c);
        }
        return fail("unterminated quoted text");
    }

    // "{1 3 6}" numbers when the braces hold only numbers; pos_ unchanged otherwise.
    bool try_braced_oid(Oid &oid) {
        skip();
        if (peek() != '{') {
            return false;
        }
        // A false return records no error, because braces may equally open a list: the caller then
        // tries another reading from the same place.
        std::size_t close = t_.find('}', pos_);
        if (close == std::string_view::npos) {
            return false;
        }
        std::string inner(t_.substr(pos_ + 1, close - pos_ - 1));
        bool numbers = !inner.empty();
        // A comma or a minus sign makes this a list: "{1, 3}" and "{-5}" are refused here, "{1 3
        // 6}" and "{1.3.6}" go on. Blank braces have no digit and are refused too.
        bool any_digit = false;
        for (char c : inner) {
            if (std::isdigit(static_cast<unsigned char>(c))) {
                any_digit = true;
            } else if (!std::isspace(static_cast<unsigned char>(c)) && c != '.') {
                numbers = false;
            }
        }
        if (!numbers || !any_digit) {
            return false;
        }
        auto parsed = Oid::parse(inner);
        if (!parsed || parsed->empty()) {
            return false;
        }
        oid = *parsed;
        pos_ = close + 1;
        return true;
    }

    // An attribute or other registered label: label, "doc":label, {numbers}, dotted numbers,
    // optionally after "globalForm:".
    bool identifier(Oid &out) {
        skip();
        if (try_braced_oid(out)) {
            return true;
        }
        std::size_t start = pos_;
        if (peek() == '"') {
            std::string doc;
            if (!quoted(doc) || !expect(':')) {
                return false;
            }
            std::string label = word();
            if (label.empty() ||
                !OidNameRegistry::find_oid_by_name(OidNameRegistry::qualified(doc, label), out)) {
                // Going back to the start makes the reported offset point at the label and not
                // behind it.
                pos_ = start;
                return fail("unknown label");
            }
            return true;
        }
        std::size_t wstart = pos_;
        while (pos_ < t_.size() && (is_word_char(t_[pos_]) || t_[pos_] == '.')) {
            ++pos_;
        }
        std::string w(t_.substr(wstart, pos_ - wstart));
        if (w == "globalForm" && eat(':')) {
            return identifier(out);
        }
        if (!w.empty() && resolve_label(w, out)) {
            return true;
        }
        pos_ = start;
        return fail("unknown label \"" + w + "\"");
    }

    // The first non-blank character chooses the form; peek() has skipped to it, so pos_ stands on
    // it in every branch. Depth grows by one with each nested value, which bounds the recursion on
    // texts such as a long run of opening braces.
    bool value(Asn1Value &v, int depth) {
        if (depth > max_depth) {
            return fail("value nested too deeply");
        }
        char c = peek();
        if (c == '"') {
            std::size_t start = pos_;
            std::string s;
            if (!quoted(s)) {
                return false;
            }
            // A quoted text followed by a colon is the document part of a label, so the reader
            // goes back and lets identifier() take both parts. Blanks before the colon do not
            // change this.
            if (peek() == ':') { // "doc":label
                pos_ = start;
                Oid oid;
                return identifier(oid) && v.encode_oid(TAG_OID, oid);
            }
            return v.encode_string(TAG_GRAPHSTR, s);
        }
        if (c == '\'') {
            std::size_t close = t_.find('\'', pos_ + 1);
            // The H must follow the closing quote directly. The length test comes first so that a
            // text ending in the quote is not read past its end.
            if (close == std::string_view::npos || close + 1 >= t_.size() ||
                (t_[close + 1] != 'H' && t_[close + 1] != 'h')) {
                return fail("malformed hex string");
            }
            DataUnit bytes;
            if (!hex_bytes(t_.substr(pos_ + 1, close - pos_ - 1), bytes)) {
                return fail("malformed hex string");
            }
            pos_ = close + 2;
            return v.encode_octets(TAG_OCTSTR, bytes);
        }
        if (c == '[') {
            ++pos_;
            std::string n = word();
            // Nine characters at most keep the number within 32 bits: 999999999 is below
            // 4294967296.
            if (n.empty() || n.size() > 9 || !std::isdigit(static_cast<unsigned char>(n[0])) ||
                !expect(']')) {
                return fail("malformed tag");
            }
            auto tag = static_cast<std::uint32_t>(std::strtoul(n.c_str(), nullptr, 10));
            // The colon decides the encoding. "[0]5" wraps the INTEGER and gives A0 03 02 01 05;
            // "[0]:5" replaces its tag and gives 80 01 05.
            bool implicit = eat(':');
            if (!value(v, depth + 1)) {
                return false;
            }
            return implicit ? v.retag(TAG_CONT(tag)) : v.make_explicit_tagged(TAG_CONT(tag));
        }
        if (c == '{') {
            Oid oid;
            // The OID reading is tried first, so numbers parted by blanks are an OID and numbers
            // parted by commas a SEQUENCE. A lone number is taken as an OID too when it parses as
            // one, which is why format() writes "number:" before it.
            if (try_braced_oid(oid)) {
                return v.encode_oid(TAG_OID, oid);
            }
            return list(v, TAG_SEQ, depth);
        }
        if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t start = pos_;
            // Must come before the decimal reading, which would take the 0 and leave the x behind.
            // "0x" without digits gives an empty OCTET STRING.
            if (t_.substr(pos_, 2) == "0x" || t_.substr(pos_, 2) == "0X") {
                pos_ += 2;
                std::size_t hs = pos_;
                while (pos_ < t_.size() && hex_digit(t_[pos_]) >= 0) {
                    ++pos_;
                }
                DataUnit bytes;
                if (!hex_bytes(t_.substr(hs, pos_ - hs), bytes)) {
                    return fail("malformed hex octets");
                }
                return v.encode_octets(TAG_OCTSTR, bytes);
            }
            // Steps over the minus sign or the first digit, so the loop has only digits left to
            // take.
            ++pos_;
            while (pos_ < t_.size() && std::isdigit(static_cast<unsigned char>(t_[pos_]))) {
                ++pos_;
            }
            std::string digits(t_.substr(start, pos_ - start));
            // The digits read so far were the first arc of a dotted OID: for "1.3.6" the loop
            // stops after 1, and identifier() starts over to take the whole.
            if (pos_ < t_.size() && t_[pos_] == '.') { // a dotted OID
                pos_ = start;
                Oid oid;
                return identifier(oid) && v.encode_oid(TAG_OID, oid);
            }
            // strtoll reports overflow through errno but does not clear it on success, so an old
            // value would reject a good number.
            errno = 0;
            long long n = std::strtoll(digits.c_str(), nullptr, 10);
            // A lone "-" converts to 0 without an error and needs its own test. The accepted range
            // runs from -2147483648 to 4294967295, the signed and unsigned 32-bit ranges together.
            if (digits == "-" || errno != 0 || n < INT32_MIN || n > UINT32_MAX) {
                return fail("malformed number");
            }
            // 5 goes through the signed encoder; 3000000000 is above 2147483647 and would turn
            // negative there, so it takes the unsigned one.
            return n > INT32_MAX ? v.encode_unsigned(TAG_INT, static_cast<std::uint32_t>(n))
                                 : v.encode_int(TAG_INT, static_cast<std::int32_t>(n));
        }
        std::size_t start = pos_;
        std::string w = word();
        if (w.empty()) {
            return fail("expected a value");
        }
        // These words are matched before any label lookup, so a registered label spelt the same
        // cannot be reached by its bare name.
        if (w == "NULL") {
            return v.encode_null();
        }
        if (w == "TRUE" || w == "FALSE") {
            return v.encode_boolean(TAG_BOOL, w == "TRUE");
        }
        if (peek() == ':') {
            ++pos_;
            if (w == "set") {
                // Calls list() directly and never tries the OID reading, so "set:{5}" is a SET of
                // one INTEGER.
                return peek() == '{' ? list(v, TAG_SET, depth) : fail("expected '{'");
            }
            if (w == "ber") {
                skip();
                std::size_t hs = pos_;
                // The hex runs up to the first character that is neither a digit nor a space, so a
                // comma or brace after it still closes the surrounding list.
                while (pos_ < t_.size() && (hex_digit(t_[pos_]) >= 0 || t_[pos_] == ' ')) {
                    ++pos_;
                }
                DataUnit bytes;
                Asn1Value parsed;
                if (!hex_bytes(t_.substr(hs, pos_ - hs), bytes) ||
                    !Asn1Value::from_encoding(bytes, parsed)) {
                    return fail("malformed encoding");
                }
                v = parsed;
                return true;
            }
            // The alternative's name is dropped unchecked: "number:5" gives the same value as "5".
            return value(v, depth + 1); // an untagged CHOICE alternative
        }
        // word() stopped at the first dot, so identifier() reads again from the start with its
        // wider character set.
        pos_ = start;
        Oid oid;
        return identifier(oid) && v.encode_oid(TAG_OID, oid);
    }

    // An empty list is a construct with no components. After a comma another value is required, so
    // "{1, 2,}" fails at the closing brace.
    bool list(Asn1Value &v, Asn1Tag tag, int depth) {
        if (!expect('{')) {
            return false;
        }
        v.start_construct(tag);
        if (eat('}')) {
            return true;
        }
        for (;;) {
            Asn1Value item;
            if (!value(item, depth + 1)) {
                return false;
            }
            v.add_component(item);
            if (eat(',')) {
                continue;
            }
            return expect('}');
        }
    }

    // "{attr, value}" as the [tag] Attribute of a filter item.
    bool assertion(std::uint32_t tag, Asn1Value &out, int depth) {
        Oid id;
        Asn1Value v;
        // The chain stops at the first part that fails, which has recorded its own error, so
        // nothing is added here.
        if (!expect('{') || !identifier(id) || !expect(',') || !value(v, depth + 1) ||
            !expect('}')) {
            return false;
        }
        out.start_construct(TAG_CONT(tag));
        out.add_component(attribute_id_value(id));
        out.add_component(v);
        return true;
    }

    // Builds the CMISFilter CHOICE with its context tags: item 8, and 9, or 10, not 11. Each
    // operand is a complete filter, so "and:{item:..., not:item:...}" nests by recursion, held to
    // the same depth limit as values.
    bool filter(Asn1Value &out, int depth) {
        if (depth > max_depth) {
            return fail("filter nested too deeply");
        }
        std::string kind = word();
        if (!expect(':')) {
            return false;
        }
        if (kind == "and" || kind == "or") {
            out.start_construct(TAG_CONT(kind == "and" ? 9 : 10));
            if (!expect('{')) {
                return false;
            }
            // An empty "and" or "or" is accepted and gives a construct with no operands, as in
            // "or:{}".
            if (eat('}')) {
                return true;
            }
            for (;;) {
                Asn1Value f;
                if (!filter(f, depth + 1)) {
                    return false;
                }
                out.add_component(f);
                if (eat(',')) {
                    continue;
                }
                return expect('}');
            }
        }
        if (kind == "not") {
            Asn1Value f;
            if (!filter(f, depth + 1)) {
                return false;
            }
            out.start_construct(TAG_CONT(11));
            out.add_component(f);
            return true;
        }
        if (kind != "item") {
            return fail("expected item, and, or or not");
        }
        std::string what = word();
        if (!expect(':')) {
            return false;
        }
        // Items that share the {attribute, value} form, with their tags within the item; "present"
        // and "substrings" have forms of their own and follow the loop.
        static const std::pair<const char *, std::uint32_t> assertions[] = {
            {"equality", 0}, {"greaterOrEqual", 2}, {"lessOrEqual", 3},
            {"subsetOf", 5}, {"supersetOf", 6},     {"nonNullSetIntersection", 7}};
        Asn1Value item;
        bool known = false;
        for (const auto &[name, tag] : assertions) {
            if (what == name) {
                known = true;
                if (!assertion(tag, item, depth)) {
                    return false;
                }
            }
        }
        if (what == "present") {
            known = true;
            Oid id;
            // The braces are optional, but once opened they must close: "present:objectClass" and
            // "present:{objectClass}" give the same item.
            bool braced = eat('{');
            if (!identifier(id) || (braced && !expect('}'))) {
                return false;
            }
            item.start_construct(TAG_CONT(4));
            item.add_component(attribute_id_value(id));
        } else if (what == "substrings") {
            known = true;
            if (!expect('{')) {
                return false;
            }
            item.start_construct(TAG_CONT(1));
            // Commas between parts are optional here and one may stand before the closing brace,
            // unlike in value lists. At the end of the text word() is empty, which is no known
            // part, so the loop ends with an error.
            while (!eat('}')) {
                std::string part = word();
                // 3 is no tag of a part but marks an unknown word, rejected before anything of the
                // part is read.
                std::uint32_t tag = part == "initialString" ? 0
                                    : part == "anyString"   ? 1
                                    : part == "finalString" ? 2
                                                            : 3;
                Asn1Value a;
                if (tag == 3 || !expect(':') || !assertion(tag, a, depth)) {
                    // When expect() or assertion() has recorded an error already, fail() keeps
                    // that one, so this message shows mainly for a wrong part name.
                    return fail("expected initialString, anyString or finalString");
                }
                item.add_component(a);
                eat(',');
            }
        }
        if (!known) {
            return fail("unknown filter item \"" + what + "\"");
        }
        // The chosen item is itself tagged, so it goes as the one component inside the item tag:
        // equality becomes [8] around [0].
        out.start_construct(TAG_CONT(8));
        out.add_component(item);
        return true;
    }

private:
    // A view, not a copy: the caller's text must outlive the reader.
    std::string_view t_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Escapes just the two characters that quoted() treats specially, so text written here reads back
// unchanged.
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out + "\"";
}

// Two upper-case digits per byte without separators, a form hex_bytes() accepts.
std::string hex_of(const DataUnit &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes.bytes()) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

} // namespace

bool printable_text(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Tabs and line ends count as control characters as well, so a text of several lines is
        // not printable. The empty text is.
        if (b < 0x20 || b == 0x7f) {
            return false;
        }
        if (b < 0x80) {
            ++i;
            continue;
        }
        // UTF-8: a lead byte and as many continuation bytes as it announces.
        const std::size_t n = b >= 0xf0 && b <= 0xf4 ? 3 : b >= 0xe0 && b < 0xf0 ? 2
                              : b >= 0xc2 && b < 0xe0 ? 1
                                                      : 0;
        // n is 0 for a stray continuation byte and for lead bytes outside the accepted ranges. The
        // last continuation byte stands at i + n, which must lie inside the text: for C3 A9 that
        // is 1 with a size of 2.
        if (n == 0 || i + n >= s.size()) {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) {
                return false;
            }
        }
        i += n + 1;
    }
    return true;
}

namespace {

// Chooses the notation by tag class first, then by universal type. A value whose decoding fails in
// the integer or OID branch is not lost: it falls through the later tests to the hex form at the
// end.
std::string format(const Asn1Value &v, int depth) {
    Asn1Tag tag = v.tag();
    if (depth > max_depth) {
        // Stops the recursion but loses nothing, since the hex holds the whole encoding of what
        // lies deeper.
        return "ber:" + hex_of(v.encoding());
    }
    if (tag.tclass == CLASS_CONT) {
        // Shown as the implicit form when primitive, as the explicit form around one component.
        if (v.constructed() && v.num_comps() == 1) {
            Asn1Value inner;
            v.first_component(inner);
            return "[" + std::to_string(tag.number) + "]" + format(inner, depth + 1);
        }
        Asn1Value retagged = v;
        if (v.constructed()) {
            // The tag's number is printed in front, so the copy gets a universal tag to print its
            // contents by: a constructed value shows as "[2]:{ ... }", a primitive one as
            // "[2]:'0A'H". Without the change, format() would come back to this branch.
            retagged.retag(TAG_SEQ);
        } else {
            DataUnit octets;
            v.decode_octets(octets);
            retagged.encode_octets(TAG_OCTSTR, octets);
        }
        return "[" + std::to_string(tag.number) + "]:" + format(retagged, depth + 1);
    }
    if (tag.tclass != CLASS_UNIV) {
        return "ber:" + hex_of(v.encoding());
    }
    // OCTET STRING is kept out so that it reaches its own branch, which prints hex first. The
    // string type itself is not shown; value() reads quoted text as GraphicString.
    if (tag != TAG_OCTSTR && is_string_tag(tag)) {
        std::string s;
        v.decode_string(s);
        // Bytes that are no text (a name server's record, a name of any bytes) would drive the
        // terminal: they print as their hex digits.
        return printable_text(s) ? quote(s) : "'" + hex_of(DataUnit(s)) + "'H";
    }
    if (tag == TAG_OCTSTR) {
        DataUnit octets;
        v.decode_octets(octets);
        // Empty octets count as not printable, so they show as ''H alone.
        bool printable = !octets.empty();
        for (std::uint8_t b : octets.bytes()) {
            printable = printable && b >= 0x20 && b < 0x7f;
        }
        return "'" + hex_of(octets) + "'H" + (printable ? " -- " + quote(octets.view()) : "");
    }
    if (tag == TAG_INT || tag == TAG_ENUM) {
        std::int32_t n = 0;
        std::uint32_t u = 0;
        // The signed reading is tried first. 3000000000 does not fit it and is taken by the
        // unsigned one; an integer too large for both ends up as "ber:" hex.
        if (v.decode_int(n)) {
            return std::to_string(n);
        }
        if (v.decode_unsigned(u)) {
            return std::to_string(u);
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
            std::string name;
            if (OidNameRegistry::find_name_by_oid(oid, name)) {
                return name;
            }
            return "{" + oid.blank_text() + "}";
        }
    }
    if (tag == TAG_GENTIME || tag == TAG_UTCTIME) {
        std::string s;
        v.decode_string(s);
        return quote(s);
    }
    if ((tag == TAG_SEQ || tag == TAG_SET) && v.constructed()) {
        std::string out = tag == TAG_SET ? "set:{" : "{";
        Asn1Value c;
        bool ok = v.first_component(c);
        bool first = true;
        while (ok && !c.empty()) {
            out += first ? " " : ", ";
            first = false;
            // A lone number in braces would read back as an OID.
            bool lone_number = v.num_comps() == 1 && c.tag() == TAG_INT;
            // "{ 5 }" would be taken for an OID by value(), while in "{ number:5 }" the letters
            // rule that out and the word is dropped as an alternative's name. With two numbers the
            // comma already settles it: "{ 1, 2 }".
            out += (lone_number ? "number:" : "") + format(c, depth + 1);
            ok = v.next_component(c, c);
        }
        return out + (first ? "}" : " }");
    }
    return "ber:" + hex_of(v.encoding());
}

} // namespace

Asn1Value parse_value_text(std::string_view text, std::string &error) {
    TextReader r(text);
    Asn1Value v;
    bool ok = r.value(v, 0);
    // value() stops after one complete value, so without this test "5 6" would pass as 5.
    if (ok && !r.at_end()) {
        ok = r.fail("unexpected text after the value");
    }
    if (!ok) {
        error = r.error();
        return {};
    }
    return v;
}

// The empty value is what a failed parse returns; it has no encoding to show and gives an empty
// text.
std::string format_value_text(const Asn1Value &value) {
    if (value.empty()) {
        return "";
    }
    return format(value, 0);
}

std::string format_ber_text(const Asn1Value &value) {
    return value.empty() ? "" : "ber:" + hex_of(value.encoding());
}

// Works as parse_value_text() does, with filter() as the starting rule; `error` is left alone on
// success.
Asn1Value parse_filter_text(std::string_view text, std::string &error) {
    TextReader r(text);
    Asn1Value v;
    bool ok = r.filter(v, 0);
    if (ok && !r.at_end()) {
        ok = r.fail("unexpected text after the filter");
    }
    if (!ok) {
        error = r.error();
        return {};
    }
    return v;
}

bool resolve_label(std::string_view text, Oid &out) {
    if (text.empty()) {
        return false;
    }
    // A leading digit or brace settles for numbers: when they do not parse, the name registry is
    // not asked. Anything else is looked up as a name.
    if (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '{') {
        std::string t(text);
        if (t[0] == '{' && t.back() == '}') {
            t = t.substr(1, t.size() - 2);
        }
        auto parsed = Oid::parse(t);
        if (parsed && !parsed->empty()) {
            out = *parsed;
            return true;
        }
        return false;
    }
    return OidNameRegistry::find_oid_by_name(text, out);
}

} // namespace mis
