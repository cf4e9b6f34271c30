// The header's rules: the types menu's columns, glyph file names, the kinds and type changes.
#include <gtest/gtest.h>

#include "graphapi/qx_topo_platform.h"
#include "header.h"

#include <cstdlib>
#include <string>

namespace {

// Checks the rules behind the types menu: how many columns it needs, which file holds a type's
// glyph, and which types may replace or accompany each other. The column count rounds up but never
// falls below one, so 41 types need two columns and an empty menu still has one. The kind rules
// read the types remembered in the single QXTopoPlatform instance, so these must be registered
// before any question is asked.
TEST(HeaderRules, MenuColumnsHoldAtMostFortyTypes) {
    EXPECT_EQ(type_menu_columns(0), 1);
    EXPECT_EQ(type_menu_columns(39), 1);
    EXPECT_EQ(type_menu_columns(40), 1);
    EXPECT_EQ(type_menu_columns(41), 2);
    EXPECT_EQ(type_menu_columns(80), 2);
    EXPECT_EQ(type_menu_columns(81), 3);
}

TEST(HeaderRules, GlyphFilesStayInTheGlyphDirectory) {
    ::setenv("QX_HOME", "/x", 1);
    EXPECT_EQ(glyph_file("Array"), "/x/glyphs/Array.pm");
    // A refused name yields an empty string, not a path.
    for (const char* bad : {"", "../etc/passwd", ".hidden", "a/b"})
        EXPECT_EQ(glyph_file(bad), "") << bad;
    ::unsetenv("QX_HOME");
    // Without QX_HOME the built-in directory is used.
    EXPECT_EQ(glyph_file("Array"), "/opt/DOVEvozu/qx/glyphs/Array.pm");
}

TEST(HeaderRules, KindsAndTypeChanges) {
    QXTopoPlatform& p = QXTopoPlatform::instance();
    p.remember_type("Device", {});
    p.remember_type("Router", {{"Device"}, {}, {}});
    p.remember_type("Link", {});
    p.remember_type("Array", {});
    p.remember_type("Bus", {});
    // Device stands in the second list here, which does not make Monitor a device; Router has it
    // in the first and becomes one.
    p.remember_type("Monitor", {{}, {"Device"}, {}});
    p.remember_type("Container", {{}, {"Device"}, {}});

    EXPECT_EQ(type_kind("Router"), "device");
    EXPECT_EQ(type_kind("Link"), "link");
    EXPECT_EQ(type_kind("Array"), "array");
    EXPECT_EQ(type_kind("Monitor"), "monitor");
    EXPECT_EQ(type_kind("Container"), "container");
    EXPECT_EQ(type_kind("NoSuchType"), "");

    EXPECT_TRUE(is_legal_type_change("Device", "Router"));
    EXPECT_TRUE(is_legal_type_change("Device", "Device"));
    EXPECT_FALSE(is_legal_type_change("Device", "Container"));
    EXPECT_FALSE(is_legal_type_change("Container", "Device"));

    // Link goes with Array and with Bus, yet Array and Bus together are mixed, so the rule cannot
    // be checked by comparing each type with Link alone.
    EXPECT_FALSE(is_mixed_kinds({"Link", "Array"}));
    EXPECT_FALSE(is_mixed_kinds({"Link", "Bus"}));
    EXPECT_FALSE(is_mixed_kinds({"Device", "Router"}));
    EXPECT_TRUE(is_mixed_kinds({"Device", "Link"}));
    EXPECT_TRUE(is_mixed_kinds({"Container", "Device"}));
    EXPECT_TRUE(is_mixed_kinds({"Array", "Bus"}));
}

} // namespace
