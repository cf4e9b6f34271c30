// Value and filter texts: what they encode to, what reads back, what is refused.
#include "mis/cmis_filter.h"
#include "mis/cmis_request.h"
#include "mis/mo_tree.h"
#include "mis/value_text.h"
#include "vqa/dn_text.h"
#include "vqa/oid_registry.h"

#include <gtest/gtest.h>

namespace mis {
namespace {

// The value and filter texts name things by label, and these three registrations give those labels
// their identifiers. SetUp runs before every test, so the same names are added again each time.
class ValueTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        OidNameRegistry::add("RU VIR", "cmipAgent", Oid("1.3.6.1.4.1.32473.2.2.2.3.3.1"));
        OidNameRegistry::add("Rec. X.721 | ISO/IEC 10165-2 : 1992", "objectClass",
                             Oid("2.9.3.2.7.65"));
        OidNameRegistry::add("QX GMI", "qxVersion", Oid("1.3.6.1.4.1.32473.2.2.2.1.7.2"));
    }
};

// The comparison is between encodings and not between texts, because the printed form may differ
// from the one typed, as with spacing or a choice label.
TEST_F(ValueTextTest, ValuesReadBackToTheSameEncoding) {
    const char *texts[] = {"\"text\"",
                           "5",
                           "-17",
                           "4294967295",
                           "NULL",
                           "TRUE",
                           "{1 3 6 1}",
                           "{ \"a\", 1, { NULL } }",
                           "set:{ 1, 2 }",
                           "[3]5",
                           "[1]:\"x\"",
                           "'0A0B'H",
                           "\"RU VIR\":cmipAgent",
                           "{}"};
    for (const char *text : texts) {
        std::string error;
        Asn1Value v = parse_value_text(text, error);
        ASSERT_FALSE(v.empty()) << text << ": " << error;
        std::string back = format_value_text(v);
        // Printed text can end in a remark after " --", which is cut off before reading back.
        // Without a remark find gives npos, and substr then keeps the whole text.
        Asn1Value again = parse_value_text(back.substr(0, back.find(" --")), error);
        EXPECT_EQ(again, v) << text << " -> " << back;
    }
    std::string error;
    Asn1Value choice = parse_value_text("mpaAddress:{ \"h\", 5557 }", error);
    // The label before a choice's value leaves no trace in the encoding, so both texts give equal
    // values.
    EXPECT_EQ(choice, parse_value_text("{\"h\", 5557}", error));
    EXPECT_EQ(parse_value_text("0x0102", error), parse_value_text("'0102'H", error));
    EXPECT_EQ(parse_value_text("ber:0500", error), parse_value_text("NULL", error));
    Asn1Value nested = parse_value_text("set:{ { 1, \"a\" }, NULL }", error);
    // The lengths add up from the inside: 020101 and 190161 make 6 bytes, so the sequence is 3006
    // plus these. Its 8 bytes and the 2 of 0500 make 10, hence 310A.
    EXPECT_EQ(format_ber_text(nested), "ber:310A3006020101190161" "0500");
    EXPECT_EQ(parse_value_text(format_ber_text(nested), error), nested);
    EXPECT_EQ(format_ber_text(Asn1Value()), "");
}

TEST_F(ValueTextTest, StringsOfBytesThatAreNoTextPrintAsHex) {
    // One control character turns the whole string into hex: the tab in "tab\there" is the 09 in
    // the middle of the expected digits. The byte record needs its explicit length 5 because it
    // starts with a NUL, and its literal is split so that the A is not read as a further hex digit
    // of \xff.
    struct Case {
        std::string bytes;
        const char *printed;
    } cases[] = {
        {"name", "\"name\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // UTF-8 text stays text
        {std::string("\0\xff" "A\n\x1b", 5), "'00FF410A1B'H"}, // a record of bytes
        {"tab\there", "'7461620968657265'H"},
        {"\xc3", "'C3'H"},     // a lead byte cut off
        {"\x80x", "'8078'H"},  // a continuation byte without its lead
        {"\x7f", "'7F'H"},
    };
    for (const auto &c : cases) {
        Asn1Value v;
        // The bytes go in unchecked under a string tag, so the printer has to choose between
        // quotes and hex from the content alone.
        ASSERT_TRUE(v.encode_octets(TAG_GRAPHSTR, DataUnit(c.bytes)));
        EXPECT_EQ(format_value_text(v), c.printed) << c.printed;
    }
}

// Each text must give both an empty value and a reason. '0A0'H has an odd number of digits, ber:05
// is a tag without its length, and 99999999999 does not fit 32 bits, while 4294967295 above still
// reads.
TEST_F(ValueTextTest, RefusesMalformedValues) {
    const char *texts[] = {"",
                           "\"open",
                           "{1, 2",
                           "unknownLabel",
                           "[x]5",
                           "'0A0'H",
                           "ber:05",
                           "1 2",
                           "99999999999",
                           "{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{1}}}}}}}}}}}}}}}"
                           "}}}}}}}}}}}}}}}}}}}"};
    for (const char *text : texts) {
        std::string error;
        EXPECT_TRUE(parse_value_text(text, error).empty()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST_F(ValueTextTest, FiltersFromTheirTexts) {
    dn_set_local_system("h");
    MoTree tree;
    const Oid version("1.3.6.1.4.1.32473.2.2.2.1.7.2");
    Asn1Value v;
    // The parenthesis at the end is what the finalString filter below looks for, inside quotes and
    // next to the filter's own braces.
    v.encode_string(TAG_GRAPHSTR, "2.1 (beta)");
    dn_add_label("agentId", Oid("1.3.6.1.4.1.32473.2.2.2.3.7.2"));
    ManagedObject *system = tree.add(Oid("2.9.3.2.3.13"), fdn2oi("/systemId=\"h\""));
    ASSERT_TRUE(system);
    ManagedObject *agent =
        tree.add(Oid("1.3.6.1.4.1.32473.2.2.2.3.3.1"), fdn2oi("agentId=\"a\""), {{version, v}});
    ASSERT_TRUE(agent);
    struct Case {
        const char *text;
        FilterResult expected;
    };
    // An empty or has no member that could pass, so it fails; an empty and has none that could
    // fail, so it passes. In the last case "1.9" does not equal "2.1 (beta)", so the result rests
    // on the second item.
    const Case cases[] = {
        {"item:equality:{objectClass,\"RU VIR\":cmipAgent}", FilterResult::PASS},
        {"item:equality:{globalForm:{2 9 3 2 7 60}, {1 3 6 1 4 1 32473 2 2 2 3 3 1}}",
         FilterResult::PASS},
        {"or:{}", FilterResult::FAIL},
        {"or : {} ", FilterResult::FAIL},
        {"and:{}", FilterResult::PASS},
        {"not:item:present:qxVersion", FilterResult::FAIL},
        {"item:substrings:{initialString:{qxVersion,\"2.1\"}, finalString:{qxVersion,\")\"}}",
         FilterResult::PASS},
        {"or:{item:equality:{qxVersion,\"1.9\"}, item:greaterOrEqual:{qxVersion,\"2\"}}",
         FilterResult::PASS},
    };
    for (const auto &c : cases) {
        std::string error;
        Asn1Value f = parse_filter_text(c.text, error);
        ASSERT_FALSE(f.empty()) << c.text << ": " << error;
        EXPECT_EQ(evaluate_filter(f, *agent), c.expected) << c.text;
    }
    // In order: an equality without a value, an unknown operator, an unknown item kind, a brace
    // left open, an attribute label nobody registered, and text after a complete filter.
    for (const char *bad : {"item:equality:{qxVersion}", "xor:{}", "item:like:{a,1}", "and:{",
                            "item:equality:{nothing,1}", "or:{} trailing"}) {
        std::string error;
        EXPECT_TRUE(parse_filter_text(bad, error).empty()) << bad;
    }
}

} // namespace
} // namespace mis
