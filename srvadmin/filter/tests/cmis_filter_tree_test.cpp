// The filter tree's text form, its child rules and the splitting of an item's text.
#include "cmis_filter_tree.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Adds a child as the editor does: appended, with its parent set.
CMISFilterTreeNode* add(CMISFilterTreeNode* parent, CMISFilterTreeNode* child) {
    // The parent link is set by hand because these tests build trees without the editor. The child
    // comes back as a plain node pointer, so a result can serve as the parent of the next call.
    child->set_parent(parent);
    parent->insert_child(child);
    return child;
}

std::string printed(CMISFilterTreeNode& node) {
    std::string out;
    // Level 0 puts the outermost line at the left margin. The text is appended to the string
    // passed in, so each call here starts with a fresh one.
    node.print_data(out, 0);
    return out;
}

TEST(CMISFilterTree, PrintsTheNestedExample) {
    CMISFilterTreeAndNode root("AND");
    add(&root, new CMISFilterTreeItemNode("item : equality : { a, 1 }"));
    auto* n = add(&root, new CMISFilterTreeNotNode("NOT"));
    auto* o = add(n, new CMISFilterTreeOrNode("OR"));
    add(o, new CMISFilterTreeItemNode("item : present : b"));
    add(&root, new CMISFilterTreeItemNode("item : present : c"));
    // Siblings are parted by a comma and a line feed, and the last one has no comma. A not has no
    // braces: its child simply stands one level (four spaces) deeper. The whole text ends without
    // a line feed.
    EXPECT_EQ(printed(root), "and : {\n"
                             "    item : equality : { a, 1 },\n"
                             "    not :\n"
                             "        or : {\n"
                             "            item : present : b\n"
                             "        },\n"
                             "    item : present : c\n"
                             "}");
}

TEST(CMISFilterTree, EmptyNotsWriteNothingAndLeaveNoSeparator) {
    CMISFilterTreeAndNode empty_and("AND");
    EXPECT_EQ(printed(empty_and), "and : {\n}");
    CMISFilterTreeOrNode empty_or("OR");
    EXPECT_EQ(printed(empty_or), "or : {\n}");

    // A not without a child prints nothing and returns 0. A not whose only child is such a not
    // counts as empty too, so both calls leave the string untouched.
    CMISFilterTreeNotNode lone("NOT");
    std::string out;
    EXPECT_EQ(lone.print_data(out, 0), 0);
    auto* inner = add(&lone, new CMISFilterTreeNotNode("NOT"));
    EXPECT_EQ(lone.print_data(out, 0), 0);
    EXPECT_EQ(out, "");
    (void)inner;

    // The set has one child, yet its text must equal that of a set with none.
    CMISFilterTreeAndNode only_not("AND");
    add(&only_not, new CMISFilterTreeNotNode("NOT"));
    EXPECT_EQ(printed(only_not), "and : {\n}");

    // Empty nots before and after the item check both sides of the separator: a comma depends on
    // what was really written, not on the number of children.
    CMISFilterTreeAndNode sandwich("AND");
    add(&sandwich, new CMISFilterTreeNotNode("NOT"));
    add(&sandwich, new CMISFilterTreeItemNode("item : present : a"));
    add(&sandwich, new CMISFilterTreeNotNode("NOT"));
    EXPECT_EQ(printed(sandwich), "and : {\n    item : present : a\n}");

    // Indentation applies to the closing brace of a nested set too.
    std::string indented;
    // Level 2 gives eight spaces, on the opening line and on the closing one.
    empty_and.print_data(indented, 2);
    EXPECT_EQ(indented, "        and : {\n        }");
}

TEST(CMISFilterTree, ChildRulesAndLookups) {
    CMISFilterTreeItemNode item("item : present : a");
    CMISFilterTreeAndNode a("AND");
    CMISFilterTreeOrNode o("OR");
    CMISFilterTreeNotNode n("NOT");
    EXPECT_EQ(item.get_allowable_children(), 0);
    EXPECT_EQ(a.get_allowable_children(), 15);
    EXPECT_EQ(o.get_allowable_children(), 15);
    EXPECT_EQ(n.get_allowable_children(), 15);
    // A not takes a single child: while empty it allows the same as the sets, and with one child
    // it allows nothing more.
    add(&n, new CMISFilterTreeItemNode("item : present : b"));
    EXPECT_EQ(n.get_allowable_children(), 0);
    EXPECT_EQ(item.get_clipboard_format(), "CMISFILTER_ITEM");
    EXPECT_EQ(n.get_clipboard_format(), "CMISFILTER_NOT");

    // Ids grow across trees; the same text is still another node.
    CMISFilterTreeItemNode twin("item : present : a");
    // The comparison relies on the order of creation, as item was made before twin.
    EXPECT_GT(twin.get_id(), item.get_id());
    EXPECT_FALSE(twin == item);

    auto* child = add(&a, new CMISFilterTreeOrNode("OR"));
    auto* grandchild = add(child, new CMISFilterTreeItemNode("item : present : c"));
    // With one child only index 0 is valid; an index on either side of the range gives null.
    EXPECT_EQ(a.get_child(-1), nullptr);
    EXPECT_EQ(a.get_child(1), nullptr);
    EXPECT_EQ(a.get_child(0), child);
    // The search goes down more than one level. A node is not its own descendent, and null or a
    // node of another tree is simply not found.
    EXPECT_TRUE(a.has_descendent(grandchild));
    EXPECT_FALSE(a.has_descendent(&a));
    EXPECT_FALSE(a.has_descendent(nullptr));
    EXPECT_FALSE(child->has_descendent(&twin));

    // Removal detaches the child without deleting it, so the test has to take ownership.
    a.remove_child(child);
    EXPECT_EQ(a.get_num_children(), 0);
    std::unique_ptr<CMISFilterTreeNode> owned(child);
    // A null child is ignored and the count stays 0.
    a.insert_child(nullptr);
    EXPECT_EQ(a.get_num_children(), 0);
}

TEST(CMISFilterTree, ChangingAMiddleChildMovesItToTheEnd) {
    CMISFilterTreeAndNode root("AND");
    add(&root, new CMISFilterTreeItemNode("item : present : a"));
    auto* middle = add(&root, new CMISFilterTreeOrNode("OR"));
    add(middle, new CMISFilterTreeItemNode("item : present : b"));
    add(&root, new CMISFilterTreeItemNode("item : present : c"));

    auto* replacement = new CMISFilterTreeNotNode("NOT");
    // The replacement takes over the parent and the children of the middle node, but not its
    // position: it was at index 1 and the new node lands at index 2, behind c. The old pointer is
    // not used after this call.
    replacement->copy_and_destroy(middle);
    EXPECT_EQ(replacement->get_parent(), &root);
    EXPECT_EQ(root.get_child(2), replacement);
    ASSERT_EQ(replacement->get_num_children(), 1);
    // The moved child must point to its new parent, or later walks up the tree would reach the
    // replaced node.
    EXPECT_EQ(replacement->get_child(0)->get_parent(), replacement);
    EXPECT_EQ(printed(root), "and : {\n"
                             "    item : present : a,\n"
                             "    item : present : c,\n"
                             "    not :\n"
                             "        item : present : b\n"
                             "}");
}

TEST(CMISFilterTree, SplitsItemTexts) {
    // Only the first comma splits attribute from value, so "x, y" stays whole, and the value ends
    // at the first closing brace, so {1} gives "{1". An attribute without braces keeps its colons
    // and quotes. Texts with missing or misplaced parts are refused and leave all four results
    // empty.
    struct Case {
        const char* text;
        bool ok;
        const char *type, *substring, *attribute, *value;
    } cases[] = {
        {"item : substrings : finalstring: { a, b }", true, "substrings", "finalstring", "a", "b"},
        {"item : present : a", true, "present", "", "a", ""},
        {"item : equality : { a, 1 }", true, "equality", "", "a", "1"},
        {"item : equality : { a, x, y }", true, "equality", "", "a", "x, y"},
        {"item : equality : { a, {1} }", true, "equality", "", "a", "{1"},
        {"item : present : globalForm:\"d\":n", true, "present", "", "globalForm:\"d\":n", ""},
        {"", false, "", "", "", ""},
        {"item", false, "", "", "", ""},
        {"item : present", false, "", "", "", ""},
        {"item { a, b } : equality : x", false, "", "", "", ""},
        {"item : equality : { a } , b", false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        CMISFilterTreeItemNode item(c.text);
        // Fresh strings for each case, so that a refused text cannot show the parts of the case
        // before it.
        std::string type, substring, attribute, value;
        EXPECT_EQ(item.parse_data(type, substring, attribute, value), c.ok) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_EQ(substring, c.substring) << c.text;
        EXPECT_EQ(attribute, c.attribute) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

} // namespace
