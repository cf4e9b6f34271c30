// DN texts: the forms that must read alike, the normal form written back, malformed texts.
#include "vqa/dn_text.h"

#include <gtest/gtest.h>

namespace {

// Gives each test the same starting point: local system "h" and a fixed table of labels. The local
// system is global state, so tests that change it set it back to "h" themselves.
class DnTextTest : public ::testing::Test {
protected:
    // The labels are registered without a document name, yet texts may still qualify them, as in
    // "RU VIR":agentId. systemId is not added here although the tests use it, so the library has
    // to know it already.
    void SetUp() override {
        dn_set_local_system("h");
        dn_add_label("subsystemId", Oid("1.3.6.1.4.1.32473.2.2.2.1.7.1"));
        dn_add_label("connectMgrId", Oid("1.3.6.1.4.1.32473.2.2.2.1.7.7"));
        dn_add_label("agentTableType", Oid("1.3.6.1.4.1.32473.2.2.2.2.7.1"));
        dn_add_label("agentId", Oid("1.3.6.1.4.1.32473.2.2.2.2.7.2"));
        dn_add_label("logId", Oid("2.9.3.2.7.2"));
        dn_add_label("logRecordId", Oid("2.9.3.2.7.3"));
        dn_add_label("internetClassId", Oid("1.3.6.1.4.1.32473.2.2.2.9.7.1"));
        dn_add_label("topoNodeDBId", Oid("1.3.6.1.4.1.32473.2.2.2.40.7.5"));
    }

    // For texts that must be readable. A failure is recorded with the reader's message but does
    // not stop the test, so the caller may get an empty value back. Malformed texts go to fdn2oi
    // directly instead.
    static Asn1Value parse(const char *text) {
        std::string error;
        Asn1Value v = fdn2oi(text, &error);
        EXPECT_FALSE(v.empty()) << text << ": " << error;
        return v;
    }
};

// A pair of texts whose meaning depends on the test: two names to compare, or an input and the
// exact text expected back.
struct SameName {
    const char *a;
    const char *b;
};

// Several differences must vanish in reading: a local name gets the system "h" in front, a
// document qualifier and spaces between parts do not count, and a choice label such as id: or
// number: may be left out. A dotted OID can stand for its label: 2.9.3.2.7.2 is what SetUp
// registered as logId, so both texts name log 5.
TEST_F(DnTextTest, TextFormsNamingTheSameObjectCompareEqual) {
    const SameName cases[] = {
        {"/systemId=name:\"h\"/subsystemId=\"QX-MIS\"", "/systemId=\"h\"/subsystemId=\"QX-MIS\""},
        {"subsystemId=\"QX-MIS\"", "/systemId=name:\"h\"/subsystemId=\"QX-MIS\""},
        {"\"RU VIR\":agentTableType=\"CMIP\"/\"RU VIR\":agentId= id:\"qx_netmapd\"",
         "agentTableType=\"CMIP\"/agentId=\"qx_netmapd\""},
        {"subsystemId=\"QX-MIS\" /connectMgrId=\"ConnectMgr\"",
         "subsystemId=\"QX-MIS\"/connectMgrId=\"ConnectMgr\""},
        {"logId=number:5/logRecordId=number:17", "logId=5/logRecordId=17"},
        {"agentId=string:\"x\"", "agentId=\"x\""},
        {"internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}",
         "internetClassId={ 1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0 }"},
        {"topoNodeDBId=NULL", "/systemId=name:\"h\"/topoNodeDBId=NULL"},
        {"2.9.3.2.7.2=number:5", "logId=5"},
        // Structured values in value notation, with their components named.
        {"agentId={ ifIndex 2 }", "agentId={ifIndex: 2}"},
        {"agentId={ model 2, name \"bob\" }", "agentId={number:2, \"bob\"}"},
        {"agentId={ outer { inner -1 } }", "agentId={{number:-1}}"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(dn_equal(parse(c.a), parse(c.b))) << c.a << " vs " << c.b;
        // The albums' hashed look-up finds the one by the other.
        EXPECT_EQ(dn_key(parse(c.a)), dn_key(parse(c.b))) << c.a << " vs " << c.b;
        // The key of a value that is no name is the empty string, so two equal keys prove nothing
        // unless they are also non-empty.
        EXPECT_FALSE(dn_key(parse(c.a)).empty()) << c.a;
    }
}

// The type of a value is part of the name: the number 5 differs from the string "5", and NULL from
// the string "NULL". So do the system and the number of relative names.
TEST_F(DnTextTest, DifferentNamesCompareUnequal) {
    const SameName cases[] = {
        {"/systemId=name:\"R\"/subsystemId=\"QX-MIS\"", "subsystemId=\"QX-MIS\""},
        {"logId=number:5", "logId=string:\"5\""},
        {"agentId=\"a\"", "agentId=\"a\"/logId=1"},
        {"topoNodeDBId=NULL", "topoNodeDBId=\"NULL\""},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(dn_equal(parse(c.a), parse(c.b))) << c.a << " vs " << c.b;
        EXPECT_NE(dn_key(parse(c.a)), dn_key(parse(c.b))) << c.a << " vs " << c.b;
    }
}

// Whether a choice label is written depends on the attribute: logId=5 comes back as
// logId=number:5, while agentId=number:12 comes back as agentId=12. In the same way systemId keeps
// name: and subsystemId has a bare string.
TEST_F(DnTextTest, WritesTheNormalForm) {
    const SameName cases[] = {
        // objects of the local system: local form
        {"/systemId=name:\"h\"/logId=5/logRecordId=number:17",
         "logId=number:5/logRecordId=number:17"},
        {"\"RU VIR\":agentTableType=\"CMIP\"/\"RU VIR\":agentId= id:\"qx_netmapd\"",
         "agentTableType=\"CMIP\"/agentId=\"qx_netmapd\""},
        // other systems, and the local system itself: full form
        {"/systemId=\"R\"/subsystemId=\"QX-MIS\"", "/systemId=name:\"R\"/subsystemId=\"QX-MIS\""},
        {"/systemId=\"h\"", "/systemId=name:\"h\""},
        {"/", "/"},
        {"topoNodeDBId=NULL", "topoNodeDBId=NULL"},
        {"agentId=number:12", "agentId=12"},
        // Numbers inside braces keep their label, so that they do not read back as an OID.
        {"agentId={x:33, 34}", "agentId={number:33, number:34}"},
        {"internetClassId={1 3 6 1}", "internetClassId={1 3 6 1}"},
        {"agentId=\"a/b \\\"q\\\"\"", "agentId=\"a/b \\\"q\\\"\""},
    };
    for (const auto &c : cases) {
        // The written text is compared character by character with b, which is not parsed, so
        // spacing and quoting count here.
        EXPECT_EQ(oi2fdn(parse(c.a)), c.b) << c.a;
    }
}

TEST_F(DnTextTest, RefusesMalformedTexts) {
    // Covers empty text, missing values and equals signs, open quotes and braces, stray or doubled
    // slashes, an unknown label and text after a complete name. The last case nests braces far
    // deeper than the structured values read in the equality test.
    const char *cases[] = {"",
                           "agentId=",
                           "agentId=\"x\"/",
                           "agentId \"x\"",
                           "agentId=\"open",
                           "unknownLabel=\"x\"",
                           "agentId={1 3",
                           "/systemId=\"h\"//logId=1",
                           "agentId=\"x\" logId=1",
                           "agentId={{{{{{{{{{{{{{{{{{{{1}}}}}}}}}}}}}}}}}}}}"};
    for (const char *text : cases) {
        std::string error;
        EXPECT_TRUE(fdn2oi(text, &error).empty()) << text;
        // A refusal has two signs, an empty value and a message; a caller showing the message
        // relies on both.
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST_F(DnTextTest, BerFormsCompareByRelativeNames) {
    Asn1Value full = parse("/systemId=\"h\"/subsystemId=\"QX-MIS\"");
    std::vector<Asn1Value> rdns;
    // The full name splits into two relative names, the system at index 0 and the subsystem at
    // index 1. Both are reused below to build variants by hand.
    ASSERT_TRUE(dn_rdns(full, rdns));
    ASSERT_EQ(rdns.size(), 2u);

    // The same name as a local [4] name.
    Asn1Value local;
    // Only the subsystem part goes in, so this equals the full name only if the comparison
    // supplies the local system "h" in front.
    local.start_construct(TAG_LOCAL_DN);
    local.add_component(rdns[1]);
    EXPECT_TRUE(dn_equal(full, local));
    EXPECT_EQ(oi2fdn(local), "subsystemId=\"QX-MIS\"");

    // The system name as a PrintableString instead of a GraphicString.
    Asn1Value id, name, ava, rdn;
    // Built from the inside out: an OID and a value form a SEQUENCE, and that goes into a SET,
    // which is one relative name. A part is copied into its parent only once it is complete.
    id.encode_oid(TAG_OID, dn_system_id_oid);
    name.encode_string(TAG_PRINTSTR, "h");
    ava.start_construct(TAG_SEQ);
    ava.add_component(id);
    ava.add_component(name);
    rdn.start_construct(TAG_SET);
    rdn.add_component(ava);
    // The encodings differ in the string tag, yet both say "h", so comparison and key must go by
    // the text and not by the bytes.
    EXPECT_TRUE(dn_equal(full, dn_from_rdns({rdn, rdns[1]})));
    EXPECT_EQ(dn_key(full), dn_key(local));
    EXPECT_EQ(dn_key(full), dn_key(dn_from_rdns({rdn, rdns[1]})));

    // One relative name of two assertions, in either order.
    Asn1Value logAva, both, swapped;
    ASSERT_TRUE(dn_rdns(parse("logId=5"), rdns));
    ASSERT_TRUE(rdns[0].first_component(logAva));
    both.start_construct(TAG_SET);
    both.add_component(ava);
    both.add_component(logAva);
    swapped.start_construct(TAG_SET);
    swapped.add_component(logAva);
    swapped.add_component(ava);
    EXPECT_TRUE(dn_equal(dn_from_rdns({both}), dn_from_rdns({swapped})));
    EXPECT_EQ(dn_key(dn_from_rdns({both})), dn_key(dn_from_rdns({swapped})));
    EXPECT_NE(dn_key(dn_from_rdns({both})), dn_key(dn_from_rdns({rdn})));

    // A prefix is counted in whole relative names from the front. A name is a prefix of itself, a
    // longer name is not a prefix of a shorter one, and a different system already fails at the
    // first part.
    EXPECT_TRUE(dn_is_prefix(parse("/systemId=\"h\""), full));
    EXPECT_TRUE(dn_is_prefix(full, full));
    EXPECT_FALSE(dn_is_prefix(full, parse("/systemId=\"h\"")));
    EXPECT_FALSE(dn_is_prefix(parse("/systemId=\"R\""), full));

    Asn1Value not_a_name;
    // An integer stands for any value that is not a name.
    not_a_name.encode_int(5);
    EXPECT_FALSE(dn_rdns(not_a_name, rdns));
    EXPECT_EQ(oi2fdn(not_a_name), "");
    // Unequal even to itself, so a value that is no name never matches. The keys do not show this,
    // since both would be empty.
    EXPECT_FALSE(dn_equal(not_a_name, not_a_name));
    EXPECT_EQ(dn_key(not_a_name), "");
}

// With no system set there is nothing to put in front, so the reader returns the [4] local form
// instead of a full name.
TEST_F(DnTextTest, LocalNamesWithoutAKnownSystemStayLocal) {
    dn_set_local_system("");
    Asn1Value v = fdn2oi("subsystemId=\"QX-MIS\"");
    EXPECT_EQ(v.tag(), TAG_LOCAL_DN);
    dn_set_local_system("h");
}

TEST_F(DnTextTest, LocalNamesFollowAChangeOfSystem) {
    // Each name read after the change starts with the new system, not the one read before it.
    for (const char *system : {"h", "other", "h"}) {
        dn_set_local_system(system);
        const std::string full = std::string("/systemId=name:\"") + system + "\"/logId=1";
        EXPECT_EQ(fdn2oi("logId=1"), fdn2oi(full)) << system;
    }
    dn_set_local_system("h");
}

// The bytes of a name read, against the same name built part by part: the agents and the
// MIS compare names by their encoding, so a reader that wrote other lengths or another order
// of parts would name another object.
TEST_F(DnTextTest, NamesReadEncodeAsBuiltPartByPart) {
    // Builds one assertion: a SEQUENCE with the attribute's OID first and its value second.
    auto ava = [](const char *oid, const Asn1Value &value) {
        Asn1Value id, seq;
        id.encode_oid(TAG_OID, Oid(oid));
        seq.start_construct(TAG_SEQ);
        seq.add_component(id);
        seq.add_component(value);
        return seq;
    };
    // Adds the parts in the order given, without sorting, so the expected bytes follow the order
    // in which each case lists them.
    auto construct = [](Asn1Tag tag, std::initializer_list<Asn1Value> parts) {
        Asn1Value v;
        v.start_construct(tag);
        for (const auto &p : parts)
            v.add_component(p);
        return v;
    };
    auto rdn = [&](std::initializer_list<Asn1Value> avas) { return construct(TAG_SET, avas); };
    auto dn = [&](std::initializer_list<Asn1Value> rdns) { return construct(TAG_DN, rdns); };
    Asn1Value one, two, text, host, longtext;
    one.encode_int(1);
    two.encode_int(2);
    text.encode_string(TAG_GRAPHSTR, "QX-MIS");
    host.encode_string(TAG_GRAPHSTR, "h");
    // 150 bytes exceed 127, the largest length that BER fits in one length byte, so the length is
    // written as 81 96 in hexadecimal. The parts around it pass that limit too, which tests their
    // lengths as well.
    longtext.encode_string(TAG_GRAPHSTR, std::string(150, 'y'));
    const Asn1Value system = rdn({ava("2.9.3.2.7.4", host)});
    const Asn1Value log = rdn({ava("2.9.3.2.7.2", one)});
    // Two assertions in a single SET, against log and record, which hold the same assertions in a
    // SET each.
    const Asn1Value both = rdn({ava("2.9.3.2.7.2", one), ava("2.9.3.2.7.3", two)});
    const Asn1Value record = rdn({ava("2.9.3.2.7.3", two)});
    const Asn1Value sub = rdn({ava("1.3.6.1.4.1.32473.2.2.2.1.7.1", text)});
    const Asn1Value big = rdn({ava("1.3.6.1.4.1.32473.2.2.2.1.7.1", longtext)});
    // A slash starts a new relative name and a plus adds an assertion to the current one:
    // logId=1/logRecordId=2 gives three SETs with the system, logId=1+logRecordId=2 gives two. The
    // system is in front even where the text leaves it out; "/" alone is a name with no parts.
    const std::pair<std::string, Asn1Value> cases[] = {
        {"logId=1/logRecordId=2", dn({system, log, record})},
        {"/systemId=\"h\"/logId=number:1", dn({system, log})},
        {"logId=1+logRecordId=2", dn({system, both})},
        {"subsystemId=\"QX-MIS\"/logId=1", dn({system, sub, log})},
        {"subsystemId=\"" + std::string(150, 'y') + "\"", dn({system, big})},
        {"/", dn({})},
    };
    // Compares raw bytes because dn_equal would accept a different string type and so miss a
    // change in the encoding.
    for (const auto &[text_form, built] : cases)
        EXPECT_EQ(parse(text_form.c_str()).encoding().bytes(), built.encoding().bytes())
            << text_form;
    // Without a system the same text gets the local tag and loses the system part; the two
    // remaining SETs stay as they were.
    dn_set_local_system("");
    EXPECT_EQ(parse("logId=1/logRecordId=2").encoding().bytes(),
              construct(TAG_LOCAL_DN, {log, record}).encoding().bytes());
    dn_set_local_system("h");
}

TEST_F(DnTextTest, LabelsFromTheResolver) {
    // The resolver is a pair of functions, one from document and label to OID, the other back from
    // OID to label text. The first receives the document name without its quotes, and returns
    // false for a label it does not know.
    dn_set_label_resolver({[](std::string_view doc, std::string_view label, Oid &out) {
                               if (doc == "QX MDR" && label == "metaName") {
                                   out = Oid("1.3.6.1.4.1.32473.2.2.2.3.7.1");
                                   return true;
                               }
                               return false;
                           },
                           [](const Oid &oid) {
                               // The way back signals an unknown OID with an empty string.
                               return oid == Oid("1.3.6.1.4.1.32473.2.2.2.3.7.1")
                                          ? std::string("\"QX MDR\":metaName")
                                          : std::string();
                           }});
    Asn1Value v = fdn2oi("\"QX MDR\":metaName=\"MDR\"");
    ASSERT_FALSE(v.empty());
    // The resolver's text carries the document name, but the written name leaves it out; the
    // system is left out too, as it is the local one.
    EXPECT_EQ(oi2fdn(v), "metaName=\"MDR\"");
    // The resolver is global, so an empty one is put back for later tests.
    dn_set_label_resolver({});
}

// This conversion works on the text alone: labels such as a and b are registered nowhere and still
// pass. A slash or equals sign inside quotes does not separate, so "x/y=z" stays one value.
// Malformed text gives an empty string, which differs from the "{ }" of the valid name "/".
TEST(DnFormal, NamesBecomeBracedRelativeNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"/systemId=name:\"h\"/agentId=id:\"x\"",
         "{ {{systemId, name:\"h\"}}, {{agentId, id:\"x\"}} }"},
        {"/a=\"x/y=z\"", "{ {{a, \"x/y=z\"}} }"},
        {"/", "{ }"},
        {"/a", ""},
        {"/a=x//b=y", ""},
        {"/a=\"open", ""},
    };
    for (const auto& [text, formal] : cases)
        EXPECT_EQ(fdn2formal(text), formal) << text;
}

} // namespace
