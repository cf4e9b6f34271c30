// Reading ASN.1 module files: the subset the system's modules use, and errors with file and line.
#include "vqa/asn1_module.h"
#include "vqa/asn1_type.h"

#include "asn1_type_env.h"

#include <gtest/gtest.h>

namespace {

using ModuleParse = ShippedModulesTest;
using ModuleSet = ShippedModulesTest;
using TypeRegistry = ShippedModulesTest;

// One text packs in the supported notation, and the checks then walk the parsed tree. The first
// comment line contains `::= BEGIN`, which would derail the parser if comments were not skipped,
// and the second module shows that one text can define several.
TEST_F(ModuleParse, ReadsTheSubset) {
    auto mods = parse_asn1_modules(R"(
        -- a comment -- -- and another to the end of the line ::= BEGIN
        Test-Mod { iso(1) 2 } DEFINITIONS IMPLICIT TAGS ::= BEGIN
        EXPORTS T1;
        IMPORTS ObjectClass, DistinguishedName FROM CMIP-1 { 2 9 1 0 3 } Other FROM M2;
        T1 ::= SEQUENCE {
            a [0] INTEGER { low(0), high(10) } (0..10) OPTIONAL,
            b [APPLICATION 3] EXPLICIT OCTET STRING (SIZE (1..4)) DEFAULT 'FF'H,
            c SET SIZE (1..3) OF BIT STRING { x(0), y(1) },
            d ANY DEFINED BY a, /* block comment */
            ... }
        T2 ::= CHOICE { e NULL, f CMIP-1.ObjectClass, g REAL, h GeneralizedTime, i UTCTime }
        T3 ::= ENUMERATED { on(1), off(0) }
        someValue OBJECT IDENTIFIER ::= { 1 3 6 1 }
        END
        M2 DEFINITIONS ::= BEGIN Other ::= [PRIVATE 7] BOOLEAN END)",
                                   "t.asn1");
    ASSERT_EQ(mods.size(), 2u);
    const Asn1Module& m = mods[0];
    EXPECT_EQ(m.name, "Test-Mod");
    EXPECT_TRUE(m.implicit_tags);
    // `imports` maps each symbol to the module it comes from. The object identifier after `CMIP-1`
    // is passed over, and the next group, `Other FROM M2`, starts without a separator.
    EXPECT_EQ(m.imports.at("DistinguishedName"), "CMIP-1");
    EXPECT_EQ(m.imports.at("Other"), "M2");
    const auto& t1 = m.types.at("T1");
    ASSERT_EQ(t1->kind, KIND_SEQUENCE);
    // The `...` marker does not count as a component, so four remain.
    ASSERT_EQ(t1->components.size(), 4u);
    EXPECT_TRUE(t1->components[0].optional);
    // A tag is a node of its own around the type: the named numbers `low` and `high` sit on the
    // INTEGER, reached through `inner`.
    EXPECT_EQ(t1->components[0].type->kind, KIND_TAGGED);
    EXPECT_EQ(t1->components[0].type->inner->named.size(), 2u);
    EXPECT_TRUE(t1->components[1].has_default);
    // The default is kept as its source text and not as an encoded value.
    EXPECT_EQ(t1->components[1].default_text, "'FF'H");
    EXPECT_EQ(t1->components[1].type->tag, TAG_APPL(3));
    // The EXPLICIT written at the component wins over the module's IMPLICIT TAGS.
    EXPECT_EQ(t1->components[1].type->tag_mode, TagMode::Explicit);
    // The size constraint between SET and OF does not stop it from being read as a SET OF.
    EXPECT_EQ(t1->components[2].type->kind, KIND_SET_OF);
    EXPECT_EQ(t1->components[3].type->defined_by, "a");
    const auto& t2 = m.types.at("T2");
    EXPECT_EQ(t2->components[1].type->ref_module, "CMIP-1");
    EXPECT_EQ(t2->components[3].type->univ_tag, TAG_GENTIME);
    EXPECT_EQ(mods[1].types.at("Other")->tag, TAG_PRIV(7));
}

// `line` is the line the error must report, and `message` a fragment that its text must contain.
struct BadModule {
    const char* text;
    int line;
    const char* message;
};

// No shipped modules are loaded for these cases, as the class does not build on
// `ShippedModulesTest`.
class ModuleErrors : public ::testing::TestWithParam<BadModule> {};

TEST_P(ModuleErrors, NameFileAndLine) {
    const BadModule& c = GetParam();
    try {
        parse_asn1_modules(c.text, "bad.asn1");
        // Reached when the text was accepted, since a refusal throws and skips it.
        FAIL() << "accepted: " << c.text;
    } catch (const Asn1ModuleError& e) {
        EXPECT_EQ(e.file(), "bad.asn1");
        EXPECT_EQ(e.line(), c.line) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        // `rfind` with position 0 can match at the very start only, so the message must begin with
        // file and line, as in `bad.asn1:3: `.
        EXPECT_EQ(std::string(e.what()).rfind("bad.asn1:" + std::to_string(c.line) + ": ", 0), 0u);
    }
}

const BadModule bad_modules[] = {
    {"", 1, "no module"},
    {"M DEFINITIONS ::= BEGIN\nT ::= INTEGER\n", 3, "has no END"},
    {"M DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a INTEGER,\n b }\nEND", 3, "expected a type"},
    {"M DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a INTEGER b INTEGER }\nEND", 2, "expected ','"},
    {"M DEFINITIONS ::= BEGIN\nT ::= INTEGER\nT ::= NULL\nEND", 3, "defined twice"},
    {"M DEFINITIONS ::= BEGIN\nT ::= [ x ] INTEGER\nEND", 2, "tag number"},
    {"M DEFINITIONS ::= BEGIN\nT ::= ENUMERATED\nEND", 3, "named numbers"},
    {"M DEFINITIONS ::= BEGIN\nT ::= CHOICE { }\nEND", 2, "without alternatives"},
    {"M DEFINITIONS AUTOMATIC TAGS ::= BEGIN END", 1, "AUTOMATIC"},
    {"M DEFINITIONS ::= BEGIN\n\nT ::= \"unclosed\nEND", 3, "string not closed"},
    {"M DEFINITIONS ::= BEGIN\nT ::= INTEGER (0..\n", 2, "not closed"},
    {"M DEFINITIONS ::= BEGIN\nIMPORTS A FROM B\nEND", 3, "IMPORTS without ';'"},
    {"M DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a INTEGER, a NULL }\nEND", 2, "named twice"},
    {"M DEFINITIONS ::= BEGIN\nT ::= INTEGER { a(99999999999999999999) }\nEND", 2, "too large"},
    {"M DEFINITIONS ::= BEGIN\nT ::= INTEGER # \nEND", 2, "unexpected character"},
};

INSTANTIATE_TEST_SUITE_P(ModuleParse, ModuleErrors, ::testing::ValuesIn(bad_modules));

// Adding a module with a dangling reference succeeds; `unresolved()` lists the problem afterwards.
// Type T is itself valid, and the missing component type surfaces when a value is parsed, with its
// name in the error.
TEST_F(ModuleSet, ReportsDanglingReferencesAndUnknownTypes) {
    auto& set = Asn1ModuleSet::instance();
    set.add_modules("Dangling-Test DEFINITIONS ::= BEGIN\nT ::= SEQUENCE { a Missing }\n"
                    "U ::= Loop\nLoop ::= U\nEND",
                    "dangling.asn1");
    auto problems = set.unresolved();
    bool named = false;
    // The list may hold other problems too, so the expected one is searched for and not taken by
    // position.
    for (auto& p : problems)
        named = named || p == "dangling.asn1:2: type Missing is not defined";
    EXPECT_TRUE(named);
    Asn1Type t("Dangling-Test", "T");
    ASSERT_TRUE(t.valid());
    EXPECT_TRUE(t.parse_value("", "{ a 1 }").empty());
    EXPECT_NE(t.error().find("Missing"), std::string::npos) << t.error();
    // U refers to Loop and Loop back to U, so following the references must end in an invalid type
    // and not in an endless loop.
    EXPECT_FALSE(Asn1Type("Dangling-Test", "U").valid()); // a type defined as itself
    EXPECT_FALSE(Asn1Type("No-Such-Module", "T").valid());
    EXPECT_FALSE(Asn1Type("CMIP-1", "NoSuchType").valid());
    EXPECT_FALSE(Asn1Type("CMIP-1", "SET OF").valid());
}

TEST_F(ModuleSet, ShippedModulesResolveAndAttributeTableLoads) {
    std::string error;
    ASSERT_TRUE(Asn1Type::load_default_modules(&error)) << error;
    // The module set is one shared instance, and another test adds `dangling.asn1` to it, so
    // problems from that file are let through. Any other unresolved reference fails.
    for (auto& p : Asn1ModuleSet::instance().unresolved())
        EXPECT_NE(p.find("dangling.asn1"), std::string::npos) << p;
    // The row has a name and an identifier but no type, which is refused.
    EXPECT_THROW(Asn1ModuleSet::instance().add_attribute_table("a 1.2.3\n", "attrs.txt"),
                 Asn1ModuleError);
    try {
        Asn1ModuleSet::instance().add_attribute_table("# c\na 1.2.3 M.T\nb 1.x Q.T\n", "attrs.txt");
        FAIL();
    } catch (const Asn1ModuleError& e) {
        EXPECT_EQ(e.line(), 3);
    }
}

TEST_F(TypeRegistry, KindsAndDerivedMatchingRules) {
    // `kind` is the outermost node and `base` the kind once tags are stripped. They differ in the
    // `[5] IMPLICIT SET OF INTEGER` row, whose rules 0x1F equal those of the untagged set, so the
    // matching rules follow the base kind.
    struct K {
        const char* module;
        const char* type;
        int kind;
        int base;
        unsigned long rules;
    } kinds[] = {
        {"QX-MPA-ASN1", "ManagedDNs", KIND_SET_OF, KIND_SET_OF, 0x1F},
        {"QX-MPA-ASN1", "AgentAddressTag", KIND_INTEGER, KIND_INTEGER, 3},
        {"Attribute-ASN1Module", "PerceivedSeverity", KIND_ENUMERATED, KIND_ENUMERATED, 3},
        {"CMIP-1", "REAL", KIND_REAL, KIND_REAL, 3},
        {"CMIP-1", "BOOLEAN", KIND_BOOLEAN, KIND_BOOLEAN, 3},
        {"Attribute-ASN1Module", "AdditionalText", KIND_CHAR_STRING, KIND_CHAR_STRING, 7},
        {"CMIP-1", "ObjectInstance", KIND_CHOICE, KIND_CHOICE, 7},
        {"CMIP-1", "[5] IMPLICIT SET OF INTEGER", KIND_TAGGED, KIND_SET_OF, 0x1F},
        {"CMIP-1", "OBJECT IDENTIFIER", KIND_OID, KIND_OID, 7},
    };
    for (auto& k : kinds) {
        Asn1Type t(k.module, k.type, 0);
        ASSERT_TRUE(t.valid()) << k.type << ": " << t.error();
        EXPECT_EQ(t.kind(), k.kind) << k.type;
        EXPECT_EQ(t.base_kind(), k.base) << k.type;
        EXPECT_EQ(t.derived_matching_rules(), k.rules) << k.type;
    }
    EXPECT_EQ(Asn1Type("CMIP-1", "ObjectInstance").name(), "CMIP-1.ObjectInstance");
    // A default-constructed type has no kind and no matching rules.
    EXPECT_EQ(Asn1Type().kind(), KIND_NONE);
    EXPECT_EQ(Asn1Type().derived_matching_rules(), 0u);
}

TEST_F(TypeRegistry, LookupTypeThroughTheAttributeTable) {
    Asn1Value id;
    ASSERT_TRUE(id.encode_oid(TAG_OID, Oid("2.9.3.2.7.4")));
    Asn1Type t = Asn1Type::lookup_type("attributeValue", "attributeId", id);
    ASSERT_TRUE(t.valid());
    EXPECT_EQ(t.name(), "Attribute-ASN1Module.SystemId");
    // The identifier is found under a context tag as well, so the lookup does not depend on the
    // universal OBJECT IDENTIFIER tag.
    ASSERT_TRUE(id.retag(TAG_CONT(0)));
    EXPECT_TRUE(Asn1Type::lookup_type("attributeValue", "attributeId", id).valid());
    EXPECT_FALSE(Asn1Type::lookup_type("attributeValue", "attributeId", Oid("1.2.3.99")).valid());
    // Neither an unknown identifier nor an empty value is an error to the caller; both give an
    // invalid type.
    EXPECT_FALSE(Asn1Type::lookup_type("attributeValue", "attributeId", Asn1Value()).valid());

    // Added at run time, an attribute's values in filters are read with its syntax.
    Oid added("1.3.6.1.4.1.32473.2.2.2.99.7.1");
    Asn1Type filter("CMIP-1", "CMISFilter");
    // Before the syntax is registered, `enabled` cannot be read for this attribute and the whole
    // filter is refused.
    EXPECT_TRUE(filter
                    .parse_value("", "item:equality:{globalForm:{1 3 6 1 4 1 32473 2 2 2 99 7 1},"
                                     " enabled}")
                    .empty());
    Asn1Type::add_attribute_syntax(added, "Attribute-ASN1Module", "OperationalState");
    // Other names in the first two arguments still find the type by its identifier.
    EXPECT_EQ(Asn1Type::lookup_type("v", "i", added).name(),
              "Attribute-ASN1Module.OperationalState");
    // `filter` was created before the attribute was registered, yet the same text now parses: the
    // syntax is looked up while parsing, not when the type is built.
    Asn1Value v = filter.parse_value(
        "", "item:equality:{globalForm:{1 3 6 1 4 1 32473 2 2 2 99 7 1}, enabled}");
    ASSERT_FALSE(v.empty()) << filter.error();
    EXPECT_NE(filter.format_value(v).find("enabled"), std::string::npos);
}

} // namespace
