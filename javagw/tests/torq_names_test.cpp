// The analysis of object instances: agent names and the naming attributes of the agent-level
// and last relative names, over the name forms the gateway meets.
#include "torq_agent.h"

#include "torq_db.h"
#include "torq_remote.h"

#include "torq/to_java.h"
#include "vqa/except.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The static members of ToJava need a definition for this program to link. They start as null and
// false, and no test here starts a virtual machine.
JavaVM_* ToJava::jvm = nullptr;
bool ToJava::is_initialized = false;

namespace javagw {
namespace {

// A name of the given tag from (attribute, GraphicString value) pairs.
Asn1Value name(Asn1Tag tag, const std::vector<std::pair<Oid, std::string>>& rdns) {
    Asn1Value dn;
    dn.start_construct(tag);
    // Each pair is built from the inside out: attribute and value go into a SEQUENCE, that into a
    // SET of one member, and the SET becomes the next relative name. The order of the pairs is
    // therefore the order of the levels, topmost first.
    for (const auto& [id, text] : rdns) {
        Asn1Value attr, value, ava, rdn;
        attr.encode_oid(TAG_OID, id);
        value.encode_string(TAG_GRAPHSTR, text);
        ava.start_construct(TAG_SEQ);
        ava.add_component(attr);
        ava.add_component(value);
        rdn.start_construct(TAG_SET);
        rdn.add_component(ava);
        dn.add_component(rdn);
    }
    return dn;
}

// The attribute of the topmost level in the names that start at the system, and one that is
// neither the root's nor the agent's, for an object below an agent.
const Oid system_id("2.9.3.2.7.4");
const Oid widget_id("1.3.6.1.4.1.32473.2.2.2.200.7.1");

// Names tagged 2 start with the system and names tagged 4 start at the root object, so the agent
// is the third relative name in one form and the second in the other. A name that ends at the root
// has no agent: its agent name is empty, and the agent-level attribute is the root's own.
TEST(TorqNames, AnalysesTheThreeNameFormsInBothTags) {
    const auto sys = std::make_pair(system_id, std::string("host"));
    const auto root = std::make_pair(TORQ::root_naming_attr_oid, std::string("TORQ"));
    const auto agent = std::make_pair(TORQ::agent_naming_attr_oid, std::string("a1"));
    const auto inside = std::make_pair(widget_id, std::string("w"));
    struct Case {
        const char* what;
        Asn1Value oi;
        std::string agent_name;
        Oid agent_level;
        Oid last;
    } cases[] = {
        {"root", name(TAG_CONT(2), {sys, root}), "", TORQ::root_naming_attr_oid,
         TORQ::root_naming_attr_oid},
        {"agent", name(TAG_CONT(2), {sys, root, agent}), "a1", TORQ::agent_naming_attr_oid,
         TORQ::agent_naming_attr_oid},
        {"inside", name(TAG_CONT(2), {sys, root, agent, inside}), "a1", TORQ::agent_naming_attr_oid,
         widget_id},
        {"local agent", name(TAG_CONT(4), {root, agent}), "a1", TORQ::agent_naming_attr_oid,
         TORQ::agent_naming_attr_oid},
        {"local root", name(TAG_CONT(4), {root}), "", TORQ::root_naming_attr_oid,
         TORQ::root_naming_attr_oid},
    };
    for (const Case& c : cases) {
        // A new frame for each case, so an error left by one name is not counted against the next.
        ExceptionFrame frame;
        const DataUnit agent_name = TORQ::get_agent_from_oi(c.oi);
        // The text is built from pointer and length, so no terminating NUL is needed.
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(agent_name.data()), agent_name.length()),
            c.agent_name)
            << c.what;
        // Only the names without an agent level leave an error for the agent's name.
        EXPECT_EQ(frame.pending() != nullptr, c.agent_name.empty()) << c.what;
        // The frame has served once the agent's name is checked. The two calls below are judged by
        // their results alone.
        frame.close();
        EXPECT_EQ(TORQ::get_agent_naming_oid(c.oi).dotted(), c.agent_level.dotted()) << c.what;
        EXPECT_EQ(TORQ::get_naming_oid(c.oi).dotted(), c.last.dotted()) << c.what;
    }
}

// Unlike a root name, which leaves an error when asked for its agent, a value that is no name at
// all is reported only by the empty result. A caller that looks just at the pending error would
// miss it.
TEST(TorqNames, AValueInNeitherFormGivesEmptyResultsWithoutAnError) {
    Asn1Value other;
    other.encode_string(TAG_GRAPHSTR, "not a name");
    ExceptionFrame frame;
    EXPECT_EQ(TORQ::get_agent_from_oi(other).length(), 0u);
    EXPECT_TRUE(TORQ::get_agent_naming_oid(other).empty());
    EXPECT_EQ(frame.pending(), nullptr);
}

TEST(TorqNames, AnUnreadableAttributeLeavesTheFailedExpression) {
    // An agent-level relative name whose attribute is a constructed value.
    Asn1Value dn, rdn, ava, bad, value;
    dn.start_construct(TAG_CONT(2));
    // The first relative name is taken from a well-formed name, so the second is the only damaged
    // part and the failure can come from nowhere else.
    Asn1Value sys = name(TAG_CONT(2), {{system_id, "h"}});
    Asn1Value first;
    sys.first_component(first);
    dn.add_component(first);
    // A SEQUENCE stands where the object identifier belongs, so decoding the attribute has to
    // fail.
    bad.start_construct(TAG_SEQ);
    value.encode_string(TAG_GRAPHSTR, "x");
    ava.start_construct(TAG_SEQ);
    ava.add_component(bad);
    ava.add_component(value);
    rdn.start_construct(TAG_SET);
    rdn.add_component(ava);
    dn.add_component(rdn);
    ExceptionFrame frame;
    EXPECT_TRUE(TORQ::get_agent_naming_oid(dn).empty());
    ASSERT_NE(frame.pending(), nullptr);
    EXPECT_EQ(frame.kind(), EXCEPT_INVALID);
    // The reason carries the text of the failed expression, so renaming its variables or changing
    // its spacing in the implementation breaks this expectation.
    EXPECT_NE(std::string(frame.pending()->reason()).find("attrid.decode_oid (ret_oid)"),
              std::string::npos)
        << frame.pending()->reason();
}

// The entry is stored under the agent's own name, then read and removed through the name of an
// object inside it. Both work because the key is the agent-level part, "a1" in either name, and
// not the whole name.
TEST(TorqAgentCache, KeepsEachAgentsRecordUnderItsNameWhateverTheObjectNamed) {
    TORQ::encode_statics();
    const Asn1Value agent = name(TAG_CONT(2), {{system_id, "h"},
                                               {TORQ::root_naming_attr_oid, "TORQ"},
                                               {TORQ::agent_naming_attr_oid, "a1"}});
    const Asn1Value inside = name(TAG_CONT(2), {{system_id, "h"},
                                                {TORQ::root_naming_attr_oid, "TORQ"},
                                                {TORQ::agent_naming_attr_oid, "a1"},
                                                {widget_id, "w"}});
    const Asn1Value root =
        name(TAG_CONT(2), {{system_id, "h"}, {TORQ::root_naming_attr_oid, "TORQ"}});
    TORQ object(agent, TORQ::agent_oc_asn, Asn1Value(), TORQ::agent_nb_asn, Asn1Value());
    ASSERT_TRUE(object.set_vals(DBProxyAgent(
        "a1", "{ host \"h1\", port 8082, adaptor \"html\", domain \"d\" }", "{\"c1\", \"c2\"}")));
    // The row reads back as the texts it was written from.
    std::string n, a, c;
    // Address and name must come back exactly. The class list is only searched for one member, so
    // its layout is left open.
    ASSERT_TRUE(object.row_texts(n, a, c));
    EXPECT_EQ(n, "a1");
    EXPECT_EQ(a, "{ host \"h1\", port 8082, adaptor \"html\", domain \"d\" }");
    EXPECT_NE(c.find("\"c2\""), std::string::npos) << c;

    EXPECT_EQ(TORQ::add_agent_hash_entry(agent, &object), 1);
    const Asn1Value record = TORQ::get_agent_hash_entry(inside);
    ASSERT_TRUE(record);
    // The record has two components, the address first. It is rebuilt from its encoding, so the
    // comparison is of the encoded address alone.
    EXPECT_EQ(record.num_comps(), 2);
    Asn1Value first;
    ASSERT_TRUE(record.first_component(first));
    EXPECT_EQ(Asn1Value(first.encoding()), object.get_val(TORQ::AGENT_ADDR));
    {
        // A name without an agent-level part names no entry and leaves nothing pending.
        ExceptionFrame frame;
        // get_agent_from_oi leaves an error for this form of name. The cache calls must report it
        // by 0 or an empty value instead, and removing such a name must do nothing.
        EXPECT_EQ(TORQ::add_agent_hash_entry(root, &object), 0);
        EXPECT_FALSE(TORQ::get_agent_hash_entry(root));
        TORQ::remove_agent_hash_entry(root);
        EXPECT_FALSE(except_pending());
    }
    TORQ::remove_agent_hash_entry(inside);
    EXPECT_FALSE(TORQ::get_agent_hash_entry(agent));
}

// The operations on an agent's objects are built on the cache's decoded record: one made after
// the agent's address changed must reach the new address, and one made before keeps its own.
TEST(TorqAgentCache, AnOperationMadeAfterAChangeReadsTheNewAddress) {
    TORQ::encode_statics();
    const Asn1Value agent = name(TAG_CONT(2), {{system_id, "h"},
                                               {TORQ::root_naming_attr_oid, "TORQ"},
                                               {TORQ::agent_naming_attr_oid, "a2"}});
    const Asn1Value inside = name(TAG_CONT(2), {{system_id, "h"},
                                                {TORQ::root_naming_attr_oid, "TORQ"},
                                                {TORQ::agent_naming_attr_oid, "a2"},
                                                {widget_id, "w"}});
    TORQ object(agent, TORQ::agent_oc_asn, Asn1Value(), TORQ::agent_nb_asn, Asn1Value());
    // Asks for a get on the inner object, as a request would, and hands the caller the operation
    // as a Remote. Ownership is released only after the cast has succeeded; if it fails, op still
    // deletes the object and the result is null.
    auto remote_at = [&] {
        ExceptionFrame frame;
        std::unique_ptr<LogicalOi> op(LogicalOi::find_instance(GET_REQ, inside, Asn1Value()));
        auto* remote = dynamic_cast<Remote*>(op.get());
        EXPECT_NE(remote, nullptr);
        if (remote)
            op.release();
        return std::unique_ptr<Remote>(remote);
    };
    ASSERT_TRUE(object.set_vals(DBProxyAgent(
        "a2", "{ host \"h1\", port 8082, adaptor \"rmi\", domain \"d1\" }", "{\"c1\"}")));
    ASSERT_EQ(TORQ::add_agent_hash_entry(agent, &object), 1);
    // Kept alive across the change below, to show that an operation holds its own host and domain
    // and does not look them up in the cache again.
    const std::unique_ptr<Remote> before = remote_at();
    ASSERT_TRUE(before);

    ASSERT_TRUE(object.set_vals(DBProxyAgent(
        "a2", "{ host \"h2\", port 9090, adaptor \"rmi\", domain \"d2\" }", "{\"c2\"}")));
    // Adding under a name already present succeeds and replaces the entry. The cache is given the
    // changed object again before the next operation is made.
    ASSERT_EQ(TORQ::add_agent_hash_entry(agent, &object), 1);
    const std::unique_ptr<Remote> after = remote_at();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->host.str(), "h2");
    EXPECT_EQ(after->port, 9090);
    EXPECT_EQ(after->domain.str(), "d2");
    EXPECT_EQ(after->supported_classes(), std::vector<std::string>{"c2"});
    // The key follows from the address value, so moving from h1, 8082, d1 to h2, 9090, d2 must
    // change it, and both ways of getting it must agree.
    EXPECT_EQ(after->agent_key, agent_key(object.get_val(TORQ::AGENT_ADDR)));
    EXPECT_NE(after->agent_key, before->agent_key);
    EXPECT_EQ(before->host.str(), "h1");
    EXPECT_EQ(before->domain.str(), "d1");
    // The cache is reached through static calls and outlives this test, so the entry is taken out
    // again.
    TORQ::remove_agent_hash_entry(agent);
}

} // namespace
} // namespace javagw
