// The tokenizer's rule on a table of texts, each cut with a sequence of separator sets.
#include "qxutil/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two lists run in step: pieces[i] is what the call with separators[i] must return, so both
// need the same length.
struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> separators; // one set per call
    std::vector<std::string> pieces;     // what each call gives
};

TEST(Tokenizer, ARunOfSeparatorsIsOneCutAndAnotherSetStartsOnTheLastSeparator) {
    const std::string mibs = "{ name : \"VEZUSNMPv2-MIB\", name : \"VEZUIF-MIB\" }";
    // In the row "x:y, z" the set ":" gives "x" and stays on the colon, "," then gives ":y" and
    // stays on the comma, and the next "," skips that and gives " z". The blank is kept because it
    // is in neither set.
    const std::vector<Case> cases = {
        {"single separators", "a b c", {" ", " ", " ", " "}, {"a", "b", "c", ""}},
        {"runs, leading and trailing", "  a \t\n b  ", {" \t\n", " \t\n", " \t\n"}, {"a", "b", ""}},
        {"empty text", "", {" ", " "}, {"", ""}},
        {"only separators", " ,, ", {" ,"}, {""}},
        {"empty fields passed over", "a\b\b\bc\b", {"\b", "\b", "\b"}, {"a", "c", ""}},
        {"the next set starts on the separator", "x:y, z", {":", ",", ","}, {"x", ":y", " z"}},
        {"a separator in both sets is skipped", "k=v;w", {"=", ";", ";"}, {"k", "=v", "w"}},
        {"the default set is white space",
         "one\ttwo\nthree",
         {" \t\n", " \t\n", " \t\n"},
         {"one", "two", "three"}},
        {"no separators: the rest at once", "a b", {"", ""}, {"a b", ""}},
        {"pieces of a supported-MIB list",
         mibs,
         {":", ",", ":", ",", ":"},
         {"{ name ", ": \"VEZUSNMPv2-MIB\"", ", name ", ": \"VEZUIF-MIB\" }", ""}},
    };
    for (const Case& c : cases) {
        // One tokenizer serves the whole row, since its position carries over from call to call.
        Tokenizer t(c.text);
        std::vector<std::string> got;
        for (const std::string& set : c.separators)
            got.push_back(t.next(set));
        EXPECT_EQ(got, c.pieces) << c.what;
    }
    // No set is passed, so the default white space applies; the two leading blanks yield no empty
    // piece.
    Tokenizer words("  first second");
    EXPECT_EQ(words.next(), "first");
    EXPECT_EQ(words.next(), "second");
    EXPECT_EQ(words.next(), "");
}

} // namespace
