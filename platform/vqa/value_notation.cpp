// Value notation read and written along the types of the module set.
#include "vqa/value_notation.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <tuple>

namespace {

// The shared module set: reader and decoder both go through it to resolve type references, look up
// types by module and name, and find the syntax registered for an OID.
Asn1ModuleSet& modset() {
    return Asn1ModuleSet::instance();
}

// Thrown by the reading side and turned into the caller's error text in parse_value_notation. The
// offset also matters inside the reader: choice() compares offsets to pick which alternative's
// error to report.
struct ValueError {
    std::size_t pos;
    std::string message;
};

// ---------------------------------------------------------------------------------------------
// Encoding helpers

DataUnit int_content(std::int64_t v) {
    std::vector<std::uint8_t> b;
    for (int i = 7; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
    // A leading 00 or FF is redundant when the top bit of the next octet already gives the same
    // sign. For 128 the 00 must stay, since 80 alone would read back as -128. The k + 1 bound
    // keeps at least one octet, so zero is not left without content.
    std::size_t k = 0; // minimal two's complement
    while (k + 1 < b.size() &&
           ((b[k] == 0 && !(b[k + 1] & 0x80)) || (b[k] == 0xFF && (b[k + 1] & 0x80))))
        ++k;
    return DataUnit(std::vector<std::uint8_t>(b.begin() + static_cast<long>(k), b.end()));
}

// Reverse of int_content, for contents of one to eight octets; an empty or longer content returns
// false and leaves v untouched. Non-minimal forms such as 00 05 are accepted here, which is why
// raw_any_text encodes the number again and compares.
bool content_int(const DataUnit& c, std::int64_t& v) {
    if (c.empty() || c.length() > 8)
        return false;
    // Starting from all ones when the sign bit is set extends the sign as octets are shifted in.
    // The single octet 80 becomes FF...FF80, which is -128, while 00 80 starts from zero and gives
    // 128.
    std::uint64_t u = (c.data()[0] & 0x80) ? ~std::uint64_t{0} : 0;
    for (std::size_t i = 0; i < c.length(); ++i)
        u = (u << 8) | c.data()[i];
    v = static_cast<std::int64_t>(u);
    return true;
}

// Decides whether a tag wraps the inner encoding or replaces its tag. The order counts: an inner
// CHOICE or open type forces explicit even where IMPLICIT is written, then the tag's own mode
// decides, and last the default of the module. Reader and decoder both ask here, so a value is
// tagged and untagged by the same rule.
bool is_explicit(const Asn1TypeNode& tagged) {
    Asn1TypePtr inner = modset().resolve(tagged.inner);
    bool open = inner && (inner->kind == KIND_CHOICE || inner->kind == KIND_ANY);
    if (open)
        return true; // a CHOICE or an open type cannot carry an implicit tag
    if (tagged.tag_mode == TagMode::Explicit)
        return true;
    if (tagged.tag_mode == TagMode::Implicit)
        return false;
    return !tagged.module_implicit;
}

// Whether a value with outermost tag `tag` can be a value of `type`.
bool type_matches_tag(const Asn1TypePtr& type, Asn1Tag tag, int depth = 0) {
    // A CHOICE may reach itself through its own alternatives without a tag in between; the limit
    // ends that recursion with "no match".
    if (depth > 32)
        return false;
    Asn1TypePtr t = modset().resolve(type);
    if (!t)
        return false;
    switch (t->kind) {
    case KIND_TAGGED:
        return t->tag == tag;
    case KIND_ANY:
        // An open type accepts whatever tag comes, so as a CHOICE alternative or an optional
        // component it captures values that a later entry could also have taken.
        return true;
    case KIND_CHOICE:
        for (auto& c : t->components)
            if (type_matches_tag(c.type, tag, depth + 1))
                return true;
        return false;
    case KIND_SEQUENCE:
    case KIND_SEQUENCE_OF:
        return tag == TAG_SEQ;
    case KIND_SET:
    case KIND_SET_OF:
        return tag == TAG_SET;
    default:
        return t->univ_tag == tag;
    }
}

// Name of a type for error messages: Module.Name for a reference, using the referring type's own
// module when none is written, else the builtin name, else the plain word "type".
std::string type_label(const Asn1TypeNode& t) {
    if (t.kind == KIND_REFERENCE)
        return (t.ref_module.empty() ? t.module : t.ref_module) + "." + t.ref_name;
    if (!t.builtin_name.empty())
        return t.builtin_name;
    return "type";
}

// Character check shared by reader and decoder, so that both accept the same strings. String types
// without a rule here pass with any octet, as do the time types, whose form time_ok checks.
bool char_ok(Asn1Tag tag, unsigned char c) {
    if (tag == TAG_NUMSTR)
        return std::isdigit(c) || c == ' ';
    if (tag == TAG_PRINTSTR)
        return std::isalnum(c) || std::string_view(" '()+,-./:=?").find(static_cast<char>(c)) !=
                                      std::string_view::npos;
    if (tag == TAG_IA5STR)
        return c < 128;
    if (tag == TAG_VISIBLESTR)
        return c >= 32 && c < 127;
    return true;
}

// Checks the shape of a time: the number of leading digits, an optional fraction and the zone. The
// digits are counted, not interpreted as months or hours.
bool time_ok(Asn1Tag tag, const std::string& s) {
    std::size_t digits = 0;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits])))
        ++digits;
    std::string rest = s.substr(digits);
    if (tag == TAG_UTCTIME) {
        // UTCTime has a two-digit year, so 10 digits reach to the minutes and 12 to the seconds.
        if (digits != 10 && digits != 12)
            return false;
    } else {
        // With a four-digit year, 10, 12 or 14 digits reach to the hours, minutes or seconds. A
        // fraction after '.' or ',' may follow any of these and needs at least one digit, so
        // "2024010112.5Z" passes and "2024010112.Z" does not.
        if (digits < 10 || digits > 14 || digits % 2)
            return false;
        if (!rest.empty() && (rest[0] == '.' || rest[0] == ',')) {
            std::size_t k = 1;
            while (k < rest.size() && std::isdigit(static_cast<unsigned char>(rest[k])))
                ++k;
            if (k == 1)
                return false;
            rest = rest.substr(k);
        }
    }
    // A time without a zone is local time, which is accepted for the other time type but refused
    // for UTCTime.
    if (rest.empty())
        return tag != TAG_UTCTIME;
    if (rest == "Z")
        return true;
    // An offset from UTC is a sign and exactly four digits, as in +0130.
    if ((rest[0] == '+' || rest[0] == '-') && rest.size() == 5)
        return std::all_of(rest.begin() + 1, rest.end(),
                           [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reading

enum class Tok {
    End,
    LBrace,
    RBrace,
    Comma,
    Colon,
    LParen,
    RParen,
    Word,
    Number,
    String,
    BHString
};

// One lexed token. For String the text is the content with doubled quotes already undone; for
// BHString it keeps its quotes and its final B or H, because bh_octets and bit_string read the
// base from that last letter.
struct Token {
    Tok kind = Tok::End;
    std::string text; // word, number, string contents, 'x'B / 'x'H as written
    std::size_t start = 0;
    std::size_t end = 0;
};

// Recursive descent reader that follows the type while consuming the text. Its position is a plain
// offset, so a failed attempt is undone by restoring pos_. The text is held as a view and must
// outlive the reader.
class ValueReader {
public:
    ValueReader(std::string_view text, std::string context) : s_(text), ctx_(std::move(context)) {}

    // Entry point for one whole value. Anything but white space left after it is an error, so "5
    // 6" is refused for an INTEGER although the 5 alone reads well.
    Asn1Value top(const Asn1TypePtr& type) {
        Asn1Value v = value(type, 0, true);
        if (peek().kind != Tok::End)
            fail(peek().start, "unexpected text after the value");
        return v;
    }

private:
    // Bounds the recursion in value() and guessed(), whose depth follows the nesting of both the
    // type and the text.
    static constexpr int max_depth = 48;
    // Budget of work for one text, counted in step(). It is not given back when the reader returns
    // to an earlier position, so repeated attempts at the same text use it up too.
    static constexpr long max_steps = 100000;

    [[noreturn]] void fail(std::size_t pos, const std::string& m) const {
        throw ValueError{pos, m};
    }

    // Counts one unit of work. The message thrown here is compared as a string in value() and
    // choice(), so its wording must stay the same in all three places.
    void step() {
        if (++steps_ > max_steps)
            throw ValueError{pos_, "value too complex"};
    }

    // Reads the token at p and moves p past it; pos_ is not touched, so peek() can look ahead on a
    // copy while take() passes pos_ itself. At the end of the text it returns an End token as
    // often as it is asked.
    Token lex(std::size_t& p) const {
        while (p < s_.size() && std::isspace(static_cast<unsigned char>(s_[p])))
            ++p;
        Token t;
        t.start = p;
        if (p >= s_.size()) {
            t.end = p;
            return t;
        }
        char c = s_[p];
        auto single = [&](Tok k) {
            t.kind = k;
            t.text = std::string(1, c);
            t.end = ++p;
            return t;
        };
        switch (c) {
        case '{':
            return single(Tok::LBrace);
        case '}':
            return single(Tok::RBrace);
        case ',':
            return single(Tok::Comma);
        case ':':
            return single(Tok::Colon);
        case '(':
            return single(Tok::LParen);
        case ')':
            return single(Tok::RParen);
        default:
            break;
        }
        if (c == '"') {
            std::size_t q = p + 1;
            std::string text;
            for (;;) {
                if (q >= s_.size())
                    throw ValueError{p, "string not closed"};
                if (s_[q] == '"') {
                    // A doubled quote inside a string stands for one quote: "a""b" yields the text
                    // a"b.
                    if (q + 1 < s_.size() && s_[q + 1] == '"') {
                        text += '"';
                        q += 2;
                        continue;
                    }
                    break;
                }
                text += s_[q++];
            }
            t.kind = Tok::String;
            t.text = std::move(text);
            p = q + 1;
            t.end = p;
            return t;
        }
        if (c == '\'') {
            // The letter after the closing quote is part of the token. The kept text of '0A'H
            // therefore has five characters, and dropping the first and the last two leaves the
            // digits.
            std::size_t q = s_.find('\'', p + 1);
            if (q == std::string_view::npos || q + 1 >= s_.size() ||
                (s_[q + 1] != 'B' && s_[q + 1] != 'H'))
                throw ValueError{p, "bit or hex string not closed by 'B or 'H"};
            t.kind = Tok::BHString;
            t.text = std::string(s_.substr(p, q + 2 - p));
            p = q + 2;
            t.end = p;
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            ((c == '-' || c == '+') && p + 1 < s_.size() &&
             std::isdigit(static_cast<unsigned char>(s_[p + 1])))) {
            std::size_t q = p + 1;
            while (q < s_.size() &&
                   (std::isdigit(static_cast<unsigned char>(s_[q])) || s_[q] == '.' ||
                    ((s_[q] == 'e' || s_[q] == 'E') && q + 1 < s_.size() &&
                     (std::isdigit(static_cast<unsigned char>(s_[q + 1])) || s_[q + 1] == '-' ||
                      s_[q + 1] == '+')) ||
                    ((s_[q] == '-' || s_[q] == '+') && (s_[q - 1] == 'e' || s_[q - 1] == 'E'))))
                ++q;
            t.kind = Tok::Number;
            t.text = std::string(s_.substr(p, q - p));
            p = q;
            t.end = p;
            return t;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t q = p + 1;
            while (q < s_.size() &&
                   (std::isalnum(static_cast<unsigned char>(s_[q])) || s_[q] == '_' ||
                    ((s_[q] == '-' || s_[q] == '.') && q + 1 < s_.size() &&
                     (std::isalnum(static_cast<unsigned char>(s_[q + 1])) || s_[q + 1] == '_'))))
                ++q;
            t.kind = Tok::Word;
            t.text = std::string(s_.substr(p, q - p));
            p = q;
            t.end = p;
            return t;
        }
        throw ValueError{p, std::string("unexpected character '") + c + "'"};
    }

    // Looks at a token without consuming it, by lexing again from pos_ on a copy of the position.
    // With ahead = 1 it returns the token after the next. It can throw, since the text looked at
    // may not lex.
    Token peek(int ahead = 0) const {
        std::size_t p = pos_;
        Token t = lex(p);
        for (int i = 0; i < ahead; ++i)
            t = lex(p);
        return t;
    }
    Token take() {
        // Counted before lexing, so when the budget is spent the position has not moved.
        step();
        Token t = lex(pos_);
        return t;
    }
    // Consumes the next token if it has the wanted kind. It looks before it takes, so a mismatch
    // leaves the position at the offending token.
    void expect(Tok k, const char* what) {
        Token t = peek();
        if (t.kind != k)
            fail(t.start, std::string("expected ") + what + describe(t));
        take();
    }
    // Tail of an "expected ..." message, saying what stood there instead.
    static std::string describe(const Token& t) {
        if (t.kind == Tok::End)
            return ", found the end of the text";
        return ", found '" + t.text + "'";
    }

    // Unquoted text of a string value: up to the next ',' or '}' outside braces, or the end.
    // Only where the type is written, not while guessing a CHOICE alternative: there an
    // unquoted 5 is a number, not the text "5".
    std::string raw_text(bool top) {
        if (inferring_ > 0)
            fail(peek().start, "expected a quoted string");
        std::size_t p = pos_;
        while (p < s_.size() && std::isspace(static_cast<unsigned char>(s_[p])))
            ++p;
        std::size_t start = p;
        // A leading brace suggests a structured value, so it is refused and not read as text; a
        // string that begins with one has to be quoted.
        if (p < s_.size() && s_[p] == '{')
            fail(p, "expected a string");
        int depth = 0;
        while (p < s_.size()) {
            char c = s_[p];
            // Inside a structure the first ',' or '}' outside nested braces ends the text, so
            // a{b,c}d stays together.
            if (!top && depth == 0 && (c == ',' || c == '}'))
                break;
            if (c == '{')
                ++depth;
            else if (c == '}' && depth > 0)
                --depth;
            else if (c == '}' && top)
                break;
            ++p;
        }
        std::size_t end = p;
        while (end > start && std::isspace(static_cast<unsigned char>(s_[end - 1])))
            --end;
        // Stops on the delimiter itself, since the caller's list loop takes the ',' or '}' as its
        // separator.
        pos_ = p;
        step();
        return std::string(s_.substr(start, end - start));
    }

    static bool word_is(const Token& t, const char* w) {
        return t.kind == Tok::Word && t.text == w;
    }

    // Compares names exactly or, with fold, without regard to case. Callers make an exact pass
    // first and a folded one second, so that an exact match wins over one that differs in case.
    static bool same_name(const std::string& a, const std::string& b, bool fold) {
        if (a.size() != b.size())
            return false;
        if (!fold)
            return a == b;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    // Reads a value of `type` at the position. A type re-entered at the position it is being
    // read at fails at once (it would recurse without reading), and a failure is remembered,
    // so that trying the alternatives of nested CHOICEs stays linear in the text.
    Asn1Value value(const Asn1TypePtr& type, int depth, bool top) {
        if (depth > max_depth)
            fail(pos_, "value nested too deeply");
        step();
        // top and the guessing state are part of the key because raw_text depends on both: the
        // same type at the same offset may fail inside a guess and succeed outside it.
        Key key{type.get(), pos_, top, inferring_ > 0};
        auto failed = failures_.find(key);
        if (failed != failures_.end())
            throw failed->second;
        // The key stays in active_ while its read is running. Finding it there already means the
        // type has led back to itself without consuming text, as in a CHOICE that has itself as an
        // alternative.
        if (!active_.insert(key).second)
            fail(pos_, "no value of the type starts here");
        try {
            Asn1Value v = value_at(type, depth, top);
            active_.erase(key);
            return v;
        } catch (const ValueError& e) {
            active_.erase(key);
            // Running out of steps says nothing about whether the type fits the text, so that
            // failure is not remembered for this position.
            if (e.message != "value too complex")
                failures_.emplace(key, e);
            throw;
        }
    }

    // Reads by the kind of the resolved type and builds the encoding directly. The value is
    // complete when it returns, which lets tagging work on a finished encoding.
    Asn1Value value_at(const Asn1TypePtr& type, int depth, bool top) {
        Asn1TypePtr t = modset().resolve(type);
        if (!t)
            fail(pos_, "type " + (type ? type_label(*type) : std::string("?")) + " is not defined");
        Asn1Value out;
        switch (t->kind) {
        case KIND_TAGGED: {
            // The inner value is read first and tagged afterwards, so nested tags are applied from
            // the inside out. An explicit tag adds a layer around the value; an implicit one
            // replaces its outermost tag.
            out = value(t->inner, depth + 1, top);
            bool ok = is_explicit(*t) ? out.make_explicit_tagged(t->tag) : out.retag(t->tag);
            if (!ok)
                fail(pos_, "cannot tag the value");
            return out;
        }
        case KIND_BOOLEAN: {
            Token k = take();
            if (!word_is(k, "TRUE") && !word_is(k, "FALSE"))
                fail(k.start, "expected TRUE or FALSE" + describe(k));
            out.encode_boolean(TAG_BOOL, k.text == "TRUE");
            return out;
        }
        case KIND_NULL: {
            Token k = take();
            if (!word_is(k, "NULL"))
                fail(k.start, "expected NULL" + describe(k));
            out.encode_null();
            return out;
        }
        case KIND_INTEGER:
        case KIND_ENUMERATED: {
            std::int64_t v = integer(*t);
            // The type's own universal tag is used, so INTEGER and ENUMERATED share the same path.
            out.encode_octets(t->univ_tag, int_content(v));
            return out;
        }
        case KIND_REAL:
            out.encode_real(TAG_REAL, real());
            return out;
        case KIND_BIT_STRING:
            out.encode_octets(TAG_BITSTR, bit_string(*t));
            return out;
        // A 'xx'H or 'bb'B literal gives its octets and a quoted string gives its characters as
        // octets. Anything else is taken as unquoted text, except while a CHOICE alternative is
        // being guessed.
        case KIND_OCTET_STRING: {
            Token k = peek();
            if (k.kind == Tok::BHString) {
                take();
                out.encode_octets(TAG_OCTSTR, bh_octets(k));
            } else if (k.kind == Tok::String) {
                take();
                out.encode_octets(TAG_OCTSTR, DataUnit(k.text));
            } else {
                out.encode_octets(TAG_OCTSTR, DataUnit(raw_text(top)));
            }
            return out;
        }
        case KIND_CHAR_STRING:
        case KIND_TIME: {
            Token k = peek();
            std::string text;
            if (k.kind == Tok::String) {
                take();
                text = k.text;
            } else {
                text = raw_text(top);
            }
            // Both checks look at the finished text, so quoted and unquoted strings follow the
            // same rules, and errors point to where the string began.
            if (t->kind == KIND_TIME && !time_ok(t->univ_tag, text))
                fail(k.start, "malformed time \"" + text + "\"");
            for (unsigned char c : text)
                if (!char_ok(t->univ_tag, c))
                    fail(k.start, "character not allowed in " + t->builtin_name);
            out.encode_octets(t->univ_tag, DataUnit(text));
            return out;
        }
        case KIND_OID:
            out.encode_oid(TAG_OID, oid());
            return out;
        case KIND_SEQUENCE:
        case KIND_SET:
            return structured(*t, depth);
        case KIND_SEQUENCE_OF:
        case KIND_SET_OF:
            return collection(*t, depth);
        case KIND_CHOICE:
            return choice(*t, depth, top);
        case KIND_ANY:
            // An ANY reached here has no selector at hand, so the written type name or the form of
            // the value must decide. Components whose type is governed by a sibling are handled in
            // component_value.
            return open_value(nullptr, depth, top);
        default:
            fail(pos_, "type cannot hold a value");
        }
    }

    // A word must be one of the type's named numbers. A number is taken as it is for INTEGER but
    // must be listed for ENUMERATED.
    std::int64_t integer(const Asn1TypeNode& t) {
        Token k = take();
        if (k.kind == Tok::Word) {
            for (auto& n : t.named)
                if (n.name == k.text)
                    return n.number;
            fail(k.start, "'" + k.text + "' is not a named number of the type");
        }
        if (k.kind != Tok::Number)
            fail(k.start, "expected a number" + describe(k));
        std::int64_t v = 0;
        if (!parse_int(k.text, v))
            fail(k.start, "not an integer: " + k.text);
        if (t.kind == KIND_ENUMERATED &&
            std::none_of(t.named.begin(), t.named.end(), [&](auto& n) { return n.number == v; }))
            fail(k.start, "value " + k.text + " is not in the enumeration");
        return v;
    }

    // Accepts a decimal integer only if the whole text is consumed and fits 64 bits, so "1.5",
    // "1e3" and an overflowing number return false. guessed() relies on this to tell integers from
    // OIDs and reals.
    static bool parse_int(const std::string& s, std::int64_t& v) {
        // strtoll sets errno on overflow but does not clear it on success, so an older error would
        // otherwise be mistaken for one of this call.
        errno = 0;
        char* end = nullptr;
        long long x = std::strtoll(s.c_str(), &end, 10);
        if (errno || end != s.c_str() + s.size() || s.empty())
            return false;
        v = x;
        return true;
    }

    // Reads a special word, a plain number or the braced form. { mantissa 5, base 10, exponent -2
    // } gives 5 * 10^-2, that is 0.05.
    double real() {
        Token k = take();
        if (word_is(k, "PLUS-INFINITY"))
            return std::numeric_limits<double>::infinity();
        if (word_is(k, "MINUS-INFINITY"))
            return -std::numeric_limits<double>::infinity();
        if (word_is(k, "NOT-A-NUMBER"))
            return std::numeric_limits<double>::quiet_NaN();
        if (k.kind == Tok::LBrace) { // { mantissa m, base b, exponent e }
            double parts[3];
            const char* names[3] = {"mantissa", "base", "exponent"};
            for (int i = 0; i < 3; ++i) {
                if (i)
                    expect(Tok::Comma, "','");
                // The labels may be left out, so { 5, 10, -2 } means the same; the order mantissa,
                // base, exponent is fixed.
                if (word_is(peek(), names[i]))
                    take();
                Token n = take();
                std::int64_t v = 0;
                if (n.kind != Tok::Number || !parse_int(n.text, v))
                    fail(n.start, "expected an integer in the REAL value");
                parts[i] = static_cast<double>(v);
            }
            expect(Tok::RBrace, "'}'");
            if (parts[1] != 2 && parts[1] != 10)
                fail(k.start, "base of a REAL must be 2 or 10");
            return parts[0] * std::pow(parts[1], parts[2]);
        }
        if (k.kind != Tok::Number)
            fail(k.start, "expected a real number" + describe(k));
        char* end = nullptr;
        double v = std::strtod(k.text.c_str(), &end);
        // The finiteness check refuses a literal too large for a double, such as 1e999, which
        // strtod would turn into infinity. Infinity has to be written as a word.
        if (end != k.text.c_str() + k.text.size() || !std::isfinite(v))
            fail(k.start, "not a real number: " + k.text);
        return v;
    }

    // Octets of a 'xx'H or 'bb'B token, with white space between digits ignored. An incomplete
    // last octet is filled with zero bits on the right: 'ABC'H gives AB C0 and '101'B gives A0.
    DataUnit bh_octets(const Token& k) {
        std::string body = k.text.substr(1, k.text.size() - 3);
        std::vector<std::uint8_t> out;
        if (k.text.back() == 'H') {
            std::string hex;
            for (char c : body)
                if (!std::isspace(static_cast<unsigned char>(c)))
                    hex += c;
            if (hex.size() % 2)
                hex += '0';
            for (std::size_t i = 0; i < hex.size(); i += 2) {
                if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
                    !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
                    fail(k.start, "not a hex digit in " + k.text);
                out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
        } else {
            int n = 0;
            std::uint8_t cur = 0;
            for (char c : body) {
                if (std::isspace(static_cast<unsigned char>(c)))
                    continue;
                if (c != '0' && c != '1')
                    fail(k.start, "not a binary digit in " + k.text);
                cur = static_cast<std::uint8_t>(cur << 1 | (c - '0'));
                if (++n % 8 == 0) {
                    out.push_back(cur);
                    cur = 0;
                }
            }
            if (n % 8)
                out.push_back(static_cast<std::uint8_t>(cur << (8 - n % 8)));
        }
        return DataUnit(std::move(out));
    }

    // Builds BIT STRING content: a first octet with the number of unused bits at the end, then the
    // bits from the most significant down. The starting content, a single 0, is the empty bit
    // string.
    DataUnit bit_string(const Asn1TypeNode& t) {
        Token k = take();
        std::vector<std::uint8_t> content{0};
        if (k.kind == Tok::BHString) {
            std::string body = k.text.substr(1, k.text.size() - 3);
            // The bits are counted from the digits because bh_octets has already padded to whole
            // octets. 'ABC'H has 12 bits, so the unused count is (8 - 4) % 8 = 4 and the content
            // is 04 AB C0; the outer % 8 turns 8 into 0 for whole octets.
            std::size_t bits = 0;
            for (char c : body)
                if (!std::isspace(static_cast<unsigned char>(c)))
                    bits += k.text.back() == 'H' ? 4 : 1;
            DataUnit o = bh_octets(k);
            content[0] = static_cast<std::uint8_t>((8 - bits % 8) % 8);
            content.insert(content.end(), o.bytes().begin(), o.bytes().end());
            return DataUnit(std::move(content));
        }
        if (k.kind != Tok::LBrace)
            fail(k.start, "expected a bit string" + describe(k));
        std::vector<std::int64_t> set;
        if (peek().kind != Tok::RBrace) {
            for (;;) {
                Token n = take();
                auto it = std::find_if(t.named.begin(), t.named.end(), [&](auto& nn) {
                    return n.kind == Tok::Word && nn.name == n.text;
                });
                // The upper limit bounds what a single name can allocate: bit 4096 already needs
                // 513 octets.
                if (it == t.named.end() || it->number < 0 || it->number > 4096)
                    fail(n.start, "'" + n.text + "' is not a named bit of the type");
                set.push_back(it->number);
                Token sep = take();
                if (sep.kind == Tok::RBrace)
                    break;
                if (sep.kind != Tok::Comma)
                    fail(sep.start, "expected ',' or '}'" + describe(sep));
            }
        } else {
            take();
        }
        if (set.empty())
            return DataUnit(std::move(content));
        // The string ends at the highest named bit. With bits 0 and 9 set, high is 9, two octets
        // are needed, 7 - 9 % 8 = 6 bits are unused, and the content is 06 80 40.
        std::int64_t high = *std::max_element(set.begin(), set.end());
        std::size_t bytes = static_cast<std::size_t>(high / 8 + 1);
        content.resize(1 + bytes, 0);
        for (auto b : set)
            content[1 + static_cast<std::size_t>(b / 8)] |=
                static_cast<std::uint8_t>(0x80 >> (b % 8));
        content[0] = static_cast<std::uint8_t>(7 - high % 8);
        return DataUnit(std::move(content));
    }

    // Accepts a quoted document with a label, a bare label, a dotted number or a braced list of
    // arcs. The first three are single values found by label or parsed whole; just the braced form
    // is built arc by arc.
    Oid oid() {
        Token k = take();
        if (k.kind == Tok::String) { // "Document":label
            Token c = take();
            Token l = take();
            if (c.kind != Tok::Colon || l.kind != Tok::Word)
                fail(k.start, "expected \"document\":label");
            std::string label = "\"" + k.text + "\":" + l.text;
            Oid o;
            if (!find_label_oid(label, o))
                fail(k.start, "unknown label " + label);
            return o;
        }
        if (k.kind == Tok::Word) {
            Oid o;
            if (!find_label_oid(k.text, o))
                fail(k.start, "unknown label " + k.text);
            return o;
        }
        if (k.kind == Tok::Number) {
            auto o = Oid::parse(k.text);
            // A number without a dot is refused here even if Oid::parse takes it, so that a plain
            // integer is not read as an OID.
            if (!o || o->empty() || k.text.find('.') == std::string::npos)
                fail(k.start, "not an object identifier: " + k.text);
            return *o;
        }
        if (k.kind != Tok::LBrace)
            fail(k.start, "expected an object identifier" + describe(k));
        std::vector<std::uint32_t> arcs;
        bool first = true;
        while (peek().kind != Tok::RBrace) {
            Token a = take();
            if (a.kind == Tok::Word) {
                // In name(number) the number alone counts; the name is not looked up or compared.
                if (peek().kind == Tok::LParen) { // name(number)
                    take();
                    a = take();
                    expect(Tok::RParen, "')'");
                } else if (first) { // a registered label as the leading arcs
                    Oid o;
                    if (!find_label_oid(a.text, o))
                        fail(a.start, "unknown label " + a.text);
                    arcs = o.arcs();
                    first = false;
                    continue;
                } else {
                    fail(a.start, "expected an arc number" + describe(a));
                }
            }
            std::int64_t v = 0;
            // An arc must fit the 32 bits in which it is stored. The End token also fails here,
            // which ends the loop on a list that is not closed.
            if (a.kind != Tok::Number || !parse_int(a.text, v) || v < 0 || v > 0xFFFFFFFFLL)
                fail(a.start, "expected an arc number" + describe(a));
            arcs.push_back(static_cast<std::uint32_t>(v));
            first = false;
            if (arcs.size() > 128)
                fail(a.start, "object identifier too long");
        }
        take();
        // The first arc is 0, 1 or 2, and under 0 and 1 the second goes no higher than 39, because
        // the encoding packs both into one number as 40 * first + second.
        if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] > 39))
            fail(k.start, "not a valid object identifier");
        Oid o(arcs);
        if (o.empty())
            fail(k.start, "not a valid object identifier");
        return o;
    }

    // A component name at the reader's position for one of `comps`, when one stands there.
    int component_name(const std::vector<Asn1Component>& comps, const std::vector<bool>& given) {
        Token k = peek();
        if (k.kind != Tok::Word)
            return -1;
        Token after = peek(1);
        // A word directly before ',', '}' or the end has no value after it, so it must be a value
        // itself. In { TRUE, x 5 } the TRUE is not tried as a component name.
        if (after.kind == Tok::Comma || after.kind == Tok::RBrace || after.kind == Tok::End)
            return -1;
        for (int fold = 0; fold < 2; ++fold)
            for (std::size_t i = 0; i < comps.size(); ++i)
                if (!given[i] && same_name(comps[i].name, k.text, fold != 0))
                    return static_cast<int>(i);
        return -1;
    }

    // Decodes the OID from the component that governs an open type. A constructed selector is
    // opened one level, which reaches an OID inside an explicit tag; anything that is then not a
    // primitive with one of the two accepted tags gives false.
    static bool defined_by_oid(const Asn1Value& v, Oid& out) {
        // The selector: OBJECT IDENTIFIER, or a CHOICE whose global form is [0] IMPLICIT one.
        Asn1Value cur = v;
        if (cur.constructed()) {
            Asn1Value c;
            if (!cur.first_component(c) || c.empty())
                return false;
            cur = c;
        }
        if (cur.constructed())
            return false;
        if (!(cur.tag() == TAG_OID) && !(cur.tag() == TAG_CONT(0)))
            return false;
        return cur.decode_oid(out);
    }

    // Reads the fields in the order of the text but stores them by component index, so named
    // fields may come in any order while the encoding follows the type.
    Asn1Value structured(const Asn1TypeNode& t, int depth) {
        const auto& comps = t.components;
        Asn1Value out;
        out.start_construct(t.kind == KIND_SEQUENCE ? TAG_SEQ : TAG_SET);
        Token open = take();
        if (open.kind != Tok::LBrace)
            fail(open.start, "expected '{'" + describe(open));
        std::vector<Asn1Value> values(comps.size());
        std::vector<bool> given(comps.size(), false);
        // Continues after the component filled last, whether that was by name or by position. With
        // components a, b and c, { b 1, 2 } gives b = 1 and c = 2, and a must then be optional or
        // have a default.
        std::size_t next = 0; // the position a value without a name fills
        if (peek().kind == Tok::RBrace) {
            take();
        } else {
            for (;;) {
                Token k = peek();
                // The separator is left for the code below, so { 1, , 3 } fills the first and
                // third components. If the skipped one is mandatory, the check after the loop
                // reports it.
                if (k.kind == Tok::Comma || k.kind == Tok::RBrace) {
                    // An empty field: the component at this position is left out.
                    if (next >= comps.size())
                        fail(k.start, "more fields than the type has components");
                    ++next;
                } else {
                    int idx = component_name(comps, given);
                    if (idx >= 0) {
                        take();
                        // A colon between name and value may be written and is skipped here;
                        // before a CHOICE or an open type it is left in place.
                        if (peek().kind == Tok::Colon && !comp_is_choice(comps[idx]))
                            take();
                    } else {
                        // Components that were given by name earlier are not filled a second time
                        // by position.
                        while (next < comps.size() && given[next])
                            ++next;
                        if (next >= comps.size())
                            fail(k.start, "more fields than the type has components");
                        idx = static_cast<int>(next);
                    }
                    auto ui = static_cast<std::size_t>(idx);
                    values[ui] = component_value(t, comps[ui], comps, values, depth);
                    given[ui] = true;
                    next = ui + 1;
                }
                Token sep = take();
                if (sep.kind == Tok::RBrace)
                    break;
                if (sep.kind != Tok::Comma)
                    fail(sep.start, "expected ',' or '}'" + describe(sep));
            }
        }
        // Written out in the type's order. A component left out that is optional or has a default
        // adds nothing to the encoding.
        for (std::size_t i = 0; i < comps.size(); ++i) {
            if (given[i]) {
                out.add_component(values[i]);
            } else if (!comps[i].optional && !comps[i].has_default) {
                fail(pos_, "component " + comps[i].name + " is missing");
            }
        }
        return out;
    }

    static bool comp_is_choice(const Asn1Component& c) {
        Asn1TypePtr r = modset().strip(c.type);
        return r && (r->kind == KIND_CHOICE || r->kind == KIND_ANY);
    }

    // Reads one component, letting a sibling choose the type where the component is an open type
    // defined by it.
    Asn1Value component_value(const Asn1TypeNode& parent, const Asn1Component& comp,
                              const std::vector<Asn1Component>& comps,
                              const std::vector<Asn1Value>& values, int depth) {
        Asn1TypePtr base = modset().strip(comp.type);
        if (base && base->kind == KIND_ANY && !base->defined_by.empty()) {
            const Asn1Value* selector = nullptr;
            // values holds what has been read so far and is empty elsewhere. The selector is
            // therefore found only if it stands earlier in the text; otherwise syntax stays null
            // and open_value has to go by the form of the value.
            for (std::size_t i = 0; i < comps.size(); ++i)
                if (comps[i].name == base->defined_by && !values[i].empty())
                    selector = &values[i];
            Asn1TypePtr syntax;
            Oid id;
            if (selector && defined_by_oid(*selector, id)) {
                std::string m, ty;
                if (modset().attribute_syntax(id, m, ty))
                    syntax = modset().find_type(m, ty);
            }
            // The open type's own tags (if any) wrap the value chosen for it.
            Asn1Value v = open_value(syntax, depth + 1, false);
            return wrap_tags(comp.type, v);
        }
        return value(comp.type, depth + 1, false);
    }

    // Applies the tags written on the way from `type` down to its open type.
    Asn1Value wrap_tags(const Asn1TypePtr& type, Asn1Value v) {
        std::vector<const Asn1TypeNode*> tags;
        Asn1TypePtr t = modset().resolve(type);
        while (t && t->kind == KIND_TAGGED) {
            tags.push_back(t.get());
            t = modset().resolve(t->inner);
        }
        // Collected from the outside in and applied in reverse: for [1] [2] ANY the value gets tag
        // 2 first and tag 1 around it.
        for (auto it = tags.rbegin(); it != tags.rend(); ++it)
            if (!(is_explicit(**it) ? v.make_explicit_tagged((*it)->tag) : v.retag((*it)->tag)))
                fail(pos_, "cannot tag the value");
        return v;
    }

    // Reads elements separated by commas, each by the same element type. Unlike in a SEQUENCE
    // there are no empty fields, so { 1, , 2 } fails at the second comma when the elements are
    // numbers.
    Asn1Value collection(const Asn1TypeNode& t, int depth) {
        Asn1Value out;
        out.start_construct(t.kind == KIND_SEQUENCE_OF ? TAG_SEQ : TAG_SET);
        if (peek().kind != Tok::LBrace) {
            // One element written without braces (the filter texts write one substring so).
            out.add_component(value(t.inner, depth + 1, false));
            return out;
        }
        take();
        if (peek().kind == Tok::RBrace) {
            take();
            return out;
        }
        for (;;) {
            out.add_component(value(t.inner, depth + 1, false));
            Token sep = take();
            if (sep.kind == Tok::RBrace)
                break;
            if (sep.kind != Tok::Comma)
                fail(sep.start, "expected ',' or '}'" + describe(sep));
        }
        return out;
    }

    // Tries the written alternative first, then the alternatives in the order of the type. The
    // named forms are tested with exact case before folded case.
    Asn1Value choice(const Asn1TypeNode& t, int depth, bool top) {
        Token k = peek();
        if (k.kind == Tok::Word) {
            for (int fold = 0; fold < 2; ++fold) {
                for (auto& alt : t.components) {
                    if (!same_name(alt.name, k.text, fold != 0))
                        continue;
                    Token after = peek(1);
                    // "name : value" settles the alternative, so an error in the value goes
                    // straight to the user and no other alternative is tried.
                    if (after.kind == Tok::Colon) {
                        take();
                        take();
                        return value(alt.type, depth + 1, top);
                    }
                    // "name value" without a colon is ambiguous, since the word may also begin a
                    // value of some alternative. A failure here restores the position and the
                    // search goes on.
                    if (after.kind != Tok::Comma && after.kind != Tok::RBrace &&
                        after.kind != Tok::End) {
                        std::size_t save = pos_;
                        try {
                            take();
                            return value(alt.type, depth + 1, top);
                        } catch (const ValueError&) {
                            pos_ = save;
                        }
                    }
                }
            }
        }
        // No alternative named: the first alternative that reads the text.
        std::size_t save = pos_;
        ValueError first{k.start, "no alternative of the CHOICE reads the value"};
        bool have = false;
        for (auto& alt : t.components) {
            try {
                // A counter and not a flag, because guesses nest: leaving an inner CHOICE must not
                // allow unquoted text while an outer one is still guessing. Both exits of the
                // attempt take it down again.
                ++inferring_;
                Asn1Value v = value(alt.type, depth + 1, top);
                --inferring_;
                return v;
            } catch (const ValueError& e) {
                --inferring_;
                // With the budget spent, further alternatives would fail in the same way, so the
                // error is passed up at once.
                if (e.message == "value too complex")
                    throw;
                // The error of the attempt that got furthest into the text is kept, as the most
                // likely to name the real mistake. On a tie the earlier alternative's error stays.
                if (!have || e.pos > first.pos) {
                    first = e;
                    have = true;
                }
                pos_ = save;
            }
        }
        throw first;
    }

    // An open type: "Type : value" names its type; else `syntax` when known; else the value's
    // form decides (strings GraphicString, numbers INTEGER or REAL, braced numbers an OID,
    // labels OIDs, 'xx'H a whole encoding).
    Asn1Value open_value(const Asn1TypePtr& syntax, int depth, bool top) {
        Token k = peek();
        // Words such as TRUE, NULL or PLUS-INFINITY also begin with a capital, so the word counts
        // as a type name only if a colon follows and the name resolves. Otherwise the position is
        // restored and the word is read as a value.
        if (k.kind == Tok::Word && std::isupper(static_cast<unsigned char>(k.text[0]))) {
            std::size_t save = pos_;
            std::string name = k.text;
            take();
            if (peek().kind == Tok::Word &&
                (name == "OBJECT" || name == "OCTET" || name == "BIT")) // two-word builtins
                name += " " + take().text;
            if (peek().kind == Tok::Colon) {
                Asn1TypePtr named;
                // Module.Type is looked up in that module and a bare name in the context module.
                // Failing that, the name is parsed as type text, which is how builtins like
                // INTEGER or OCTET STRING are found.
                auto dot = name.find('.');
                if (dot != std::string::npos)
                    named = modset().find_type(name.substr(0, dot), name.substr(dot + 1));
                else
                    named = modset().find_type(ctx_, name);
                if (!named) {
                    try {
                        named = parse_asn1_type_text(name, ctx_, false);
                        if (!modset().resolve(named))
                            named = nullptr;
                    } catch (const Asn1ModuleError&) {
                        named = nullptr;
                    }
                }
                if (named) {
                    take();
                    return value(named, depth + 1, top);
                }
            }
            pos_ = save;
        }
        if (syntax && k.kind == Tok::BHString && k.text.back() == 'H') {
            // A whole encoding, as an open value not of its registered syntax is written.
            std::size_t save = pos_;
            // The registered syntax goes first, because a hex literal may be a proper value of it,
            // as for an OCTET STRING. Only if that fails are the octets read as a complete
            // encoding.
            try {
                return value(syntax, depth + 1, top);
            } catch (const ValueError&) {
                pos_ = save;
            }
            return guessed(depth);
        }
        if (syntax)
            return value(syntax, depth + 1, top);
        return guessed(depth);
    }

    // Chooses a type from the form of the value alone. It calls itself for list elements without
    // passing through value(), so it has to check the depth on its own.
    Asn1Value guessed(int depth) {
        if (depth > max_depth)
            fail(pos_, "value nested too deeply");
        Token k = peek();
        Asn1Value out;
        switch (k.kind) {
        case Tok::String:
            // A string followed by a colon and a word is a label qualified by its document, so it
            // takes three tokens of lookahead to tell it from a plain string.
            if (peek(1).kind == Tok::Colon && peek(2).kind == Tok::Word) {
                out.encode_oid(TAG_OID, oid());
                return out;
            }
            take();
            out.encode_octets(TAG_GRAPHSTR, DataUnit(k.text));
            return out;
        case Tok::Number: {
            take();
            std::int64_t v = 0;
            if (parse_int(k.text, v)) {
                out.encode_octets(TAG_INT, int_content(v));
                return out;
            }
            auto o = Oid::parse(k.text);
            // The number of dots separates the rest: 2.5.4 is an OID, 2.5 with its single dot is a
            // REAL, and 5 was already taken as an INTEGER.
            std::size_t dots = std::count(k.text.begin(), k.text.end(), '.');
            if (dots > 1 && o && !o->empty()) {
                out.encode_oid(TAG_OID, *o);
                return out;
            }
            char* end = nullptr;
            double d = std::strtod(k.text.c_str(), &end);
            if (end != k.text.c_str() + k.text.size() || !std::isfinite(d))
                fail(k.start, "not a number: " + k.text);
            out.encode_real(TAG_REAL, d);
            return out;
        }
        case Tok::BHString: {
            take();
            if (k.text.back() != 'H')
                fail(k.start, "an open value in 'bits'B form has no type");
            DataUnit enc = bh_octets(k);
            // The octets must form a complete encoding with its own tag and length; they are not
            // wrapped in an OCTET STRING.
            if (!Asn1Value::from_encoding(enc, out))
                fail(k.start, "not a complete encoding: " + k.text);
            return out;
        }
        case Tok::Word:
            if (k.text == "NULL") {
                take();
                out.encode_null();
                return out;
            }
            if (k.text == "TRUE" || k.text == "FALSE") {
                take();
                out.encode_boolean(TAG_BOOL, k.text == "TRUE");
                return out;
            }
            if (k.text == "PLUS-INFINITY" || k.text == "MINUS-INFINITY" ||
                k.text == "NOT-A-NUMBER") {
                out.encode_real(TAG_REAL, real());
                return out;
            }
            out.encode_oid(TAG_OID, oid());
            return out;
        case Tok::LBrace: {
            // Braces are first tried as an OID and then as a SEQUENCE. { 1 2 3 } is the OID 1.2.3,
            // while { 1, 2 } fails at the comma and becomes a SEQUENCE of two INTEGERs; { } has
            // too few arcs and becomes an empty SEQUENCE.
            std::size_t save = pos_;
            try {
                out.encode_oid(TAG_OID, oid());
                return out;
            } catch (const ValueError&) {
                pos_ = save;
            }
            take();
            out.start_construct(TAG_SEQ);
            if (peek().kind == Tok::RBrace) {
                take();
                return out;
            }
            for (;;) {
                out.add_component(guessed(depth + 1));
                Token sep = take();
                if (sep.kind == Tok::RBrace)
                    break;
                if (sep.kind != Tok::Comma)
                    fail(sep.start, "expected ',' or '}'" + describe(sep));
            }
            return out;
        }
        default:
            fail(k.start, "expected a value" + describe(k));
        }
    }

    using Key = std::tuple<const Asn1TypeNode*, std::size_t, bool, bool>;

    std::string_view s_;
    std::string ctx_;
    std::size_t pos_ = 0;
    long steps_ = 0;
    // While this is above zero, raw_text refuses unquoted strings.
    int inferring_ = 0; // CHOICE alternatives being guessed, outermost first
    std::set<Key> active_;
    std::map<Key, ValueError> failures_;
};

// ---------------------------------------------------------------------------------------------
// Decoding

struct DecodeFail {
    std::string message;
};

// Checks an encoding against a type and builds the decoded tree. Methods append to the node they
// are given and do not clear it, so each call needs a fresh Asn1Decoded.
class Decoder {
public:
    // tag_known means that the outermost tag has been accounted for and must not be compared with
    // the type's own. It is set below an implicit tag, or at the top when the caller accepts any
    // outer tag.
    void decode(const Asn1TypePtr& type, const Asn1Value& v, Asn1Decoded& out, bool tag_known,
                int depth) {
        if (depth > Asn1Value::max_depth)
            fail("value nested too deeply");
        Asn1TypePtr t = modset().resolve(type);
        if (!t)
            fail("type " + (type ? type_label(*type) : std::string("?")) + " is not defined");
        if (t->kind == KIND_TAGGED) {
            if (!tag_known && !(v.tag() == t->tag))
                fail("expected tag [" + std::to_string(t->tag.number) + "]");
            if (is_explicit(*t)) {
                if (!v.constructed())
                    fail("an explicit tag must be constructed");
                // An explicit tag holds exactly one value: a first component must exist and the
                // one after it must be empty.
                Asn1Value inner, after;
                if (!v.first_component(inner) || inner.empty())
                    fail("explicit tag without a value");
                if (!v.next_component(inner, after) || !after.empty())
                    fail("explicit tag with more than one value");
                decode(t->inner, inner, out, false, depth + 1);
            } else {
                // An implicit tag has replaced the inner type's tag, so the same value is decoded
                // as the inner type with the tag comparison switched off.
                decode(t->inner, v, out, true, depth + 1);
            }
            // Set after the inner decode, which stored its own value there. The node thus
            // describes the inner type while raw covers the whole encoding with its tags.
            out.raw = v;
            return;
        }
        out.type = t.get();
        out.kind = t->kind;
        out.raw = v;
        // The primitive or constructed form is checked even when the tag is already known, since
        // an implicit tag changes the tag but not the form of the value.
        auto check_tag = [&](Asn1Tag want, bool constructed) {
            if (!tag_known && !(v.tag() == want))
                fail("expected the tag of " + type_label(*t));
            if (v.constructed() != constructed)
                fail(type_label(*t) +
                     (constructed ? " must be constructed" : " must be primitive"));
        };
        DataUnit c;
        switch (t->kind) {
        case KIND_BOOLEAN: {
            check_tag(TAG_BOOL, false);
            bool b = false;
            if (!v.decode_boolean(b))
                fail("malformed BOOLEAN");
            out.integer = b;
            return;
        }
        case KIND_NULL:
            check_tag(TAG_NULL, false);
            if (!v.decode_octets(c) || !c.empty())
                fail("malformed NULL");
            return;
        case KIND_INTEGER:
        case KIND_ENUMERATED:
            check_tag(t->univ_tag, false);
            // Contents longer than eight octets are refused here, as they do not fit the 64-bit
            // field.
            if (!v.decode_octets(c) || !content_int(c, out.integer))
                fail("malformed or too large " + type_label(*t));
            if (t->kind == KIND_ENUMERATED &&
                std::none_of(t->named.begin(), t->named.end(),
                             [&](auto& n) { return n.number == out.integer; }))
                fail("value " + std::to_string(out.integer) + " is not in the enumeration");
            return;
        case KIND_REAL:
            check_tag(TAG_REAL, false);
            if (!v.decode_real(out.real))
                fail("malformed REAL");
            return;
        case KIND_BIT_STRING:
            check_tag(TAG_BITSTR, false);
            // The first octet counts the unused bits of the last one, so it is at most 7, and it
            // must be 0 when no bits follow.
            if (!v.decode_octets(c) || c.empty() || c.data()[0] > 7 ||
                (c.length() == 1 && c.data()[0] != 0))
                fail("malformed BIT STRING");
            // The count octet is kept in front of the bits; format_node reads it from there and
            // decoded_equivalent compares it along with them.
            out.bytes = c.str();
            return;
        case KIND_OCTET_STRING:
            check_tag(TAG_OCTSTR, false);
            if (!v.decode_octets(c))
                fail("malformed OCTET STRING");
            out.bytes = c.str();
            return;
        case KIND_CHAR_STRING:
        case KIND_TIME:
            check_tag(t->univ_tag, false);
            if (!v.decode_octets(c))
                fail("malformed " + t->builtin_name);
            out.bytes = c.str();
            for (unsigned char ch : out.bytes)
                if (!char_ok(t->univ_tag, ch))
                    fail("character not allowed in " + t->builtin_name);
            if (t->kind == KIND_TIME && !time_ok(t->univ_tag, out.bytes))
                fail("malformed time");
            return;
        case KIND_OID: {
            check_tag(TAG_OID, false);
            if (!v.decode_octets(c))
                fail("malformed OBJECT IDENTIFIER");
            auto o = Oid::from_octets(c);
            if (!o || o->empty())
                fail("malformed OBJECT IDENTIFIER");
            out.oid = *o;
            return;
        }
        case KIND_SEQUENCE:
        case KIND_SET:
            check_tag(t->kind == KIND_SEQUENCE ? TAG_SEQ : TAG_SET, true);
            structured(*t, v, out, depth);
            return;
        case KIND_SEQUENCE_OF:
        case KIND_SET_OF: {
            check_tag(t->kind == KIND_SEQUENCE_OF ? TAG_SEQ : TAG_SET, true);
            Asn1Value e;
            if (!v.first_component(e))
                fail("unreadable element");
            while (!e.empty()) {
                Asn1Decoded d;
                decode(t->inner, e, d, false, depth + 1);
                // Elements have no names, but an empty one is stored for each so that names and
                // items keep the same length.
                out.names.push_back("");
                out.items.push_back(std::move(d));
                if (!v.next_component(e, e))
                    fail("unreadable element");
            }
            return;
        }
        case KIND_CHOICE: {
            // A CHOICE has no tag of its own: the alternatives are told apart by the value's tag,
            // which an implicit tag would have overwritten.
            if (tag_known)
                fail("a CHOICE cannot be implicitly tagged");
            // The first alternative that can carry the tag is taken for good; if its content then
            // fails to decode, later ones are not tried.
            for (auto& alt : t->components) {
                if (type_matches_tag(alt.type, v.tag())) {
                    out.alt = alt.name;
                    Asn1Decoded d;
                    decode(alt.type, v, d, false, depth + 1);
                    out.names.push_back(alt.name);
                    out.items.push_back(std::move(d));
                    return;
                }
            }
            fail("no alternative of the CHOICE has the value's tag");
        }
        case KIND_ANY:
            any(nullptr, v, out, depth);
            return;
        default:
            fail("type cannot hold a value");
        }
    }

    // Decodes an open value by the given syntax, or keeps it whole when there is none. In lenient
    // mode a value that does not fit its syntax is kept whole too; in strict mode the failure goes
    // up to the caller.
    void any(const Asn1TypePtr& syntax, const Asn1Value& v, Asn1Decoded& out, int depth) {
        if (syntax) {
            if (!lenient_open_types_) {
                decode(syntax, v, out, false, depth + 1);
                return;
            }
            try {
                decode(syntax, v, out, false, depth + 1);
                return;
            } catch (const DecodeFail&) {
                // Not of its registered syntax: kept as it stands, to be shown whole.
            }
        }
        if (!Asn1Value::check(v.encoding().data(), v.size()))
            fail("malformed encoding in an open type");
        // A failed attempt above may have left a type, names and items in out, so the node is
        // replaced and not merely relabelled.
        out = Asn1Decoded{};
        out.kind = KIND_ANY;
        // Marks a value that had a registered syntax but did not fit it. format_node then writes
        // its whole encoding in hex and does not guess a form.
        out.foreign = syntax != nullptr;
        out.raw = v;
    }

    [[noreturn]] void fail(const std::string& m) { throw DecodeFail{m}; }

    bool lenient_open_types_ = false;

private:
    // Works in two passes: the values are first assigned to components by their tags, then decoded
    // in the order of the type. This lets an open type find its selector even if that comes later
    // in the encoding.
    void structured(const Asn1TypeNode& t, const Asn1Value& v, Asn1Decoded& out, int depth) {
        const auto& comps = t.components;
        std::vector<Asn1Value> vals;
        Asn1Value e;
        if (!v.first_component(e))
            fail("unreadable component");
        while (!e.empty()) {
            vals.push_back(e);
            if (!v.next_component(e, e))
                fail("unreadable component");
        }
        // Index into vals for each component, or -1 while it has none.
        std::vector<int> where(comps.size(), -1);
        std::size_t ci = 0;
        for (std::size_t vi = 0; vi < vals.size(); ++vi) {
            Asn1Tag tag = vals[vi].tag();
            if (t.kind == KIND_SEQUENCE) {
                // Both lists move forward only, since a SEQUENCE keeps its order. With a INTEGER
                // OPTIONAL and b BOOLEAN, a lone BOOLEAN skips a and lands on b; skipping a
                // mandatory component is an error.
                while (ci < comps.size() && !type_matches_tag(comps[ci].type, tag)) {
                    if (!comps[ci].optional && !comps[ci].has_default)
                        fail("component " + comps[ci].name + " is missing");
                    ++ci;
                }
                if (ci >= comps.size())
                    fail("a component the type does not have");
                where[ci++] = static_cast<int>(vi);
            } else {
                // A SET may come in any order, so the search starts over for each value and takes
                // the first component still free whose type can carry the tag.
                std::size_t k = 0;
                while (k < comps.size() && (where[k] >= 0 || !type_matches_tag(comps[k].type, tag)))
                    ++k;
                if (k >= comps.size())
                    fail("a component the type does not have");
                where[k] = static_cast<int>(vi);
            }
        }
        for (std::size_t i = 0; i < comps.size(); ++i) {
            // Catches mandatory components that the first pass did not reach: those after the last
            // value of a SEQUENCE and any left free in a SET.
            if (where[i] < 0) {
                if (!comps[i].optional && !comps[i].has_default)
                    fail("component " + comps[i].name + " is missing");
                continue;
            }
            const Asn1Value& cv = vals[static_cast<std::size_t>(where[i])];
            Asn1Decoded d;
            Asn1TypePtr base = modset().strip(comps[i].type);
            if (base && base->kind == KIND_ANY && !base->defined_by.empty()) {
                Asn1TypePtr syntax = selector_syntax(comps, where, vals, base->defined_by);
                open_component(comps[i].type, syntax, cv, d, depth);
            } else {
                decode(comps[i].type, cv, d, false, depth + 1);
            }
            out.names.push_back(comps[i].name);
            out.items.push_back(std::move(d));
        }
    }

    // Finds the type registered for the OID in the named sibling. Returns null when the sibling is
    // absent, is not an OID or has no registered syntax, and the open value is then kept
    // undecoded.
    Asn1TypePtr selector_syntax(const std::vector<Asn1Component>& comps,
                                const std::vector<int>& where, const std::vector<Asn1Value>& vals,
                                const std::string& name) {
        for (std::size_t i = 0; i < comps.size(); ++i) {
            if (comps[i].name != name || where[i] < 0)
                continue;
            Asn1Value cur = vals[static_cast<std::size_t>(where[i])];
            if (cur.constructed()) {
                Asn1Value c;
                if (!cur.first_component(c) || c.empty())
                    return nullptr;
                cur = c;
            }
            if (cur.constructed() || !(cur.tag() == TAG_OID || cur.tag() == TAG_CONT(0)))
                return nullptr;
            Oid id;
            std::string m, ty;
            if (cur.decode_oid(id) && modset().attribute_syntax(id, m, ty))
                return modset().find_type(m, ty);
        }
        return nullptr;
    }

    // Removes the tags between the component and its open type, checking each tag and that it
    // holds exactly one value, and then hands the bare value to any() together with the syntax.
    void open_component(const Asn1TypePtr& type, const Asn1TypePtr& syntax, const Asn1Value& v,
                        Asn1Decoded& out, int depth) {
        Asn1TypePtr t = modset().resolve(type);
        if (t && t->kind == KIND_TAGGED) {
            if (!(v.tag() == t->tag))
                fail("expected tag [" + std::to_string(t->tag.number) + "]");
            Asn1Value inner, after;
            if (!v.first_component(inner) || inner.empty() || !v.next_component(inner, after) ||
                !after.empty())
                fail("explicit tag must hold one value");
            open_component(t->inner, syntax, inner, out, depth + 1);
            return;
        }
        any(syntax, v, out, depth);
    }
};

// ---------------------------------------------------------------------------------------------
// Writing

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

std::string hex_text(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "'";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "'H";
}

// Looks for the shortest text that reads back to the same double. 15 digits are enough for 0.1,
// while some values need 16 or 17; 17 significant digits identify any IEEE double.
std::string real_text(double d) {
    if (std::isnan(d))
        return "NOT-A-NUMBER";
    if (std::isinf(d))
        return d > 0 ? "PLUS-INFINITY" : "MINUS-INFINITY";
    char buf[64];
    for (int prec = 15; prec <= 17; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, d);
        if (std::strtod(buf, nullptr) == d)
            break;
    }
    std::string s = buf;
    if (s.find_first_of(".eEn") == std::string::npos)
        s += ".0"; // reads back as a REAL in an open value too
    return s;
}

// Uses the label if the flag asks for one and the OID has one; otherwise the arcs are written in
// braces, so an OID without a label still gets a text.
std::string oid_text(const Oid& oid, unsigned long flags) {
    if (flags & FMT_OID_LABELS) {
        std::string label = label_of_oid(oid);
        if (!label.empty())
            return label;
    }
    return "{ " + oid.blank_text() + " }";
}

std::string raw_any_text(const Asn1Value& v, unsigned long flags, int depth);

// Writes one node in the notation the reader takes. top concerns just the label of an outermost
// CHOICE; all recursive calls pass false.
std::string format_node(const Asn1Decoded& d, unsigned long flags, bool top, int depth) {
    const Asn1TypeNode* t = d.type;
    switch (d.kind) {
    case KIND_BOOLEAN:
        return d.integer ? "TRUE" : "FALSE";
    case KIND_NULL:
        return "NULL";
    case KIND_INTEGER:
    case KIND_ENUMERATED:
        // The first name with the number is used; a number without a name is written in digits,
        // which the reader accepts as well.
        if (t)
            for (auto& n : t->named)
                if (n.number == d.integer)
                    return n.name;
        return std::to_string(d.integer);
    case KIND_REAL:
        return real_text(d.real);
    case KIND_BIT_STRING: {
        std::size_t unused = d.bytes.empty() ? 0 : static_cast<unsigned char>(d.bytes[0]);
        // The first octet is the unused count and the rest hold the bits: 06 80 40 has 2 * 8 - 6 =
        // 10 bits, of which bits 0 and 9 are set.
        std::size_t nbits = d.bytes.size() > 1 ? (d.bytes.size() - 1) * 8 - unused : 0;
        auto bit = [&](std::size_t i) {
            return (static_cast<unsigned char>(d.bytes[1 + i / 8]) >> (7 - i % 8)) & 1;
        };
        // Names are used only if each set bit has one. A single unnamed bit switches the whole
        // string to the 'bits'B form, as a named list could not express it.
        if (t && !t->named.empty()) {
            std::string names;
            bool all_named = true;
            for (std::size_t i = 0; i < nbits && all_named; ++i) {
                if (!bit(i))
                    continue;
                auto it = std::find_if(t->named.begin(), t->named.end(), [&](auto& n) {
                    return n.number == static_cast<std::int64_t>(i);
                });
                if (it == t->named.end())
                    all_named = false;
                else
                    names += (names.empty() ? "" : ", ") + it->name;
            }
            // A named list drops trailing zero bits, so it is used only when that is exact.
            bool trailing_one = nbits == 0 || bit(nbits - 1);
            if (all_named && trailing_one)
                return names.empty() ? "{ }" : "{ " + names + " }";
        }
        std::string bits = "'";
        for (std::size_t i = 0; i < nbits; ++i)
            bits += bit(i) ? '1' : '0';
        return bits + "'B";
    }
    case KIND_OCTET_STRING: {
        // The quoted form is used only when all octets are printable ASCII; an empty string passes
        // the test and is written as "".
        bool printable =
            std::all_of(d.bytes.begin(), d.bytes.end(), [](char c) { return c >= 32 && c < 127; });
        return printable ? quoted(d.bytes) : hex_text(d.bytes);
    }
    case KIND_CHAR_STRING:
    case KIND_TIME:
        return quoted(d.bytes);
    case KIND_OID:
        return oid_text(d.oid, flags);
    case KIND_SEQUENCE:
    case KIND_SET: {
        if (d.items.empty())
            return "{ }";
        std::string s = "{ ";
        for (std::size_t i = 0; i < d.items.size(); ++i) {
            if (i)
                s += ", ";
            s += d.names[i] + " " + format_node(d.items[i], flags, false, depth + 1);
        }
        return s + " }";
    }
    case KIND_SEQUENCE_OF:
    case KIND_SET_OF: {
        if (d.items.empty())
            return "{ }";
        std::string s = "{ ";
        for (std::size_t i = 0; i < d.items.size(); ++i) {
            if (i)
                s += ", ";
            s += format_node(d.items[i], flags, false, depth + 1);
        }
        return s + " }";
    }
    case KIND_CHOICE: {
        if (d.items.empty())
            return "";
        std::string inner = format_node(d.items[0], flags, false, depth + 1);
        // The label of an outermost CHOICE is dropped unless the flag asks for it; a nested CHOICE
        // keeps its label, so the alternative stays visible there.
        if (top && !(flags & FMT_CHOICE_LABEL))
            return inner;
        return d.alt + " : " + inner;
    }
    case KIND_ANY:
        if (d.foreign)
            return hex_text(
                std::string(reinterpret_cast<const char*>(d.raw.encoding().data()), d.raw.size()));
        return raw_any_text(d.raw, flags, depth);
    default:
        return "";
    }
}

// An open value whose type is unknown: the forms the reader guesses back to the same encoding,
// otherwise the whole encoding in hex.
std::string raw_any_text(const Asn1Value& v, unsigned long flags, int depth) {
    DataUnit c;
    Asn1Tag tag = v.tag();
    if (!v.constructed() && v.decode_octets(c)) {
        std::int64_t i = 0;
        // Encoding the number again and comparing keeps non-minimal contents out. The octets 00 05
        // would print as 5 but read back as 05, so they are written in hex.
        if (tag == TAG_INT && content_int(c, i) && int_content(i) == c)
            return std::to_string(i);
        if (tag == TAG_NULL && c.empty())
            return "NULL";
        // A true BOOLEAN is written as a word only when its octet is FF; other non-zero octets
        // fall through to hex, so their exact value is not lost.
        if (tag == TAG_BOOL && c.length() == 1 && (c.data()[0] == 0 || c.data()[0] == 0xFF))
            return c.data()[0] ? "TRUE" : "FALSE";
        if (tag == TAG_GRAPHSTR)
            return quoted(c.str());
        if (tag == TAG_OID) {
            auto o = Oid::from_octets(c);
            if (o && !o->empty()) {
                Asn1Value back;
                back.encode_oid(TAG_OID, *o);
                // Comparing the whole value catches an encoding that decodes to the same OID but
                // is not written the way encode_oid writes it.
                if (back == v)
                    return oid_text(*o, flags);
            }
        }
    } else if (tag == TAG_SEQ && v.constructed() && depth < Asn1Value::max_depth) {
        std::string s = "{ ";
        Asn1Value e;
        bool ok = v.first_component(e);
        bool first = true;
        // The SEQUENCE is rebuilt from its elements and compared with the original, so a different
        // form of the outer header sends the whole value to hex.
        Asn1Value rebuilt;
        rebuilt.start_construct(TAG_SEQ);
        while (ok && !e.empty()) {
            std::string item = raw_any_text(e, flags, depth + 1);
            // The reader takes a hex literal in a list as a complete encoding of its own; here one
            // such element makes the whole SEQUENCE fall back to a single hex literal.
            if (item.empty() || item.back() == 'H')
                ok = false; // a hex element inside a list does not read back
            s += (first ? "" : ", ") + item;
            first = false;
            rebuilt.add_component(e);
            ok = ok && v.next_component(e, e);
        }
        if (ok && rebuilt == v) {
            if (first)
                return "{ }";
            return s + " }";
        }
    }
    // Reached by whatever has no exact text above: tag, length and contents are written together.
    std::string bytes(reinterpret_cast<const char*>(v.encoding().data()), v.size());
    return hex_text(bytes);
}

// ---------------------------------------------------------------------------------------------
// Matching

int sign(std::int64_t a, std::int64_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

// Reads text as a value of type. An empty result together with a message in error means failure;
// on success error is empty. context is the module in which type names written inside open values
// are looked up.
Asn1Value parse_value_notation(const Asn1TypePtr& type, std::string_view text,
                               const std::string& context, std::string& error) {
    error.clear();
    if (!type) {
        error = "no type";
        return {};
    }
    try {
        ValueReader r(text, context);
        return r.top(type);
    } catch (const ValueError& e) {
        error = "at offset " + std::to_string(e.pos) + ": " + e.message;
    } catch (const Asn1ModuleError& e) {
        // Looking up or parsing a type can throw this while a value is being read. It carries no
        // offset, so its message is passed on as it is.
        error = e.what();
    }
    return {};
}

// Decodes value by type, with false and a message on failure. any_outer_tag lets the outermost tag
// differ from the type's, and lenient_open_types keeps open values that do not fit their
// registered syntax.
bool decode_value(const Asn1TypePtr& type, const Asn1Value& value, Asn1Decoded& out,
                  std::string& error, bool any_outer_tag, bool lenient_open_types) {
    error.clear();
    out = Asn1Decoded{};
    if (!type || value.empty()) {
        error = value.empty() ? "empty value" : "no type";
        return false;
    }
    // The structure of the whole encoding is checked before the decoder walks through it.
    if (!Asn1Value::check(value.encoding().data(), value.size())) {
        error = "malformed encoding";
        return false;
    }
    try {
        Decoder d;
        d.lenient_open_types_ = lenient_open_types;
        d.decode(type, value, out, any_outer_tag, 0);
        return true;
    } catch (const DecodeFail& e) {
        error = e.message;
    }
    // On failure the partly filled tree is thrown away, so the caller sees an empty result and not
    // half of a value.
    out = Asn1Decoded{};
    return false;
}

std::string format_decoded(const Asn1Decoded& value, unsigned long flags) {
    return format_node(value, flags, true, 0);
}

// Compares two decoded values by meaning and not by encoding. The node's type pointer is not
// looked at, so values decoded along different types are equal if kind and content agree.
bool decoded_equivalent(const Asn1Decoded& a, const Asn1Decoded& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case KIND_BOOLEAN:
    case KIND_INTEGER:
    case KIND_ENUMERATED:
        return a.integer == b.integer;
    case KIND_REAL: // NOT-A-NUMBER equals itself here, as its encoding does
        return a.real == b.real || (std::isnan(a.real) && std::isnan(b.real));
    case KIND_NULL:
        return true;
    case KIND_BIT_STRING:
    case KIND_OCTET_STRING:
    case KIND_CHAR_STRING:
    case KIND_TIME:
        return a.bytes == b.bytes;
    case KIND_OID:
        return a.oid == b.oid;
    case KIND_CHOICE:
        return a.alt == b.alt && !a.items.empty() && !b.items.empty() &&
               decoded_equivalent(a.items[0], b.items[0]);
    case KIND_SEQUENCE:
    case KIND_SEQUENCE_OF:
    case KIND_SET: // components are listed in the type's order whatever order they came in
        if (a.items.size() != b.items.size())
            return false;
        for (std::size_t i = 0; i < a.items.size(); ++i)
            if (a.names[i] != b.names[i] || !decoded_equivalent(a.items[i], b.items[i]))
                return false;
        return true;
    case KIND_SET_OF: {
        if (a.items.size() != b.items.size())
            return false;
        // Each element of b may be matched once, which makes duplicates count: { 1, 1, 2 } and {
        // 1, 2, 2 } have the same length, but the second 1 finds no partner left.
        std::vector<bool> used(b.items.size(), false);
        for (auto& x : a.items) {
            bool found = false;
            for (std::size_t j = 0; j < b.items.size() && !found; ++j)
                if (!used[j] && decoded_equivalent(x, b.items[j]))
                    used[j] = found = true;
            if (!found)
                return false;
        }
        return true;
    }
    default:
        // Mostly open values that stayed undecoded, for which the encoding is the one thing to
        // compare.
        return a.raw == b.raw;
    }
}

// Returns -1, 0 or 1. Scalars and strings of the same kind are ordered by their value; structures
// and values of different kinds fall back to the order of their encodings.
int decoded_order(const Asn1Decoded& a, const Asn1Decoded& b) {
    if (a.kind == b.kind) {
        switch (a.kind) {
        case KIND_BOOLEAN:
        case KIND_INTEGER:
        case KIND_ENUMERATED:
            return sign(a.integer, b.integer);
        case KIND_REAL:
            // Comparisons with a NaN are false both ways, which would make it equal to every
            // number. The difference of the two tests gives 1 if just a is NaN, -1 if just b is,
            // and 0 for both.
            if (std::isnan(a.real) || std::isnan(b.real)) // after every number
                return std::isnan(a.real) - std::isnan(b.real);
            return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
        case KIND_BIT_STRING:
        case KIND_OCTET_STRING:
        case KIND_CHAR_STRING:
        case KIND_TIME: {
            int c = a.bytes.compare(b.bytes);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        case KIND_OID: {
            // Arcs are compared as numbers from the left, so 2.5.4 comes before 2.5.10, and an OID
            // comes before a longer one that begins with it.
            auto x = a.oid.arcs(), y = b.oid.arcs();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        default:
            // Equivalent values may have different encodings, such as a SET OF with its elements
            // in another order. Testing this first makes them compare as 0 and not by their
            // octets.
            if (decoded_equivalent(a, b))
                return 0;
            break;
        }
    }
    auto ea = a.raw.encoding().bytes(), eb = b.raw.encoding().bytes();
    return ea < eb ? -1 : ea > eb ? 1 : 0;
}
