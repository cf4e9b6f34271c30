// The access-control engine's adapter: gets sent on the engine's behalf with consecutive invoke
// identifiers, and the answers it gives without looking.
#include "torq_aux_server.h"

#include "evloop/evloop.h"
#include "vqa/dn_text.h"
#include "vqa/message_sap.h"

#include <gtest/gtest.h>

#include <functional>

namespace javagw {
namespace {

// Runs the event loop in this thread until the condition holds or the timer fires. The timer keeps
// a pointer to the local flag, so it has to be purged before returning. The condition is evaluated
// once more for the result, so it must stand being called again after it has come true.
bool pump_until(const std::function<bool()>& done) {
    bool expired = false;
    TimerHandle t = post_timer(
        10000, 0, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    purge_timer(t);
    return done();
}

// The adapter sends over the connected end and the listening end reads what arrived. The first
// identifier is taken as it comes; only the step of one to the second is fixed. No reply is ever
// sent, so the callback has nothing to do.
TEST(TorqAuxServer, SendsGetsWithConsecutiveInvokeIdsAndReturnsThem) {
    MessageSAP mis, raw;
    std::string error;
    ASSERT_TRUE(mis.listen(0, error)) << error;
    ASSERT_GE(raw.connect("127.0.0.1", mis.local_port(), 5000, error), 0) << error;
    TorqAuxServer aux;
    const Asn1Value oi = fdn2oi("/2.9.3.2.7.4=\"h\"/2.9.3.2.7.2=1");
    Asn1Value oc;
    oc.encode_oid(TAG_CONT(0), Oid("2.9.3.2.3.13"));
    const char flag = 0;
    long first = 0, second = 0;
    Callback ignore([](void*, void*) {}, nullptr);
    ASSERT_TRUE(aux.aux_get_req(&raw, oi, MessScope(), ignore, oc, Asn1Value(), Asn1Value(),
                                Asn1Value(), MessSync(), first, 0, flag));
    ASSERT_TRUE(aux.aux_get_req(&raw, oi, MessScope(), ignore, oc, Asn1Value(), Asn1Value(),
                                Asn1Value(), MessSync(), second, 0, flag));
    EXPECT_EQ(second, first + 1);
    // Relies on the gets arriving in the order they were sent.
    for (long id : {first, second}) {
        Message* got = nullptr;
        // Looks at got before receiving, so the extra call at the end of pump_until does not take
        // the second get in place of the first.
        ASSERT_TRUE(pump_until([&] { return got || (mis.receive(got) == 1 && got); }));
        MessagePtr m(got);
        EXPECT_EQ(m->type(), GET_REQ);
        EXPECT_EQ(m->invoke_id(), id);
        EXPECT_TRUE(m->attr_ids().empty()); // no attribute list: the engine asked for none
        EXPECT_TRUE(dn_equal(m->oi(), oi));
        EXPECT_EQ(m->oc(), oc);
    }
}

// Needs no connection: these answers do not depend on the arguments given here. A full root name
// and an empty value both yield no class, and the checks accept empty values and null pointers.
TEST(TorqAuxServer, NamesNoClassPassesEveryFilterAndPerformsNoCreateOrEventCheck) {
    TorqAuxServer aux;
    const Asn1Value root = fdn2oi("/2.9.3.2.7.4=\"h\"/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\"");
    EXPECT_TRUE(aux.determine_class(root, nullptr).empty());
    EXPECT_TRUE(aux.determine_class(Asn1Value(), nullptr).empty());
    EXPECT_EQ(aux.check_filter(Asn1Value(), Asn1Value(), nullptr), 1);
    EXPECT_EQ(aux.aux_check_create_filter(nullptr, Asn1Value()), 2);
    EXPECT_EQ(aux.aux_check_event_filter(nullptr, Asn1Value()), 2);
}

} // namespace
} // namespace javagw
