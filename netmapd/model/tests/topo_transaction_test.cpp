// TopoTransaction: the order of the commit's passes and callbacks, and what reset forgets.
#include "model_test.h"
#include "stub_node.h"

#include "model/topo_exception.h"
#include "model/topo_node_db.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"

namespace {

// The callbacks are plain functions and cannot reach the fixture, so they record into this shared
// list. SetUp empties it before each test.
std::vector<std::string> events;

// The client pointer must point to a std::string that is still alive when the commit runs.
void response_cb(void* client) {
    events.push_back("response " + *static_cast<std::string*>(client));
}

// Records the client's string, the kind of object and its operation at the moment of the call.
// Whatever is neither a node nor a type is written as "settings".
void object_cb(const TopoObject& o, void* client) {
    std::string what = o.instance_of(TopoObject::TOPO_NODE)
                           ? "node " + std::to_string(static_cast<const TopoNode&>(o)._id)
                       : o.instance_of(TopoObject::TOPO_TYPE)
                           ? "type " + static_cast<const TopoType&>(o).get_name()
                           : "settings";
    events.push_back(*static_cast<std::string*>(client) + " " + what + " op " +
                     std::to_string(o.get_operation()));
}

void throwing_cb(void*) {
    throw TopoException("test", "cb", "callback failed");
}

class TopoTransactionTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        events.clear();
        stub_log().clear();
    }
    // The callback maps are static and hold pointers to strings local to a test. They are cleared
    // here so that no later commit calls back with a dangling pointer.
    void TearDown() override {
        TopoTransaction::_callbacks.clear();
        TopoTransaction::_response_callbacks.clear();
        ModelTest::TearDown();
    }
};

TEST_P(TopoTransactionTest, CommitWritesInPassesThenCallsBackResponsesFirst) {
    std::string reply = "r", first = "first", second = "second";
    TopoTransaction::_response_callbacks[response_cb] = &reply;
    TopoTransaction::_callbacks[object_cb] = &first;
    TopoTransaction::_callbacks[object_cb] = &second; // replaces the client pointer

    // The nodes are added in the order 3, 2, 1, so the expected log shows that the commit's
    // passes, and not the order of adding, put the creation first and the removal last.
    TopoTransaction::begin();
    StubNode* gone = StubNode::make(3);
    gone->set_operation(TopoObject::DELETE);
    TopoTransaction::add_node(*gone);
    StubNode* changed = StubNode::make(2);
    TopoTransaction::add_node(*changed);
    TopoTransaction::add_node(*changed); // once only
    StubNode* fresh = StubNode::make(1);
    fresh->set_operation(TopoObject::CREATE);
    TopoTransaction::add_node(*fresh);
    TopoTransaction::add_node(*fresh);
    // This node was never marked by the test: add_node made it an UPDATE. A node already marked
    // CREATE keeps that mark, even when added twice.
    EXPECT_EQ(changed->get_operation(), TopoObject::UPDATE);
    EXPECT_EQ(fresh->get_operation(), TopoObject::CREATE);
    EXPECT_EQ(TopoTransaction::_affected_nodes.size(), 3u);
    TopoType::create_instance("T", {});
    TopoNodeDB::create_instance();

    // The counter runs on across tests, so only the difference made by this commit is compared.
    const int destroyed = StubNode::destroyed();
    TopoTransaction::commit();
    // The deleted node 3 is stored in the same pass as the changed node 2 and removed only
    // afterwards.
    EXPECT_EQ(stub_log(), (std::vector<std::string>{"create 1", "store 3", "store 2", "remove 3"}));
    // Objects created in this commit report op 0 by the time they are called back, while the
    // changed and deleted nodes still carry 2 and 3.
    EXPECT_EQ(events, (std::vector<std::string>{"response r", "second node 1 op 0",
                                                "second node 2 op 2", "second node 3 op 3",
                                                "second type T op 0", "second settings op 0"}));
    EXPECT_EQ(StubNode::destroyed(), destroyed + 3) << "nodes never outlive the unit of work";
    EXPECT_TRUE(TopoNode::_cache.empty());
    EXPECT_TRUE(TopoTransaction::_affected_nodes.empty());
    EXPECT_EQ(TopoTransaction::_affected_node_db, nullptr);
    // Unlike the nodes, whose pointers are dead after the commit, the type stays cached and can be
    // looked up again.
    EXPECT_EQ(TopoType::find_instance("T")->get_operation(), TopoObject::NONE);
    EXPECT_EQ(TopoTransaction::_response_callbacks.size(), 1u) << "registrations stay";
}

TEST_P(TopoTransactionTest, AnEmptyCommitStillAnswers) {
    std::string reply = "r";
    TopoTransaction::_response_callbacks[response_cb] = &reply;
    TopoTransaction::begin();
    TopoTransaction::commit();
    // The second commit has neither a begin nor a change before it, and the response callback
    // still runs once for each commit.
    TopoTransaction::commit();
    EXPECT_EQ(events, (std::vector<std::string>{"response r", "response r"}));
}

TEST_P(TopoTransactionTest, ACallbackFailureAfterTheCommitKeepsTheChanges) {
    // A null client is fine here because throwing_cb ignores its argument.
    TopoTransaction::_response_callbacks[throwing_cb] = nullptr;
    TopoTransaction::begin();
    TopoType::create_instance("Kept", {})->set_default_layer("k");
    // The exception comes out of commit, but only after the database has committed, so the abort
    // that follows finds nothing to undo.
    EXPECT_THROW(TopoTransaction::commit(), TopoException);
    TopoTransaction::abort(); // what the request engine does after any failure
    EXPECT_EQ(TopoType::find_instance("Kept")->get_default_layer(), "k");
    database.restart();
    // Loading the types from the rows again shows that the value was stored and not merely kept in
    // memory.
    TopoType::initialize();
    EXPECT_EQ(TopoType::find_instance("Kept")->get_default_layer(), "k");
}

INSTANTIATE_MODEL_TEST(TopoTransactionTest);

} // namespace
