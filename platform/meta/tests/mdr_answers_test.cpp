// The repository's replies have the shapes the agent toolkit and the tools read.
#include "meta/mdr_answers.h"

#include "vqa/asn1_type.h"
#include "vqa/oid_registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using meta::MdrFailure;
using meta::MetaRepository;

// The arc of the topology document. In these tests .3 leads to its classes, .6 to its name
// bindings and .7 to its attributes, so P + ".3.1" is topoNode and P + ".7.12" is topoNodeName.
const std::string P = "1.3.6.1.4.1.32473.2.2.2.40";

// The shipped documents are loaded once, on the first call, and the repository is shared by the
// tests and not destroyed. A test that loaded more documents into it would change the counts
// others expect.
MetaRepository &repo() {
    static MetaRepository *r = [] {
        auto *m = new MetaRepository;
        meta::MetaError error;
        // An ASSERT macro can't be used in a function that returns a value. A failed load is
        // recorded as a failure and the repository is still returned.
        if (!m->load_directory(MetaRepository::shipped_documents_dir(), error))
            ADD_FAILURE() << error.text();
        return m;
    }();
    return *r;
}

// The tag is a parameter so that the same identifier can be sent under another tag than OBJECT
// IDENTIFIER.
Asn1Value oid_value(const std::string &dotted, Asn1Tag tag = TAG_OID) {
    Asn1Value v;
    v.encode_oid(tag, Oid(dotted));
    return v;
}

// Callers vary the tag to send the same text as a graphic, printable or octet string.
Asn1Value text_value(std::string_view text, Asn1Tag tag = TAG_GRAPHSTR) {
    Asn1Value v;
    v.encode_string(tag, text);
    return v;
}

// The components of a constructed value, walked as the toolkit walks them.
std::vector<Asn1Value> comps(const Asn1Value &v) {
    std::vector<Asn1Value> out;
    Asn1Value c;
    // A value without components also returns true and leaves c empty, so the end of the walk
    // shows in c.empty() and not in the result.
    EXPECT_TRUE(v.first_component(c));
    while (!c.empty()) {
        out.push_back(c);
        // The same object is the current position and the place for the next component, which is
        // why c is stored in out before this call.
        EXPECT_TRUE(v.next_component(c, c));
    }
    return out;
}

// Decodes the octets whatever the tag, so it also serves strings whose own tag is replaced by [0],
// [1] or [2].
std::string text_of(const Asn1Value &v) {
    DataUnit d;
    EXPECT_TRUE(v.decode_octets(d));
    return d.str();
}

// The class-information argument the toolkit sends: the class and its lookup requests.
Asn1Value class_info_arg(const std::string &cls, std::vector<std::string> keys) {
    // Builds SEQUENCE { class, SEQUENCE OF SEQUENCE { key, "" } }. Without keys the inner list is
    // still there, but empty. Each part is completed before it is added to the one around it.
    Asn1Value arg, list;
    arg.start_construct(TAG_SEQ);
    arg.add_component(oid_value(cls));
    list.start_construct(TAG_SEQ);
    for (const auto &k : keys) {
        Asn1Value pair;
        pair.start_construct(TAG_SEQ);
        pair.add_component(text_value(k, TAG_PRINTSTR));
        pair.add_component(text_value("", TAG_PRINTSTR));
        list.add_component(pair);
    }
    arg.add_component(list);
    return arg;
}

// For requests that must succeed: a failure is reported with its text, and the caller still gets
// the reply object. Tests of refusals call the meta functions themselves, to look at the failure.
Asn1Value answer(const Oid &action, const Asn1Value &arg) {
    Asn1Value reply;
    MdrFailure failure;
    EXPECT_TRUE(meta::mdr_answer(repo(), action, arg, reply, failure)) << failure.text;
    return reply;
}

TEST(MdrClassInfo, ReplyHasTheShapeTheToolkitParses) {
    Asn1Value reply =
        answer(meta::MDR_CLASS_INFO, class_info_arg(P + ".3.1", {"create", "MULTIPLEINSTANCES"}));
    ASSERT_EQ(reply.tag(), TAG_SEQ);
    auto top = comps(reply);
    // The five parts are found by position, so an empty part is still present in the reply.
    ASSERT_EQ(top.size(), 5u);
    // 1: [0] IMPLICIT OBJECT IDENTIFIER, primitive, the class.
    EXPECT_EQ(top[0].tag(), TAG_CONT(0));
    // An implicit tag keeps the form of the type it replaces, and an object identifier is
    // primitive.
    EXPECT_FALSE(top[0].constructed());
    Oid cls;
    ASSERT_TRUE(top[0].decode_oid(cls));
    EXPECT_EQ(cls.dotted(), P + ".3.1");
    // 2: the definition, a SEQUENCE.
    EXPECT_EQ(top[1].tag(), TAG_SEQ);
    // Read from the inside out: the definition, its first component, and that component's second,
    // which is the label.
    EXPECT_EQ(text_of(comps(comps(top[1])[0])[1]), "topoNode");
    // 3: one entry per attribute, each of six components.
    ASSERT_EQ(top[2].tag(), TAG_SEQ);
    auto attrs = comps(top[2]);
    // The number comes from the shipped documents and includes attributes such as objectClass, so
    // it has to follow a change to the attributes of topoNode.
    ASSERT_EQ(attrs.size(), 31u);
    // Keyed by identifier, so that the checks on single attributes don't depend on their place in
    // the reply.
    std::map<std::string, std::vector<Asn1Value>> by_oid;
    for (const Asn1Value &entry : attrs) {
        ASSERT_EQ(entry.tag(), TAG_SEQ);
        auto parts = comps(entry);
        // In order: the identifier, the definition, the syntax as module and type, the property
        // codes, the default and the initial value. A missing default or initial value is sent as
        // NULL, which keeps the positions fixed.
        ASSERT_EQ(parts.size(), 6u);
        EXPECT_EQ(parts[0].tag(), TAG_CONT(0));
        EXPECT_FALSE(parts[0].constructed());
        Oid id;
        ASSERT_TRUE(parts[0].decode_oid(id));
        EXPECT_EQ(parts[1].tag(), TAG_SEQ);
        ASSERT_EQ(parts[2].tag(), TAG_SEQ);
        EXPECT_EQ(comps(parts[2]).size(), 2u);
        ASSERT_EQ(parts[3].tag(), TAG_SEQ);
        for (const Asn1Value &p : comps(parts[3]))
            EXPECT_EQ(p.tag(), TAG_INT);
        EXPECT_EQ(parts[5].tag(), TAG_NULL); // no initial values in the topology document
        by_oid[id.dotted()] = parts;
    }
    // The first attribute is objectClass: its label is the definition's first component's second.
    EXPECT_EQ(text_of(comps(comps(comps(attrs[0])[1])[0])[1]), "objectClass");
    // topoNodeName: syntax, properties get, replace, mandatory (bits 2, 4 and 0x40), no default.
    const auto &name = by_oid.at(P + ".7.12");
    EXPECT_EQ(text_of(comps(name[2])[0]), "QX-TOPOLOGY-ASN1");
    EXPECT_EQ(text_of(comps(name[2])[1]), "Text");
    // Property code n sets bit n + 1. Codes 0, 1 and 5 thus give 0x2, 0x4 and 0x40, and the order
    // in which they arrive doesn't matter.
    std::uint32_t bits = 0;
    for (const Asn1Value &p : comps(name[3])) {
        std::int32_t n = 0;
        ASSERT_TRUE(p.decode_int(n));
        bits |= 1u << (n + 1);
    }
    EXPECT_EQ(bits, 0x2u | 0x4u | 0x40u);
    EXPECT_EQ(name[4].tag(), TAG_NULL);
    // topoNodePeers: the default is the empty SET the create applies.
    const auto &peers = by_oid.at(P + ".7.14");
    EXPECT_EQ(peers[4].tag(), TAG_SET);
    // An empty SET is a default that holds nothing, which differs from the NULL of an attribute
    // without a default.
    EXPECT_EQ(peers[4].num_comps(), 0);
    // 4: the class's actions (topoNode has none); 5: one answer per lookup, in order.
    EXPECT_EQ(top[3].num_comps(), 0);
    auto lookups = comps(top[4]);
    ASSERT_EQ(lookups.size(), 2u);
    auto first = comps(lookups[0]);
    ASSERT_EQ(first.size(), 3u);
    // The second component is the text found for the key "create", and the third is 1 for a key
    // that was found.
    EXPECT_EQ(text_of(first[1]), "gives the name, the type and the parent views;");
    std::int32_t found = 0;
    EXPECT_TRUE(first[2].decode_int(found));
    EXPECT_EQ(found, 1);
    // A key without text still gets its entry, with 0 as the third component, so answers can be
    // matched to requests by position.
    EXPECT_TRUE(comps(lookups[1])[2].decode_int(found));
    EXPECT_EQ(found, 0);
}

TEST(MdrClassInfo, ActionsAreListedByDocumentAndLabel) {
    auto top = comps(answer(meta::MDR_CLASS_INFO, class_info_arg(P + ".3.2", {})));
    auto actions = comps(top[3]);
    // All ten belong to the class P + ".3.2", which another test shows to be topoNodeDB.
    ASSERT_EQ(actions.size(), 10u);
    EXPECT_EQ(text_of(comps(actions[0])[0]), "QX Topology");
    EXPECT_EQ(text_of(comps(actions[0])[1]), "topoNodeGetByName");
    EXPECT_EQ(top[4].num_comps(), 0); // no lookups asked
}

TEST(MdrClassInfo, NamedFormsOfTheClassGiveTheSameReply) {
    // This request carries an empty lookup list while those below send the class alone, so the
    // comparison also shows that a missing list equals an empty one.
    Asn1Value raw = answer(meta::MDR_CLASS_INFO, class_info_arg(P + ".3.3", {}));
    // The forms are an identifier, a label with its document, a bare label, the brace notation
    // with spaces around it, and dotted text in an octet string.
    for (const Asn1Value &arg :
         {oid_value(P + ".3.3"), text_value("\"QX Topology\":topoType"), text_value("topoType"),
          text_value(" { 1 3 6 1 4 1 32473 2 2 2 40 3 3 } "), text_value(P + ".3.3", TAG_OCTSTR)})
        EXPECT_EQ(answer(meta::MDR_CLASS_INFO, arg), raw) << arg.dump();
}

TEST(MdrClassInfo, BadArgumentsFailWithInvalidArgumentValue) {
    // The class is a known one, so the refusal has to come from the second component, an integer
    // where the list of lookups belongs.
    Asn1Value bad_lookups;
    bad_lookups.start_construct(TAG_SEQ);
    bad_lookups.add_component(oid_value(P + ".3.1"));
    Asn1Value not_a_list;
    not_a_list.encode_int(3);
    bad_lookups.add_component(not_a_list);
    Asn1Value number;
    number.encode_int(7);
    struct Case {
        Asn1Value arg;
        const char *text;
    } cases[] = {
        {oid_value("1.3.6.1.4.1.32473.1"), "no such object class {1 3 6 1 4 1 32473 1}"},
        {text_value("\"QX Topology\":noSuchClass"), "no such object class"},
        {number, "expected an object class"},
        {Asn1Value(), "expected an object class"},
        {bad_lookups, "malformed list of behaviour lookups"},
    };
    for (const Case &c : cases) {
        Asn1Value reply;
        MdrFailure failure;
        EXPECT_FALSE(meta::mdr_class_info(repo(), c.arg, reply, failure)) << c.text;
        // 30 is expected for an argument that can't be used, and 23, in MdrAnswer below, for an
        // action type that isn't known.
        EXPECT_EQ(failure.message_type, 30);
        EXPECT_NE(failure.text.find(c.text), std::string::npos) << failure.text;
    }
}

TEST(MdrNameBindings, SubordinateBindingsNameClassDocumentAndBinding) {
    // The argument has the same form as for class information, so this action has to accept the
    // lookup list as well.
    auto entries = comps(answer(meta::MDR_SUBORDINATE_NBS, class_info_arg(P + ".3.2", {})));
    ASSERT_EQ(entries.size(), 1u);
    auto e = comps(entries[0]);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].tag(), TAG_CONT(0));
    EXPECT_EQ(e[1].tag(), TAG_CONT(1));
    EXPECT_EQ(e[2].tag(), TAG_CONT(2));
    EXPECT_FALSE(e[2].constructed());
    EXPECT_EQ(e[3].tag(), TAG_SEQ);
    // The toolkit forms "\"doc\":class" and finds it in the name registry.
    Oid sub;
    ASSERT_TRUE(
        OidNameRegistry::find_oid_by_name("\"" + text_of(e[1]) + "\":" + text_of(e[0]), sub));
    EXPECT_EQ(sub.dotted(), P + ".3.1");
    // The binding's identifier is sent as dotted text and not as an encoded object identifier, so
    // it is read with text_of.
    EXPECT_EQ(text_of(e[2]), P + ".6.4");

    // The system names the three databases among others.
    auto under_system = comps(answer(meta::MDR_SUBORDINATE_NBS, oid_value("2.9.3.2.3.13")));
    // A set, because the system has other subordinates too and their order isn't what is checked.
    std::set<std::string> bindings;
    for (const auto &entry : under_system)
        bindings.insert(text_of(comps(entry)[2]));
    for (const char *nb : {".6.1", ".6.2", ".6.3"})
        EXPECT_TRUE(bindings.count(P + nb)) << nb;
}

TEST(MdrNameBindings, SuperiorBindingsGiveTheNamingAttribute) {
    auto entries = comps(answer(meta::MDR_SUPERIOR_NBS, oid_value(P + ".3.7")));
    ASSERT_EQ(entries.size(), 1u);
    auto e = comps(entries[0]);
    ASSERT_EQ(e.size(), 3u);
    // Document and class come as one string here, whereas a subordinate entry gives them as two
    // components.
    EXPECT_EQ(text_of(e[0]), "\"QX Topology\":topoView");
    EXPECT_EQ(text_of(e[1]), P + ".6.7");
    EXPECT_EQ(text_of(e[2]), P + ".7.9");
    // A class without superior bindings is no error: the request succeeds with an empty list.
    EXPECT_EQ(comps(answer(meta::MDR_SUPERIOR_NBS, text_value("{2 9 3 2 3 14}"))).size(), 0u);
}

TEST(MdrBehaviour, ReplyIsAGraphicString) {
    Asn1Value reply = answer(meta::MDR_BEHAVIOUR, oid_value(P + ".3.2"));
    EXPECT_EQ(reply.tag(), TAG_GRAPHSTR);
    EXPECT_NE(text_of(reply).find("single node database"), std::string::npos);
}

TEST(MdrDocuments, ClassesOfADocumentAndAllDocuments) {
    for (const Asn1Value &arg :
         {text_value("QX Topology", TAG_OCTSTR), text_value("\"QX Topology\"")}) {
        // The document's name is accepted both plain and in its own quotes.
        auto entries = comps(answer(meta::MDR_DOCUMENT_CLASSES, arg));
        ASSERT_EQ(entries.size(), 7u);
        auto first = comps(entries[0]);
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].tag(), TAG_CONT(0));
        EXPECT_EQ(text_of(first[0]), "topoNodeDB");
        // The first entry is .3.2 although the document also has .3.1, so the list isn't sorted by
        // identifier.
        EXPECT_EQ(text_of(first[1]), P + ".3.2");
    }
    Asn1Value reply;
    MdrFailure failure;
    EXPECT_FALSE(meta::mdr_document_classes(repo(), text_value("Nowhere"), reply, failure));
    EXPECT_EQ(failure.message_type, 30);

    Asn1Value any;
    // The argument is an enumerated value here and empty in MdrNamedActions below, and both get
    // the list of documents.
    any.encode_enum(TAG_ENUM, 0);
    auto docs = comps(answer(meta::MDR_ALL_DOCUMENTS, any));
    // The same 17 documents are listed by name in MdrNamedActions, so a document added to the
    // shipped ones changes both tests.
    ASSERT_EQ(docs.size(), 17u);
    EXPECT_EQ(text_of(comps(docs[3])[0]), "QX Topology");
    EXPECT_EQ(text_of(comps(docs[4])[0]), "QX GMI");
    EXPECT_EQ(text_of(comps(docs[6])[0]), "QX Log");
    std::int32_t count = 0;
    // The second component is the number of classes, the same 7 that the class list above returns.
    EXPECT_TRUE(comps(docs[3])[1].decode_int(count));
    EXPECT_EQ(count, 7);
}

TEST(MdrAnswer, UnknownActionTypeFailsWithNoSuchAction) {
    Asn1Value reply;
    MdrFailure failure;
    EXPECT_FALSE(
        meta::mdr_answer(repo(), Oid("1.3.6.1.2.1.42.0.2.1"), Asn1Value(), reply, failure));
    EXPECT_EQ(failure.message_type, 23);
}

// An independent BER reader takes the whole class-information reply.
TEST(MdrClassInfo, OpensslReadsTheReply) {
    Asn1Value reply = answer(meta::MDR_CLASS_INFO, class_info_arg(P + ".3.1", {"create"}));
    std::string path = ::testing::TempDir() + "/mdr_reply_XXXXXX";
    // mkstemp writes the final name over the X characters, so it needs the string's own buffer,
    // and path holds the real name afterwards.
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    const DataUnit &der = reply.encoding();
    ASSERT_EQ(write(fd, der.data(), der.length()), static_cast<ssize_t>(der.length()));
    close(fd);
    std::string out_path = path + ".txt";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The redirected stdout survives the exec, so the output of openssl lands in the file that
        // is read below.
        FILE *out = std::freopen(out_path.c_str(), "w", stdout);
        if (!out)
            _exit(126);
        // execlp returns just when the program could not be started. A machine without openssl in
        // its PATH therefore shows up as exit status 127.
        execlp("openssl", "openssl", "asn1parse", "-inform", "DER", "-in", path.c_str(),
               static_cast<char *>(nullptr));
        // _exit leaves without running exit handlers or flushing stdio buffers, both of which the
        // child has copied from the test process.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The exit status has a meaning just when the child ended normally and wasn't killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(out_path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("cont [ 0 ]"), std::string::npos) << text;
    EXPECT_NE(text.find("GRAPHICSTRING"), std::string::npos);
    EXPECT_NE(text.find("prim: NULL"), std::string::npos);
    EXPECT_NE(text.find("cons: SET"), std::string::npos); // an empty default SET
    // Without its first letter the word matches both "Error" and "error".
    EXPECT_EQ(text.find("rror"), std::string::npos);
    std::remove(path.c_str());
    std::remove(out_path.c_str());
}

} // namespace

namespace {

// Formats a reply through the named type of the repository's own ASN.1 module, so a reply that
// departs from its declared syntax fails here. FMT_OID_LABELS prints identifiers as labels where a
// name is known.
std::string formatted(const char *type, const Asn1Value &v) {
    Asn1Type t("QX-MDR-ASN1", type);
    EXPECT_TRUE(t.valid()) << t.error();
    std::string text;
    EXPECT_TRUE(t.format_value(v, text, FMT_OID_LABELS)) << t.error();
    return text;
}

// The tools read the named actions' replies as text through the reply syntaxes.
TEST(MdrNamedActions, RepliesReadAsTextThroughTheirSyntaxes) {
    std::string info = formatted("ClassInfo", answer(meta::MDR_CLASS_INFO, oid_value(P + ".3.1")));
    EXPECT_NE(info.find("attributes"), std::string::npos) << info;
    EXPECT_NE(info.find("\"QX Topology\":topoNodeName"), std::string::npos) << info;
    EXPECT_NE(info.find("replace"), std::string::npos) << info;

    std::string docs = formatted("AllDocuments", answer(meta::MDR_ALL_DOCUMENTS, Asn1Value()));
    // After each "document" the next quoted text is a document name.
    std::vector<std::string> names;
    for (std::size_t at = docs.find("document"); at != std::string::npos;
         at = docs.find("document", at)) {
        std::size_t open = docs.find('"', at);
        std::size_t close = docs.find('"', open + 1);
        ASSERT_NE(close, std::string::npos) << docs;
        // For document "QX MDR" the text between the quotes has close - open - 1 = 6 characters.
        names.push_back(docs.substr(open + 1, close - open - 1));
        // The search resumes after the closing quote, so the word "document" inside a name isn't
        // taken for the next entry.
        at = close + 1;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Rec. X.721 | ISO/IEC 10165-2 : 1992", "QX MDR",
                                               "RU VIR", "QX Topology", "QX GMI", "AETitles",
                                               "QX Log", "QX CMIPAGENT ENTITY",
                                               "vezuManagementProxyMIB", "VEZUSNMPv2-MIB",
                                               "VEZUIF-MIB", "VEZUSNMP-VIEW-BASED-ACM-MIB",
                                               "RPC Agent - agent table", "RPC Proxy - ping", "QX Java Gateway", "QX TORQ pkg",
                                               "IIMCRFC1213-MIB"}))
        << docs;
    std::string sup =
        formatted("SuperiorBindings", answer(meta::MDR_SUPERIOR_NBS, text_value("topoNode")));
    // The naming attribute is sent as text, so it stays dotted and isn't turned into a label.
    EXPECT_NE(sup.find(P + ".7.9"), std::string::npos) << sup;
}

} // namespace
