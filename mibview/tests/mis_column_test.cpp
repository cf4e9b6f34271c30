// MisColumn against the client's own syntaxes: values staged in an image without a session are
// read back through the column, typed texts written through it.
#include "mis_column.h"

#include "vqa/image.h"
#include "vqa/syntax.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives the tests the loaded schema and a short way from a staged value to the text a column
// shows. Each call of shown has its own column and image, so no value is carried from one row to
// the next.
class MisColumnTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, because the columns take their kinds and
    // labels from the schema loaded here.
    static void SetUpTestSuite() {
        vqa_schema::ensure_loaded();
        std::string error;
        ASSERT_TRUE(vqa_schema::load_documents(MIBCOLUMN_TEST_DOCUMENTS, error)) << error;
    }
    // The column's text of a value staged from `text` in form `form`.
    static std::string shown(const char* attribute, const std::string& text, unsigned long form = 0,
                             int element = -1) {
        MisColumn column("\"VEZUIF-MIB\"", attribute, "path", "ifEntry", 1);
        column.setElementIndex(element);
        Image image;
        std::string name = column.getName();
        // An empty text in form 0 stages nothing, so those rows test a column whose image has no
        // value. EXPECT is used because ASSERT returns without a value and cannot stand in a
        // function that returns a string.
        if (!text.empty() || form != 0) {
            EXPECT_TRUE(image.set_str(DataUnit(name), DataUnit(text), REPLACE, form))
                << image.get_error_string();
        }
        // getConvert returns a pointer into a buffer that the next conversion overwrites; the
        // std::string made on return keeps its own copy.
        return column.getConvert(&image);
    }
};

TEST_F(MisColumnTest, SyntaxKindsComeFromTheAttributeSyntax) {
    struct Case {
        const char* attribute;
        int kind;
    } cases[] = {
        {"\"VEZUIF-MIB\":ifPhysAddress", MisColumn::hardware_address},
        {"\"VEZUIF-MIB\":ifLastChange", MisColumn::time_ticks},
        {"\"MIBCOLUMN-TEST\":testIpAddress", MisColumn::ip_address},
        {"\"VEZUIF-MIB\":ifDescr", MisColumn::octets},
        {"\"VEZUIF-MIB\":ifInOctets", MisColumn::plain},
        {"\"VEZUIF-MIB\":noSuchAttribute", MisColumn::plain},
    };
    for (const Case& c : cases) {
        // The document and class given here match nothing, so the kind must come from the
        // qualified attribute name. An attribute the schema lacks falls back to plain.
        MisColumn column("doc", c.attribute, "path", "cls", 0);
        EXPECT_EQ(column.getKind(), c.kind) << c.attribute;
        EXPECT_TRUE(column.getLabels().empty()) << c.attribute;
    }
}

TEST_F(MisColumnTest, ValuesShowAsTheirSyntaxReads) {
    // Time ticks are hundredths of a second: 6183 is 61.83 seconds, hence 1 min 1.83 sec, and
    // 4294967295 is the largest 32-bit count. An address of three octets instead of four is shown
    // in hex. Octets read as text up to a NUL, so 61 00 62 shows a, but a leading NUL or the byte
    // ff turns the whole value to hex. A number without a label, such as 42, shows as itself.
    struct Case {
        const char* attribute;
        std::string staged;
        unsigned long form;
        const char* text;
    } cases[] = {
        {"\"VEZUIF-MIB\":ifLastChange", "0", 0, "0 days 0 hr 0 min 0.00 sec"},
        {"\"VEZUIF-MIB\":ifLastChange", "6183", 0, "0 days 0 hr 1 min 1.83 sec"},
        {"\"VEZUIF-MIB\":ifLastChange", "8640000", 0, "1 days 0 hr 0 min 0.00 sec"},
        {"\"VEZUIF-MIB\":ifLastChange", "4294967295", 0, "497 days 2 hr 27 min 52.95 sec"},
        {"\"VEZUIF-MIB\":ifPhysAddress", "0x0800201a2b3c", 36, "0800201A2B3C"},
        {"\"VEZUIF-MIB\":ifPhysAddress", "", 0, ""},
        {"\"MIBCOLUMN-TEST\":testIpAddress", "\\10\\1\\2\\3", 4, "10.1.2.3"},
        {"\"MIBCOLUMN-TEST\":testIpAddress", "\\0\\0\\0\\0", 4, "0.0.0.0"},
        {"\"MIBCOLUMN-TEST\":testIpAddress", "\\10\\1\\2", 4, "0A0102"},
        {"\"VEZUIF-MIB\":ifDescr", "abc", 0, "abc"},
        {"\"VEZUIF-MIB\":ifDescr", "0x6162ff", 36, "6162FF"},
        {"\"VEZUIF-MIB\":ifDescr", "0x0041", 36, "0041"},
        {"\"VEZUIF-MIB\":ifDescr", "0x610062", 36, "a"},
        {"\"VEZUIF-MIB\":ifDescr", "", 0, ""},
        {"\"VEZUIF-MIB\":ifAdminStatus", "1", 0, "up"},
        {"\"VEZUIF-MIB\":ifAdminStatus", "2", 0, "down"},
        {"\"VEZUIF-MIB\":ifAdminStatus", "42", 0, "42"},
        {"\"VEZUIF-MIB\":ifInOctets", "77", 0, "77"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shown(c.attribute, c.staged, c.form), c.text)
            << c.attribute << " staged " << c.staged;
}

TEST_F(MisColumnTest, EnumerationLabelsAreReadLineByLine) {
    MisColumn status("\"VEZUIF-MIB\"", "\"VEZUIF-MIB\":ifAdminStatus", "p", "ifEntry", 1);
    // ASSERT stops the test here if labels are lacking, since the lines below index up to 6.
    ASSERT_EQ(status.getLabels().size(), 7U);
    EXPECT_EQ(status.getLabels()[0]->label, "up");
    EXPECT_EQ(status.getLabels()[0]->number, "1");
    EXPECT_EQ(status.getLabels()[6]->label, "lowerLayerDown");

    using Labels = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(mibcolumn::enumLabels("INTEGER {\nup(1),\ndown(2),\n}"),
              (Labels{{"up", "1"}, {"down", "2"}}));
    // Leading blanks go, a trailing blank stays.
    EXPECT_EQ(mibcolumn::enumLabels("INTEGER {\n  testing (3)\n}"), (Labels{{"testing ", "3"}}));
    // Labels are looked for on the lines after the first, so a syntax written on one line gives
    // none.
    EXPECT_TRUE(mibcolumn::enumLabels("INTEGER { up(1) }").empty());
    // The blank line is passed over, but b(2) behind the empty brackets yields no label.
    EXPECT_EQ(mibcolumn::enumLabels("INTEGER {\n\na(1),\n()\nb(2)\n"), (Labels{{"a", "1"}}));
}

TEST_F(MisColumnTest, TypedTextsBecomeTheSyntaxValueForm) {
    // value and form are what valueText makes of the typed text, and shownAfter is what the column
    // reads back. A label becomes its number, a typed number stays, and empty pieces between the
    // dots of an address are dropped.
    struct Case {
        const char* attribute;
        const char* typed;
        const char* value;
        unsigned long form;
        const char* shownAfter;
    } cases[] = {
        {"\"VEZUIF-MIB\":ifAdminStatus", "up", "1", 0, "up"},
        {"\"VEZUIF-MIB\":ifAdminStatus", "5", "5", 0, "dormant"},
        {"\"VEZUIF-MIB\":ifPhysAddress", "0800201A2B3C", "0x0800201A2B3C", 36, "0800201A2B3C"},
        {"\"MIBCOLUMN-TEST\":testIpAddress", "10.1.2.3", "\\10\\1\\2\\3", 4, "10.1.2.3"},
        {"\"MIBCOLUMN-TEST\":testIpAddress", ".10..1.2.3.", "\\10\\1\\2\\3", 4, "10.1.2.3"},
        {"\"VEZUIF-MIB\":ifLastChange", "6183", "6183", 0, "0 days 0 hr 1 min 1.83 sec"},
        {"\"VEZUIF-MIB\":ifDescr", "eth0", "eth0", 0, "eth0"},
    };
    for (const Case& c : cases) {
        MisColumn column("\"VEZUIF-MIB\"", c.attribute, "p", "ifEntry", 1);
        auto [value, form] = column.valueText(c.typed);
        EXPECT_EQ(value, c.value) << c.attribute;
        EXPECT_EQ(form, c.form) << c.attribute;
        Image image;
        ASSERT_TRUE(column.convertString(&image, c.typed)) << image.get_error_string();
        // The image is new for each row, so a count of one shows that convertString staged this
        // value and nothing else.
        EXPECT_EQ(image.num_staged(), 1);
        EXPECT_STREQ(column.getConvert(&image), c.shownAfter) << c.attribute;
    }
    MisColumn column("\"VEZUIF-MIB\"", "\"VEZUIF-MIB\":ifMtu", "p", "ifEntry", 1);
    Image image;
    // A text the syntax cannot take is reported by the return value.
    EXPECT_FALSE(column.convertString(&image, "not a number"));
}

TEST_F(MisColumnTest, ElementsNamesAndTheSharedBuffer) {
    const char* entry = "\"MIBCOLUMN-TEST\":testGroupEntryId";
    std::string value = "{ vacmSecurityModel 3, vacmSecurityName \"alice\" }";
    // Elements count from 0 and are shown without their name, and a quoted one without its quotes;
    // the default of -1 asks for the whole value.
    EXPECT_EQ(shown(entry, value, 0, 0), "3");
    EXPECT_EQ(shown(entry, value, 0, 1), "alice");
    // Beyond the last element: an empty text.
    EXPECT_EQ(shown(entry, value, 0, 2), "");

    // An index component the class has no attribute for is that element of the naming
    // attribute, the naming path's last label; the image keeps no error from the look-up.
    MisColumn component("\"MIBCOLUMN-TEST\"", entry, "testGroupTableId|testGroupEntryId",
                        "testGroupEntry", 0);
    component.setDisplayName("vacmSecurityName");
    component.setElementIndex(1);
    Image row;
    // The value is staged under testGroupEntryId alone, so vacmSecurityName is not found by name
    // and element 1 of the naming attribute answers instead. Element 0 would give 3.
    ASSERT_TRUE(row.set_str(DataUnit("testGroupEntryId"), DataUnit(value)));
    EXPECT_STREQ(component.getConvert(&row), "alice");
    EXPECT_FALSE(row.has_error()) << row.get_error_string();

    MisColumn descr("\"VEZUIF-MIB\"", "\"VEZUIF-MIB\":ifDescr", "p", "ifEntry", 0);
    // getName drops the document part that getAttribute keeps, and this short name is the one
    // values are staged under.
    EXPECT_EQ(descr.getName(), "ifDescr");
    EXPECT_EQ(descr.getAttribute(), "\"VEZUIF-MIB\":ifDescr");
    EXPECT_FALSE(descr.isEditable());
    MisColumn mtu("\"VEZUIF-MIB\"", "\"VEZUIF-MIB\":ifMtu", "p", "ifEntry", 1);
    Image image;
    ASSERT_TRUE(image.set_str(DataUnit("ifDescr"), DataUnit("lo")));
    ASSERT_TRUE(image.set_str(DataUnit("ifMtu"), DataUnit("1500")));
    const char* first = descr.getConvert(&image);
    const char* second = mtu.getConvert(&image);
    // This compares the addresses, not the texts: both calls return the same buffer, so first no
    // longer reads lo once mtu is converted. A caller that needs two values must copy the first.
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "1500");

    // A display name replaces the attribute for the syntax and the label; old labels stay.
    MisColumn renamed("\"VEZUIF-MIB\"", "\"VEZUIF-MIB\":ifAdminStatus", "p", "ifEntry", 1);
    renamed.setDisplayName("\"VEZUIF-MIB\":ifLastChange");
    // Unlike the name taken from the attribute at construction, a display name is returned whole,
    // with its document part.
    EXPECT_EQ(renamed.getName(), "\"VEZUIF-MIB\":ifLastChange");
    EXPECT_EQ(renamed.getKind(), MisColumn::time_ticks);
    EXPECT_EQ(renamed.getLabels().size(), 7U);
}

} // namespace
