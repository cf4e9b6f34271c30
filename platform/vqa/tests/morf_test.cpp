// Morf and Syntax without a MIS: the text forms the tools write and cut (value notation, the
// backslash-decimal and "0x" octet forms, bare strings), lists and their members, expansions
// with named numbers, and a declared coder.
#include "vqa/coder_data.h"
#include "vqa/dn_text.h"
#include "vqa/morf.h"
#include "vqa/oid_registry.h"
#include "vqa/platform.h"
#include "vqa/syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// IMPLICIT TAGS lets a member's tag replace the tag of its type, so count is encoded under [1]
// alone. DistinguishedName comes from CMIP-1, so this text cannot stand by itself.
const char* const test_module = R"(
MORF-TEST DEFINITIONS IMPLICIT TAGS ::= BEGIN
IMPORTS DistinguishedName FROM CMIP-1;
IpAddress ::= [APPLICATION 0] IMPLICIT OCTET STRING (SIZE (4))
Status ::= INTEGER { up(1), down(2), testing(3) }
Pair ::= SEQUENCE { name [0] GraphicString, count [1] INTEGER }
Pairs ::= SEQUENCE OF Pair
Names ::= SET OF DistinguishedName
Id ::= OBJECT IDENTIFIER
Ids ::= SEQUENCE OF Id
END
)";

class MorfTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. The schema goes in before the module that imports from it,
    // and Asn1ModuleSet is a single instance, so what one case declares there is still seen by the
    // next.
    static void SetUpTestSuite() {
        vqa_schema::ensure_loaded();
        Asn1ModuleSet::instance().add_modules(test_module, "morf_test");
    }
};

TEST_F(MorfTest, ReadsAndWritesOctetsInEachForm) {
    Syntax ip(DataUnit("MORF-TEST.IpAddress"));
    ASSERT_TRUE(ip.valid()) << ip.get_error_string();
    struct Case {
        const char* text;
        // The second field is the form handed to set_str: 4 goes with backslash-decimal, 36 with
        // "0x". The digits after a backslash are decimal, so \10 is the octet 0x0a and all three
        // texts give 0a 01 02 03.
        unsigned long form;
    } cases[] = {{"\\10\\1\\2\\3", 4}, {"0x0A010203", 36}, {"0x0a010203", 36}};
    for (const auto& c : cases) {
        Morf m(ip);
        ASSERT_TRUE(m.set_str(DataUnit(c.text), c.form)) << c.text << ": " << m.get_error_string();
        EXPECT_EQ(m.get_str(4).str(), "\\10\\1\\2\\3");
        EXPECT_EQ(m.get_str(36).str(), "0x0a010203");
        EXPECT_EQ(m.get_str(0).str(), std::string("\x0a\x01\x02\x03", 4)); // raw octets
        // The implicit tag stands in place of the OCTET STRING tag, so it is the one the value
        // shows.
        EXPECT_EQ(m.get_value().tag(), TAG_APPL(0));
    }
    for (const char* bad : {"\\300", "\\", "10.1.2.3", "0x0", "0xZZ"}) {
        Morf m(ip);
        EXPECT_FALSE(m.set_str(DataUnit(bad), bad[0] == '0' ? 36 : 4)) << bad;
        EXPECT_NE(m.get_error_type(), 0);
        // A refused text must leave nothing half read behind in the Morf.
        EXPECT_FALSE(m.has_value());
    }
}

TEST_F(MorfTest, TakesStringsBareAndAsValueNotation) {
    Syntax text(DataUnit("QX-MPA-ASN1.NetworkSAP"));
    Morf bare(text, DataUnit("host:5100"));
    EXPECT_EQ(bare.get_str(0).str(), "host:5100");
    EXPECT_EQ(bare.get_str(MORF_NOTATION).str(), "\"host:5100\"");
    Morf quoted(text, DataUnit("\"host:5100\""));
    // The quotes belong to the notation and not to the content, so both texts encode to the same
    // value.
    EXPECT_EQ(quoted.get_value(), bare.get_value());
    Morf empty(text);
    // Through set_str an empty text is a value of its own, a string of length zero. The
    // constructor checked at the end of this test takes it differently.
    ASSERT_TRUE(empty.set_str(DataUnit(""), 0));
    EXPECT_TRUE(empty.has_value());
    EXPECT_EQ(empty.get_str(0).str(), "");
    // A text given to the constructor empty stands for no value.
    EXPECT_FALSE(Morf(text, DataUnit()).has_value());
}

TEST_F(MorfTest, WritesAnIdentifierOnItsOwnAsItsLabel) {
    // The registry is reached through static functions, so no Morf has to be told of the label.
    ASSERT_TRUE(OidNameRegistry::add("MORF TEST", "widgetCount", Oid("1.3.6.1.4.1.32473.9.1")));
    Syntax id(DataUnit("MORF-TEST.Id"));
    ASSERT_TRUE(id.valid()) << id.get_error_string();
    Morf known(id);
    ASSERT_TRUE(known.set_str(DataUnit("{1 3 6 1 4 1 32473 9 1}"), 0));
    // Form 0 looks the identifier up and writes document and label. Feeding that text back below
    // shows that the written form can be read again, while MORF_NOTATION keeps to the numbers.
    EXPECT_EQ(known.get_str(0).str(), "\"MORF TEST\":widgetCount");
    Morf back(id);
    ASSERT_TRUE(back.set_str(known.get_str(0), 0)) << back.get_error_string();
    EXPECT_EQ(back.get_value(), known.get_value());
    EXPECT_EQ(known.get_str(MORF_NOTATION).str(), "{ 1 3 6 1 4 1 32473 9 1 }");

    Morf unknown(id);
    // This differs from the registered identifier in its last arc only, 2 for 1, so no label is
    // found and form 0 falls back to the numbers.
    ASSERT_TRUE(unknown.set_str(DataUnit("{1 3 6 1 4 1 32473 9 2}"), 0));
    EXPECT_EQ(unknown.get_str(0).str(), "{ 1 3 6 1 4 1 32473 9 2 }");
    // Inside a structure the numbers stay.
    Morf list(Syntax(DataUnit("MORF-TEST.Ids")));
    // The outer braces are the list and the inner ones its single identifier. It is the registered
    // one, so the numbers written back are not due to a missing label.
    ASSERT_TRUE(list.set_str(DataUnit("{ {1 3 6 1 4 1 32473 9 1} }"), 0)) << list.get_error_string();
    EXPECT_EQ(list.get_str(0).str(), "{ { 1 3 6 1 4 1 32473 9 1 } }");
}

TEST_F(MorfTest, RefusesAFilterThatDoesNotRead) {
    Syntax construct(DataUnit("\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":discriminatorConstruct"),
                     Platform::def_platform);
    ASSERT_TRUE(construct.valid()) << construct.get_error_string();
    Morf good(construct);
    // An "or" with no operands is a complete filter, so even the strict form takes it.
    EXPECT_TRUE(good.set_str(DataUnit("or:{}"), MORF_STRICT)) << good.get_error_string();
    EXPECT_TRUE(good.get_value());
    Morf bad(construct);
    EXPECT_FALSE(bad.set_str(DataUnit("item:nonsense"), MORF_STRICT));
    EXPECT_NE(bad.get_error_type(), 0);
    // The error is cleared first, so that the next check is about the value alone: it is still
    // missing after the refusal.
    bad.reset_error();
    EXPECT_FALSE(bad.get_value());
}

TEST_F(MorfTest, SplitsListsIntoNamedMembers) {
    Syntax pairs(DataUnit("MORF-TEST.Pairs"));
    Morf m(pairs, DataUnit("{ { name \"a\", count 1 }, { name \"b\", count 2 } }"));
    ASSERT_TRUE(m.has_value()) << m.get_error_string();
    EXPECT_TRUE(m.is_list());
    EXPECT_FALSE(m.is_choice());
    // split_array opens one level only. The two elements are whole pairs, and each has to be split
    // again to reach its name and count.
    MorfArray elements = m.split_array();
    ASSERT_EQ(elements.num(), 2);
    EXPECT_EQ(elements[1].get_str(0).str(), "{ name \"b\", count 2 }");
    EXPECT_EQ(elements[1].get_member_names(), (std::vector<std::string>{"name", "count"}));
    MorfArray parts = elements[1].split_array();
    ASSERT_EQ(parts.num(), 2);
    EXPECT_EQ(parts[0].get_member_name().str(), "name");
    // Cut out on its own, the string is written bare as b, though within its pair it was written
    // "b" with quotes.
    EXPECT_EQ(parts[0].get_str(0).str(), "b");
    EXPECT_EQ(parts[1].get_str(0).str(), "2");
    EXPECT_FALSE(parts[0].is_list());
    // Splitting something that is not a list gives an empty array, so a caller can descend without
    // asking is_list first.
    EXPECT_TRUE(parts[0].split_array().empty());

    // Members back into a value of the element's syntax.
    Syntax pair(DataUnit("MORF-TEST.Pair"));
    // The way back from split_array: the members are put together under the syntax given. Equal
    // values show that the [0] and [1] tags survived both steps.
    Morf rebuilt(pair, parts);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.get_error_string();
    EXPECT_EQ(rebuilt.get_value(), elements[1].get_value());
}

TEST_F(MorfTest, WritesExpansionsTheToolsCutIntoLines) {
    Syntax status(DataUnit("MORF-TEST.Status"));
    // get writes the name of the type, expansion one step of its definition.
    EXPECT_EQ(status.get(0).str(), "MORF-TEST.Status");
    EXPECT_EQ(status.expansion(0).get(0).str(),
              "INTEGER {\n    up(1),\n    down(2),\n    testing(3)\n}");
    Syntax names(DataUnit("MORF-TEST.Names"));
    // Only one step is opened, so DistinguishedName stays a name here.
    EXPECT_EQ(names.expansion(0).get(0).str(), "SET OF DistinguishedName");
    EXPECT_TRUE(names.is_set());
    Syntax ip(DataUnit("MORF-TEST.IpAddress"));
    // The SIZE constraint is not part of the expansion text. IMPLICIT is written here, where the
    // module spells it out, but not for count below, which takes it from the module's default.
    EXPECT_EQ(ip.expansion(0).get(0).str(), "[APPLICATION 0] IMPLICIT OCTET STRING");
    Syntax pair(DataUnit("MORF-TEST.Pair"));
    EXPECT_TRUE(pair.is_list());
    EXPECT_EQ(pair.member(DataUnit("count")).expansion(0).get(0).str(), "[1] INTEGER");
    // An unknown member gives a Syntax that is not valid, so the result has to be checked before
    // use.
    EXPECT_FALSE(pair.member(DataUnit("none")).valid());
    Syntax pairs(DataUnit("MORF-TEST.Pairs"));
    // For a SEQUENCE OF, member 0 is the type of the elements.
    EXPECT_EQ(pairs.member(0).get(0).str(), "MORF-TEST.Pair");
    EXPECT_FALSE(Syntax(DataUnit("MORF-TEST.NoSuchType")).valid());
}

// The coder the MIS manager tool declares for managed names: names joined by ",".
class DnSetCoder : public CoderData {
public:
    using CoderData::CoderData;
    // Cuts the text at commas, turns each name into an identifier value and collects them in a
    // SET. One name that does not convert fails the whole text before morf is touched. An empty
    // text skips the loop and stores an empty SET.
    bool set_str(Morf& morf, const DataUnit& text, unsigned long) override {
        Asn1Value set;
        set.start_construct(TAG_SET);
        std::string t = text.str();
        std::size_t start = 0;
        // The test is <= so that a trailing comma is noticed: for "a," start becomes 2, the size
        // of the text, and the loop runs once more with an empty piece.
        while (!t.empty() && start <= t.size()) {
            std::size_t comma = t.find(',', start);
            std::string piece = t.substr(start, comma == std::string::npos ? comma : comma - start);
            // Drops the blanks after a comma. A piece of blanks only becomes empty, because
            // find_first_not_of then gives npos and erase takes everything.
            piece.erase(0, piece.find_first_not_of(' '));
            Asn1Value oi = name2oi(DataUnit(piece));
            if (oi.empty())
                return false;
            Asn1Value rdns = oi;
            // The elements of the SET are stored under the plain SEQUENCE tag. get_str puts TAG_DN
            // back before it calls oi2name, so the two have to change together.
            rdns.retag(TAG_SEQ);
            set.add_component(rdns);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return morf.set_value(set);
    }
    DataUnit get_str(Morf& morf, unsigned long) override {
        std::string out;
        for (const auto& e : morf.split_array()) {
            Asn1Value v = e.get_value();
            v.retag(TAG_DN);
            out += oi2name(v).str() + ",";
        }
        // Every name was followed by a comma, so the last one is cut off. Without names there is
        // none, and pop_back on an empty string is undefined.
        if (!out.empty())
            out.pop_back();
        return DataUnit(out);
    }
};

TEST_F(MorfTest, ReadsAndWritesThroughADeclaredCoder) {
    dn_set_local_system("coderhost");
    DnSetCoder coder(Platform::def_platform);
    ASSERT_TRUE(Syntax::declare(DataUnit("MORF-TEST.Names"), &coder, Platform::def_platform));
    // Built after the declaration, so that it picks up the coder.
    Syntax names(DataUnit("MORF-TEST.Names"));
    EXPECT_EQ(names.coder(), &coder);
    Morf m(names);
    ASSERT_TRUE(m.set_str(DataUnit("/systemId=\"a\", /systemId=\"b\""), 0)) << m.get_error_string();
    // The blank after the comma is gone and each value has gained "name:", so the text was made
    // anew from the value and not kept from the input.
    EXPECT_EQ(m.get_str(0).str(), "/systemId=name:\"a\",/systemId=name:\"b\"");
    EXPECT_FALSE(m.set_str(DataUnit("/noSuchLabel=1"), 0));
    // DnSetCoder only returns false and sets no error itself, yet the Morf has to report one.
    EXPECT_NE(m.get_error_type(), 0);
    // A null coder takes the declaration back. This has to happen before the test returns, since
    // the module set outlives the coder, which is a local object.
    Syntax::declare(DataUnit("MORF-TEST.Names"), nullptr);
    EXPECT_EQ(Syntax(DataUnit("MORF-TEST.Names")).coder(), nullptr);
}

} // namespace
