// Rules text, initiators, instance texts and first-match decisions.
#include "guard/ace_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests turn rules text into a rule set with ACERuleSet::parse, then check either the parsed
// rules and error texts or the rule that match picks for a query. The small builders make the
// ASN.1 identifiers, strings and relative names that the initiator, instance and class readers are
// given. Decision tests name a rule by its line number in the text, so adding a line to such a
// text shifts the expected numbers. A class is handed to match through a callback, which also
// counts how often it is asked.
Asn1Value oid_value(Asn1Tag tag, const char* dotted) {
    Asn1Value v;
    v.encode_oid(tag, Oid(dotted));
    return v;
}

// Builds one relative name, SET { SEQUENCE { attribute, value } }. The sequence is filled before
// it enters the set.
Asn1Value rdn(const char* attr, const Asn1Value& value) {
    Asn1Value ava, set;
    ava.start_construct(TAG_SEQ);
    ava.add_component(oid_value(TAG_OID, attr));
    ava.add_component(value);
    set.start_construct(TAG_SET);
    set.add_component(ava);
    return set;
}

// The tag is PrintableString, not the IA5String that ace_initiator_value writes, so the
// bare-string case below also shows that the reader takes another string type.
Asn1Value text(const char* s) {
    Asn1Value v;
    v.encode_string(TAG_PRINTSTR, s);
    return v;
}

TEST(AceRulesParse, ReadsEveryKeyAndKeepsTheLine) {
    std::string error;
    auto set =
        ACERuleSet::parse("# site rules\n"
                          "\n"
                          "permit user=alice op=get,set class=1.2.3 instance=\"/9.9=a b\"\r\n"
                          "  deny app=qx_misctl op=delete   # no deletes from the tool\n"
                          "deny\n",
                          "rules", error);
    ASSERT_TRUE(set) << error;
    ASSERT_EQ(set->rules().size(), 3u);
    const ACERule& a = set->rules()[0];
    EXPECT_TRUE(a.permit);
    EXPECT_EQ(a.line, 3);
    EXPECT_EQ(*a.user, "alice");
    EXPECT_FALSE(a.application);
    // Operations are held as bits: get is 3 and set is 4, so the mask is 8 + 16 = 24.
    EXPECT_EQ(a.operations, (1u << 3) | (1u << 4));
    EXPECT_EQ(*a.object_class, Oid("1.2.3"));
    EXPECT_EQ(*a.instance_prefix, "/9.9=a b");
    EXPECT_FALSE(set->rules()[1].permit);
    EXPECT_EQ(*set->rules()[1].application, "qx_misctl");
    EXPECT_EQ(set->rules()[1].line, 4);
    EXPECT_EQ(set->rules()[2].operations, 0u);
    EXPECT_TRUE(set->has_deny());
}

TEST(AceRulesParse, RefusesBadLinesNamingFileAndLine) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"allow user=a", "f:1: a rule begins with \"permit\" or \"deny\", not \"allow\""},
        {"permit\npermit op=read", "f:2: unknown operation \"read\""},
        {"permit op=get,", "f:1: unknown operation \"\""},
        {"permit class=topoNode", "f:1: class must be a dotted object identifier"},
        {"permit class=1", "f:1: class must be a dotted object identifier"},
        {"deny colour=red", "f:1: unknown key \"colour\""},
        {"deny user", "f:1: expected key=value, found \"user\""},
        {"deny user=", "f:1: empty user"},
        {"deny user=a user=b", "f:1: \"user\" given twice"},
        {"\n\ndeny instance=\"/1.2=x", "f:3: unclosed quote"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ACERuleSet::parse(c.text, "f", error)) << c.text;
        // rfind from position 0 tests for a beginning, so an error may go on after the expected
        // text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
    }
    std::string error;
    // The length is given because a plain C string would end at the NUL: 4 + 1 + 6 + 1 = 12 bytes.
    // The table above holds C strings and could not carry this case.
    EXPECT_FALSE(ACERuleSet::parse(std::string("deny\npermit\0", 12), "f", error));
    EXPECT_EQ(error, "f:2: NUL character");
}

TEST(AceInitiator, ReadsTheSequenceAndABareString) {
    ACEInitiator who = ace_initiator_of(ace_initiator_value("alice", "qx_objedit"));
    EXPECT_EQ(who.user, "alice");
    EXPECT_EQ(who.application, "qx_objedit");
    who = ace_initiator_of(ace_initiator_value("", "qx_misctl"));
    EXPECT_EQ(who.user, "");
    EXPECT_EQ(who.application, "qx_misctl");
    who = ace_initiator_of(text("bob"));
    EXPECT_EQ(who.user, "bob");
    Asn1Value n;
    n.encode_null();
    EXPECT_EQ(ace_initiator_of(n).user, "");
    EXPECT_EQ(ace_initiator_of(Asn1Value()).user, "");
}

TEST(AceInstanceText, WritesEachRelativeNameAndTheClassIgnoresTheWildcard) {
    Asn1Value nul, num, dn, local;
    nul.encode_null();
    num.encode_int(42);
    dn.start_construct(TAG_CONT(2));
    dn.add_component(rdn("2.9.3.2.7.4", text("host")));
    dn.add_component(rdn("1.3.6.1.4.1.32473.2.2.2.40.7.5", nul));
    dn.add_component(rdn("1.3.6.1.4.1.32473.2.2.2.40.7.1", num));
    EXPECT_EQ(ace_instance_text(dn), "/2.9.3.2.7.4=host/1.3.6.1.4.1.32473.2.2.2.40.7.5=NULL"
                                     "/1.3.6.1.4.1.32473.2.2.2.40.7.1=42");
    // A name without components gives the same empty text as an absent instance.
    local.start_construct(TAG_CONT(4));
    EXPECT_EQ(ace_instance_text(local), "");
    EXPECT_EQ(ace_instance_text(Asn1Value()), "");

    EXPECT_EQ(ace_class_of(oid_value(TAG_CONT(0), "1.2.3")), Oid("1.2.3"));
    EXPECT_TRUE(ace_class_of(oid_value(TAG_CONT(0), "2.9.3.4.3.42")).empty());
    EXPECT_TRUE(ace_class_of(dn).empty());
}

TEST(AceRuleSet, FirstMatchDecidesOverInitiatorsOperationsClassesAndInstances) {
    std::string error;
    auto set = ACERuleSet::parse("deny user=mallory\n"
                                 "permit user=alice\n"
                                 "deny app=qx_misctl op=delete,create\n"
                                 "deny op=set class=1.2.3\n"
                                 "deny instance=/9.9=secret\n"
                                 "permit user=* op=get\n"
                                 "deny op=get\n",
                                 "f", error);
    ASSERT_TRUE(set) << error;
    struct {
        const char* user;
        const char* app;
        int op;
        const char* cls;
        const char* instance;
        int rule_line; // 0: no rule matched
    } cases[] = {
        {"mallory", "", 3, "1.2.3", "/9.9=a", 1},
        {"alice", "qx_misctl", 2, "1.2.3", "/9.9=secret", 2},
        {"bob", "qx_misctl", 2, "1.2.4", "/9.9=a", 3},
        {"bob", "qx_misctl", 1, "1.2.4", "/9.9=a", 3},
        {"bob", "qx_misctl", 0, "1.2.4", "/9.9=a", 0},
        {"bob", "other", 4, "1.2.3", "/9.9=a", 4},
        {"bob", "other", 4, "1.2.4", "/9.9=a", 0},
        {"bob", "", 0, "1.2.4", "/9.9=secret/1.1=x", 5},
        {"bob", "", 0, "1.2.4", "/9.9=secre", 0},
        {"bob", "", 3, "1.2.4", "/9.9=a", 6},
        {"", "", 3, "1.2.4", "/9.9=a", 7},
    };
    for (const auto& c : cases) {
        ACEQuery q{{c.user, c.app}, c.op, c.instance};
        int asked = 0;
        bool unknown = false;
        const ACERule* r = set->match(
            q,
            [&] {
                ++asked;
                return Oid(c.cls);
            },
            unknown);
        EXPECT_FALSE(unknown);
        EXPECT_LE(asked, 1);
        EXPECT_EQ(r ? r->line : 0, c.rule_line) << c.user << " op " << c.op << " " << c.instance;
    }
}

TEST(AceRuleSet, AClassThatCannotBeLearntDecidesNothing) {
    std::string error;
    auto set = ACERuleSet::parse("permit op=get\ndeny class=1.2.3\n", "f", error);
    ASSERT_TRUE(set);
    bool unknown = false;
    int asked = 0;
    auto no_class = [&] {
        ++asked;
        return Oid();
    };
    EXPECT_EQ(set->match(ACEQuery{{}, 3, ""}, no_class, unknown)->line, 1);
    EXPECT_EQ(asked, 0); // a rule without a class never asks
    EXPECT_EQ(set->match(ACEQuery{{}, 4, ""}, no_class, unknown), nullptr);
    EXPECT_TRUE(unknown);
}

} // namespace
