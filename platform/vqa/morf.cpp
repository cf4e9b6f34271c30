// Morf: values with their syntax, text both ways, elements of list values.
#include "vqa/morf.h"

#include "vqa/coder_data.h"
#include "vqa/value_notation.h"

#include <cctype>
#include <cstdio>

namespace {

// Null when the syntax names no type, so callers test the result before they read its kind.
Asn1TypePtr stripped(const Syntax& s) {
    return s.node() ? Asn1ModuleSet::instance().strip(s.node()) : nullptr;
}

// The kinds whose top-level text is their bare characters; a time is among them, so it too is read
// and written without quotes.
bool is_string_kind(int kind) {
    return kind == KIND_CHAR_STRING || kind == KIND_OCTET_STRING || kind == KIND_TIME;
}

bool is_list_kind(int kind) {
    return kind == KIND_SEQUENCE || kind == KIND_SET || kind == KIND_SEQUENCE_OF ||
           kind == KIND_SET_OF;
}

// Two digits for each octet, high half first: octet 10 gives "0a", or "0A" with `upper`. The
// lower-case form goes after "0x", the upper-case one into '...'H notation.
std::string hex_of(const std::string& bytes, bool upper) {
    static const char* lo = "0123456789abcdef";
    static const char* up = "0123456789ABCDEF";
    const char* digits = upper ? up : lo;
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// "\10\1\2\3" to its octets; false on anything else.
bool octets_from_decimal(const std::string& text, std::string& out) {
    // An empty text succeeds with no octets. On failure `out` may hold the octets read so far, so
    // callers use it only after true.
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\\')
            return false;
        ++i;
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        unsigned n = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            n = n * 10 + static_cast<unsigned>(text[i] - '0');
            // Tested after each digit, so `n` cannot overflow however long the digit run: "\256"
            // is refused at its last digit, "\0010" reads as 10.
            if (n > 255)
                return false;
            ++i;
        }
        out += static_cast<char>(n);
    }
    return true;
}

// "0x0a0B" to its octets; false on anything else.
bool octets_from_hex(const std::string& text, std::string& out) {
    out.clear();
    std::string digits = text;
    // The prefix may be missing: "0a0B" reads like "0x0a0B", and "0x" alone gives no octets.
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    // An even count also keeps digits[i + 1] below within the text.
    if (digits.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned v = 0;
        // sscanf alone is too lenient: %2x skips leading blanks and accepts a sign, so " a" would
        // pass as 10. The isxdigit tests demand two real digits.
        if (std::sscanf(digits.c_str() + i, "%2x", &v) != 1 ||
            !std::isxdigit(static_cast<unsigned char>(digits[i])) ||
            !std::isxdigit(static_cast<unsigned char>(digits[i + 1])))
            return false;
        out += static_cast<char>(v);
    }
    return true;
}

// A quote inside the text is doubled, as value notation wants it: a"b becomes "a""b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

} // namespace

// Goes through set_str, so a declared coder applies. Empty text is never read here; an empty
// string value needs a direct set_str call.
Morf::Morf(const Syntax& syntax, const DataUnit& text) : syntax_(syntax) {
    if (!text.empty())
        set_str(text, 0);
}

// The encoding is not checked here; one that does not fit the syntax shows up only when a method
// decodes it.
Morf::Morf(const Syntax& syntax, const Asn1Value& value, bool retagged)
    : syntax_(syntax), value_(value), retagged_(retagged) {}

// Writes the members as one value-notation text and reads that back with the list's syntax:
// members 1 and 2 give "{ a 1, b 2 }" for a SEQUENCE of a and b, "{ 1, 2 }" for a SEQUENCE OF.
Morf::Morf(const Syntax& syntax, const MorfArray& members) : syntax_(syntax) {
    Asn1TypePtr s = stripped(syntax_);
    if (!s || !is_list_kind(s->kind)) {
        set_error(VQA_ERR_BAD_VALUE, "The syntax " + syntax_.get().str() + " is not a list");
        return;
    }
    bool named = s->kind == KIND_SEQUENCE || s->kind == KIND_SET;
    std::string text = "{ ";
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
        // A member without a value is left out, as an absent component is, but still uses up its
        // position, so later unnamed members keep the right component name.
        const Morf& m = members[i];
        if (!m.has_value())
            continue;
        std::string name = m.member_name_;
        if (named && name.empty() && i < s->components.size())
            name = s->components[i].name;
        // All three flags are needed: MORF_NOTATION quotes strings, and get_str_notation writes a
        // CHOICE label beside it only when MORF_STRICT is set too.
        text += (first ? "" : ", ") + (named ? name + " " : std::string()) +
                m.get_str_notation(MORF_NOTATION | MORF_CHOICE_LABEL | MORF_STRICT).str();
        first = false;
    }
    text += " }";
    set_str_notation(DataUnit(text), MORF_STRICT);
}

bool Morf::set_value(const Asn1Value& value) {
    value_ = value;
    // The new encoding is taken to carry the syntax's own outermost tag, even if the old value
    // came out of a container.
    retagged_ = false;
    return true;
}

bool Morf::decode(Asn1Decoded& out, std::string& error) const {
    if (value_.empty()) {
        error = "no value";
        return false;
    }
    // Without a known type the octets pass through undecoded as KIND_ANY, and decoding still
    // succeeds.
    if (!syntax_.node()) {
        out = Asn1Decoded();
        out.kind = KIND_ANY;
        out.raw = value_;
        return true;
    }
    return decode_value(syntax_.node(), value_, out, error, retagged_);
}

// Decides by the value where it can. Without a decodable value the syntax decides, and there a
// CHOICE is not followed, so the answer for it is false.
bool Morf::is_list() const {
    Asn1Decoded d;
    std::string error;
    if (!has_value() || !decode(d, error)) {
        Asn1TypePtr s = stripped(syntax_);
        return s && is_list_kind(s->kind);
    }
    const Asn1Decoded* at = &d;
    // The first item of a decoded CHOICE is the chosen alternative; the loop also passes through a
    // CHOICE within a CHOICE.
    while (at->kind == KIND_CHOICE && !at->items.empty())
        at = &at->items[0];
    return is_list_kind(at->kind);
}

// True for SET OF alone, not for SET, and judged by the syntax whether or not there is a value.
bool Morf::is_set() const {
    Asn1TypePtr s = stripped(syntax_);
    return s && s->kind == KIND_SET_OF;
}

bool Morf::is_choice() const {
    Asn1TypePtr s = stripped(syntax_);
    return s && s->kind == KIND_CHOICE;
}

DataUnit Morf::get_choice() const {
    Asn1Decoded d;
    std::string error;
    // Names the outermost alternative only; a CHOICE nested inside it is not followed.
    if (!decode(d, error) || d.kind != KIND_CHOICE)
        return DataUnit();
    return DataUnit(d.alt);
}

MorfArray Morf::split_array() const {
    MorfArray out;
    Asn1Decoded d;
    std::string error;
    if (!decode(d, error))
        return out;
    // Through CHOICE alternatives to the list they hold, following the syntax along.
    Syntax syntax = syntax_;
    const Asn1Decoded* at = &d;
    while (at->kind == KIND_CHOICE && !at->items.empty()) {
        // The syntax must step down together with the value, or the member lookups below would
        // search the CHOICE instead of the list.
        syntax = syntax.member(DataUnit(at->alt));
        at = &at->items[0];
    }
    if (!is_list_kind(at->kind))
        return out;
    for (std::size_t i = 0; i < at->items.size(); ++i) {
        const Asn1Decoded& item = at->items[i];
        std::string name = i < at->names.size() ? at->names[i] : std::string();
        // Elements of a SEQUENCE OF or SET OF have no name and share the one element syntax,
        // member 0.
        Syntax member = name.empty() ? syntax.member(0) : syntax.member(DataUnit(name));
        // Marked as retagged because a component's outermost tag may be the one its container gave
        // it.
        Morf m(member, item.raw, true);
        // With the name kept, the list constructor can put this element back under its component
        // even when optional ones before it are absent.
        m.member_name_ = name;
        out.append(std::move(m));
    }
    return out;
}

std::vector<std::string> Morf::get_member_names() const {
    Asn1Decoded d;
    std::string error;
    if (!has_value() || !decode(d, error))
        return syntax_.get_member_names();
    const Asn1Decoded* at = &d;
    while (at->kind == KIND_CHOICE && !at->items.empty())
        at = &at->items[0];
    std::vector<std::string> out;
    // Unnamed elements are skipped, so a SEQUENCE OF value gives an empty list.
    for (const auto& n : at->names)
        if (!n.empty())
            out.push_back(n);
    return out;
}

DataUnit Morf::get_str(unsigned long flags) const {
    // A coder that wants the default text must call get_str_notation; get_str on the same value
    // would come straight back to the coder.
    if (CoderData* coder = syntax_.coder())
        return coder->get_str(const_cast<Morf&>(*this), flags);
    return get_str_notation(flags);
}

DataUnit Morf::get_str_notation(unsigned long flags) const {
    Asn1Decoded d;
    std::string error;
    if (!decode(d, error))
        return DataUnit();
    if (d.kind == KIND_OCTET_STRING || d.kind == KIND_CHAR_STRING) {
        // The octet forms compare the whole low byte, so they cannot be combined with the other
        // low flags. Octets 10 and 1 give "0x0a01" or "\10\1"; kinds other than strings ignore
        // these flags.
        if ((flags & 0xFF) == MORF_OCTETS_HEX)
            return DataUnit("0x" + hex_of(d.bytes, false));
        if ((flags & 0xFF) == MORF_OCTETS_DECIMAL) {
            std::string out;
            for (unsigned char c : d.bytes)
                out += "\\" + std::to_string(c);
            return DataUnit(out);
        }
    }
    if (is_string_kind(d.kind) && !(flags & MORF_NOTATION))
        return DataUnit(d.bytes);
    unsigned long fmt = 0;
    // An identifier on its own reads as its registered label ("doc":label), as tools show it
    // and as set_str reads it back; inside a structure it keeps the braced numbers.
    if (d.kind == KIND_OID && !(flags & MORF_NOTATION))
        fmt |= FMT_OID_LABELS;
    // The label is written for 0x02 alone, not for 0x02 with 0x10, and again when MORF_STRICT
    // joins those two.
    if ((flags & MORF_CHOICE_LABEL) && (!(flags & MORF_NOTATION) || (flags & MORF_STRICT)))
        fmt |= FMT_CHOICE_LABEL;
    return DataUnit(format_decoded(d, fmt));
}

bool Morf::set_str(const DataUnit& text, unsigned long flags) {
    if (CoderData* coder = syntax_.coder()) {
        if (!coder->set_str(*this, text, flags)) {
            // An error the coder recorded itself is kept, being more exact than this general one.
            if (!has_error())
                set_error(VQA_ERR_BAD_VALUE, "The coder of " + syntax_.get().str() + " refused \"" +
                                                 text.str() + "\"");
            return false;
        }
        return true;
    }
    return set_str_notation(text, flags);
}

// Turns the text into value notation where needed, then parses it. The value is replaced only on
// success, so a failed read leaves the earlier one in place.
bool Morf::set_str_notation(const DataUnit& text_in, unsigned long flags) {
    if (!syntax_.node()) {
        set_error(VQA_ERR_UNKNOWN_NAME, "The value has no known syntax");
        return false;
    }
    Asn1TypePtr s = stripped(syntax_);
    int kind = s ? s->kind : KIND_NONE;
    std::string text = text_in.str();
    bool strict = (flags & MORF_STRICT) != 0;
    std::string notation = text;
    if ((flags & 0xFF) == MORF_OCTETS_HEX || (flags & 0xFF) == MORF_OCTETS_DECIMAL) {
        std::string bytes;
        bool hex = (flags & 0xFF) == MORF_OCTETS_HEX;
        if (!(hex ? octets_from_hex(text, bytes) : octets_from_decimal(text, bytes))) {
            set_error(VQA_ERR_BAD_VALUE,
                      "\"" + text + "\" is not " +
                          (hex ? "a 0x hexadecimal text" : "a backslash-decimal octet text"));
            return false;
        }
        // The octets are rewritten in the notation of the kind: "\10\1" becomes '0A01'H for an
        // OCTET STRING, a quoted text for others.
        notation = kind == KIND_OCTET_STRING ? "'" + hex_of(bytes, true) + "'H" : quoted(bytes);
    } else if (!strict && is_string_kind(kind)) {
        // A string's characters stand for themselves; value notation is read when it is one.
        bool looks_notation = !text.empty() && (text[0] == '"' || text[0] == '\'');
        if (!looks_notation)
            notation = kind == KIND_OCTET_STRING ? "'" + hex_of(text, true) + "'H" : quoted(text);
    }
    std::string error;
    Asn1Value v = parse_value_notation(syntax_.node(), notation, syntax_.context_module(), error);
    // The text was rewritten above, so the parser's complaint would be about notation the caller
    // never wrote; it is dropped from the message.
    if (v.empty() && !strict && is_string_kind(kind) && notation != text) {
        error.clear();
    }
    // The text opened with a quote but did not parse as notation, so it is tried again as plain
    // characters: 'tis is a valid character string. If this fails too, the first parse's error is
    // the one reported.
    if (v.empty() && !strict && is_string_kind(kind) && notation == text) {
        std::string bare =
            kind == KIND_OCTET_STRING ? "'" + hex_of(text, true) + "'H" : quoted(text);
        std::string error2;
        v = parse_value_notation(syntax_.node(), bare, syntax_.context_module(), error2);
    }
    if (v.empty()) {
        set_error(VQA_ERR_BAD_VALUE, "\"" + text + "\" is not a value of " + syntax_.get().str() +
                                         (error.empty() ? std::string() : ": " + error));
        return false;
    }
    value_ = v;
    retagged_ = false;
    return true;
}
