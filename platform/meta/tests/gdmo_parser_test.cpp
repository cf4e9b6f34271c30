// The GDMO subset: what it reads, and where it reports a fault in a document.
#include "meta/gdmo_parser.h"
#include "meta/meta_repository.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using meta::MetaError;
using meta::MetaRepository;

// A small document whose templates use every construct of the subset.
const char *const kGood = R"(-- a comment
DOCUMENT "Good Doc";
base OBJECT IDENTIFIER ::= { iso(1) 3 6 1 4 1 32473 99 1 }

thing MANAGED OBJECT CLASS
    DERIVED FROM root;
    CHARACTERIZED BY thingPackage;
    CONDITIONAL PACKAGES extraPackage PRESENT IF !asked for!;
REGISTERED AS { base 3 2 };

root MANAGED OBJECT CLASS
    CHARACTERIZED BY rootPackage;
REGISTERED AS { base 3 1 };

rootPackage PACKAGE
    ATTRIBUTES rootId GET;
REGISTERED AS { base 4 1 };

thingPackage PACKAGE
    BEHAVIOUR thingBehaviour, inline BEHAVIOUR DEFINED AS #a ! inside, "quoted"#;
    ATTRIBUTES
        count GET-REPLACE REPLACE-WITH-DEFAULT DEFAULT VALUE 7 INITIAL VALUE 1,
        names GET ADD-REMOVE DEFAULT VALUE { "a", "b" } PERMITTED VALUES Test-Module.Names,
        rootId GET;
    ACTIONS reset;
    NOTIFICATIONS changed;

extraPackage PACKAGE
    ATTRIBUTES count REPLACE;

thingBehaviour BEHAVIOUR DEFINED AS !Counts things.
INDEX count!;

rootId ATTRIBUTE WITH ATTRIBUTE SYNTAX Test-Module.Id; MATCHES FOR EQUALITY;
REGISTERED AS { base 7 1 };
count ATTRIBUTE DERIVED FROM rootId; MATCHES FOR EQUALITY, ORDERING; REGISTERED AS { base 7 2 };
names ATTRIBUTE WITH ATTRIBUTE SYNTAX Test-Module.Names; REGISTERED AS { 1 3 6 1 4 1 32473 99 1 7 3 };

thing-root NAME BINDING
    SUBORDINATE OBJECT CLASS thing AND SUBCLASSES;
    NAMED BY SUPERIOR OBJECT CLASS root;
    WITH ATTRIBUTE count;
    CREATE WITH-REFERENCE-OBJECT;
REGISTERED AS { base 6 1 };

reset ACTION MODE CONFIRMED; WITH INFORMATION SYNTAX Test-Module.Id;
    WITH REPLY SYNTAX Test-Module.Names; REGISTERED AS { base 9 1 };
changed NOTIFICATION WITH INFORMATION SYNTAX Test-Module.Id AND ATTRIBUTE IDS a b;
REGISTERED AS { base 10 1 };
)";

// Only the parser runs here, with no repository to resolve references, so labels such as
// Test-Module need not exist anywhere. The checks compare what was written, not what it leads to.
TEST(GdmoParser, ReadsEveryConstructOfTheSubset) {
    meta::gdmo::ParsedDocument doc;
    MetaError error;
    ASSERT_TRUE(meta::gdmo::parse_document(kGood, "good.gdmo", doc, error)) << error.text();
    EXPECT_EQ(doc.name, "Good Doc");
    ASSERT_EQ(doc.classes.size(), 2u);
    // Classes keep the order of the text, so thing comes first although its superclass root is
    // defined after it. The name base stands for 1.3.6.1.4.1.32473.99.1, and { base 3 2 } appends
    // 3.2 to it.
    EXPECT_EQ(doc.classes[0].oid->dotted(), "1.3.6.1.4.1.32473.99.1.3.2");
    EXPECT_EQ(doc.classes[0].conditional_packages[0].label, "extraPackage");
    ASSERT_EQ(doc.packages.size(), 3u);
    // Index 1 is thingPackage, the second of the three packages in the text.
    const auto &attrs = doc.packages[1].attributes;
    ASSERT_EQ(attrs.size(), 3u);
    // GET-REPLACE yields the codes 0 and 1, and REPLACE-WITH-DEFAULT yields 4. On the next
    // attribute GET yields 0 and ADD-REMOVE the pair 2 and 3. DEFAULT VALUE and INITIAL VALUE add
    // no code, as their texts are kept in fields of their own.
    EXPECT_EQ(attrs[0].properties, (std::vector<int>{0, 1, 4}));
    EXPECT_EQ(attrs[0].default_text, "7");
    EXPECT_EQ(attrs[0].initial_text, "1");
    EXPECT_EQ(attrs[1].properties, (std::vector<int>{0, 2, 3}));
    // A braced value is kept as written, quotes and braces included, and ends at its closing
    // brace, so the PERMITTED VALUES clause after it is no part of the default.
    EXPECT_EQ(attrs[1].default_text, "{ \"a\", \"b\" }");
    EXPECT_FALSE(doc.packages[1].oid); // a package need not be registered
    ASSERT_EQ(doc.behaviours.size(), 2u);
    // The behaviour written inside thingPackage is collected with the document's own and comes
    // first, because the package stands before the thingBehaviour template.
    EXPECT_EQ(doc.behaviours[0].label, "inline");
    // The text is delimited by # here, so the ! and the quotes inside it are ordinary characters.
    EXPECT_EQ(doc.behaviours[0].text, "a ! inside, \"quoted\"");
    EXPECT_EQ(doc.behaviours[1].text, "Counts things.\nINDEX count");
    // The parser records just the label it read. Finding the attribute behind it is left to the
    // repository.
    EXPECT_EQ(doc.attributes[1].derived_from->label, "rootId");
    EXPECT_TRUE(doc.name_bindings[0].subordinate_and_subclasses);
    EXPECT_TRUE(doc.name_bindings[0].create);
    // The binding has a CREATE clause and no DELETE clause, and an absent clause must read as
    // false.
    EXPECT_FALSE(doc.name_bindings[0].delete_);
    EXPECT_EQ(doc.actions[0].reply.text(), "Test-Module.Names");
    EXPECT_EQ(doc.notifications[0].information.type, "Id");
}

// One faulty text and the error it must give. Rows are filled by position, so the order of the
// fields matters to the whole table.
struct Malformed {
    const char *what;
    const char *text;
    int line;
    const char *message; // a part of the message
};

// Each text is loaded into a fresh repository that already holds "Base Doc".
const Malformed kMalformed[] = {
    {"no header", "thing MANAGED OBJECT CLASS REGISTERED AS { 1 3 };", 1, "begins with DOCUMENT"},
    {"unnamed header", "DOCUMENT thing", 1, "document name in double quotes"},
    {"unterminated behaviour", "DOCUMENT \"M\"\n\nb BEHAVIOUR DEFINED AS\n !never closed;\n", 4,
     "unterminated text"},
    {"unterminated quote", "DOCUMENT \"M\"\nc MANAGED OBJECT CLASS DERIVED FROM \"Base Doc", 2,
     "unterminated quoted text"},
    {"unknown property", "DOCUMENT \"M\"\np PACKAGE\n ATTRIBUTES\n  a GET,\n  b FETCH;\n", 5,
     "unknown property 'FETCH'"},
    {"missing registration", "DOCUMENT \"M\"\nc MANAGED OBJECT CLASS\n DERIVED FROM x;\n", 4,
     "needs REGISTERED AS"},
    {"missing semicolon",
     "DOCUMENT \"M\"\nc MANAGED OBJECT CLASS\n DERIVED FROM x\n"
     "REGISTERED AS { 1 3 };",
     4, "expected ';' after DERIVED FROM"},
    {"attribute without syntax",
     "DOCUMENT \"M\"\n\na ATTRIBUTE\n MATCHES FOR EQUALITY;\n"
     " REGISTERED AS { 1 3 9 };",
     3, "neither WITH ATTRIBUTE SYNTAX"},
    {"unknown matching rule",
     "DOCUMENT \"M\"\na ATTRIBUTE\n WITH ATTRIBUTE SYNTAX M.T;\n"
     " MATCHES FOR LIKENESS;",
     4, "unknown matching rule"},
    {"invalid object identifier",
     "DOCUMENT \"M\"\na ATTRIBUTE WITH ATTRIBUTE SYNTAX M.T;\n"
     "REGISTERED AS { 3 1 };",
     3, "invalid object identifier"},
    {"unknown name in an oid",
     "DOCUMENT \"M\"\na ATTRIBUTE WITH ATTRIBUTE SYNTAX M.T;\n"
     "REGISTERED AS { nowhere 1 };",
     3, "unknown name 'nowhere'"},
    {"label twice",
     "DOCUMENT \"M\"\na ATTRIBUTE WITH ATTRIBUTE SYNTAX M.T; REGISTERED AS {1 3 1};"
     "\na ATTRIBUTE WITH ATTRIBUTE SYNTAX M.T; REGISTERED AS {1 3 2};",
     3, "defined twice"},
    {"unsupported template", "DOCUMENT \"M\"\n\np PARAMETER CONTEXT ACTION-INFO;", 3,
     "not supported"},
    {"stray character", "DOCUMENT \"M\"\n@", 2, "unexpected character '@'"},
    {"not a template", "DOCUMENT \"M\"\nthing OBJECT CLASS", 2, "expected a template keyword"},
    {"malformed syntax", "DOCUMENT \"M\"\na ATTRIBUTE\n WITH ATTRIBUTE SYNTAX M.T.U;", 3,
     "expected Module.Type"},
    {"unbalanced value", "DOCUMENT \"M\"\np PACKAGE ATTRIBUTES\n a DEFAULT VALUE { 1, 2 ;", 3,
     "unbalanced '{'"},
    // Faults found when the references are resolved.
    {"unknown document",
     "DOCUMENT \"M\"\nc MANAGED OBJECT CLASS\n DERIVED FROM \"Nowhere\":top;\n"
     "REGISTERED AS { 1 3 5 };",
     3, "unknown document \"Nowhere\""},
    {"unknown package",
     "DOCUMENT \"M\"\nc MANAGED OBJECT CLASS\n CHARACTERIZED BY nothing;\n"
     "REGISTERED AS { 1 3 5 };",
     3, "unknown package 'nothing'"},
    {"unknown attribute of another document",
     "DOCUMENT \"M\"\np PACKAGE ATTRIBUTES\n \"Base Doc\":nothing GET;", 3,
     "unknown attribute \"Base Doc\":nothing"},
    {"class derived from itself",
     "DOCUMENT \"M\"\na MANAGED OBJECT CLASS DERIVED FROM b; REGISTERED AS { 1 3 5 1 };\n"
     "b MANAGED OBJECT CLASS DERIVED FROM a; REGISTERED AS { 1 3 5 2 };",
     2, "derived from itself"},
    {"attribute derived from itself",
     "DOCUMENT \"M\"\na ATTRIBUTE DERIVED FROM b; REGISTERED AS { 1 3 5 1 };\n"
     "b ATTRIBUTE DERIVED FROM a; REGISTERED AS { 1 3 5 2 };",
     2, "derived from itself"},
    {"naming attribute not of the class",
     "DOCUMENT \"M\"\nnb NAME BINDING\n SUBORDINATE OBJECT CLASS \"Base Doc\":baseClass;\n"
     " NAMED BY SUPERIOR OBJECT CLASS \"Base Doc\":baseClass;\n"
     " WITH ATTRIBUTE \"Base Doc\":other;\nREGISTERED AS { 1 3 5 1 };",
     5, "is not an attribute of class"},
    {"binding without subordinate",
     "DOCUMENT \"M\"\nnb NAME BINDING\n NAMED BY SUPERIOR OBJECT CLASS x;\n WITH ATTRIBUTE y;\n"
     "REGISTERED AS { 1 3 5 1 };",
     2, "needs SUBORDINATE OBJECT CLASS"},
    {"identifier registered twice",
     "DOCUMENT \"M\"\na ATTRIBUTE WITH ATTRIBUTE SYNTAX M.T;\nREGISTERED AS { 1 3 6 1 4 1 32473 98 "
     "7 1 };",
     2, "already registered for \"Base Doc\":baseId"},
    {"document loaded twice", "DOCUMENT \"Base Doc\"", 1, "already loaded"},
    {"default outside the syntax",
     "DOCUMENT \"M\"\np PACKAGE ATTRIBUTES\n \"Base Doc\":baseId GET,\n \"Base Doc\":other"
     " DEFAULT VALUE not-a-number;",
     4, "is not a value of Base-Module.Number"},
};

// Several rows of kMalformed lean on details here. The attribute other is in no package, so it
// can't name baseClass, and the identifier ending in 98 7 1 is the one that "identifier registered
// twice" takes again. Changing a label or a number here means checking those rows.
const char *const kBase = R"(DOCUMENT "Base Doc"
baseClass MANAGED OBJECT CLASS CHARACTERIZED BY basePackage; REGISTERED AS { 1 3 6 1 4 1 32473 98 3 1 };
basePackage PACKAGE ATTRIBUTES baseId GET;
baseId ATTRIBUTE WITH ATTRIBUTE SYNTAX Base-Module.Number; REGISTERED AS { 1 3 6 1 4 1 32473 98 7 1 };
other ATTRIBUTE WITH ATTRIBUTE SYNTAX Base-Module.Number; REGISTERED AS { 1 3 6 1 4 1 32473 98 7 2 };
)";

// Numbers only: enough to tell a value that fits from one that does not.
bool number_encoder(const meta::Syntax &, std::string_view text, Asn1Value &out,
                    std::string &error) {
    // std::stoi throws one type for text without a leading number and another for a number outside
    // int. Both derive from std::exception, so one handler turns either into a refusal.
    try {
        out.encode_int(std::stoi(std::string(text)));
        return true;
    } catch (const std::exception &) {
        // The row for a default outside the syntax looks for "is not a value of
        // Base-Module.Number", wording that comes from the repository and not from this encoder.
        error = "not a number";
        return false;
    }
}

// Rows with syntax faults and rows with unresolved references go through the same load_text call,
// so both kinds must report the file, the line and a message in the same way.
TEST(GdmoParser, MalformedDocumentsFailWithFileAndLine) {
    for (const Malformed &m : kMalformed) {
        // A new repository for each row: kBase loaded a second time into the same one would be
        // refused as already loaded, as a row of the table shows.
        MetaRepository repo;
        // Set before the bad text is loaded, because default values are checked during the load.
        repo.set_value_encoder(number_encoder);
        MetaError error;
        // This stops the test at once, since no row means anything without the base document.
        ASSERT_TRUE(repo.load_text(kBase, "base.gdmo", error)) << error.text();
        EXPECT_FALSE(repo.load_text(m.text, "bad.gdmo", error)) << m.what;
        EXPECT_EQ(error.file, "bad.gdmo") << m.what;
        EXPECT_EQ(error.line, m.line) << m.what << ": " << error.text();
        // Just a part is compared, so the rest of the wording may change without touching the
        // table.
        EXPECT_NE(error.message.find(m.message), std::string::npos)
            << m.what << ": " << error.text();
        // A failed document leaves nothing behind.
        EXPECT_EQ(repo.documents().size(), 1u) << m.what;
        // The count above also covers rows whose text has no document M, such as the second "Base
        // Doc". This check covers the lookup by name.
        EXPECT_EQ(repo.find_document("M"), nullptr) << m.what;
    }
}

// One error object serves three failures in turn, so each must overwrite the file and the message
// left by the one before.
TEST(GdmoParser, ErrorTextNamesFileAndLine) {
    MetaRepository repo;
    MetaError error;
    EXPECT_FALSE(repo.load_text("DOCUMENT \"E\"\n\n%", "e.gdmo", error));
    EXPECT_EQ(error.text(), "e.gdmo:3: unexpected character '%'");
    EXPECT_FALSE(repo.load_file("/nonexistent/x.gdmo", error));
    EXPECT_EQ(error.file, "/nonexistent/x.gdmo");
    EXPECT_NE(error.message.find("cannot read"), std::string::npos);
    // For a directory that can't be listed, the file field holds the directory's path.
    EXPECT_FALSE(repo.load_directory("/nonexistent", error));
    EXPECT_EQ(error.file, "/nonexistent");
    EXPECT_NE(error.message.find("cannot list"), std::string::npos);
}

TEST(GdmoParser, DerivationDeeperThanTheLimitIsRefused) {
    // Builds a document of depth classes in which c0 has no superclass and each later one derives
    // from the class before it. With depth 3 the chain is c2, c1, c0.
    auto chain = [](int depth, const std::string &doc) {
        std::string text = "DOCUMENT \"" + doc + "\"\n";
        for (int i = 0; i < depth; ++i) {
            text += "c" + std::to_string(i) + " MANAGED OBJECT CLASS ";
            if (i > 0)
                text += "DERIVED FROM c" + std::to_string(i - 1) + "; ";
            // The digit of the document's name becomes an arc, so the two documents register
            // different identifiers: c5 of D2 gets 1.3.6.1.4.1.32473.96.2.5.
            text += "REGISTERED AS { 1 3 6 1 4 1 32473 96 " + doc.substr(1) + " " +
                    std::to_string(i) + " };\n";
        }
        return text;
    };
    MetaRepository repo;
    MetaError error;
    // The limit counts classes and not steps: 64 classes, c0 to c63, have 63 derivations between
    // them and pass, and one class more is refused.
    EXPECT_TRUE(repo.load_text(chain(64, "D1"), "ok.gdmo", error)) << error.text();
    EXPECT_FALSE(repo.load_text(chain(65, "D2"), "deep.gdmo", error));
    EXPECT_NE(error.message.find("deeper than 64"), std::string::npos) << error.text();
}

// A document cut anywhere is read or refused with a line inside the text, never more.
TEST(GdmoParser, EveryPrefixOfADocumentIsReadOrRefused) {
    std::string text = kGood;
    // One more than the number of newlines, because an error at the end of the text may fall on
    // the line after the last newline.
    int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    // The bounds take in the empty text at 0 and the whole document at text.size().
    for (std::size_t n = 0; n <= text.size(); ++n) {
        meta::gdmo::ParsedDocument doc;
        MetaError error;
        // The view has no terminator at the cut: the next byte in memory is the rest of the
        // document. The parser therefore has to stop by length and can't rely on finding a zero.
        if (!meta::gdmo::parse_document(std::string_view(text).substr(0, n), "cut.gdmo", doc,
                                        error)) {
            // Which prefixes are refused is left open. A refusal just has to carry a line within
            // the text and a message.
            EXPECT_GE(error.line, 1) << n;
            EXPECT_LE(error.line, lines) << n;
            EXPECT_FALSE(error.message.empty()) << n;
        }
    }
}

TEST(GdmoParser, TextWithNulByteIsRefused) {
    MetaRepository repo;
    MetaError error;
    // The length is given because the constructor that takes a plain literal would stop at the
    // zero byte and drop it. The 14 bytes are 12 for DOCUMENT "N", one newline and the zero.
    std::string text("DOCUMENT \"N\"\n\0", 14);
    EXPECT_FALSE(repo.load_text(text, "n.gdmo", error));
    EXPECT_NE(error.message.find("NUL"), std::string::npos);
}

} // namespace
