// The compiled form of the documents and modules leaves the registries as the parse leaves
// them, and a cut, altered or stale file is refused.
#include "meta/meta_compiled.h"
#include "meta/meta_repository.h"

#include "vqa/asn1_module.h"
#include "vqa/asn1_type.h"
#include "vqa/oid_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A directory of its own for each test, removed with its contents at the end of the scope.
// Children made by in_child leave through _Exit, which runs no destructors, so they don't remove
// it under the parent.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp fills in the X characters in place, hence a string that can be changed.
        std::string t = (fs::temp_directory_path() / "qx_meta_compiled.XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The form with an error code doesn't throw, as an exception leaving a destructor would
        // end the program.
        fs::remove_all(path, ec);
    }
};

// A file that is missing reads as an empty string, just like an empty one. Tests that compare two
// files therefore also check that one of them has real contents.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Binary and truncating, so the file holds exactly the given bytes and nothing of an earlier
// version.
void spit(const fs::path &p, std::string_view text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// What the registries answer for each "document<TAB>label" line of `queries`.
std::string answers(const std::string &queries) {
    std::istringstream in(queries);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        // A tab separates the two parts because document names contain spaces and colons.
        auto tab = line.find('\t');
        std::string doc = line.substr(0, tab), label = line.substr(tab + 1);
        out << line << ":";
        // Each label is asked for twice, with its document and bare. A bare label that can't be
        // resolved gives " -", and the compiled form has to give the same.
        for (const std::string &name : {OidNameRegistry::qualified(doc, label), label}) {
            Oid oid;
            if (!OidNameRegistry::find_oid_by_name(name, oid)) {
                out << " -";
                continue;
            }
            std::string back, module, type;
            // The results of this call and the next are not tested. Whatever they leave in the
            // strings is written out, and the parsed and the compiled run must write the same.
            OidNameRegistry::find_name_by_oid(oid, back);
            Asn1ModuleSet::instance().attribute_syntax(oid, module, type);
            out << " " << oid.dotted() << " " << back << " " << module << "." << type << " "
                << Asn1Type::lookup_type("attributeValue", "attributeId", oid).name();
        }
        out << "\n";
    }
    return out.str();
}

// Runs `body` in a child process, so that each load starts from empty registries.
void in_child(const std::function<bool()> &body) {
    // Flushed before the fork, or text waiting in the stdio buffers would exist in both processes
    // and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    // An ASSERT here leaves just this function, and the test that called it goes on.
    ASSERT_GE(pid, 0);
    // The body answers with a bool because a test failure recorded in the child would not reach
    // the parent. The exit status is the sole result, and any other output has to go through
    // files.
    if (pid == 0)
        std::_Exit(body() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal counts as a failure as well as one that returned false.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

std::string shipped_stamp() {
    return meta::source_stamp(meta::MetaRepository::shipped_documents_dir(),
                              Asn1Type::default_module_dir());
}

// Small, but with a tag, named numbers, an import, an optional and a default component and a SET
// OF, so that a round trip passes through these fields. RefusesEveryCutOrAlteredFile checks them
// one by one.
meta::CompiledMetadata sample() {
    meta::CompiledMetadata d;
    d.modules =
        parse_asn1_modules("Mod DEFINITIONS IMPLICIT TAGS ::= BEGIN\n"
                           "IMPORTS Other FROM Elsewhere;\n"
                           "Type ::= SEQUENCE { a [0] INTEGER { one(1), two(2) } OPTIONAL,\n"
                           "  b Other, c BOOLEAN DEFAULT TRUE }\n"
                           "Set ::= SET OF GraphicString\n"
                           "END\n",
                           "mod.asn1");
    // In the registry's order: by label and document, and by identifier.
    d.names.names = {{"Doc A", "alpha", Oid("1.3.6.1.4.1.32473.9.1")},
                     {"", "bare", Oid("2.9.3.2.7.4")},
                     {"Doc A", "beta", Oid("1.3.6.1.4.1.32473.9.2")}};
    // beta is left out on purpose of the counts below: there are three names but two reverse
    // entries, so the two lists can't be mistaken for each other.
    d.names.reverse = {{"Doc A", "alpha", Oid("1.3.6.1.4.1.32473.9.1")},
                       {"", "bare", Oid("2.9.3.2.7.4")}};
    d.syntaxes = {{Oid("1.3.6.1.4.1.32473.9.2"), "Mod", "Type"}};
    return d;
}

// The compiled file's checksum, written out independently: FNV-1a over little-endian 64-bit
// words, the last one padded with zeros, then the length.
std::uint64_t checksum(std::string_view bytes) {
    // Bytes past the end count as zero, so a call at the very end gives 0. The cast to unsigned
    // char keeps bytes above 0x7f from spreading their sign into the upper bits.
    auto word = [&](std::size_t at) {
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < 8 && at + k < bytes.size(); ++k)
            w |= std::uint64_t(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
        return w;
    };
    // This value and the multiplier must equal those of the code that writes the file, or
    // resealed() would produce files that are refused for their checksum alone.
    std::uint64_t h = 1469598103934665603ull;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8)
        h = (h ^ word(i)) * 1099511628211ull;
    // This step runs even when no bytes are left, and then mixes in a zero word. For 20 bytes the
    // loop takes two words, and this one holds the last four bytes and four zeros.
    h = (h ^ word(i)) * 1099511628211ull;
    // The length tells apart contents that differ just in trailing zeros, which the padding would
    // otherwise make equal.
    return (h ^ bytes.size()) * 1099511628211ull;
}

// `bytes` with its checksum made right again after an edit.
std::string resealed(std::string bytes) {
    // The checksum is the last eight bytes, so the input must have at least that many. It is cut
    // off before the sum is taken and appended again with the lowest byte first.
    bytes.resize(bytes.size() - 8);
    std::uint64_t h = checksum(bytes);
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<char>((h >> (8 * i)) & 0xff));
    return bytes;
}

// Everything the registries hold, in one text: the encoding of what is captured, which writes
// every field of every module, name and syntax.
std::string registries() {
    // The stamp is a fixed word, so two results differ just when the registries do.
    return meta::encode_compiled(meta::capture_metadata(), "state");
}

} // namespace

// Children that parse, load the compiled file or fall back to parsing each leave their answers in
// the temporary directory, and the parent compares them at the end. The first child also writes
// the compiled file the others use, so it has to run first.
TEST(MetaCompiled, AnswersEveryLabelOfTheShippedDocumentsAsTheParse) {
    TempDir tmp;
    const fs::path file = tmp.path / "shipped.qxmc";
    in_child([&] {
        Asn1Type::load_default_modules();
        meta::MetaRepository repo;
        meta::MetaError error;
        if (!repo.load_directory(meta::MetaRepository::shipped_documents_dir(), error))
            return false;
        std::string queries;
        // The queries cover six kinds of definition and leave out behaviours.
        auto add = [&](const meta::Definition &d) {
            queries += d.document->name + "\t" + d.label + "\n";
        };
        for (const auto &doc : repo.documents()) {
            for (const auto &d : doc->classes)
                add(*d);
            for (const auto &d : doc->attributes)
                add(*d);
            for (const auto &d : doc->name_bindings)
                add(*d);
            for (const auto &d : doc->actions)
                add(*d);
            for (const auto &d : doc->notifications)
                add(*d);
            for (const auto &d : doc->packages)
                add(*d);
        }
        // Saved for the second child, which could not build this list itself: loading the compiled
        // form leaves its repository without documents.
        spit(tmp.path / "queries", queries);
        spit(tmp.path / "parsed", answers(queries));
        spit(tmp.path / "parsed-state", registries());
        std::string why;
        return meta::write_compiled_file(
            file.string(), meta::encode_compiled(meta::capture_metadata(), shipped_stamp()), why);
    });
    in_child([&] {
        ::setenv("QX_META_COMPILED", file.c_str(), 1);
        meta::MetaRepository repo;
        // The compiled form fills the registries and not the repository, so success goes with an
        // empty list of documents.
        if (!meta::load_shipped_compiled(repo) || !repo.documents().empty())
            return false;
        spit(tmp.path / "compiled", answers(slurp(tmp.path / "queries")));
        spit(tmp.path / "compiled-state", registries());
        // The modules count as loaded: nothing reads them again.
        return Asn1Type::load_default_modules() && Asn1Type("CMIP-1", "ObjectClass").valid();
    });
    // A stale file (another stamp) and one after the modules were loaded already: the caller
    // parses instead, and the registries hold what the parse gives.
    in_child([&] {
        ::setenv("QX_META_COMPILED", file.c_str(), 1);
        ::setenv("QX_ASN1_MODULES", (tmp.path / "none").c_str(), 1);
        // QX_ASN1_MODULES now names a directory that doesn't exist, so the stamp worked out for
        // this process can't match the one in the file.
        meta::MetaRepository repo;
        Oid oid;
        // Besides the refusal, no name from the file may have reached the registry.
        return !meta::load_shipped_compiled(repo) &&
               !OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNode", oid);
    });
    in_child([&] {
        ::setenv("QX_META_COMPILED", file.c_str(), 1);
        // With the modules already loaded the compiled file has to be refused, although its stamp
        // still matches.
        Asn1Type::load_default_modules();
        meta::MetaRepository repo;
        if (meta::load_shipped_compiled(repo))
            return false;
        meta::MetaError error;
        if (!repo.load_directory(meta::MetaRepository::shipped_documents_dir(), error))
            return false;
        // After the refusal the ordinary load must still give the full state, which shows that the
        // attempt left nothing in its way.
        spit(tmp.path / "reparsed-state", registries());
        return true;
    });
    const std::string parsed = slurp(tmp.path / "parsed");
    // Without this check two empty files would compare equal and the test would pass on nothing.
    EXPECT_GT(std::count(parsed.begin(), parsed.end(), '\n'), 300);
    EXPECT_NE(parsed.find("\"QX Topology\":topoNode"), std::string::npos);
    EXPECT_EQ(slurp(tmp.path / "compiled"), parsed);
    const std::string state = slurp(tmp.path / "parsed-state");
    // The same guard for the saved state: it must be large and contain a known module before the
    // comparisons below mean anything.
    EXPECT_GT(state.size(), 10000u);
    EXPECT_NE(state.find("CMIP-1"), std::string::npos);
    EXPECT_EQ(slurp(tmp.path / "compiled-state"), state);
    EXPECT_EQ(slurp(tmp.path / "reparsed-state"), state);
}

TEST(MetaCompiled, RefusesEveryCutOrAlteredFile) {
    const meta::CompiledMetadata data = sample();
    const std::string stamp = "qx metadata 1\ndir /x\na.gdmo 10 1.2\n";
    const std::string bytes = meta::encode_compiled(data, stamp);

    auto back = meta::decode_compiled(bytes, stamp);
    ASSERT_TRUE(back);
    // Encoding the decoded data again must give the same bytes, so a field lost on either way
    // shows up even if no line below looks at it.
    EXPECT_EQ(meta::encode_compiled(*back, stamp), bytes);
    ASSERT_EQ(back->names.names.size(), 3u);
    EXPECT_EQ(back->names.names[1].label, "bare");
    EXPECT_EQ(back->names.names[1].oid, Oid("2.9.3.2.7.4"));
    ASSERT_EQ(back->syntaxes.size(), 1u);
    EXPECT_EQ(back->syntaxes[0].type, "Type");
    ASSERT_EQ(back->modules.size(), 1u);
    const Asn1Module &m = back->modules[0];
    EXPECT_TRUE(m.implicit_tags);
    // The order of definition is kept apart from types, which is looked up by name.
    EXPECT_EQ(m.order, (std::vector<std::string>{"Type", "Set"}));
    EXPECT_EQ(m.imports.at("Other"), "Elsewhere");
    const Asn1TypePtr &seq = m.types.at("Type");
    ASSERT_EQ(seq->components.size(), 3u);
    EXPECT_TRUE(seq->components[0].optional);
    // The tag [0] is a type of its own around the INTEGER, so the named numbers are found on
    // inner.
    EXPECT_EQ(seq->components[0].type->tag, TAG_CONT(0));
    ASSERT_TRUE(seq->components[0].type->inner);
    EXPECT_EQ(seq->components[0].type->inner->named.size(), 2u);
    // An imported type stays a reference by name. The module Elsewhere isn't there, and decoding
    // must not need it.
    EXPECT_EQ(seq->components[1].type->ref_name, "Other");
    EXPECT_EQ(seq->components[2].default_text, "TRUE");
    EXPECT_EQ(m.types.at("Set")->inner->builtin_name, "GraphicString");

    // Every length short of the whole is tried, the empty input included.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(meta::decode_compiled(bytes.substr(0, n), stamp)) << "cut at " << n;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string bad = bytes;
        // Flipping one bit is sure to change the byte, whatever its value, and each position gets
        // its turn, the stamp and the checksum included.
        bad[i] = static_cast<char>(bad[i] ^ 0x20);
        EXPECT_FALSE(meta::decode_compiled(bad, stamp)) << "byte " << i;
    }
    EXPECT_FALSE(meta::decode_compiled(bytes + "x", stamp));
    EXPECT_FALSE(meta::decode_compiled(bytes, stamp + "b.gdmo 1 1.1\n"));
    // An empty stamp is compared like any other and doesn't mean that every file will do.
    EXPECT_FALSE(meta::decode_compiled(bytes, ""));

    // A sound checksum over unsound content: counts and lengths past the end, a bad identifier,
    // a type nested deeper than any module writes.
    const std::size_t count_at = bytes.find(std::string("\x03\0\0\0\x05\0\0\0Doc A", 13));
    // The 13 bytes searched for are the number of names, 3, then the length 5 and the text "Doc
    // A". Numbers take four bytes, lowest first.
    ASSERT_NE(count_at, std::string::npos);
    // One count is far too large and the other, 4, is one more than the three names that follow.
    for (std::string field : {std::string("\xff\xff\xff\xff", 4), std::string("\x04\0\0\0", 4)}) {
        std::string bad = bytes;
        bad.replace(count_at, 4, field);
        EXPECT_FALSE(meta::decode_compiled(resealed(bad), stamp));
    }
    std::string bad = bytes;
    // In its encoded form 2.9.3.2.7.4 is the bytes 59 03 02 07 04, as the first two arcs share one
    // byte, 2 * 40 + 9 = 89. The last byte, 04, becomes 84, whose high bit announces a further
    // byte of the arc.
    const std::string bare_oid = Oid("2.9.3.2.7.4").octets().str();
    const std::size_t oid_at = bad.find(bare_oid);
    ASSERT_NE(oid_at, std::string::npos);
    bad[oid_at + bare_oid.size() - 1] = '\x84'; // the last arc left unfinished
    EXPECT_FALSE(meta::decode_compiled(resealed(bad), stamp));
    std::string long_label = bytes;
    // The length of a text stands in the four bytes before it. Its lowest byte goes from 4 to 127,
    // so the label would swallow what follows it.
    const std::size_t len_at = long_label.find("bare") - 4;
    long_label[len_at] = '\x7f';
    EXPECT_FALSE(meta::decode_compiled(resealed(long_label), stamp));
    // The unchanged bytes pass after resealing, so the refusals above are due to the edited
    // content and not to a checksum computed wrongly here.
    EXPECT_TRUE(meta::decode_compiled(resealed(bytes), stamp));

    // Wraps INTEGER in depth levels of SEQUENCE OF. The parser takes both depths used below, so
    // the refusal of the deeper one belongs to the decoder.
    auto nested = [](int depth) {
        meta::CompiledMetadata d;
        std::string type = "INTEGER";
        for (int i = 0; i < depth; ++i)
            type = "SEQUENCE OF " + type;
        d.modules = parse_asn1_modules("Deep DEFINITIONS ::= BEGIN T ::= " + type + " END\n", "d");
        return meta::encode_compiled(d, "s");
    };
    // The limit lies somewhere from 60 to 69 levels. The test doesn't fix the exact number.
    EXPECT_TRUE(meta::decode_compiled(nested(60), "s"));
    EXPECT_FALSE(meta::decode_compiled(nested(70), "s"));
}

TEST(MetaCompiled, FileIsReplacedWholeAndACutOneIsIgnored) {
    TempDir tmp;
    const std::string path = (tmp.path / "c.qxmc").string();
    const std::string stamp = "s\n";
    std::string why;
    ASSERT_TRUE(meta::write_compiled_file(path, meta::encode_compiled(sample(), stamp), why))
        << why;
    // The second write finds the file already there and has to replace it.
    ASSERT_TRUE(meta::write_compiled_file(path, meta::encode_compiled(sample(), stamp), why))
        << why;
    // One entry in the directory means that no temporary file was left beside the result.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    auto read = meta::read_compiled_file(path, stamp);
    ASSERT_TRUE(read);
    // Read in place: what it holds encodes to the same bytes.
    EXPECT_TRUE(read->names.names.empty());
    EXPECT_EQ(read->lazy_modules.size(), 1u);
    EXPECT_EQ(meta::encode_compiled(*read, stamp), meta::encode_compiled(sample(), stamp));

    // Names out of the registry's order cannot be searched in place: the file is refused.
    meta::CompiledMetadata unordered = sample();
    // The order by label alpha, bare, beta becomes beta, bare, alpha.
    std::swap(unordered.names.names[0], unordered.names.names[2]);
    const std::string other = (tmp.path / "u.qxmc").string();
    // Writing doesn't check the order, so the refusal has to come from the reader.
    ASSERT_TRUE(meta::write_compiled_file(other, meta::encode_compiled(unordered, stamp), why));
    EXPECT_FALSE(meta::read_compiled_file(other, stamp));

    ASSERT_EQ(::truncate(path.c_str(), st.st_size / 2), 0);
    EXPECT_FALSE(meta::read_compiled_file(path, stamp));
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_FALSE(meta::read_compiled_file(path, stamp));
    EXPECT_FALSE(meta::read_compiled_file((tmp.path / "missing").string(), stamp));
    // A path that names a directory has to be refused like a missing file.
    EXPECT_FALSE(meta::read_compiled_file(tmp.path.string(), stamp));
    EXPECT_FALSE(meta::write_compiled_file((tmp.path / "no" / "c").string(), "x", why));
    EXPECT_NE(why.find("no"), std::string::npos);
}

TEST(MetaCompiled, StampFollowsTheDocuments) {
    TempDir tmp;
    const fs::path docs = tmp.path / "docs";
    fs::copy(meta::MetaRepository::shipped_documents_dir(), docs);
    const std::string modules = Asn1Type::default_module_dir();
    const std::string first = meta::source_stamp(docs.string(), modules);
    ASSERT_FALSE(first.empty());
    // With nothing changed the stamp must come out the same, or no compiled file would ever be
    // accepted.
    EXPECT_EQ(meta::source_stamp(docs.string(), modules), first);
    EXPECT_NE(first, shipped_stamp()); // another directory

    // Same size, another time; then another size; then one more document; files of other
    // kinds do not count.
    const fs::path doc = docs / "10-x721.gdmo";
    // The time is set back by five seconds instead of rewriting the file, so the test needs no
    // waiting and doesn't depend on how finely the file system keeps time.
    fs::last_write_time(doc, fs::last_write_time(doc) - std::chrono::seconds(5));
    const std::string touched = meta::source_stamp(docs.string(), modules);
    EXPECT_NE(touched, first);
    spit(docs / "README", "not a document");
    EXPECT_EQ(meta::source_stamp(docs.string(), modules), touched);
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before the next stamp is taken.
    std::ofstream(doc, std::ios::app) << "\n";
    const std::string grown = meta::source_stamp(docs.string(), modules);
    EXPECT_NE(grown, touched);
    fs::copy_file(docs / "20-qx-mdr.gdmo", docs / "21-copy.gdmo");
    EXPECT_NE(meta::source_stamp(docs.string(), modules), grown);
    // A directory that can't be listed gives an empty stamp, which qx_metac takes as a reason to
    // stop.
    EXPECT_EQ(meta::source_stamp((tmp.path / "none").string(), modules), "");

    // A compiled file made for the shipped documents is not used for the copy.
    const std::string file = (tmp.path / "c.qxmc").string();
    std::string why;
    // The contents are the small sample under the real stamp. Loading goes by the stamp, so the
    // file would be accepted for the shipped documents.
    ASSERT_TRUE(meta::write_compiled_file(file, meta::encode_compiled(sample(), shipped_stamp()),
                                          why));
    in_child([&] {
        ::setenv("QX_META_COMPILED", file.c_str(), 1);
        ::setenv("QX_GDMO_DOCUMENTS", docs.c_str(), 1);
        meta::MetaRepository repo;
        Oid oid;
        // "Doc A" exists in the sample alone, so finding its label would show that the file had
        // been used after all.
        return !meta::load_shipped_compiled(repo) &&
               !OidNameRegistry::find_oid_by_name("\"Doc A\":alpha", oid);
    });
    // Nor any file when QX_META_COMPILED is empty.
    in_child([&] {
        ::setenv("QX_META_COMPILED", "", 1);
        meta::MetaRepository repo;
        return !meta::load_shipped_compiled(repo);
    });
}

TEST(MetaCompiled, NamesReadInPlaceAnswerAsIfAddedFirst) {
    in_child([] {
        OidNameRegistry::clear();
        std::string bytes;
        // pack appends to the string, which is why the same buffer is cleared before it is used
        // again further down.
        OidNameRegistry::pack(sample().names, bytes);
        std::string_view in = bytes;
        // On success the view is moved past what was read, so an empty view shows that all bytes
        // belonged to the names.
        auto packed = OidNameRegistry::read_packed(in, nullptr);
        if (!packed || !in.empty())
            return false;
        // The registry now searches the packed bytes in place, so bytes has to live until clear()
        // below.
        OidNameRegistry::use_packed(packed);
        const Oid alpha("1.3.6.1.4.1.32473.9.1"), bare("2.9.3.2.7.4"), other("1.2.3");
        Oid oid;
        std::string name;
        // Checks are chained with &&, so after the first failure the later calls, additions
        // included, are not made.
        bool ok = OidNameRegistry::find_oid_by_name("\"Doc A\":alpha", oid) && oid == alpha &&
                  OidNameRegistry::find_oid_by_name("alpha", oid) && oid == alpha &&
                  OidNameRegistry::find_name_by_oid(bare, name) && name == "bare" &&
                  !OidNameRegistry::find_oid_by_name("\"Doc B\":alpha", oid);
        // A name of the layer keeps its identifier; one more document for a label makes the
        // bare label ambiguous; a document's name wins over the layer's bare one.
        ok = ok && !OidNameRegistry::add("Doc A", "alpha", other) &&
             OidNameRegistry::add("Doc A", "alpha", alpha) &&
             OidNameRegistry::add("Doc C", "alpha", other) &&
             !OidNameRegistry::find_oid_by_name("alpha", oid) &&
             OidNameRegistry::add("Doc D", "bare", bare) &&
             OidNameRegistry::find_name_by_oid(bare, name) && name == "\"Doc D\":bare" &&
             OidNameRegistry::find_name_by_oid(alpha, name) && name == "\"Doc A\":alpha";
        const auto contents = OidNameRegistry::contents();
        // Five names are the three of the sample plus "Doc C":alpha and "Doc D":bare, as the
        // repeated "Doc A":alpha adds nothing. Three reverse entries are those for alpha, bare and
        // 1.2.3.
        ok = ok && contents.names.size() == 5 && contents.reverse.size() == 3;
        OidNameRegistry::clear();
        // clear() must drop the packed layer too, and not just the names added on top of it.
        return ok && !OidNameRegistry::find_oid_by_name("\"Doc A\":alpha", oid);
    });
    // Cut or out of order: refused, and `in` left where it was.
    std::string bytes;
    OidNameRegistry::pack(sample().names, bytes);
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::string_view in = std::string_view(bytes).substr(0, n);
        EXPECT_FALSE(OidNameRegistry::read_packed(in, nullptr)) << n;
        EXPECT_EQ(in.size(), n);
    }
    meta::CompiledMetadata d = sample();
    // This puts 2.9.3.2.7.4 before 1.3.6.1.4.1.32473.9.1, which breaks the order by identifier
    // while the names themselves stay in order.
    std::swap(d.names.reverse[0], d.names.reverse[1]);
    bytes.clear();
    OidNameRegistry::pack(d.names, bytes);
    std::string_view in = bytes;
    EXPECT_FALSE(OidNameRegistry::read_packed(in, nullptr));
}
