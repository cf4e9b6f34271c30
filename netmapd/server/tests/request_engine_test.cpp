// The topology server's request engine with two stub classes (the node database and nodes),
// driven through a loopback request port the way the MIS drives the server: base-object and
// scoped requests, filters, atomic and best-effort modes, unconfirmed, unknown classes and
// instances, denied requests and cancel-get.
#include "cmis_topology_container.h"
#include "pending_request.h"
#include "topo_server_globals.h"

#include "guard/ace.h"
#include "model/tests/model_fixture.h"
#include "model/topo_transaction.h"
#include "toolkit/mpa_utils.h"
#include "toolkit/tests/sap_pair.h"
#include "vqa/asn1_type.h"
#include "vqa/except.h"
#include "vqa/wire.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using netmapd::PendingRequest;
using netmapd::TopoWalkSource;

namespace {

const Oid kCountAttr("1.3.6.1.4.1.32473.9.9.1"); // a node's id, as the stub answers it
constexpr unsigned kUnknownNode = 99;            // the stub knows no such node
constexpr unsigned kFailingNode = 98;            // the stub's start fails with ProcessFailX
constexpr unsigned kErrorReplyNode = 2;          // with `error_reply_on_2`, answers 24

// Holds one label for each start a stub took on, in order: "db", "node 42", "create" or "event".
// Unknown and failing nodes raise before their label is pushed, so they leave none, while an
// instance that the filter rejects does.
std::vector<std::string> started;
// Both this flag and the list above outlive a test, so SetUp resets them; a test may leave the
// flag set.
bool error_reply_on_2 = false;

// Components go in with the order given, and calls nest. count_at_least(2) thus gives a [2] that
// holds a [0] with the attribute's OID, then the INTEGER 2.
Asn1Value cons(Asn1Tag tag, std::initializer_list<Asn1Value> comps) {
    Asn1Value v;
    v.start_construct(tag);
    for (const Asn1Value& c : comps)
        v.add_component(c);
    return v;
}
Asn1Value num(std::int32_t n) {
    Asn1Value v;
    v.encode_int(n);
    return v;
}
Asn1Value attr(const Oid& o) {
    Asn1Value v;
    v.encode_oid(TAG_CONT(0), o);
    return v;
}
// The filter item "greaterOrEqual count n" ([2] in the CMIS filter).
Asn1Value count_at_least(std::int32_t n) {
    return cons(TAG_CONT(2), {attr(kCountAttr), num(n)});
}

// No record waits (the queue exists only once a record was ever made).
bool no_records() {
    // The pointer has to be tested first, since it is null until a record has been made.
    return !PendingRequest::q_pending_reqs || PendingRequest::q_pending_reqs->empty();
}

// One class plays both the node database and a node, told apart by db_. A start ends in one of
// three ways: it raises an exception for the engine to answer, it sends a reply itself, or it sets
// response and reports with sub_req_done.
class StubWrapper : public CMISTopologyContainer {
public:
    StubWrapper(PendingRequest* r, bool db) : CMISTopologyContainer(r), db_(db) {}

    // The attribute id is not looked at: whatever a filter names is typed as an INTEGER, which
    // fits the INTEGER that need_value gives.
    char need_type(const Asn1Value& id) override {
        static const Asn1Type integer("CMIP-1", "INTEGER");
        return provide_type(id, integer, 0, integer.derived_matching_rules());
    }
    // A filter on the count therefore compares the node's own id, so count_at_least(2) rejects
    // node 1 and passes nodes 2 and 3.
    char need_value(const Asn1Value& id) override {
        return provide_value(id, num(static_cast<std::int32_t>(request->node_id)));
    }

    char start_get_req(Asn1Value&) override { return answer(GET_REQ, GET_RES); }
    char start_set_req(Asn1Value&) override { return answer(SET_REQ, SET_RES); }
    // Creates bypass answer(), so neither a filter nor the special node ids apply to them, and the
    // reply carries no instance name.
    char start_create_req(Asn1Value&) override {
        started.push_back("create");
        response = Message::new_message(CREATE_RES);
        request->sub_req_done(this);
        return 1;
    }
    char start_delete_req() override { return answer(DELETE_REQ, DELETE_RES); }
    char start_action_req(Asn1Value&, Asn1Value&) override {
        return answer(ACTION_REQ, ACTION_RES);
    }
    // No response is set, as an event report gets none here, but sub_req_done must still be called
    // for the record to end.
    char start_event_req(Asn1Value&) override {
        started.push_back("event");
        request->sub_req_done(this);
        return 1;
    }

private:
    // Shared body of the get, set, delete and action starts. The order matters: special nodes are
    // refused before the label is pushed, the label is pushed before the filter runs, and a reply
    // is built only for an instance that passes.
    char answer(MessType, MessType reply_type) {
        const std::string me = db_ ? "db" : "node " + std::to_string(request->node_id);
        // The database is exempt from the special ids. Raising leaves the reply to the engine: the
        // tests see 15 for NoSuchX and 24 for ProcessFailX.
        if (!db_ && request->node_id == kUnknownNode)
            return raise_except<NoSuchX>();
        if (!db_ && request->node_id == kFailingNode)
            return raise_except<ProcessFailX>();
        started.push_back(me);
        if (!request->get_filter().empty()) {
            // filter_result is read straight after this call, which works because need_type and
            // need_value hand over their answers on the spot.
            if (!start_filter())
                return raise_except<ResourceLimX>();
            if (filter_result != FILTER_TRUE) {
                // A base-object request has no series whose final reply could stand for "nothing
                // matched", so the stub answers 15 itself and returns without sub_req_done.
                if (request->orig_msg->scope().kind == 0) {
                    send_resp_to_source(TopoServerGlobals::sap, 15, request->orig_msg,
                                        TopoServerGlobals::null_asn, TopoServerGlobals::null_asn);
                    return 1;
                }
                // In a scoped request a null response reports the instance as finished with
                // nothing to send, so it adds no linked reply but does not hold up the walk.
                response = nullptr;
                request->sub_req_done(this);
                return 1;
            }
        }
        const bool error = !db_ && error_reply_on_2 && request->node_id == kErrorReplyNode;
        response = Message::new_message(error ? PROCESSING_FAILURE_ERR : reply_type);
        // The shared partial name is already the database's full name. A node's name is that plus
        // one topoNodeId RDN, so only nodes go through the branch below.
        Asn1Value oi = TopoServerGlobals::partial_toponode_oi;
        if (!db_) {
            Asn1Value id;
            id.encode_unsigned(TAG_INT, request->node_id);
            topo_add_rdn(oi, topo_oids::topoNodeId, id);
        }
        response->set_oi(oi);
        request->sub_req_done(this);
        return 1;
    }

    bool db_;
};

// Drives the engine end to end: request() builds a message, exchange() sends it from client, the
// callback on server feeds the engine, the registered factories make stubs, and the replies come
// back to client for the test to inspect.
class RequestEngineTest : public SapPair {
protected:
    void SetUp() override {
        SapPair::SetUp();
        QX_REQUIRE_BACKEND(TopoBackend::sqlite);
        std::string reason;
        if (!database_.open(TopoBackend::sqlite, reason))
            GTEST_SKIP() << reason;
        // Registration is static to the class rather than tied to the fixture. The two factories
        // differ only in the flag that makes the stub act as database or node.
        CMISTopologyContainer::register_class(
            TOPONODEDB,
            [](PendingRequest* r) -> CMISTopologyContainer* { return new StubWrapper(r, true); },
            nullptr);
        CMISTopologyContainer::register_class(
            TOPONODE,
            [](PendingRequest* r) -> CMISTopologyContainer* { return new StubWrapper(r, false); },
            nullptr);
        TopoServerGlobals::mis_host = "mis.example";
        ASSERT_TRUE(TopoServerGlobals::initialize());
        // The source is shared by the whole process, so the function found here is kept for
        // TearDown to put back.
        saved_nodes_after_ = TopoWalkSource::get().nodes_after;
        // Every node in the first page, in the order given.
        TopoWalkSource::get().nodes_after = [this](std::optional<unsigned> after, int) {
            return after ? std::vector<unsigned>{} : nodes;
        };
        TopoServerGlobals::sap = &server;
        server.set_receive_callback(TopoServerGlobals::receive_requests, &server);
        started.clear();
        error_reply_on_2 = false;
    }
    void TearDown() override {
        // Cleared here as well as in the test that sets it: a failed ASSERT there returns early
        // and would leave the pointer aimed at a destroyed local engine.
        TopoServerGlobals::ace_ptr = nullptr;
        TopoServerGlobals::sap = nullptr;
        TopoWalkSource::get().nodes_after = saved_nodes_after_;
        close_model();
    }

    // For example, node_name(42) is the database's name followed by the RDN topoNodeId = 42.
    static Asn1Value node_name(unsigned id) {
        Asn1Value oi = TopoServerGlobals::partial_toponode_oi, v;
        v.encode_unsigned(TAG_INT, id);
        topo_add_rdn(oi, topo_oids::topoNodeId, v);
        return oi;
    }
    static Asn1Value node_db_name() { return TopoServerGlobals::partial_toponode_oi; }

    MessagePtr request(MessType type, const Oid& oc, const Asn1Value& oi, MessScope scope = {},
                       const Asn1Value& filter = Asn1Value(), int sync = 0) {
        MessagePtr m(Message::new_message(type));
        // The id is raised before use, so the first request of a test gets 501, and invoke_ holds
        // the id of the latest request until the next one is built. The tests compare replies with
        // it.
        m->set_invoke_id(++invoke_);
        m->set_source(Address(3, 8, DataUnit("manager")));
        m->set_destination(Address(3, 8, DataUnit("netmapd")));
        Asn1Value c;
        c.encode_oid(TAG_CONT(0), oc);
        m->set_oc(c);
        m->set_oi(oi);
        m->set_form(FORM_SCOPED);
        m->set_scope(scope);
        m->set_filter(filter);
        // The tests use 0 for best effort and 1 for atomic.
        m->set_sync(MessSync(sync));
        return m;
    }

    // Sends the request; collects replies until a reply not marked linked, or `count` replies.
    std::vector<MessagePtr> exchange(MessagePtr m, std::size_t count = 0) {
        // The reply callback can outlive this call, when count is reached before the final reply
        // or the wait runs out. Shared ownership keeps the list and the flag alive for a late
        // reply.
        auto got = std::make_shared<std::vector<MessagePtr>>();
        auto done = std::make_shared<bool>(false);
        int r = client.send(
            m.release(),
            [this, got, done](void* calldata) {
                Message* reply = nullptr;
                if (client.receive_response(ResponseHandle(calldata), reply)) {
                    // An unlinked reply is the last one, whether it is the sole answer to a
                    // base-object request, the end of a series or a single error. It is stored
                    // too, so a full series has one entry more than its linked replies.
                    if (!reply->linked())
                        *done = true;
                    got->emplace_back(reply);
                }
            },
            30);
        EXPECT_EQ(r, 1);
        // The result of the wait is not checked. A reply that fails to come shows as a list that
        // is too short, so callers check the size or the types before they index into it.
        pump_until([&] { return *done || (count && got->size() >= count); });
        std::vector<MessagePtr> out;
        for (auto& p : *got)
            out.push_back(std::move(p));
        return out;
    }

    // Comparing the whole list checks the number, the kind and the order of the replies at once.
    static std::vector<MessType> types(const std::vector<MessagePtr>& replies) {
        std::vector<MessType> t;
        for (const auto& r : replies)
            t.push_back(r->type());
        return t;
    }

    std::vector<unsigned> nodes{1, 2, 3};
    std::function<std::vector<unsigned>(std::optional<unsigned>, int)> saved_nodes_after_;
    TopoTestDatabase database_;
    std::int32_t invoke_ = 500;
};

TEST_F(RequestEngineTest, BaseObjectGetGetsOneUnlinkedReplyAndLeavesNoRecord) {
    auto replies = exchange(request(GET_REQ, topo_oids::topoNode, node_name(42)));
    ASSERT_EQ(types(replies), (std::vector<MessType>{GET_RES}));
    EXPECT_EQ(replies[0]->linked(), 0);
    // Compared with the id of the request just built, this ties the reply to its request.
    EXPECT_EQ(replies[0]->invoke_id(), invoke_);
    EXPECT_EQ(started, (std::vector<std::string>{"node 42"}));
    // Neither a pending record nor a transaction callback may remain once the reply is out.
    EXPECT_TRUE(no_records());
    EXPECT_TRUE(TopoTransaction::_response_callbacks.empty());
}

TEST_F(RequestEngineTest, LocalNameAndWildcardClassAreRecognised) {
    // The instance without its systemId: a local name of two RDNs.
    Asn1Value local;
    // Built from an empty [4] rather than from the shared partial name, which would bring the
    // leading RDN with it.
    local.start_construct(TAG_CONT(4));
    Asn1Value null, id;
    null.encode_null();
    id.encode_unsigned(TAG_INT, 7);
    topo_add_rdn(local, topo_oids::topoNodeDBId, null);
    topo_add_rdn(local, topo_oids::topoNodeId, id);
    EXPECT_EQ(types(exchange(request(GET_REQ, topo_oids::topoNode, local))),
              (std::vector<MessType>{GET_RES}));
    EXPECT_EQ(types(exchange(request(GET_REQ, topo_oids::wildcard_class, node_name(8)))),
              (std::vector<MessType>{GET_RES}));
    // The labels show that the id was taken from the right RDN in both forms, which the reply
    // types alone would not tell.
    EXPECT_EQ(started, (std::vector<std::string>{"node 7", "node 8"}));
}

// The expected pages follow from a page size of 500. Ids start at 1000 in steps of 2, so the first
// page ends at 1000 + 2 * 499 = 1998 and the second at 2998. With 1100 nodes the third page holds
// 100 and ends the walk; with 1000 it is empty; with 499 the first page is already short.
TEST_F(RequestEngineTest, ScopedWalkOverSeveralPagesReachesEveryNodeOnceInOrder) {
    // Pages of the size asked for, by the last id of the page before; a map that fills its
    // last page exactly is ended by an empty page.
    struct Case {
        unsigned count;
        std::vector<std::string> pages; // the pages asked for
    };
    const Case cases[] = {
        {1100, {"first", "1998", "2998"}},
        {1000, {"first", "1998", "2998"}},
        {499, {"first"}},
    };
    for (const auto& [count, pages] : cases) {
        std::vector<unsigned> stored(count); // 1000, 1002, ...: none the stub treats apart
        for (unsigned i = 0; i < count; ++i)
            stored[i] = 1000 + 2 * i;
        std::vector<std::string> asked;
        // Replaces the one-page source of SetUp. Taking ids strictly greater than after is what
        // prevents repeats, and it relies on stored being in ascending order. The captures are
        // locals of this iteration; the next one installs its own function, and TearDown restores
        // the saved one.
        TopoWalkSource::get().nodes_after = [&](std::optional<unsigned> after, int max_count) {
            asked.push_back(after ? std::to_string(*after) : "first");
            std::vector<unsigned> page;
            for (unsigned id : stored)
                if ((!after || id > *after) && page.size() < static_cast<std::size_t>(max_count))
                    page.push_back(id);
            return page;
        };
        started.clear();
        auto replies =
            exchange(request(GET_REQ, topo_oids::topoNodeDB, node_db_name(), MessScope(1, 1)));
        std::vector<std::string> expected;
        for (unsigned id : stored)
            expected.push_back("node " + std::to_string(id));
        EXPECT_EQ(started, expected) << count << " nodes";
        // One linked reply for each node plus the final one. This must be an ASSERT, because
        // back() on an empty list is undefined.
        ASSERT_EQ(replies.size(), count + 1) << count << " nodes";
        EXPECT_EQ(replies.back()->linked(), 0);
        EXPECT_EQ(replies.back()->type(), GET_RES);
        EXPECT_EQ(asked, pages) << count << " nodes";
        EXPECT_TRUE(no_records());
    }
}

TEST_F(RequestEngineTest, ScopedBestEffortRepliesPerPassingInstanceThenFinalReply) {
    struct Case {
        int kind;
        Asn1Value filter;
        std::vector<std::string> started;
        // The number of linked replies expected ahead of the final one.
        std::size_t linked;
    };
    // Kind 1 leaves the database itself out and kind 2 includes it. In the filtered case all four
    // instances are started, since the stub records its label before filtering, but only nodes 2
    // and 3 reply.
    const Case cases[] = {
        {1, {}, {"node 1", "node 2", "node 3"}, 3},
        {2, {}, {"db", "node 1", "node 2", "node 3"}, 4},
        // Holds for nodes 2 and 3 (count >= 2); the database has node_id 0 and fails it.
        {2, count_at_least(2), {"db", "node 1", "node 2", "node 3"}, 2},
    };
    for (const Case& c : cases) {
        started.clear();
        auto replies = exchange(request(GET_REQ, topo_oids::topoNodeDB, node_db_name(),
                                        MessScope(c.kind, 1), c.filter));
        ASSERT_EQ(replies.size(), c.linked + 1) << "kind " << c.kind;
        for (std::size_t i = 0; i < c.linked; ++i)
            EXPECT_EQ(replies[i]->linked(), 1);
        EXPECT_EQ(replies.back()->type(), GET_RES);
        EXPECT_EQ(replies.back()->linked(), 0);
        // The final reply names no instance, which sets it apart from the replies for single
        // nodes.
        EXPECT_TRUE(replies.back()->oi().empty());
        EXPECT_EQ(started, c.started);
    }
}

TEST_F(RequestEngineTest, ScopedRequestOnANodeStartsNothingAndGetsOnlyTheFinalReply) {
    // Nothing lies below a node, so the scope selects no instance; the manager still needs a reply
    // that ends its wait.
    auto replies = exchange(request(SET_REQ, topo_oids::topoNode, node_name(5), MessScope(1, 1)));
    EXPECT_EQ(types(replies), (std::vector<MessType>{SET_RES}));
    EXPECT_TRUE(started.empty());
}

TEST_F(RequestEngineTest, BaseObjectOutsideTheFilterIsAnsweredOnceAndTheRecordEnds) {
    // Node 1 fails 1 >= 5. With scope kind 0 this takes the stub's own 15 reply, so it also checks
    // that the record goes away although sub_req_done was not called.
    auto replies = exchange(
        request(GET_REQ, topo_oids::topoNode, node_name(1), MessScope(0, 0), count_at_least(5)));
    EXPECT_EQ(types(replies), (std::vector<MessType>{15}));
    EXPECT_TRUE(no_records());
}

TEST_F(RequestEngineTest, AtomicScopedRequestHoldsRepliesBackOrAnswersOneError) {
    // The collected replies, linked, then the final reply that ends the series.
    auto replies = exchange(
        request(SET_REQ, topo_oids::topoNodeDB, node_db_name(), MessScope(1, 1), {}, 1));
    ASSERT_EQ(types(replies), (std::vector<MessType>{SET_RES, SET_RES, SET_RES, SET_RES}));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(replies[i]->linked(), 1);
    EXPECT_EQ(replies.back()->linked(), 0);
    EXPECT_TRUE(replies.back()->oi().empty());

    // No instance passes the filter: the final reply alone, so the manager is not left waiting.
    replies = exchange(request(GET_REQ, topo_oids::topoNodeDB, node_db_name(), MessScope(1, 1),
                               count_at_least(100), 1));
    EXPECT_EQ(types(replies), (std::vector<MessType>{GET_RES}));
    EXPECT_EQ(replies.back()->linked(), 0);

    // Node 2 now answers with an error after node 1 has succeeded. In atomic mode node 1's
    // collected reply must not go out: the manager sees the one error and no final reply after it.
    error_reply_on_2 = true;
    replies =
        exchange(request(SET_REQ, topo_oids::topoNodeDB, node_db_name(), MessScope(1, 1), {}, 1));
    EXPECT_EQ(types(replies), (std::vector<MessType>{PROCESSING_FAILURE_ERR}));
    EXPECT_TRUE(no_records());
}

TEST_F(RequestEngineTest, UnknownClassInstanceAndFailingStartsAreAnswered) {
    struct Case {
        const char* what;
        Oid oc;
        Asn1Value oi;
        MessScope scope;
        std::vector<MessType> replies;
    };
    // The failing node stands between two good ones, so the walk case can show both the reply
    // before the failure and the missing one after it.
    nodes = {1, kFailingNode, 3};
    // Starts from a complete node name and gets two further topoNodeId RDNs, a shape that fits
    // neither the database nor a node.
    Asn1Value four = node_name(1);
    Asn1Value v;
    v.encode_unsigned(TAG_INT, 1);
    topo_add_rdn(four, topo_oids::topoNodeId, v);
    topo_add_rdn(four, topo_oids::topoNodeId, v);
    // A class or name the engine cannot place gives 35 and needs no stub. In the walk, node 1
    // replies, node 98 gives 24, node 3 gets no reply, and the final GET_RES closes the series.
    const Case cases[] = {
        {"unknown class", Oid("1.3.6.1.4.1.32473.9.9.9"), node_name(1), {}, {35}},
        {"node class on the view database", topo_oids::topoView, node_name(1), {}, {35}},
        {"four RDNs", topo_oids::wildcard_class, four, {}, {35}},
        {"no instance on a get", topo_oids::topoNode, {}, {}, {35}},
        {"unknown instance", topo_oids::topoNode, node_name(kUnknownNode), {}, {15}},
        {"failing instance", topo_oids::topoNode, node_name(kFailingNode), {}, {24}},
        // The walk stops at the failing node, answers it, and the request still ends.
        {"walk over a failing node",
         topo_oids::topoNodeDB,
         node_db_name(),
         MessScope(1, 1),
         {GET_RES, 24, GET_RES}},
    };
    for (const Case& c : cases) {
        auto replies = exchange(request(GET_REQ, c.oc, c.oi, c.scope));
        EXPECT_EQ(types(replies), c.replies) << c.what;
        EXPECT_TRUE(no_records()) << c.what;
    }
}

TEST_F(RequestEngineTest, UnconfirmedSetIsCarriedOutWithoutReply) {
    MessagePtr m = request(SET_REQ, topo_oids::topoNode, node_name(4));
    m->set_mode(MODE_UNCONFIRMED);
    // Sent without a reply callback, since none is due; the label pushed by the stub is the only
    // sign that the set was carried out.
    ASSERT_EQ(client.send(m.release(), 30), 1);
    ASSERT_TRUE(pump_until([] { return !started.empty(); }));
    EXPECT_EQ(started, (std::vector<std::string>{"node 4"}));
    // A confirmed request sent after it is answered first: nothing came for the unconfirmed one.
    auto replies = exchange(request(GET_REQ, topo_oids::topoNode, node_name(5)));
    EXPECT_EQ(types(replies), (std::vector<MessType>{GET_RES}));
}

TEST_F(RequestEngineTest, CancelGetIsAlwaysAnsweredAndCancelsOnlyTheFirstMatch) {
    // Nothing is pending here, and the cancel-get still gets its own response.
    auto replies = exchange(request(CANCEL_GET_REQ, topo_oids::topoNode, node_name(1)));
    EXPECT_EQ(types(replies), (std::vector<MessType>{CANCEL_GET_RES}));

    // Constructing the records is enough to queue them: the static cancel call below finds them by
    // invoke id alone.
    auto* a = new PendingRequest(static_cast<ObjReqMess*>(Message::new_message(GET_REQ)), &server,
                                 TOPONODE, 1, "", 0, 0);
    auto* b = new PendingRequest(static_cast<ObjReqMess*>(Message::new_message(GET_REQ)), &server,
                                 TOPONODE, 1, "", 0, 0);
    // Equal ids show that the search stops at the first match, so a is cancelled and b stays
    // queued. The second call uses an id that neither has and must change nothing.
    a->invoke_id = b->invoke_id = 77;
    PendingRequest::cancel_pending_request(77);
    PendingRequest::cancel_pending_request(12345);
    EXPECT_EQ(a->state, netmapd::PR_CANCELLED);
    EXPECT_EQ(b->state, netmapd::PR_QUEUED);
    delete a;
    delete b;
}

// A whole get of the stub nodes that answers each through a reply series.
CMISTopologyContainer::WholeGetOutcome series_whole_get(PendingRequest* request, std::string&) {
    // The model holds what the replies have in common: type, class and the linked mark. Each send
    // then supplies only the encoded name and attribute list.
    MessagePtr model(Message::new_message(GET_RES));
    Asn1Value oc;
    oc.encode_oid(TAG_CONT(0), topo_oids::topoNode);
    model->set_oc(oc);
    model->set_linked(1);
    netmapd::ReplySeries replies(request, *model);
    // 300 needs two content bytes as a BER INTEGER where 1 and 2 need one, so the lengths inside
    // the framed replies vary.
    for (unsigned id : {1u, 2u, 300u}) {
        Asn1Value oi = TopoServerGlobals::partial_toponode_oi, v;
        v.encode_unsigned(TAG_INT, id);
        topo_add_rdn(oi, topo_oids::topoNodeId, v);
        const Asn1Value list =
            cons(TAG_CONT(6), {cons(TAG_SEQ, {attr(kCountAttr), num(static_cast<int>(id))})});
        EXPECT_TRUE(replies.send(oi.encoding().bytes(), list.encoding().bytes()));
    }
    // Tells the engine that the instances have been answered. It still adds the final unlinked
    // reply, which makes four in all for three nodes.
    return CMISTopologyContainer::WHOLE_GET_ANSWERED;
}

TEST_F(RequestEngineTest, ASeriesRepliesAsWithTheTraceOnAndNotToAnUnconfirmedRequest) {
    CMISTopologyContainer::register_whole_get(TOPONODE, &series_whole_get);
    // The registration is global, so a destructor undoes it even when an ASSERT leaves the test
    // early; otherwise later scoped gets would reach this function instead of the stubs.
    struct Unregister {
        ~Unregister() { CMISTopologyContainer::register_whole_get(TOPONODE, nullptr); }
    } unregister;
    // The replies' bytes, apart from their invoke id: framed while the trace is off, sent as
    // messages through send_reply while it is on.
    auto encodings = [this] {
        auto replies =
            exchange(request(GET_REQ, topo_oids::topoNodeDB, node_db_name(), MessScope(1, 1)));
        std::vector<std::string> out;
        for (const auto& r : replies) {
            EXPECT_EQ(r->invoke_id(), invoke_);
            // Each exchange uses a new invoke id, so it is checked first and then set to 0;
            // otherwise the two runs could not be equal.
            r->set_invoke_id(0);
            out.push_back(qxwire::encode_message(*r).str());
        }
        return out;
    };
    const auto framed = encodings();
    topo_mit.on();
    const auto traced = encodings();
    // The trace is switched off before the first ASSERT, so a failure there cannot leave it on for
    // other tests.
    topo_mit.off();
    ASSERT_EQ(framed.size(), 4u);
    EXPECT_EQ(framed, traced);
    auto replies =
        exchange(request(GET_REQ, topo_oids::topoNodeDB, node_db_name(), MessScope(1, 1)));
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[2]->oi(), node_name(300));
    EXPECT_EQ(replies[2]->linked(), 1);
    // The addresses of the request come back swapped: its source is now the destination.
    EXPECT_EQ(replies[2]->destination().value(), DataUnit("manager"));
    EXPECT_EQ(replies[2]->source().value(), DataUnit("netmapd"));
    EXPECT_EQ(replies[3]->linked(), 0);

    // No reply of the series for an unconfirmed request: what came for it before the reply to
    // the request after it is at most the engine's final reply.
    MessagePtr quiet =
        request(GET_REQ, topo_oids::topoNodeDB, node_db_name(), MessScope(1, 1));
    quiet->set_mode(MODE_UNCONFIRMED);
    ASSERT_EQ(client.send(quiet.release(), 30), 1);
    EXPECT_EQ(exchange(request(GET_REQ, topo_oids::topoNode, node_name(5))).size(), 1u);
    // Takes what reached the client without belonging to a reply callback. Only a message without
    // an instance and without the linked mark is allowed, which rules out the three replies of the
    // series.
    for (Message* stray = nullptr; client.receive(stray) == 1;) {
        MessagePtr owned(stray);
        EXPECT_TRUE(stray->oi().empty() && stray->linked() == 0) << stray->to_string();
    }
}

TEST_F(RequestEngineTest, DeniedRequestGetsTheEngineReplyAndLeavesNoRecord) {
    // mkdtemp writes the chosen name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/netmapd_ace_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string rules = std::string(dir) + "/rules";
    // The temporary stream is destroyed at the end of the statement, so the rules are flushed and
    // closed before the engine is given the path.
    std::ofstream(rules) << "deny op=delete\npermit\n";
    // The rules depend on the operation alone, so fixed answers are enough for this interface.
    struct NoAux final : AuxServerUtils {
        int check_filter(const Asn1Value&, const Asn1Value&, const void*) override { return 1; }
        Asn1Value determine_class(const Asn1Value&, const void*) override { return {}; }
        bool aux_get_req(MessageSAP*, const Asn1Value&, const MessScope&, const Callback&,
                         const Asn1Value&, const Asn1Value&, const Asn1Value&, const Asn1Value&,
                         const MessSync&, long&, const unsigned long, const char&) override {
            return false;
        }
        Message* extract_message(void*) override { return nullptr; }
        int aux_check_create_filter(const Message*, const Asn1Value&) override { return 2; }
        int aux_check_event_filter(const Message*, const Asn1Value&) override { return 2; }
    } aux;
    // Declared after aux, the engine is destroyed before it, so the helper outlives its user.
    ACE engine(ACEDomain("AccessControl", &server), aux, rules);
    TopoServerGlobals::ace_ptr = &engine;

    auto replies = exchange(request(DELETE_REQ, topo_oids::topoNode, node_name(3)));
    ASSERT_EQ(types(replies), (std::vector<MessType>{ACE_ACCESS_DENIED_ERR}));
    EXPECT_EQ(replies[0]->invoke_id(), invoke_);
    // The refusal must come before any stub is started, so a denied delete has no effect.
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(no_records());
    // The same engine lets a get on the same node through, which shows that the rule matched the
    // operation and not the node or the manager.
    EXPECT_EQ(types(exchange(request(GET_REQ, topo_oids::topoNode, node_name(3)))),
              (std::vector<MessType>{GET_RES}));
    TopoServerGlobals::ace_ptr = nullptr;
    std::remove(rules.c_str());
    rmdir(dir);
}

TEST_F(RequestEngineTest, CreatesGoToTheirClassOrAreRefused) {
    // The instance is empty, so the class alone decides where a create goes. For topoView the
    // engine refuses it itself.
    auto replies = exchange(request(CREATE_REQ, topo_oids::topoNode, {}));
    EXPECT_EQ(types(replies), (std::vector<MessType>{CREATE_RES}));
    EXPECT_EQ(started, (std::vector<std::string>{"create"}));
    // Views and view nodes are not created by request.
    replies = exchange(request(CREATE_REQ, topo_oids::topoView, {}));
    EXPECT_EQ(types(replies), (std::vector<MessType>{NOT_SUPPORTED_ERR}));
    EXPECT_TRUE(no_records());
}

TEST_F(RequestEngineTest, AlarmRecordsReachTheNodeClassWithoutReplyAndOthersLeaveNoTrace) {
    Asn1Value any;
    any.encode_int(1);
    // The [2] component: a sequence of at least three components, the third constructed.
    Asn1Value record = cons(TAG_CONT(2), {cons(TAG_SEQ, {any, any, cons(TAG_SEQ, {any})})});
    struct Case {
        Asn1Value info;
        std::vector<std::string> started;
    };
    // The two cases differ in the second component: the first has the [2] record there, the second
    // a plain INTEGER, which must be dropped without starting a stub.
    const Case cases[] = {
        {cons(TAG_SEQ, {any, record}), {"event"}},
        {cons(TAG_SEQ, {any, any}), {}},
    };
    for (const Case& c : cases) {
        started.clear();
        MessagePtr event = request(EVENT_REP, topo_oids::topoNode, {});
        event->set_event_info(c.info);
        // Bypasses the port: the record is made by verify_request and run by service_requests, in
        // that order. The test keeps ownership of the message, which therefore stays alive through
        // both calls.
        PendingRequest::verify_request(static_cast<ReqMess*>(event.get()));
        PendingRequest::service_requests();
        EXPECT_EQ(started, c.started);
        EXPECT_TRUE(no_records());
    }
}

// Needs no fixture, as the type is refused before any database is involved. The refusal is a null
// result with no exception left pending.
TEST(CMISTopologyContainerTest, FactoryRefusesTypesOutsideTheFamily) {
    EXPECT_EQ(CMISTopologyContainer::create_object(static_cast<GDMOType>(7), nullptr), nullptr);
    EXPECT_FALSE(except_pending());
}

} // namespace
