// The request port and the address functions of the protocol-adapter library.
#include "protoad/protoad.h"

#include "vqa/port_keys.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Tests the request port over real local connections, with daemon and MIS both living in the test
// process, and the address functions by direct calls and tables. Since both ends share one event
// loop, nothing moves unless the test dispatches: pump_until does so until its condition holds or
// a timer expires, so a lost message fails the test instead of hanging it. The timer writes to a
// local flag and is therefore purged before the function returns. A Daemon answers and keeps
// requests, while answer_challenges gives a connecting access point its proof.
bool pump_until(const std::function<bool()> &done) {
    bool expired = false;
    TimerHandle t = post_timer(
        10000, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    purge_timer(t);
    return done();
}

// The daemon side: takes each request off the port and answers it through the port.
struct Daemon {
    // Filled in by init_mpa and owned by this struct, which deletes it in its destructor.
    MessageSAP *sap = nullptr;
    int detached = 0;
    // Owns the requests in order of arrival; an empty list shows that nothing was delivered.
    std::vector<Message *> seen;

    static void receive_requests(MessageSAP *sap, void *client) {
        auto *d = static_cast<Daemon *>(client);
        Message *m = nullptr;
        if (sap->receive(m) != 1)
            return;
        // Holds the request until `seen` takes it over through release() below.
        MessagePtr req(m);
        // The reply type lies 7 above the request type; the first test relies on this turning
        // GET_REQ into GET_RES.
        Message *reply = Message::new_message(req->type() + 7);
        // The same invoke id lets the sender match the reply to its request, and source and
        // destination are swapped so that the reply goes back to the requester.
        reply->set_invoke_id(req->invoke_id());
        reply->set_source(req->destination());
        reply->set_destination(req->source());
        reply->set_oi(req->oi());
        EXPECT_EQ(sap->send(reply, 2147483647), 1);
        d->seen.push_back(req.release());
    }
    static void detach_cb(void *client, void *) { ++static_cast<Daemon *>(client)->detached; }
    ~Daemon() {
        for (Message *m : seen)
            Message::delete_message(m);
        delete sap;
    }
};

// The MIS side of a request port: answers the port's challenge with the key `key_id` (held by
// the test process as if its session had got it at login) and `key`.
void answer_challenges(MessageSAP &mis, const std::string &key_id, const std::string &key,
                       bool *answered = nullptr) {
    // `mis` is captured by reference, so the handler must not run after it is gone; the key and
    // its id are copies. Controls other than a challenge are ignored.
    mis.set_control_handler([&mis, key_id, key, answered](qxwire::Control &&c, int conn) {
        if (auto *ch = std::get_if<qxwire::PortChallenge>(&c)) {
            // Bound to the address the MIS reached the port at.
            mis.send_control(qxwire::PortHello{"mis", Address(), key_id,
                                               port_keys::port_proof(key, ch->nonce,
                                                                     mis.peer_address(conn))},
                             conn);
            // Says only that a hello was sent, not that the daemon accepted it.
            if (answered)
                *answered = true;
        }
    });
}

TEST(InitMpa, MisRequestIsAnsweredThroughTheRequestPortInANestedPass) {
    const std::string key = port_keys::random_bytes(32);
    // The daemon side checks proofs against keys held by this process, so the key must be added
    // before the hello arrives. Each test uses its own key id.
    port_keys::add("session-1", key);
    Daemon d;
    // Port 0 asks for an ephemeral port, so tests do not collide; local_port tells the MIS side
    // where to connect.
    ASSERT_EQ(init_mpa(0, &d.sap), 1);
    ASSERT_NE(d.sap, nullptr);
    d.sap->set_receive_callback(Daemon::receive_requests, &d);
    d.sap->set_detach_callback(Daemon::detach_cb, &d);

    // The MIS side connects to the port, proves itself and sends a get with a response
    // callback.
    auto mis = std::make_unique<MessageSAP>();
    bool answered = false;
    // Set before connecting, so that the challenge finds a handler.
    answer_challenges(*mis, "session-1", key, &answered);
    std::string error;
    ASSERT_GE(mis->connect("127.0.0.1", d.sap->local_port(), 5000, error), 0) << error;
    // The get must follow the hello: a request sent before any hello gets the connection closed,
    // as the next test shows.
    ASSERT_TRUE(pump_until([&] { return answered; }));
    Message *get = Message::new_message(GET_REQ);
    get->set_invoke_id(mis->next_invoke_id());
    get->set_source(Address(3, 8, DataUnit("mgr:7")));
    Asn1Value oi;
    oi.encode_null();
    get->set_oi(oi);
    // The callback's client data: where to put the reply, and the access point to fetch it from.
    struct Got {
        MessagePtr reply;
        MessageSAP *sap;
    } got{nullptr, mis.get()};
    Callback cb(
        [](void *client, void *calldata) {
            auto *g = static_cast<Got *>(client);
            Message *m = nullptr;
            ASSERT_TRUE(g->sap->receive_response(ResponseHandle(calldata), m));
            g->reply.reset(m);
        },
        &got);
    // Only queues the exchange; the daemon's answer and the callback run inside the pump_until
    // below.
    ASSERT_EQ(mis->send(get, cb, 2147483647), 1);
    ASSERT_TRUE(pump_until([&] { return got.reply != nullptr; }));
    EXPECT_EQ(got.reply->type(), GET_RES);
    // 1 is the first id a new access point hands out, and the daemon copied it into the reply.
    EXPECT_EQ(got.reply->invoke_id(), 1);
    EXPECT_EQ(got.reply->destination().value(), DataUnit("mgr:7"));
    EXPECT_EQ(got.reply->oi().tag(), TAG_NULL);

    // The MIS goes away: the detach slot runs, the listener stays for the next MIS.
    mis.reset();
    ASSERT_TRUE(pump_until([&] { return d.detached == 1; }));
    MessageSAP again;
    ASSERT_GE(again.connect("127.0.0.1", d.sap->local_port(), 5000, error), 0) << error;
    // This peer has no control handler and proves nothing; the test checks only that the port
    // still accepts connections and no longer counts the old one.
    ASSERT_TRUE(pump_until([&] { return d.sap->num_connections() == 1; }));
}

// A connection that does not prove it comes from the MIS gets nothing delivered and is
// closed; the daemon's detach slot does not run for it.
TEST(InitMpa, ConnectionsWithoutTheMisProofAreClosed) {
    const std::string key = port_keys::random_bytes(32);
    port_keys::add("session-2", key);
    Daemon d;
    ASSERT_EQ(init_mpa(0, &d.sap), 1);
    d.sap->set_receive_callback(Daemon::receive_requests, &d);
    d.sap->set_detach_callback(Daemon::detach_cb, &d);
    struct Case {
        const char *what;
        std::string key_id;
        std::string key; // empty: sends the request at once, no hello
    };
    // The cases fail at different points: no hello at all, a known id with the wrong key, and a
    // good key under an id that was never added.
    const Case cases[] = {
        {"a request before any hello", "", ""},
        {"a proof under another key", "session-2", port_keys::random_bytes(32)},
        {"a key id this process does not hold", "session-9", key},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MessageSAP attacker;
        if (!c.key.empty())
            answer_challenges(attacker, c.key_id, c.key);
        std::string error;
        int conn = attacker.connect("127.0.0.1", d.sap->local_port(), 5000, error);
        ASSERT_GE(conn, 0) << error;
        // Sent in each case, so that the empty `seen` below proves the request was held back, not
        // that none was sent.
        Message *get = Message::new_message(GET_REQ);
        get->set_invoke_id(attacker.next_invoke_id());
        ASSERT_EQ(attacker.send_on(conn, get), 1);
        // The refusal shows on the connecting side as its only connection going away.
        ASSERT_TRUE(pump_until([&] { return attacker.num_connections() == 0; }));
    }
    EXPECT_TRUE(d.seen.empty());
    EXPECT_EQ(d.detached, 0);

    // Before its proof a peer may not send a big frame either.
    MessageSAP big;
    answer_challenges(big, "session-2", key);
    std::string error;
    int conn = big.connect("127.0.0.1", d.sap->local_port(), 5000, error);
    ASSERT_GE(conn, 0) << error;
    // Replaces the answering handler with one that ignores what arrives, so challenges from here
    // on get no hello.
    big.set_control_handler([](qxwire::Control &&, int) {});
    Message *set = Message::new_message(SET_REQ);
    Asn1Value huge;
    // The string alone is as long as the limit, so with its tag, length and the rest of the
    // message the frame must exceed it.
    huge.encode_octets(TAG_OCTSTR, DataUnit(std::string(qxwire::unauthenticated_max_frame, 'x')));
    set->set_mod_list(huge);
    ASSERT_EQ(big.send_on(conn, set), 1);
    ASSERT_TRUE(pump_until([&] { return big.num_connections() == 0; }));
    EXPECT_TRUE(d.seen.empty());
}

// The port listens where QX_MPA_BIND says; an address that is none is refused.
TEST(InitMpa, ListensOnTheConfiguredAddress) {
    ::setenv("QX_MPA_BIND", "127.0.0.2", 1);
    // The address is asked for during this call, so the variable can be unset right after it.
    MessageSAP *sap = init_mpa(0);
    ::unsetenv("QX_MPA_BIND");
    ASSERT_NE(sap, nullptr);
    MessageSAP peer;
    std::string error;
    EXPECT_GE(peer.connect("127.0.0.2", sap->local_port(), 5000, error), 0) << error;
    // A failed connection to the other loopback address shows that the port is bound to one
    // address, not to all.
    EXPECT_LT(peer.connect("127.0.0.1", sap->local_port(), 5000, error), 0);
    delete sap;
    ::setenv("QX_MPA_BIND", "every-address", 1);
    // The text is no address, so listening fails and the access point is deleted inside init_mpa.
    EXPECT_EQ(init_mpa(0), nullptr);
    ::unsetenv("QX_MPA_BIND");
}

TEST(InitMpa, PortInUseIsRefused) {
    MessageSAP *first = init_mpa(0);
    ASSERT_NE(first, nullptr);
    // A non-null start value, never dereferenced, proves that init_mpa itself nulls the pointer on
    // failure.
    MessageSAP *second = reinterpret_cast<MessageSAP *>(1);
    EXPECT_EQ(init_mpa(first->local_port(), &second), 0);
    EXPECT_EQ(second, nullptr);
    delete first;
}

TEST(Addresses, BuildCmotConfigAddress) {
    Address a;
    ASSERT_EQ(build_cmot_config_address(nullptr, "misHost", 6666, a), 1);
    EXPECT_EQ(a.word1(), 3u);
    EXPECT_EQ(a.form(), 8u);
    EXPECT_EQ(a.value(), DataUnit("{,,,misHost:6666}"));
    ASSERT_EQ(build_cmot_config_address("p", "h", 5555, a), 1);
    EXPECT_EQ(a.value(), DataUnit("{p,,,h:5555}"));
    EXPECT_EQ(build_cmot_config_address(nullptr, "", 5555, a), 0);
    EXPECT_EQ(build_cmot_config_address(nullptr, "h", 0, a), 0);
    // 70000 would become 4464 if it were cut to 16 bits, so this also shows that the check comes
    // before any narrowing.
    EXPECT_EQ(build_cmot_config_address(nullptr, "h", 70000, a), 0);
}

TEST(Addresses, DecodeMpaAddressFromText) {
    struct Case {
        const char *text;
        int result;
        const char *value; // null: the null address
    } cases[] = {
        {"default:NULL", 1, nullptr},
        {" default : NULL ", 1, nullptr},
        {"mpaAddress:{ \"h\", 5557 }", 1, "{,,,h:5557}"},
        {"mpaAddress:{\"host.example\",5594}", 1, "{,,,host.example:5594}"},
        {"{ host \"h\", port 5557 }", 1, "{,,,h:5557}"},
        {"mpaAddress:{ \"h\" }", 0, nullptr},
        {"mpaAddress:{ \"h\", 0 }", 0, nullptr},
        {"mpaAddress:{ h, 5557 }", 0, nullptr},
        {"other:{ \"h\", 5557 }", 0, nullptr},
        {"default:5", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto &c : cases) {
        // Starts with an unrelated address, so a success that failed to overwrite it would be
        // noticed, above all for the null address.
        Address a(9, 9, DataUnit("old"));
        EXPECT_EQ(decode_mpa_address(DataUnit(c.text), a), c.result) << c.text;
        if (c.result == 1 && c.value) {
            EXPECT_EQ(a.value(), DataUnit(c.value)) << c.text;
            EXPECT_EQ(a.word1(), 3u);
        } else if (c.result == 1) {
            EXPECT_TRUE(a.is_null()) << c.text;
        }
    }
}

TEST(Addresses, DecodeMpaAddressFromEncoding) {
    Address a(1, 1, DataUnit("x"));
    Asn1Value null_alt;
    // The NULL carries a context tag instead of its own, which the decoder must accept because it
    // looks at the empty content.
    null_alt.encode_null(TAG_CONT(0));
    ASSERT_EQ(decode_mpa_address(null_alt, a), 1);
    EXPECT_TRUE(a.is_null());

    Asn1Value host, port, seq;
    host.encode_string(TAG_GRAPHSTR, "h");
    port.encode_int(5557);
    // Implicit tagging: the context tag stands in place of the SEQUENCE tag, so host and port are
    // its direct components.
    seq.start_construct(TAG_CONT(1));
    seq.add_component(host);
    seq.add_component(port);
    ASSERT_EQ(decode_mpa_address(seq, a), 1);
    EXPECT_EQ(a.value(), DataUnit("{,,,h:5557}"));
    // The same alternative tagged explicitly.
    Asn1Value inner = seq;
    // Here the SEQUENCE keeps its own tag and is wrapped in the context tag. The outer value then
    // has one component, and the decoder calls itself on it.
    inner.retag(TAG_SEQ);
    inner.make_explicit_tagged(TAG_CONT(1));
    ASSERT_EQ(decode_mpa_address(inner, a), 1);
    EXPECT_EQ(a.value(), DataUnit("{,,,h:5557}"));

    Asn1Value empty, three;
    EXPECT_EQ(decode_mpa_address(empty, a), 0);
    three.start_construct(TAG_SEQ);
    three.add_component(host);
    three.add_component(port);
    three.add_component(port);
    EXPECT_EQ(decode_mpa_address(three, a), 0);
}

TEST(Addresses, PresentationAddressRoundTrip) {
    DataUnit enc;
    ASSERT_EQ(create_paddr(DataUnit("{ps,ss,ts,h:5581}"), enc), 1);
    Asn1Value v;
    ASSERT_TRUE(Asn1Value::from_encoding(enc, v));
    EXPECT_EQ(v.tag(), TAG_SEQ);
    EXPECT_EQ(v.num_comps(), 4);
    PaddrParts p;
    ASSERT_EQ(break_up_paddr(enc, p), 1);
    EXPECT_EQ(p.psel, "ps");
    EXPECT_EQ(p.tsel, "ts");
    EXPECT_EQ(p.nsap, "h:5581");
    EXPECT_EQ(p.host, "h");
    EXPECT_EQ(p.port, 5581);
    // The text form splits too; a network part without a port does not.
    ASSERT_EQ(break_up_paddr(DataUnit("{,,,host:5557}"), p), 1);
    EXPECT_EQ(p.host, "host");
    // Four empty parts encode well, but there is no host and port to split off, hence the 0 that
    // follows.
    ASSERT_EQ(create_paddr(DataUnit("{,,,}"), enc), 1);
    EXPECT_EQ(break_up_paddr(enc, p), 0);
    EXPECT_EQ(break_up_paddr(DataUnit("{,,,host}"), p), 0);
    EXPECT_EQ(break_up_paddr(DataUnit("{,,,host:99999}"), p), 0);
    EXPECT_EQ(create_paddr(DataUnit("{a,b}"), enc), 0);
    EXPECT_EQ(create_paddr(DataUnit("a,b,c,d"), enc), 0);
    // A SEQUENCE with a single component instead of four. The explicit length keeps the trailing
    // zero byte in the data.
    EXPECT_EQ(break_up_paddr(DataUnit("\x30\x02\x04\x00", 4), p), 0);
}

TEST(Addresses, Fdn2FormalReturnTag) {
    int tag = 0;
    // The colon and the quotes are copied through unchanged; only '/' and '=' outside quotes
    // divide the name.
    EXPECT_EQ(fdn2formal_return_tag("/\"AETitles\":nameId=\"qx_dirsrv\"", &tag),
              "{ {{\"AETitles\":nameId, \"qx_dirsrv\"}} }");
    EXPECT_EQ(tag, 2);
    EXPECT_EQ(fdn2formal_return_tag("systemId=name:\"h\"/topoNodeDBId=NULL", &tag),
              "{ {{systemId, name:\"h\"}}, {{topoNodeDBId, NULL}} }");
    EXPECT_EQ(tag, 4);
    // Slashes and equals signs inside quotes belong to the value.
    EXPECT_EQ(fdn2formal_return_tag("/a=\"x/y=z\"", &tag), "{ {{a, \"x/y=z\"}} }");
    EXPECT_EQ(fdn2formal_return_tag("/", &tag), "{ }");
    EXPECT_EQ(fdn2formal_return_tag("/a", &tag), "");
    // The call for "/" had left 2 here, so 0 shows that a failure resets the tag.
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(fdn2formal_return_tag("/a=x//b=y", &tag), "");
}

} // namespace
