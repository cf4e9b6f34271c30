// The access-control engine's adapter in the name server.
#include "ns_aux_server.h"
#include "ns_globals.h"

#include "evloop/evloop.h"
#include "vqa/except.h"
#include "vqa/message_sap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// Runs the event loop until done() holds or the timer fires. The condition is called once more for
// the return value, so it must stand being called again after it has come true.
bool pump_until(const std::function<bool()>& done) {
    bool expired = false;
    TimerHandle t = post_timer(
        10000, 0, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    // The timer holds a pointer to the local flag expired, so it has to be gone before this
    // function returns.
    purge_timer(t);
    return done();
}

TEST(NsAuxServer, SendsGetsUnderConsecutiveInvokeIds) {
    MessageSAP server, client;
    std::string error;
    // Port 0 leaves the choice of a free port to the system, and local_port() then tells the
    // client where to connect.
    ASSERT_TRUE(server.listen(0, error)) << error;
    ASSERT_GE(client.connect("127.0.0.1", server.local_port(), 5000, error), 0) << error;
    NsAuxServer aux;
    Asn1Value oi, oc, attrs, filter, ac;
    oi.start_construct(TAG_CONT(2));
    long first = 0, second = 0;
    const char flag = 0;
    ASSERT_TRUE(aux.aux_get_req(&client, oi, MessScope(), Callback(), oc, attrs, filter, ac,
                                MessSync(), first, 30, flag));
    ASSERT_TRUE(aux.aux_get_req(&client, oi, MessScope(), Callback(), oc, attrs, filter, ac,
                                MessSync(), second, 30, flag));
    EXPECT_EQ(second, first + 1);
    Message* got = nullptr;
    // Testing got first keeps the last call of the condition from receiving again and overwriting
    // the message already held.
    ASSERT_TRUE(pump_until([&] { return got || (server.receive(got) == 1 && got); }));
    EXPECT_EQ(got->type(), GET_REQ);
    EXPECT_EQ(got->invoke_id(), first);
    // The received message belongs to the test, which must hand it back. The checks above are
    // EXPECTs, so a mismatch does not skip this.
    Message::delete_message(got);
}

TEST(NsAuxServer, AGetWithoutAnAccessPointFailsWithNoSuch) {
    NsAuxServer aux;
    // The frame has to exist before the call, since the failure is read from it afterwards.
    ExceptionFrame frame;
    // An arbitrary value that no successful call is expected to leave, so the last check shows
    // that the failed get did not touch the invoke id.
    long id = -7;
    const char flag = 0;
    EXPECT_FALSE(aux.aux_get_req(nullptr, Asn1Value(), MessScope(), Callback(), Asn1Value(),
                                 Asn1Value(), Asn1Value(), Asn1Value(), MessSync(), id, 30, flag));
    EXPECT_EQ(frame.kind(), EXCEPT_NO_SUCH);
    EXPECT_EQ(id, -7);
}

TEST(NsAuxServer, AnswersItsFixedValuesAndNotesEachFilterCheck) {
    NsAuxServer aux;
    Asn1Value oi;
    oi.start_construct(TAG_CONT(2));
    EXPECT_TRUE(aux.determine_class(oi, nullptr).empty());
    EXPECT_EQ(aux.check_filter(Asn1Value(), Asn1Value(), nullptr), 1);
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    // The shared error stream is diverted to a temporary file and put back before anything is
    // read. Only EXPECTs stand between, so a failed check cannot leave the stream diverted.
    FILE* before = NS_error.stream();
    NS_error.set_stream(out);
    EXPECT_EQ(aux.aux_check_event_filter(nullptr, Asn1Value()), 2);
    EXPECT_EQ(aux.aux_check_event_filter(nullptr, Asn1Value()), 2);
    EXPECT_EQ(aux.aux_check_create_filter(nullptr, Asn1Value()), 2);
    NS_error.set_stream(before);
    // Moves back to the start; C streams also require a reposition or flush between writing and
    // reading.
    std::rewind(out);
    std::string text;
    // Kept as an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(out)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(out);
    const std::string event_note = "aux_check_event_fiter() is a noop for AuxServers\n";
    const std::size_t first = text.find(event_note);
    ASSERT_NE(first, std::string::npos) << text;
    // Searching again from one past the first hit proves that the second check wrote a note of its
    // own.
    EXPECT_NE(text.find(event_note, first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("aux_check_create_fiter() is a noop for SNMP/RPC MPA"), std::string::npos);
}

} // namespace
