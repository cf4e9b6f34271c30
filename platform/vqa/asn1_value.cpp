// Asn1Value: building, walking, checking and decoding one BER encoding (definite lengths only).
#include "vqa/asn1_value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>

namespace {

// Reads, builds, edits and prints one BER encoding kept as plain bytes. read_header is the base:
// checks, walks and decoders learn from it where contents start and end, so the bounds are
// enforced there. The encode methods go through set_tlv, which replaces the whole encoding, while
// add_component and delete_component edit the contents in place and let rewrite_header correct the
// length octets. A walk copies components out with first_component and next_component and depends
// on walk_offset_, the place of a component in its parent; rebuilding a value resets it to
// SIZE_MAX. Nested contents are judged by check, whereas a decoder looks at the value's own header
// and contents.
constexpr std::uint8_t CONSTRUCTED_BIT = 0x20;

// One identifier and length, read inside [p, p + avail).
struct Header {
    std::uint8_t tclass = 0;
    bool constructed = false;
    std::uint32_t number = 0;
    std::size_t header_len = 0;
    std::size_t content_len = 0;
    // After a successful read this is at most the `avail` that was given, so p + total() is where
    // the next sibling starts or the enclosing contents end.
    std::size_t total() const { return header_len + content_len; }
};

// Reads a header the long way: high tag numbers, long lengths, and every fault.
[[gnu::noinline]] bool read_header_long(const std::uint8_t* p, std::size_t avail, Header& h,
                                        const char** why) {
    // A caller that does not want the reason passes null; a local to point at lets the branches
    // below store their text without testing for it.
    const char *dummy;
    if (!why)
        why = &dummy;
    if (avail == 0) {
        *why = "no identifier octet";
        return false;
    }
    std::size_t i = 0;
    std::uint8_t id = p[i++];
    h.tclass = static_cast<std::uint8_t>(id >> 6);
    h.constructed = (id & CONSTRUCTED_BIT) != 0;
    std::uint32_t number = id & 0x1f;
    if (number == 0x1f) {
        // High tag number: base-128 groups, the first not zero, the value within 32 bits.
        std::uint64_t v = 0;
        if (i < avail && p[i] == 0x80) {
            *why = "tag number padded with a leading zero group";
            return false;
        }
        for (;;) {
            if (i >= avail) {
                *why = "tag number runs past the end";
                return false;
            }
            std::uint8_t b = p[i++];
            v = (v << 7) | (b & 0x7f);
            // Tested after each group, so v is at most 32 bits wide before the next shift by 7 and
            // cannot overflow its 64 bits however many groups follow.
            if (v > UINT32_MAX) {
                *why = "tag number wider than 32 bits";
                return false;
            }
            if (!(b & 0x80))
                break;
        }
        number = static_cast<std::uint32_t>(v);
    }
    h.number = number;
    if (h.tclass == CLASS_UNIV && number == 0) {
        *why = "end-of-contents octets (indefinite lengths are not supported)";
        return false;
    }
    if (i >= avail) {
        *why = "length octets missing";
        return false;
    }
    // Below 0x80 the octet is the length itself; above it, the low seven bits count the length
    // octets that follow, so 82 01 2C gives 0x012C = 300. A longer form than needed is accepted
    // (81 05 is 5), which is why header_len has to be kept and cannot be worked out again from
    // content_len.
    std::uint8_t l0 = p[i++];
    std::size_t len = 0;
    if (l0 < 0x80) {
        len = l0;
    } else if (l0 == 0x80) {
        *why = "indefinite length (only definite lengths are supported)";
        return false;
    } else {
        std::size_t n = l0 & 0x7f;
        if (n > 4) {
            *why = "length of more than 4 octets";
            return false;
        }
        if (avail - i < n) {
            *why = "length octets run past the end";
            return false;
        }
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < n; ++k)
            v = (v << 8) | p[i++];
        len = static_cast<std::size_t>(v);
    }
    // Compared by subtraction, as i is at most avail here: adding len to i could wrap where size_t
    // has 32 bits.
    if (len > avail - i) {
        *why = "contents run past the end of the enclosing encoding";
        return false;
    }
    h.header_len = i;
    h.content_len = len;
    return true;
}

// Reads a header whose contents lie wholly inside `avail` bytes. `why` names the fault.
// The usual header is read inline, since every walk step and every check reads one: a low tag
// number other than the end of contents, and a short length inside the bytes there are, the
// same fields the long way would give.
[[gnu::always_inline]] inline bool read_header(const std::uint8_t* p, std::size_t avail, Header& h,
                                               const char** why) {
    // The test of avail comes first so that avail - 2 cannot wrap. The mask 0xdf drops the
    // constructed bit, so both 0x00 and 0x20, universal tag 0 in either form, are left to the long
    // way, which refuses them with a reason.
    if (avail >= 2 && (p[0] & 0x1f) != 0x1f && (p[0] & 0xdf) != 0 && p[1] < 0x80 &&
        p[1] <= avail - 2) {
        h.tclass = static_cast<std::uint8_t>(p[0] >> 6);
        h.constructed = (p[0] & CONSTRUCTED_BIT) != 0;
        h.number = p[0] & 0x1f;
        h.header_len = 2;
        h.content_len = p[1];
        return true;
    }
    return read_header_long(p, avail, h, why);
}

// Appends the identifier octets. A number below 31 fits the first octet; a larger one is written
// in base-128 groups, highest first, with the top bit set on those before the last. Number 128 of
// class 2 gives 9F 81 00. The number is not checked here: callers test valid_tag first.
void put_identifier(std::vector<std::uint8_t> &out, Asn1Tag tag, bool constructed) {
    std::uint8_t first = static_cast<std::uint8_t>((tag.tclass & 3) << 6);
    if (constructed)
        first |= CONSTRUCTED_BIT;
    if (tag.number < 0x1f) {
        out.push_back(static_cast<std::uint8_t>(first | tag.number));
        return;
    }
    out.push_back(static_cast<std::uint8_t>(first | 0x1f));
    // Five groups of 7 bits hold a 32-bit number. They are collected lowest first and written out
    // backwards; the do loop makes sure there is at least one.
    std::uint8_t tmp[5];
    int n = 0;
    std::uint32_t v = tag.number;
    do {
        tmp[n++] = static_cast<std::uint8_t>(v & 0x7f);
        v >>= 7;
    } while (v);
    while (n > 1)
        out.push_back(static_cast<std::uint8_t>(tmp[--n] | 0x80));
    out.push_back(tmp[0]);
}

// Universal tag 0 is refused because its octets are the end-of-contents mark, which read_header
// would not read back.
bool valid_tag(Asn1Tag tag) {
    return tag.tclass <= 3 && !(tag.tclass == CLASS_UNIV && tag.number == 0);
}

// Universal types whose form is fixed: SEQUENCE and SET are constructed, the simple types
// (BOOLEAN, INTEGER, NULL, OBJECT IDENTIFIER, REAL, ENUMERATED) primitive.
bool form_allowed(std::uint8_t tclass, std::uint32_t number, bool constructed) {
    // Outside the universal class the tag does not tell the underlying type, so both forms have to
    // be accepted.
    if (tclass != CLASS_UNIV)
        return true;
    switch (number) {
    case 16:
    case 17:
        return constructed;
    case 1:
    case 2:
    case 5:
    case 6:
    case 9:
    case 10:
        return !constructed;
    // The string types land here: BER lets them be primitive or built of segments.
    default:
        return true;
    }
}

constexpr std::size_t max_content = 0xffffffffu; // what 4 length octets can say

// Minimal two's complement of v.
struct IntContent {
    std::uint8_t bytes[9];
    std::size_t n = 0;
};

// Collects octets from the low end until what is left is pure sign extension that agrees with the
// top bit of the last octet. For 128 the first octet is 0x80, whose top bit would read as
// negative, so a zero octet follows and the result is 00 80; -128 stops at once with 80.
IntContent int_content(std::int64_t v) {
    std::uint8_t tmp[9];
    std::size_t n = 0;
    for (;;) {
        tmp[n++] = static_cast<std::uint8_t>(v & 0xff);
        std::int64_t rest = v >> 8; // arithmetic shift keeps the sign
        bool sign_bit = (tmp[n - 1] & 0x80) != 0;
        if ((rest == 0 && !sign_bit) || (rest == -1 && sign_bit))
            break;
        v = rest;
    }
    IntContent out;
    // The octets were collected lowest first; contents go highest first.
    while (n)
        out.bytes[out.n++] = tmp[--n];
    return out;
}

// Contents as a signed integer of at most 64 bits; redundant leading octets are accepted.
bool content_int64(const std::uint8_t *p, std::size_t n, std::int64_t &v) {
    if (n == 0)
        return false;
    // Drops leading octets that only repeat the sign, so that the size test below judges the value
    // and not its padding. 00 00 80 loses one octet and stops at 00 80, which is 128; dropping one
    // more would turn it negative.
    while (n > 1 && ((p[0] == 0x00 && !(p[1] & 0x80)) || (p[0] == 0xff && (p[1] & 0x80)))) {
        ++p;
        --n;
    }
    if (n > 8)
        return false;
    // Starting from all ones for a negative number extends the sign: FF becomes -1 after one
    // shift. With eight octets the starting value is shifted out entirely.
    std::uint64_t u = (p[0] & 0x80) ? ~std::uint64_t(0) : 0;
    for (std::size_t i = 0; i < n; ++i)
        u = (u << 8) | p[i];
    v = static_cast<std::int64_t>(u);
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal REAL (ISO 6093 NR1, NR2 or NR3); leading blanks allowed, ',' or '.' as the mark.
bool decimal_real(int form, std::string_view s, double &v) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    // The number is rebuilt in the one spelling std::from_chars takes: '.' as the mark and no
    // leading plus sign, which it would refuse.
    std::string text;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-')
            text += '-';
        ++i;
    }
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
        text += s[i++];
        ++int_digits;
    }
    bool mark = false;
    // NR1 is a plain integer, so a mark is looked for from NR2 on. It must be there for NR2 and
    // may be absent for NR3; digits on one side of it are enough.
    if (form >= 2 && i < s.size() && (s[i] == '.' || s[i] == ',')) {
        mark = true;
        text += '.';
        ++i;
        while (i < s.size() && is_digit(s[i])) {
            text += s[i++];
            ++frac_digits;
        }
    }
    if (int_digits + frac_digits == 0)
        return false;
    if (form == 2 && !mark)
        return false;
    if (form == 3) {
        if (i >= s.size() || (s[i] != 'E' && s[i] != 'e'))
            return false;
        text += 'e';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            text += s[i++];
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) {
            text += s[i++];
            ++exp_digits;
        }
        if (!exp_digits)
            return false;
    }
    // Whatever the form did not consume makes the contents invalid, trailing blanks included.
    if (i != s.size())
        return false;
    if (text.front() == '.' || (text.size() > 1 && text[0] == '-' && text[1] == '.'))
        text.insert(text.front() == '-' ? 1 : 0, "0");
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range: infinity or zero with the sign of the text, as strtod would give.
        bool neg = text[0] == '-';
        bool tiny = text.find("e-") != std::string::npos;
        v = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
        return true;
    }
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Decodes a binary REAL, sign * mantissa * base^exponent * 2^scale, where the first octet holds
// the sign, base, scale and exponent size. 80 FF 03 has base 2, scale 0, a one-octet exponent of
// -1 and mantissa 3, which gives 1.5. The caller must pass at least one octet, since p[0] is read
// untested.
bool binary_real(const std::uint8_t *p, std::size_t n, double &v) {
    std::uint8_t first = p[0];
    bool negative = (first & 0x40) != 0;
    int base_code = (first >> 4) & 3;
    if (base_code == 3)
        return false;
    // Bases 2, 8 and 16 are powers of two, so the exponent can be turned into a power of two by
    // multiplying it with 1, 3 or 4; the fourth code is reserved and was refused above.
    int log2_base = base_code == 0 ? 1 : base_code == 1 ? 3 : 4;
    int scale = (first >> 2) & 3;
    std::size_t i = 1;
    std::size_t exp_len = (first & 3) + 1;
    // Exponent size code 3 means that the next octet gives the number of exponent octets; the
    // smaller codes mean 1 to 3 octets.
    if ((first & 3) == 3) {
        if (i >= n)
            return false;
        exp_len = p[i++];
        if (exp_len == 0)
            return false;
    }
    // i is at most n here, so the subtraction cannot wrap even when the exponent claims far more
    // octets than there are.
    if (n - i < exp_len)
        return false;
    std::int64_t exponent = 0;
    if (exp_len > 8) {
        // Beyond any double: only its sign matters.
        exponent = (p[i] & 0x80) ? -(std::int64_t(1) << 40) : (std::int64_t(1) << 40);
    } else if (!content_int64(p + i, exp_len, exponent)) {
        return false;
    }
    i += exp_len;
    if (i >= n)
        return false; // no mantissa octets
    double mantissa = 0;
    std::int64_t shift = 0;
    for (; i < n; ++i) {
        // Once the mantissa has 60 bits, later octets just count as a factor of 256 each, kept in
        // shift, so a very long mantissa cannot push the double to infinity by itself.
        if (mantissa >= 0x1p60) {
            shift += 8; // further octets change only the lowest bits beyond double precision
            continue;
        }
        mantissa = mantissa * 256 + p[i];
    }
    // Far beyond any double either way; clamped first so that the products cannot overflow.
    constexpr std::int64_t far = std::int64_t(1) << 40;
    exponent = exponent > far ? far : exponent < -far ? -far : exponent;
    std::int64_t e2 = exponent * log2_base + scale + shift;
    // ldexp takes an int. A magnitude of 100000 lies far outside the range of double for a
    // mantissa this size, so clamping still ends in infinity or zero.
    if (e2 > 100000)
        e2 = 100000;
    if (e2 < -100000)
        e2 = -100000;
    v = std::ldexp(mantissa, static_cast<int>(e2));
    if (negative)
        v = -v;
    return true;
}

// Reads exactly n digits at pos and leaves `out` untouched on failure. A text that is too short
// fails here, so callers need not test the length first.
bool parse_digits(std::string_view s, std::size_t pos, std::size_t n, int &out) {
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (!is_digit(s[i]))
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

bool leap_year(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(int y, int m, int d) {
    // The year is counted from March, so that the leap day falls at its end and month lengths
    // follow one formula. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe
    // 135080; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads YYYYMMDDHH with optional minutes, seconds, fraction and zone, in that order, and sets
// `when` on success alone. Ranges are tested after the whole text has been read.
// "20240229120000+0200" passes the leap-day test and gives 10:00:00 UTC.
bool parse_gentime(std::string_view s, std::time_t &when) {
    int year, mon, day, hour, min = 0, sec = 0;
    if (!parse_digits(s, 0, 4, year) || !parse_digits(s, 4, 2, mon) ||
        !parse_digits(s, 6, 2, day) || !parse_digits(s, 8, 2, hour))
        return false;
    std::size_t i = 10;
    // Minutes and seconds are each taken as a pair when another digit follows, so a single stray
    // digit makes the text invalid.
    if (i < s.size() && is_digit(s[i])) {
        if (!parse_digits(s, i, 2, min))
            return false;
        i += 2;
        if (i < s.size() && is_digit(s[i])) {
            if (!parse_digits(s, i, 2, sec))
                return false;
            i += 2;
        }
    }
    // A fraction needs at least one digit and is then dropped, because time_t is counted here in
    // whole seconds.
    if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
        ++i;
        std::size_t start = i;
        while (i < s.size() && is_digit(s[i]))
            ++i;
        if (i == start)
            return false;
    }
    std::int64_t offset = 0;
    if (i < s.size() && s[i] == 'Z') {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        int oh, om;
        // A zone offset needs all four digits, hours and minutes; "+02" alone is refused.
        if (!parse_digits(s, i + 1, 2, oh) || !parse_digits(s, i + 3, 2, om) || oh > 23 || om > 59)
            return false;
        offset = (std::int64_t(oh) * 60 + om) * 60;
        if (s[i] == '-')
            offset = -offset;
        i += 5;
    }
    // Without a zone the time is taken as UTC: the platform writes UTC everywhere.
    if (i != s.size())
        return false;
    static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
    // mon has to be tested before it indexes mdays.
    if (mon < 1 || mon > 12 || hour > 23 || min > 59 || sec > 60)
        return false;
    int dim = mdays[mon - 1] + (mon == 2 && leap_year(year));
    if (day < 1 || day > dim)
        return false;
    // The offset is what local time is ahead of UTC, so it is taken away: 12:00 at +0200 is 10:00
    // UTC.
    std::int64_t t = days_from_civil(year, mon, day) * 86400 + std::int64_t(hour) * 3600 +
                     std::int64_t(min) * 60 + sec - offset;
    when = static_cast<std::time_t>(t);
    return true;
}

const char *universal_name(std::uint32_t n) {
    switch (n) {
    case 1:
        return "BOOLEAN";
    case 2:
        return "INTEGER";
    case 3:
        return "BIT STRING";
    case 4:
        return "OCTET STRING";
    case 5:
        return "NULL";
    case 6:
        return "OBJECT IDENTIFIER";
    case 7:
        return "ObjectDescriptor";
    case 8:
        return "EXTERNAL";
    case 9:
        return "REAL";
    case 10:
        return "ENUMERATED";
    case 12:
        return "UTF8String";
    case 16:
        return "SEQUENCE";
    case 17:
        return "SET";
    case 18:
        return "NumericString";
    case 19:
        return "PrintableString";
    case 20:
        return "T61String";
    case 21:
        return "VideotexString";
    case 22:
        return "IA5String";
    case 23:
        return "UTCTime";
    case 24:
        return "GeneralizedTime";
    case 25:
        return "GraphicString";
    case 26:
        return "VisibleString";
    case 27:
        return "GeneralString";
    case 28:
        return "UniversalString";
    case 30:
        return "BMPString";
    default:
        return nullptr;
    }
}

// The types dump may show as quoted text. BIT STRING, OCTET STRING, UniversalString and BMPString
// are left out and come out in hex.
bool is_text_type(std::uint32_t n) {
    return n == 7 || n == 12 || (n >= 18 && n <= 27);
}

// Checks the encoding at p whose header h is read already, and everything nested in it, in
// document order without recursion: the first fault found is the one a walk would meet first.
bool check_tlv(const std::uint8_t* p, Header h, std::string* why) {
    auto fail = [&](const std::string &text, std::size_t at) {
        if (why)
            *why = text + " at offset " + std::to_string(at);
        return false;
    };
    // The ends of the constructed encodings open around the one at `off`; its depth is one
    // more than their number.
    std::size_t ends[Asn1Value::max_depth];
    // Invariant of the loop: h is the header at off, read within the innermost open encoding, and
    // ends[0..open) are the ends of the encodings around it. For 30 03 02 01 05 the first pass
    // records end 5 and goes to offset 2; the INTEGER moves off to 5, which closes the SEQUENCE
    // and ends the check.
    int open = 0;
    std::size_t off = 0;
    for (;;) {
        const std::uint8_t* c = p + off + h.header_len;
        if (h.constructed) {
            // universal_name cannot give null here or in the primitive case below: the numbers
            // form_allowed refuses are all named in it.
            if (!form_allowed(h.tclass, h.number, true))
                return fail(std::string("constructed ") + universal_name(h.number), off);
            // An empty constructed encoding has no component to go down into, so it is passed over
            // like a primitive one.
            if (h.content_len != 0) {
                const std::size_t end = off + h.total();
                off += h.header_len;
                const char* reason = nullptr;
                // Bounded by the end of this encoding, not of the whole, so a component that
                // claims more than its parent holds is refused.
                if (!read_header(p + off, end - off, h, &reason))
                    return fail(reason, off);
                // The first component's depth: its ancestors and itself.
                if (open + 2 > Asn1Value::max_depth)
                    return fail("nesting deeper than " + std::to_string(Asn1Value::max_depth), off);
                ends[open++] = end;
                continue;
            }
        } else if (h.tclass == CLASS_UNIV) {
            if (!form_allowed(h.tclass, h.number, false))
                return fail(std::string("primitive ") + universal_name(h.number), off);
            switch (h.number) {
            case 1:
                if (h.content_len != 1)
                    return fail("BOOLEAN contents not one octet", off);
                break;
            case 2:
            case 10:
                if (h.content_len == 0)
                    return fail(std::string(universal_name(h.number)) + " without contents", off);
                break;
            case 5:
                if (h.content_len != 0)
                    return fail("NULL with contents", off);
                break;
            case 6:
                if (!Oid::valid_octets(c, h.content_len))
                    return fail("malformed OBJECT IDENTIFIER contents", off);
                break;
            default:
                break;
            }
        }
        off += h.total();
        // One component may be the last of several nested encodings at once, so a loop closes all
        // that end here. read_header keeps components inside their parent, so off meets the end
        // exactly and cannot jump past it.
        while (open != 0 && off == ends[open - 1])
            --open;
        if (open == 0)
            return true;
        const char* reason = nullptr;
        if (!read_header(p + off, ends[open - 1] - off, h, &reason))
            return fail(reason, off);
    }
}

std::string hex(const std::uint8_t *p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 0x0f];
    }
    return out;
}

std::string tag_text(const Header &h) {
    static const char *classes[] = {"UNIV", "APPL", "CONT", "PRIV"};
    std::string out = "[";
    out += classes[h.tclass];
    out += ' ';
    out += std::to_string(h.number);
    out += ']';
    if (h.tclass == CLASS_UNIV) {
        if (const char *name = universal_name(h.number)) {
            out += ' ';
            out += name;
        }
    }
    return out;
}

// Writes one encoding, indented by depth, and calls itself for the components. It is meant for
// unchecked bytes as well: what cannot be read is shown as a fault with up to 16 octets in hex
// instead of stopping the dump.
void dump_value(const std::uint8_t *p, std::size_t n, int depth, std::string &out) {
    std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    Header h;
    const char *reason = nullptr;
    if (!read_header(p, n, h, &reason)) {
        out += indent + "<unreadable: " + reason + "> " + hex(p, n < 16 ? n : 16) +
               (n > 16 ? " ..." : "") + "\n";
        return;
    }
    out += indent + tag_text(h);
    const std::uint8_t *c = p + h.header_len;
    if (h.constructed) {
        out += " {  -- " + std::to_string(h.content_len) + " bytes\n";
        // Bounds the recursion, since unchecked bytes may nest deeper than check would accept.
        if (depth >= Asn1Value::max_depth) {
            out += indent + "  ...\n";
        } else {
            std::size_t off = 0;
            while (off < h.content_len) {
                Header ch;
                // On an unreadable component the rest of the contents goes to dump_value, which
                // fails on the same header and prints the reason; without a known length there is
                // no next sibling to go on to.
                if (!read_header(c + off, h.content_len - off, ch, nullptr)) {
                    dump_value(c + off, h.content_len - off, depth + 1, out);
                    break;
                }
                dump_value(c + off, ch.total(), depth + 1, out);
                off += ch.total();
            }
        }
        out += indent + "}\n";
        return;
    }
    // Show a universal primitive by its meaning when it decodes, otherwise as hex.
    Asn1Value v(DataUnit(p, h.total()));
    std::string shown;
    if (h.tclass == CLASS_UNIV) {
        std::int32_t i32;
        std::uint32_t u32;
        bool b;
        double d;
        Oid oid;
        std::string s;
        std::time_t t;
        switch (h.number) {
        case 1:
            if (v.decode_boolean(b))
                shown = b ? "TRUE" : "FALSE";
            break;
        // A number that fits neither 32-bit reading leaves `shown` empty and is printed in hex
        // further down.
        case 2:
        case 10:
            if (v.decode_int(i32))
                shown = std::to_string(i32);
            else if (v.decode_unsigned(u32))
                shown = std::to_string(u32);
            break;
        case 5:
            if (h.content_len == 0)
                shown = "NULL";
            break;
        case 6:
            if (v.decode_oid(oid))
                shown = "{ " + oid.blank_text() + " }";
            break;
        case 9:
            if (v.decode_real(d)) {
                std::ostringstream os;
                os.precision(17);
                os << d;
                shown = os.str();
            }
            break;
        case 24:
            if (v.decode_string(s) && v.decode_gentime(t))
                shown = "\"" + s + "\"";
            break;
        default:
            if (is_text_type(h.number) && v.decode_string(s)) {
                // Text with control or non-ASCII octets falls back to hex, so that the dump stays
                // plain printable lines.
                bool printable = true;
                for (unsigned char ch : s)
                    printable = printable && ch >= 0x20 && ch < 0x7f;
                if (printable)
                    shown = "\"" + s + "\"";
            }
            break;
        }
    }
    if (shown.empty())
        shown = "'" + hex(c, h.content_len) + "'H";
    out += " " + shown + "\n";
}

} // namespace

// Appends the shortest length octets: 5 gives 05 and 300 gives 82 01 2C. There is no upper limit
// here, while read_header takes at most four octets, so the callers in this file compare with
// max_content first.
void asn1_put_length(std::vector<std::uint8_t> &out, std::size_t len) {
    if (len < 0x80) {
        out.push_back(static_cast<std::uint8_t>(len));
        return;
    }
    std::uint8_t tmp[sizeof len];
    int n = 0;
    while (len) {
        tmp[n++] = static_cast<std::uint8_t>(len & 0xff);
        len >>= 8;
    }
    out.push_back(static_cast<std::uint8_t>(0x80 | n));
    while (n)
        out.push_back(tmp[--n]);
}

Asn1Value::Asn1Value(DataUnit encoding) : enc_(std::move(encoding)) {}

bool Asn1Value::check(const std::uint8_t *bytes, std::size_t length) {
    // No text of the fault is made: the checks are the same.
    Header h;
    // The header must cover the given length exactly; bytes after the value make it fail, as they
    // do in the form that reports a reason.
    return bytes && length != 0 && read_header(bytes, length, h, nullptr) && h.total() == length &&
           check_tlv(bytes, h, nullptr);
}

bool Asn1Value::check(const std::uint8_t *bytes, std::size_t length, std::string &why) {
    why.clear();
    if (!bytes || length == 0) {
        why = "no bytes";
        return false;
    }
    Header h;
    const char *reason = nullptr;
    if (!read_header(bytes, length, h, &reason)) {
        why = std::string(reason) + " at offset 0";
        return false;
    }
    if (h.total() != length) {
        why = std::to_string(length - h.total()) + " bytes left over after the value";
        return false;
    }
    // The header is read: the value's checks go on from it.
    return check_tlv(bytes, h, &why);
}

bool Asn1Value::from_encoding(const DataUnit &encoding, Asn1Value &out) {
    std::string why;
    return from_encoding(encoding, out, why);
}

bool Asn1Value::from_encoding(const DataUnit &encoding, Asn1Value &out, std::string &why) {
    if (!check(encoding.data(), encoding.length(), why)) {
        out.clear();
        return false;
    }
    // The check has passed, so the bytes are taken as they are, with length octets longer than
    // needed left alone. The value has no parent yet, hence no walk offset.
    out.enc_ = encoding;
    out.walk_offset_ = SIZE_MAX;
    return true;
}

Asn1Tag Asn1Value::tag() const {
    Header h;
    if (!read_header(enc_.data(), enc_.length(), h, nullptr))
        return TAG_NONE;
    return Asn1Tag{h.tclass, h.number};
}

bool Asn1Value::constructed() const {
    Header h;
    return read_header(enc_.data(), enc_.length(), h, nullptr) && h.constructed;
}

// Counts the direct components by hopping from header to header. An empty constructed value gives
// 0; -1 means primitive, empty or unreadable.
int Asn1Value::num_comps() const {
    Header h;
    if (!read_header(enc_.data(), enc_.length(), h, nullptr) || !h.constructed)
        return -1;
    const std::uint8_t *c = enc_.data() + h.header_len;
    std::size_t off = 0;
    int count = 0;
    while (off < h.content_len) {
        Header ch;
        if (!read_header(c + off, h.content_len - off, ch, nullptr))
            return -1;
        off += ch.total();
        ++count;
    }
    return count;
}

void Asn1Value::clear() {
    enc_.clear();
    walk_offset_ = SIZE_MAX;
}

bool Asn1Value::start_construct(Asn1Tag tag) {
    if (!valid_tag(tag))
        return false;
    return set_tlv(tag, true, nullptr, 0);
}

// Replaces the whole encoding by one tag, length and contents. A refused tag, form or size leaves
// the old value as it was. `content` must not point into this value's own bytes, since they are
// cleared before it is copied; encode_octets and encode_string make a copy for that case.
bool Asn1Value::set_tlv(Asn1Tag tag, bool constructed, const std::uint8_t *content, std::size_t n) {
    if (!valid_tag(tag) || !form_allowed(tag.tclass, tag.number, constructed) || n > max_content)
        return false;
    // Reuses the capacity of the old encoding: working values are rebuilt again and again.
    auto &bytes = enc_.bytes();
    bytes.clear();
    bytes.reserve(n + 10);
    put_identifier(bytes, tag, constructed);
    asn1_put_length(bytes, n);
    if (n)
        bytes.insert(bytes.end(), content, content + n);
    walk_offset_ = SIZE_MAX;
    return true;
}

// Copies n bytes at `offset` into `out` and notes the offset, by which next_component finds its
// place again. With n = 0 the result is empty but still holds an offset, which marks the end of a
// walk.
void Asn1Value::take_component(std::size_t offset, std::size_t n, Asn1Value &out) const {
    // Writing into this value would destroy the bytes being read, so the component is built aside
    // first.
    if (&out == this) {
        Asn1Value copy;
        take_component(offset, n, copy);
        out = std::move(copy);
        return;
    }
    auto &bytes = out.enc_.bytes();
    bytes.clear();
    if (n)
        bytes.insert(bytes.end(), enc_.data() + offset, enc_.data() + offset + n);
    out.walk_offset_ = offset;
}

// Rewrites the header of this constructed value for a content of `len` bytes, keeping the contents.
static void rewrite_header(std::vector<std::uint8_t> &bytes, std::size_t old_header_len,
                           std::size_t new_len) {
    // Keep the identifier octets, replace the length octets.
    std::size_t id_len = 1;
    // Steps over the groups of a high tag number up to the one without the top bit: for 9F 81 00
    // id_len ends at 3. This relies on the header having been read successfully before.
    if ((bytes[0] & 0x1f) == 0x1f)
        while (bytes[id_len++] & 0x80) {
        }
    std::uint8_t len[5];
    std::size_t n = 0;
    if (new_len < 0x80) {
        len[n++] = static_cast<std::uint8_t>(new_len);
    } else {
        std::size_t octets = new_len > 0xffffff ? 4 : new_len > 0xffff ? 3 : new_len > 0xff ? 2 : 1;
        len[n++] = static_cast<std::uint8_t>(0x80 | octets);
        while (octets)
            len[n++] = static_cast<std::uint8_t>(new_len >> (8 * --octets));
    }
    const std::size_t new_header_len = id_len + n;
    auto at = bytes.begin() + static_cast<std::ptrdiff_t>(id_len);
    // The length octets may change in number, which moves the contents: 120 content bytes growing
    // to 130 turn 78 into 81 82. When the size stays the same they are overwritten in place and
    // nothing moves.
    if (new_header_len != old_header_len) {
        bytes.erase(at, bytes.begin() + static_cast<std::ptrdiff_t>(old_header_len));
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(id_len), len, len + n);
    } else {
        std::copy(len, len + n, at);
    }
}

// Appends the first encoding held by `component`; bytes after it are not taken. The contents of
// the component are not checked, just its header. On failure this value is unchanged.
bool Asn1Value::add_component(const Asn1Value &component) {
    Header h, ch;
    if (!read_header(enc_.data(), enc_.length(), h, nullptr) || !h.constructed)
        return false;
    if (!read_header(component.enc_.data(), component.enc_.length(), ch, nullptr))
        return false;
    if (h.content_len + ch.total() > max_content)
        return false;
    // Only this value's own encoding counts: anything after it is dropped first.
    auto &bytes = enc_.bytes();
    bytes.resize(h.total());
    const std::uint8_t *src = component.enc_.data();
    // Appending a value to itself would insert a vector's own elements into it, which insert does
    // not allow, so the bytes are copied first.
    if (&component == this) {
        std::vector<std::uint8_t> copy(src, src + ch.total());
        bytes.insert(bytes.end(), copy.begin(), copy.end());
    } else {
        bytes.insert(bytes.end(), src, src + ch.total());
    }
    rewrite_header(bytes, h.header_len, h.content_len + ch.total());
    return true;
}

namespace {

// Writes a constructed value of the parts' own encodings (what add_component would append of
// each); a part that cannot be read is left out, as add_component leaves it, and gives false.
template <typename Parts, typename Get>
bool construct_parts(Asn1Tag tag, const Parts &parts, Get get, DataUnit &enc) {
    // Works in two passes: the first adds up the sizes so that the length octets can be written
    // before the contents, the second copies. Both must skip the same parts, or the length would
    // not match. A refused tag or too large a total leaves `enc` empty.
    auto &bytes = enc.bytes();
    bytes.clear();
    if (!valid_tag(tag) || !form_allowed(tag.tclass, tag.number, true))
        return false;
    bool all = true;
    std::size_t n = 0;
    for (const auto &p : parts) {
        const DataUnit &part = get(p).encoding();
        Header ch;
        if (read_header(part.data(), part.length(), ch, nullptr))
            n += ch.total();
        else
            all = false;
    }
    if (n > max_content)
        return false;
    bytes.reserve(n + 10);
    put_identifier(bytes, tag, true);
    asn1_put_length(bytes, n);
    for (const auto &p : parts) {
        const DataUnit &part = get(p).encoding();
        Header ch;
        if (read_header(part.data(), part.length(), ch, nullptr))
            bytes.insert(bytes.end(), part.data(), part.data() + ch.total());
    }
    return all;
}

} // namespace

bool Asn1Value::construct_of(Asn1Tag tag, std::initializer_list<const Asn1Value *> parts) {
    // A part may be this value itself: build aside, then take it.
    DataUnit built;
    bool ok = construct_parts(tag, parts, [](const Asn1Value *p) -> const Asn1Value & { return *p; },
                              built);
    // Taken even when ok is false: the value then holds the parts that could be read, or is empty
    // when the tag or the total size was refused. The old encoding is gone in either case.
    enc_ = std::move(built);
    walk_offset_ = SIZE_MAX;
    return ok;
}

bool Asn1Value::construct_of(Asn1Tag tag, const std::vector<Asn1Value> &parts) {
    DataUnit built;
    bool ok = construct_parts(tag, parts, [](const Asn1Value &p) -> const Asn1Value & { return p; },
                              built);
    enc_ = std::move(built);
    walk_offset_ = SIZE_MAX;
    return ok;
}

// Removes one component and puts the one after it in `next`, empty when the last was removed.
// `next` carries its offset in the shortened value, so next_component can go on from it. An empty
// `component` is refused, as zero bytes would match at any place.
bool Asn1Value::delete_component(const Asn1Value &component, Asn1Value &next) {
    Header h;
    if (component.empty() || !read_header(enc_.data(), enc_.length(), h, nullptr) || !h.constructed)
        return false;
    const std::uint8_t *base = enc_.data();
    const std::size_t end = h.total();
    const std::size_t clen = component.size();
    // Tests the range before comparing, because a remembered offset may come from another value or
    // from before this one was changed.
    auto matches = [&](std::size_t off) {
        return off >= h.header_len && off <= end && clen <= end - off &&
               std::memcmp(base + off, component.enc_.data(), clen) == 0;
    };
    std::size_t found = SIZE_MAX;
    // The remembered place is tried first so that the right one of several equal components goes:
    // in { 5, 5 } the second one, reached by a walk, is removed and not the first.
    if (component.walk_offset_ != SIZE_MAX && matches(component.walk_offset_)) {
        // It must also start on a component boundary.
        std::size_t off = h.header_len;
        while (off < end && off < component.walk_offset_) {
            Header ch;
            if (!read_header(base + off, end - off, ch, nullptr))
                return false;
            off += ch.total();
        }
        if (off == component.walk_offset_)
            found = off;
    }
    // Without a usable offset the first component with the same bytes is taken.
    if (found == SIZE_MAX) {
        std::size_t off = h.header_len;
        while (off < end) {
            Header ch;
            if (!read_header(base + off, end - off, ch, nullptr))
                return false;
            if (ch.total() == clen && matches(off)) {
                found = off;
                break;
            }
            off += ch.total();
        }
    }
    if (found == SIZE_MAX)
        return false;
    auto &bytes = enc_.bytes();
    bytes.resize(end);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(found),
                bytes.begin() + static_cast<std::ptrdiff_t>(found + clen));
    std::size_t old_header = h.header_len;
    rewrite_header(bytes, old_header, h.content_len - clen);
    Header nh;
    read_header(enc_.data(), enc_.length(), nh, nullptr);
    // The header may have shrunk with the length, so the place is counted from the new one. With
    // 130 content bytes less 10 the header goes from 3 octets to 2, and what followed a component
    // at offset 53 now starts at 52.
    std::size_t next_off = found - old_header + nh.header_len;
    Asn1Value result;
    if (next_off < nh.total()) {
        Header ch;
        if (!read_header(enc_.data() + next_off, nh.total() - next_off, ch, nullptr))
            return false;
        result.enc_ = DataUnit(enc_.data() + next_off, ch.total());
    }
    result.walk_offset_ = next_off;
    next = std::move(result);
    return true;
}

bool Asn1Value::encode_octets(Asn1Tag tag, const DataUnit &content) {
    if (&content == &enc_) {
        // set_tlv clears the bytes it would read.
        DataUnit copy = content; // NOLINT(performance-unnecessary-copy-initialization)
        return set_tlv(tag, false, copy.data(), copy.length());
    }
    return set_tlv(tag, false, content.data(), content.length());
}

bool Asn1Value::encode_int(Asn1Tag tag, std::int32_t v) {
    IntContent c = int_content(v);
    return set_tlv(tag, false, c.bytes, c.n);
}

bool Asn1Value::encode_short(Asn1Tag tag, std::int16_t v) {
    return encode_int(tag, v);
}

// Goes through 64 bits so that values from 2^31 up keep a leading zero octet and do not read as
// negative: 4294967295 becomes 00 FF FF FF FF.
bool Asn1Value::encode_unsigned(Asn1Tag tag, std::uint32_t v) {
    IntContent c = int_content(static_cast<std::int64_t>(v));
    return set_tlv(tag, false, c.bytes, c.n);
}

bool Asn1Value::encode_boolean(Asn1Tag tag, bool v) {
    std::uint8_t b = v ? 0xff : 0x00;
    return set_tlv(tag, false, &b, 1);
}

bool Asn1Value::encode_null(Asn1Tag tag) {
    return set_tlv(tag, false, nullptr, 0);
}

bool Asn1Value::encode_real(Asn1Tag tag, double v) {
    std::vector<std::uint8_t> c;
    // The special values are one octet each and plus zero has no contents at all; decode_real
    // reads them back the same way.
    if (std::isnan(v)) {
        c.push_back(0x42);
    } else if (std::isinf(v)) {
        c.push_back(v > 0 ? 0x40 : 0x41);
    } else if (v == 0) {
        if (std::signbit(v))
            c.push_back(0x43); // minus zero keeps its sign
    } else {
        // Binary, base 2, scale 0: v = mantissa * 2^exponent with an odd mantissa.
        int e = 0;
        // frexp gives m in [0.5, 1), so m * 2^53 is a whole number and no bit is lost. For 1.5, m
        // is 0.75 and e is 1; the mantissa 3 * 2^51 with exponent -52 is shifted down to 3 with
        // exponent -1, and the contents are 80 FF 03. The shifting ends because the mantissa is
        // not zero.
        double m = std::frexp(std::fabs(v), &e);
        std::uint64_t mant = static_cast<std::uint64_t>(std::ldexp(m, 53));
        std::int64_t exponent = std::int64_t(e) - 53;
        while (!(mant & 1)) {
            mant >>= 1;
            ++exponent;
        }
        IntContent ex = int_content(exponent);
        std::uint8_t first = 0x80;
        if (std::signbit(v))
            first |= 0x40;
        first |= static_cast<std::uint8_t>(ex.n - 1); // 1 to 3 octets: always fits
        c.push_back(first);
        c.insert(c.end(), ex.bytes, ex.bytes + ex.n);
        std::uint8_t tmp[8];
        int n = 0;
        while (mant) {
            tmp[n++] = static_cast<std::uint8_t>(mant & 0xff);
            mant >>= 8;
        }
        while (n)
            c.push_back(tmp[--n]);
    }
    return set_tlv(tag, false, c.data(), c.size());
}

bool Asn1Value::encode_enum(Asn1Tag tag, std::int32_t v) {
    return encode_int(tag, v);
}

bool Asn1Value::encode_oid(Asn1Tag tag, const Oid &oid) {
    if (oid.empty())
        return false;
    return set_tlv(tag, false, oid.octets().data(), oid.octets().length());
}

// Writes the text up to its first NUL, as a C string would end; octets that may contain zeros
// belong in encode_octets.
bool Asn1Value::encode_string(Asn1Tag tag, std::string_view text) {
    std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    // The view may point into this value's own bytes, which set_tlv clears before copying, so such
    // a text is copied out first.
    if (text.data() >= reinterpret_cast<const char *>(enc_.data()) &&
        text.data() < reinterpret_cast<const char *>(enc_.data() + enc_.length())) {
        std::string copy(text);
        return set_tlv(tag, false, reinterpret_cast<const std::uint8_t *>(copy.data()),
                       copy.size());
    }
    return set_tlv(tag, false, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

// Writes UTC in the form parse_gentime reads; time 0 gives "19700101000000.0Z". The year has to
// fit four digits, so other years are refused and the value stays as it was.
bool Asn1Value::encode_gentime(Asn1Tag tag, std::time_t when) {
    std::tm tm{};
    if (!gmtime_r(&when, &tm))
        return false;
    int year = tm.tm_year + 1900;
    if (year < 0 || year > 9999)
        return false;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d.0Z", year, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return encode_string(tag, buf);
}

// The contents of a primitive value, or null when the value is constructed or unreadable.
static const std::uint8_t *primitive_contents(const DataUnit &enc, std::size_t &n) {
    Header h;
    if (!read_header(enc.data(), enc.length(), h, nullptr) || h.constructed)
        return nullptr;
    // The pointer returned goes into `enc` and lasts as long as those bytes are unchanged; n is
    // set on success only. The tag is not looked at, so the decoders built on this also read
    // implicitly retagged values and leave it to the caller to know the type.
    n = h.content_len;
    return enc.data() + h.header_len;
}

bool Asn1Value::decode_octets(DataUnit &content) const {
    std::size_t n;
    const std::uint8_t *c = primitive_contents(enc_, n);
    if (!c)
        return false;
    content = DataUnit(c, n);
    return true;
}

static bool decode_int64(const DataUnit &enc, std::int64_t &v) {
    std::size_t n;
    const std::uint8_t *c = primitive_contents(enc, n);
    return c && content_int64(c, n, v);
}

bool Asn1Value::decode_int(std::int32_t &v) const {
    std::int64_t x;
    // Range is tested on the 64-bit value before narrowing, and v is left alone on failure.
    // Contents that do not fit even 64 bits were refused in content_int64.
    if (!decode_int64(enc_, x) || x < INT32_MIN || x > INT32_MAX)
        return false;
    v = static_cast<std::int32_t>(x);
    return true;
}

bool Asn1Value::decode_short(std::int16_t &v) const {
    std::int64_t x;
    if (!decode_int64(enc_, x) || x < INT16_MIN || x > INT16_MAX)
        return false;
    v = static_cast<std::int16_t>(x);
    return true;
}

bool Asn1Value::decode_unsigned(std::uint32_t &v) const {
    std::int64_t x;
    if (!decode_int64(enc_, x) || x < 0 || x > INT64_C(0xffffffff))
        return false;
    v = static_cast<std::uint32_t>(x);
    return true;
}

bool Asn1Value::decode_boolean(bool &v) const {
    std::size_t n;
    const std::uint8_t *c = primitive_contents(enc_, n);
    if (!c || n != 1)
        return false;
    // Any octet other than zero counts as true, as BER allows, though encode_boolean writes FF.
    v = c[0] != 0;
    return true;
}

bool Asn1Value::decode_real(double &v) const {
    std::size_t n;
    const std::uint8_t *c = primitive_contents(enc_, n);
    if (!c)
        return false;
    if (n == 0) {
        v = 0.0;
        return true;
    }
    // The top two bits of the first octet select the kind: the top bit means binary, 0x40 alone a
    // special value, neither a decimal text. The order matters, because in a binary REAL the 0x40
    // bit is the sign.
    if (c[0] & 0x80)
        return binary_real(c, n, v);
    if (c[0] & 0x40) {
        if (n != 1)
            return false;
        switch (c[0]) {
        case 0x40:
            v = HUGE_VAL;
            return true;
        case 0x41:
            v = -HUGE_VAL;
            return true;
        case 0x42:
            v = std::nan("");
            return true;
        case 0x43:
            v = -0.0;
            return true;
        default:
            return false;
        }
    }
    int form = c[0] & 0x3f;
    if (form < 1 || form > 3)
        return false;
    return decimal_real(form, std::string_view(reinterpret_cast<const char *>(c + 1), n - 1), v);
}

bool Asn1Value::decode_enum(std::int32_t &v) const {
    return decode_int(v);
}

bool Asn1Value::decode_oid(Oid &oid) const {
    std::size_t n;
    const std::uint8_t *c = primitive_contents(enc_, n);
    if (!c)
        return false;
    auto parsed = Oid::from_octets(DataUnit(c, n));
    if (!parsed)
        return false;
    oid = std::move(*parsed);
    return true;
}

bool Asn1Value::decode_string(std::string &text) const {
    std::size_t n;
    const std::uint8_t *c = primitive_contents(enc_, n);
    if (!c)
        return false;
    text.assign(reinterpret_cast<const char *>(c), n);
    return true;
}

bool Asn1Value::decode_gentime(std::time_t &when) const {
    std::size_t n;
    const std::uint8_t *c = primitive_contents(enc_, n);
    return c && parse_gentime(std::string_view(reinterpret_cast<const char *>(c), n), when);
}

// Starts a walk. An empty constructed value gives true with an empty `out`, so that callers can
// tell the end of the components (empty) from a value that cannot be walked (false).
bool Asn1Value::first_component(Asn1Value &out) const {
    Header h;
    if (!read_header(enc_.data(), enc_.length(), h, nullptr) || !h.constructed)
        return false;
    std::size_t off = h.header_len;
    Header ch;
    if (h.content_len > 0 && !read_header(enc_.data() + off, h.content_len, ch, nullptr))
        return false;
    take_component(off, h.content_len > 0 ? ch.total() : 0, out);
    return true;
}

// Finds the place from the offset held in `prev` and copies what follows it; past the last
// component `out` is empty and the result true. `prev` must come from a walk of this value and be
// unchanged. `out` may be the same object as `prev`, since the new place is worked out before
// `out` is written.
bool Asn1Value::next_component(const Asn1Value &prev, Asn1Value &out) const {
    Header h;
    if (!read_header(enc_.data(), enc_.length(), h, nullptr) || !h.constructed)
        return false;
    const std::size_t end = h.total();
    std::size_t at = prev.walk_offset_;
    if (at == SIZE_MAX || at < h.header_len || at > end)
        return false;
    // `prev` must be what lies at its offset: a value from elsewhere has no place here.
    if (prev.size() > end - at ||
        (prev.size() && std::memcmp(enc_.data() + at, prev.enc_.data(), prev.size()) != 0))
        return false;
    std::size_t off = at + prev.size();
    Header ch;
    if (off < end && !read_header(enc_.data() + off, end - off, ch, nullptr))
        return false;
    take_component(off, off < end ? ch.total() : 0, out);
    return true;
}

// Walks without copying: the span points into the bytes of `whole`, which must stay in place. `at`
// counts from the start of the contents, begins at 0 and moves on by one component. False means
// the end as well as a fault; after a fault `at` is still below the content size.
bool Asn1Value::next_span(const Asn1Span &whole, std::size_t &at, Asn1Span &out) {
    if (!whole.constructed || at >= whole.content_size())
        return false;
    Header ch;
    if (!read_header(whole.contents() + at, whole.content_size() - at, ch, nullptr))
        return false;
    out = Asn1Span{whole.contents() + at, ch.total(), ch.header_len, ch.constructed};
    at += ch.total();
    return true;
}

bool Asn1Value::next_span(std::size_t &at, Asn1Span &out) const {
    Header h;
    if (!read_header(enc_.data(), enc_.length(), h, nullptr))
        return false;
    return next_span(Asn1Span{enc_.data(), h.total(), h.header_len, h.constructed}, at, out);
}

// Swaps the tag and keeps the form and contents, as implicit tagging does: 02 01 05 with tag 0 of
// class 2 becomes 80 01 05. A universal tag that does not permit the present form is refused.
bool Asn1Value::retag(Asn1Tag tag) {
    Header h;
    if (!valid_tag(tag) || !read_header(enc_.data(), enc_.length(), h, nullptr) ||
        !form_allowed(tag.tclass, tag.number, h.constructed))
        return false;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(h.total() + 6);
    put_identifier(bytes, tag, h.constructed);
    asn1_put_length(bytes, h.content_len);
    const std::uint8_t *c = enc_.data() + h.header_len;
    bytes.insert(bytes.end(), c, c + h.content_len);
    enc_ = DataUnit(std::move(bytes));
    walk_offset_ = SIZE_MAX;
    return true;
}

bool Asn1Value::make_explicit_tagged(Asn1Tag tag) {
    Header h;
    if (!valid_tag(tag) || !form_allowed(tag.tclass, tag.number, true) ||
        !read_header(enc_.data(), enc_.length(), h, nullptr) || h.total() > max_content)
        return false;
    // The old encoding is moved aside because set_tlv clears enc_ before it copies. The conditions
    // set_tlv tests were checked above, since a refusal after the move would lose the value. 02 01
    // 05 under tag 0 of class 2 becomes A0 03 02 01 05.
    DataUnit inner = std::move(enc_); // set_tlv cannot fail now
    return set_tlv(tag, true, inner.data(), h.total());
}

std::string Asn1Value::dump() const {
    if (empty())
        return "<empty>\n";
    std::string out;
    std::size_t off = 0;
    // An unchecked value may hold several encodings or trailing bytes: show them all.
    while (off < enc_.length()) {
        Header h;
        if (!read_header(enc_.data() + off, enc_.length() - off, h, nullptr)) {
            dump_value(enc_.data() + off, enc_.length() - off, 0, out);
            break;
        }
        dump_value(enc_.data() + off, h.total(), 0, out);
        off += h.total();
    }
    return out;
}

std::ostream &operator<<(std::ostream &out, const Asn1Value &value) {
    return out << value.dump();
}

void delasn1val(Asn1Value *value) {
    delete value;
}

// Takes in OCTET STRING but not the time types (23, 24), BIT STRING or ObjectDescriptor, so it is
// a different set from is_text_type.
bool is_string_tag(Asn1Tag tag) {
    if (tag.tclass != CLASS_UNIV)
        return false;
    switch (tag.number) {
    case 4:  // OCTET STRING
    case 12: // UTF8String
    case 18: case 19: case 20: case 21: case 22: // Numeric, Printable, T61, Videotex, IA5
    case 25: case 26: case 27: case 28:          // Graphic, Visible, General, Universal
    case 30:                                     // BMPString
        return true;
    default:
        return false;
    }
}

// Copies the direct components in order. True with an empty `out` means a constructed value
// without components; on a later failure `out` keeps those read so far. `value` must not be an
// element of `out`, which is cleared before it is read.
bool components_of(const Asn1Value& value, std::vector<Asn1Value>& out) {
    out.clear();
    Asn1Value c;
    if (value.empty() || !value.constructed() || !value.first_component(c)) {
        return false;
    }
    // An empty component is the end mark of the walk. c serves as both previous and next, which
    // next_component permits.
    while (!c.empty()) {
        out.push_back(c);
        if (!value.next_component(c, c)) {
            return false;
        }
    }
    return true;
}
