// OidNameRegistry: qualified and bare labels, reverse lookup, and registry files.
#include "vqa/oid_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class OidNameRegistryTest : public ::testing::Test {
protected:
    // The registry is shared by the whole process. Clearing it before and after each test keeps
    // labels from elsewhere out of these lookups and those added here out of other tests.
    void SetUp() override { OidNameRegistry::clear(); }
    void TearDown() override { OidNameRegistry::clear(); }

    // Folds "not found" into the empty Oid so that a lookup fits in one expectation. The two
    // cannot be confused, because add refuses to register an empty identifier.
    static Oid find(const std::string &name) {
        Oid oid;
        return OidNameRegistry::find_oid_by_name(name, oid) ? oid : Oid();
    }
};

TEST_F(OidNameRegistryTest, ResolvesQualifiedAndBareLabels) {
    const Oid node("1.3.6.1.4.1.32473.2.2.2.40.3.1");
    const Oid sys("2.9.3.2.7.4");
    ASSERT_TRUE(OidNameRegistry::add("QX Topology", "topoNode", node));
    ASSERT_TRUE(OidNameRegistry::add("Rec. X.721 | ISO/IEC 10165-2 : 1992", "systemId", sys));
    ASSERT_TRUE(
        OidNameRegistry::add("QX TORQ pkg", "widget-count", Oid("1.3.6.1.4.1.32473.2.2.2.133.1")));

    EXPECT_EQ(find("\"QX Topology\":topoNode"), node);
    // Blanks around the name and around the separating colon are skipped. The document name has a
    // colon of its own, so the separator is the one after the closing quote.
    EXPECT_EQ(find("  \"Rec. X.721 | ISO/IEC 10165-2 : 1992\" : systemId "), sys);
    EXPECT_EQ(find("systemId"), sys) << "one document defines it";
    EXPECT_EQ(find("widget-count"), Oid("1.3.6.1.4.1.32473.2.2.2.133.1"));
    // A wrong document name does not fall back to the bare label, though topoNode is registered
    // under exactly one document.
    EXPECT_TRUE(find("\"Other\":topoNode").empty());
    EXPECT_TRUE(find("nothing").empty());
    // In order: no text, an empty document name, no colon after the quote, no closing quote, and a
    // blank inside a label.
    for (const char *bad : {"", "\"\":topoNode", "\"QX Topology\"topoNode", "\"QX Topology", "a b"})
        EXPECT_TRUE(find(bad).empty()) << bad;

    std::string name;
    ASSERT_TRUE(OidNameRegistry::find_name_by_oid(sys, name));
    // The reverse lookup gives the qualified form, which can be passed to find again as it stands.
    EXPECT_EQ(name, "\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":systemId");
    EXPECT_FALSE(OidNameRegistry::find_name_by_oid(Oid("1.2.3"), name));
}

TEST_F(OidNameRegistryTest, BareLabelOfTwoDocumentsIsAmbiguous) {
    ASSERT_TRUE(OidNameRegistry::add("Doc A", "status", Oid("1.2.1")));
    ASSERT_TRUE(OidNameRegistry::add("Doc B", "status", Oid("1.2.2")));
    // Picking either of 1.2.1 and 1.2.2 would be a guess, so the bare label finds nothing until a
    // document name decides.
    EXPECT_TRUE(find("status").empty());
    EXPECT_EQ(find("\"Doc B\":status"), Oid("1.2.2"));
    // Two documents that agree on the identifier leave no doubt.
    ASSERT_TRUE(OidNameRegistry::add("Doc A", "same", Oid("1.2.3")));
    ASSERT_TRUE(OidNameRegistry::add("Doc B", "same", Oid("1.2.3")));
    EXPECT_EQ(find("same"), Oid("1.2.3"));
    // A label registered bare wins over the documents.
    ASSERT_TRUE(OidNameRegistry::add("", "status", Oid("1.2.9")));
    EXPECT_EQ(find("status"), Oid("1.2.9"));
    std::string name;
    ASSERT_TRUE(OidNameRegistry::find_name_by_oid(Oid("1.2.9"), name));
    // An entry made without a document is written back without quotes or colon.
    EXPECT_EQ(name, "status");
}

TEST_F(OidNameRegistryTest, RefusesConflictsAndMalformedNames) {
    ASSERT_TRUE(OidNameRegistry::add("Doc", "x", Oid("1.2.1")));
    EXPECT_TRUE(OidNameRegistry::add("Doc", "x", Oid("1.2.1"))) << "the same entry twice is fine";
    EXPECT_FALSE(OidNameRegistry::add("Doc", "x", Oid("1.2.2")));
    // The refused add must not have replaced the first identifier.
    EXPECT_EQ(find("\"Doc\":x"), Oid("1.2.1"));
    // Nothing that could not be written and read back gets in: an empty label, a colon in the
    // label, where it separates, a quote in the document name, which it would end, and an empty
    // identifier.
    EXPECT_FALSE(OidNameRegistry::add("Doc", "", Oid("1.2.3")));
    EXPECT_FALSE(OidNameRegistry::add("Doc", "a:b", Oid("1.2.3")));
    EXPECT_FALSE(OidNameRegistry::add("D\"oc", "y", Oid("1.2.3")));
    EXPECT_FALSE(OidNameRegistry::add("Doc", "y", Oid()));
}

TEST_F(OidNameRegistryTest, LoadsFilesOrNothingWithTheLineOfTheFault) {
    std::string dir = ::testing::TempDir() + "oidreg.XXXXXX";
    // mkdtemp replaces the X's in place, so it needs the string's own buffer, and dir holds the
    // real path afterwards.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    auto write = [&](const std::string &name, const std::string &text) {
        std::string path = dir + "/" + name;
        // The stream is a temporary and is closed at the end of this statement, so the text is on
        // disk before load_file opens it.
        std::ofstream(path) << text;
        return path;
    };
    std::string error;
    // Puts the lenient parts of the format in one file: comment and empty lines, leading blanks,
    // the braced identifier, a comment after an entry, a bare label and a CR LF line end.
    std::string good = write(
        "good.txt", "# topology labels\n"
                    "\"QX Topology\"  topoNode   1.3.6.1.4.1.32473.2.2.2.40.3.1\n"
                    "\n"
                    "   \"Rec. X.721 | ISO/IEC 10165-2 : 1992\" systemId { 2 9 3 2 7 4 }  # x\n"
                    "bareOne 1.2.3\r\n");
    ASSERT_TRUE(OidNameRegistry::load_file(good, error)) << error;
    EXPECT_EQ(find("topoNode"), Oid("1.3.6.1.4.1.32473.2.2.2.40.3.1"));
    EXPECT_EQ(find("\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":systemId"), Oid("2.9.3.2.7.4"));
    EXPECT_EQ(find("bareOne"), Oid("1.2.3"));

    struct Case {
        const char *text;
        const char *want;
    } cases[] = {
        {"newLabel 1.5.1\n\"Doc 1.2.3\n", ":2: document name without its closing quote"},
        {"newLabel 1.5.1\n\"QX Topology\" topoNode 1.2.3\n",
         ":2: \"QX Topology\":topoNode already names"},
        {"newLabel 1.5.1\nnewLabel 1.5.2\n", ":2: newLabel already names"},
        {"newLabel 1.5.1\n\n# c\n\"Doc\" lab 1.x\n", ":4: malformed object identifier \"1.x\""},
        {"\"Doc\" lab\n", ":1: object identifier missing"},
        {"\"\" lab 1.2\n", ":1: empty or malformed document name"},
        {"\"Doc\"lab 1.2\n", ":1: blank expected"},
    };
    for (const auto &c : cases) {
        std::string path = write("bad.txt", c.text);
        EXPECT_FALSE(OidNameRegistry::load_file(path, error)) << c.text;
        // rfind with position 0 asks whether the error starts with the path.
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
        EXPECT_NE(error.find(c.want), std::string::npos) << error;
        EXPECT_TRUE(find("newLabel").empty()) << "nothing of a failed file is kept";
    }
    EXPECT_FALSE(OidNameRegistry::load_file(dir + "/missing.txt", error));
    EXPECT_NE(error.find("missing.txt"), std::string::npos);
    std::remove(good.c_str());
    std::remove((dir + "/bad.txt").c_str());
    // rmdir removes only an empty directory, so both files go first.
    rmdir(dir.c_str());
}

} // namespace
