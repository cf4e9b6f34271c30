/*
 * Checks the Debug channels, their list by name, and the message catalogues that DebugI18n takes
 * its texts from. Most tests give a channel a temporary file, print through it and compare the
 * whole file with the expected text, so output that should have been suppressed shows up as well.
 * The open catalogue and the current set number are static members shared by the DebugI18n
 * channels, which is why the catalogue tests have a fixture that resets them.
 */
#include "vqa/catalog.h"
#include "vqa/debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A channel writing into a temporary file, read back as text.
struct Captured {
    // The file from tmpfile disappears when closed. Tests declare this object before the channel
    // that writes to it, so the channel is destroyed first and does not outlive its file.
    FILE* f = tmpfile();
    ~Captured() { fclose(f); }
    std::string text() {
        // Buffered output has to be flushed before the same stream is repositioned and read.
        fflush(f);
        std::string out;
        rewind(f);
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        return out;
    }
};

TEST(Debug, PrintsOnlyWhileOn) {
    Captured cap;
    Debug ch("test_debug_onoff", false, cap.f);
    ch.print("hidden %d\n", 1);
    ch << "hidden too";
    ch.on();
    ch.print("shown %d %s\n", 2, "x");
    ch << "value " << 42 << std::endl;
    ch.off();
    ch.print("hidden again\n");
    EXPECT_EQ(cap.text(), "shown 2 x\nvalue 42\n");
}

TEST(Debug, SwitchedByNameIncludingSeveralOfOneName) {
    Captured cap;
    Debug a("test_debug_named", false, cap.f);
    DebugI18n b("test_debug_named", false, cap.f);
    Debug other("test_debug_other", false, cap.f);
    // With two channels of one name, find gives the one constructed first, while set_by_name
    // switches both, whichever class they are.
    EXPECT_EQ(Debug::find("test_debug_named"), &a);
    EXPECT_TRUE(Debug::set_by_name("test_debug_named", true));
    EXPECT_TRUE(a.is_on());
    EXPECT_TRUE(b.is_on());
    EXPECT_FALSE(other.is_on());
    EXPECT_FALSE(Debug::set_by_name("no_such_channel", true));
    // The library's own channels are there from the start.
    EXPECT_NE(Debug::find("vqa_error"), nullptr);
    EXPECT_NE(Debug::find("vqa_exceptions"), nullptr);
}

TEST(Debug, ChannelLeavesTheListWhenDestroyed) {
    {
        Debug temp("test_debug_temp");
        EXPECT_NE(Debug::find("test_debug_temp"), nullptr);
    }
    EXPECT_EQ(Debug::find("test_debug_temp"), nullptr);
}

TEST(Debug, LongTextIsWrittenWhole) {
    Captured cap;
    Debug ch(cap.f);
    // With the brackets the output is 5002 characters, so formatting into a smaller fixed buffer
    // would cut it and fail the comparison.
    std::string big(5000, 'q');
    ch.print("<%s>", big.c_str());
    EXPECT_EQ(cap.text(), "<" + big + ">");
}

// The catalogue qx_vqatest.cat is built from tests/nls/qx_vqatest.msg into QX_NLS_DIR.
struct Catalogue : ::testing::Test {
    // Both settings are static, so without this reset a catalogue or set number chosen in one test
    // would carry over into the next.
    void TearDown() override {
        DebugI18n::set_catalog(nullptr, 0);
        DebugI18n::catalog_set = 1;
    }
};

TEST_F(Catalogue, MessageCatalogFallsBackToDefaults) {
    MessageCatalog missing("qx_no_such_catalogue.cat");
    EXPECT_FALSE(missing.is_open());
    EXPECT_STREQ(missing.get(51, 1, "default"), "default");

    MessageCatalog cat("qx_vqatest.cat");
    // The checks below need the open catalogue, so the test stops here and shows the directory
    // searched.
    ASSERT_TRUE(cat.is_open()) << "QX_NLS_DIR=" << MessageCatalog::directory();
    EXPECT_STREQ(cat.get(51, 1, "default"), "Catalogue says %s\n");
    EXPECT_STREQ(cat.get(7, 3, "default"), "Set seven");
    EXPECT_STREQ(cat.get(51, 99, "missing number"), "missing number");
    EXPECT_STREQ(cat.get(8, 1, "missing set"), "missing set");

    // Without QX_NLS_DIR the directory is under the installation root.
    std::string nls = getenv("QX_NLS_DIR") ? getenv("QX_NLS_DIR") : "";
    unsetenv("QX_NLS_DIR");
    setenv("QX_HOME", "/opt/qxhome", 1);
    EXPECT_EQ(MessageCatalog::directory(), "/opt/qxhome/lib/nls");
    unsetenv("QX_HOME");
    if (!nls.empty())
        setenv("QX_NLS_DIR", nls.c_str(), 1);

    // A path opens the file itself.
    MessageCatalog by_path(cat.path().c_str());
    EXPECT_TRUE(by_path.is_open());
}

TEST_F(Catalogue, DebugI18nUsesTheCatalogueTextOrTheDefault) {
    Captured cap;
    DebugI18n ch("test_i18n", true, cap.f);

    // No catalogue: every message prints its default text.
    EXPECT_FALSE(DebugI18n::set_catalog("qx_no_such_catalogue.cat", 0));
    // Message numbers are looked up in this set, so number 1 below means message 1 of set 51.
    DebugI18n::catalog_set = 51;
    ch.print(1, "Default %s\n", "one");

    ASSERT_TRUE(DebugI18n::set_catalog("qx_vqatest.cat", 0));
    ch.print(1, "Default %s\n", "two");       // catalogue text
    ch.print(5, "Not in it %d\n", 5);         // missing number
    // A catalogue text whose conversions differ from the default's would read the arguments as the
    // wrong types, so the default has to be used.
    ch.print(2, "Safe %s\n", "three");        // catalogue conversions differ: default
    // The set number is consulted at each print: number 1 no longer gives the text of set 51,
    // though the channel and catalogue are unchanged.
    DebugI18n::catalog_set = 7;
    ch.print(1, "Other set\n");
    ch.off();
    ch.print(1, "Off %s\n", "x");
    EXPECT_EQ(cap.text(), "Default one\nCatalogue says two\nNot in it 5\nSafe three\nOther set\n");
}

} // namespace
