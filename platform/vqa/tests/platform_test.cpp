// Platform against a small in-process MIS on loopback: login, properties, discriminators,
// features, raw and object events, requests on the raw access point and their waits, loss of
// the connection.
#include "vqa/platform.h"
#include "vqa/waiter.h"

#include "evloop/evloop.h"

#include <gsasl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the event loop until done() holds or ten seconds have passed. Client and fake MIS live in
// the same thread, so nothing moves between them unless the loop is run.
bool pump_until(const std::function<bool()> &done) {
    bool expired = false;
    TimerHandle t = post_timer(
        10000, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    // The timer holds the address of expired, a local variable, so it has to be gone before the
    // function returns.
    purge_timer(t);
    // Asked anew, so that a condition met by the very last dispatch still counts.
    return done();
}

// The server half of SCRAM-SHA-256 for one user "operator" with the password "secret".
struct FakeScram {
    Gsasl *ctx = nullptr;
    Gsasl_session *session = nullptr;
    FakeScram() {
        gsasl_init(&ctx);
        // The library asks for what it needs through this callback. Given the password, it works
        // out the SCRAM keys itself. Other properties are answered with "no callback", which
        // leaves them to its defaults.
        gsasl_callback_set(ctx, [](Gsasl *, Gsasl_session *s, Gsasl_property prop) {
            if (prop == GSASL_PASSWORD)
                return gsasl_property_set(s, prop, "secret");
            // The cast makes both returns of the lambda an int, as its deduced return type
            // requires.
            return static_cast<int>(GSASL_NO_CALLBACK);
        });
    }
    // The session belongs to the context, so it is finished first. It is null when no step was
    // ever made.
    ~FakeScram() {
        if (session)
            gsasl_finish(session);
        gsasl_done(ctx);
    }
    // rc of the step; `out` the server's message.
    int step(const std::string &in, std::string &out) {
        // The session is opened by the first message and kept for the later ones, because SCRAM
        // ties the proof to the earlier messages.
        if (!session)
            gsasl_server_start(ctx, "SCRAM-SHA-256", &session);
        char *data = nullptr;
        std::size_t n = 0;
        int rc = gsasl_step(session, in.data(), in.size(), &data, &n);
        // A step may leave data null when the server has nothing to say, and out must then be
        // empty, not left over from before.
        out.assign(data ? data : "", data ? n : 0);
        gsasl_free(data);
        return rc;
    }
};

// The MIS side of the wire, as much of it as these tests need.
struct FakeMis {
    MessageSAP sap;
    qxwire::LoginRequest login;
    std::vector<std::string> sasl_seen; // what the client sent in the exchange
    bool refuse_login = false;
    bool answer_login = true;
    std::vector<std::string> discriminators;
    // The connection the latest control message came from.
    int conn = -1;
    std::unique_ptr<FakeScram> scram;

    FakeMis() {
        std::string error;
        // Port 0 lets the system choose a free one, which host() reads back.
        EXPECT_TRUE(sap.listen(0, error)) << error;
        // Plays the login in two rounds. LoginRequest brings the client's first SASL message and
        // is answered with a challenge, SaslResponse brings the proof and is answered with
        // LoginResponse. Filters and feature requests are answered at once, each under its own
        // request_id.
        sap.set_control_handler([this](qxwire::Control &&c, int from) {
            conn = from;
            if (auto *l = std::get_if<qxwire::LoginRequest>(&c)) {
                login = *l;
                // Starts the list anew at each login, so a complete exchange leaves exactly two
                // entries.
                sasl_seen = {l->sasl};
                // The request is recorded but gets no reply, which leaves the client to its
                // time-out.
                if (!answer_login)
                    return;
                // Each login gets a new server half, since a session that has been stepped cannot
                // begin again.
                scram = std::make_unique<FakeScram>();
                std::string challenge;
                EXPECT_EQ(scram->step(l->sasl, challenge), GSASL_NEEDS_MORE);
                sap.send_control(qxwire::SaslChallenge{challenge}, from);
            } else if (auto *sr = std::get_if<qxwire::SaslResponse>(&c)) {
                sasl_seen.push_back(sr->data);
                std::string final_message;
                // A response without a login before it finds scram null and counts as not proved.
                // The step is made even when the login is to be refused, so the refusal rests on
                // refuse_login and not on a failed proof.
                bool proved = scram && scram->step(sr->data, final_message) == GSASL_OK;
                qxwire::LoginResponse r;
                r.ok = proved && !refuse_login;
                r.sasl_final = final_message;
                r.error_text = refuse_login ? "Invalid login or password" : "";
                r.properties = {{"PLATFORM_OBJNAME", "/systemId=name:\"mis\""},
                                {"APPLICATION_OBJNAME", "/systemId=name:\"mis\"/x=12"}};
                r.mdr_oc.encode_oid(TAG_CONT(0), Oid("1.2.3"));
                r.client_address = Address(3, 8, DataUnit("mgr:1"));
                sap.send_control(r, from);
            } else if (auto *d = std::get_if<qxwire::SetDiscriminator>(&c)) {
                discriminators.push_back(d->filter_text);
                // The fake does not parse filters: it refuses those whose text contains "bad".
                bool ok = d->filter_text.find("bad") == std::string::npos;
                sap.send_control(qxwire::Result{d->request_id, ok, ok ? "" : "Invalid filter"},
                                 from);
            } else if (auto *f = std::get_if<qxwire::FeaturesRequest>(&c)) {
                sap.send_control(qxwire::FeaturesResponse{f->request_id, true, "", {"Get", "Set"}},
                                 from);
            }
        });
        // Requests from the session: answer each with its response, or with a series.
        sap.set_receive_callback(
            [](MessageSAP *s, void *client) {
                auto *self = static_cast<FakeMis *>(client);
                Message *m = nullptr;
                int from = -1;
                // Takes what is waiting until receive no longer gives 1.
                while (s->receive(m, from) == 1) {
                    MessagePtr req(m);
                    // In series mode the reply is left to the timer and nothing is sent from here.
                    if (self->series.replies > 0) {
                        self->start_series(*req, from);
                        continue;
                    }
                    // A response type lies seven above that of its request, a step start_series
                    // relies on as well. The invoke id is copied because the client matches
                    // replies by it.
                    Message *r = Message::new_message(req->type() + 7);
                    r->set_invoke_id(req->invoke_id());
                    s->send(r, 0);
                }
            },
            this);
    }
    ~FakeMis() {
        // The timer's callback gets this object's address, so a series still running when a test
        // ends must be stopped here.
        if (series.timer)
            purge_timer(series.timer);
    }

    // The next request is answered by `replies` linked replies, one every `gap_ms`, then the
    // last reply, unless the series falls silent.
    struct Series {
        // Any number above 0 switches the fake from single replies to a series.
        int replies = 0;
        long gap_ms = 0;
        bool falls_silent = false;
        int sent = 0;
        std::int32_t invoke_id = 0;
        MessType type = GET_RES;
        int conn = -1;
        TimerHandle timer{};
    } series;

    // Copies what the replies need out of the request, which is gone by the time the timer first
    // fires. The first reply comes after one gap, not at once.
    void start_series(const Message &req, int from) {
        series.invoke_id = req.invoke_id();
        series.type = static_cast<MessType>(req.type() + 7);
        series.conn = from;
        series.timer = post_timer(
            series.gap_ms, series.gap_ms,
            [](void *c, void *) { static_cast<FakeMis *>(c)->next_in_series(); }, this);
    }
    // Sends one reply per tick. With replies = 2, ticks one and two find sent at 0 and 1 and send
    // linked replies, and tick three finds it at 2 and sends the last one, linked 0, three
    // messages in all. A series that falls silent stops at tick three with two sent.
    void next_in_series() {
        bool last = series.sent == series.replies;
        if (last) {
            purge_timer(series.timer);
            // The handle is emptied along with the purge, so the destructor does not purge it a
            // second time.
            series.timer = {};
            if (series.falls_silent)
                return;
        }
        Message *r = Message::new_message(series.type);
        r->set_invoke_id(series.invoke_id);
        r->set_linked(last ? 0 : 1);
        ++series.sent;
        EXPECT_EQ(sap.send_on(series.conn, r), 1);
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(sap.local_port()); }

    // Sends one unconfirmed event report with the given type and a fixed text as its information.
    void send_event(const char *event_type) {
        Message *ev = Message::new_message(EVENT_REP);
        ev->set_mode(MODE_UNCONFIRMED);
        Asn1Value t, info;
        t.encode_oid(TAG_CONT(6), Oid(event_type));
        ev->set_event_type(t);
        info.encode_string(TAG_GRAPHSTR, "QX TORQ document loaded");
        ev->set_event_info(info);
        // In a helper a failed ASSERT returns from the helper only. The test goes on and fails
        // later, in its own wait for the event.
        ASSERT_EQ(sap.send(ev, 0), 1);
    }
};

// Answers the login prompt without a terminal. The tests never hand it to Platform: it is enough
// that one is alive when connect runs.
class Source : public PasswordTty {
public:
    int password_function(char *login, char *password) const override {
        ++calls;
        // On entry login holds the name Platform proposes, so it is read before the answer
        // overwrites it.
        proposed = login;
        // Returning 0 cancels the login and leaves both buffers as they were.
        if (cancel)
            return 0;
        std::strcpy(login, "operator");
        std::strcpy(password, "secret");
        return 1;
    }
    // Mutable because password_function is const and still has to record its calls.
    mutable int calls = 0;
    mutable std::string proposed;
    bool cancel = false;
};

class PlatformTest : public ::testing::Test {
protected:
    // All handles share one session, so one left open would carry over into the next test.
    // TearDown runs before the members are destroyed, so the MIS is still there while the session
    // closes.
    void TearDown() override { Platform::def_platform.disconnect(); }
    FakeMis mis;
};

TEST_F(PlatformTest, LoginThroughThePasswordSourceAndPropertiesOfTheSession) {
    Source source;
    Platform qx(DataUnit("QX"), DataUnit(""));
    ASSERT_TRUE(qx.connect(DataUnit(mis.host()), DataUnit("qx_objedit"))) << qx.get_error_string();
    EXPECT_EQ(source.calls, 1);
    EXPECT_FALSE(source.proposed.empty());
    EXPECT_EQ(mis.login.application, "qx_objedit");
    EXPECT_EQ(mis.login.user, "operator");
    // The exchange proved the password without carrying it.
    ASSERT_EQ(mis.sasl_seen.size(), 2u);
    for (const auto &m : mis.sasl_seen)
        EXPECT_EQ(m.find("secret"), std::string::npos) << m;
    EXPECT_EQ(mis.login.mechanism, "SCRAM-SHA-256");
    EXPECT_EQ(qx.get_prop(DataUnit("PLATFORM_OBJNAME")), DataUnit("/systemId=name:\"mis\""));
    // The value ends in "x=12", so the last character shows that it arrived uncut.
    EXPECT_EQ(qx.get_prop(DataUnit("APPLICATION_OBJNAME")).str().back(), '2');
    EXPECT_TRUE(qx.get_prop(DataUnit("NO_SUCH_PROPERTY")).empty());
    // Every handle, the default one included, is the one session.
    EXPECT_EQ(&Platform::default_platform, &Platform::def_platform);
    // Only qx was connected, and the default handle reports the session all the same.
    EXPECT_TRUE(Platform::def_platform.connected());
    EXPECT_EQ(Platform::def_platform.get_raw_sap(), qx.get_raw_sap());
    EXPECT_EQ(Platform::def_platform.mdr_oc().tag(), TAG_CONT(0));
    EXPECT_EQ(qx.own_address().value(), DataUnit("mgr:1"));
    // Login also fills the global mdr_oc, for code that has no Platform at hand.
    EXPECT_EQ(mdr_oc, qx.mdr_oc());
    // The MIS gave no local system name: it is made from the MIS host.
    EXPECT_EQ(my_local_system_rdn.tag(), TAG_SET);
    Asn1Value ava, id, name;
    // Goes down step by step: the SET holds an attribute-value pair, whose first component is the
    // identifier, and next_component moves on from that to the value beside it.
    ASSERT_TRUE(my_local_system_rdn.first_component(ava));
    ASSERT_TRUE(ava.first_component(id));
    ASSERT_TRUE(ava.next_component(id, name));
    std::string host;
    ASSERT_TRUE(name.decode_string(host));
    EXPECT_EQ(host, "127.0.0.1");
}

TEST_F(PlatformTest, RefusedOrCancelledLoginLeavesTheTextAndNoSession) {
    Source source;
    mis.refuse_login = true;
    Platform qx;
    EXPECT_FALSE(qx.connect(DataUnit(mis.host()), DataUnit("qx_mibview")));
    EXPECT_EQ(qx.get_error_type(), PLATFORM_ERR_LOGIN);
    EXPECT_STREQ(qx.get_error_string(), "Invalid login or password");
    EXPECT_FALSE(qx.connected());

    // The earlier obstacle is taken away as the next is set, so each connect can fail for one
    // reason only.
    source.cancel = true;
    mis.refuse_login = false;
    EXPECT_FALSE(qx.connect(DataUnit(mis.host()), DataUnit("qx_mibview")));
    EXPECT_EQ(qx.get_error_type(), PLATFORM_ERR_LOGIN);
    // The MIS learns of the closed connection only when its side of the loop runs, so the count
    // may need some dispatching before it drops to 0.
    EXPECT_TRUE(mis.sap.num_connections() == 0 ||
                pump_until([&] { return mis.sap.num_connections() == 0; }));

    // Nobody listening: a connection error with a text.
    std::string host;
    {
        // Opens a port just to learn its number. The end of the block closes it again, which
        // leaves an address where nobody listens.
        MessageSAP gone;
        std::string error;
        ASSERT_TRUE(gone.listen(0, error));
        host = "127.0.0.1:" + std::to_string(gone.local_port());
    }
    source.cancel = false;
    EXPECT_FALSE(qx.connect(DataUnit(host), DataUnit("qx_srvadmin")));
    EXPECT_EQ(qx.get_error_type(), PLATFORM_ERR_CONNECT);
    EXPECT_NE(std::string(qx.get_error_string()).find("Cannot connect"), std::string::npos);

    // An MIS that never answers the login: the wait ends at the time-out.
    Platform other;
    mis.answer_login = false;
    // The time-out is in seconds, so this waits 200 ms for a reply that answer_login holds back.
    EXPECT_FALSE(other.connect(DataUnit(mis.host()), DataUnit("qx_srvadmin"), 0.2));
    EXPECT_EQ(other.get_error_type(), PLATFORM_ERR_TIMEOUT);
}

TEST_F(PlatformTest, DiscriminatorsAndFeatures) {
    Source source;
    Platform qx;
    ASSERT_TRUE(qx.connect(DataUnit(mis.host()), DataUnit("qx_netmapd")));
    EXPECT_TRUE(qx.replace_discriminator(DataUnit("or:{}")));
    EXPECT_FALSE(qx.replace_discriminator(DataUnit("bad filter")));
    EXPECT_STREQ(qx.get_error_string(), "Invalid filter");
    // Both texts reached the MIS, so it was the MIS that refused the second one and not a check on
    // the client's side.
    EXPECT_EQ(mis.discriminators, (std::vector<std::string>{"or:{}", "bad filter"}));
    AuthFeatures features;
    ASSERT_TRUE(qx.get_authorized_features(features, nullptr, nullptr));
    EXPECT_TRUE(AuthPriv::is_authorized(features, "Get"));
    EXPECT_TRUE(AuthPriv::is_authorized(features, DataUnit("Set")));
    EXPECT_FALSE(AuthPriv::is_authorized(features, "Connect"));
    qx.disconnect();
    // With the session closed the call fails at once with an error type of its own, which tells it
    // from a filter the MIS refused.
    EXPECT_FALSE(qx.replace_discriminator(DataUnit("or:{}")));
    EXPECT_EQ(qx.get_error_type(), PLATFORM_ERR_NOT_CONNECTED);
}

// What the callbacks below record. Each gets its address as the client pointer, so it has to
// outlive their registration.
struct Seen {
    std::vector<std::string> events;
    std::string info;
    std::string type;
    bool copy_ok = false;
};

void raw_cb(void *client, void *calldata) {
    auto *s = static_cast<Seen *>(client);
    CurrentEvent ev(calldata);
    s->events.push_back("RAW");
    s->info = ev.get_info();
    s->type = ev.get_event_type().dotted();
    Message *m = nullptr;
    // Asks the raw access point for a message of the callback's own from the event's calldata. It
    // is deleted here, because receive_response leaves it to the caller.
    s->copy_ok =
        Platform::def_platform.get_raw_sap()->receive_response(ResponseHandle(calldata), m);
    Message::delete_message(m);
}

void created_cb(void *client, void *) {
    static_cast<Seen *>(client)->events.push_back("CREATED");
}
void changed_cb(void *client, void *) {
    static_cast<Seen *>(client)->events.push_back("CHANGED");
}
void disc_cb(void *client, void *) {
    static_cast<Seen *>(client)->events.push_back("DISC");
}

TEST_F(PlatformTest, EventsReachTheirCallbacksAndLossOfTheMisIsReported) {
    Source source;
    Platform qx;
    ASSERT_TRUE(qx.connect(DataUnit(mis.host()), DataUnit("qx_logtrim")));
    Seen seen;
    ASSERT_TRUE(qx.when(DataUnit("RAW_EVENT"), raw_cb, &seen));
    ASSERT_TRUE(qx.when(DataUnit("OBJECT_CREATED"), created_cb, &seen));
    // Registered through the default handle and as a Callback object. It still fires for events of
    // the session opened by qx, and is removed through qx further down.
    ASSERT_TRUE(Platform::def_platform.when(DataUnit("ATTR_CHANGED"), Callback(changed_cb, &seen)));
    ASSERT_TRUE(qx.when(DataUnit("DISCONNECTED"), disc_cb, &seen));
    EXPECT_FALSE(qx.when(DataUnit("NO_SUCH_EVENT"), disc_cb, &seen));

    mis.send_event("2.9.3.2.10.6");
    // One report calls two callbacks, the raw one first and then the one for its kind. That is why
    // the counts waited for are 2 and then 4.
    ASSERT_TRUE(pump_until([&] { return seen.events.size() == 2; }));
    EXPECT_EQ(seen.events, (std::vector<std::string>{"RAW", "CREATED"}));
    EXPECT_EQ(seen.info, "QX TORQ document loaded");
    EXPECT_EQ(seen.type, "2.9.3.2.10.6");
    EXPECT_TRUE(seen.copy_ok);
    // This type is an attribute value change, so the second entry of the pair is now CHANGED and
    // OBJECT_CREATED stays quiet.
    mis.send_event("2.9.3.2.10.1");
    ASSERT_TRUE(pump_until([&] { return seen.events.size() == 4; }));
    EXPECT_EQ(seen.events[3], "CHANGED");

    // A request on the raw access point gets its reply.
    bool replied = false;
    Message *get = Message::new_message(GET_REQ);
    get->set_invoke_id(qx.get_raw_sap()->next_invoke_id());
    // No series is set up, so the fake answers with a single response under the same invoke id,
    // which leads it to this callback.
    ASSERT_EQ(qx.get_raw_sap()->send(
                  get, [&replied](void *) { replied = true; }, 0),
              1);
    ASSERT_TRUE(pump_until([&] { return replied; }));

    mis.sap.close_connections();
    // The loss is noticed only when the loop runs. Four events are already recorded, so back() has
    // an element to read.
    ASSERT_TRUE(pump_until([&] { return seen.events.back() == "DISC"; }));
    EXPECT_FALSE(qx.connected());
    // Callbacks can be removed after the session is lost, and have to be, because seen is a local
    // variable they would otherwise still point to.
    EXPECT_TRUE(qx.remove_when(DataUnit("RAW_EVENT"), raw_cb, &seen));
    qx.remove_when(DataUnit("OBJECT_CREATED"), created_cb, &seen);
    qx.remove_when(DataUnit("ATTR_CHANGED"), changed_cb, &seen);
    qx.remove_when(DataUnit("DISCONNECTED"), disc_cb, &seen);
}

// A request's wait counts its time-out from the last reply: a series longer than the time-out
// that keeps moving is gathered whole; one that falls silent times out.
TEST_F(PlatformTest, WaitForASeriesOfLinkedRepliesRestartsItsTimeOutOnEachReply) {
    Source source;
    Platform qx;
    ASSERT_TRUE(qx.connect(DataUnit(mis.host()), DataUnit("qx_mibview")));
    const double timeout = 0.5;
    // The first round is the series that completes, the second the one that stops without its last
    // reply.
    for (bool falls_silent : {false, true}) {
        SCOPED_TRACE(falls_silent ? "falls silent" : "keeps moving");
        // 40 replies 50 ms apart: the series lasts four times the time-out.
        mis.series = FakeMis::Series{};
        mis.series.replies = 40;
        mis.series.gap_ms = 50;
        mis.series.falls_silent = falls_silent;
        // send_request and wait_for work on the same Exchange, so the replies can still be counted
        // here after the wait.
        auto ex = std::make_shared<vqa_detail::Exchange>();
        Error err;
        ASSERT_TRUE(vqa_detail::send_request(qx, MessagePtr(Message::new_message(GET_REQ)), ex,
                                             err));
        // With a gap of 50 ms the 0.5 s never run out between two replies, though all 41 take
        // about 2050 ms. In the silent round the last reply comes at about 2000 ms and the wait
        // ends some 500 ms after it.
        bool answered = vqa_detail::wait_for(ex, timeout, err);
        EXPECT_EQ(answered, !falls_silent) << err.get_error_string();
        if (falls_silent) {
            EXPECT_EQ(err.get_error_type(), PLATFORM_ERR_TIMEOUT);
            // The replies that came before the time-out are kept in the exchange.
            EXPECT_EQ(ex->replies.size(), 40u);
        } else {
            // The 40 linked replies and the closing one, which is told from them by linked being
            // 0.
            ASSERT_EQ(ex->replies.size(), 41u);
            EXPECT_EQ(ex->replies.back()->linked(), 0);
        }
    }
}

} // namespace
