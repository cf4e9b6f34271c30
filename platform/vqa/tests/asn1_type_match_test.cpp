// Refusal of malformed value texts, the matching operations, formatting into a buffer, and the
// encodings as an independent reader sees them.
#include "vqa/asn1_type.h"

#include "asn1_type_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Turns value texts into encodings and back through `Asn1Type`, and checks what is refused, how
// values compare and what the formatted text looks like. A type is looked up by module and type
// name; `parse_value` gives an `Asn1Value`, empty on refusal with the reason in `error()`, and
// that value goes on to the comparing, validating and formatting calls. The four suite names are
// aliases of one fixture, which reloads the shipped modules before each test, so a test starts
// from that registry. The last test writes encodings to files and lets openssl list them.
extern char** environ;

namespace {

using Asn1TypeEncoding = ShippedModulesTest;
using Asn1TypeFormat = ShippedModulesTest;
using Asn1TypeMatch = ShippedModulesTest;
using Asn1TypeParse = ShippedModulesTest;

// `module` serves twice: to look up the type, and as the first argument of `parse_value`.
struct Bad {
    const char* module;
    const char* type;
    const char* text;
};

// Some texts break the notation (an unclosed brace or string, trailing words), while others are
// well formed but do not fit the type. For example, `{ 3 1 }` fails because the first arc of an
// object identifier is at most 2, and `'300502'H` because its header announces five content octets
// and one follows.
const Bad malformed[] = {
    {"CMIP-1", "DistinguishedName", ""},
    {"CMIP-1", "DistinguishedName", "{"},
    {"CMIP-1", "DistinguishedName", "{ {{systemId, \"h\"}} "},
    {"CMIP-1", "DistinguishedName", "{ {{systemId, \"h}} }"},
    {"CMIP-1", "DistinguishedName", "{ {{noSuchLabel, \"h\"}} }"},
    {"CMIP-1", "DistinguishedName", "{ {{systemId, \"h\", 3}} }"},
    {"CMIP-1", "DistinguishedName", "{ {{systemId, \"h\"}} } trailing"},
    {"CMIP-1", "DistinguishedName", "{ {{\"QX Topology\":topoNodeDBId, 5}} }"},
    {"CMIP-1", "ObjectInstance", "distinguishedName:"},
    {"CMIP-1", "CMISFilter", "nand : {}"},
    {"CMIP-1", "CMISFilter", "or : { item : present : systemId , }"},
    {"CMIP-1", "CMISFilter", "item : equality : { systemId, { 1"},
    {"CMIP-1", "CMISFilter", "item : equality : { administrativeState, sideways }"},
    {"CMIP-1", "CMISFilter", "not : { item : present : systemId }, x"},
    {"CMIP-1", "CMISFilter", "item : equality : { 'zz'H, 1 }"},
    {"CMIP-1", "OBJECT IDENTIFIER", "{ 1 }"},
    {"CMIP-1", "OBJECT IDENTIFIER", "{ 3 1 }"},
    {"CMIP-1", "OBJECT IDENTIFIER", "{ 1 3 -6 }"},
    {"CMIP-1", "OBJECT IDENTIFIER", "{ 1 3 99999999999 }"},
    {"CMIP-1", "OBJECT IDENTIFIER", "\"No Such Document\":x"},
    {"CMIP-1", "INTEGER", "99999999999999999999"},
    {"CMIP-1", "INTEGER", "1.5"},
    {"CMIP-1", "INTEGER", "five"},
    {"CMIP-1", "BOOLEAN", "true"},
    {"CMIP-1", "NULL", "{}"},
    {"CMIP-1", "REAL", "{ 1, 3, 2 }"},
    {"CMIP-1", "OCTET STRING", "'0G'H"},
    {"CMIP-1", "BIT STRING", "'012'B"},
    {"CMIP-1", "NumericString", "\"12a\""},
    {"CMIP-1", "GeneralizedTime", "\"yesterday\""},
    {"CMIP-1", "UTCTime", "\"2612211200\""},
    {"QX-MPA-ASN1", "MpaAddressInfo", "mpaAddress:{ \"h\" }"},
    {"QX-MPA-ASN1", "MpaAddressInfo", "mpaAddress:{ \"h\", 1, 2 }"},
    {"QX-MPA-ASN1", "AgentAddressInfo", "{,,,,x}"},
    {"QX-MPA-ASN1", "SpecialEvents", "{ accessControlEvent, noSuchBit }"},
    {"QX-MPA-ASN1", "ApplicationEntityTitle", "objectIdentifier : "},
    {"Attribute-ASN1Module", "OperationalState", "7"},
    {"QX-TOPOLOGY-ASN1", "StoredValue", "'300502'H"},
};

TEST_F(Asn1TypeParse, RefusesMalformedTexts) {
    for (const Bad& b : malformed) {
        Asn1Type t(b.module, b.type);
        // Checked first, so that a type missing from the modules is not mistaken for a refused
        // text.
        ASSERT_TRUE(t.valid()) << b.type;
        Asn1Value v = t.parse_value(b.module, b.text, 9);
        EXPECT_TRUE(v.empty()) << b.type << " accepted \"" << b.text << "\": " << v.dump();
        EXPECT_FALSE(t.error().empty()) << b.text;
    }
}

// The input must run into a nesting limit instead of using up the stack. Looking for "deeply" in
// the error tells that limit apart from an ordinary syntax error; for the 3000 nested braces of
// the open type, the refusal alone is checked.
TEST_F(Asn1TypeParse, DeepNestingIsRefusedNotFollowed) {
    Asn1Type t("CMIP-1", "CMISFilter");
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "not:";
    text += "item:present:systemId";
    EXPECT_TRUE(t.parse_value("", text).empty());
    EXPECT_NE(t.error().find("deeply"), std::string::npos) << t.error();
    Asn1Type any("QX-TOPOLOGY-ASN1", "StoredValue");
    EXPECT_TRUE(any.parse_value("", std::string(3000, '{') + std::string(3000, '}')).empty());
}

// One name is written three ways: with the alternative's label, with a document label in front of
// `systemId`, and with component names and a numeric identifier. All three must give equal
// encodings, since `==` is used here and not `equivalent`.
TEST_F(Asn1TypeParse, NamingValueFormsGiveOneEncoding) {
    Asn1Type dn("CMIP-1", "DistinguishedName");
    Asn1Value a = dn.parse_value("", "{ {{systemId, name:\"h\"}} }");
    Asn1Value b =
        dn.parse_value("", "{{{\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":systemId,\"h\"}}}");
    Asn1Value c =
        dn.parse_value("", "{ { { attributeId { 2 9 3 2 7 4 }, attributeValue \"h\" } } }");
    ASSERT_FALSE(a.empty()) << dn.error();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    // The other naming-value alternative gives another encoding; unquoted, 7 is a number.
    Asn1Value n = dn.parse_value("", "{ {{systemId, number:7}} }");
    EXPECT_NE(a, n);
    EXPECT_EQ(n, dn.parse_value("", "{ {{systemId, 7}} }"));
    Asn1Type oi("CMIP-1", "ObjectInstance");
    // A bare word does not select an alternative of the CHOICE and is refused, but the same word
    // after the `nonSpecificForm` label is accepted.
    EXPECT_TRUE(oi.parse_value("", "garbage").empty());
    EXPECT_FALSE(oi.parse_value("", "nonSpecificForm : garbage").empty());
}

// The sign of `cmp(a, b)` runs opposite to `strcmp`: it is positive when the second argument is
// the greater one. Swapping the arguments, or reading the sign the usual way, turns each ordering
// around.
TEST_F(Asn1TypeMatch, IntegersAndStringsOrder) {
    Asn1Type i("CMIP-1", "INTEGER");
    Asn1Value five = i.parse_value("", "5"), minus = i.parse_value("", "-300"),
              big = i.parse_value("", "4294967295");
    EXPECT_GT(i.cmp(minus, five), 0); // five >= -300
    EXPECT_LT(i.cmp(five, minus), 0);
    EXPECT_EQ(i.cmp(five, five), 0);
    // 4294967295 must count as a large positive number; read as a signed 32-bit integer it would
    // be -1 and sort below 5.
    EXPECT_GT(i.cmp(five, big), 0);
    Asn1Value padded; // 5 with a needless leading zero octet: equal by value
    // `encode_octets` puts the raw content 00 05 under the INTEGER tag, giving 02 02 00 05 where
    // the parsed 5 is 02 01 05.
    ASSERT_TRUE(padded.encode_octets(TAG_INT, DataUnit(std::vector<std::uint8_t>{0, 5})));
    EXPECT_TRUE(i.equivalent(five, padded));
    EXPECT_FALSE(i.equivalent(five, big));

    Asn1Type s("CMIP-1", "GraphicString");
    Asn1Value abc = s.parse_value("", "\"abc\""), abd = s.parse_value("", "\"abd\""),
              ab = s.parse_value("", "\"ab\"");
    EXPECT_GT(s.cmp(abc, abd), 0);
    // A string that is a prefix of another orders before it, so "ab" comes before "abc" and the
    // result is negative.
    EXPECT_LT(s.cmp(abc, ab), 0);
    EXPECT_EQ(s.cmp(ab, ab), 0);

    Asn1Type e("Attribute-ASN1Module", "PerceivedSeverity");
    // A positive result puts `warning` after `critical`: the greater value is not the more severe
    // one.
    EXPECT_GT(e.cmp(e.parse_value("", "critical"), e.parse_value("", "warning")), 0);

    // Values that cannot be compared also give 0, the result for equal ones, so a caller has to
    // look at `ok` to tell the two apart. It starts as true here to prove that `cmp` clears it.
    bool ok = true;
    EXPECT_EQ(i.cmp(five, abc, &ok), 0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(i.equivalent(five, abc));
}

TEST_F(Asn1TypeMatch, SetsIgnoreOrder) {
    // The type name may be a type expression and need not be one defined in the module.
    Asn1Type set("CMIP-1", "SET OF INTEGER");
    Asn1Value a = set.parse_value("", "{ 1, 2, 3 }"), b = set.parse_value("", "{ 3, 1, 2 }"),
              sub = set.parse_value("", "{ 2, 3 }"), other = set.parse_value("", "{ 7, 3 }"),
              none = set.parse_value("", "{ 8 }"), empty = set.parse_value("", "{}"),
              twice = set.parse_value("", "{ 1, 1, 3 }");
    // `!=` sees the members in the order they were written, whereas `equivalent` matches them in
    // any order.
    EXPECT_NE(a, b);
    EXPECT_TRUE(set.equivalent(a, b));
    EXPECT_FALSE(set.equivalent(a, sub));
    // Both sets have three members and each member of `{ 1, 1, 3 }` occurs in `{ 1, 2, 3 }`, so
    // neither the count nor a one-way membership check would tell them apart; the 2 is left
    // unmatched.
    EXPECT_FALSE(set.equivalent(a, twice));
    // The first argument is the candidate subset, the second the containing set.
    EXPECT_TRUE(set.set_is_subset(sub, a, 0));
    EXPECT_FALSE(set.set_is_subset(a, sub, 0));
    EXPECT_TRUE(set.set_is_subset(empty, a, 0));
    EXPECT_TRUE(set.set_intersects_with(other, a));
    EXPECT_FALSE(set.set_intersects_with(none, a));
    // The empty set is a subset of `a`, yet it intersects with nothing because it has no member to
    // share.
    EXPECT_FALSE(set.set_intersects_with(empty, a));

    Asn1Type seq("CMIP-1", "SEQUENCE OF INTEGER");
    EXPECT_FALSE(seq.equivalent(seq.parse_value("", "{1,2}"), seq.parse_value("", "{2,1}")));

    // Names in a managed-name set match whatever order the set was written in.
    Asn1Type dns("QX-MPA-ASN1", "ManagedDNs");
    Asn1Value x = dns.parse_value("", "{ { {{systemId,\"a\"}} }, { {{systemId,\"b\"}} } }");
    Asn1Value y = dns.parse_value("", "{ { {{systemId,\"b\"}} }, { {{systemId,\"a\"}} } }");
    EXPECT_TRUE(dns.equivalent(x, y));
    EXPECT_TRUE(dns.validate(x, 0));

    // A multi-valued attribute's elements are validated and ordered one by one.
    Asn1Type element("CMIP-1", "INTEGER");
    Asn1Value two = element.parse_value("", "2");
    // The set type accepts a bare INTEGER as one element in `validate` and `cmp`, with the same
    // sign rule as above. `equivalent` does not stretch that far: the element 2 differs from the
    // set `{ 2 }`.
    EXPECT_TRUE(set.validate(two, 0));
    EXPECT_GT(set.cmp(two, element.parse_value("", "3")), 0);
    EXPECT_LT(set.cmp(two, element.parse_value("", "1")), 0);
    EXPECT_FALSE(set.equivalent(two, set.parse_value("", "{ 2 }")));

    Asn1Type i("CMIP-1", "INTEGER");
    // The subset test is refused for a type that is not a set, even when both values are equal.
    EXPECT_FALSE(i.set_is_subset(i.parse_value("", "1"), i.parse_value("", "1"), 0));
}

TEST_F(Asn1TypeMatch, ValidateChecksTheValueAgainstTheType) {
    Asn1Type st("Attribute-ASN1Module", "OperationalState");
    Asn1Value enabled = st.parse_value("", "enabled");
    EXPECT_TRUE(st.validate(enabled, 0));
    Asn1Value nine;
    // The tag fits the type, but 9 is not one of its named values, so the check has to go beyond
    // the tag.
    ASSERT_TRUE(nine.encode_enum(TAG_ENUM, 9));
    EXPECT_FALSE(st.validate(nine, 0));
    EXPECT_TRUE(st.determine_real_val(nine).empty());
    Asn1Value str;
    ASSERT_TRUE(str.encode_string(TAG_GRAPHSTR, "x"));
    EXPECT_FALSE(st.validate(str, 0));
    EXPECT_FALSE(st.validate(Asn1Value(), 0));
    EXPECT_FALSE(st.validate(Asn1Value(DataUnit("\x0a\x05\x01", 3)), 0)); // length past the end
    // A value that does not fit the type formats as the empty string.
    EXPECT_EQ(st.format_value(str), "");
}

// The name is assembled by hand from the inside out: identifier and value form a sequence, that
// goes into a set, and the set into the outer sequence. In the text the odd value appears as its
// full encoding, 01 01 FF for tag, length and content, which is why parsing the text gives back an
// equal value.
TEST_F(Asn1TypeFormat, OpenValueOfAnotherSyntaxIsShownWhole) {
    // A name whose systemId value is a BOOLEAN: shown and read back, but not valid.
    Asn1Value ava, id, flag, rdn, dn;
    ASSERT_TRUE(id.encode_oid(TAG_OID, Oid("2.9.3.2.7.4")));
    ASSERT_TRUE(flag.encode_boolean(TAG_BOOL, true));
    ASSERT_TRUE(ava.start_construct(TAG_SEQ) && ava.add_component(id) && ava.add_component(flag));
    ASSERT_TRUE(rdn.start_construct(TAG_SET) && rdn.add_component(ava));
    ASSERT_TRUE(dn.start_construct(TAG_SEQ) && dn.add_component(rdn));
    Asn1Type t("CMIP-1", "DistinguishedName");
    EXPECT_FALSE(t.validate(dn, 0));
    std::string text = t.format_value(dn);
    EXPECT_NE(text.find("'0101FF'H"), std::string::npos) << text;
    EXPECT_EQ(t.parse_value("", text), dn) << t.error();
}

TEST_F(Asn1TypeFormat, BufferFormReportsTruncation) {
    Asn1Type dn("CMIP-1", "DistinguishedName");
    Asn1Value v = dn.parse_value("", "{ {{systemId,\"host\"}} }");
    std::string full = dn.format_value(v);
    ASSERT_FALSE(full.empty());
    char buf[200];
    // `len` goes in as the buffer size and comes out as the length of the text without its
    // terminating NUL, so it must be set again before each call.
    unsigned long len = sizeof buf;
    bool cut = true;
    ASSERT_TRUE(dn.format_value(v, buf, len, 0, TAGGING_NONE, DataUnit(), 0, &cut));
    EXPECT_FALSE(cut);
    EXPECT_EQ(std::string(buf), full);
    EXPECT_EQ(len, full.size());
    // Ten octets hold nine characters and the NUL. The call returns false, but the buffer still
    // has the terminated beginning of the text and `cut` names truncation as the reason.
    char small[10];
    len = sizeof small;
    EXPECT_FALSE(dn.format_value(v, small, len, 0, TAGGING_NONE, DataUnit(), 0, &cut));
    EXPECT_TRUE(cut);
    EXPECT_EQ(len, 9u);
    EXPECT_EQ(std::string(small), full.substr(0, 9));

    // A component retagged by its container is formatted without checking the outer tag.
    Asn1Type oid("CMIP-1", "OBJECT IDENTIFIER");
    Asn1Value id = oid.parse_value("", "systemId");
    ASSERT_TRUE(id.retag(TAG_CONT(0)));
    len = sizeof buf;
    // Without `TAGGING_RETAGGED` the outer [0] does not match OBJECT IDENTIFIER and the call
    // fails.
    EXPECT_FALSE(oid.format_value(id, buf, len));
    len = sizeof buf;
    ASSERT_TRUE(oid.format_value(id, buf, len, 0, TAGGING_RETAGGED, DataUnit(), FMT_OID_LABELS));
    EXPECT_STREQ(buf, "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":systemId");
}

// By default the label of the outermost CHOICE is dropped, and `FMT_CHOICE_LABEL` brings it back.
// A CHOICE inside it keeps its label: `aet:objectIdentifier:{1 1 1 1}` loses `aet` but still shows
// `objectIdentifier`. Spacing and component names are compared exactly.
TEST_F(Asn1TypeFormat, TextsTheOtherProgramsCut) {
    Asn1Type mpa("QX-MPA-ASN1", "MpaAddressInfo");
    EXPECT_EQ(mpa.format_value(mpa.parse_value("", "mpaAddress:{ \"h\", 5557 }")),
              "{ host \"h\", port 5557 }");
    EXPECT_EQ(mpa.format_value(mpa.parse_value("", "default:NULL")), "NULL");
    EXPECT_EQ(mpa.format_value(mpa.parse_value("", "default:NULL"), FMT_CHOICE_LABEL),
              "default : NULL");
    Asn1Type aet("QX-MPA-ASN1", "ApplicationEntityTitle");
    EXPECT_EQ(aet.format_value(aet.parse_value("", "objectIdentifier : { 1 1 1 1 } ")),
              "{ 1 1 1 1 }");
    Asn1Type id("QX-MPA-ASN1", "AgentId");
    EXPECT_EQ(id.format_value(id.parse_value("", "aet:objectIdentifier:{1 1 1 1}")),
              "objectIdentifier : { 1 1 1 1 }");
    EXPECT_EQ(id.format_value(id.parse_value("", "id:\"qx_netmapd\"")), "\"qx_netmapd\"");
    Asn1Type sys("Attribute-ASN1Module", "SystemId");
    EXPECT_EQ(sys.format_value(sys.parse_value("", "name:\"h\"")), "\"h\"");
    Asn1Type st("Attribute-ASN1Module", "AdministrativeState");
    EXPECT_EQ(st.format_value(st.parse_value("", "unlocked")), "unlocked");
}

// Runs openssl asn1parse on a DER file; its output, or "" when it fails.
std::string openssl_parse(const std::string& path) {
    std::string out_path = path + ".out";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"openssl", "asn1parse", "-inform", "DER", "-in", path.c_str(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "openssl", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return {};
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    std::string text;
    if (FILE* f = std::fopen(out_path.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

TEST_F(Asn1TypeEncoding, IndependentReaderAgrees) {
    // A machine without openssl skips the test instead of failing it.
    if (access("/usr/bin/openssl", X_OK) != 0)
        GTEST_SKIP() << "openssl not installed";
    char dir[] = "/tmp/asn1_type_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // `expected` lists fragments that must occur somewhere in the listing, in no particular order.
    struct Enc {
        const char* module;
        const char* type;
        const char* text;
        std::vector<const char*> expected;
    } cases[] = {
        {"CMIP-1",
         "ObjectInstance",
         "{ {{systemId,\"host\"}}, {{\"QX Topology\":topoNodeDBId, NULL}} }",
         {"cont [ 2 ]", "SET", "OBJECT            :2.9.3.2.7.4", "prim: GRAPHICSTRING",
          ":1.3.6.1.4.1.32473.2.2.2.40.7.5", "NULL"}},
        {"CMIP-1",
         "CMISFilter",
         "and:{item:equality:{objectClass,\"RU VIR\":cmipAgent}}",
         {"cont [ 9 ]", "cont [ 8 ]", "cont [ 0 ]", "prim: cont [ 0 ]"}},
    };
    int n = 0;
    for (auto& c : cases) {
        Asn1Type t(c.module, c.type);
        Asn1Value v = t.parse_value("", c.text);
        ASSERT_FALSE(v.empty()) << t.error();
        // The counter gives each case its own file name.
        std::string path = std::string(dir) + "/v" + std::to_string(n++) + ".der";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(v.encoding().data(), 1, v.size(), f);
        // Closing flushes the octets, which openssl must find complete on disk.
        std::fclose(f);
        std::string out = openssl_parse(path);
        ASSERT_FALSE(out.empty()) << "openssl refused " << c.text;
        for (const char* e : c.expected)
            EXPECT_NE(out.find(e), std::string::npos) << e << " not in\n" << out;
        // Both files of the case are removed, since the final `rmdir` needs an empty directory.
        std::remove((path + ".out").c_str());
        std::remove(path.c_str());
    }
    rmdir(dir);
}

} // namespace
