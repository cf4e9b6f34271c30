// One user value in value notation, by its type's expansion text.
#include <gtest/gtest.h>

// The management API before the X headers: Xlib defines Status as a macro.
#include "vqa/platform.h"

#include "node.h"

namespace {

TEST(EncodeAttributeValue, EachTypeGetsItsNotationAndEmptyValuesTheirDefaults) {
    struct Case {
        const char* type;
        const char* value;
        const char* out;
        bool ok;
    } cases[] = {
        {"SEQUENCE {", "{1,\"a\"}", "{1,\"a\"}", true},
        {"SET OF GraphicString", "", "", false}, // an empty structured value
        {"CHOICE {", "x 1", "x 1", true},
        {"OCTET STRING", "abc", "\"abc\"", true},
        {"INTEGER", "", "0", true},
        {"INTEGER", "42", "42", true},
        {"ENUMERATED {", "", "0", true},
        {"REAL", "1.5", "1.5", true},
        {"BOOLEAN", "", "FALSE", true},
        {"BOOLEAN", "TRUE", "TRUE", true},
        {"GraphicString", "", "\"\"", true},
        // A quote or a comma in a value is data: the quote is doubled inside the quotes.
        {"GraphicString", "say \"hi\", then", "\"say \"\"hi\"\", then\"", true},
        {"OCTET STRING", "\"", "\"\"\"\"", true},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Node::encode_attribute_value(c.type, c.value, out, true), c.ok) << c.type;
        EXPECT_EQ(out, c.out) << c.type << " " << c.value;
    }
    // A flag already cleared stays cleared.
    std::string out;
    EXPECT_FALSE(Node::encode_attribute_value("INTEGER", "3", out, false));
}

} // namespace
