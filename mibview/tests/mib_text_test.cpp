// How the browser cuts repository answers, behaviour texts and names, case by case.
#include "mib_text.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

// indexPairs takes the names after INDEX two at a time and keeps the second of each two;
// indexWords lists them all up to a terminator. In the second row a and b give b, then
// CREATEDELETEATT and x give x, although indexWords has already stopped before x. A name left
// without a partner gives nothing.
TEST(MibText, ReadsIndexNamesPairwiseAtConstructionAndWordByWordOnDemand) {
    struct Case {
        const char* behaviour;
        Words pairs, words;
    } cases[] = {
        {"INDEX a, b, c, d, CREATEDELETEATT", {"b", "d"}, {"a", "b", "c", "d"}},
        // A terminator in the first place of a pair is passed over like any first piece.
        {"INDEX a b CREATEDELETEATT x y", {"b", "x"}, {"a", "b"}},
        {"MULTIPLEINSTANCES INDEX\n ifIndex ifIndex;\nENDMULTIPLEINSTANCES",
         {"ifIndex"},
         {"ifIndex", "ifIndex"}},
        // Escapes: dropped at construction, kept on demand.
        {"INDEX x a\\_b", {"a_b"}, {"x", "a\\_b"}},
        {"INDEX x a\\\\b", {"a\\b"}, {"x", "a\\\\b"}},
        {"no index here", {}, {}},
        {"ENDMULTIPLEINSTANCES", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mibtext::indexPairs(c.behaviour), c.pairs) << c.behaviour;
        EXPECT_EQ(mibtext::indexWords(c.behaviour), c.words) << c.behaviour;
    }
    EXPECT_EQ(mibtext::augmentedClass("MULTIPLEINSTANCES AUGMENTS  ifEntry; INDEX"), "ifEntry");
    EXPECT_EQ(mibtext::augmentedClass("INDEX a b"), "");
}

// isEditable wants replace as a whole word in exact case. Blanks, tabs, line ends and commas part
// words, but a hyphen does not, so get-replace is one other word.
TEST(MibText, FindsTheReplaceWordAndTheAlarmRecordClasses) {
    for (const char* yes : {"get, replace", "replace", "get\treplace\n", "x ,,replace"}) {
        EXPECT_TRUE(mibtext::isEditable(yes)) << yes;
    }
    for (const char* no : {"get", "replaced", "REPLACE", "get-replace", ""}) {
        EXPECT_FALSE(mibtext::isEditable(no)) << no;
    }
    // A name must begin with qxInternet and also end with AlarmRecord; nothing need stand between
    // the two, as the last row shows.
    struct Case {
        const char* name;
        bool alarm;
    } cases[] = {{"qxInternetLinkAlarmRecord", true},
                 {"qxInternetX", false},
                 {"qxInternetLinkRecord", false},
                 {"myInternetAlarmRecord", false},
                 {"qxInternetA", false},
                 {"qxInternetAlarmRecord", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(mibtext::isAlarmRecordClass(c.name), c.alarm) << c.name;
    }
}

TEST(MibText, CutsDocumentNamesAndSupportedMibs) {
    EXPECT_EQ(mibtext::documentName("name : \"VEZUIF-MIB\""), "VEZUIF-MIB");
    // The name lies between the first two quotes, so three quotes in a row give an empty one and
    // QX MDR is not reached.
    EXPECT_EQ(mibtext::documentName("\"\"\"QX MDR\""), "");
    EXPECT_EQ(mibtext::documentName("nothing quoted"), "");
    EXPECT_EQ(mibtext::supportedMibs("{ name : \"VEZUSNMPv2-MIB\", name : \"VEZUIF-MIB\" }"),
              (Words{"SNMPv2-MIB", "IF-MIB"}));
    // A name that does not begin with VEZU is left out of the list, not shown unchanged.
    EXPECT_EQ(mibtext::supportedMibs("{ name : \"QX MDR\", name : \"VEZUIF-MIB\" }"),
              (Words{"IF-MIB"}));
    EXPECT_EQ(mibtext::supportedMibs("{ name : \"Other\" }"), Words{});
    EXPECT_EQ(mibtext::supportedMibs("{}"), Words{});
    EXPECT_EQ(mibtext::supportedMibs(""), Words{});
    // A bare VEZU name gives an empty shown name rather than a read past its end.
    EXPECT_EQ(mibtext::supportedMibs("{ name : \"VEZU\" }"), Words{""});
}

TEST(MibText, OrdersOidTextsByLengthThenBytes) {
    // The first text has 15 characters and the second 16, so arc 2 sorts before arc 10. By bytes
    // alone the order would turn round, since 1 is less than 2.
    EXPECT_LT(mibtext::oidCompare("1.3.6.1.2.1.2.2", "1.3.6.1.2.1.10.7"), 0);
    EXPECT_LT(mibtext::oidCompare("1.3.6.1.2.1.2.2.1.9", "1.3.6.1.2.1.2.2.1.10"), 0);
    EXPECT_GT(mibtext::oidCompare("1.3.6.1.2.1.2.2.1.8", "1.3.6.1.2.1.2.2.1.7"), 0);
    EXPECT_EQ(mibtext::oidCompare("1.3", "1.3"), 0);
    EXPECT_EQ(mibtext::bracedOid("1.3.6.1"), "{1 3 6 1}");
    EXPECT_EQ(mibtext::labelOf("\"VEZUIF-MIB\":ifIndex"), "ifIndex");
    EXPECT_EQ(mibtext::labelOf("ifIndex"), "");
}

TEST(MibText, NamesTheProxyAgentOfADeviceAndCommunity) {
    EXPECT_EQ(mibtext::proxyAgentName("router7", ""), "router7");
    EXPECT_EQ(mibtext::proxyAgentName("router7", "vintor"), "router7");
    EXPECT_EQ(mibtext::proxyAgentName("router7", "c"), "router7_c");
    // Only the exact default community goes without a suffix: Vintor with a capital is another
    // community.
    EXPECT_EQ(mibtext::proxyAgentName("router 7", "Vintor"), "router 7_Vintor");
    // The default is a setting.
    EXPECT_EQ(mibtext::proxyAgentName("router7", "public", "public"), "router7");
    EXPECT_EQ(mibtext::proxyAgentObjectName("\"alpha\"", "router7_c"),
              "/systemId=name:\"alpha\"/internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}"
              "/cmipsnmpProxyAgentId=\"router7_c\"");
    // An address look-up is tried for at least two dots and no lower-case letter. The last row
    // holds a byte above 127, which is negative where char is signed and must still not pass for a
    // lower-case letter.
    struct Case {
        const char* device;
        bool lookup;
    } cases[] = {{"10.1.2.3", true},  {"10.1.2", true},   {"10.1", false},
                 {"10.1.2.x", false}, {"10.1.2.X", true}, {"router.lab.net", false},
                 {"", false},         {"1.2.3\xe9", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(mibtext::looksLikeAddress(c.device), c.lookup) << c.device;
    }
    EXPECT_EQ(mibtext::stripQuotes("\"dev\""), "dev");
    EXPECT_EQ(mibtext::stripQuotes("\"\"dev\"\""), "\"dev\"");
    // A lone quote is both the first and the last character: stripping must not take it twice, and
    // addQuotes below counts it as the opening one.
    EXPECT_EQ(mibtext::stripQuotes("\""), "");
    EXPECT_EQ(mibtext::addQuotes("dev"), "\"dev\"");
    EXPECT_EQ(mibtext::addQuotes("\"dev"), "\"dev\"");
    EXPECT_EQ(mibtext::addQuotes("\""), "\"\"");
    EXPECT_EQ(mibtext::firstWord("  dev  two"), "dev");
    EXPECT_FALSE(mibtext::hasWord("   "));
    // A quote or backslash would change where a quoted name ends; control characters, DEL among
    // them, are refused too.
    for (const char* bad : {"a\"b", "a\\b", "a\tb", "a\nb", "a\x7f"}) {
        EXPECT_FALSE(mibtext::quotable(bad)) << bad;
    }
    EXPECT_TRUE(mibtext::quotable("router-1.lab"));
}

TEST(MibText, WrapsLongMessageLinesAtBlanksAndSlashes) {
    struct Case {
        const char* text;
        std::size_t width;
        const char* wrapped;
    };
    // The last blank or slash that fits ends the line. A blank gives way to the line break, while
    // a slash stays before it: at width 5, /a=1/ is exactly full. With neither in reach the text
    // is cut at the width, as abcdefghij is at 4.
    const Case cases[] = {
        {"short", 10, "short"},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"/a=1/b=2/c=3", 5, "/a=1/\nb=2/\nc=3"},
        {"abcdefghij", 4, "abcd\nefgh\nij"},
        {"kept\nline breaks", 20, "kept\nline breaks"},
        {"", 5, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mibtext::wrapLines(c.text, c.width), c.wrapped) << c.text;
    }
    // No line of a long name is longer than the width, and nothing of it is lost.
    const std::string name(300, 'x');
    const std::string text = "Derivation /" + name + "/y failed";
    const std::string wrapped = mibtext::wrapLines(text, 90);
    std::size_t longest = 0, from = 0;
    for (std::size_t at; (at = wrapped.find('\n', from)) != std::string::npos; from = at + 1) {
        longest = std::max(longest, at - from);
    }
    // The loop measures only lines that end in a break; the rest after the last one starts at from
    // and is measured here.
    EXPECT_LE(std::max(longest, wrapped.size() - from), 90u);
    std::string joined = wrapped;
    joined.erase(std::remove(joined.begin(), joined.end(), '\n'), joined.end());
    // Taking out the breaks restores the text only because none replaced a blank: here they fall
    // after a slash or inside the long name.
    EXPECT_EQ(joined, text);
}

} // namespace
