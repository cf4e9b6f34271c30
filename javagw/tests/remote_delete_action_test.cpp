// The starts of deletes and actions on objects inside Java agents: the errors they leave on
// the request, and the classes (with their own methods) a scoped one selects. No worker runs
// here, so every start that gets as far as the hand-over is refused there.
#include "class_info.h"
#include "mpa_globals.h"
#include "remote_action.h"
#include "remote_delete.h"
#include "torq_mit.h"

#include "vqa/except.h"
#include "vqa/message.h"
#include "vqa/oid_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace javagw {
namespace {

// Runs the starts of remote deletes and actions against a hand-made agent record and a small set
// of class metadata, then looks at what they leave behind. The fixture enters the metadata and
// takes the response queue away before each test, so a start works through its checks and class
// selection but returns false at the latest when it hands over. The tests therefore read state,
// not success: error_type on the pending request for plain operations, scope_list and info_values
// on the operation for scoped ones. The classes differ on purpose in their action entries, which
// lets a result show whose metadata was used.
const Oid widget_oid("1.3.6.1.4.1.32473.9.3.1");
const Oid gauge_oid("1.3.6.1.4.1.32473.9.3.2");
const Oid dial_oid("1.3.6.1.4.1.32473.9.3.3");
const Oid naming_oid("1.3.6.1.4.1.32473.9.7.1");
const Oid turn_oid("1.3.6.1.4.1.32473.9.9.1");

Asn1Value text(Asn1Tag tag, const std::string& t) {
    Asn1Value v;
    v.encode_string(tag, t);
    return v;
}

// Puts the identifier under context tag 0. The tests use this form for object classes and for the
// action type alike, so class_value(turn_oid) is an action type, not a class.
Asn1Value class_value(const Oid& oid) {
    Asn1Value v;
    v.encode_oid(TAG_CONT(0), oid);
    return v;
}

// Classes of a made-up package: widgets and dials have the action turn (each its own method and
// types), gauges have none.
void enter_classes() {
    // SetUp calls this before each test, but the entries outlast a single test, so the flag lets
    // them be made once per process.
    static bool done = false;
    if (done)
        return;
    // Set before the assertions below: a failing ASSERT_TRUE returns from this function, and later
    // tests then do not try to enter the same classes again.
    done = true;
    // Fills in what the three classes share. The attr_ lists run in parallel, so index 0 of each
    // describes the one attribute, the one that instance() uses for naming. The action lists stay
    // empty, which is how the gauge ends up without an action.
    auto entry = [](const char* java, const Oid& oid) {
        auto c = std::make_unique<ClassInfo>();
        c->java_name = java;
        c->class_oid = oid;
        c->class_value = class_value(oid);
        c->attr_names = {"cvtestId"};
        c->attr_types = {"JavaString"};
        c->attr_oids = {naming_oid};
        return c;
    };
    auto widget = entry("cvtest.Widget", widget_oid);
    // The four action_ lists are parallel too: index 0 gives the method, its information type, its
    // reply type and the identifier it is found by. An action added here needs an element in each.
    widget->action_names = {"turn"};
    widget->action_info_types = {"JavaInteger"};
    widget->action_reply_types = {"JavaInteger"};
    widget->action_oids = {turn_oid};
    auto dial = entry("cvtest.Dial", dial_oid);
    // Same identifier as the widget's action, but another method and other types, so a lookup that
    // mixed up the classes would show in the results.
    dial->action_names = {"twist"};
    dial->action_info_types = {"JavaString"};
    dial->action_reply_types = {"JavaLong"};
    dial->action_oids = {turn_oid};
    ASSERT_TRUE(OidNameRegistry::add("QX TORQ cvtest", "widget", widget_oid));
    ASSERT_TRUE(OidNameRegistry::add("QX TORQ cvtest", "gauge", gauge_oid));
    ASSERT_TRUE(OidNameRegistry::add("QX TORQ cvtest", "dial", dial_oid));
    ASSERT_TRUE(ClassInfo::enter(std::move(widget)));
    ASSERT_TRUE(ClassInfo::enter(entry("cvtest.Gauge", gauge_oid)));
    ASSERT_TRUE(ClassInfo::enter(std::move(dial)));
}

// The agent record: agentAddr and supportedClasses.
Asn1Value record() {
    Asn1Value addr, port, classes, rec;
    port.encode_int(1);
    addr.start_construct(TAG_SEQ);
    addr.add_component(text(TAG_OCTSTR, "127.0.0.1"));
    addr.add_component(port);
    addr.add_component(text(TAG_OCTSTR, "rmi"));
    addr.add_component(text(TAG_OCTSTR, "d"));
    classes.start_construct(TAG_SEQ);
    // cvtest.Unknown has no metadata. It stands before the dial so that a selection which stopped
    // at an unknown class, rather than skipping it, would lose the dial.
    for (const char* c : {"cvtest.Widget", "cvtest.Gauge", "cvtest.Unknown", "cvtest.Dial"})
        classes.add_component(text(TAG_GRAPHSTR, c));
    rec.start_construct(TAG_SEQ);
    rec.add_component(addr);
    rec.add_component(classes);
    return rec;
}

// An instance whose last relative name gives the naming value `naming`.
Asn1Value instance(const std::string& naming) {
    // Built from the inside out: instance("id=1") becomes [2] { SET { SEQUENCE { naming_oid,
    // "id=1" } } }, a name with a single relative part.
    Asn1Value oi, rdn, ava, id;
    oi.start_construct(TAG_CONT(2));
    rdn.start_construct(TAG_SET);
    ava.start_construct(TAG_SEQ);
    id.encode_oid(TAG_OID, naming_oid);
    ava.add_component(id);
    ava.add_component(text(TAG_GRAPHSTR, naming));
    rdn.add_component(ava);
    oi.add_component(rdn);
    return oi;
}

// A filter item testing for equality with one object class: [8] { [0] { attribute identifier,
// class value } }. The class is in the same form as in class_value, which a scoped start matches
// against the metadata.
Asn1Value item(const Oid& oc) {
    Asn1Value i, eq, attr;
    attr.encode_oid(TAG_CONT(0), Oid("2.9.3.2.7.65"));
    eq.start_construct(TAG_CONT(0));
    eq.add_component(attr);
    eq.add_component(class_value(oc));
    i.start_construct(TAG_CONT(8));
    i.add_component(eq);
    return i;
}

// With the default tag this is a filter's "or" of two items. Other tags turn it into any two-part
// construct, which the error cases use for malformed action information and action types.
Asn1Value either(const Asn1Value& a, const Asn1Value& b, Asn1Tag tag = TAG_CONT(10)) {
    Asn1Value f;
    f.start_construct(tag);
    f.add_component(a);
    f.add_component(b);
    return f;
}

// A request of `type` with `filter`, scoped when asked; the message stays the caller's.
struct Request {
    // Leaving out the filter gives the message an empty value, meaning no filter. The pending
    // request only points to the message, so the message has to exist first and outlive it.
    Request(MessType type, bool scoped, const Asn1Value& filter = Asn1Value())
        : message(static_cast<ObjReqMess*>(Message::new_message(type))) {
        message->set_filter(filter);
        req = std::make_unique<PendingRequest>(message, nullptr, 1, 1, scoped ? 1 : 0);
    }
    // The order matters: the pointer is cleared first, so the pending request goes away without
    // reaching the message, and the message is then deleted exactly once through the pointer kept
    // here.
    ~Request() {
        req->request = nullptr; // nothing is answered from here
        req.reset();
        Message::delete_message(message);
    }
    ObjReqMess* message;
    std::unique_ptr<PendingRequest> req;
};

// Without the response queue no worker takes an order: the operations stay on the stack.
class RemoteDeleteAction : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals are shared by the whole process, so the old pointer is put back in TearDown
        // for whatever tests run next.
        kept_ = globals.response_control;
        globals.response_control = nullptr;
        enter_classes();
    }
    void TearDown() override { globals.response_control = kept_; }

private:
    ResponseControl* kept_ = nullptr;
};

// Each row is one unscoped start with a single thing wrong, and the code expected on the request
// for it. Deletes leave action_type and info empty, as they do not use them.
TEST_F(RemoteDeleteAction, StartsLeaveTheirErrorOnTheRequest) {
    const Asn1Value none;
    const struct {
        const char* what;
        MessType type;
        Asn1Value oc, oi, filter, action_type, info;
        bool scoped;
        MessType error;
    } cases[] = {
        {"delete of a class without metadata", DELETE_REQ, class_value(Oid("1.2.3")),
         instance("id=1"), none, none, none, false, 14},
        {"action of a class without metadata", ACTION_REQ, class_value(Oid("1.2.3")),
         instance("id=1"), none, class_value(turn_oid), none, false, 14},
        {"delete of an instance without a naming value", DELETE_REQ, class_value(widget_oid),
         instance(""), none, none, none, false, 33},
        {"action information of no Java type", ACTION_REQ, class_value(widget_oid),
         instance("id=1"), none, class_value(turn_oid), either(none, none, TAG_SEQ), false, 20},
        {"action of a constructed action type", ACTION_REQ, class_value(widget_oid),
         instance("id=1"), none, either(class_value(turn_oid), none, TAG_CONT(2)), none, false,
         PROCESSING_FAILURE_ERR},
    };
    for (const auto& c : cases) {
        // Declared before the operation, which holds on to a raw pointer to the pending request,
        // so it is destroyed after the operation.
        Request r(c.type, c.scoped, c.filter);
        const Asn1Value& oi = c.oi;
        ExceptionFrame frame;
        bool started;
        if (c.type == DELETE_REQ) {
            RemoteDelete op(oi, c.oc, none, record());
            started = op.start_del_req(r.req.get());
        } else {
            RemoteAction op(oi, c.oc, none, record());
            // Local copies give the call non-const values to work with, while the row in the table
            // stays as it was.
            Asn1Value type = c.action_type, info = c.info;
            started = op.start_action_req(r.req.get(), type, info);
        }
        EXPECT_FALSE(started) << c.what;
        // A refused hand-over returns false as well, so the return value alone proves little; the
        // code tells that the start failed for the reason in the row.
        EXPECT_EQ(r.req->error_type, c.error) << c.what;
    }
}

TEST_F(RemoteDeleteAction, ScopedOperationsSelectTheFiltersClassesEachWithItsOwnMethod) {
    const Asn1Value none;
    {
        // Every known class, in the agent's order; the unknown one is passed over.
        Request r(DELETE_REQ, true);
        RemoteDelete op(instance("a"), none, none, record());
        ExceptionFrame frame;
        EXPECT_FALSE(op.start_del_req(r.req.get())); // no worker here
        std::vector<std::string> classes;
        for (const auto& e : op.scope_list)
            classes.push_back(e.class_name);
        EXPECT_EQ(classes,
                  (std::vector<std::string>{"cvtest.Widget", "cvtest.Gauge", "cvtest.Dial"}));
    }
    {
        // The widget is in the agent's list but not in the filter, so it drops out. Filter and
        // agent both name the gauge before the dial, so this case does not tell which of them sets
        // the order.
        Request r(DELETE_REQ, true, either(item(gauge_oid), item(dial_oid)));
        RemoteDelete op(instance("a"), none, none, record());
        ExceptionFrame frame;
        EXPECT_FALSE(op.start_del_req(r.req.get()));
        ASSERT_EQ(op.scope_list.size(), 2u);
        EXPECT_EQ(op.scope_list[0].class_name, "cvtest.Gauge");
        EXPECT_EQ(op.scope_list[1].class_name, "cvtest.Dial");
        EXPECT_EQ(op.scope_list[1].oc, class_value(dial_oid));
    }
    {
        // The classes that have the action, each calling its own method with its own types.
        Request r(ACTION_REQ, true);
        RemoteAction op(instance("a"), none, none, record());
        ExceptionFrame frame;
        Asn1Value type = class_value(turn_oid), info = text(TAG_INT, "");
        info.encode_int(4);
        EXPECT_FALSE(op.start_action_req(r.req.get(), type, info));
        // Of the three known classes the gauge has no entry for turn_oid, which leaves widget and
        // dial.
        ASSERT_EQ(op.scope_list.size(), 2u);
        EXPECT_EQ(op.scope_list[0].class_name, "cvtest.Widget");
        EXPECT_EQ(op.scope_list[0].method_name, "turn");
        EXPECT_EQ(op.scope_list[0].reply_type, "JavaInteger");
        EXPECT_EQ(op.scope_list[1].class_name, "cvtest.Dial");
        EXPECT_EQ(op.scope_list[1].method_name, "twist");
        EXPECT_EQ(op.scope_list[1].info_type, "JavaString");
        EXPECT_EQ(op.scope_list[1].reply_type, "JavaLong");
        // The information is converted once for the operation, not per class: the integer 4
        // becomes the text "4", even though the dial's method takes a JavaString.
        EXPECT_EQ(op.info_values, (std::vector<std::string>{"4"}));
    }
    {
        // Only classes without it selected: they are called with no method, for the agent to
        // refuse.
        Request r(ACTION_REQ, true, item(gauge_oid));
        RemoteAction op(instance("a"), none, none, record());
        ExceptionFrame frame;
        Asn1Value type = class_value(turn_oid), info;
        EXPECT_FALSE(op.start_action_req(r.req.get(), type, info));
        // The block above dropped the gauge because other classes had the action. Here no selected
        // class has it, so the gauge stays in the list with an empty method name.
        ASSERT_EQ(op.scope_list.size(), 1u);
        EXPECT_EQ(op.scope_list[0].class_name, "cvtest.Gauge");
        EXPECT_TRUE(op.scope_list[0].method_name.empty());
    }
}

TEST_F(RemoteDeleteAction, FindsTheMethodOfAnActionByItsIdentifier) {
    ClassInfo* dial = ClassInfo::get_class_info("cvtest.Dial");
    ASSERT_NE(dial, nullptr);
    std::string method, in, out;
    EXPECT_TRUE(RemoteAction::find_method(*dial, turn_oid, method, in, out));
    EXPECT_EQ(method + " " + in + " " + out, "twist JavaString JavaLong");
    EXPECT_FALSE(RemoteAction::find_method(*dial, Oid("1.2"), method, in, out));
    // The strings still held twist, JavaString and JavaLong from the call before, so this shows
    // that a failed lookup clears its outputs rather than leaving old values.
    EXPECT_EQ(method + in + out, "");
}

} // namespace
} // namespace javagw
