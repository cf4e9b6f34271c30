// Request round trips per second through the emulator to an adapter: 1 and 10 managers, each
// with one get outstanding at a time.
#include "harness.h"

#include "mis/mis_client.h"
#include "vqa/dn_text.h"
#include "vqa/oid_registry.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// One Setup holds the emulator, its adapter and the name of the object to read, and every run of
// the benchmark shares it. BM_RoundTrip logs its managers in before the timed loop, so the rate
// leaves out connecting and login.
struct Setup {
    e2e::TempDir dir;
    // Members are destroyed in reverse order: the adapter first, then the emulator it was started
    // against, and the directory last.
    e2e::Emulator mis{dir};
    std::unique_ptr<e2e::Adapter> adapter;
    Asn1Value target;
    Setup() {
        adapter = std::make_unique<e2e::Adapter>(dir, mis);
        Oid db, node;
        OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNodeDBId", db);
        OidNameRegistry::find_oid_by_name("\"QX Topology\":topoNodeId", node);
        dn_set_local_system("testhost");
        // A fixed OID is used when the registry lookup left the Oid empty.
        dn_add_label("topoNodeDBId", db.empty() ? Oid("1.3.6.1.4.1.32473.2.2.2.40.7.5") : db);
        dn_add_label("topoNodeId", node.empty() ? Oid("1.3.6.1.4.1.32473.2.2.2.40.7.9") : node);
        target = fdn2oi("topoNodeDBId=NULL/topoNodeId=2");
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_RoundTrip(benchmark::State &state) {
    Setup &s = setup();
    if (!s.mis.started() || !s.adapter->started()) {
        state.SkipWithError("the emulator or the adapter did not start");
        return;
    }
    std::vector<std::unique_ptr<mis::MisClient>> managers;
    std::string error;
    for (int i = 0; i < state.range(0); ++i) {
        auto c = std::make_unique<mis::MisClient>();
        if (!c->connect("127.0.0.1", s.mis.port(), error) ||
            !c->login("bench", e2e::test_user, e2e::test_password, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        managers.push_back(std::move(c));
    }
    MessagePtr get(Message::new_message(GET_REQ));
    get->set_oi(s.target);
    std::int64_t trips = 0;
    for (auto _ : state) {
        // Every manager sends, then every manager collects: the requests overlap.
        for (auto &m : managers) {
            // All managers send the same message object; only the invoke id changes, drawn from
            // the manager about to send.
            get->set_invoke_id(m->next_invoke_id());
            m->send(*get);
        }
        for (auto &m : managers) {
            qxwire::Pdu pdu;
            // Event reports and PDUs without a message are read past, so they never count as a
            // trip.
            do {
                if (!m->next_pdu(pdu, error, 10000)) {
                    state.SkipWithError(error.c_str());
                    return;
                }
            } while (!pdu.is_message() || pdu.message->type() == EVENT_REP);
            ++trips;
        }
    }
    // Trips count per manager: 100 iterations with 10 managers give 1,000, divided by wall time
    // because of UseRealTime.
    state.counters["round_trips/s"] =
        benchmark::Counter(static_cast<double>(trips), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_RoundTrip)->Arg(1)->Arg(10)->UseRealTime()->MinTime(1.0);

} // namespace
