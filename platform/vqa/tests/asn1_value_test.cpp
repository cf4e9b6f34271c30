// Asn1Value: encodings byte for byte, round trips, walks, tagging and malformed input.
#include "vqa/asn1_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes are returned by value, so a result can be kept after v changes or be indexed directly
// as a temporary.
Bytes enc(const Asn1Value &v) {
    return v.encoding().bytes();
}

// Wraps the bytes without validating them, unlike Asn1Value::from_encoding. That is what lets
// malformed input reach the decoders, the walks and dump in the tests below.
Asn1Value from_bytes(const Bytes &b) {
    return Asn1Value(DataUnit(b));
}

// A builder that fails is reported, but its value is still returned, so the byte comparison in the
// caller also runs and shows how far it got.
Asn1Value make(const std::function<bool(Asn1Value &)> &build) {
    Asn1Value v;
    EXPECT_TRUE(build(v));
    return v;
}

// Pins the wire format. The round trips further down would also pass if encoder and decoder shared
// the same mistake; literal bytes would not.
TEST(Asn1Value, EncodesExactBytes) {
    struct Case {
        const char *what;
        std::function<bool(Asn1Value &)> build;
        // The complete encoding: identifier octets, length octets, then contents.
        Bytes want;
    };
    // INTEGER contents are the shortest two's complement form: 128 needs a leading 00 because 80
    // alone is -128, and unsigned 4294967295 therefore takes five octets. Tag numbers from 31 up
    // follow in groups of seven bits: 201 is 1*128 + 73, giving 81 49, and 300 is 2*128 + 44,
    // giving 82 2c. The first two arcs of an OID share an octet, 1.3 being 40 + 3 = 2b. REAL -10
    // is sign bit, exponent 1 and mantissa 5, that is -(5 * 2).
    const Case cases[] = {
        {"int 0", [](Asn1Value &v) { return v.encode_int(0); }, {0x02, 0x01, 0x00}},
        {"int 127", [](Asn1Value &v) { return v.encode_int(127); }, {0x02, 0x01, 0x7f}},
        {"int 128", [](Asn1Value &v) { return v.encode_int(128); }, {0x02, 0x02, 0x00, 0x80}},
        {"int -1", [](Asn1Value &v) { return v.encode_int(-1); }, {0x02, 0x01, 0xff}},
        {"int -128", [](Asn1Value &v) { return v.encode_int(-128); }, {0x02, 0x01, 0x80}},
        {"int -129", [](Asn1Value &v) { return v.encode_int(-129); }, {0x02, 0x02, 0xff, 0x7f}},
        {"int min",
         [](Asn1Value &v) { return v.encode_int(INT32_MIN); },
         {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}},
        {"int max",
         [](Asn1Value &v) { return v.encode_int(INT32_MAX); },
         {0x02, 0x04, 0x7f, 0xff, 0xff, 0xff}},
        {"short min",
         [](Asn1Value &v) { return v.encode_short(TAG_INT, INT16_MIN); },
         {0x02, 0x02, 0x80, 0x00}},
        {"unsigned max",
         [](Asn1Value &v) { return v.encode_unsigned(TAG_INT, 4294967295u); },
         {0x02, 0x05, 0x00, 0xff, 0xff, 0xff, 0xff}},
        {"unsigned 2^31",
         [](Asn1Value &v) { return v.encode_unsigned(TAG_INT, 0x80000000u); },
         {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00}},
        {"true", [](Asn1Value &v) { return v.encode_boolean(TAG_BOOL, true); }, {0x01, 0x01, 0xff}},
        {"false",
         [](Asn1Value &v) { return v.encode_boolean(TAG_BOOL, false); },
         {0x01, 0x01, 0x00}},
        {"null", [](Asn1Value &v) { return v.encode_null(); }, {0x05, 0x00}},
        {"enum", [](Asn1Value &v) { return v.encode_enum(TAG_ENUM, 1); }, {0x0a, 0x01, 0x01}},
        {"oid",
         [](Asn1Value &v) { return v.encode_oid(TAG_OID, Oid("1.3.6.1")); },
         {0x06, 0x03, 0x2b, 0x06, 0x01}},
        {"[0] oid",
         [](Asn1Value &v) { return v.encode_oid(TAG_CONT(0), Oid("2.9.3.2.7.4")); },
         {0x80, 0x05, 0x59, 0x03, 0x02, 0x07, 0x04}},
        {"real 0", [](Asn1Value &v) { return v.encode_real(TAG_REAL, 0.0); }, {0x09, 0x00}},
        {"real 1",
         [](Asn1Value &v) { return v.encode_real(TAG_REAL, 1.0); },
         {0x09, 0x03, 0x80, 0x00, 0x01}},
        {"real 0.5",
         [](Asn1Value &v) { return v.encode_real(TAG_REAL, 0.5); },
         {0x09, 0x03, 0x80, 0xff, 0x01}},
        {"real -10",
         [](Asn1Value &v) { return v.encode_real(TAG_REAL, -10.0); },
         {0x09, 0x03, 0xc0, 0x01, 0x05}},
        {"real +inf",
         [](Asn1Value &v) { return v.encode_real(TAG_REAL, HUGE_VAL); },
         {0x09, 0x01, 0x40}},
        {"real -inf",
         [](Asn1Value &v) { return v.encode_real(TAG_REAL, -HUGE_VAL); },
         {0x09, 0x01, 0x41}},
        {"real nan",
         [](Asn1Value &v) { return v.encode_real(TAG_REAL, std::nan("")); },
         {0x09, 0x01, 0x42}},
        {"graphic string stops at NUL",
         [](Asn1Value &v) { return v.encode_string(TAG_GRAPHSTR, std::string_view("ab\0cd", 5)); },
         {0x19, 0x02, 'a', 'b'}},
        {"empty string",
         [](Asn1Value &v) { return v.encode_string(TAG_GRAPHSTR, ""); },
         {0x19, 0x00}},
        {"gentime",
         [](Asn1Value &v) { return v.encode_gentime(TAG_GENTIME, 86400 + 3661); },
         {0x18, 0x11, '1', '9', '7', '0', '0', '1', '0', '2', '0', '1', '0', '1', '0', '1', '.',
          '0', 'Z'}},
        {"[31] null", [](Asn1Value &v) { return v.encode_null(TAG_CONT(31)); }, {0x9f, 0x1f, 0x00}},
        {"[201] null",
         [](Asn1Value &v) { return v.encode_null(TAG_CONT(201)); },
         {0x9f, 0x81, 0x49, 0x00}},
        {"[PRIV 30] int",
         [](Asn1Value &v) { return v.encode_int(TAG_PRIV(30), 5); },
         {0xde, 0x01, 0x05}},
        {"[APPL 1] empty constructed",
         [](Asn1Value &v) { return v.start_construct(TAG_APPL(1)); },
         {0x61, 0x00}},
        {"[6] { [2] int }",
         [](Asn1Value &v) {
             // The component is encoded on its own and then appended. It comes to three bytes, 82
             // 01 03, which is the 03 in the outer header; a6 is the context class, the
             // constructed bit and number 6.
             Asn1Value i;
             return v.start_construct(TAG_CONT(6)) && i.encode_int(TAG_CONT(2), 3) &&
                    v.add_component(i);
         },
         {0xa6, 0x03, 0x82, 0x01, 0x03}},
        {"explicit [1]",
         [](Asn1Value &v) { return v.encode_int(7) && v.make_explicit_tagged(TAG_CONT(1)); },
         {0xa1, 0x03, 0x02, 0x01, 0x07}},
        {"explicit [100]",
         [](Asn1Value &v) { return v.encode_null() && v.make_explicit_tagged(TAG_CONT(100)); },
         {0xbf, 0x64, 0x02, 0x05, 0x00}},
        {"retag primitive",
         [](Asn1Value &v) { return v.encode_oid(TAG_OID, Oid("1.3")) && v.retag(TAG_CONT(0)); },
         {0x80, 0x01, 0x2b}},
        {"retag constructed keeps the constructed bit",
         [](Asn1Value &v) { return v.start_construct(TAG_SEQ) && v.retag(TAG_CONT(300)); },
         {0xbf, 0x82, 0x2c, 0x00}},
    };
    for (const auto &c : cases) {
        Asn1Value v = make(c.build);
        EXPECT_EQ(enc(v), c.want) << c.what;
        // What the encoders write must also pass the validator, or from_encoding would refuse the
        // library's own output.
        EXPECT_TRUE(Asn1Value::check(v.encoding().data(), v.size())) << c.what;
    }
}

// One v is reused from start to end, so every encode call must replace whatever the value held
// before, contents and tag alike.
TEST(Asn1Value, RoundTripsEveryUniversalType) {
    Asn1Value v;
    std::int32_t i = 0;
    std::int16_t s = 0;
    std::uint32_t u = 0;
    bool b = false;
    double d = 0;
    std::string text;
    std::time_t t = 0;
    Oid oid;
    DataUnit octets;

    // Sends v through its bytes and from_encoding, so the decoders that follow read a validated
    // copy and not the object the encoder filled. An ASSERT in a lambda leaves the lambda only:
    // after a failure here the test goes on with the old v.
    auto reload = [&] {
        Asn1Value copy;
        ASSERT_TRUE(Asn1Value::from_encoding(v.encoding(), copy)) << v.dump();
        EXPECT_EQ(copy, v);
        v = copy;
    };
    // The numbers sit on both sides of the points where the contents grow by an octet: 127 and
    // -128 fit in one, 128 and -129 need two, and 65535 needs three because of its leading 00.
    for (std::int32_t x :
         {0, 1, -1, 127, 128, -128, -129, 255, 256, 65535, -65536, INT32_MAX, INT32_MIN}) {
        ASSERT_TRUE(v.encode_int(x));
        reload();
        ASSERT_TRUE(v.decode_int(i));
        EXPECT_EQ(i, x);
        ASSERT_TRUE(v.encode_enum(TAG_ENUM, x));
        reload();
        ASSERT_TRUE(v.decode_enum(i));
        EXPECT_EQ(i, x);
    }
    for (std::int16_t x :
         {std::int16_t(0), std::int16_t(-1), std::int16_t(INT16_MAX), std::int16_t(INT16_MIN)}) {
        ASSERT_TRUE(v.encode_short(TAG_INT, x));
        reload();
        ASSERT_TRUE(v.decode_short(s));
        EXPECT_EQ(s, x);
    }
    // From 0x80000000 up the top bit is set, so the encoding carries an extra 00 octet that
    // decode_unsigned has to accept as a fifth one.
    for (std::uint32_t x : {0u, 127u, 128u, 0x7fffffffu, 0x80000000u, 4294967295u}) {
        ASSERT_TRUE(v.encode_unsigned(TAG_INT, x));
        reload();
        ASSERT_TRUE(v.decode_unsigned(u));
        EXPECT_EQ(u, x);
    }
    for (bool x : {true, false}) {
        ASSERT_TRUE(v.encode_boolean(TAG_BOOL, x));
        reload();
        ASSERT_TRUE(v.decode_boolean(b));
        EXPECT_EQ(b, x);
    }
    // Exact comparison is right here: the binary REAL form holds mantissa and exponent without
    // rounding, so even 0.1 and the subnormal 4.9e-324 must come back bit for bit.
    for (double x : {0.0, -0.0, 1.0, -1.0, 0.1, 3.141592653589793, 1e300, -1e-300, 4.9e-324,
                     std::numeric_limits<double>::max(), std::numeric_limits<double>::min(), 51.5,
                     -0.1275, HUGE_VAL, -HUGE_VAL}) {
        ASSERT_TRUE(v.encode_real(TAG_REAL, x));
        reload();
        ASSERT_TRUE(v.decode_real(d));
        EXPECT_EQ(d, x);
        // Needed for the zeros, as -0.0 == 0.0 holds and the comparison above cannot tell them
        // apart.
        EXPECT_EQ(std::signbit(d), std::signbit(x));
    }
    // NaN stays out of the loop because it compares unequal to itself.
    ASSERT_TRUE(v.encode_real(TAG_REAL, std::nan("")));
    reload();
    ASSERT_TRUE(v.decode_real(d));
    EXPECT_TRUE(std::isnan(d));

    ASSERT_TRUE(v.encode_null());
    reload();
    // NULL has zero content octets, so reading them succeeds and gives an empty DataUnit. The
    // value itself still holds the two bytes 05 00.
    ASSERT_TRUE(v.decode_octets(octets));
    EXPECT_TRUE(octets.empty());
    EXPECT_FALSE(v.empty()) << "an encoded NULL is not the empty value";

    // Arc 32473 does not fit in seven bits and is spread over three octets, 81 fd 59: 1*16384 +
    // 125*128 + 89.
    ASSERT_TRUE(v.encode_oid(TAG_OID, Oid("1.3.6.1.4.1.32473.2.2.2.40.7.5")));
    reload();
    ASSERT_TRUE(v.decode_oid(oid));
    EXPECT_EQ(oid.dotted(), "1.3.6.1.4.1.32473.2.2.2.40.7.5");

    // The tag must survive the reload, while decode_string returns the same text whichever of
    // these string tags the value carries.
    for (Asn1Tag tag : {TAG_OCTSTR, TAG_UTF8STR, TAG_NUMSTR, TAG_PRINTSTR, TAG_T61STR, TAG_VIDEOSTR,
                        TAG_IA5STR, TAG_GRAPHSTR, TAG_VISIBLESTR, TAG_GENERALSTR, TAG_OBJDESC}) {
        ASSERT_TRUE(v.encode_string(tag, "QX-MIS 01"));
        reload();
        EXPECT_EQ(v.tag(), tag);
        ASSERT_TRUE(v.decode_string(text));
        EXPECT_EQ(text, "QX-MIS 01");
    }
    // The length is given explicitly because the first octet is NUL. encode_string would stop
    // there, so binary contents have to go through encode_octets.
    ASSERT_TRUE(v.encode_octets(TAG_OCTSTR, DataUnit("\x00\xff\x10", 3)));
    reload();
    ASSERT_TRUE(v.decode_octets(octets));
    EXPECT_EQ(octets, DataUnit("\x00\xff\x10", 3));

    // The epoch, a leap day in a century year that is a leap year, and the last second of 2026.
    for (std::time_t x :
         {std::time_t(0), std::time_t(951782400) /* 2000-02-29 */, std::time_t(1798761599)}) {
        ASSERT_TRUE(v.encode_gentime(TAG_GENTIME, x));
        reload();
        ASSERT_TRUE(v.decode_gentime(t));
        EXPECT_EQ(t, x);
    }
    // The first second of the year 10000 has no four-digit year, so the encoder must refuse it
    // instead of writing a longer string.
    EXPECT_FALSE(v.encode_gentime(TAG_GENTIME, std::time_t(253402300800))) << "year 10000";

    for (Asn1Tag tag : {TAG_SEQ, TAG_SET}) {
        Asn1Value a, c;
        ASSERT_TRUE(v.start_construct(tag));
        // The same a is encoded again right after being added, and v still ends up with two
        // components: a container holds its own copy of the bytes.
        ASSERT_TRUE(a.encode_int(5) && v.add_component(a));
        ASSERT_TRUE(a.encode_string(TAG_GRAPHSTR, "x") && v.add_component(a));
        reload();
        EXPECT_EQ(v.tag(), tag);
        EXPECT_TRUE(v.constructed());
        EXPECT_EQ(v.num_comps(), 2);
        EXPECT_FALSE(v.decode_octets(octets)) << "a constructed value has no octets";
    }
}

// Implicit tagging replaces the type's own tag, so a decoder cannot insist on one. What it can
// check is the form, primitive or constructed, and whether the contents fit the result.
TEST(Asn1Value, DecodersTakeAnyTagButRefuseTheWrongForm) {
    Asn1Value v;
    std::int32_t i;
    std::uint32_t u;
    std::int16_t s;
    bool b;
    // A [2] IMPLICIT INTEGER decodes as an integer, whatever its tag.
    ASSERT_TRUE(v.encode_int(TAG_CONT(2), -3));
    ASSERT_TRUE(v.decode_int(i));
    EXPECT_EQ(i, -3);
    EXPECT_FALSE(v.decode_unsigned(u)) << "a negative number is not unsigned";
    // Numbers out of range are refused and not wrapped: 4294967295 is above INT32_MAX, and 40000
    // is above the 32767 that a short can hold.
    ASSERT_TRUE(v.encode_unsigned(TAG_INT, 4294967295u));
    EXPECT_FALSE(v.decode_int(i));
    ASSERT_TRUE(v.encode_int(40000));
    EXPECT_FALSE(v.decode_short(s));
    // Redundant leading octets are tolerated when the value fits.
    v = from_bytes({0x02, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05});
    ASSERT_TRUE(v.decode_int(i));
    EXPECT_EQ(i, 5);
    // An INTEGER needs at least one content octet. No octets must not be read as zero.
    v = from_bytes({0x02, 0x00});
    EXPECT_FALSE(v.decode_int(i));
    // Any non-zero octet is true; a BOOLEAN has exactly one octet.
    v = from_bytes({0x01, 0x01, 0x01});
    ASSERT_TRUE(v.decode_boolean(b));
    EXPECT_TRUE(b);
    v = from_bytes({0x01, 0x02, 0x00, 0x00});
    EXPECT_FALSE(v.decode_boolean(b));
    // decode_oid reads the content octets of a primitive, and validates them.
    Oid oid;
    v = from_bytes({0x80, 0x02, 0x2b, 0x06});
    ASSERT_TRUE(v.decode_oid(oid));
    EXPECT_EQ(oid, Oid("1.3.6"));
    // The last octet, 86, has its continuation bit set, so the arc it begins is unfinished.
    v = from_bytes({0x06, 0x02, 0x2b, 0x86});
    EXPECT_FALSE(v.decode_oid(oid));
    // An explicit [0] around an OID is constructed. decode_oid does not look inside the wrapper; a
    // caller has to step in with first_component.
    v = from_bytes({0xa0, 0x03, 0x06, 0x01, 0x2b});
    EXPECT_FALSE(v.decode_oid(oid));
    EXPECT_FALSE(Asn1Value().decode_int(i));
}

TEST(Asn1Value, DecodesRealForms) {
    struct Case {
        // Content octets only. The first one selects the form: 01 to 03 for the decimal texts, the
        // top bit for binary, and 40 to 43 for the special values.
        Bytes content;
        bool ok;
        // In the binary rows the value is mantissa * 2^scale * base^exponent. 81 00 03 03 has a
        // two-octet exponent of 3 and a mantissa of 3, so 3 * 8 = 24; 88 00 01 has scale 2, so 1 *
        // 4 = 4. Exponents beyond the range of double are not errors: the largest 64-bit exponent
        // gives infinity and the smallest gives 0.
        double want;
    } cases[] = {
        {{0x01, ' ', ' ', '1', '2'}, true, 12},
        {{0x01, '-', '7'}, true, -7},
        {{0x01, '1', '.', '5'}, false, 0}, // NR1 has no decimal mark
        {{0x02, '1', ',', '5'}, true, 1.5},
        {{0x02, '-', '.', '2', '5'}, true, -0.25},
        {{0x02, '1', '5'}, false, 0}, // NR2 needs its mark
        {{0x03, '1', '.', '5', 'E', '2'}, true, 150},
        {{0x03, '+', '2', '5', 'e', '-', '1'}, true, 2.5},
        {{0x03, '1', 'E', '9', '9', '9'}, true, HUGE_VAL},
        {{0x03, '1', '.', '5'}, false, 0},
        {{0x03, 'i', 'n', 'f'}, false, 0},
        {{0x04, '1'}, false, 0},
        {{0x80, 0x00, 0x01}, true, 1},
        {{0x90, 0x01, 0x01}, true, 8},        // base 8
        {{0xa0, 0x01, 0x01}, true, 16},       // base 16
        {{0x88, 0x00, 0x01}, true, 4},        // scale factor 2
        {{0x83, 0x01, 0x02, 0x03}, true, 12}, // exponent length in its own octet
        {{0x81, 0x00, 0x03, 0x03}, true, 24}, // two exponent octets
        {{0xb0, 0x00, 0x01}, false, 0},       // reserved base
        {{0x80, 0x00}, false, 0},             // no mantissa
        {{0x83, 0x00, 0x01}, false, 0},       // empty exponent
        {{0x83, 0x09, 0x7f, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, true, HUGE_VAL},
        {{0x83, 0x08, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, true, HUGE_VAL},
        {{0x83, 0x08, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x01}, true, 0},
        {{0x43}, true, -0.0},
        {{0x44}, false, 0},
        {{0x40, 0x00}, false, 0},
    };
    // Counted by index because the rows have no label; the index is what a failure prints.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        Asn1Value v;
        // encode_octets supplies tag and length and takes the contents as they are, so contents
        // that are no valid REAL can be put under the REAL tag too.
        ASSERT_TRUE(v.encode_octets(TAG_REAL, DataUnit(cases[k].content)));
        // No row expects -99, so a decoder that reports success without storing a result is
        // caught.
        double d = -99;
        EXPECT_EQ(v.decode_real(d), cases[k].ok) << "case " << k;
        if (cases[k].ok) {
            // All the expected numbers are exactly representable in binary, which is why equality
            // is used without a tolerance.
            EXPECT_EQ(d, cases[k].want) << "case " << k;
        }
    }
}

TEST(Asn1Value, DecodesGeneralizedTimeForms) {
    struct Case {
        // Minutes, seconds, fraction and zone may each be left off, but the date and the hour may
        // not. A fraction is dropped, and a time without a zone reads as UTC.
        const char *text;
        bool ok;
        std::time_t want;
    } cases[] = {
        {"19700101000000.0Z", true, 0},
        {"19700101000000Z", true, 0},
        {"19700101000000", true, 0},
        {"19700101000000.123", true, 0},
        {"197001010100", true, 3600},
        {"1970010101", true, 3600},
        {"19700101020000+0100", true, 3600},
        {"20240229120000Z", true, 1709208000},
        {"20230229120000Z", false, 0},
        {"19701301000000Z", false, 0},
        {"19700101000000.Z", false, 0},
        {"19700101000000Zjunk", false, 0},
        {"1970", false, 0},
        {"", false, 0},
    };
    for (const auto &c : cases) {
        Asn1Value v;
        // encode_string does not look at the text under a time tag, so malformed times get through
        // to decode_gentime, which has to refuse them.
        ASSERT_TRUE(v.encode_string(TAG_GENTIME, c.text));
        // No row expects -1, so a result that was not stored shows up.
        std::time_t t = -1;
        EXPECT_EQ(v.decode_gentime(t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t, c.want) << c.text;
        }
    }
}

TEST(Asn1Value, ReadsLongerLengthFormsThanNeeded) {
    // BER lets a sender spend more length octets than needed; the value is the same.
    for (const Bytes &b : {Bytes{0x04, 0x81, 0x03, 'a', 'b', 'c'},
                           Bytes{0x04, 0x84, 0, 0, 0, 0x03, 'a', 'b', 'c'}}) {
        Asn1Value v;
        // Accepts the long header and keeps it, since the size check at the end of the loop counts
        // those bytes.
        ASSERT_TRUE(Asn1Value::from_encoding(DataUnit(b), v));
        std::string text;
        ASSERT_TRUE(v.decode_string(text));
        EXPECT_EQ(text, "abc");
        Asn1Value seq;
        ASSERT_TRUE(seq.start_construct(TAG_SEQ) && seq.add_component(v));
        // The SEQUENCE adds a two-byte header to the component's bytes: 6 become 8, and 9 become
        // 11. Shortening the length octets on the way in would give 7 in both cases.
        EXPECT_EQ(seq.size(), 2 + b.size()) << "a component is added as it stands";
    }
}

// The short form holds lengths up to 127 in one octet. Above that, the first octet is 80 plus the
// number of length octets that follow, so every row sits where the header changes its size or is
// about to.
TEST(Asn1Value, LengthFormsAtTheirBoundaries) {
    struct Case {
        std::size_t n;
        // The identifier and length octets expected in front of n content bytes.
        Bytes header;
    } cases[] = {
        {0, {0x04, 0x00}},
        {127, {0x04, 0x7f}},
        {128, {0x04, 0x81, 0x80}},
        {255, {0x04, 0x81, 0xff}},
        {256, {0x04, 0x82, 0x01, 0x00}},
        {65535, {0x04, 0x82, 0xff, 0xff}},
        {65536, {0x04, 0x83, 0x01, 0x00, 0x00}},
    };
    for (const auto &c : cases) {
        Bytes content(c.n);
        // Multiplying by 7 makes any 256 neighbouring bytes differ, so contents read from a
        // slightly wrong offset do not compare equal.
        for (std::size_t i = 0; i < c.n; ++i)
            content[i] = static_cast<std::uint8_t>(i * 7);
        Asn1Value v;
        ASSERT_TRUE(v.encode_octets(TAG_OCTSTR, DataUnit(content)));
        Bytes got = enc(v);
        // Has to be an ASSERT: the next line steps an iterator over the header, which must not run
        // past the end of got.
        ASSERT_EQ(got.size(), c.header.size() + c.n);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(c.header.size())), c.header)
            << c.n;

        // The same contents inside a SEQUENCE walk back unchanged.
        Asn1Value seq, first, next;
        ASSERT_TRUE(seq.start_construct(TAG_SEQ) && seq.add_component(v) && seq.add_component(v));
        // Source and destination are the same object, so from_encoding must not clear its output
        // before it has read its input.
        ASSERT_TRUE(Asn1Value::from_encoding(seq.encoding(), seq)) << c.n;
        EXPECT_EQ(seq.num_comps(), 2);
        ASSERT_TRUE(seq.first_component(first));
        // The second copy can be reached only by skipping the whole first one, so a length misread
        // at one of these boundaries shows here.
        ASSERT_TRUE(seq.next_component(first, next));
        DataUnit back;
        ASSERT_TRUE(next.decode_octets(back));
        EXPECT_EQ(back.bytes(), content);
        // A step may write its result over the component it started from. The walks in this file
        // rely on that.
        ASSERT_TRUE(seq.next_component(next, next));
        EXPECT_TRUE(next.empty());
    }
}

// A reply's attribute list: SET OF SEQUENCE { [0] OID, value }.
Asn1Value attribute_list(int n) {
    // seq, id and val are reused for each entry. This works because start_construct drops the
    // earlier components and set keeps its own copy of the bytes.
    Asn1Value set, seq, id, val;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_TRUE(set.start_construct(TAG_SET));
    // Entry k ends its OID in k and holds the value -k, so a walk can tell whether it is at the
    // right entry and whether id and value belong together.
    for (int k = 0; k < n; ++k) {
        EXPECT_TRUE(seq.start_construct(TAG_SEQ));
        EXPECT_TRUE(id.encode_oid(
            TAG_CONT(0), Oid(std::vector<std::uint32_t>{1, 3, 6, 1, 4, 1, 32473, 2, 2, 2, 40, 7,
                                                        static_cast<std::uint32_t>(k)})));
        EXPECT_TRUE(seq.add_component(id));
        EXPECT_TRUE(val.encode_int(-k));
        EXPECT_TRUE(seq.add_component(val));
        // Added only once it is complete, since what is appended to seq afterwards does not reach
        // the copy inside set.
        EXPECT_TRUE(set.add_component(seq));
    }
    return set;
}

TEST(Asn1Value, WalksNestedSetOfSequence) {
    // An entry takes 21 bytes: 16 for the OID with its header, 3 for the INTEGER and 2 for the
    // SEQUENCE header. Forty of them make 840 bytes, so the SET has two length octets, 03 48.
    Asn1Value set = attribute_list(40); // long enough to need a long-form length
    ASSERT_TRUE(Asn1Value::check(set.encoding().data(), set.size()));
    EXPECT_EQ(set.num_comps(), 40);
    Asn1Value seq, id, val, after;
    int k = 0;
    ASSERT_TRUE(set.first_component(seq));
    // A value tests false when it is empty, which is what next_component hands back after the last
    // component.
    while (seq) {
        ASSERT_EQ(seq.tag(), TAG_SEQ);
        ASSERT_TRUE(seq.first_component(id));
        EXPECT_EQ(id.tag(), TAG_CONT(0));
        Oid oid;
        ASSERT_TRUE(id.decode_oid(oid));
        // Arcs are counted from zero, so index 12 is the thirteenth and last arc, the one
        // attribute_list set to k.
        EXPECT_EQ(oid.get_id(12), static_cast<std::uint32_t>(k));
        ASSERT_TRUE(seq.next_component(id, val));
        std::int32_t i;
        ASSERT_TRUE(val.decode_int(i));
        EXPECT_EQ(i, -k);
        ASSERT_TRUE(seq.next_component(val, after));
        EXPECT_TRUE(after.empty());
        ++k;
        // The inner walk used id, val and after, so seq is still the component that set handed out
        // and can serve as the starting point.
        ASSERT_TRUE(set.next_component(seq, seq));
    }
    // The checks inside the loop would also hold for a walk that ended early; the count rules that
    // out.
    EXPECT_EQ(k, 40);
}

// The return value says whether the step could be taken, and the emptiness of the result says
// whether a component was there. A loop has to look at both, or it takes a broken encoding for a
// normal end.
TEST(Asn1Value, WalkEndIsASuccessfulEmptyStep) {
    Asn1Value seq, c;
    ASSERT_TRUE(seq.start_construct(TAG_SEQ));
    EXPECT_FALSE(seq.empty()) << "a constructed value without components is not empty";
    EXPECT_EQ(seq.num_comps(), 0);
    ASSERT_TRUE(seq.first_component(c));
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.tag(), TAG_NONE);
    ASSERT_TRUE(seq.next_component(c, c)) << "stepping past the end again stays at the end";
    EXPECT_TRUE(c.empty());

    Asn1Value one;
    ASSERT_TRUE(one.encode_null());
    // Adding a component after a walk is fine, but the walk has to start over with first_component
    // to see it.
    ASSERT_TRUE(seq.add_component(one));
    ASSERT_TRUE(seq.first_component(c));
    EXPECT_EQ(c, one);
    ASSERT_TRUE(seq.next_component(c, c));
    EXPECT_TRUE(c.empty());

    // Steps that cannot be taken fail: a primitive, the empty value, a stranger as prev.
    Asn1Value prim, stranger;
    ASSERT_TRUE(prim.encode_int(1));
    EXPECT_FALSE(prim.first_component(c));
    // -1 means that the components cannot be counted, as opposed to 0 for a constructed value that
    // has none.
    EXPECT_EQ(prim.num_comps(), -1);
    EXPECT_FALSE(Asn1Value().first_component(c));
    // seq holds a single NULL, so an INTEGER 9 matches no component and gives no place to go on
    // from.
    ASSERT_TRUE(stranger.encode_int(9));
    EXPECT_FALSE(seq.next_component(stranger, c));
}

TEST(Asn1Value, WalkStopsAtTheBoundsOfItsParent) {
    // The SEQUENCE declares 5 content bytes; its second component claims 3 where only 1 is left.
    Asn1Value v = from_bytes({0x30, 0x05, 0x02, 0x01, 0x01, 0x04, 0x03, 0xaa, 0xbb, 0xcc});
    Asn1Value c;
    // The first component is intact and must still be handed out; the fault shows only when the
    // step to the second one is taken.
    ASSERT_TRUE(v.first_component(c));
    // The bytes aa bb cc are there in the buffer but lie outside the five content bytes. The limit
    // is the length of the parent and not the end of the buffer.
    EXPECT_FALSE(v.next_component(c, c));
    // A walk that breaks off gives no partial count, although one component could be read.
    EXPECT_EQ(v.num_comps(), -1);
    EXPECT_FALSE(Asn1Value::check(v.encoding().data(), v.size()));
    // A parent whose own length runs past the end of the bytes cannot be walked at all.
    Asn1Value cut = from_bytes({0x30, 0x84, 0xff, 0xff, 0xff, 0xff, 0x02, 0x01, 0x01});
    EXPECT_FALSE(cut.first_component(c));
    // With an unreadable header the value reports no tag at all, even though its identifier octet
    // is present.
    EXPECT_EQ(cut.tag(), TAG_NONE);
}

// The walk in place sees what the copying walk sees, and stops where it fails.
TEST(Asn1Value, SpanWalkSeesWhatTheCopyingWalkSees) {
    struct Case {
        const char *what;
        Bytes bytes;
        // For a broken encoding this counts the components before the fault, so both walks must
        // stop at the same place and not merely both fail.
        std::size_t readable; // components both walks give before they stop
    };
    const Case cases[] = {
        {"empty SEQUENCE", {0x30, 0x00}, 0},
        {"two components, one constructed",
         {0x30, 0x08, 0x02, 0x01, 0x05, 0x30, 0x03, 0x04, 0x01, 0xaa}, 2},
        {"a long-form length inside",
         [] {
             // The SET declares 87, that is 135 content bytes: 3 for the inner header 04 81 82,
             // 130 for its contents and 2 for the NULL after it.
             Bytes b{0x31, 0x81, 0x87, 0x04, 0x81, 0x82};
             b.resize(b.size() + 130, 0x61);
             b.insert(b.end(), {0x05, 0x00});
             return b;
         }(),
         2},
        {"the second component runs past its parent",
         {0x30, 0x05, 0x02, 0x01, 0x01, 0x04, 0x03, 0xaa, 0xbb, 0xcc}, 1},
    };
    for (const auto &c : cases) {
        Asn1Value v = from_bytes(c.bytes);
        std::vector<Bytes> copied, seen;
        Asn1Value part;
        bool ok = v.first_component(part);
        // Ends on a failed step as well as on the empty value after the last component, so copied
        // holds what was readable.
        while (ok && !part.empty()) {
            copied.push_back(enc(part));
            ok = v.next_component(part, part);
        }
        Asn1Span span;
        // The offset at is the whole state of this walk: it starts at 0 and next_span moves it on.
        // Unlike next_component, next_span returns false both at the end and at a fault, so a
        // caller who must tell them apart needs check().
        for (std::size_t at = 0; v.next_span(at, span);) {
            // A span only points at bytes held by v, so they are copied out here. Do not change v
            // while a span into it is in use.
            seen.emplace_back(span.data, span.data + span.size);
            EXPECT_EQ(span.constructed, from_bytes(seen.back()).constructed()) << c.what;
        }
        EXPECT_EQ(seen, copied) << c.what;
        EXPECT_EQ(seen.size(), c.readable) << c.what;
    }
    // Into a component seen in place, and not into a primitive or the empty value.
    Asn1Value v = from_bytes({0x30, 0x08, 0x02, 0x01, 0x05, 0x30, 0x03, 0x04, 0x01, 0xaa});
    Asn1Span outer, inner;
    // Each level needs an offset of its own: at runs through v, and in runs through the component
    // that outer shows.
    std::size_t at = 0, in = 0;
    ASSERT_TRUE(v.next_span(at, outer));
    // The refusal must leave in at 0, because the next call that uses it is expected to give the
    // first component of another span.
    EXPECT_FALSE(Asn1Value::next_span(outer, in, inner)) << "an INTEGER has no components";
    ASSERT_TRUE(v.next_span(at, outer));
    ASSERT_TRUE(Asn1Value::next_span(outer, in, inner));
    // contents() starts behind the header: the inner encoding is 04 01 aa, and only aa is left.
    EXPECT_EQ(Bytes(inner.contents(), inner.contents() + inner.content_size()), Bytes{0xaa});
    EXPECT_FALSE(Asn1Value::next_span(outer, in, inner));
    // Set back to the start so that the refusals below come from the values and not from a used-up
    // offset.
    at = 0;
    EXPECT_FALSE(Asn1Value().next_span(at, outer));
    EXPECT_FALSE(make([](Asn1Value &x) { return x.encode_int(4); }).next_span(at, outer));
}

TEST(Asn1Value, DeleteComponentYieldsTheNextOne) {
    Asn1Value seq, a, b, c, next;
    ASSERT_TRUE(seq.start_construct(TAG_SEQ));
    // a and c have identical bytes. Comparing contents alone could therefore not tell the first
    // component from the third.
    ASSERT_TRUE(a.encode_int(1) && b.encode_int(2) && c.encode_int(1));
    ASSERT_TRUE(seq.add_component(a) && seq.add_component(b) && seq.add_component(c));
    // Found by position when it came from a walk: the second 1 goes, not the first.
    Asn1Value walked;
    ASSERT_TRUE(seq.first_component(walked) && seq.next_component(walked, walked) &&
                seq.next_component(walked, walked));
    // The third component was the last, so the deletion succeeds and next is empty, just as at the
    // end of a walk.
    ASSERT_TRUE(seq.delete_component(walked, next));
    EXPECT_TRUE(next.empty());
    // The length octet has shrunk from 09 to 06 along with the contents.
    EXPECT_EQ(enc(seq), (Bytes{0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x02}));
    // Otherwise the first equal one goes, and the walk goes on from `next`.
    ASSERT_TRUE(seq.delete_component(a, next));
    EXPECT_EQ(next, b);
    // The component handed back counts as a position in the shortened value, so a loop can delete
    // and go on without starting over.
    ASSERT_TRUE(seq.next_component(next, next));
    EXPECT_TRUE(next.empty());
    EXPECT_EQ(enc(seq), (Bytes{0x30, 0x03, 0x02, 0x01, 0x02}));
    // Both components equal to a are gone by now. Finding nothing to delete is a failure, not a
    // success without effect.
    EXPECT_FALSE(seq.delete_component(a, next));
}

// construct_of must write what start_construct and add_component of each part write, faults
// included: names built by it are compared byte for byte with names built the long way.
TEST(Asn1Value, ConstructOfWritesWhatAddingEachPartWrites) {
    Asn1Value small, trailing, big, unreadable, set;
    ASSERT_TRUE(small.encode_int(7));
    // Only the three bytes 02 01 05 belong to the component; ee ee must not get into the parent.
    trailing = from_bytes({0x02, 0x01, 0x05, 0xee, 0xee}); // bytes after its own encoding
    ASSERT_TRUE(big.encode_string(TAG_GRAPHSTR, std::string(200, 'x'))); // long-form length
    // Declares five content bytes and has one.
    unreadable = from_bytes({0x02, 0x05, 0x01});                          // runs past its bytes
    ASSERT_TRUE(set.start_construct(TAG_SET) && set.add_component(small));
    struct Case {
        const char *what;
        std::vector<Asn1Value> parts;
        // Expected from both ways of building, so construct_of must refuse exactly where
        // add_component does.
        bool ok;
    };
    // The totals cross the length forms: small and big make 3 + 203 = 206 content bytes, written
    // 81 ce, and two big ones make 406, written 82 01 96.
    const Case cases[] = {
        {"no parts", {}, true},
        {"one part", {small}, true},
        {"a constructed part and a short one", {set, small}, true},
        {"a part with bytes after it", {trailing, small}, true},
        {"a part over 127 bytes", {small, big}, true},
        {"parts reaching a long length", {big, big}, true},
        {"an unreadable part between two", {small, unreadable, small}, false},
        {"the empty value", {Asn1Value(), small}, false},
    };
    for (const auto &c : cases) {
        Asn1Value longway;
        bool added = longway.start_construct(TAG_SEQ);
        // The call stands before && added, so that the parts after a refused one are still added.
        // With the operands swapped, the first failure would skip the rest and the bytes would no
        // longer match construct_of.
        for (const auto &p : c.parts)
            added = longway.add_component(p) && added;
        Asn1Value built;
        EXPECT_EQ(built.construct_of(TAG_SEQ, c.parts), c.ok) << c.what;
        EXPECT_EQ(added, c.ok) << c.what;
        // Compared for the failing rows too: after a refused part, both ways must leave the same
        // bytes behind.
        EXPECT_EQ(enc(built), enc(longway)) << c.what;
        // Even when construct_of returns false, what it leaves is a well-formed encoding, with
        // nothing of the refused part in it.
        EXPECT_TRUE(Asn1Value::check(built.encoding().data(), built.size())) << c.what;
    }
    // The pointer form, with this value itself as a part, and a walk of the result.
    Asn1Value self;
    ASSERT_TRUE(self.encode_int(3));
    // The destination is also the first part, so its old bytes have to be read before they are
    // replaced.
    ASSERT_TRUE(self.construct_of(TAG_SET, {&self, &small}));
    EXPECT_EQ(enc(self), (Bytes{0x31, 0x06, 0x02, 0x01, 0x03, 0x02, 0x01, 0x07}));
    Asn1Value c;
    ASSERT_TRUE(self.first_component(c) && self.next_component(c, c));
    EXPECT_EQ(c, small);
    // A universal tag of the other form is refused, as start_construct refuses it.
    EXPECT_FALSE(self.construct_of(TAG_INT, {&small}));
}

TEST(Asn1Value, AddComponentRewritesTheLength) {
    Asn1Value seq, big;
    ASSERT_TRUE(seq.start_construct(TAG_CONT(6)));
    // 200 content bytes behind the header 04 81 c8 make 203, one more octet of length than the
    // short form in seq's empty header has room for. Its contents must move up when the header
    // grows.
    ASSERT_TRUE(big.encode_octets(TAG_OCTSTR, DataUnit(Bytes(200, 0x41))));
    ASSERT_TRUE(seq.add_component(big));
    EXPECT_EQ(enc(seq)[1], 0x81);
    EXPECT_EQ(enc(seq)[2], 203);
    // The part to append lies in the buffer that is about to grow, so its bytes must be taken
    // before the value is changed. The result holds big and a copy of the former seq.
    ASSERT_TRUE(seq.add_component(seq)) << "a value may be added to itself";
    EXPECT_EQ(seq.num_comps(), 2);
    EXPECT_FALSE(seq.add_component(Asn1Value())) << "the empty value is no component";
    EXPECT_FALSE(big.add_component(big)) << "a primitive takes no components";
    EXPECT_FALSE(big.start_construct(TAG_NONE));
    // Universal tags keep their form, so that what is built also passes check().
    EXPECT_FALSE(big.start_construct(TAG_INT));
    EXPECT_FALSE(big.encode_octets(TAG_SEQ, DataUnit()));
    EXPECT_FALSE(seq.retag(TAG_OID));
    // Makes big a known primitive again before the retag checks, so that their outcome depends
    // only on the new tag.
    ASSERT_TRUE(big.encode_octets(TAG_OCTSTR, DataUnit("x")));
    EXPECT_FALSE(big.retag(TAG_SET));
    // Allowed because GraphicString is primitive here just as OCTET STRING is; only the identifier
    // changes.
    EXPECT_TRUE(big.retag(TAG_GRAPHSTR));
}

TEST(Asn1Value, MalformedEncodingsAreRefused) {
    struct Case {
        const char *what;
        Bytes bytes;
        // Matched as a substring, so offsets and surrounding words in the message may change
        // without breaking the test.
        const char *why; // part of the reason
    } cases[] = {
        {"nothing", {}, "no bytes"},
        {"identifier only", {0x02}, "length octets missing"},
        {"truncated contents", {0x02, 0x02, 0x01}, "past the end"},
        {"truncated long length", {0x04, 0x82, 0x01}, "length octets run past"},
        {"huge declared length", {0x04, 0x84, 0xff, 0xff, 0xff, 0xff, 0x00}, "past the end"},
        {"5 length octets", {0x04, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, "more than 4"},
        {"indefinite length", {0x30, 0x80, 0x02, 0x01, 0x01, 0x00, 0x00}, "indefinite"},
        {"nested indefinite", {0x30, 0x04, 0x30, 0x80, 0x00, 0x00}, "indefinite"},
        {"bytes left over", {0x05, 0x00, 0x05, 0x00}, "left over"},
        {"child past parent", {0x30, 0x03, 0x04, 0x05, 0x00}, "past the end"},
        {"bad OID arc", {0x06, 0x03, 0x2b, 0x80, 0x01}, "OBJECT IDENTIFIER"},
        {"OID ends mid-arc", {0x06, 0x02, 0x2b, 0x86}, "OBJECT IDENTIFIER"},
        {"empty OID", {0x06, 0x00}, "OBJECT IDENTIFIER"},
        {"NULL with contents", {0x05, 0x01, 0x00}, "NULL"},
        {"long BOOLEAN", {0x01, 0x02, 0xff, 0xff}, "BOOLEAN"},
        {"empty INTEGER", {0x02, 0x00}, "INTEGER"},
        {"primitive SEQUENCE", {0x10, 0x00}, "primitive SEQUENCE"},
        {"constructed INTEGER", {0x22, 0x03, 0x02, 0x01, 0x00}, "constructed INTEGER"},
        {"tag number runs out", {0x9f, 0x81}, "tag number"},
        {"tag number padded", {0x9f, 0x80, 0x01, 0x00}, "leading zero"},
        {"tag number over 32 bits", {0x9f, 0x90, 0x80, 0x80, 0x80, 0x00, 0x00}, "32 bits"},
        {"end-of-contents", {0x00, 0x00}, "end-of-contents"},
    };
    for (const auto &c : cases) {
        std::string why;
        EXPECT_FALSE(Asn1Value::check(c.bytes.data(), c.bytes.size(), why)) << c.what;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
        // The overload without a reason must reach the same verdict as the one that gives it.
        EXPECT_FALSE(Asn1Value::check(c.bytes.data(), c.bytes.size())) << c.what;
        Asn1Value out;
        // Filled beforehand so that the check below proves something: a failed from_encoding must
        // clear its output and not leave the old value in place.
        ASSERT_TRUE(out.encode_int(1));
        EXPECT_FALSE(Asn1Value::from_encoding(DataUnit(c.bytes), out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
        // Unchecked, the same bytes are still safe to inspect, walk and dump.
        Asn1Value raw = from_bytes(c.bytes);
        Asn1Value comp;
        (void)raw.num_comps();
        // Only termination matters here. A step over broken bytes must fail or move forward; one
        // that stayed where it is would loop for ever.
        if (raw.first_component(comp))
            while (comp && raw.next_component(comp, comp)) {
            }
        EXPECT_FALSE(raw.dump().empty());
    }
}

TEST(Asn1Value, CheckGoesOnAfterNestedEncodingsEnd) {
    // Encodings that end together, then a sibling: the walk must close every one and go on.
    const struct {
        // In the first row the INTEGER ends two SEQUENCEs at once, and the NULL after them belongs
        // to the outermost. A check that closed only one level would measure the NULL against the
        // wrong parent.
        Bytes bytes;
        // The offsets count from the first byte of the whole encoding and point at the identifier
        // of the faulty element. In the second row the headers at 0, 2 and 4 and the INTEGER at 6
        // to 8 put the NULL at 9.
        const char* why; // empty: well-formed
    } cases[] = {
        {{0x30, 0x09, 0x30, 0x05, 0x30, 0x03, 0x02, 0x01, 0x00, 0x05, 0x00}, ""},
        {{0x30, 0x0a, 0x30, 0x05, 0x30, 0x03, 0x02, 0x01, 0x00, 0x05, 0x01, 0x00},
         "NULL with contents at offset 9"},
        {{0x30, 0x09, 0x30, 0x00, 0x30, 0x02, 0x30, 0x00, 0x02, 0x01, 0x07}, ""},
        {{0x30, 0x07, 0x30, 0x02, 0x06, 0x00, 0x02, 0x01, 0x07},
         "malformed OBJECT IDENTIFIER contents at offset 4"},
        {{0x30, 0x06, 0x30, 0x02, 0x02, 0x00, 0x05, 0x00}, "INTEGER without contents at offset 4"},
        {{0x30, 0x05, 0x30, 0x00, 0x04, 0x05, 0x00}, "past the end of the enclosing encoding"},
    };
    for (const auto& c : cases) {
        std::string why;
        const bool ok = *c.why == 0;
        EXPECT_EQ(Asn1Value::check(c.bytes.data(), c.bytes.size(), why), ok) << why;
        EXPECT_EQ(Asn1Value::check(c.bytes.data(), c.bytes.size()), ok) << c.why;
        if (!ok) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

TEST(Asn1Value, NestingDepthIsLimited) {
    // The NULL itself counts as level 1, so the loop wraps it depth - 1 times and nested(1) is a
    // bare NULL.
    auto nested = [](int depth) {
        Asn1Value v;
        EXPECT_TRUE(v.encode_null());
        for (int d = 1; d < depth; ++d)
            EXPECT_TRUE(v.make_explicit_tagged(TAG_CONT(1)));
        return v;
    };
    // The limit is inclusive: max_depth levels pass and one more is refused, with nesting as the
    // reason.
    Asn1Value ok = nested(Asn1Value::max_depth);
    EXPECT_TRUE(Asn1Value::check(ok.encoding().data(), ok.size()));
    Asn1Value deep = nested(Asn1Value::max_depth + 1);
    std::string why;
    EXPECT_FALSE(Asn1Value::check(deep.encoding().data(), deep.size(), why));
    EXPECT_NE(why.find("nesting"), std::string::npos) << why;
    // A deep chain of empty SEQUENCE headers neither overflows the stack nor is accepted.
    Bytes chain;
    // Builds 200000 bytes in which each header is followed at once by another, so code that
    // recursed once for each level without a limit would run out of stack.
    for (int d = 0; d < 100000; ++d) {
        chain.push_back(0x30);
        chain.push_back(0x80 | 0x00);
    }
    EXPECT_FALSE(Asn1Value::check(chain.data(), chain.size()));
    // dump takes unchecked bytes, so it needs a depth limit of its own and must still return some
    // text.
    EXPECT_FALSE(from_bytes(chain).dump().empty());
}

TEST(Asn1Value, EmptyIsNotNull) {
    // Optional fields depend on this difference: empty means that no value is there, while NULL is
    // a value of two bytes, 05 00.
    Asn1Value empty, null;
    ASSERT_TRUE(null.encode_null());
    EXPECT_TRUE(!empty);
    EXPECT_FALSE(!null);
    EXPECT_NE(empty, null);
    EXPECT_EQ(empty.tag(), TAG_NONE);
    EXPECT_EQ(null.tag(), TAG_NULL);
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_FALSE(Asn1Value::check(empty.encoding().data(), 0));
    // Without an encoding there is nothing to wrap or to give another tag, so both calls fail and
    // do not make up a value.
    EXPECT_FALSE(empty.make_explicit_tagged(TAG_CONT(0)));
    EXPECT_FALSE(empty.retag(TAG_CONT(0)));
    // clear() leads back to the empty value and not to an encoded NULL.
    null.clear();
    EXPECT_TRUE(null.empty());
}

TEST(Asn1Value, DumpShowsTagsAndValues) {
    // The single entry has k = 0, which is where the INTEGER 0 looked for below comes from.
    Asn1Value set = attribute_list(1);
    Asn1Value s;
    ASSERT_TRUE(s.encode_string(TAG_GRAPHSTR, "host"));
    ASSERT_TRUE(set.add_component(s));
    std::string text = set.dump();
    // An implicit tag hides the type, so dump can show the [0] OID only as hex bytes, while
    // universal tags are shown by type name and value. Looking for fragments leaves indentation
    // and line layout free to change.
    for (const char *part : {"[UNIV 17] SET", "[UNIV 16] SEQUENCE", "[CONT 0] '2b 06 01",
                             "[UNIV 2] INTEGER 0", "[UNIV 25] GraphicString \"host\""})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    // Compared in full, line end included, unlike the fragments above.
    EXPECT_EQ(Asn1Value().dump(), "<empty>\n");
}

} // namespace
