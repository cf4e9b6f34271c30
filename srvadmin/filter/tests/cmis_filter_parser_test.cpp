// Filter texts read by the parser (and the management API's check) and printed back.
#include "cmis_filter_parser.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs filter texts through the parser and compares the printed tree, or the refusal, with a
// table. parse turns the parser's raw root pointer into an owning one, so each tree is freed with
// its test. The remaining tests look at the nodes built, the tokens, the depth bound, and
// read_cmis_filter, which wants a text to satisfy both the management API's check and the parser.
struct ParseCase {
    const char* text;
    // The printed tree; null when the parser refuses the text.
    const char* printed;
};

// The root comes back through the reference argument and outlives the parser. Each call also
// checks that the return value and the pointer agree: non-zero with a tree, zero with null.
std::unique_ptr<CMISFilterTreeNode> parse(const char* text) {
    CMISFilterParser parser(text);
    CMISFilterTreeNode* root = nullptr;
    const int ok = parser.is_cmisfilter(root);
    EXPECT_EQ(ok != 0, root != nullptr);
    return std::unique_ptr<CMISFilterTreeNode>(root);
}

TEST(CMISFilterParser, ReadsOrRefusesAndPrintsBack) {
    // Text after a complete filter is ignored, but a comma before a closing brace is refused.
    // Blanks are normalised on printing, except inside a braced value, which keeps its own: { 1 ,
    // 2 } stays as written. No blank stands before the colon after finalstring, while
    // initialstring has one.
    const ParseCase cases[] = {
        {"and : {}", "and : {\n}"},
        {"and:{}", "and : {\n}"},
        {"or:{}", "or : {\n}"},
        {"AND : {}", nullptr},
        {"or : { item : present : a , }", nullptr},
        {"and : { item : present : a", nullptr},
        {"and : { item : present : a } }", "and : {\n    item : present : a\n}"},
        {"and : {} trailing words", "and : {\n}"},
        {"not : not : item : present : a", "not :\n    not :\n        item : present : a"},
        {"item : equality : { a , 5 }", "item : equality : { a, 5 }"},
        {"item : equality : { s, { 1 , 2 } }", "item : equality : { s, { 1 , 2 } }"},
        {"item : substrings : finalstring : { a, b }", "item : substrings : finalstring: { a, b }"},
        {"item : substrings : initialstring:{a,b}", "item : substrings : initialstring : { a, b }"},
        {"item:greaterOrEqual:{x,3}", "item : greaterOrEqual : { x, 3 }"},
        {"item:lessOrEqual:{x,3}", "item : lessOrEqual : { x, 3 }"},
        {"item : equality : { attributeId globalForm : \"Rec. X.721\" : a , attributeValue "
         "globalForm : \"doc\" : v }",
         "item : equality : { attributeId globalForm:\"Rec. X.721\":a, attributeValue "
         "globalForm:\"doc\":v }"},
        {"item : equality : { a, globalForm : \"q\" }",
         "item : equality : { a, globalForm:\"q\" }"},
        {"item : present : \"d\" : a", "item : present : \"d\":a"},
        {"item : present : \"d\" a", nullptr},
        {"item : equality : { a, { 1", nullptr},
        {"item : equality : { a, }", nullptr},
        {"item : equality : { a, \"open", nullptr},
        {"item : present : \"open", nullptr},
        {"item : Equality : { a, 1 }", nullptr},
        {"item : present : :", nullptr},
        {"", nullptr},
        {"and : { and : {}, or : { not : item : present : a }, item : present : b }",
         "and : {\n    and : {\n    },\n    or : {\n        not :\n            item : present : "
         "a\n    },\n    item : present : b\n}"},
    };
    for (const ParseCase& c : cases) {
        std::unique_ptr<CMISFilterTreeNode> root = parse(c.text);
        // A refused text has no tree to print, so the case ends here.
        if (!c.printed) {
            EXPECT_EQ(root, nullptr) << c.text;
            continue;
        }
        // The assertion leaves the test on null, before the root is used.
        ASSERT_NE(root, nullptr) << c.text;
        std::string out;
        root->print_data(out, 0);
        EXPECT_EQ(out, c.printed) << c.text;
    }
}

TEST(CMISFilterParser, BuildsOperatorNodesWithTheirData) {
    std::unique_ptr<CMISFilterTreeNode> root = parse("or : { not : item : present : a, and : {} }");
    ASSERT_NE(root, nullptr);
    // The keywords are read in lower case, but the nodes carry their data in capitals.
    EXPECT_EQ(root->data(), "OR");
    ASSERT_EQ(root->get_num_children(), 2);
    CMISFilterTreeNode* n = root->get_child(0);
    EXPECT_EQ(n->get_type(), CMISFILTER_NOT);
    EXPECT_EQ(n->data(), "NOT");
    // The parser must set parent pointers as well as child lists; both are checked at two levels.
    EXPECT_EQ(n->get_parent(), root.get());
    EXPECT_EQ(n->get_child(0)->data(), "item : present : a");
    EXPECT_EQ(n->get_child(0)->get_parent(), n);
    EXPECT_EQ(root->get_child(1)->data(), "AND");
}

TEST(CMISFilterParser, LexesTokensAndPeeks) {
    CMISFilterParser p("  item\t:{\n\"a b\",x}");
    // An argument of 1 peeks: the token is returned but not consumed, so the next call gives it
    // again.
    EXPECT_EQ(p.get_next_token(1), "item");
    EXPECT_EQ(p.get_next_token(), "item");
    EXPECT_EQ(p.get_next_token(), ":");
    EXPECT_EQ(p.get_next_token(), "{");
    // A quoted string is one token that keeps its quotes and the blank inside.
    EXPECT_EQ(p.get_next_token(), "\"a b\"");
    EXPECT_EQ(p.get_next_token(), ",");
    EXPECT_EQ(p.get_next_token(), "x");
    EXPECT_EQ(p.get_next_token(), "}");
    // An empty token marks the end of the text.
    EXPECT_EQ(p.get_next_token(), "");
    // Neither the end mark nor punctuation counts as a string, which is why "item : present : :"
    // is refused in the table above.
    EXPECT_FALSE(CMISFilterParser::is_string(""));
    EXPECT_FALSE(CMISFilterParser::is_string("}"));
    EXPECT_TRUE(CMISFilterParser::is_string("\"q\""));
}

TEST(CMISFilterParser, RefusesNestingBeyondTheBound) {
    // The item counts as a level of its own: nested(2) is one not above an item.
    auto nested = [](int levels) {
        std::string text;
        for (int i = 1; i < levels; ++i)
            text += "not : ";
        return text + "item : present : a";
    };
    // 64 levels are accepted and 65 refused, the same bound as for unpacked streams.
    EXPECT_NE(parse(nested(CMISFILTER_MAX_DEPTH).c_str()), nullptr);
    EXPECT_EQ(parse(nested(CMISFILTER_MAX_DEPTH + 1).c_str()), nullptr);
    // Far deeper than any stack would take recursion for.
    std::string deep;
    // The braces are never closed, so this text would be refused at any depth. What matters is
    // that the parser returns at all instead of running out of stack.
    for (int i = 0; i < 200000; ++i)
        deep += "and:{";
    EXPECT_EQ(parse(deep.c_str()), nullptr);
}

TEST(CMISFilterParser, TheApiCheckComesFirst) {
    EXPECT_TRUE(cmis_filter_passes_api_check("and:{}"));
    EXPECT_TRUE(cmis_filter_passes_api_check("item : equality : { administrativeState, locked }"));
    EXPECT_FALSE(cmis_filter_passes_api_check("item:nonsense"));
    // The management API reads keywords in any case; the parser does not.
    EXPECT_TRUE(cmis_filter_passes_api_check("AND : {}"));
    // Passing the API's check is not enough: the parser refuses the capitals, so the result is
    // null.
    EXPECT_EQ(read_cmis_filter("AND : {}"), nullptr);
    EXPECT_NE(read_cmis_filter("and : { item : present : objectClass }"), nullptr);
    // Differs from the accepted text above by its trailing comma alone.
    EXPECT_EQ(read_cmis_filter("and : { item : present : objectClass, }"), nullptr);
    EXPECT_EQ(read_cmis_filter("not a filter"), nullptr);
}

} // namespace
