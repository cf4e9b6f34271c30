// Resolution of classes: inheritance, packages, properties, bindings and labels.
#include "meta/mdr_answers.h"
#include "meta/meta_repository.h"

#include <gtest/gtest.h>

namespace {

using meta::ClassDef;
using meta::MetaError;
using meta::MetaRepository;

// A diamond: leaf derives from left and right, both from base; base's attribute comes once.
const char *const kShapes = R"(DOCUMENT "Shapes"
arc OBJECT IDENTIFIER ::= { 1 3 6 1 4 1 32473 97 }
base MANAGED OBJECT CLASS CHARACTERIZED BY basePkg; CONDITIONAL PACKAGES optPkg PRESENT IF !x!;
REGISTERED AS { arc 3 1 };
left MANAGED OBJECT CLASS DERIVED FROM base; CHARACTERIZED BY leftPkg; REGISTERED AS { arc 3 2 };
right MANAGED OBJECT CLASS DERIVED FROM base; CHARACTERIZED BY rightPkg; REGISTERED AS { arc 3 3 };
leaf MANAGED OBJECT CLASS DERIVED FROM left, right; CHARACTERIZED BY leafPkg;
REGISTERED AS { arc 3 4 };
basePkg PACKAGE BEHAVIOUR baseB; ATTRIBUTES id GET; NOTIFICATIONS born;
optPkg PACKAGE ATTRIBUTES note GET-REPLACE;
leftPkg PACKAGE ATTRIBUTES l GET; ACTIONS poke;
rightPkg PACKAGE ATTRIBUTES r GET, l GET;
leafPkg PACKAGE BEHAVIOUR leafB; ATTRIBUTES own GET-REPLACE, note ADD-REMOVE; ACTIONS poke;
baseB BEHAVIOUR DEFINED AS !base!;
leafB BEHAVIOUR DEFINED AS !INDEX own!;
id ATTRIBUTE WITH ATTRIBUTE SYNTAX S.Id; REGISTERED AS { arc 7 1 };
note ATTRIBUTE WITH ATTRIBUTE SYNTAX S.Text; REGISTERED AS { arc 7 2 };
l ATTRIBUTE WITH ATTRIBUTE SYNTAX S.Id; REGISTERED AS { arc 7 3 };
r ATTRIBUTE DERIVED FROM l; REGISTERED AS { arc 7 4 };
own ATTRIBUTE DERIVED FROM r; REGISTERED AS { arc 7 5 };
poke ACTION REGISTERED AS { arc 9 1 };
born NOTIFICATION REGISTERED AS { arc 10 1 };
leaf-base NAME BINDING SUBORDINATE OBJECT CLASS leaf; NAMED BY SUPERIOR OBJECT CLASS base
    AND SUBCLASSES; WITH ATTRIBUTE id; REGISTERED AS { arc 6 1 };
base-leaf NAME BINDING SUBORDINATE OBJECT CLASS base AND SUBCLASSES; NAMED BY SUPERIOR OBJECT
    CLASS leaf; WITH ATTRIBUTE id; REGISTERED AS { arc 6 2 };
)";

// A second document reusing the first's labels.
const char *const kMore = R"(DOCUMENT "More Shapes"
twig MANAGED OBJECT CLASS DERIVED FROM "Shapes":leaf; CHARACTERIZED BY twigPkg;
REGISTERED AS { 1 3 6 1 4 1 32473 97 2 3 1 };
twigPkg PACKAGE ATTRIBUTES id GET, "Shapes":note GET;
id ATTRIBUTE WITH ATTRIBUTE SYNTAX S.Id; REGISTERED AS { 1 3 6 1 4 1 32473 97 2 7 1 };
)";

// GoogleTest builds a new fixture object for each test, so a test starts with its own repository
// and can't disturb another one.
class Shapes : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the loads because values are encoded while a document loads. Neither text
        // gives a default or initial value, so an empty encoder is enough.
        repo.set_value_encoder({});
        MetaError error;
        // "More Shapes" refers to leaf and note of "Shapes", so the document they come from is
        // loaded first. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(repo.load_text(kShapes, "shapes.gdmo", error)) << error.text();
        ASSERT_TRUE(repo.load_text(kMore, "more.gdmo", error)) << error.text();
    }
    // Keeps the repository's attribute order and drops the document name, so two different
    // attributes with the same label look alike in the result.
    std::vector<std::string> labels(const ClassDef &c) {
        std::vector<std::string> out;
        for (const auto &a : c.attributes)
            out.push_back(a.attribute->label);
        return out;
    }
    // The reference is to the repository's own object, not a copy, so it must not outlive repo.
    const ClassDef &cls(std::string_view label) {
        const ClassDef *c = repo.find_class(label);
        EXPECT_NE(c, nullptr) << label;
        return *c;
    }
    MetaRepository repo;
};

TEST_F(Shapes, InheritedAttributesComeFirstAndOnce) {
    EXPECT_EQ(labels(cls("base")), (std::vector<std::string>{"id", "note"}));
    EXPECT_EQ(labels(cls("left")), (std::vector<std::string>{"id", "note", "l"}));
    // left brings id, note and l. right then adds just r, as base's pair and the l in rightPkg are
    // already there. leafPkg adds own, while its note stays at the inherited position.
    EXPECT_EQ(labels(cls("leaf")), (std::vector<std::string>{"id", "note", "l", "r", "own"}));
    EXPECT_EQ(labels(cls("twig")), (std::vector<std::string>{"id", "note", "l", "r", "own", "id"}));
    // leaf reaches base through left and right, so this covers indirect derivation; the next check
    // fixes the direction.
    EXPECT_TRUE(cls("leaf").derives_from(cls("base")));
    EXPECT_FALSE(cls("base").derives_from(cls("leaf")));
}

TEST_F(Shapes, MandatoryAndConditionalPackagesAndProperties) {
    const ClassDef &base = cls("base");
    EXPECT_TRUE(base.attributes[0].mandatory);
    // GET in a mandatory package gives 0 and 5; below, GET-REPLACE in a conditional package gives
    // 0 and 1 without the 5.
    EXPECT_EQ(base.attributes[0].properties, (std::vector<int>{0, 5}));
    EXPECT_FALSE(base.attributes[1].mandatory); // from the conditional package
    EXPECT_EQ(base.attributes[1].properties, (std::vector<int>{0, 1}));
    // The leaf lists note again in a mandatory package: properties add up.
    const meta::ClassAttribute &note = cls("leaf").attributes[1];
    EXPECT_TRUE(note.mandatory);
    // The conditional entry in base supplies {0, 1}, and ADD-REMOVE in the mandatory leafPkg
    // supplies 2, 3 and 5. Replacing instead of merging would lose the 1.
    EXPECT_EQ(note.properties, (std::vector<int>{0, 1, 2, 3, 5}));
}

TEST_F(Shapes, SyntaxFollowsDerivedFrom) {
    const meta::AttributeDef *own = repo.find_attribute("\"Shapes\":own");
    ASSERT_NE(own, nullptr);
    // Neither own nor r states a syntax: own goes to r, r to l, and l gives S.Id, so the lookup
    // must follow two steps.
    EXPECT_EQ(own->syntax.text(), "S.Id");
    // The document writes a bare r; the stored parent label is qualified, and it is the direct
    // parent rather than l.
    EXPECT_EQ(own->derived_from, "\"Shapes\":r");
}

TEST_F(Shapes, ActionsNotificationsAndBehaviour) {
    const ClassDef &leaf = cls("leaf");
    ASSERT_EQ(leaf.actions.size(), 1u); // poke, listed twice along the way
    EXPECT_EQ(leaf.actions[0]->label, "poke");
    // born is declared once in basePkg but reaches leaf through both left and right, so duplicates
    // must be dropped here as well.
    ASSERT_EQ(leaf.notifications.size(), 1u);
    // The text is that of leafB alone, without the ! delimiters; base's behaviour is not joined to
    // it.
    EXPECT_EQ(leaf.behaviour, "INDEX own");
    EXPECT_EQ(cls("base").behaviour, "base");
}

TEST_F(Shapes, BindingsFollowAndSubclasses) {
    // leaf-base names leaf under base and every subclass of base, so under leaf too.
    auto under_leaf = repo.bindings_with_superior(cls("leaf"));
    // leaf-base matches because leaf is a subclass of base, base-leaf because it names leaf
    // itself.
    ASSERT_EQ(under_leaf.size(), 2u);
    EXPECT_EQ(under_leaf[0]->label, "leaf-base");
    EXPECT_EQ(under_leaf[1]->label, "base-leaf");
    // right matches leaf-base as a subclass of base. It doesn't derive from leaf, so base-leaf is
    // left out.
    EXPECT_EQ(repo.bindings_with_superior(cls("right")).size(), 1u);
    // base-leaf names base and its subclasses: twig is one.
    auto above_twig = repo.bindings_with_subordinate(cls("twig"));
    // leaf-base has no AND SUBCLASSES on its subordinate side, so it doesn't extend to twig
    // although twig derives from leaf.
    ASSERT_EQ(above_twig.size(), 1u);
    EXPECT_EQ(above_twig[0]->label, "base-leaf");
}

TEST_F(Shapes, LabelsQualifiedAndBare) {
    // Comparing pointers shows that both spellings lead to the same object. The bare form works as
    // twig occurs in one document.
    EXPECT_EQ(repo.find_class("twig"), repo.find_class("\"More Shapes\":twig"));
    // id is defined by both documents: the bare label names neither.
    EXPECT_EQ(repo.find_attribute("id"), nullptr);
    // The registration { arc 7 1 } is expanded through the document's arc value,
    // 1.3.6.1.4.1.32473.97, followed by 7.1.
    EXPECT_EQ(repo.find_attribute("\"Shapes\":id")->oid.dotted(), "1.3.6.1.4.1.32473.97.7.1");
    EXPECT_EQ(repo.label_of(Oid("1.3.6.1.4.1.32473.97.2.7.1")), "\"More Shapes\":id");
    EXPECT_EQ(repo.find_action(Oid("1.3.6.1.4.1.32473.97.9.1"))->label, "poke");
    EXPECT_EQ(repo.find_notification(Oid("1.3.6.1.4.1.32473.97.10.1"))->label, "born");
}

} // namespace

namespace {

// Default and initial values are encoded on load and sent in the class-information reply.
TEST(MetaValues, DefaultAndInitialValuesReachTheClassInformation) {
    MetaRepository repo;
    // Must be installed before load_text, which runs it on the value texts. A false return reports
    // the reason through error.
    repo.set_value_encoder([](const meta::Syntax &s, std::string_view text, Asn1Value &out,
                              std::string &error) {
        // The test for empty text is needed: find_first_not_of finds nothing in an empty string,
        // which would then reach stoi and throw. Signs and blanks are refused too.
        if (s.type != "Int" || text.empty() || text.find_first_not_of("0123456789") != text.npos) {
            error = "digits only";
            return false;
        }
        return out.encode_int(std::stoi(std::string(text)));
    });
    MetaError error;
    // n has both a default and an initial value and m has neither, so one reply shows both cases.
    ASSERT_TRUE(repo.load_text(R"(DOCUMENT "Valued"
c MANAGED OBJECT CLASS CHARACTERIZED BY p; REGISTERED AS { 1 3 6 1 4 1 32473 95 3 1 };
p PACKAGE ATTRIBUTES n GET-REPLACE DEFAULT VALUE 7 INITIAL VALUE 1, m GET;
n ATTRIBUTE WITH ATTRIBUTE SYNTAX V.Int; REGISTERED AS { 1 3 6 1 4 1 32473 95 7 1 };
m ATTRIBUTE WITH ATTRIBUTE SYNTAX V.Int; REGISTERED AS { 1 3 6 1 4 1 32473 95 7 2 };
)",
                               "valued.gdmo", error))
        << error.text();
    Asn1Value arg, reply;
    arg.encode_oid(TAG_OID, Oid("1.3.6.1.4.1.32473.95.3.1"));
    meta::MdrFailure failure;
    ASSERT_TRUE(meta::mdr_class_info(repo, arg, reply, failure)) << failure.text;
    Asn1Value cls, def, attrs, entry, part;
    // The && chain fixes the order of the walk: the class comes first, its definition follows, and
    // the attribute list is the component after that.
    ASSERT_TRUE(reply.first_component(cls) && reply.next_component(cls, def) &&
                reply.next_component(def, attrs));
    ASSERT_EQ(attrs.num_comps(), 2);
    ASSERT_TRUE(attrs.first_component(entry));
    std::vector<Asn1Value> parts;
    // The walk ends when part comes back empty. part is both the current position and the output,
    // so each step moves it on.
    for (entry.first_component(part); !part.empty(); entry.next_component(part, part))
        parts.push_back(part);
    // The default value is read from index 4 and the initial value from index 5, so the count is
    // asserted before indexing.
    ASSERT_EQ(parts.size(), 6u);
    std::int32_t v = 0;
    EXPECT_TRUE(parts[4].decode_int(v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(parts[5].decode_int(v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(attrs.next_component(entry, entry));
    // Cleared so that indexes 4 and 5 refer to m and not to the values collected for n.
    parts.clear();
    for (entry.first_component(part); !part.empty(); entry.next_component(part, part))
        parts.push_back(part);
    // m declares no values, yet both places are filled with NULL, which keeps the positions the
    // same for both attributes.
    EXPECT_EQ(parts[4].tag(), TAG_NULL);
    EXPECT_EQ(parts[5].tag(), TAG_NULL);
}

} // namespace
