// The engine on a rules file: verdicts, the deny reply, class lookups through a fake auxiliary
// server, events that change verdicts, and refusal of everything on a bad rules file.
#include "guard/ac_object.h"
#include "guard/ace.h"

#include "evloop/evloop.h"
#include "vqa/message_sap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace {

// Each test writes a rules file into its own temporary directory, builds an engine on it and
// compares the verdicts for hand-made requests. A fake auxiliary server stands in for the daemon:
// it records what the engine asks and answers class lookups at once, later or not at all. The
// rules are read when an engine is built, so a file has to be written before engine() is called,
// and later changes count only after an event or an explicit reload. Lookups are counted, which
// shows when a class was remembered or not needed.
const char* topo_node = "1.3.6.1.4.1.32473.2.2.2.40.3.1";
const char* topo_type = "1.3.6.1.4.1.32473.2.2.2.40.3.3";

// The interface's destructor is protected and not virtual. Making it public would let an adapter
// be deleted through the base without running its own destructor, and this line stops the build
// first.
static_assert(!std::is_destructible_v<AuxServerUtils>, "no deleting through the interface");

Asn1Value oid_value(Asn1Tag tag, const char* dotted) {
    Asn1Value v;
    v.encode_oid(tag, Oid(dotted));
    return v;
}

Asn1Value name(const std::vector<std::string>& values) {
    Asn1Value dn;
    dn.start_construct(TAG_CONT(4));
    for (const auto& v : values) {
        Asn1Value ava, set, s;
        s.encode_string(TAG_PRINTSTR, v);
        ava.start_construct(TAG_SEQ);
        ava.add_component(oid_value(TAG_OID, "2.5.4.3"));
        ava.add_component(s);
        set.start_construct(TAG_SET);
        set.add_component(ava);
        dn.add_component(set);
    }
    return dn;
}

// The invoke id is set to 7 so that the deny reply test can tell an untouched id, 0, from one
// copied out of the request.
MessagePtr request(MessType type, const char* cls, const std::vector<std::string>& oi,
                   const char* user = "alice", const char* app = "qx_objedit") {
    MessagePtr m(Message::new_message(type));
    m->set_oc(oid_value(TAG_CONT(0), cls));
    m->set_oi(name(oi));
    m->set_access_control(ace_initiator_value(user, app));
    m->set_invoke_id(7);
    return m;
}

// Records what the engine asks and answers class lookups as told.
class FakeAux final : public AuxServerUtils {
public:
    // REPLY answers inside the get call itself, REFUSE reports that the get was not taken, and
    // SILENT keeps the callback until a test calls answer().
    enum Mode { REPLY, REFUSE, SILENT };

    int check_filter(const Asn1Value&, const Asn1Value&, const void*) override { return 1; }
    Asn1Value determine_class(const Asn1Value&, const void*) override {
        ++determine_calls;
        // With no known class the empty value is returned, which sends the engine on to a get.
        return known_class ? oid_value(TAG_CONT(0), known_class) : Asn1Value();
    }
    bool aux_get_req(MessageSAP* sap, const Asn1Value& oi, const MessScope& scope,
                     const Callback& cb, const Asn1Value& oc, const Asn1Value& attr_ids,
                     const Asn1Value& filter, const Asn1Value&, const MessSync&, long& invoke_id,
                     const unsigned long, const char&) override {
        ++get_calls;
        got_sap = sap;
        got_oi = oi;
        got_oc = oc;
        got_ids = attr_ids;
        got_scope = scope;
        got_filter = filter;
        if (mode == REFUSE)
            return false;
        invoke_id = 99;
        // The callback is stored before any answer because answer() calls through it. In REPLY
        // mode it therefore runs before this function returns, and the engine has to cope with a
        // reply that arrives inside its own request.
        pending = cb;
        if (mode == REPLY)
            answer();
        return true;
    }
    Message* extract_message(void* handle) override {
        auto* d = static_cast<SapDelivery*>(handle);
        // The caller owns what it gets, so it is handed a copy while the delivery keeps its own
        // message. A null handle or an empty delivery gives null.
        return d && d->message ? d->message->copy() : nullptr;
    }
    int aux_check_create_filter(const Message*, const Asn1Value&) override { return 2; }
    int aux_check_event_filter(const Message*, const Asn1Value&) override { return 2; }

    // Delivers the get reply to the engine's callback, as the access point would.
    void answer() {
        // The delivery lives on the stack, so the handle is good only while the callback runs.
        SapDelivery d;
        d.message.reset(Message::new_message(GET_RES));
        d.message->set_oc(oid_value(TAG_CONT(0), reply_class));
        pending(&d);
    }

    Mode mode = REPLY;
    const char* known_class = nullptr;
    const char* reply_class = topo_node;
    int determine_calls = 0, get_calls = 0;
    MessageSAP* got_sap = nullptr;
    Asn1Value got_oi, got_oc, got_ids, got_filter;
    // Starts at a scope the engine is not expected to send, so a recorded (0, 0) proves that the
    // call filled it in.
    MessScope got_scope{9, 9};
    Callback pending;
};

class AceTest : public ::testing::Test {
public: // timer callbacks reach in
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/ace_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/access_rules";
    }
    void TearDown() override {
        // The file goes first because rmdir removes only an empty directory. In tests that wrote
        // no rules the removal simply fails, and the result is ignored.
        std::remove(path.c_str());
        rmdir(dir.c_str());
    }
    // The stream is a temporary, closed at the end of the statement, so the whole text is in the
    // file before an engine reads it.
    void write_rules(const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }
    std::unique_ptr<ACE> engine() {
        auto e = std::make_unique<ACE>(ACEDomain("AccessControl", &sap), aux, path);
        // With no waiting time, a lookup that is not answered inside the get call fails at once.
        // Tests whose answer comes from the dispatcher raise this.
        e->set_aux_timeout_ms(0);
        return e;
    }
    // Returns only the verdict; a deny message in the result is freed along with it.
    int verdict(ACE& e, MessType type, const char* cls, const std::vector<std::string>& oi,
                const char* user = "alice", const char* app = "qx_objedit") {
        MessagePtr m = request(type, cls, oi, user, app);
        return e
            .check_access(m.get(), nullptr, ACEGlobals::null_oc_component_list,
                          ACEGlobals::null_ace_context, 1)
            .verdict;
    }

    std::string dir, path;
    MessageSAP sap;
    // The engine keeps using this object after construction, so tests can change its mode or
    // classes between checks. Engines are locals of the test bodies and go away before the fixture
    // does.
    FakeAux aux;
};

TEST_F(AceTest, NoRulesFilePermitsEverything) {
    auto e = engine();
    // A missing file is not an error: the engine is open, even to a request that names nobody.
    EXPECT_FALSE(e->rules_from_file());
    EXPECT_TRUE(e->rules_error().empty());
    for (MessType t : {GET_REQ, SET_REQ, ACTION_REQ, CREATE_REQ, DELETE_REQ, CANCEL_GET_REQ})
        EXPECT_EQ(verdict(*e, t, topo_node, {"a"}, "", ""), ACE_GRANTED) << t;
    EXPECT_EQ(aux.get_calls, 0);
}

TEST_F(AceTest, VerdictsFollowTheRulesOverOperationsClassesInstancesAndInitiators) {
    write_rules(std::string("permit user=root\n"
                            "deny app=qx_misctl op=delete\n"
                            "deny op=set class=") +
                topo_type +
                "\n"
                "deny instance=/2.5.4.3=secret\n"
                "permit op=get user=*\n"
                "deny op=get\n");
    auto e = engine();
    ASSERT_TRUE(e->rules_error().empty()) << e->rules_error();
    struct {
        MessType type;
        const char* cls;
        const char* oi;
        const char* user;
        const char* app;
        int verdict;
    } cases[] = {
        {DELETE_REQ, topo_node, "secret", "root", "qx_misctl", ACE_GRANTED},
        {DELETE_REQ, topo_node, "a", "bob", "qx_misctl", ACE_DENIED},
        {DELETE_REQ, topo_node, "a", "bob", "qx_objedit", ACE_GRANTED},
        {SET_REQ, topo_type, "a", "bob", "x", ACE_DENIED},
        {SET_REQ, topo_node, "a", "bob", "x", ACE_GRANTED},
        {ACTION_REQ, topo_node, "secret", "bob", "x", ACE_DENIED},
        {ACTION_REQ, topo_node, "secretary", "bob", "x", ACE_DENIED}, // a prefix, not a name
        {CREATE_REQ, topo_node, "public", "bob", "x", ACE_GRANTED},
        {GET_REQ, topo_node, "a", "bob", "x", ACE_GRANTED},
        {CANCEL_GET_REQ, topo_node, "a", "bob", "x", ACE_GRANTED},
        {GET_REQ, topo_node, "a", "", "x", ACE_DENIED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verdict(*e, c.type, c.cls, {c.oi}, c.user, c.app), c.verdict)
            << c.type << " " << c.oi << " " << c.user << "/" << c.app;
    // Requests only: a reply type is refused, an event report from the MIS passes.
    EXPECT_EQ(verdict(*e, GET_RES, topo_node, {"a"}, "root"), ACE_DENIED);
    // The instance rule would deny "secret" to a nobody, so this grant shows that event reports
    // are not put to the rules.
    EXPECT_EQ(verdict(*e, EVENT_REP, topo_node, {"secret"}, ""), ACE_GRANTED);
}

TEST_F(AceTest, TheDenyReplyIsAnAccessDeniedErrorWithClassInstanceOperationAndReason) {
    write_rules("\ndeny op=set\n");
    auto e = engine();
    MessagePtr m = request(SET_REQ, topo_node, {"a", "b"});
    ACEResult r = e->check_access(m.get(), nullptr, ACEGlobals::null_oc_component_list,
                                  ACEGlobals::null_ace_context, 1);
    EXPECT_LT(r.verdict, ACE_PERMIT_THRESHOLD);
    ASSERT_TRUE(r.deny_message);
    const Message& d = *r.deny_message;
    EXPECT_EQ(d.type(), 16);
    EXPECT_EQ(d.err_param(0), m->oc());
    EXPECT_EQ(d.err_param(1), m->oi());
    std::int32_t op = -1;
    ASSERT_TRUE(d.err_param(2).decode_int(op));
    EXPECT_EQ(op, ACE_OP_SET);
    std::string why;
    ASSERT_TRUE(d.err_param(3).decode_string(why));
    EXPECT_EQ(why, "denied by the rule on line 2"); // the peer learns no file names
    // The caller stamps it; the engine leaves invoke id and addresses alone.
    EXPECT_EQ(d.invoke_id(), 0);
    // Taking the message passes its ownership on: the result is left without one, and the new
    // holder frees it.
    MessagePtr taken(r.take_deny_message());
    EXPECT_FALSE(r.deny_message);

    MessagePtr ok = request(GET_REQ, topo_node, {"a"});
    ACEResult granted = e->check_access(ok.get(), nullptr, ACEGlobals::null_oc_component_list,
                                        ACEGlobals::null_ace_context, 1);
    EXPECT_TRUE(granted.permitted());
    EXPECT_FALSE(granted.deny_message);
}

TEST_F(AceTest, ScopedRequestsAreCheckedPerObjectOnlyWhileARuleCanDeny) {
    MessagePtr m = request(GET_REQ, topo_node, {"a"});
    m->set_form(FORM_SCOPED);
    m->set_scope(MessScope(3, 0));
    // Each call below gets a fresh engine, so each verdict follows the rules file as it stands at
    // that moment.
    auto check = [&](ACE& e) {
        return e
            .check_access(m.get(), nullptr, ACEGlobals::null_oc_component_list,
                          ACEGlobals::null_ace_context, 1)
            .verdict;
    };
    EXPECT_EQ(check(*engine()), ACE_GRANTED);
    write_rules("deny op=delete\n");
    // The request is a get and the only deny concerns delete, yet the answer is still to check
    // each object: one deny rule in the set is enough for a scoped request.
    EXPECT_EQ(check(*engine()), ACE_GRANTED_CHECK_EACH);
    m->set_form(0); // the scope does not count without the scoped form
    EXPECT_EQ(check(*engine()), ACE_GRANTED);
}

TEST_F(AceTest, AnUnknownClassIsLearntThroughTheAuxiliaryServersGet) {
    write_rules(std::string("deny op=delete class=") + topo_node + "\n");
    auto e = engine();
    // The any-class wildcard: the adapter cannot tell, so the engine sends a get.
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"n1"}), ACE_DENIED);
    EXPECT_EQ(aux.determine_calls, 1);
    ASSERT_EQ(aux.get_calls, 1);
    EXPECT_EQ(aux.got_sap, &sap);
    EXPECT_EQ(aux.got_oi, name({"n1"}));
    EXPECT_EQ(aux.got_scope, MessScope(0, 0));
    // The get carries the wildcard on as its class, since the real one is what it has to find out.
    EXPECT_EQ(aux.got_oc, oid_value(TAG_CONT(0), "2.9.3.4.3.42"));
    Asn1Value ids;
    ids.start_construct(TAG_SET);
    ids.add_component(oid_value(TAG_OID, "2.9.3.2.7.65"));
    EXPECT_EQ(aux.got_ids, ids);
    EXPECT_TRUE(aux.got_filter.empty());
    // Learnt once: the same object again asks nobody.
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"n1"}), ACE_DENIED);
    EXPECT_EQ(aux.get_calls, 1);
    // Another object of another class passes.
    aux.reply_class = topo_type;
    // The new instance is what forces a second get; asking for n1 again would have used the
    // remembered class.
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"t1"}), ACE_GRANTED);
    EXPECT_EQ(aux.get_calls, 2);
    // A class the adapter names needs no get; a class in the request needs neither.
    aux.known_class = topo_node;
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"n2"}), ACE_DENIED);
    EXPECT_EQ(verdict(*e, DELETE_REQ, topo_type, {"n3"}), ACE_GRANTED);
    EXPECT_EQ(aux.get_calls, 2);
    // The adapter was asked for n1, t1 and n2 once each. The repeat of n1 came from memory, and n3
    // brought its class in the request.
    EXPECT_EQ(aux.determine_calls, 3);
}

TEST_F(AceTest, TheEngineRunsTheDispatcherUntilTheClassReplyComes) {
    write_rules(std::string("deny op=delete class=") + topo_node + "\n");
    auto e = engine();
    // This is only an upper limit: the wait ends when the reply arrives, so the test does not take
    // ten seconds.
    e->set_aux_timeout_ms(10000);
    aux.mode = FakeAux::SILENT;
    aux.reply_class = topo_type; // learnt: permitted; not learnt: refused
    // The reply comes from a later dispatcher pass, as it would from the MIS connection.
    TimerHandle t = post_timer(
        0, 0, [](void* client, void*) { static_cast<FakeAux*>(client)->answer(); }, &aux);
    // The timer is due at once but can fire only while the dispatcher runs, which here happens
    // inside this check.
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"n1"}), ACE_GRANTED);
    // If the timer never fired, it must not stay behind with a pointer to this test's fake server.
    purge_timer(t);
    EXPECT_EQ(aux.get_calls, 1);
    // The fake is still silent and no timer is left, so only the remembered class can lead to a
    // grant.
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"n1"}), ACE_GRANTED); // kept
    EXPECT_EQ(aux.get_calls, 1);
}

TEST_F(AceTest, AnEventDuringAClassLookupLeavesTheRunningCheckItsRules) {
    // The first rule does not match alice, so the check is already at the second rule when the
    // lookup starts. The reload then swaps two rules for one, and a check walking the live list
    // would be left pointing into a list that is gone.
    write_rules(std::string("permit user=nobody\ndeny op=delete class=") + topo_node + "\n");
    auto e = engine();
    e->set_aux_timeout_ms(10000);
    aux.mode = FakeAux::SILENT;
    // The timer callback cannot capture anything and gets a single pointer, so what it needs is
    // bundled here. The bundle has to outlive the check, which runs the callback.
    struct During {
        AceTest* test;
        ACE* engine;
    } during{this, e.get()};
    TimerHandle t = post_timer(
        0, 0,
        [](void* client, void*) {
            auto* d = static_cast<During*>(client);
            d->test->write_rules("permit\n");
            MessagePtr event(Message::new_message(EVENT_REP));
            // The event comes before the answer, so the new rules are in place when the waiting
            // check resumes. The answer names the topo_node class, which the old rules deny and
            // the new ones permit, so the verdict tells which set was used.
            ACE::lo_process_ace_event(d->engine, event.get());
            d->test->aux.answer();
        },
        &during);
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"n1"}), ACE_DENIED);
    purge_timer(t);
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"n1"}), ACE_GRANTED); // the new rules
}

TEST_F(AceTest, AClassThatCannotBeLearntIsARefusal) {
    write_rules(std::string("deny op=delete class=") + topo_node + "\n");
    auto e = engine();
    aux.mode = FakeAux::REFUSE;
    // A refused get leaves the class unknown. The rule might have matched, so the engine refuses
    // where it could not decide.
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"n1"}), ACE_DENIED);
    EXPECT_EQ(aux.get_calls, 1);
    // No answer within the wait: refused, and the late answer is ignored.
    aux.mode = FakeAux::SILENT;
    // The same object is asked about again, which shows that a failed lookup is not remembered;
    // the count of two at the end confirms it.
    EXPECT_EQ(verdict(*e, DELETE_REQ, "2.9.3.4.3.42", {"n1"}), ACE_DENIED);
    // The fake still holds the callback of a lookup that is over, and calling it must do no harm.
    aux.answer();
    // Rules that need no class do not ask.
    EXPECT_EQ(verdict(*e, GET_REQ, "2.9.3.4.3.42", {"n1"}), ACE_GRANTED);
    EXPECT_EQ(aux.get_calls, 2);
}

TEST_F(AceTest, AccessControlEventsReadTheRulesAgain) {
    auto e = engine();
    EXPECT_EQ(verdict(*e, SET_REQ, topo_node, {"a"}), ACE_GRANTED);
    write_rules("deny op=set user=alice\n");
    // The file now denies this, but the engine goes on with the rules it read when it was built.
    EXPECT_EQ(verdict(*e, SET_REQ, topo_node, {"a"}), ACE_GRANTED); // not read yet
    MessagePtr event(Message::new_message(EVENT_REP));
    ACE::lo_process_ace_event(e.get(), event.get());
    EXPECT_EQ(verdict(*e, SET_REQ, topo_node, {"a"}), ACE_DENIED);

    // The raw-event form takes the message from the adapter.
    write_rules("permit\n");
    SapDelivery d;
    d.message.reset(Message::new_message(EVENT_REP));
    // This entry takes a delivery handle, not a message, and gets the message through the
    // adapter's extract_message.
    ACE::hi_process_ace_event(e.get(), &d);
    EXPECT_EQ(verdict(*e, SET_REQ, topo_node, {"a"}), ACE_GRANTED);

    // A message that is not an event report changes nothing.
    write_rules("deny\n");
    // The file now denies everything, so a reload set off by the request or by either null would
    // turn the last verdict into a refusal.
    MessagePtr get(Message::new_message(GET_REQ));
    ACE::lo_process_ace_event(e.get(), get.get());
    ACE::lo_process_ace_event(e.get(), nullptr);
    ACE::hi_process_ace_event(e.get(), nullptr);
    EXPECT_EQ(verdict(*e, SET_REQ, topo_node, {"a"}), ACE_GRANTED);
}

TEST_F(AceTest, ABadRulesFileIsNamedWithItsLineAndEverythingIsRefused) {
    write_rules("permit op=get\npermit op=fly\n");
    auto e = engine();
    EXPECT_EQ(e->rules_error(), path + ":2: unknown operation \"fly\"");
    // True although no rule could be used: it tells that a file was found, which sets this refusal
    // apart from the open state without a file.
    EXPECT_TRUE(e->rules_from_file());
    for (MessType t : {GET_REQ, SET_REQ, DELETE_REQ})
        EXPECT_EQ(verdict(*e, t, topo_node, {"a"}), ACE_DENIED);
    ACEReqData data;
    data.operation = ACE_OP_GET;
    // The record form has to refuse as well, not only the message form.
    EXPECT_EQ(e->check_access(data).verdict, ACE_DENIED);
    // Mended and announced by an event: the rules apply again.
    write_rules("permit op=get\n");
    MessagePtr event(Message::new_message(EVENT_REP));
    ACE::lo_process_ace_event(e.get(), event.get());
    EXPECT_TRUE(e->rules_error().empty());
    EXPECT_EQ(verdict(*e, GET_REQ, topo_node, {"a"}), ACE_GRANTED);
    // An oversized file refuses without being parsed.
    write_rules(std::string(ACE_MAX_RULES_FILE, '#') + "\npermit\n");
    // The file is 1048576 + 8 bytes long. Parsed, it would be one comment and a plain permit, so
    // only the size limit can cause this failure.
    EXPECT_FALSE(e->reload_rules());
    EXPECT_EQ(e->rules_error(), path + ": longer than 1048576 bytes");
    // The rules that permitted get a moment ago are not kept after a failed reload.
    EXPECT_EQ(verdict(*e, GET_REQ, topo_node, {"a"}), ACE_DENIED);
    // A rules path that is no file refuses too.
    ACE on_dir(ACEDomain("AccessControl", &sap), aux, dir);
    // Here the rules path is the test's own directory.
    EXPECT_FALSE(on_dir.rules_error().empty());
    EXPECT_EQ(verdict(on_dir, GET_REQ, topo_node, {"a"}), ACE_DENIED);
}

TEST_F(AceTest, TheRecordFormJudgesOneObjectAndRefusesUnknownOperations) {
    write_rules("deny op=create user=alice\n");
    auto e = engine();
    ACEReqData data;
    data.access_control = ace_initiator_value("alice", "");
    data.oc = oid_value(TAG_CONT(0), topo_node);
    data.oi = name({"x"});
    data.operation = ACE_OP_CREATE;
    // A scope of this kind makes a message request answer "check each", but a record stands for a
    // single object and gets a plain verdict.
    data.scope = MessScope(3, 0);
    EXPECT_EQ(e->check_access(data).verdict, ACE_DENIED);
    data.operation = ACE_OP_GET;
    EXPECT_EQ(e->check_access(data).verdict, ACE_GRANTED); // per object: never "check each"
    data.operation = 7;
    // An operation number that is not known raises an exception; no verdict comes back.
    EXPECT_THROW(e->check_access(data), ACEException);
}

TEST_F(AceTest, TheRulesSettingNamesTheFileForTheEngineAndTheObject) {
    write_rules("deny op=action\n");
    ASSERT_EQ(setenv(ACE::rules_setting, path.c_str(), 1), 0);
    // No path is passed, so the engine takes it from the environment, which has to be set before
    // this line.
    ACE e(ACEDomain("AccessControl", &sap), aux);
    EXPECT_EQ(e.rules_file(), path);
    EXPECT_EQ(verdict(e, ACTION_REQ, topo_node, {"a"}), ACE_DENIED);
    ACDbObject server("TOPOLOGY_SERVER");
    EXPECT_EQ(server.name(), "TOPOLOGY_SERVER");
    EXPECT_TRUE(server.exists());
    std::remove(path.c_str());
    // The object's existence follows the rules file: with the file removed it no longer exists.
    EXPECT_FALSE(server.exists());
    // The environment belongs to the whole process, and a setting left behind would reach engines
    // that later tests build without a path.
    unsetenv(ACE::rules_setting);
}

// A stand-in engine of the kind callers' tests derive.
class FixedAce : public ACE {
public:
    // Declaring this overload hides the base's message form when a call is made on the derived
    // type. Through a reference to ACE both forms can be reached.
    ACEResult check_access(const ACEReqData&) override { return ACEResult{6}; }
};

TEST(AceStandIn, ADerivedEngineAnswersThroughTheRecordForm) {
    FixedAce f;
    // The call goes through the base, as a caller's would, so it proves that the record form is
    // virtual.
    ACE& base = f;
    EXPECT_EQ(base.check_access(ACEReqData{}).verdict, 6);
    EXPECT_EQ(ACEGlobals::null_oc_component_list.size(), 0u);
    EXPECT_TRUE(ACEGlobals::null_ace_context.items.empty());
}

} // namespace
