// The stream of filter subtrees: its bytes, its growth, the round trip, and forged streams.
#include "bit_stream.h"
#include "cmis_filter_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Packs filter trees into a BitStream, compares the bytes with the expected layout and unpacks
// them again under a target node. A node is stored as a four-byte kind, high byte first, then for
// an item its text and a NUL, then a four-byte child count, and then the children in order.
// put_int and chain write such streams by hand, so that shapes pack would not be given can be
// tried. A refused stream must give null and leave the target without children.
std::vector<unsigned char> bytes_of(const BitStream& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    return {p, p + s.length()};
}

// Sets both directions of the link, since insert_child leaves the parent pointer to its caller.
// The parent owns the child from then on, so the tests never delete what they add.
CMISFilterTreeNode* add(CMISFilterTreeNode* parent, CMISFilterTreeNode* child) {
    child->set_parent(parent);
    parent->insert_child(child);
    return child;
}

// High byte first, as the stream stores it: 0x00000102 becomes the bytes 0, 0, 1, 2.
void put_int(std::string& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

TEST(BitStream, PacksAnAndHoldingOneItemAsTheFormatSays) {
    CMISFilterTreeAndNode root("AND");
    add(&root, new CMISFilterTreeItemNode("item : present : a"));
    BitStream s;
    ASSERT_TRUE(pack(s, &root));
    // Kind 2 (and) with one child, then kind 1 (item), whose text follows.
    std::vector<unsigned char> expected = {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1};
    for (char c : std::string("item : present : a"))
        expected.push_back(static_cast<unsigned char>(c));
    // The first zero ends the item's text; the other four are its child count of 0.
    expected.insert(expected.end(), {0, 0, 0, 0, 0});
    EXPECT_EQ(bytes_of(s), expected);

    BitStream single;
    CMISFilterTreeItemNode item("item : present : a");
    pack(single, &item);
    // Kind, 18 characters of text, NUL and child count: 27 bytes.
    EXPECT_EQ(single.length(), 4 + 18 + 1 + 4);
    BitStream empty_and;
    CMISFilterTreeAndNode a("AND");
    pack(empty_and, &a);
    EXPECT_EQ(empty_and.length(), 8);
    BitStream nothing;
    // A null tree counts as packed and writes no bytes.
    EXPECT_TRUE(pack(nothing, nullptr));
    EXPECT_EQ(nothing.length(), 0);
}

TEST(BitStream, GrowsInStepsAndKeepsLongStrings) {
    BitStream s;
    EXPECT_EQ(s.capacity(), 200);
    // Fifty integers of four bytes fill the 200 bytes exactly, so growth must wait for the next
    // byte stored.
    for (int i = 0; i < 50; ++i)
        s.store(i);
    EXPECT_EQ(s.capacity(), 200);
    s.store('x');
    EXPECT_EQ(s.capacity(), 400);
    const std::string longer(1000, 'q');
    ASSERT_TRUE(s.store(longer.c_str()));
    EXPECT_EQ(s.length(), 201 + 1001);
    // The 1202 bytes in use are rounded up to the next multiple of 200.
    EXPECT_EQ(s.capacity(), 1400);
    // A null string succeeds but adds nothing, not even a NUL.
    EXPECT_TRUE(s.store(static_cast<const char*>(nullptr)));
    EXPECT_EQ(s.length(), 1202);

    // The stream carries no type marks, so values must be read in the order and with the types in
    // which they were stored.
    BitStream back(s.data(), s.length());
    for (int i = 0; i < 50; ++i) {
        int v = -1;
        ASSERT_TRUE(back.get(v));
        EXPECT_EQ(v, i);
    }
    char c = 0;
    ASSERT_TRUE(back.get(c));
    EXPECT_EQ(c, 'x');
    std::string text;
    ASSERT_TRUE(back.get(text));
    EXPECT_EQ(text, longer);
    // Nothing is left to read, so the next get must fail.
    EXPECT_FALSE(back.get(c));

    BitStream negative;
    negative.store(-2);
    BitStream n2(negative.data(), negative.length());
    int v = 0;
    ASSERT_TRUE(n2.get(v));
    EXPECT_EQ(v, -2);
    negative.clear();
    EXPECT_EQ(negative.length(), 0);
    EXPECT_EQ(negative.capacity(), 200);
}

TEST(BitStream, UnpackRebuildsKindsTextsAndOrderWithNewIds) {
    CMISFilterTreeOrNode root("OR");
    add(&root, new CMISFilterTreeItemNode(""));
    auto* n = add(&root, new CMISFilterTreeNotNode("NOT"));
    add(n, new CMISFilterTreeItemNode("item : equality : { a, 1 }"));
    add(&root, new CMISFilterTreeAndNode("AND"));
    BitStream s;
    ASSERT_TRUE(pack(s, &root));

    CMISFilterTreeAndNode target("AND");
    // The target already has a child, so the copy has to be appended at index 1.
    add(&target, new CMISFilterTreeItemNode("item : present : x"));
    BitStream in(s.data(), s.length());
    CMISFilterTreeNode* copy = unpack(in, &target);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(target.get_child(1), copy);
    EXPECT_EQ(copy->get_parent(), &target);
    // Equality of nodes goes by id, so a copy that kept the old id would count as the same node.
    EXPECT_NE(copy->get_id(), root.get_id());
    EXPECT_EQ(copy->data(), "OR");
    ASSERT_EQ(copy->get_num_children(), 3);
    EXPECT_EQ(copy->get_child(0)->data(), "");
    EXPECT_EQ(copy->get_child(1)->data(), "NOT");
    EXPECT_EQ(copy->get_child(1)->get_child(0)->data(), "item : equality : { a, 1 }");
    EXPECT_EQ(copy->get_child(1)->get_child(0)->get_parent(), copy->get_child(1));
    EXPECT_EQ(copy->get_child(2)->get_type(), CMISFILTER_AND);
    // Equal printed text compares the two trees as a whole, beyond the nodes picked out above.
    std::string a, b;
    root.print_data(a, 0);
    copy->print_data(b, 0);
    EXPECT_EQ(a, b);

    // The first reader has used up its stream, so a new one is needed to show that a null parent
    // alone is refused.
    BitStream again(s.data(), s.length());
    EXPECT_EQ(unpack(again, nullptr), nullptr);
}

// Kind 8 (not) with a count of 2, then an empty and and an empty or. A not node that has a child
// allows no more in the editor, but unpack follows the recorded count.
TEST(BitStream, ANotRecordedWithTwoChildrenComesBackWithTwo) {
    std::string raw;
    put_int(raw, 8);
    put_int(raw, 2);
    put_int(raw, 2);
    put_int(raw, 0);
    put_int(raw, 4);
    put_int(raw, 0);
    BitStream s(raw.data(), static_cast<int>(raw.size()));
    CMISFilterTreeAndNode target("AND");
    CMISFilterTreeNode* n = unpack(s, &target);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->get_num_children(), 2);
}

// Writes levels - 1 nots of one child each and an empty and at the bottom: chain(3) gives the
// integers 8, 1, 8, 1, 2, 0.
std::string chain(int levels) {
    std::string raw;
    for (int i = 1; i < levels; ++i) {
        put_int(raw, 8);
        put_int(raw, 1);
    }
    put_int(raw, 2);
    put_int(raw, 0);
    return raw;
}

TEST(BitStream, ForgedStreamsAreRefusedWhole) {
    std::string good;
    {
        CMISFilterTreeAndNode root("AND");
        add(&root, new CMISFilterTreeItemNode("item : present : a"));
        add(&root, new CMISFilterTreeOrNode("OR"));
        BitStream s;
        pack(s, &root);
        good.assign(s.data(), static_cast<size_t>(s.length()));
    }
    struct Case {
        const char* what;
        std::string raw;
    };
    std::vector<Case> cases;
    // The valid stream has 43 bytes (8 for the and, 27 for the item, 8 for the or). It is cut at
    // each length from 0 to 42, so the complete stream is not among the cases.
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"truncated", good.substr(0, cut)});
    {
        std::string no_nul;
        put_int(no_nul, 1);
        no_nul += "item : present : a";
        cases.push_back({"string without its NUL", no_nul});
    }
    {
        std::string huge;
        put_int(huge, 2);
        // The largest positive count, with a single eight-byte child behind it.
        put_int(huge, 0x7fffffff);
        put_int(huge, 2);
        put_int(huge, 0);
        cases.push_back({"huge count", huge});
        std::string negative;
        put_int(negative, 4);
        // Reads back as -1 in a signed integer.
        put_int(negative, 0xffffffff);
        cases.push_back({"negative count", negative});
        std::string over;
        put_int(over, 2);
        put_int(over, 2);
        put_int(over, 2);
        put_int(over, 0);
        cases.push_back({"count beyond the bytes left", over});
    }
    // One level above the bound; the same chain at exactly the bound is accepted at the end of
    // this test.
    cases.push_back({"deep", chain(CMISFILTER_MAX_DEPTH + 1)});
    cases.push_back({"very deep", chain(100000)});
    {
        // The first child is valid and the second has kind 16, so what was already built must be
        // dropped as well.
        std::string unknown;
        put_int(unknown, 2);
        put_int(unknown, 2);
        put_int(unknown, 1);
        unknown += std::string("item : present : a") + '\0';
        put_int(unknown, 0);
        put_int(unknown, 16);
        put_int(unknown, 0);
        cases.push_back({"unknown kind below", unknown});
        std::string zero;
        put_int(zero, 0);
        put_int(zero, 0);
        cases.push_back({"kind 0", zero});
        std::string mask;
        // 3 is item and and together: a valid mask, but not one kind.
        put_int(mask, 3);
        put_int(mask, 0);
        cases.push_back({"kind 3", mask});
    }
    for (const Case& c : cases) {
        // A new target for each case, so that a child left by one cannot show up in the next.
        CMISFilterTreeAndNode target("AND");
        BitStream s(c.raw.data(), static_cast<int>(c.raw.size()));
        EXPECT_EQ(unpack(s, &target), nullptr) << c.what << " (" << c.raw.size() << " bytes)";
        EXPECT_EQ(target.get_num_children(), 0) << c.what;
    }

    CMISFilterTreeAndNode target("AND");
    std::string deepest = chain(CMISFILTER_MAX_DEPTH);
    BitStream s(deepest.data(), static_cast<int>(deepest.size()));
    EXPECT_NE(unpack(s, &target), nullptr);
}

TEST(BitStream, ClipboardFormatsNameTheFourKinds) {
    const std::pair<const char*, int> cases[] = {
        {"CMISFILTER_ITEM", 1}, {"CMISFILTER_AND", 2}, {"CMISFILTER_OR", 4}, {"CMISFILTER_NOT", 8}};
    for (const auto& [name, kind] : cases) {
        CMISFilterTreeNodeType k{};
        ASSERT_TRUE(get_type_from_clipboard_format(name, k)) << name;
        EXPECT_EQ(k, kind);
    }
    // Preset so that the last check can show that a failed lookup leaves the output alone. Names
    // must match in full and in case.
    CMISFilterTreeNodeType k = CMISFILTER_OR;
    EXPECT_FALSE(get_type_from_clipboard_format(nullptr, k));
    EXPECT_FALSE(get_type_from_clipboard_format("cmisfilter_and", k));
    EXPECT_FALSE(get_type_from_clipboard_format("CMISFILTER", k));
    EXPECT_EQ(k, CMISFILTER_OR);
}

} // namespace
