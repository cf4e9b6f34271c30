// The keys of the tree's index of subordinates agree with the relative-name equality, and the
// tree finds, adds and deletes among many subordinates through them.
#include "mis/mo_index.h"
#include "mis/mo_tree.h"
#include "vqa/dn_text.h"

#include <gtest/gtest.h>

namespace {

Asn1Value value(Asn1Tag tag, const std::string& text) {
    Asn1Value v;
    v.encode_string(tag, text);
    return v;
}

Asn1Value integer(std::int32_t n) {
    Asn1Value v;
    v.encode_int(TAG_INT, n);
    return v;
}

Asn1Value constructed(Asn1Tag tag, std::initializer_list<Asn1Value> items) {
    Asn1Value v;
    v.start_construct(tag);
    for (const auto& i : items)
        v.add_component(i);
    return v;
}

// A primitive of this identifier octet whose length takes the long form (0x81 n).
Asn1Value long_length(std::uint8_t id, const std::string& content) {
    std::vector<std::uint8_t> bytes = {id, 0x81, static_cast<std::uint8_t>(content.size())};
    bytes.insert(bytes.end(), content.begin(), content.end());
    return Asn1Value(DataUnit(bytes));
}

Asn1Value ava(const char* oid, const Asn1Value& v) {
    Asn1Value id;
    id.encode_oid(TAG_OID, *Oid::parse(oid));
    return constructed(TAG_SEQ, {id, v});
}

Asn1Value rdn(std::initializer_list<Asn1Value> avas) {
    return constructed(TAG_SET, avas);
}

} // namespace

TEST(RdnKey, EqualKeysExactlyForEqualRelativeNames) {
    const char *a = "2.9.3.2.7.2", *b = "2.9.3.2.7.3";
    std::vector<Asn1Value> names = {
        rdn({ava(a, integer(5))}), rdn({ava(a, integer(6))}), rdn({ava(b, integer(5))}),
        rdn({ava(a, value(TAG_GRAPHSTR, "x"))}),
        rdn({ava(a, value(TAG_PRINTSTR, "x"))}), // the same text in another string type
        rdn({ava(a, value(TAG_GRAPHSTR, "y"))}), rdn({ava(a, integer(5)), ava(b, integer(6))}),
        rdn({ava(b, integer(6)), ava(a, integer(5))}), // the same AVAs in the other order
        rdn({ava(a, constructed(TAG_SET, {integer(1), value(TAG_IA5STR, "z")}))}),
        rdn({ava(a, constructed(TAG_SET, {value(TAG_GRAPHSTR, "z"), integer(1)}))}),
        rdn({ava(a, constructed(TAG_SEQ, {integer(1), integer(2)}))}),
        rdn({ava(a, constructed(TAG_SEQ, {integer(2), integer(1)}))}),
        rdn({ava(a, constructed(TAG_CONT(2), {integer(1)}))}),
        // Headers in their long forms take another path to the key than the short ones.
        rdn({ava(a, long_length(0x13, "x"))}), // "x" again, its length in two octets
        rdn({ava(a, value(TAG_GRAPHSTR, std::string(200, 'w')))}),
        rdn({ava(a, value(TAG_PRINTSTR, std::string(200, 'w')))}),
        rdn({ava(a, long_length(0x02, "\x05"))}), // 5 again: an integer's encoding differs
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = 0; j < names.size(); ++j) {
            std::string ki, kj;
            ASSERT_TRUE(mis::rdn_key(names[i], ki));
            ASSERT_TRUE(mis::rdn_key(names[j], kj));
            EXPECT_EQ(ki == kj, dn_rdn_equal(names[i], names[j])) << i << " " << j;
        }
    }
    std::string k;
    EXPECT_FALSE(mis::rdn_key(integer(1), k));
    EXPECT_FALSE(mis::rdn_key(rdn({integer(1)}), k));
}

TEST(RdnKey, TheTreeFindsAddsAndErasesAmongManySubordinates) {
    dn_add_label("logId", *Oid::parse("2.9.3.2.7.2"));
    dn_add_label("logRecordId", *Oid::parse("2.9.3.2.7.3"));
    mis::MoTree tree;
    const Oid cls = *Oid::parse("2.9.3.2.3.1");
    ASSERT_TRUE(tree.add(cls, fdn2oi("/systemId=\"h\"")));
    ASSERT_TRUE(tree.add(cls, fdn2oi("/systemId=\"h\"/logId=1")));
    for (int i = 1; i <= 2000; ++i)
        ASSERT_TRUE(
            tree.add(cls, fdn2oi("/systemId=\"h\"/logId=1/logRecordId=" + std::to_string(i))));
    EXPECT_FALSE(tree.add(cls, fdn2oi("/systemId=\"h\"/logId=1/logRecordId=7")));
    EXPECT_TRUE(tree.find(fdn2oi("/systemId=\"h\"/logId=number:1/logRecordId=number:1999")));
    mis::ManagedObject* seven = tree.find(fdn2oi("/systemId=\"h\"/logId=1/logRecordId=7"));
    ASSERT_TRUE(seven);
    EXPECT_TRUE(tree.erase(seven));
    EXPECT_FALSE(tree.find(fdn2oi("/systemId=\"h\"/logId=1/logRecordId=7")));
    EXPECT_TRUE(tree.find(fdn2oi("/systemId=\"h\"/logId=1/logRecordId=8")));
    EXPECT_TRUE(tree.add(cls, fdn2oi("/systemId=\"h\"/logId=1/logRecordId=7")));
    // Deleting the log takes its records, and their index, with it.
    EXPECT_TRUE(tree.erase(tree.find(fdn2oi("/systemId=\"h\"/logId=1"))));
    EXPECT_FALSE(tree.find(fdn2oi("/systemId=\"h\"/logId=1/logRecordId=8")));
    EXPECT_TRUE(tree.add(cls, fdn2oi("/systemId=\"h\"/logId=1")));
    EXPECT_EQ(tree.size(), 2u); // the system and the log
}
