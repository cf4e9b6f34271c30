// The error report's line breaking.
#include <gtest/gtest.h>

#include "main_callbacks.h"

#include <string>

namespace {

TEST(WrapReportTest, BreaksLongLinesAtBlanksThenBetweenNameParts) {
    const struct {
        const char* text;
        std::size_t columns;
        const char* wrapped;
    } cases[] = {
        {"short", 10, "short"},
        {"", 10, ""},
        {"one two three", 7, "one two\nthree"},
        {"one two three", 8, "one two\nthree"},
        {"kept\nlines", 5, "kept\nlines"},
        // A name without blanks breaks behind its parts' separators.
        {"/systemId=\"mis\"/topoNodeId=4", 20, "/systemId=\"mis\"/\ntopoNodeId=4"},
        // Nothing to break at: at the width.
        {"abcdefghij", 4, "abcd\nefgh\nij"},
        {"The MIS refused to store /systemId=name:\"127.0.0.1\"/topoNodeDBId=NULL/"
         "topoNodeId=4: Processing failure",
         40,
         "The MIS refused to store\n/systemId=name:\"127.0.0.1\"/\ntopoNodeDBId=NULL/"
         "topoNodeId=4:\nProcessing failure"},
        {"two  blanks", 4, "two\nblan\nks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_report(c.text, c.columns), c.wrapped) << c.text << " in " << c.columns;
}

} // namespace
