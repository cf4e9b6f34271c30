// Oid and DataUnit: text forms, arcs, prefixes and content-octet validation.
#include "vqa/arrays.h"
#include "vqa/data_unit.h"
#include "vqa/oid.h"

#include <gtest/gtest.h>

namespace {

// Goes by way of a vector, which carries its length, so a zero octet is kept as data.
DataUnit bytes(std::initializer_list<std::uint8_t> b) {
    return DataUnit(std::vector<std::uint8_t>(b));
}

TEST(Oid, TextFormsGiveTheSameOctets) {
    // The first two arcs share one octet, 40 * 1 + 3 = 43 = 0x2b. 32473 is 1 * 16384 + 125 * 128 +
    // 89, so it takes three groups of seven bits, 0x81 0xfd 0x59, with the high bit set on all but
    // the last.
    const DataUnit want = bytes({0x2b, 0x06, 0x01, 0x04, 0x01, 0x81, 0xfd, 0x59, 0x02});
    for (const char *text :
         {"1.3.6.1.4.1.32473.2", "1 3 6 1 4 1 32473 2", "{ 1 3 6 1 4 1 32473 2 }",
          "{1 3 6 1 4 1 32473 2}", "  1.3.6.1.4.1.32473.2 ", "1\t3 6  1 4 1 32473 2"}) {
        auto oid = Oid::parse(text);
        ASSERT_TRUE(oid) << text;
        EXPECT_EQ(oid->octets(), want) << text;
        EXPECT_EQ(Oid(text), *oid);
    }
    Oid oid("1.3.6.1.4.1.32473.2");
    EXPECT_EQ(oid.dotted(), "1.3.6.1.4.1.32473.2");
    EXPECT_EQ(oid.blank_text(), "1 3 6 1 4 1 32473 2");
    // Arcs are counted, not octets: these 8 arcs take 9 octets.
    EXPECT_EQ(oid.num_arcs(), 8u);
    EXPECT_EQ(oid.get_id(6), 32473u);
    // Indexes start at 0, so 8 is one past the end. The answer 0 could also be a real arc, so
    // num_arcs has to tell the two apart.
    EXPECT_EQ(oid.get_id(8), 0u);
}

TEST(Oid, MalformedTextGivesTheEmptyOid) {
    // Besides broken punctuation there are range faults: a single arc, a first arc above 2, a
    // second arc of 40 under 0 or 1, and 4294967296, which is one more than 32 bits hold.
    for (const char *text : {"", "1", "1..3", "1.3.", ".1.3", "3.1", "1.40", "0.40", "1.3.x",
                             "{ 1 3", "1 3 }", "-1.3", "1.4294967296", "1.3.6.1,2", "{}"}) {
        EXPECT_FALSE(Oid::parse(text)) << text;
        // parse reports failure by an empty optional, the constructor by an empty Oid.
        EXPECT_TRUE(Oid(text).empty()) << text;
    }
    EXPECT_TRUE(Oid(static_cast<const char *>(nullptr)).empty());
}

TEST(Oid, ArcsRoundTripAtTheirLimits) {
    // With 2 in front the first two arcs are joined as 80 + second, so 4294967295 - 80 makes that
    // sum exactly the largest 32-bit number. 127 and 128, and 16383 and 16384, lie on either side
    // of where an arc grows by one octet.
    const std::vector<std::vector<std::uint32_t>> cases = {{0, 0},
                                                           {0, 39},
                                                           {1, 39, 0},
                                                           {2, 0},
                                                           {2, 999, 3},
                                                           {2, 4294967295u - 80},
                                                           {1, 3, 4294967295u},
                                                           {1, 3, 127, 128, 16383, 16384}};
    for (const auto &arcs : cases) {
        Oid oid(arcs);
        ASSERT_FALSE(oid.empty());
        EXPECT_EQ(oid.arcs(), arcs);
        auto again = Oid::from_octets(oid.octets());
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, oid);
        EXPECT_EQ(Oid(oid.dotted()), oid);
    }
    // 80 + 999 = 1079 = 8 * 128 + 55, hence 0x88 0x37.
    EXPECT_EQ(Oid(std::vector<std::uint32_t>{2, 999, 3}).octets(), bytes({0x88, 0x37, 0x03}));
    EXPECT_TRUE(Oid(std::vector<std::uint32_t>{1}).empty());
    EXPECT_TRUE(Oid(std::vector<std::uint32_t>{3, 1}).empty());
}

TEST(Oid, ContentOctetsAreValidated) {
    // The 32-bit limit holds for the arc, not for the joined first number. In 90 80 80 80 4f that
    // number is 2^32 + 79, and taking off 80 leaves 4294967295, which still fits. One more does
    // not.
    struct Case {
        DataUnit octets;
        bool ok;
    } cases[] = {
        {bytes({0x2b, 0x06, 0x01}), true},
        {bytes({}), false},
        {bytes({0x2b, 0x86}), false},                               // last octet keeps its high bit
        {bytes({0x2b, 0x80, 0x01}), false},                         // leading 0x80 pads an arc
        {bytes({0x80, 0x2b}), false},                               // leading 0x80 in the first arc
        {bytes({0x2b, 0x8f, 0xff, 0xff, 0xff, 0x7f}), true},        // 4294967295
        {bytes({0x2b, 0x90, 0x80, 0x80, 0x80, 0x00}), false},       // 2^32
        {bytes({0x90, 0x80, 0x80, 0x80, 0x4f}), true},              // 2.4294967295
        {bytes({0x90, 0x80, 0x80, 0x80, 0x50}), false},             // 2.4294967296
        {bytes({0x2b, 0x81, 0x80, 0x80, 0x80, 0x80, 0x00}), false}, // six octets: past 32 bits
        {bytes({0x2b, 0xff, 0xff, 0xff, 0x7f, 0x01}), true},        // four octets, then one
        {bytes({0x2b, 0x06, 0x80, 0x01}), false},                   // padded arc after others
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Oid::from_octets(cases[i].octets).has_value(), cases[i].ok) << "case " << i;
        // valid_octets has to give the same verdict as from_octets, since callers may use either.
        EXPECT_EQ(Oid::valid_octets(cases[i].octets.data(), cases[i].octets.length()), cases[i].ok)
            << "case " << i;
    }
}

TEST(Oid, PrefixEndsOnAnArc) {
    Oid base("1.3.6.1.4.1.32473.2.2.2");
    EXPECT_TRUE(base.is_prefix_of(Oid("1.3.6.1.4.1.32473.2.2.2.40.7.5")));
    // An identifier counts as a prefix of itself, so the test is not for a strict ancestor.
    EXPECT_TRUE(base.is_prefix_of(base));
    EXPECT_FALSE(Oid("1.3.6.1.4.1.32473.2.2.2.40").is_prefix_of(base));
    // 1.3.6.1.4.1.1 is not a prefix of 1.3.6.1.4.1.129 though its octets begin those of it.
    EXPECT_FALSE(Oid("1.3.6.1.4.1.1").is_prefix_of(Oid("1.3.6.1.4.1.129")));
    // The empty Oid is a prefix of nothing, though its zero octets would match anywhere.
    EXPECT_FALSE(Oid().is_prefix_of(base));
    EXPECT_LT(Oid("1.3.6.1"), Oid("1.3.6.2"));
    // Equal identifiers must hash alike however they were spelled.
    EXPECT_EQ(hashOid(Oid("1.3.6.1")), hashOid(Oid("{ 1 3 6 1 }")));
}

TEST(DataUnit, BytesHashAndFormat) {
    EXPECT_TRUE(DataUnit(static_cast<const char *>(nullptr)).empty());
    DataUnit a("host");
    EXPECT_EQ(a.length(), 4u);
    EXPECT_EQ(a.format(), "host");
    // equiv gives 0 for equal data, as memcmp does, so it must not be read as a truth value.
    EXPECT_EQ(DataUnit::equiv(a, DataUnit(std::string("host"))), 0);
    EXPECT_NE(DataUnit::equiv(a, DataUnit("hosT")), 0);
    EXPECT_EQ(DataUnit::hash(a), DataUnit::hash(DataUnit("host", 4)));
    EXPECT_NE(DataUnit::hash(a), DataUnit::hash(DataUnit("hosu")));
    // The length is given because the text holds a zero octet, where a plain C string would end.
    DataUnit b("a\0b", 3);
    EXPECT_EQ(b.length(), 3u);
    // Data that is not all printable is written as hex pairs, while "host" above came out as text.
    EXPECT_EQ(b.format(), "61 00 62");
    b.append("c", 1);
    EXPECT_EQ(b.str(), std::string("a\0bc", 4));
}

TEST(Arrays, ResizeDiscardsOldContents) {
    OidArray ids;
    ids.append(Oid("1.3.6.1"));
    ids.resize(3);
    // Growing from one element to three does not carry the first over: all three are empty, and
    // below the 7 has become 0. Code that wants to keep its elements has to append.
    ASSERT_EQ(ids.num(), 3);
    for (const Oid &id : ids)
        EXPECT_TRUE(id.empty());
    I32Array ops;
    ops.append(7);
    ops.resize(2);
    EXPECT_EQ(ops[0], 0);
    EXPECT_EQ(ops.size(), 2u);
    Asn1ValueArray values;
    values.resize(1);
    EXPECT_TRUE(values[0].empty());
}

} // namespace
