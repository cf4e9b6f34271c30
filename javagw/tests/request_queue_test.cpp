// The queue of pending requests on a real request port over loopback: requests held while a
// class reload is flagged start in arrival order once it is cleared, a cancel-get removes a
// queued get and answers both, and a cancel-get of nothing is answered.
#include "class_info.h"
#include "mpa_globals.h"
#include "torq_mit.h"

#include "evloop/evloop.h"
#include "vqa/dn_text.h"
#include "vqa/message_sap.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace javagw {
namespace {

bool pump_until(const std::function<bool()>& done) {
    bool expired = false;
    TimerHandle t = post_timer(
        10000, 0, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    purge_timer(t);
    return done();
}

std::size_t queued() {
    return PendingRequest::q_pending_reqs ? PendingRequest::q_pending_reqs->size() : 0;
}

class RequestQueue : public ::testing::Test {
protected:
    void SetUp() override {
        globals.init();
        copy_host(globals.mis_host, "host");
        std::string error;
        ASSERT_TRUE(port.listen(0, error)) << error;
        port.set_receive_callback(receive_request, &port);
        globals.sap = &port;
        ASSERT_GE(manager.connect("127.0.0.1", port.local_port(), 5000, error), 0) << error;
        ASSERT_TRUE(pump_until([this] { return port.num_connections() == 1; }));
    }
    void TearDown() override {
        globals.refresh_pending = 0;
        ClassInfo::set_reloading(false);
        while (PendingRequest::q_pending_reqs && !PendingRequest::q_pending_reqs->empty())
            delete static_cast<PendingRequest*>(PendingRequest::q_pending_reqs->first());
        globals.sap = nullptr;
    }

    // A request on the root object; scoped from it when `scoped`.
    void send(MessType type, std::int32_t id, bool scoped = false) {
        Message* m = Message::new_message(type);
        m->set_invoke_id(id);
        m->set_oi(fdn2oi("/2.9.3.2.7.4=\"host\"/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\""));
        if (scoped) {
            m->set_form(FORM_SCOPED);
            m->set_scope(MessScope(3, 0));
        }
        ASSERT_EQ(manager.send(m, 1000), 1);
    }

    // The replies the manager receives until `n` have come: (invoke id, type).
    std::vector<std::pair<std::int32_t, MessType>> replies(std::size_t n) {
        std::vector<std::pair<std::int32_t, MessType>> got;
        pump_until([&] {
            Message* m = nullptr;
            while (got.size() < n && manager.receive(m) == 1 && m) {
                got.emplace_back(m->invoke_id(), m->type());
                Message::delete_message(m);
            }
            return got.size() >= n;
        });
        return got;
    }

    MessageSAP port;
    MessageSAP manager;
};

using Replies = std::vector<std::pair<std::int32_t, MessType>>;

// A reload under way: the flag stays set until it is done.
void hold_for_reload() {
    globals.refresh_pending = 1;
    ClassInfo::set_reloading(true);
}

TEST_F(RequestQueue, HeldRequestsStartInArrivalOrderOnceTheReloadIsDone) {
    hold_for_reload();
    send(GET_REQ, 7);
    send(GET_REQ, 3);
    ASSERT_TRUE(pump_until([] { return queued() == 2; }));
    globals.refresh_pending = 0;
    ClassInfo::set_reloading(false);
    service_req_q();
    EXPECT_EQ(replies(2), (Replies{{7, GET_RES}, {3, GET_RES}}));
    EXPECT_EQ(queued(), 0u);
}

TEST_F(RequestQueue, ACancelGetRemovesAQueuedGetAndBothAreAnswered) {
    hold_for_reload();
    send(GET_REQ, 5);
    send(GET_REQ, 6, true);
    ASSERT_TRUE(pump_until([] { return queued() == 2; }));
    send(CANCEL_GET_REQ, 5);
    send(CANCEL_GET_REQ, 6);
    // The cancel-get's reply, then the get's own end: operation cancelled outside a series,
    // the empty final reply of a series.
    EXPECT_EQ(replies(4),
              (Replies{{5, CANCEL_GET_RES}, {5, 37}, {6, CANCEL_GET_RES}, {6, GET_RES}}));
    EXPECT_EQ(queued(), 0u);
    // A cancel-get of a get no longer there is answered with no such invoke id.
    send(CANCEL_GET_REQ, 5);
    EXPECT_EQ(replies(1), (Replies{{5, 36}}));
}

TEST_F(RequestQueue, ACancelGetArrivingWhileItsGetAnswersEndsNeitherTwice) {
    // Sent together: the cancel-get arrives in the dispatcher pass the get's reply runs, while
    // the get is still being started. The get keeps its one reply; the cancel-get gets its own.
    send(GET_REQ, 11);
    send(CANCEL_GET_REQ, 11);
    const Replies got = replies(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], std::make_pair(11, GET_RES));
    EXPECT_TRUE(got[1].second == CANCEL_GET_RES || got[1].second == 36) << got[1].second;
    EXPECT_EQ(queued(), 0u);
    send(GET_REQ, 12);
    EXPECT_EQ(replies(1), (Replies{{12, GET_RES}}));
}

TEST_F(RequestQueue, AnUnconfirmedRequestIsCarriedOutAndAnsweredByNothing) {
    Message* m = Message::new_message(GET_REQ);
    m->set_invoke_id(9);
    m->set_mode(MODE_UNCONFIRMED);
    m->set_oi(fdn2oi("/2.9.3.2.7.4=\"host\"/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\""));
    ASSERT_EQ(manager.send(m, 1000), 1);
    send(GET_REQ, 10);
    EXPECT_EQ(replies(1), (Replies{{10, GET_RES}}));
}

} // namespace
} // namespace javagw
