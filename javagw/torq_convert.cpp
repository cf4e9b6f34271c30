// Typed texts <-> ASN.1 values: the forms in which attribute values, action information and
// action results cross the Java bridge. A value is a Java type name and a list of texts.
//
// Numbers keep what the agent can hold: a JavaLong is a 64-bit INTEGER, the other integer types
// 32-bit; a text that does not begin with a number is 0, and a number that does not fit fails
// the conversion instead of wrapping. Octets keep every byte (NULs included). A REAL's text is
// "%f" when that reads back to the same double, otherwise the shortest text that does.
#include "torq_remote.h"

#include "mpa_globals.h"

#include "vqa/except.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace javagw {

namespace {

enum class Kind { int32, int64, real, octets, string, boolean };

struct JavaType {
    const char* name;
    Kind kind;
    bool array;
};

constexpr JavaType java_types[] = {
    {"JavaInteger", Kind::int32, false},       {"JavaShort", Kind::int32, false},
    {"JavaLong", Kind::int64, false},          {"JavaByte", Kind::int32, false},
    {"JavaFloat", Kind::real, false},          {"JavaDouble", Kind::real, false},
    {"JavaSerialized", Kind::octets, false},   {"JavaExternal", Kind::octets, false},
    {"JavaString", Kind::string, false},       {"JavaBoolean", Kind::boolean, false},
    {"JavaStringArray", Kind::string, true},   {"JavaIntegerArray", Kind::int32, true},
    {"JavaShortArray", Kind::int32, true},     {"JavaLongArray", Kind::int64, true},
    {"JavaByteArray", Kind::int32, true},      {"JavaFloatArray", Kind::real, true},
    {"JavaDoubleArray", Kind::real, true},     {"JavaSerializedArray", Kind::octets, true},
    {"JavaExternalArray", Kind::octets, true}, {"JavaBooleanArray", Kind::boolean, true},
};

const JavaType* find_type(const std::string& name) {
    for (const JavaType& t : java_types) {
        if (name == t.name)
            return &t;
    }
    return nullptr;
}

// A text as far as its first NUL.
std::string_view up_to_nul(const std::string& text) {
    return std::string_view(text.data(), std::strlen(text.c_str()));
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Where the number of `text` starts: after leading blanks and a plus sign (a plus sign before
// a minus sign stays, for the number to be refused).
std::size_t number_start(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        ++i;
    if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-')
        ++i;
    return i;
}

// A decimal number at the start of `text` after blanks, as "%d" reads one: 0 when there is
// none, false when it lies outside [lo, hi].
bool read_integer(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t& v) {
    const std::size_t i = number_start(text);
    v = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto r = std::from_chars(first, last, v);
    if (r.ec == std::errc::invalid_argument) {
        v = 0;
        return true;
    }
    return r.ec == std::errc() && v >= lo && v <= hi;
}

// A floating-point number at the start of `text` after blanks: 0 when there is none, false when
// it does not fit a double.
bool read_real(std::string_view text, double& v) {
    const std::size_t i = number_start(text);
    v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
    if (r.ec == std::errc::invalid_argument) {
        v = 0;
        return true;
    }
    return r.ec == std::errc();
}

// An INTEGER of any 64-bit value, in the fewest octets.
bool encode_long(Asn1Value& out, std::int64_t v) {
    std::uint8_t bytes[8];
    std::uint64_t u = static_cast<std::uint64_t>(v);
    for (int i = 7; i >= 0; --i, u >>= 8)
        bytes[i] = static_cast<std::uint8_t>(u & 0xff);
    int start = 0;
    while (start < 7 && ((bytes[start] == 0 && !(bytes[start + 1] & 0x80)) ||
                         (bytes[start] == 0xff && (bytes[start + 1] & 0x80))))
        ++start;
    return out.encode_octets(TAG_INT, DataUnit(bytes + start, 8 - start));
}

// An INTEGER that fits 64 bits (redundant leading octets allowed); false otherwise.
bool decode_long(const Asn1Value& value, std::int64_t& v) {
    DataUnit c;
    if (value.tag() != TAG_INT || value.constructed() || !value.decode_octets(c) || c.length() == 0)
        return false;
    const std::uint8_t* p = c.data();
    std::size_t n = c.length();
    const bool negative = p[0] & 0x80;
    while (n > 1 && p[0] == (negative ? 0xff : 0x00) && ((p[1] & 0x80) != 0) == negative) {
        ++p;
        --n;
    }
    if (n > 8)
        return false;
    std::uint64_t u = negative ? ~0ULL : 0;
    for (std::size_t i = 0; i < n; ++i)
        u = u << 8 | p[i];
    v = static_cast<std::int64_t>(u);
    return true;
}

// The text of a REAL: "%f" when it reads back to the same value, else the shortest that does;
// the special values as Java writes them.
std::string real_text(double d) {
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    char buf[400];
    const int n = std::snprintf(buf, sizeof buf, "%f", d);
    double back = 0;
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buf &&
        std::from_chars(buf, buf + n, back).ec == std::errc() && back == d)
        return std::string(buf, static_cast<std::size_t>(n));
    const auto r = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, r.ptr);
}

// One scalar of `kind` from one text into `out`; false with a failure record.
bool scalar_to_asn(Kind kind, const std::string& text, Asn1Value& out) {
    switch (kind) {
    case Kind::int32:
    case Kind::int64: {
        std::int64_t v = 0;
        const bool wide = kind == Kind::int64;
        if (!read_integer(up_to_nul(text),
                          wide ? std::numeric_limits<std::int64_t>::min()
                               : std::numeric_limits<std::int32_t>::min(),
                          wide ? std::numeric_limits<std::int64_t>::max()
                               : std::numeric_limits<std::int32_t>::max(),
                          v))
            return QX_FAIL_TEXT(ProcessFailX, "read_integer(text)");
        return encode_long(out, v) || QX_FAIL_TEXT(ProcessFailX, "encode_long(out, v)");
    }
    case Kind::real: {
        double d = 0;
        if (!read_real(up_to_nul(text), d))
            return QX_FAIL_TEXT(ProcessFailX, "read_real(text)");
        return out.encode_real(TAG_REAL, d) || QX_FAIL(ProcessFailX, out.encode_real(TAG_REAL, d));
    }
    case Kind::octets:
        return out.encode_octets(TAG_OCTSTR, DataUnit(text)) ||
               QX_FAIL(ProcessFailX, out.encode_octets(TAG_OCTSTR, text));
    case Kind::string:
        return out.encode_string(TAG_GRAPHSTR, up_to_nul(text)) ||
               QX_FAIL(ProcessFailX, out.encode_string(TAG_GRAPHSTR, text));
    case Kind::boolean:
        return out.encode_boolean(TAG_BOOL, up_to_nul(text) == "true") ||
               QX_FAIL(ProcessFailX, out.encode_boolean(TAG_BOOL, text));
    }
    return false;
}

bool one_to_asn(const std::string& type, const ToJava::TextList& texts, Asn1Value& out) {
    const JavaType* t = find_type(type);
    if (!t)
        return false; // not a Java type: no record, as the callers expect
    if (!t->array) {
        if (texts.empty())
            return QX_FAIL_TEXT(ProcessFailX, "!texts.empty()");
        return scalar_to_asn(t->kind, texts.front(), out);
    }
    Asn1Value seq;
    if (!seq.start_construct(TAG_SEQ))
        return QX_FAIL(ProcessFailX, seq.start_construct(TAG_SEQ));
    for (const std::string& text : texts) {
        if (t->kind == Kind::boolean) {
            // Only the two words are elements.
            const std::string_view w = up_to_nul(text);
            if (w != "true" && w != "false")
                continue;
        }
        Asn1Value element;
        if (!scalar_to_asn(t->kind, text, element))
            return false;
        if (!seq.add_component(element))
            return QX_FAIL(ProcessFailX, seq.add_component(element));
    }
    out = seq;
    return true;
}

bool is_octets_tag(Asn1Tag tag) {
    return tag == TAG_OCTSTR || tag == TAG_EXTERNAL || tag == TAG_GRAPHSTR;
}

bool is_element_tag(Asn1Tag tag) {
    return tag == TAG_INT || tag == TAG_BOOL || tag == TAG_REAL || is_octets_tag(tag);
}

// Appends the text of one value of a supported tag; false with a failure record.
bool scalar_to_str(const Asn1Value& value, ToJava::TextList& texts) {
    const Asn1Tag tag = value.tag();
    if (tag == TAG_INT) {
        std::int64_t v = 0;
        if (!decode_long(value, v))
            return QX_FAIL_TEXT(ProcessFailX, "decode_long(value, v)");
        texts.push_back(std::to_string(v));
        return true;
    }
    if (tag == TAG_BOOL) {
        bool b = false;
        if (!value.decode_boolean(b))
            return QX_FAIL(ProcessFailX, value.decode_boolean(b));
        texts.push_back(b ? "true" : "false");
        return true;
    }
    if (tag == TAG_REAL) {
        double d = 0;
        if (!value.decode_real(d))
            return QX_FAIL(ProcessFailX, value.decode_real(d));
        texts.push_back(real_text(d));
        return true;
    }
    DataUnit c;
    if (!value.decode_octets(c))
        return QX_FAIL(ProcessFailX, value.decode_octets(c));
    std::string text(reinterpret_cast<const char*>(c.data()), c.length());
    if (tag == TAG_GRAPHSTR)
        text.resize(std::strlen(text.c_str()));
    if (!text.empty())
        texts.push_back(std::move(text));
    return true;
}

} // namespace

bool Remote::str_to_asn(const std::vector<std::string>& types, const ToJava::TextLists& values,
                        Asn1ValueArray& out) {
    // Lists out of step would pair values with the wrong types.
    if (types.size() != values.size())
        return QX_FAIL_TEXT(ProcessFailX, "types.size() == values.size()");
    while (out.size() < values.size())
        out.append(Asn1Value());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!one_to_asn(types[i], values[i], out[i]))
            return false;
    }
    return true;
}

bool Remote::str_to_asn(const std::string& type, const ToJava::TextList& texts, Asn1Value& out) {
    Asn1Value v;
    if (!one_to_asn(type, texts, v))
        return false;
    out = v;
    return true;
}

bool Remote::asn_to_str(const Asn1Value& value, ToJava::TextList& texts) {
    const Asn1Tag tag = value.tag();
    if (tag == TAG_SEQ && value.constructed()) {
        std::vector<Asn1Value> elements;
        if (!components_of(value, elements))
            return QX_FAIL_TEXT(ProcessFailX, "components_of(value, elements)");
        if (elements.empty()) // no element to give the array's type
            return QX_FAIL_TEXT(ProcessFailX, "!elements.empty()");
        const Asn1Tag first = elements.front().tag();
        if (!is_element_tag(first) || elements.front().constructed()) {
            torq_debug.print("Remote: an array of elements of tag [%u %u] cannot be converted\n",
                             unsigned(first.tclass), unsigned(first.number));
            return false;
        }
        for (const Asn1Value& e : elements) {
            if (e.tag() != first)
                return QX_FAIL_TEXT(ProcessFailX, "e.tag() == first");
            if (!scalar_to_str(e, texts))
                return false;
        }
        return true;
    }
    if (!is_element_tag(tag))
        return true; // other values have no text
    return scalar_to_str(value, texts);
}

} // namespace javagw
