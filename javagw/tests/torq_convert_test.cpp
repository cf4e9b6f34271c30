// Typed texts <-> ASN.1 values of the Java type names, with the encodings read back by an
// independent BER reader.
#include "torq_remote.h"

#include "toolkit/tests/ber_check.h"
#include "vqa/except.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace javagw {
namespace {

using Texts = std::vector<std::string>;

std::string hex(const Asn1Value& v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    const DataUnit& d = v.encoding();
    for (std::size_t i = 0; i < d.length(); ++i) {
        s += digits[d.data()[i] >> 4];
        s += digits[d.data()[i] & 15];
    }
    return s;
}

TEST(ValueConversion, TextsToAsn1) {
    const std::string nul_octets("a\0b", 3);
    const struct {
        const char* type;
        Texts texts;
        const char* encoding; // hex of the BER encoding
    } cases[] = {
        {"JavaInteger", {"42"}, "02012a"},
        {"JavaInteger", {"abc"}, "020100"},           // no number reads as 0
        {"JavaShort", {"  -7xyz"}, "0201f9"},         // blanks and a tail as "%d" reads them
        {"JavaByte", {"+5"}, "020105"},
        {"JavaInteger", {"-2147483648"}, "020480000000"},
        {"JavaLong", {"9223372036854775807"}, "02087fffffffffffffff"},
        {"JavaLong", {"-9223372036854775808"}, "02088000000000000000"},
        {"JavaLong", {"4294967296"}, "0205" "0100000000"}, // past 32 bits, kept
        {"JavaDouble", {"2.5"}, "090380ff05"},
        {"JavaFloat", {"x"}, "0900"},                 // no number reads as 0
        {"JavaDouble", {"-0.75"}, "0903c0fe03"},
        {"JavaDouble", {"Infinity"}, "090140"},
        {"JavaSerialized", {nul_octets}, "0403610062"}, // every octet, the NUL too
        {"JavaExternal", {""}, "0400"},
        {"JavaString", {"hello"}, "190568656c6c6f"},
        {"JavaBoolean", {"true"}, "0101ff"},
        {"JavaBoolean", {"TRUE"}, "010100"},          // exact comparison
        {"JavaBooleanArray", {"true", "yes", "false"}, "30060101ff010100"},
        {"JavaStringArray", {"a", "bc"}, "30071901611902" "6263"},
        {"JavaIntegerArray", {}, "3000"},
        {"JavaLongArray", {"1", "-1", "8589934592"}, "300d020101" "0201ff" "02050200000000"},
        {"JavaDoubleArray", {"1", "0.5"}, "300a" "0903800001" "0903" "80ff01"},
        {"JavaSerializedArray", {"x", ""}, "3005040178" "0400"},
    };
    for (const auto& c : cases) {
        Asn1Value v;
        ASSERT_TRUE(Remote::str_to_asn(c.type, c.texts, v)) << c.type << " " << c.encoding;
        EXPECT_EQ(hex(v), c.encoding) << c.type;
        bool ok = false;
        ber_structure(v, &ok);
        EXPECT_TRUE(ok) << c.type << " " << c.encoding;
    }
}

TEST(ValueConversion, Asn1ReadBackByAnIndependentReader) {
    Asn1Value v;
    ASSERT_TRUE(Remote::str_to_asn("JavaLongArray", {"-9223372036854775808", "2.5"}, v));
    const auto lines = ber_structure(v);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "0 cons SEQUENCE");
    EXPECT_EQ(lines[1], "1 prim INTEGER :-8000000000000000");
    EXPECT_EQ(lines[2], "1 prim INTEGER :02");
    ASSERT_TRUE(Remote::str_to_asn("JavaFloatArray", {"2.5"}, v));
    EXPECT_EQ(ber_structure(v), (std::vector<std::string>{"0 cons SEQUENCE", "1 prim REAL"}));
}

TEST(ValueConversion, FailuresAndTheirRecords) {
    const struct {
        const char* type;
        Texts texts;
        bool recorded;
    } cases[] = {
        {"JavaWidget", {"1"}, false},                     // not a Java type
        {"javainteger", {"1"}, false},                    // names compare with their case
        {"JavaInteger", {}, true},                        // a single value needs a text
        {"JavaInteger", {"2147483648"}, true},            // out of 32 bits
        {"JavaShortArray", {"1", "-2147483649"}, true},
        {"JavaLong", {"9223372036854775808"}, true},      // out of 64 bits
        {"JavaDouble", {"1e400"}, true},                  // out of a double
    };
    for (const auto& c : cases) {
        ExceptionFrame frame;
        Asn1Value out;
        ASSERT_TRUE(out.encode_int(7));
        const Asn1Value before = out;
        EXPECT_FALSE(Remote::str_to_asn(c.type, c.texts, out)) << c.type;
        EXPECT_EQ(out, before) << c.type << ": untouched on failure";
        EXPECT_EQ(frame.pending() != nullptr, c.recorded) << c.type;
    }
}

TEST(ValueConversion, ParallelListsConvertInStepAndStopAtTheFirstFailure) {
    Asn1ValueArray out;
    ASSERT_TRUE(Remote::str_to_asn({"JavaInteger", "JavaString"}, {{"1"}, {"x"}}, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(hex(out[0]), "020101");
    EXPECT_EQ(hex(out[1]), "190178");

    out.clear();
    EXPECT_FALSE(Remote::str_to_asn({"JavaInteger", "Nope", "JavaString"}, {{"1"}, {"2"}, {"x"}},
                                    out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(hex(out[0]), "020101"); // what earlier values produced stays
    EXPECT_TRUE(out[2].empty());

    // Lists of unequal length fail at once rather than pairing or reading past the end.
    for (const auto& types : {std::vector<std::string>{"JavaInteger"},
                              std::vector<std::string>{"JavaInteger", "JavaInteger", "JavaLong"}}) {
        ExceptionFrame frame;
        out.clear();
        EXPECT_FALSE(Remote::str_to_asn(types, {{"1"}, {"2"}}, out));
        EXPECT_NE(frame.pending(), nullptr);
        EXPECT_TRUE(out.empty() || out[0].empty());
    }
}

Asn1Value from_hex(const std::string& h) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return Asn1Value(DataUnit(std::move(bytes)));
}

TEST(ValueConversion, Asn1ToTexts) {
    const struct {
        const char* encoding;
        Texts texts;
    } cases[] = {
        {"02012a", {"42"}},
        {"0208" "8000000000000000", {"-9223372036854775808"}},
        {"020300ffff", {"65535"}},
        {"0101ff", {"true"}},
        {"010100", {"false"}},
        {"090380ff05", {"2.500000"}},                 // "%f" where it is exact
        {"0903800001", {"1.000000"}},
        {"0900", {"0.000000"}},
        {"090140", {"Infinity"}},
        {"090142", {"NaN"}},
        {"0403610062", {std::string("a\0b", 3)}},      // octets keep their NULs
        {"1903610062", {"a"}},                        // a string stops at its NUL
        {"1900", {}},                                 // empty contents give no text
        {"0400", {}},
        {"3009020101020102020103", {"1", "2", "3"}},
        {"30060101ff010100", {"true", "false"}},
        {"3006190161190162", {"a", "b"}},
        {"0500", {}},                                 // other tags give nothing
        {"0603550403", {}},
    };
    for (const auto& c : cases) {
        const Asn1Value v = from_hex(c.encoding);
        Texts texts{"kept"};
        const bool ok = Remote::asn_to_str(v, texts);
        ASSERT_TRUE(ok) << c.encoding;
        Texts want{"kept"}; // texts are appended, nothing removed
        want.insert(want.end(), c.texts.begin(), c.texts.end());
        EXPECT_EQ(texts, want) << c.encoding;
    }
}

TEST(ValueConversion, RealTextsReadBackToTheSameValue) {
    for (double d : {0.1, 1e-10, 123456789.125, -3.0e300, 5e-324}) {
        Asn1Value v;
        ASSERT_TRUE(v.encode_real(TAG_REAL, d));
        Texts texts;
        ASSERT_TRUE(Remote::asn_to_str(v, texts));
        ASSERT_EQ(texts.size(), 1u);
        Asn1Value back;
        ASSERT_TRUE(Remote::str_to_asn("JavaDouble", texts, back)) << texts[0];
        EXPECT_EQ(back, v) << d << " as " << texts[0];
    }
}

TEST(ValueConversion, UnreadableValuesFail) {
    const char* cases[] = {
        "3000",                     // an empty array has no element type
        "30060201011901" "61",      // elements of two types
        "3005" "3003020101",        // an array of arrays
        "30020500",                 // elements of an unsupported type
        "0209" "00ffffffffffffffff", // an INTEGER past 64 bits
        "0100",                     // a BOOLEAN without contents
        "0200",                     // an INTEGER without contents
    };
    for (const char* h : cases) {
        Texts texts;
        EXPECT_FALSE(Remote::asn_to_str(from_hex(h), texts)) << h;
    }
}

} // namespace
} // namespace javagw
