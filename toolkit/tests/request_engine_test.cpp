// The request engine over a small local tree (a named root, one container, memory objects),
// driven through a loopback request port the way the MIS drives a daemon.
#include "toolkit/mitclass.h"
#include "toolkit/mitreqm.h"
#include "toolkit/mitutils.h"
#include "toolkit/mpa_utils.h"

#include "sap_pair.h"
#include "vqa/asn1_type.h"
#include "vqa/oid_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The last two arcs keep classes (1.x), attributes (2.x) and the name binding (3.x) apart, so no
// two of these ids collide in the process-wide tables that Tree fills.
const Oid kRootClass("1.3.6.1.4.1.32473.9.1.1");
const Oid kTableClass("1.3.6.1.4.1.32473.9.1.2");
const Oid kNameAttr("1.3.6.1.4.1.32473.9.2.1");
const Oid kCountAttr("1.3.6.1.4.1.32473.9.2.2");
const Oid kBinding("1.3.6.1.4.1.32473.9.3.1");

// The default tag matches the GraphicString syntax that Tree registers for kNameAttr. Expected
// values are compared by equality, so a different tag would make them differ from the names the
// engine builds.
Asn1Value text(const char* s, Asn1Tag tag = TAG_GRAPHSTR) {
    Asn1Value v;
    v.encode_string(tag, s);
    return v;
}
Asn1Value num(std::int32_t n) {
    Asn1Value v;
    v.encode_int(n);
    return v;
}
// Components are appended in list order, and the tag replaces the plain sequence tag, so the same
// helper builds sets and context-tagged values. An empty list gives a constructed value with no
// components, which LocalTree uses as a name that matches nothing.
Asn1Value seq(std::initializer_list<Asn1Value> c, Asn1Tag tag = TAG_SEQ) {
    Asn1Value v;
    v.start_construct(tag);
    for (const Asn1Value& x : c)
        v.add_component(x);
    return v;
}
// An attribute id under context tag 0 instead of the universal object identifier tag, as the
// filter items below need it.
Asn1Value attr_id(const Oid& o) {
    Asn1Value v;
    v.encode_oid(TAG_CONT(0), o);
    return v;
}

// A naming value to construct with (the object keeps its own copy).
Asn1Value& scratch(const char* name) {
    // One static value shared by all calls: each call overwrites it, so the returned reference
    // holds a given name only until the next call.
    static Asn1Value value;
    value = text(name);
    return value;
}

// A table object: a name and a count, answering get and action from memory.
class TableMO : public MT_MemoryMO {
public:
    // The base constructor needs the name before the inherited values array can be filled, which
    // is why it gets scratch(name) and the lasting copy is stored afterwards. Index 0 is the name
    // and index 1 the count; the methods below rely on those positions.
    TableMO(const char* name, int count, MT_BaseBRC& parent)
        : MT_MemoryMO(0, nullptr, scratch(name), parent) {
        values.resize(2);
        values[0] = text(name);
        values[1] = num(count);
        // rdn points into values, so values must not be resized after this or the pointer could
        // dangle.
        rdn = &values[0];
    }
    // Builds a complete GET_RES and hands it to the monitor instead of returning it. The boolean
    // result says whether the object took the request, not what it answered.
    bool loc_get_req(MT_SupReq& req, MT_Monitor& monitor, Asn1Value&) override {
        // Holds the request open while still serving the dispatcher from inside this call, so a
        // cancel-get can arrive while the get is on the stack. Without the nested dispatch the
        // state could not change and the loop would spin. Once the state reads 130 the code goes
        // on and still builds its reply; the cancel test checks that this reply does not reach the
        // client.
        if (wait_for_cancel) {
            while (req.state != 130 && !gave_up)
                dispatch_recursive(1);
        }
        Message* reply = Message::new_message(GET_RES);
        reply->set_oc(get_oc()->encoded_oc);
        reply->set_oi(fdn);
        OidArray ids;
        // Ids and values are paired by position, so ids[0] must describe values[0] and ids[1] must
        // describe values[1].
        ids.resize(2);
        ids[0] = kNameAttr;
        ids[1] = kCountAttr;
        Asn1Value list;
        MT_make_attr_resp_list(ids, values, list);
        reply->set_attr_list(list);
        monitor.get_done(new MT_SubInd(GET_RES, reply));
        return true;
    }
    // Refuses without handing the monitor a reply. The engine has to produce the error itself, and
    // the test for unsupported messages expects PROCESSING_FAILURE_ERR.
    bool loc_set_req(MT_SupReq&, MT_Monitor&, Asn1Value&) override { return false; }
    // Echoes the request's action type and returns the count as the action reply, so an action on
    // b, whose count is 2, yields num(2).
    bool loc_act_req(MT_SupReq& req, MT_Monitor& monitor) override {
        Message* reply = Message::new_message(ACTION_RES);
        reply->set_oc(get_oc()->encoded_oc);
        reply->set_oi(fdn);
        reply->set_action_type(req.msg->action_type());
        reply->set_action_reply(values[1]);
        monitor.action_done(new MT_SubInd(ACTION_RES, reply));
        return true;
    }
    bool wait_for_cancel = false;
    bool gave_up = false;
};

// Looks for a template already known for this id and builds a new one just when none is found.
AttributeInfo make_attr(const Oid& id, const char* label, const char* type) {
    AttributeInfo info;
    info.tmpl = AttributeTmpl::find(id);
    if (!info.tmpl)
        info.tmpl = new AttributeTmpl(id, seq({seq({text("Test Doc"), text(label)})}),
                                      seq({text("CMIP-1"), text(type)}), 1);
    return info;
}

// The tree, built once per process as a daemon builds it at start-up.
struct Tree {
    // The order matters. The instance table is in place before any object is built, because
    // find_instance looks objects up there. After that each step takes what the earlier ones made:
    // classes, then the binding between them, the root, the container that joins root and binding,
    // and last the two objects inside the container.
    Tree() {
        OidNameRegistry::add("", "testTableName", kNameAttr);
        Asn1Type::add_attribute_syntax(kNameAttr, "CMIP-1", "GraphicString");
        MT_GenSubRoot::all_ois_hash_table = new HashImpl(MT_diff_ois);
        root_oc = new MT_BaseOC(kRootClass, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, nullptr, DataUnit());
        table_oc = new MT_BaseOC(kTableClass, 2, 0, 0, 0, 0, 0, 0, 1, 1, 0, nullptr, DataUnit());
        // Attributes are pushed in the order of TableMO's values: name first, count second.
        table_oc->attrs.push_back(make_attr(kNameAttr, "testTableName", "GraphicString"));
        table_oc->attrs.push_back(make_attr(kCountAttr, "testCount", "INTEGER"));
        nbi = new MT_BaseNBI(kBinding, *root_oc, *table_oc, &kNameAttr, NBP_CREATE_OK, 1, 1, 0,
                             nullptr, DataUnit());
        root_name = MT_my_dn("distinguishedName:{ {{systemId,\"agenthost\"}}}");
        root = new MT_GenSubRoot(nullptr, root_name);
        brc = new MT_GenBRC(root, nbi, 0);
        root->add_brc(brc);
        // a is built before b, and the tests count on that order both when walking the offspring
        // and when reading scoped replies.
        a = new TableMO("a", 1, *brc);
        b = new TableMO("b", 2, *brc);
    }
    MT_BaseOC* root_oc;
    MT_BaseOC* table_oc;
    MT_BaseNBI* nbi;
    Asn1Value root_name;
    MT_GenSubRoot* root;
    MT_GenBRC* brc;
    TableMO* a;
    TableMO* b;
};

// Built on first use and never deleted, so the tests in this process share the same objects. A
// test that changes one, as the cancel test does with wait_for_cancel, must put it back.
Tree& tree() {
    static Tree* t = new Tree;
    return *t;
}

// Client and server live in the same thread, so a request is served and its reply arrives only
// while a test pumps the dispatcher. The fixture makes new ports for each test, whereas the tree
// and the engine's global pointers outlive it.
class RequestEngine : public SapPair {
protected:
    void SetUp() override {
        tree();
        SapPair::SetUp();
        MT_mpa_sap = &server;
        // Constructed once with no port and pointed at the current server on every SetUp. Each
        // test has its own server member, so without the next line the handler would keep a
        // pointer into a fixture that is gone.
        static MT_MISHandler handler("", "", 0, nullptr);
        handler.sap = &server;
        MT_mis_handler = &handler;
        server.set_receive_callback(
            [](MessageSAP* sap, void*) { MT_receive_request_msgs(sap, nullptr); }, nullptr);
    }

    // Invoke ids start at 101 in each test, since the counter begins at 100 and is raised before
    // use. The class is the table class even when oi names the root, and the atomic filter test
    // expects that class back in its error. A sync of 1 asks for atomic handling.
    MessagePtr request(MessType type, const Asn1Value& oi, MessScope scope = {},
                       const Asn1Value& filter = Asn1Value(), int sync = 0) {
        MessagePtr m(Message::new_message(type));
        m->set_invoke_id(++invoke_);
        m->set_source(Address(3, 8, DataUnit("manager")));
        m->set_destination(Address(3, 8, DataUnit("agent")));
        m->set_oc(tree().table_oc->encoded_oc);
        m->set_oi(oi);
        // A default scope with an empty filter leaves the message a plain request on the base
        // object; either one alone is enough to make it scoped.
        if (scope.kind != 0 || !filter.empty()) {
            m->set_form(FORM_SCOPED);
            m->set_scope(scope);
            m->set_filter(filter);
        }
        m->set_sync(MessSync(sync));
        return m;
    }

    // Sends the request and collects its replies until the last one (or a quiet spell).
    std::vector<MessagePtr> exchange(MessagePtr m) {
        // Shared and captured by value because the pump can give up before the last reply. A late
        // callback then still writes to live storage instead of to locals of a finished call.
        auto got = std::make_shared<std::vector<MessagePtr>>();
        auto done = std::make_shared<bool>(false);
        int r = client.send(
            m.release(),
            [this, got, done](void* calldata) {
                Message* reply = nullptr;
                if (client.receive_response(ResponseHandle(calldata), reply)) {
                    // Linked replies are partial results. The first one that is not linked ends
                    // the exchange, whether it is a lone answer, an error or the empty final
                    // reply.
                    if (!reply->linked())
                        *done = true;
                    got->emplace_back(reply);
                }
            },
            MT_SEND_TIMEOUT);
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
        EXPECT_EQ(r, 1);
        // The pump's result is not used: after a timeout the replies gathered so far are returned,
        // and the caller's comparison of types shows what is absent.
        pump_until([&] { return *done; });
        std::vector<MessagePtr> out;
        for (auto& p : *got)
            out.push_back(std::move(p));
        return out;
    }

    static std::vector<MessType> types(const std::vector<MessagePtr>& replies) {
        std::vector<MessType> t;
        for (const auto& r : replies)
            t.push_back(r->type());
        return t;
    }

    std::int32_t invoke_ = 100;
};

TEST_F(RequestEngine, BaseObjectGetGivesOnePlainReply) {
    auto replies = exchange(request(GET_REQ, tree().a->fdn));
    ASSERT_EQ(types(replies), (std::vector<MessType>{GET_RES}));
    const Message& r = *replies[0];
    EXPECT_EQ(r.linked(), 0);
    EXPECT_EQ(r.oc(), tree().table_oc->encoded_oc);
    EXPECT_EQ(r.oi(), tree().a->fdn);
    // Source and destination are those of the request swapped round.
    EXPECT_EQ(r.source().value(), DataUnit("agent"));
    EXPECT_EQ(r.destination().value(), DataUnit("manager"));
    // The expected list holds the name and then the count, in the order loc_get_req fills its ids,
    // under context tag 6.
    Asn1Value ava_name, ava_count;
    make_ava(kNameAttr, text("a"), ava_name);
    make_ava(kCountAttr, num(1), ava_count);
    EXPECT_EQ(r.attr_list(), seq({ava_name, ava_count}, TAG_CONT(6)));
}

TEST_F(RequestEngine, ObjectsBelowANamedRootAreNamedByItsTextAndFoundByName) {
    // Two naming levels, each a set holding one attribute and value: systemId "agenthost" for the
    // root, then kNameAttr "a" for the object.
    Asn1Value expected = seq({seq({seq({[] {
                                            Asn1Value v;
                                            v.encode_oid(TAG_OID, Oid("2.9.3.2.7.4"));
                                            return v;
                                        }(),
                                        text("agenthost")})},
                                  TAG_SET),
                              seq({seq({[] {
                                            Asn1Value v;
                                            v.encode_oid(TAG_OID, kNameAttr);
                                            return v;
                                        }(),
                                        text("a")})},
                                  TAG_SET)},
                             TAG_CONT(2));
    EXPECT_EQ(tree().a->fdn, expected) << tree().a->fdn.dump();
    EXPECT_EQ(MT_GenSubRoot::find_instance(expected), tree().a);
    EXPECT_EQ(&tree().a->get_asn_fdn(), &tree().a->fdn);
    EXPECT_EQ(tree().a->get_level(), 1);
    EXPECT_EQ(tree().brc->first_offspring(), tree().a);
    EXPECT_EQ(tree().brc->next_offspring(*tree().a), tree().b);
    EXPECT_EQ(tree().brc->next_offspring(*tree().b), nullptr);
    // The call reports success, yet the object can still be found by name, and later tests expect
    // it among the scoped replies.
    EXPECT_TRUE(tree().brc->del_offspring(tree().a));
    EXPECT_EQ(MT_GenSubRoot::find_instance(expected), tree().a);
    EXPECT_EQ(tree().root->get_oc(), tree().root_oc);
    EXPECT_EQ(tree().a->get_oc(), tree().table_oc);
}

TEST_F(RequestEngine, ScopedGetSendsLinkedRepliesThenTheEmptyFinalReply) {
    // One level below the root lie a and b, so two linked replies come in creation order, followed
    // by one unlinked reply without attributes.
    auto replies = exchange(request(GET_REQ, tree().root_name, MessScope(1, 1)));
    ASSERT_EQ(types(replies), (std::vector<MessType>{GET_RES, GET_RES, GET_RES}));
    EXPECT_EQ(replies[0]->oi(), tree().a->fdn);
    EXPECT_EQ(replies[0]->linked(), 1);
    EXPECT_EQ(replies[1]->oi(), tree().b->fdn);
    EXPECT_EQ(replies[1]->linked(), 1);
    EXPECT_EQ(replies[2]->linked(), 0);
    EXPECT_TRUE(replies[2]->attr_list().empty());
    // invoke_ still holds the id of the last request here, so this check has to come before
    // another call to request(), which would raise it.
    for (const auto& r : replies)
        EXPECT_EQ(r->invoke_id(), invoke_);

    // The whole subtree: the objects, then the root (which answers nothing), then the final.
    auto subtree = exchange(request(GET_REQ, tree().root_name, MessScope(3, 0)));
    EXPECT_EQ(types(subtree), (std::vector<MessType>{GET_RES, GET_RES, GET_RES}));
}

TEST_F(RequestEngine, FilterSelectsObjectsAndAtomicRejectionFailsTheRequest) {
    // A filter item pairing an attribute id with the value it must equal. The counts are 1 for a
    // and 2 for b, so just b passes: one linked reply plus the final one makes two.
    Asn1Value count_is_2 = seq({attr_id(kCountAttr), num(2)}, TAG_CONT(0));
    auto some = exchange(request(GET_REQ, tree().root_name, MessScope(1, 1), count_is_2));
    ASSERT_EQ(types(some), (std::vector<MessType>{GET_RES, GET_RES}));
    EXPECT_EQ(some[0]->oi(), tree().b->fdn);

    // No object has a count of 99. With the default sync that is not an error, and the empty final
    // reply arrives alone.
    Asn1Value none = seq({attr_id(kCountAttr), num(99)}, TAG_CONT(0));
    auto best_effort = exchange(request(GET_REQ, tree().root_name, MessScope(1, 1), none));
    EXPECT_EQ(types(best_effort), (std::vector<MessType>{GET_RES}));

    // The same filter with sync 1 turns the empty selection into a single error that carries the
    // class and the base name of the request.
    auto atomic = exchange(request(GET_REQ, tree().root_name, MessScope(1, 1), none, 1));
    ASSERT_EQ(types(atomic), (std::vector<MessType>{PROCESSING_FAILURE_ERR}));
    EXPECT_EQ(atomic[0]->err_param(0), tree().table_oc->encoded_oc);
    EXPECT_EQ(atomic[0]->err_param(1), tree().root_name);
}

TEST_F(RequestEngine, ActionsOnOneObjectAndOnAnEmptyScope) {
    auto one = exchange(request(ACTION_REQ, tree().b->fdn));
    ASSERT_EQ(types(one), (std::vector<MessType>{ACTION_RES}));
    EXPECT_EQ(one[0]->action_reply(), num(2));
    // Nothing lies below a, so no object performs the action, but the manager still gets one
    // unlinked reply to end its wait.
    auto empty = exchange(request(ACTION_REQ, tree().a->fdn, MessScope(1, 1)));
    EXPECT_EQ(types(empty), (std::vector<MessType>{ACTION_RES}));
    EXPECT_EQ(empty[0]->linked(), 0);
}

TEST_F(RequestEngine, UnknownBaseObjectAndUnsupportedMessagesGet38) {
    Asn1Value unknown = MT_my_dn("distinguishedName:{ {{systemId,\"elsewhere\"}}}");
    auto replies = exchange(request(GET_REQ, unknown));
    ASSERT_EQ(types(replies), (std::vector<MessType>{NOT_SUPPORTED_ERR}));
    EXPECT_TRUE(replies[0]->err_param(0).empty());
    auto set = exchange(request(SET_REQ, tree().a->fdn));
    EXPECT_EQ(types(set), (std::vector<MessType>{PROCESSING_FAILURE_ERR})); // the object refuses
    // The create names a, which already exists, and is answered with the same error as the refused
    // set.
    auto create = exchange(request(CREATE_REQ, tree().a->fdn));
    EXPECT_EQ(types(create), (std::vector<MessType>{PROCESSING_FAILURE_ERR}));
}

TEST_F(RequestEngine, CancelGetStopsTheRequestAndIsAnswered) {
    // Set before the get is sent, so loc_get_req is sure to find it.
    tree().a->wait_for_cancel = true;
    auto got = std::make_shared<std::vector<MessType>>();
    MessagePtr get = request(GET_REQ, tree().a->fdn);
    // Copied now because the message is given away by the send below.
    std::int32_t id = get->invoke_id();
    // Both sends use this callback, so the answers to the get and to the cancel end up in one
    // list. Just the type is kept, and the message is freed at once.
    auto collect = [this, got](void* calldata) {
        Message* reply = nullptr;
        if (client.receive_response(ResponseHandle(calldata), reply)) {
            got->push_back(reply->type());
            Message::delete_message(reply);
        }
    };
    ASSERT_EQ(client.send(get.release(), collect, MT_SEND_TIMEOUT), 1);
    // Sent once the object waits, from a timer: a cancel-get in the same read as its get
    // would wait behind it.
    struct Later {
        MessageSAP* client;
        std::int32_t id;
        std::function<void(void*)> collect;
    } later{&client, id, collect};
    // The callback captures nothing and reaches its data through a pointer to a local struct, so
    // the timer must be purged before this function ends.
    TimerHandle send_cancel = post_timer(
        50, 0,
        [](void* c, void*) {
            auto* l = static_cast<Later*>(c);
            MessagePtr cancel(Message::new_message(CANCEL_GET_REQ));
            // The cancel carries the get's own invoke id, which ties it to the request it is to
            // stop.
            cancel->set_invoke_id(l->id);
            cancel->set_source(Address(3, 8, DataUnit("manager")));
            cancel->set_destination(Address(3, 8, DataUnit("agent")));
            // The message is let go only when the send succeeded; otherwise the smart pointer
            // still owns it and frees it.
            if (l->client->send(cancel.get(), l->collect, MT_SEND_TIMEOUT) == 1)
                cancel.release();
        },
        &later);
    EXPECT_TRUE(pump_until([&] { return got->size() >= 2; }));
    purge_timer(send_cancel);
    tree().a->wait_for_cancel = false;
    // Give a stray reply of the cancelled request the chance to show.
    bool quiet = false;
    TimerHandle t = post_timer(
        200, 0, [](void* q, void*) { *static_cast<bool*>(q) = true; }, &quiet);
    pump_until([&] { return quiet; });
    purge_timer(t);
    // Sorting makes the check independent of which reply came first, so the expected types must be
    // listed in ascending enum order. A stray GET_RES would show up as a third entry.
    std::sort(got->begin(), got->end());
    EXPECT_EQ(*got, (std::vector<MessType>{CANCEL_GET_RES, NOT_SUPPORTED_ERR}));
}

TEST_F(RequestEngine, HandlerEventsCarryConsecutiveInvokeIdsAndTheRelayTrailer) {
    MT_MISHandler handler("", "", 0, &server);
    Address dest(3, 8, DataUnit("manager"));
    ASSERT_TRUE(
        handler.send_event(*tree().a, Oid("2.9.3.2.10.1"), num(5), dest, VQAGlobals::null_address));
    ASSERT_TRUE(handler.send_event(*tree().a, Oid("2.9.3.2.10.1"), num(5), dest,
                                   Address(3, 8, DataUnit("relay"))));
    Message* first = nullptr;
    Message* second = nullptr;
    // One dispatch may bring in both events, so the inner loop drains the client. It fills first,
    // then second, and tests second before receiving, so no further message is taken off the port.
    pump_until([&] {
        Message* m = nullptr;
        while (!second && client.receive(m) == 1)
            (first ? second : first) = m;
        return second != nullptr;
    });
    // Ownership is taken before the assertion, so a lone first event is freed even when the second
    // never came.
    MessagePtr f(first), s(second);
    ASSERT_TRUE(f && s);
    EXPECT_EQ(s->invoke_id(), f->invoke_id() + 1);
    EXPECT_EQ(f->oi(), tree().a->fdn);
    EXPECT_EQ(f->trailer_kind(), 0u);
    EXPECT_EQ(s->trailer_kind(), 21u);
    DataUnit bytes;
    ASSERT_TRUE(s->trailer().decode_octets(bytes));
    // Guards the range below, which reads four octets.
    ASSERT_GE(bytes.length(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.bytes().begin(), bytes.bytes().begin() + 4),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x00}));
}

// Runs in a child because the call under test ends its process. Had it returned, _exit(0) would
// give status 0 and the check for 1 would fail.
TEST(RequestPort, DetachOfThePeerEndsTheProcessWithStatusOne) {
    pid_t pid = fork();
    if (pid == 0) {
        MT_test_handle_detach(nullptr, nullptr);
        _exit(0);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
}

TEST(LocalTree, InstanceTableMissingFindsNothing) {
    // The table belongs to the shared tree, so it is put back at the end. The check in between is
    // an EXPECT, which lets the restoring line run even when it fails.
    HashImpl* saved = MT_GenSubRoot::all_ois_hash_table;
    MT_GenSubRoot::all_ois_hash_table = nullptr;
    Asn1Value any = seq({}, TAG_CONT(2));
    EXPECT_EQ(MT_GenSubRoot::find_instance(any), nullptr);
    MT_GenSubRoot::all_ois_hash_table = saved;
}

} // namespace

namespace {

// Gives the same result, 1, for every request; the test below expects the engine to turn it into
// ACCESS_DENIED_ERR.
class DenyAll : public ACE {
public:
    ACEResult check_access(const ACEReqData&) override { return ACEResult{1}; }
};

TEST_F(RequestEngine, RefusedByTheAccessEngineGetsAccessDenied) {
    DenyAll deny;
    MT_ace_ptr = &deny;
    auto replies = exchange(request(GET_REQ, tree().a->fdn));
    // Cleared right after the exchange: the pointer refers to a local, and a failing ASSERT on the
    // next line would return with it still set. With no access engine installed the same get
    // succeeds again.
    MT_ace_ptr = nullptr;
    ASSERT_EQ(types(replies), (std::vector<MessType>{ACCESS_DENIED_ERR}));
    auto allowed = exchange(request(GET_REQ, tree().a->fdn));
    EXPECT_EQ(types(allowed), (std::vector<MessType>{GET_RES}));
}

} // namespace
