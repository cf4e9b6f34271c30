// Earlier-product names and this system's names, both ways.
#include <gtest/gtest.h>

#include "name_converters.h"

#include <string>

namespace {

std::string s(const char *p) { return p ? p : "(null)"; }

TEST(NameConverters, ConvertNamesAndBack) {
    struct Case {
        const char *name;
        const char *table;
        char is_table;
        const char *converted;
    } cases[] = {
        {"Foo.bar_x", nullptr, 0, "fupcSIGNoodotSIGNbarusrSIGNx"},
        {"a%b+c", nullptr, 0, "apctSIGNbplsSIGNc"},
        {"component.router", nullptr, 0, "typSIGNcomponentdotSIGNrouter"},
        {"bus.x", nullptr, 0, "typSIGNbusdotSIGNx"},
        // An attribute named like its table is marked; the table converts with its own marker.
        {"ifTable", "ifTable", 0, "ifTableatrSIGN"},
        {nullptr, "ifTable", 1, "ifTabletblSIGN"},
        // A quoted module name passes unchanged; the table's own part is what is compared.
        {"\"RFC1213-MIB\":ifTable", "\"RFC1213-MIB\":ifTable", 0,
         "\"RFC1213-MIB\":ifTableatrSIGN"},
        {"\"My Mod\":Index_1", nullptr, 0, "\"My Mod\":iupcSIGNndexusrSIGN1"},
        // Argument-list end markers convert to nothing.
        {"vmtq_endofargs", nullptr, 0, ""},
        {"vmtq_schema_7", nullptr, 0, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(s(cvt_kvnname2qx(c.name, c.table, c.is_table)), c.converted)
            << s(c.name) << " / " << s(c.table);
        if (c.name && *c.converted) {
            EXPECT_EQ(s(cvt_qxname2kvn(c.converted)), c.name) << c.converted;
        }
    }
}

TEST(NameConverters, MissingOrTooLongInputGivesNull) {
    const std::string long_name(256, 'a');
    const std::string long_table(249, 't');
    EXPECT_EQ(cvt_kvnname2qx(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(cvt_kvnname2qx(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(cvt_kvnname2qx(long_name.c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(cvt_kvnname2qx(nullptr, long_table.c_str(), 1), nullptr);
    EXPECT_NE(cvt_kvnname2qx(long_name.substr(1).c_str(), nullptr, 0), nullptr);
    EXPECT_EQ(cvt_qxname2kvn(nullptr), nullptr);
    EXPECT_EQ(cvt_qxname2kvn(long_name.c_str()), nullptr);
}

TEST(NameConverters, ResultsStayWithinTheirBuffer) {
    // Every character a marker: 255 input characters would give 1785; the result stops at 504
    // and one more marker.
    const std::string dots(255, '.');
    const char *r = cvt_kvnname2qx(dots.c_str(), nullptr, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(std::string(r).size(), 504u);
    EXPECT_LT(std::string(r).size(), 512u);
    // An attribute of 255 characters named like its table still fits.
    const std::string name(255, 'x');
    EXPECT_NE(cvt_kvnname2qx(name.c_str(), name.substr(0, 248).c_str(), 0), nullptr);
    EXPECT_EQ(std::string(cvt_kvnname2qx(name.c_str(), name.c_str(), 0)).size(), 255u);
}

TEST(NameConverters, ModuleNamesGiveTheirSchema) {
    struct Case {
        const char *module;
        const char *schema;
    } cases[] = {
        {"RPC Proxy - ping", "ping"},
        {"RPC Agent - mountd", "mountd"},
        {"IIMCRFC1213-MIB", nullptr},
    };
    for (const Case &c : cases) {
        std::string converted = s(cvt_kvnname2qx(c.module, nullptr, 0));
        const char *schema = cvt_module2schema(converted.c_str());
        EXPECT_EQ(s(schema), s(c.schema)) << c.module << " as " << converted;
    }
    EXPECT_EQ(cvt_module2schema(nullptr), nullptr);
}

} // namespace
