// The object browser's rules of text: the derivation of a name's subordinates, the label of a
// node, and the check of a dropped value.
// gtest before the X headers, whose macros (None, Bool) it would meet.
#include <gtest/gtest.h>

#include "browser.h"
#include "browser_dnd.h"

#include <cstdint>
#include <string>

namespace {

TEST(BrowserText, DerivesTheDirectSubordinatesWithAnOptionalFilter) {
    EXPECT_EQ(browser_derivation("/systemId=name:\"h\"", nullptr), "/systemId=name:\"h\"/*");
    EXPECT_EQ(browser_derivation("/systemId=name:\"h\"/", nullptr), "/systemId=name:\"h\"/*");
    EXPECT_EQ(browser_derivation("", nullptr), "/*");
    EXPECT_EQ(browser_derivation("a=b", ""), "a=b/*");
    EXPECT_EQ(browser_derivation("a=b", "and:{}"), "a=b/*/CMISFilter(and:{})");
}

TEST(BrowserText, LabelsANodeByItsLastNameOutsideQuotes) {
    const struct {
        const char* name;
        const char* label;
    } cases[] = {
        {"/systemId=name:\"h\"/logId=7", "logId=7"},
        {"logId=7", "logId=7"},
        // A '/' inside a quoted value does not cut.
        {"a=b/agentId=id:\"x/y\"", "agentId=id:\"x/y\""},
        {"agentId=id:\"x/y\"", "agentId=id:\"x/y\""},
        // A name ending in '/' shows whole, unless a quoted '/' stands in it.
        {"a=b/", "a=b/"},
        {"a=\"x/y\"/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser_node_label(c.name), c.label) << c.name;
}

TEST(BrowserText, TakesOnlyOneWholeSerialFromADrop) {
    const std::uint32_t sent = 42;
    std::uint32_t got = 0;
    EXPECT_TRUE(browser_drop_serial("BROWSER_TYPE", &sent, 4, 8, got));
    EXPECT_EQ(got, 42u);
    const char bytes[8] = {};
    EXPECT_FALSE(browser_drop_serial("BROWSER_TYPE", bytes, 8, 8, got)); // a pointer's length
    EXPECT_FALSE(browser_drop_serial("BROWSER_TYPE", bytes, 3, 8, got));
    EXPECT_FALSE(browser_drop_serial("BROWSER_TYPE", bytes, 4, 32, got));
    EXPECT_FALSE(browser_drop_serial("MEMBER_SHOW_TYPE", bytes, 4, 8, got));
    EXPECT_FALSE(browser_drop_serial("BROWSER_TYPE", nullptr, 4, 8, got));
}

} // namespace
