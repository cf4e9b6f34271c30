// MessageSAP over loopback TCP: requests and replies, linked replies, bad peers, detach.
#include "vqa/message_sap.h"

#include "evloop/evloop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Runs dispatcher passes until `done` holds; false when it still does not after 10 s.
bool pump_until(const std::function<bool()> &done) {
    bool expired = false;
    // The callback captures nothing and gets the flag through its first argument. That flag is a
    // local, so the timer is purged before the function returns. The timer also wakes a pass that
    // would otherwise wait with nothing to do.
    TimerHandle t = post_timer(
        10000, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    purge_timer(t);
    // The condition is evaluated once more here, so a result that arrived in the last pass still
    // counts. Conditions with side effects, such as those that call receive, must therefore bear
    // being called again after they held.
    return done();
}

// The kernel can complete the connect before the server has accepted, so callers pump until
// num_connections() shows the new peer. The descriptor is the caller's to close.
int raw_connect(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    return fd;
}

void raw_write(int fd, const DataUnit &bytes) {
    // A failed assertion leaves just this helper, and the test goes on. The whole unit is expected
    // to fit the socket buffer in one write.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.length()), static_cast<ssize_t>(bytes.length()));
}

// The answering callbacks swap these two addresses, so "mgr:1" comes back as the reply's
// destination. The caller owns the message until it releases it to an access point.
MessagePtr request(MessType type, std::int32_t invoke) {
    MessagePtr m(Message::new_message(type));
    m->set_invoke_id(invoke);
    m->set_source(Address(3, 8, DataUnit("mgr:1")));
    m->set_destination(Address(3, 8, DataUnit("{,,,127.0.0.1:0}")));
    return m;
}

// A server port and a client connected to it.
class SapPair : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port, which local_port() then reports. Waiting for
        // the accept fixes the starting count at one connection, so a further peer in the tests
        // below makes it two.
        std::string error;
        ASSERT_TRUE(server.listen(0, error)) << error;
        ASSERT_NE(server.local_port(), 0);
        ASSERT_GE(client.connect("127.0.0.1", server.local_port(), 5000, error), 0) << error;
        ASSERT_TRUE(pump_until([this] { return server.num_connections() == 1; }));
    }

    // Answers every request with `replies` responses of its type + 7, all but the last linked.
    void answer_with(int replies) {
        // The count is kept in the fixture because the callback captures nothing and reaches it
        // through the client pointer, which is this.
        replies_ = replies;
        server.set_receive_callback(
            [](MessageSAP *sap, void *self) {
                auto *t = static_cast<SapPair *>(self);
                Message *m = nullptr;
                // The loop empties the queue, so one call also serves several waiting messages.
                // Each one received belongs to the callback, and MessagePtr frees it at the end of
                // its turn.
                while (sap->receive(m) == 1) {
                    MessagePtr req(m);
                    t->received.push_back(req->invoke_id());
                    for (int i = 0; i < t->replies_; ++i) {
                        Message *r = Message::new_message(req->type() + 7);
                        r->set_invoke_id(req->invoke_id());
                        r->set_source(req->destination());
                        r->set_destination(req->source());
                        // With three replies the marks are 1, 1, 0, and a single reply is marked 0
                        // at once. With replies_ at 0 the request is recorded and nothing is sent.
                        r->set_linked(i + 1 < t->replies_ ? 1 : 0);
                        ASSERT_EQ(sap->send(r, 2147483647), 1);
                    }
                }
            },
            this);
    }

    // Both ends run on the one dispatcher of this process, so a single pump_until carries a
    // request over and its answer back.
    MessageSAP server;
    MessageSAP client;
    std::vector<std::int32_t> received;
    int replies_ = 1;
};

TEST_F(SapPair, ReplyReachesTheResponseCallbackInANestedPass) {
    answer_with(1);
    std::vector<MessType> got;
    std::int32_t id = client.next_invoke_id();
    MessagePtr req = request(GET_REQ, id);
    auto fn = [&got, this](void *calldata) {
        Message *m = nullptr;
        // receive_response hands the message over, so the callback has to delete it.
        ASSERT_TRUE(client.receive_response(ResponseHandle(calldata), m));
        got.push_back(m->type());
        EXPECT_EQ(m->destination().value(), DataUnit("mgr:1"));
        Message::delete_message(m);
    };
    // The pointer is released only after send has returned 1. Should send refuse the message, req
    // still owns it and frees it.
    ASSERT_EQ(client.send(req.get(), fn, 2147483647), 1);
    req.release(); // the access point owns it now
    ASSERT_TRUE(pump_until([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<MessType>{GET_RES});
    EXPECT_EQ(received, std::vector<std::int32_t>{id});
    // The difference of one also shows that send drew no id of its own from the counter: the
    // message kept the id set by the caller.
    EXPECT_EQ(client.next_invoke_id(), id + 1); // read, then one more
}

TEST_F(SapPair, LinkedRepliesAllReachOneCallbackUntilTheLast) {
    answer_with(3);
    std::vector<int> marks;
    MessagePtr req = request(ACTION_REQ, 42);
    auto fn = [&marks](void *calldata) {
        // The callback looks at the message inside the delivery and does not take it over, so
        // there is nothing for it to delete.
        marks.push_back(static_cast<SapDelivery *>(calldata)->message->linked());
    };
    ASSERT_EQ(client.send(req.release(), fn, 2147483647), 1);
    ASSERT_TRUE(pump_until([&] { return marks.size() == 3; }));
    EXPECT_EQ(marks, (std::vector<int>{1, 1, 0}));
    // A stray reply for the same invoke id afterwards no longer reaches the callback.
    Message *stray = Message::new_message(ACTION_RES);
    // The last reply, marked 0, ended the wait for 42. With nobody waiting for that id, this
    // message goes to the ordinary receive queue, where the loop below finds it.
    stray->set_invoke_id(42);
    ASSERT_EQ(server.send(stray, 0), 1);
    Message *m = nullptr;
    // The null test comes first because pump_until calls the condition again after it held.
    // Without it a second receive could run on the pointer that already holds the message.
    ASSERT_TRUE(pump_until([&] { return m != nullptr || client.receive(m) == 1; }));
    Message::delete_message(m);
    EXPECT_EQ(marks.size(), 3u);
}

TEST_F(SapPair, ReceiveSlotWithoutClientGetsTheMessageItself) {
    // Static, so that the callback, which must capture nothing to serve as a plain function
    // pointer, can still reach it.
    static Message *handed = nullptr;
    server.set_receive_callback(
        [](void *client, void *msg) {
            // With a null client the second argument is the message and not the client pointer.
            // The callback then owns it, and it is not queued as well, which is why receive()
            // below returns 0 and the test deletes it.
            EXPECT_EQ(client, nullptr);
            handed = static_cast<Message *>(msg);
        },
        nullptr);
    ASSERT_EQ(client.send(request(DELETE_REQ, 5).release(), 0), 1);
    ASSERT_TRUE(pump_until([] { return handed != nullptr; }));
    EXPECT_EQ(handed->type(), DELETE_REQ);
    Message *none = nullptr;
    EXPECT_EQ(server.receive(none), 0);
    Message::delete_message(handed);
}

TEST_F(SapPair, FramesWrittenByteByByteArriveWhole) {
    answer_with(0);
    int fd = raw_connect(server.local_port());
    ASSERT_TRUE(pump_until([this] { return server.num_connections() == 2; }));
    DataUnit frame = qxwire::make_frame(qxwire::encode_message(*request(SET_REQ, 77)));
    // The split falls inside the four-byte length header too, so the server must keep a partial
    // header as well as a partial body from one read to the next.
    for (std::size_t i = 0; i < frame.length(); ++i) {
        raw_write(fd, DataUnit(frame.data() + i, 1));
        // The pass after each byte lets the server read it before the next is written. Without it
        // the bytes would pile up in the socket and arrive together.
        dispatch_recursive(0);
    }
    ASSERT_TRUE(pump_until([this] { return received.size() == 1; }));
    EXPECT_EQ(received[0], 77);
    ::close(fd);
}

// A get and its cancel-get in one write: the handler of the get waits in a nested pass for the
// cancel, which must arrive there and not only once the get's handler has returned. Frames
// behind them keep their order.
TEST_F(SapPair, FramesReadTogetherReachAHandlerThatNestsTheDispatcher) {
    struct Seen {
        std::vector<std::int32_t> order;
        bool cancel_while_nested = false;
    } seen;
    server.set_receive_callback(
        [](MessageSAP *sap, void *client) {
            auto *s = static_cast<Seen *>(client);
            Message *m = nullptr;
            // One message is taken per call, unlike in answer_with. The later frames must
            // therefore bring calls of their own, and that is what the nested pass is tested for.
            if (sap->receive(m) != 1)
                return;
            MessagePtr req(m);
            s->order.push_back(req->invoke_id());
            if (req->type() == GET_REQ && req->invoke_id() == 1) {
                // The size is 1 here, as the get has just been recorded. The nested wait ends when
                // the callback is entered again, below this very call, and records the cancel as
                // the second entry.
                const std::size_t before = s->order.size();
                s->cancel_while_nested = pump_until([&] { return s->order.size() > before; });
            }
        },
        &seen);
    int detached = 0;
    server.set_detach_callback([](void *c, void *) { ++*static_cast<int *>(c); }, &detached);
    int fd = raw_connect(server.local_port());
    ASSERT_TRUE(pump_until([this] { return server.num_connections() == 2; }));
    DataUnit bytes;
    for (auto [type, invoke] : {std::pair{GET_REQ, 1}, {CANCEL_GET_REQ, 2}, {SET_REQ, 3}}) {
        DataUnit frame = qxwire::make_frame(qxwire::encode_message(*request(type, invoke)));
        // The three frames are joined so that the server can get them in one read. After that the
        // socket has nothing more to report, and frames left in the buffer must be delivered
        // without its help.
        bytes.append(frame.data(), frame.length());
    }
    // The connection stays open meanwhile: an end of stream would wake the reader by itself.
    raw_write(fd, bytes);
    ASSERT_TRUE(pump_until([&] { return seen.order.size() == 3; }));
    EXPECT_TRUE(seen.cancel_while_nested);
    EXPECT_EQ(seen.order, (std::vector<std::int32_t>{1, 2, 3}));
    ::close(fd);
    ASSERT_TRUE(pump_until([&] { return detached == 1; }));
    // The connection that remains is the fixture's own client.
    EXPECT_EQ(server.num_connections(), 1);
}

// Frames of one read served without nesting leave nothing due: the next pass waits for the
// peer instead of polling at once (a waited request's reply and its event come together).
TEST_F(SapPair, FramesReadTogetherLeaveNoPassDueOnceServed) {
    answer_with(0);
    int fd = raw_connect(server.local_port());
    ASSERT_TRUE(pump_until([this] { return server.num_connections() == 2; }));
    DataUnit bytes;
    for (std::int32_t invoke : {1, 2, 3}) {
        DataUnit frame = qxwire::make_frame(qxwire::encode_message(*request(SET_REQ, invoke)));
        bytes.append(frame.data(), frame.length());
    }
    raw_write(fd, bytes);
    ASSERT_TRUE(pump_until([this] { return received.size() == 3; }));
    // A timeout of 0 would mean that a pass is still due and the dispatcher would spin rather than
    // sleep until the peer writes again.
    EXPECT_NE(evloop::next_timeout_ms(), 0);
    // A whole frame and the head of the next in one write: the second is served whole when
    // its rest comes.
    DataUnit four = qxwire::make_frame(qxwire::encode_message(*request(SET_REQ, 4)));
    DataUnit five = qxwire::make_frame(qxwire::encode_message(*request(SET_REQ, 5)));
    DataUnit first(four.data(), four.length());
    // This write carries all of frame four and frame five without its last three bytes.
    first.append(five.data(), five.length() - 3);
    raw_write(fd, first);
    ASSERT_TRUE(pump_until([this] { return received.size() == 4; }));
    // The incomplete fifth frame must not count as work that is due, since more passes cannot
    // finish it. Only the three bytes still to be written can.
    EXPECT_NE(evloop::next_timeout_ms(), 0);
    raw_write(fd, DataUnit(five.data() + five.length() - 3, 3));
    ASSERT_TRUE(pump_until([this] { return received.size() == 5; }));
    EXPECT_NE(evloop::next_timeout_ms(), 0);
    EXPECT_EQ(received, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    ::close(fd);
}

TEST_F(SapPair, BadPeersLoseOnlyTheirOwnConnection) {
    answer_with(1);
    int detached = 0;
    server.set_detach_callback([](void *c, void *) { ++*static_cast<int *>(c); }, &detached);
    // The lengths are passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    std::vector<DataUnit> attacks = {
        DataUnit("\x00\x00\x00\x03\x30\x01\x00", 7),         // not a PDU
        DataUnit("\x01\x00\x00\x01", 4),                     // over 16 MiB announced
        DataUnit("\x00\x00\x00\x00", 4),                     // empty frame
        DataUnit("\x00\x00\x00\x05\x60\x03\x80\x01\x01", 9), // whole frame, PDU without id
    };
    for (std::size_t k = 0; k < attacks.size(); ++k) {
        int fd = raw_connect(server.local_port());
        // The count goes up to two for each new peer and back to one when the server drops it. The
        // fixture's client stays connected throughout.
        ASSERT_TRUE(pump_until([this] { return server.num_connections() == 2; }));
        raw_write(fd, attacks[k]);
        ASSERT_TRUE(pump_until([this] { return server.num_connections() == 1; })) << k;
        // The server hung up on the attacker.
        char b;
        // A read of 0 is the end of the stream, so the server really closed the socket and did not
        // merely take it off its count.
        EXPECT_EQ(::read(fd, &b, 1), 0);
        ::close(fd);
    }
    // The detach callback has to run once for each dropped connection, also when the server itself
    // hangs up.
    EXPECT_EQ(detached, static_cast<int>(attacks.size()));
    // The well-behaved client is still served.
    bool answered = false;
    ASSERT_EQ(client.send(
                  request(GET_REQ, 1).release(), [&answered](void *) { answered = true; }, 0),
              1);
    ASSERT_TRUE(pump_until([&] { return answered; }));
}

TEST_F(SapPair, TruncatedFrameAtCloseIsDroppedAndDetachRuns) {
    answer_with(1);
    int detached = 0;
    server.set_detach_callback([](void *c, void *) { ++*static_cast<int *>(c); }, &detached);
    int fd = raw_connect(server.local_port());
    ASSERT_TRUE(pump_until([this] { return server.num_connections() == 2; }));
    DataUnit frame = qxwire::make_frame(qxwire::encode_message(*request(GET_REQ, 9)));
    // One byte is held back, so the length header announces more than ever comes and the frame
    // cannot be completed.
    raw_write(fd, DataUnit(frame.data(), frame.length() - 1));
    ::close(fd);
    ASSERT_TRUE(pump_until([&] { return detached == 1; }));
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(server.num_connections(), 1);
}

TEST_F(SapPair, PendingWaitsEndWithAProcessingFailureWhenThePeerGoes) {
    // The server takes requests but never answers; then it closes every connection.
    std::vector<MessType> got;
    std::vector<std::int32_t> ids;
    // Both sends share this callback. The server sends no answer, so what arrives here is made on
    // the client's side, and it carries the request's invoke id so that the caller can tell which
    // wait has ended.
    auto fn = [&](void *calldata) {
        Message *m = nullptr;
        ASSERT_TRUE(client.receive_response(ResponseHandle(calldata), m));
        got.push_back(m->type());
        ids.push_back(m->invoke_id());
        Message::delete_message(m);
    };
    int client_detached = 0;
    client.set_detach_callback([](void *c, void *) { ++*static_cast<int *>(c); }, &client_detached);
    ASSERT_EQ(client.send(request(GET_REQ, 11).release(), fn, 0), 1);
    ASSERT_EQ(client.send(request(SET_REQ, 12).release(), fn, 0), 1);
    Message *m = nullptr;
    // Taking one request is enough to show that traffic has reached the server before it closes
    // the connections.
    ASSERT_TRUE(pump_until([&] { return m != nullptr || server.receive(m) == 1; }));
    Message::delete_message(m);
    server.close_connections();
    ASSERT_TRUE(pump_until([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<MessType>{PROCESSING_FAILURE_ERR, PROCESSING_FAILURE_ERR}));
    // The waits end in the order in which their requests were sent. The detach callback runs once
    // for the connection, not once for each wait.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{11, 12}));
    EXPECT_EQ(client_detached, 1);
    // Nothing can be sent now; the caller keeps its message.
    MessagePtr late = request(GET_REQ, 13);
    // A return of 0 means the message was not taken, so get() is used in place of release() and
    // late still frees it.
    EXPECT_EQ(client.send(late.get(), 0), 0);
}

TEST_F(SapPair, DetachSlotMayDestroyTheAccessPoint) {
    // The object is on the heap because its own detach callback deletes it. Once destroyed is set,
    // port must not be used again.
    auto *port = new MessageSAP;
    std::string error;
    ASSERT_TRUE(port->listen(0, error));
    static bool destroyed = false;
    port->set_detach_callback(
        [](void *c, void *) {
            // This runs inside a call made by the access point itself, so that code may not touch
            // its members after the callback has returned.
            delete static_cast<MessageSAP *>(c);
            destroyed = true;
        },
        port);
    int fd = raw_connect(port->local_port());
    ASSERT_TRUE(pump_until([&] { return port->num_connections() == 1; }));
    ::close(fd);
    // The condition reads the static flag alone, since asking port for its connection count could
    // reach a deleted object.
    ASSERT_TRUE(pump_until([] { return destroyed; }));
}

TEST_F(SapPair, RepliesLeaveOnTheConnectionTheRequestCameOn) {
    answer_with(1);
    MessageSAP second;
    std::string error;
    ASSERT_GE(second.connect("127.0.0.1", server.local_port(), 5000, error), 0) << error;
    ASSERT_TRUE(pump_until([this] { return server.num_connections() == 2; }));
    int first_got = 0, second_got = 0;
    // Both requests carry invoke id 1, so the id cannot tell the replies apart. They differ in
    // their source address and in the connection they use.
    MessagePtr a = request(GET_REQ, 1);
    a->set_source(Address(3, 8, DataUnit("mgr:A")));
    MessagePtr b = request(GET_REQ, 1);
    b->set_source(Address(3, 8, DataUnit("mgr:B")));
    ASSERT_EQ(client.send(
                  a.release(), [&](void *) { ++first_got; }, 0),
              1);
    ASSERT_EQ(second.send(
                  b.release(), [&](void *) { ++second_got; }, 0),
              1);
    // If both replies went to one client, the other's counter would stay at 0 and the wait would
    // run out.
    ASSERT_TRUE(pump_until([&] { return first_got == 1 && second_got == 1; }));
}

} // namespace

namespace {

// The MIS's view: one access point, several adapters, the same invoke id on each.
TEST_F(SapPair, WaitsWithOneInvokeIdOnTwoConnectionsGetTheirOwnReplies) {
    MessageSAP second;
    std::string error;
    ASSERT_GE(second.connect("127.0.0.1", server.local_port(), 5000, error), 0) << error;
    ASSERT_TRUE(pump_until([this] { return server.num_connections() == 2; }));
    // Find the two connection numbers from a request each client sends.
    int conn_a = -1, conn_b = -1;
    ASSERT_EQ(client.send(request(GET_REQ, 1).release(), 0), 1);
    Message *m = nullptr;
    // This form of receive also reports the number of the connection the message came on, which
    // send_on takes later to choose the peer.
    ASSERT_TRUE(pump_until([&] { return m != nullptr || server.receive(m, conn_a) == 1; }));
    Message::delete_message(m);
    // Without the reset the next condition would hold at once, and conn_b would keep its -1.
    m = nullptr;
    ASSERT_EQ(second.send(request(GET_REQ, 1).release(), 0), 1);
    ASSERT_TRUE(pump_until([&] { return m != nullptr || server.receive(m, conn_b) == 1; }));
    Message::delete_message(m);
    ASSERT_NE(conn_a, conn_b);

    // Each client answers with its own object instance.
    auto answer = [](MessageSAP *sap, void *tag) {
        Message *req = nullptr;
        while (sap->receive(req) == 1) {
            Message *r = Message::new_message(ACTION_RES);
            r->set_invoke_id(req->invoke_id());
            Asn1Value v;
            // The tag is a small number carried in the pointer itself, 1 or 2, and nothing is
            // pointed to. It comes back as the object instance, so the reply shows which client
            // wrote it.
            v.encode_int(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(tag)));
            r->set_oi(v);
            sap->send(r, 0);
            Message::delete_message(req);
        }
    };
    client.set_receive_callback(answer, reinterpret_cast<void *>(std::intptr_t{1}));
    second.set_receive_callback(answer, reinterpret_cast<void *>(std::intptr_t{2}));
    std::vector<std::pair<int, std::int32_t>> got;
    auto fn = [&got](void *calldata) {
        auto *d = static_cast<SapDelivery *>(calldata);
        std::int32_t v = 0;
        d->message->oi().decode_int(v);
        got.emplace_back(d->conn, v);
    };
    // Both requests carry invoke id 99, so the wait has to be found by connection and id together.
    // The id alone would let one client's reply end the other's wait.
    ASSERT_EQ(server.send_on(conn_b, request(ACTION_REQ, 99).release(), fn), 1);
    ASSERT_EQ(server.send_on(conn_a, request(ACTION_REQ, 99).release(), fn), 1);
    ASSERT_TRUE(pump_until([&] { return got.size() == 2; }));
    // Replies on two connections may arrive in either order, hence the sort. The expected list
    // puts conn_a first, so it counts on the earlier connection having the lower number.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<int, std::int32_t>>{{conn_a, 1}, {conn_b, 2}}));
    // No connection has this number, so the message is not taken and the temporary MessagePtr
    // frees it at the end of the statement.
    EXPECT_EQ(server.send_on(12345, request(GET_REQ, 1).get()), 0);
}

} // namespace

namespace {

TEST_F(SapPair, SlowReaderDoesNotBlockTheSenderAndGetsEveryFrame) {
    int fd = raw_connect(server.local_port());
    ASSERT_TRUE(pump_until([this] { return server.num_connections() == 2; }));
    // The raw peer is the newest connection: find its number from a request it sends.
    raw_write(fd, qxwire::make_frame(qxwire::encode_message(*request(GET_REQ, 3))));
    Message *first = nullptr;
    int conn = -1;
    ASSERT_TRUE(pump_until([&] { return first != nullptr || server.receive(first, conn) == 1; }));
    Message::delete_message(first);

    // Far more than the socket buffers hold, sent while the peer reads nothing.
    constexpr int frames = 40;
    Asn1Value big;
    // Each list holds 262144 bytes of contents, so the 40 frames come to a little over 10 MiB.
    big.encode_octets(TAG_OCTSTR, DataUnit(std::string(256 * 1024, 'x')));
    for (int i = 0; i < frames; ++i) {
        Message *r = Message::new_message(GET_RES);
        r->set_invoke_id(i);
        r->set_attr_list(big);
        // The result is 1 even when the socket takes no more. The message is accepted and the rest
        // of its bytes wait in the access point.
        ASSERT_EQ(server.send_on(conn, r), 1);
    }
    // Now the peer reads; the server flushes from the dispatcher meanwhile.
    qxwire::FrameReader reader;
    // The count is also the invoke id expected next, as the frames were numbered from 0. A lost,
    // repeated or reordered frame breaks the comparison below.
    int got = 0;
    bool expired = false;
    // The loop has its own time limit because it must alternate between reading the raw socket and
    // running the dispatcher, while pump_until does only the latter.
    TimerHandle t = post_timer(
        20000, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &expired);
    std::vector<std::uint8_t> buf(1 << 16);
    while (got < frames && !expired) {
        dispatch_recursive(0);
        // Both ends share this thread, so a blocking read would stop the server from flushing the
        // bytes being waited for. One frame is larger than four full buffers, so the reader joins
        // it from several reads.
        ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n > 0)
            reader.feed(buf.data(), static_cast<std::size_t>(n));
        DataUnit body;
        std::string error;
        while (reader.next(body, error) == qxwire::FrameReader::Status::frame) {
            qxwire::Pdu pdu;
            ASSERT_TRUE(qxwire::decode_pdu(body.data(), body.length(), pdu, error)) << error;
            EXPECT_EQ(pdu.message->invoke_id(), got);
            ++got;
        }
        if (n <= 0)
            dispatch_recursive(1); // wait for the retry timer or more bytes
    }
    purge_timer(t);
    EXPECT_EQ(got, frames);
    ::close(fd);
}

TEST_F(SapPair, HeldRepliesWaitForTheLastReleaseOrARequestThatAwaitsItsAnswer) {
    int fd = raw_connect(server.local_port());
    ASSERT_TRUE(pump_until([this] { return server.num_connections() == 2; }));
    raw_write(fd, qxwire::make_frame(qxwire::encode_message(*request(GET_REQ, 3))));
    Message *first = nullptr;
    int conn = -1;
    ASSERT_TRUE(pump_until([&] { return first != nullptr || server.receive(first, conn) == 1; }));
    Message::delete_message(first);

    // The invoke ids of the frames the raw peer has been sent so far.
    qxwire::FrameReader reader;
    // The reader lives outside the lambda, so bytes of an unfinished frame carry over to the next
    // call. Waiting for frames takes at most 200 tries of 50 ms, about 10 s. No dispatcher pass
    // runs in here, so the frames found were written by the server calls themselves.
    auto arrived = [&](std::size_t expected) {
        std::vector<std::int32_t> ids;
        std::vector<std::uint8_t> buf(1 << 16);
        for (int tries = 0; tries < 200 && ids.size() < expected; ++tries) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, expected ? 50 : 0) <= 0) {
                if (!expected)
                    break;
                continue;
            }
            ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n <= 0)
                break;
            reader.feed(buf.data(), static_cast<std::size_t>(n));
            DataUnit body;
            std::string error;
            while (reader.next(body, error) == qxwire::FrameReader::Status::frame) {
                qxwire::Pdu pdu;
                EXPECT_TRUE(qxwire::decode_pdu(body.data(), body.length(), pdu, error)) << error;
                ids.push_back(pdu.message->invoke_id());
            }
        }
        return ids;
    };
    auto reply = [&](MessType type, std::int32_t id) {
        Message *r = Message::new_message(type);
        r->set_invoke_id(id);
        ASSERT_EQ(server.send_on(conn, r), 1);
    };
    using Ids = std::vector<std::int32_t>;

    // Holds nest: replies and error replies leave with the last release, in order.
    server.hold_writes();
    // The second hold has to be matched by a second release: the count goes to 2, then to 1 at the
    // first release and to 0 at the last.
    server.hold_writes();
    reply(GET_RES, 1);
    reply(PROCESSING_FAILURE_ERR, 2);
    server.release_writes();
    EXPECT_EQ(arrived(0), Ids{});
    server.release_writes();
    EXPECT_EQ(arrived(2), (Ids{1, 2}));

    // A request whose answer is awaited leaves at once, after what was held before it.
    server.hold_writes();
    reply(GET_RES, 4);
    // Passing a callback marks this as a request that awaits its answer. Held back, it could not
    // be answered while its sender waits, so it pushes out the queue. Reply 4 was queued earlier
    // and goes first to keep the order.
    ASSERT_EQ(server.send_on(conn, request(GET_REQ, 5).release(), [](void *) {}), 1);
    EXPECT_EQ(arrived(2), (Ids{4, 5}));
    reply(GET_RES, 6);
    EXPECT_EQ(arrived(0), Ids{});
    server.release_writes();
    EXPECT_EQ(arrived(1), Ids{6});
    ::close(fd);
}

TEST_F(SapPair, ReadyFramesGoWhereTheirModelIsRoutedAsRepliesDo) {
    // The server answers each request with two framed linked replies, then the last one.
    server.set_receive_callback(
        [](MessageSAP *sap, void *) {
            Message *m = nullptr;
            while (sap->receive(m) == 1) {
                MessagePtr req(m);
                // The model has the type, ids and addresses that the framed replies share, and its
                // addresses are swapped as in an ordinary reply. It is marked linked, so the
                // frames made from it keep the client's wait open.
                MessagePtr model(Message::new_message(req->type() + 7));
                model->set_invoke_id(req->invoke_id());
                model->set_source(req->destination());
                model->set_destination(req->source());
                model->set_linked(1);
                qxwire::MessageFrames frames(*model);
                ASSERT_TRUE(frames.ok());
                // The hold is scoped to one turn of the loop, so it lasts until the final reply
                // has been handed over.
                MessageSAP::WriteHold hold(sap);
                for (const char *name : {"a", "b"}) {
                    Asn1Value oi;
                    oi.encode_string(TAG_GRAPHSTR, name);
                    // The frame is finished bytes, so the model goes along to tell the access
                    // point where to send it.
                    ASSERT_EQ(sap->send_frame(*model, frames.frame(oi.encoding(), DataUnit())), 1);
                }
                // Over the frame limit: refused, and the connection stays.
                std::vector<std::uint8_t> big;
                // The contents alone are as long as the limit, so the headers and the other fields
                // put the frame over it.
                qxwire::put_ber_header(big, 0x04, qxwire::default_max_frame);
                big.resize(big.size() + qxwire::default_max_frame);
                EXPECT_EQ(sap->send_frame(*model, frames.frame(DataUnit(), DataUnit(std::move(big)))),
                          0);
                // send takes ownership of what it is given, while model belongs to its MessagePtr,
                // so the last reply has to be a copy.
                Message *last = model->copy();
                last->set_linked(0);
                ASSERT_EQ(sap->send(last, 0), 1);
            }
        },
        nullptr);
    std::vector<std::string> got;
    auto fn = [&got](void *calldata) {
        const Message &m = *static_cast<SapDelivery *>(calldata)->message;
        std::string text;
        // The last reply has no instance, so its text stays empty and it is recorded as ":0".
        if (!m.oi().empty())
            m.oi().decode_string(text);
        got.push_back(text + ":" + std::to_string(m.linked()));
    };
    ASSERT_EQ(client.send(request(GET_REQ, 9).release(), fn, 0), 1);
    ASSERT_TRUE(pump_until([&] { return got.size() == 3; }));
    // Had the oversized frame gone out, a linked entry would stand in third place instead of the
    // final reply.
    EXPECT_EQ(got, (std::vector<std::string>{"a:1", "b:1", ":0"}));
    // With its connection gone, a frame is not taken.
    client.close_connections();
    // The server learns of the close only when the dispatcher reports the end of the stream, so
    // the test waits for the count to fall before it sends.
    ASSERT_TRUE(pump_until([this] { return server.num_connections() == 0; }));
    MessagePtr model(Message::new_message(GET_RES));
    qxwire::MessageFrames frames(*model);
    EXPECT_EQ(server.send_frame(*model, frames.frame(DataUnit(), DataUnit())), 0);
}

} // namespace
