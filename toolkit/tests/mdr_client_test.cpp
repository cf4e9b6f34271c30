// The metadata client against the repository answers of the emulator, served in-process on a
// loopback access point; every action the client sends is counted.
#include "toolkit/mitclass.h"
#include "toolkit/mitmdrsubr.h"

#include "mdr_server.h"
#include "vqa/except.h"
#include "vqa/oid_registry.h"

#include <gtest/gtest.h>

namespace {

// A name missing from the registry is reported with its text, and the test then goes on with a
// default Oid.
Oid label(const char* text) {
    Oid o;
    EXPECT_TRUE(OidNameRegistry::find_oid_by_name(text, o)) << text;
    return o;
}

class MdrClient : public MdrServerPair {
protected:
    void SetUp() override {
        MdrServerPair::SetUp();
        // The metadata client sends through this global, so it is set once the base class has
        // prepared the pair. TearDown clears it so that it does not point at the client of a
        // finished fixture.
        MIS_SAP = &client;
    }
    void TearDown() override { MIS_SAP = nullptr; }
};

// Action types as the server logs them: class information, then the name bindings below a class,
// then those above it.
const char* kClassInfo = "1.3.6.1.2.1.42.0.2.1056";
const char* kSubNb = "1.3.6.1.2.1.42.0.2.1057";
const char* kSupNb = "1.3.6.1.2.1.42.0.2.1072";

TEST_F(MdrClient, LearnsTheTopologyClassesOnceAndAnswersFromMemory) {
    Oid node_db = label("\"QX Topology\":topoNodeDB");
    Oid node = label("\"QX Topology\":topoNode");
    // The constructor fetches the class information itself. When it returns, the descriptor is
    // ready and one request has been logged.
    auto* oc = new MT_BaseOC(node_db, 0, 1, 0, nullptr);
    EXPECT_EQ(oc->get_state(), MDR_READY);
    EXPECT_EQ(requests, (std::vector<std::string>{kClassInfo}));
    EXPECT_EQ(oc->name, DataUnit("\"QX Topology\":topoNodeDB"));
    ASSERT_GT(oc->num_attributes(), 0);
    // The index lookup finds the attribute that names the class, while an OID that is no attribute
    // of it, here another class, gives MT_NO_INDEX.
    EXPECT_NE(oc->index_of_attr(label("\"QX Topology\":topoNodeDBId"), 0), MT_NO_INDEX);
    EXPECT_EQ(oc->index_of_attr(node, 0), MT_NO_INDEX);
    EXPECT_EQ(oc->format_encode_at_index(0, "ignored", 0), oc->encoded_oc);

    // Cleared so that the checks below count only what update_subord_oc sends.
    requests.clear();
    ASSERT_TRUE(MdrSubr::update_subord_oc(0));
    // The bindings below topoNodeDB, then the new class's information and superior bindings,
    // then the bindings below the new class.
    ASSERT_GE(requests.size(), 4u);
    // The order is fixed only for these first requests. How many follow for the new class is left
    // open by the lower bound above.
    EXPECT_EQ(requests[0], kSubNb);
    EXPECT_EQ(requests[1], kClassInfo);
    EXPECT_EQ(requests[2], kSupNb);
    MT_BaseOC* node_oc = MT_BaseOC::find(node);
    ASSERT_TRUE(node_oc);
    EXPECT_EQ(node_oc->get_state(), MDR_READY);
    EXPECT_GT(node_oc->num_attributes(), 0);
    OidArray subs, naming;
    // Answered from what the update stored. subs and naming run in parallel, so naming[0] is the
    // attribute that names instances of subs[0].
    ASSERT_TRUE(MdrSubr::cached_subord_oc(node_db, subs, naming));
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0], node);
    EXPECT_EQ(naming[0], label("\"QX Topology\":topoNodeId"));
    MT_BaseNBI* nbi = MT_BaseNBI::find(oc, node_oc);
    ASSERT_TRUE(nbi);
    EXPECT_EQ(nbi->get_state(), MDR_READY);
    EXPECT_GE(nbi->naming_index, 0);

    // Everything known: no request at all.
    requests.clear();
    ASSERT_TRUE(MdrSubr::update_subord_oc(0));
    OidArray attrs;
    ASSERT_TRUE(MdrSubr::get_all_attrs(node, attrs));
    EXPECT_EQ(static_cast<int>(attrs.size()), node_oc->num_attributes());
    EXPECT_TRUE(requests.empty());
    Oid sup;
    ASSERT_TRUE(MdrSubr::get_first_superior_oc(node, sup));
    EXPECT_EQ(sup, node_db);
}

TEST_F(MdrClient, LoadsAnUnknownClassOnDemandThenAnswersFromMemory) {
    Oid type_db = label("\"QX Topology\":topoTypeDB");
    OidArray attrs;
    ASSERT_TRUE(MdrSubr::get_all_attrs(type_db, attrs));
    EXPECT_GT(attrs.size(), 0u);
    // Asking for the attributes of a class with no descriptor yet loads its information and
    // superior bindings, but does not look for classes below it.
    EXPECT_EQ(requests, (std::vector<std::string>{kClassInfo, kSupNb}));
    requests.clear();
    OidArray again, mandatory;
    ASSERT_TRUE(MdrSubr::get_all_attrs(type_db, again));
    EXPECT_EQ(again, attrs);
    ASSERT_TRUE(MdrSubr::get_manda_attrs(type_db, mandatory));
    EXPECT_LE(mandatory.size(), attrs.size());
    Asn1ValueArray defaults;
    EXPECT_TRUE(MdrSubr::get_all_def_vals(type_db, defaults));
    // There is one entry for each attribute, so defaults can be indexed together with attrs.
    EXPECT_EQ(defaults.size(), attrs.size());
    EXPECT_TRUE(requests.empty());
}

TEST_F(MdrClient, UnknownClassLeavesNoDescriptor) {
    // The count is compared with its earlier value because descriptors made by other tests may
    // still be registered.
    int before = MT_BaseOC::num_ocs;
    EXPECT_FALSE(MdrSubr::validate_oc(Oid("1.3.6.1.4.1.32473.9.9.9")));
    EXPECT_EQ(MT_BaseOC::num_ocs, before);
    EXPECT_FALSE(MT_BaseOC::find(Oid("1.3.6.1.4.1.32473.9.9.9")));
    DataUnit answer;
    // Declared just before the lookup whose error it is meant to hold. Unlike validate_oc, this
    // call is expected to raise one.
    ExceptionFrame frame;
    EXPECT_FALSE(MdrSubr::lookup_oc_beh_key(Oid("1.3.6.1.4.1.32473.9.9.9"), "k", answer));
    ASSERT_EQ(frame.kind(), EXCEPT_INVALID);
    EXPECT_STREQ(frame.pending()->reason(), "Error locating OC");
}

TEST_F(MdrClient, DocumentClassesComeOnTheSecondCall) {
    OidArray ocs;
    // The first call succeeds with an empty list, so a caller cannot take an empty result to mean
    // that the document has no classes. The second call delivers them.
    ASSERT_TRUE(MdrSubr::get_doc_ocs(DataUnit("QX Topology"), ocs, 1));
    EXPECT_TRUE(ocs.empty());
    ASSERT_TRUE(MdrSubr::get_doc_ocs(DataUnit("QX Topology"), ocs, 1));
    EXPECT_EQ(ocs.size(), 7u);
    DocRepository* doc = DocRepository::find(DataUnit("QX Topology"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->get_state(), MDR_READY);
    for (MT_BaseOC* oc : doc->classes)
        EXPECT_EQ(oc->get_state(), MDR_READY);
}

TEST(MdrDescriptors, DocumentNameOfALabelAndTheLogicalClock) {
    // The document name is the part between the quotes. A label without quotes gives an empty
    // name.
    EXPECT_EQ(mit_get_doc_name(DataUnit("\"RU VIR\":cmipAgent")), DataUnit("RU VIR"));
    EXPECT_TRUE(mit_get_doc_name(DataUnit("nothing")).empty());
    timeval a{}, b{};
    MT_Repository::gettimeofday(&a);
    MT_Repository::gettimeofday(&b);
    // Two readings taken one after the other must differ, so the clock moves on with each call.
    // The comparison is strict, and a time is not recent against itself.
    EXPECT_TRUE(MdrSubr::recent(b, a));
    EXPECT_FALSE(MdrSubr::recent(a, a));
}

TEST(MdrDescriptors, ReplyParsingRefusesAnotherClassAndSkipsShortEntries) {
    MT_BaseOC oc(Oid("1.2.3.4"), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, DataUnit());
    auto oidv = [](Asn1Tag t, const char* d) {
        Asn1Value v;
        v.encode_oid(t, Oid(d));
        return v;
    };
    auto seq = [](std::initializer_list<Asn1Value> c) {
        Asn1Value v;
        v.start_construct(TAG_SEQ);
        for (auto& x : c)
            v.add_component(x);
        return v;
    };
    Asn1Value text, null;
    text.encode_string(TAG_GRAPHSTR, "x");
    null.encode_null();
    Asn1Value syntax = seq({text, text});
    // A complete attribute entry has six components. entry5 has one fewer and must be skipped
    // without spoiling the rest of the reply.
    Asn1Value entry6 = seq(
        {oidv(TAG_CONT(0), "1.2.3.4.1"), seq({seq({text, text})}), syntax, seq({}), null, null});
    Asn1Value entry5 = seq({oidv(TAG_CONT(0), "1.2.3.4.2"), seq({}), syntax, seq({}), null});
    oc.parse_oc_info(seq({oidv(TAG_CONT(0), "1.2.3.5"), seq({}), seq({entry6}), seq({}), seq({})}));
    EXPECT_EQ(oc.get_state(), MDR_FAILED);
    EXPECT_TRUE(oc.attrs.empty());
    // The same descriptor is parsed again, which shows that a failed state can still turn into a
    // ready one. Of the two entries, one becomes an attribute.
    oc.parse_oc_info(
        seq({oidv(TAG_CONT(0), "1.2.3.4"), seq({}), seq({entry6, entry5}), seq({}), seq({})}));
    EXPECT_EQ(oc.get_state(), MDR_READY);
    ASSERT_EQ(oc.attrs.size(), 1u);
    EXPECT_TRUE(oc.attrs[0].default_val.empty());
    Asn1Value def;
    // A NULL in the default's place means that there is none: the call succeeds and hands back an
    // empty value.
    EXPECT_TRUE(oc.attrs[0].get_the_def_val(def));
    EXPECT_TRUE(def.empty());
}

TEST_F(MdrClient, KeepsTheActionLabelsOfTheClassReply) {
    auto* oc = new MT_BaseOC(label("\"QX TORQ pkg\":widget"), 0, 1, 0, nullptr);
    ASSERT_EQ(oc->get_state(), MDR_READY);
    // The labels arrive with the class reply, so they can be read as soon as the constructor is
    // done.
    EXPECT_EQ(oc->action_labels, std::vector<std::string>{"\"QX TORQ pkg\":widget-add"});
    auto* mdr = new MT_BaseOC(label("\"QX MDR\":metaMgr"), 0, 1, 0, nullptr);
    ASSERT_EQ(mdr->get_state(), MDR_READY);
    EXPECT_EQ(mdr->action_labels.size(), 6u);
    EXPECT_EQ(mdr->action_labels.front(), "\"QX MDR\":getObjectClass");
}

} // namespace
