// The managed-object tree: scopes, filters, and each CMIS operation's replies and changes.
#include "mis/cmis_filter.h"
#include "mis/mo_tree.h"
#include "vqa/dn_text.h"

#include <gtest/gtest.h>

#include <set>

namespace mis {
namespace {

// Builds a small managed-object tree in memory, sends it encoded CMIS requests through perform,
// and compares three things: the replies, the objects left in the tree, and the events the sink
// collected. The fixture makes five objects before each test: the system, the kernel below it,
// agents a1 and a2 below the kernel, and one entry below a2. Expected counts and orders in the
// tests follow from that shape. The small builders encode values, filters and modifications as
// ASN.1, so requests reach the tree in the same form as a peer's. Scope selection, filter
// evaluation and class listing are also called directly, without a request around them.
const Oid subsystem_id("1.3.6.1.4.1.32473.2.2.2.1.7.1");
const Oid agent_id("1.3.6.1.4.1.32473.2.2.2.2.7.2");
const Oid entry_id("1.3.6.1.4.1.32473.2.2.2.2.7.9");
// The three attributes cover a string, an integer and a set of integers. Of the fixture's objects
// only a2 has the set, which makes a1 the agent to use where an attribute must be missing.
const Oid label_attr("1.3.6.1.4.1.32473.2.2.2.99.1");
const Oid count_attr("1.3.6.1.4.1.32473.2.2.2.99.2");
const Oid set_attr("1.3.6.1.4.1.32473.2.2.2.99.3");
const Oid kernel_class("1.3.6.1.4.1.32473.2.2.2.1.3.1");
const Oid agent_class("1.3.6.1.4.1.32473.2.2.2.2.3.1");
const Oid entry_class("1.3.6.1.4.1.32473.2.2.2.2.3.2");
const Oid system_class("2.9.3.2.3.13");

Asn1Value str(const char *s) {
    Asn1Value v;
    v.encode_string(TAG_GRAPHSTR, s);
    return v;
}
Asn1Value num(int n) {
    Asn1Value v;
    v.encode_int(n);
    return v;
}
// An empty list gives a constructed value with no components, which is how the filter tests write
// an "and" or an "or" of nothing.
Asn1Value seq(std::initializer_list<Asn1Value> items, Asn1Tag tag = TAG_SEQ) {
    return constructed_value(tag, items);
}
// The tag is a parameter because the same identifier travels under different tags: [0] for a class
// inside a filter, [2] for an action type, plain OID in an attribute's value.
Asn1Value oid_value(const Oid &oid, Asn1Tag tag = TAG_OID) {
    Asn1Value v;
    v.encode_oid(tag, oid);
    return v;
}
// Filter builders.
Asn1Value item(std::uint32_t kind, const Oid &id, const Asn1Value &value) {
    // The inner context tag picks the test: 0 equality, 2 greaterOrEqual, 3 lessOrEqual, 5
    // subsetOf, 6 supersetOf, 7 nonNullSetIntersection. The outer [8] marks a single item, as
    // against 9 for "and", 10 for "or" and 11 for "not".
    return seq({seq({attribute_id_value(id), value}, TAG_CONT(kind))}, TAG_CONT(8));
}
// Kind 4 carries the identifier alone, with no value to compare, so it cannot go through item.
Asn1Value present(const Oid &id) {
    return seq({seq({attribute_id_value(id)}, TAG_CONT(4))}, TAG_CONT(8));
}

// The names' labels are the test's own and the local system is put back: both are the process's,
// and the tests after these in one process read real documents' names.
class MoTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before the next line replaces it, or TearDown would put back "h" instead of
        // the system that was set earlier.
        saved_system_ = dn_local_system();
        // Names written without a leading slash are taken as lying below the local system, so this
        // has to be "h" for them to land under the system object added below.
        dn_set_local_system("h");
        dn_add_label("treeSubsystemId", subsystem_id);
        dn_add_label("treeAgentId", agent_id);
        dn_add_label("treeEntryId", entry_id);
        tree.set_event_sink([this](const MoEvent &e) { events.push_back(e); });
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs on half a tree.
        // Objects are added superiors first.
        ASSERT_TRUE(tree.add(system_class, fdn2oi("/systemId=\"h\"")));
        kernel = tree.add(kernel_class, fdn2oi("treeSubsystemId=\"QX-MIS\""),
                          {{label_attr, str("kernel")}, {count_attr, num(0)}});
        ASSERT_TRUE(kernel);
        // The delete tests depend on this: it is what makes an atomic delete of the whole system
        // fail.
        kernel->deletable = false;
        ASSERT_TRUE(tree.add(agent_class, fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\""),
                             {{label_attr, str("first agent")}, {count_attr, num(3)}}));
        ASSERT_TRUE(tree.add(agent_class, fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\""),
                             {{label_attr, str("second agent")},
                              {count_attr, num(7)},
                              {set_attr, seq({num(1), num(2)}, TAG_SET)}}));
        ASSERT_TRUE(tree.add(entry_class,
                             fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\"/treeEntryId=\"e\""),
                             {{label_attr, str("entry")}}));
        // Tests count events from zero, so whatever the building of the tree reported is dropped
        // here.
        events.clear();
    }
    void TearDown() override { dn_set_local_system(saved_system_); }

    // With the defaults the request addresses the base object alone. Tests that need arguments, a
    // filter, a reference object or synchronization set those fields on the result.
    CmisRequest request(int type, const char *base, int kind = 0, int level = 0) {
        CmisRequest r;
        r.type = type;
        r.oi = fdn2oi(base);
        r.scope_kind = kind;
        r.scope_level = level;
        return r;
    }

    // The names a set of replies carries, in order, in the normal text form.
    static std::vector<std::string> names(const std::vector<CmisReply> &replies) {
        // A reply without an instance becomes "-", so the empty final reply of a series shows up
        // in the comparison and its position is checked too.
        std::vector<std::string> out;
        for (const auto &r : replies) {
            out.push_back(r.oi.empty() ? "-" : oi2fdn(r.oi));
        }
        return out;
    }

    MoTree tree;
    // Points to an object held by the tree, and serves as the base for direct calls of select.
    ManagedObject *kernel = nullptr;
    // Filled by the sink in the order the tree reports. Tests that check one operation after
    // another clear it in between.
    std::vector<MoEvent> events;
    std::string saved_system_;
};

// The expected names are a vector, not a set, so the order of selection is part of what is tested.
struct ScopeCase {
    int kind;
    int level;
    std::vector<std::string> expected;
};

TEST_F(MoTreeTest, ScopesSelectTheLevelsTheyName) {
    const std::string k = "treeSubsystemId=\"QX-MIS\"";
    const std::string a1 = k + "/treeAgentId=\"a1\"", a2 = k + "/treeAgentId=\"a2\"";
    const std::string e = a2 + "/treeEntryId=\"e\"";
    // The kinds differ in whether the base counts. For level 1, the nth level gives a1 and a2,
    // base-to-level gives the kernel as well, and first-to-level leaves the kernel out.
    // First-to-level with level 0 still gives the first level, the same as level 1. Superiors come
    // before their subordinates, so the entry follows a2.
    const ScopeCase cases[] = {
        {SCOPE_BASE, 0, {k}},
        {SCOPE_NTH_LEVEL, 0, {k}},
        {SCOPE_NTH_LEVEL, 1, {a1, a2}},
        {SCOPE_NTH_LEVEL, 2, {e}},
        {SCOPE_BASE_TO_LEVEL, 0, {k}},
        {SCOPE_BASE_TO_LEVEL, 1, {k, a1, a2}},
        {SCOPE_SUBTREE, 0, {k, a1, a2, e}},
        {SCOPE_FIRST_TO_LEVEL, 0, {a1, a2}},
        {SCOPE_FIRST_TO_LEVEL, 1, {a1, a2}},
        {SCOPE_FIRST_TO_LEVEL, 2, {a1, a2, e}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got;
        for (ManagedObject *mo : tree.select(kernel, c.kind, c.level)) {
            got.push_back(oi2fdn(mo->oi()));
        }
        EXPECT_EQ(got, c.expected) << "kind " << c.kind << " level " << c.level;
    }
}

TEST_F(MoTreeTest, ScopedGetAnswersOneLinkedReplyPerObjectThenTheEmptyFinalReply) {
    // Levels 1 and 2 below the kernel hold a1, a2 and the entry: three linked replies and the
    // final one make four.
    auto replies = tree.perform(request(GET, "treeSubsystemId=\"QX-MIS\"", SCOPE_FIRST_TO_LEVEL, 2));
    ASSERT_EQ(replies.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(replies[i].type, GET_RES);
        EXPECT_TRUE(replies[i].linked);
        EXPECT_FALSE(replies[i].attrs.empty());
    }
    EXPECT_EQ(replies[3].type, GET_RES);
    EXPECT_FALSE(replies[3].linked);
    EXPECT_TRUE(replies[3].oi.empty());
    EXPECT_TRUE(replies[3].attrs.empty());

    // A base-object get: one plain reply, with objectClass first and the naming attribute.
    auto one = tree.perform(request(GET, "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\""));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(one[0].linked);
    auto attrs = component_list(one[0].attrs);
    // The class, the naming attribute, the label and the count. Each component is a pair of
    // identifier and value, so index 1 below is the value.
    ASSERT_EQ(attrs.size(), 4u);
    EXPECT_EQ(component_list(attrs[0])[1], oid_value(agent_class));
    EXPECT_EQ(component_list(attrs[1])[1], str("a1"));
}

// The system goes in as /systemId="h" and comes back as /systemId=name:"h". The kernel prints
// without the system in front because "h" is the local system.
TEST_F(MoTreeTest, ScopedGetAtTheRootSelectsTheTopLevelObjects) {
    // The first level below the root is the system, then comes the empty final reply.
    EXPECT_EQ(names(tree.perform(request(GET, "/", SCOPE_FIRST_TO_LEVEL, 1))),
              (std::vector<std::string>{"/systemId=name:\"h\"", "-"}));
    // Deeper scopes take in the system's subordinates, superiors first.
    EXPECT_EQ(names(tree.perform(request(GET, "/", SCOPE_FIRST_TO_LEVEL, 2))),
              (std::vector<std::string>{"/systemId=name:\"h\"", "treeSubsystemId=\"QX-MIS\"", "-"}));
    // Five objects and the final reply. The root adds none of its own.
    EXPECT_EQ(tree.perform(request(GET, "/", SCOPE_SUBTREE)).size(), 6u);
    // The root alone is no object, and only a get may be based there.
    EXPECT_EQ(tree.perform(request(GET, "/")).front().type, ERR_NO_SUCH_OBJECT_INSTANCE);
    EXPECT_EQ(tree.perform(request(DELETE, "/", SCOPE_SUBTREE)).front().type,
              ERR_NO_SUCH_OBJECT_INSTANCE);
}

TEST_F(MoTreeTest, GetOfListedAttributesAndTheGetListError) {
    CmisRequest r = request(GET, "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\"");
    // For a get, arg1 is the set of attribute identifiers wanted. Left empty, as in the tests
    // above, it asks for all the object's attributes.
    r.arg1 = seq({attribute_id_value(count_attr)}, TAG_SET);
    auto ok = tree.perform(r);
    ASSERT_EQ(ok.size(), 1u);
    ASSERT_EQ(ok[0].type, GET_RES);
    // Only the attribute asked for comes back: neither the class nor the naming attribute is added
    // to an explicit list.
    EXPECT_EQ(ok[0].attrs, seq({attribute_value(count_attr, num(3))}, TAG_SET));

    // a1 has a count but no set, so one of the two can be read and the other cannot. A single
    // missing attribute turns the whole reply into an error that still reports on both.
    r.arg1 = seq({attribute_id_value(count_attr), attribute_id_value(set_attr)}, TAG_SET);
    auto err = tree.perform(r);
    ASSERT_EQ(err.size(), 1u);
    ASSERT_EQ(err[0].type, ERR_GET_LIST);
    ASSERT_EQ(err[0].err_params.size(), 4u);
    EXPECT_EQ(err[0].err_params[0], oc_value(agent_class));
    EXPECT_TRUE(dn_equal(err[0].err_params[1], r.oi));
    // One status for each identifier asked for, in the request's order: the count first, then the
    // set. The context tag tells success from failure.
    auto statuses = component_list(err[0].err_params[3]);
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0].tag(), TAG_CONT(1)); // the attribute found
    EXPECT_EQ(statuses[1].tag(), TAG_CONT(0)); // the one missing
}

// The expected names are a set here, since these cases test which objects pass and not their
// order.
struct FilterCase {
    const char *what;
    Asn1Value filter;
    std::set<std::string> expected; // treeAgentId values among a1, a2 selected
};

TEST_F(MoTreeTest, FiltersSelectObjects) {
    const Asn1Value is_agent = item(0, object_class_oid, oid_value(agent_class, TAG_CONT(0)));
    // a1 has count 3 and no set; a2 has count 7 and the set {1, 2}. So "at least 5" passes a2
    // alone and "at most 3" passes a1 alone. The set tests read from the filter's value towards
    // the attribute: {2} is a subset of {1, 2}, {3, 1} shares the 1, but {1} is no superset of {1,
    // 2}, so supersetOf selects nothing. An empty "and" passes and an empty "or" does not.
    const FilterCase cases[] = {
        {"equality on a string", item(0, label_attr, str("first agent")), {"a1"}},
        {"objectClass as the [0] choice", is_agent, {"a1", "a2"}},
        {"greaterOrEqual", item(2, count_attr, num(5)), {"a2"}},
        {"lessOrEqual", item(3, count_attr, num(3)), {"a1"}},
        {"present", present(set_attr), {"a2"}},
        {"and", seq({is_agent, item(2, count_attr, num(1))}, TAG_CONT(9)), {"a1", "a2"}},
        {"not", seq({item(0, label_attr, str("first agent"))}, TAG_CONT(11)), {"a2"}},
        {"or of nothing", seq({}, TAG_CONT(10)), {}},
        {"and of nothing", seq({is_agent, seq({}, TAG_CONT(9))}, TAG_CONT(9)), {"a1", "a2"}},
        {"subsetOf", item(5, set_attr, seq({num(2)}, TAG_SET)), {"a2"}},
        {"nonNullSetIntersection", item(7, set_attr, seq({num(3), num(1)}, TAG_SET)), {"a2"}},
        {"supersetOf", item(6, set_attr, seq({num(1)}, TAG_SET)), {}},
    };
    for (const auto &c : cases) {
        std::set<std::string> got;
        for (ManagedObject *mo : tree.select(kernel, SCOPE_NTH_LEVEL, 1)) {
            FilterResult f = evaluate_filter(c.filter, *mo);
            // Also holds for a1 in the set cases: a missing attribute means the object does not
            // pass, not that the filter is malformed.
            EXPECT_NE(f, FilterResult::INVALID) << c.what;
            if (f == FilterResult::PASS) {
                std::string id;
                // The naming attribute is stored with the object like the others, and every object
                // at this level is an agent, so find returns a value to decode here.
                mo->find(agent_id)->decode_string(id);
                got.insert(id);
            }
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // Substrings: an initial string, a final string.
    Asn1Value initial =
        seq({seq({seq({attribute_id_value(label_attr), str("sec")}, TAG_CONT(0))}, TAG_CONT(1))},
            TAG_CONT(8));
    // Inside the substrings item, kind 1, the tag says where the text must match: [0] at the
    // start, [2] at the end. "second agent" starts with "sec" and "first agent" does not, while
    // "first agent" ends with "agent".
    Asn1Value final_part =
        seq({seq({seq({attribute_id_value(label_attr), str("agent")}, TAG_CONT(2))}, TAG_CONT(1))},
            TAG_CONT(8));
    auto *a2 = tree.find(fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\""));
    auto *a1 = tree.find(fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\""));
    EXPECT_EQ(evaluate_filter(initial, *a2), FilterResult::PASS);
    EXPECT_EQ(evaluate_filter(initial, *a1), FilterResult::FAIL);
    EXPECT_EQ(evaluate_filter(final_part, *a1), FilterResult::PASS);
}

TEST_F(MoTreeTest, FilterOutcomesInReplies) {
    CmisRequest r = request(GET, "treeSubsystemId=\"QX-MIS\"", SCOPE_SUBTREE);
    r.filter = seq({}, TAG_CONT(10)); // passes nothing
    auto none = tree.perform(r);
    // Selecting nothing is a normal outcome: the final reply comes alone and is a get result, not
    // an error.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].type, GET_RES);
    EXPECT_TRUE(none[0].oi.empty());

    // A plain integer has none of the filter's context tags, so it is refused as a whole, and the
    // error hands the same value back.
    r.filter = num(3); // not a filter
    auto bad = tree.perform(r);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].type, ERR_INVALID_FILTER);
    EXPECT_EQ(bad[0].err_params.at(0), r.filter);

    auto missing = tree.perform(request(GET, "treeSubsystemId=\"nothing\""));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].type, ERR_NO_SUCH_OBJECT_INSTANCE);
}

Asn1Value modification(int op, const Oid &id, const Asn1Value &value = {}) {
    Asn1Value opv, m;
    opv.encode_int(TAG_CONT(2), op);
    m.start_construct(TAG_SEQ);
    // Replace is the operator's default, so it is left out of the encoding, and the tree must read
    // its absence as replace. The other operators go first, under [2].
    if (op != MOD_REPLACE) {
        m.add_component(opv);
    }
    m.add_component(attribute_id_value(id));
    // Setting to the default needs no value, and the component is then omitted rather than sent
    // empty.
    if (!value.empty()) {
        m.add_component(value);
    }
    return m;
}

TEST_F(MoTreeTest, SetModifiesAndReportsTheChange) {
    // The first list holds the attributes a class may have and, when empty as here, does not
    // restrict them; the second holds default values. The info is static because the callback
    // returns a pointer that must outlive the call.
    tree.set_class_info([](const Oid &cls) -> const MoClassInfo * {
        static MoClassInfo info{{}, {{Oid("1.3.6.1.4.1.32473.2.2.2.99.2"), num(42)}}, true};
        return cls == agent_class ? &info : nullptr;
    });
    CmisRequest r = request(SET, "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\"");
    // One request changes three attributes of a2: its label, its set from {1, 2} to {1, 2, 3}, and
    // its count from 7 to the class default 42. The 1 that is already in the set is not added
    // twice.
    r.arg1 = seq({modification(MOD_REPLACE, label_attr, str("renamed")),
                  modification(MOD_ADD, set_attr, seq({num(3), num(1)}, TAG_SET)),
                  modification(MOD_DEFAULT, count_attr)},
                 TAG_SET);
    auto replies = tree.perform(r);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].type, SET_RES);
    ManagedObject *a2 = tree.find(r.oi);
    EXPECT_EQ(*a2->find(label_attr), str("renamed"));
    EXPECT_EQ(*a2->find(count_attr), num(42));
    EXPECT_EQ(*a2->find(set_attr), seq({num(1), num(2), num(3)}, TAG_SET));
    // A single event covers the whole request, and its first component lists the three changed
    // attributes.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type, attribute_value_change_oid);
    EXPECT_EQ(component_list(component_list(events[0].info)[0]).size(), 3u);

    // The first modification is valid and the second is not. The reply is an error, yet the 2 is
    // still taken out of the set: within one object, a failed modification does not undo the
    // others.
    r.arg1 = seq({modification(MOD_REMOVE, set_attr, seq({num(2)}, TAG_SET)),
                  modification(MOD_REPLACE, agent_id, str("a9"))},
                 TAG_SET);
    auto err = tree.perform(r);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].type, ERR_SET_LIST); // the naming attribute cannot change
    EXPECT_EQ(*a2->find(set_attr), seq({num(1), num(3)}, TAG_SET));
    EXPECT_TRUE(tree.find(r.oi));
}

// What a server keeps of a lookup holds only while the count stays: every way an object or the
// tree's shape changes must move it, and a lookup must not.
TEST_F(MoTreeTest, EveryChangeOfAnObjectOrOfTheTreeMovesTheChangeCount) {
    const char *a1 = "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\"";
    ManagedObject *agent = tree.find(fdn2oi(a1));
    ASSERT_TRUE(agent);
    // The count is shared by the whole process and not kept per object, so only a difference
    // between two readings means anything.
    std::uint64_t last = ManagedObject::changes();
    // Each call also takes a new baseline, so it reports only what happened since the previous
    // call. Every step must therefore be followed by one, or its change would be credited to the
    // next.
    auto moved = [&last] {
        const bool yes = ManagedObject::changes() != last;
        last = ManagedObject::changes();
        return yes;
    };
    tree.find(fdn2oi(a1));
    tree.perform(request(GET, a1));
    EXPECT_FALSE(moved()) << "a lookup or a get";

    agent->put(label_attr, str("changed"));
    EXPECT_TRUE(moved()) << "put";
    EXPECT_TRUE(agent->remove(label_attr));
    EXPECT_TRUE(moved()) << "remove";
    // The label went in the step before, so there is nothing to remove: the result is false and
    // the count stays put.
    EXPECT_FALSE(agent->remove(label_attr));
    EXPECT_FALSE(moved()) << "remove of nothing";

    CmisRequest set = request(SET, a1);
    set.arg1 = seq({modification(MOD_REPLACE, count_attr, num(9))}, TAG_SET);
    ASSERT_EQ(tree.perform(set).front().type, SET_RES);
    EXPECT_TRUE(moved()) << "set";

    ManagedObject *added =
        tree.add(entry_class, fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\"/treeEntryId=\"n\""));
    ASSERT_TRUE(added);
    EXPECT_TRUE(moved()) << "add";
    // The object is gone after this, and the pointer must not be used again.
    EXPECT_TRUE(tree.erase(added));
    EXPECT_TRUE(moved()) << "erase";
}

TEST_F(MoTreeTest, AtomicSetChangesNothingWhenOneObjectFails) {
    tree.set_class_info([](const Oid &cls) -> const MoClassInfo * {
        // Entries have no count attribute; agents have any.
        static MoClassInfo entry{{Oid("1.3.6.1.4.1.32473.2.2.2.99.1")}, {}, true};
        return cls == entry_class ? &entry : nullptr;
    });
    CmisRequest r = request(SET, "treeSubsystemId=\"QX-MIS\"", SCOPE_FIRST_TO_LEVEL, 2);
    r.arg1 = seq({modification(MOD_REPLACE, count_attr, num(9))}, TAG_SET);
    // Atomic. The entry at level 2 may only have a label, so it cannot take the count, and that
    // alone must keep both agents unchanged and reduce the answer to one failure.
    r.sync = 1;
    auto replies = tree.perform(r);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].type, ERR_PROCESSING_FAILURE);
    EXPECT_EQ(*tree.find(fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\""))->find(count_attr),
              num(3));

    // Best effort: the agents change, the entry fails, the series ends in a failure.
    r.sync = 0;
    auto best = tree.perform(r);
    // In the order of selection: a1, a2, the entry with its error, then the final reply. The
    // failure at index 3 tells the requester that not every object was changed.
    ASSERT_EQ(best.size(), 4u);
    EXPECT_EQ(best[0].type, SET_RES);
    EXPECT_EQ(best[2].type, ERR_SET_LIST);
    EXPECT_TRUE(best[2].linked);
    EXPECT_EQ(best[3].type, ERR_PROCESSING_FAILURE);
    EXPECT_EQ(*tree.find(fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\""))->find(count_attr),
              num(9));
}

TEST_F(MoTreeTest, CreateTakesGivenThenReferenceThenDefaultValues) {
    tree.set_class_info([](const Oid &cls) -> const MoClassInfo * {
        // Default for the set attribute, which neither the request nor the reference object a1
        // supplies.
        static MoClassInfo info{{}, {{Oid("1.3.6.1.4.1.32473.2.2.2.99.3"), num(0)}}, true};
        return cls == agent_class ? &info : nullptr;
    });
    CmisRequest r = request(CREATE, "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a3\"");
    r.oc = oc_value(agent_class);
    r.ref_oi = fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\"");
    // The label is given here and also present in a1 as "first agent"; the given one must win.
    r.arg1 = seq({attribute_value(label_attr, str("third"))}, TAG_SET);
    auto replies = tree.perform(r);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].type, CREATE_RES);
    ManagedObject *a3 = tree.find(r.oi);
    ASSERT_TRUE(a3);
    // The naming attribute comes from the new object's name, not from the reference object, whose
    // value is "a1". The count 3 below is a1's, and the set's 0 is the class default.
    EXPECT_EQ(*a3->find(agent_id), str("a3"));
    EXPECT_EQ(*a3->find(label_attr), str("third"));
    EXPECT_EQ(*a3->find(count_attr), num(3));
    EXPECT_EQ(*a3->find(set_attr), num(0));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_type, object_creation_oid);
    EXPECT_EQ(component_list(events[0].info)[0].tag(), TAG_SET);

    // The same request again, now that a3 exists.
    EXPECT_EQ(tree.perform(r)[0].type, ERR_DUPLICATE_INSTANCE);
    // The entry's superior is not in the tree, and a create does not make the missing levels.
    r.oi = fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"none\"/treeEntryId=\"x\"");
    EXPECT_EQ(tree.perform(r)[0].type, ERR_NO_SUCH_OBJECT_INSTANCE);
    // A name that is still free, so the errors that follow come from the reference object and the
    // class. A failed create must leave it free for the next request.
    r.oi = fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a4\"");
    r.ref_oi = fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"none\"");
    EXPECT_EQ(tree.perform(r)[0].type, ERR_NO_SUCH_REFERENCE_OBJECT);
    r.ref_oi.clear();
    r.oc = oc_value(entry_class); // unknown to the metadata
    EXPECT_EQ(tree.perform(r)[0].type, ERR_NO_SUCH_OBJECT_CLASS);
    r.oc = oc_value(any_class_oid);
    EXPECT_EQ(tree.perform(r)[0].type, ERR_NO_SUCH_OBJECT_CLASS);
}

// A create's reply and event list the object's attributes as SET OF SEQUENCE { [0] id, value }
// built pair by pair: the same bytes whatever the values' and the list's lengths.
TEST_F(MoTreeTest, ACreatesAttributeListHasTheBytesOfItsPairs) {
    // Takes a vector, which seq cannot, as its items are fixed where the call is written.
    auto set_of = [](const std::vector<Asn1Value> &items) {
        Asn1Value v;
        v.start_construct(TAG_SET);
        for (const auto &i : items)
            v.add_component(i);
        return v;
    };
    // A set with no components is still an encoded value, unlike a default-constructed Asn1Value.
    Asn1Value empty_set;
    empty_set.start_construct(TAG_SET);
    // BER needs a longer length field from 128 bytes on, so 200 characters force it for the value
    // and for everything around it. In the "list of a long length" case, the 100 characters fit a
    // one-byte length by themselves, but together with the other pairs the list does not.
    const std::string long_text(200, 'x');
    struct Case {
        const char *what;
        std::vector<Asn1Value> values;
    } cases[] = {
        {"short values", {str("one"), num(7)}},
        {"a value of a long length", {str(long_text.c_str()), num(1)}},
        {"a constructed value", {seq({num(1), str("two")}, TAG_SET), empty_set}},
        {"a list of a long length", {str(std::string(100, 'a').c_str()), str("b"), num(-1)}},
        {"no values", {}},
    };
    // Values are matched to attributes by position, so a case can hold at most three.
    const Oid ids[] = {label_attr, count_attr, set_attr};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CmisRequest r = request(CREATE, "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"x\"");
        // Replaces the name set above with l1, l2 and so on. The earlier cases' objects stay in
        // the tree, and a repeated name would be refused as a duplicate.
        r.oi = fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"l" + std::to_string(++n) + "\"");
        r.oc = oc_value(agent_class);
        std::vector<Asn1Value> given;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            given.push_back(attribute_value(ids[i], c.values[i]));
        r.arg1 = set_of(given);
        // Keeps the event count below at one for each case.
        events.clear();
        auto replies = tree.perform(r);
        ASSERT_EQ(replies.size(), 1u);
        ASSERT_EQ(replies[0].type, CREATE_RES);
        const ManagedObject *mo = tree.find(r.oi);
        ASSERT_TRUE(mo);
        std::vector<Asn1Value> pairs;
        // Read back from the stored object, so the expected list also has the attributes the
        // create added by itself, in stored order.
        for (const auto &a : mo->attributes())
            pairs.push_back(attribute_value(a.id, a.value));
        const Asn1Value expected = set_of(pairs);
        // Compares the raw bytes, so a wrong length field or a different order of pairs is caught.
        // The event carries the same list, wrapped in one sequence.
        EXPECT_EQ(replies[0].attrs.encoding(), expected.encoding());
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].info.encoding(), seq({expected}).encoding());
    }
}

TEST_F(MoTreeTest, DeleteRemovesSubordinatesFirstAndKeepsProtectedObjects) {
    // The same scope as the linked get, but answered in reverse order, the entry before a2, so
    // that no object is removed while something is still below it.
    auto replies = tree.perform(request(DELETE, "treeSubsystemId=\"QX-MIS\"", SCOPE_FIRST_TO_LEVEL, 2));
    EXPECT_EQ(names(replies),
              (std::vector<std::string>{"treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\"/treeEntryId=\"e\"",
                                        "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\"",
                                        "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\"", "-"}));
    EXPECT_EQ(replies.back().type, DELETE_RES);
    // The system and the kernel remain. One event was reported for each of the three objects
    // deleted.
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_EQ(events.size(), 3u);

    CmisRequest atomic = request(DELETE, "/systemId=\"h\"", SCOPE_SUBTREE);
    // The subtree includes the kernel, which may not be deleted, so the atomic request is refused
    // as a whole and the size stays 2.
    atomic.sync = 1;
    auto refused = tree.perform(atomic);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].type, ERR_PROCESSING_FAILURE);
    EXPECT_EQ(tree.size(), 2u);
}

// Objects the check refuses are passed over as if out of scope, an atomic request included; a
// delete also needs its subordinates admitted, and a request on one refused object is denied.
TEST_F(MoTreeTest, ObjectsTheCheckRefusesArePassedOver) {
    const std::string a1 = "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\"";
    const std::string a2 = "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\"";
    // True admits an object, so this check refuses entries and nothing else.
    auto not_entries = [](const ManagedObject &mo) { return !(mo.cls() == entry_class); };
    CmisRequest set = request(SET, "treeSubsystemId=\"QX-MIS\"", SCOPE_FIRST_TO_LEVEL, 2);
    set.arg1 = seq({modification(MOD_REPLACE, label_attr, str("x"))}, TAG_SET);
    // Atomic, so an entry counted as a failure would stop the change to both agents. A refused
    // object is not a failure: it is left out, with no reply of its own.
    set.sync = 1;
    EXPECT_EQ(names(tree.perform(set, not_entries)), (std::vector<std::string>{a1, a2, "-"}));
    EXPECT_EQ(*tree.find(fdn2oi(a2 + "/treeEntryId=\"e\""))->find(label_attr), str("entry"));

    // a2 holds the refused entry: neither goes, a1 does; on a2 alone the delete is denied.
    CmisRequest del = request(DELETE, a2.c_str());
    EXPECT_EQ(tree.perform(del, not_entries)[0].type, ERR_ACCESS_DENIED);
    auto replies = tree.perform(request(DELETE, "treeSubsystemId=\"QX-MIS\"", SCOPE_FIRST_TO_LEVEL, 2),
                                not_entries);
    EXPECT_EQ(names(replies), (std::vector<std::string>{a1, "-"}));
    EXPECT_TRUE(tree.find(fdn2oi(a2 + "/treeEntryId=\"e\"")));
    EXPECT_FALSE(tree.find(fdn2oi(a1)));
}

TEST_F(MoTreeTest, TheObjectsOfAClassFollowCreationsAndDeletionsWithSubordinates) {
    // Names are returned in the order of_class yields them, so the comparisons below check order
    // as well as membership.
    auto of = [&](const Oid &cls) {
        std::vector<std::string> out;
        for (const ManagedObject *mo : tree.of_class(cls)) {
            out.push_back(oi2fdn(mo->oi()));
        }
        return out;
    };
    EXPECT_EQ(of(agent_class), (std::vector<std::string>{"treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\"",
                                                         "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\""}));
    // Added last although its name sorts first: the lists below expect a0 after a1, that is, the
    // order of creation.
    ASSERT_TRUE(tree.add(agent_class, fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a0\"")));
    // Deleting a2 takes its entry with it, out of the entries' class too.
    tree.perform(request(DELETE, "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\"", SCOPE_SUBTREE));
    EXPECT_EQ(of(agent_class), (std::vector<std::string>{"treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\"",
                                                         "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a0\""}));
    EXPECT_TRUE(of(entry_class).empty());
    EXPECT_TRUE(of(Oid("1.2.3")).empty());
    // The siblings left keep their order for scoped requests.
    auto replies = tree.perform(request(GET, "treeSubsystemId=\"QX-MIS\"", SCOPE_NTH_LEVEL, 1));
    EXPECT_EQ(names(replies), (std::vector<std::string>{"treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a1\"",
                                                        "treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a0\"",
                                                        "-"}));
}

TEST_F(MoTreeTest, ActionsGoToTheirHandlers) {
    const Oid reset("1.3.6.1.4.1.32473.2.2.2.99.9");
    tree.set_class_action(
        agent_class, [&](ManagedObject &mo, const Oid &action, const Asn1Value &info) {
            // The handler, not the tree, decides which actions its class knows. Its outcome holds
            // the reply's type, the action's result, and the error parameter, here the unknown
            // action's identifier.
            if (!(action == reset)) {
                return ActionOutcome{ERR_NO_SUCH_ACTION, {}, oid_value(action, TAG_CONT(2))};
            }
            // Works on the object in the tree itself, so the new count can be read back after the
            // request.
            mo.put(count_attr, info);
            return ActionOutcome{ACTION_RES, str("done"), {}};
        });
    CmisRequest r = request(ACTION, "treeSubsystemId=\"QX-MIS\"", SCOPE_NTH_LEVEL, 1);
    r.arg1 = oid_value(reset, TAG_CONT(2));
    r.arg2 = num(0);
    auto replies = tree.perform(r);
    // One reply from each agent and the final one.
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].type, ACTION_RES);
    EXPECT_EQ(replies[0].action_reply, str("done"));
    EXPECT_EQ(replies[0].action_type, oid_value(reset, TAG_CONT(2)));
    EXPECT_EQ(replies[2].type, ACTION_RES);
    EXPECT_EQ(*tree.find(fdn2oi("treeSubsystemId=\"QX-MIS\"/treeAgentId=\"a2\""))->find(count_attr),
              num(0));

    // The kernel has no handler; an unknown action of an agent is refused by its handler.
    CmisRequest k = request(ACTION, "treeSubsystemId=\"QX-MIS\"");
    k.arg1 = oid_value(reset, TAG_CONT(2));
    EXPECT_EQ(tree.perform(k)[0].type, ERR_NO_SUCH_ACTION);
    // Both agents refuse, so the series ends in a processing failure, as a best-effort set does
    // when an object fails.
    r.arg1 = oid_value(Oid("1.2.3"), TAG_CONT(2));
    auto refused = tree.perform(r);
    EXPECT_EQ(refused[0].type, ERR_NO_SUCH_ACTION);
    EXPECT_EQ(refused.back().type, ERR_PROCESSING_FAILURE);
}

} // namespace
} // namespace mis
