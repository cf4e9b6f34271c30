// Speed of the wire codec on a typical get reply with a few attributes.
#include "vqa/wire.h"

#include <benchmark/benchmark.h>

namespace {

// Times one get reply through the wire codec in both directions. The message, with twenty
// attributes of an identifier and a short text, is built outside the timed loops, so its building
// is not measured. The encoding loop includes framing with make_frame, while the decoding loop
// reads the bare body without a frame, so the two times do not cover the same steps.
MessagePtr typical_reply() {
    MessagePtr m(Message::new_message(GET_RES));
    m->set_invoke_id(1234);
    m->set_source(Address(3, 8, DataUnit("{,,,host:5557}")));
    m->set_destination(Address(3, 8, DataUnit("mgr:17")));
    Asn1Value oc;
    oc.encode_oid(TAG_CONT(0), Oid("1.3.6.1.4.1.32473.2.2.2.40.3.1"));
    m->set_oc(oc);
    Asn1Value list;
    list.start_construct(TAG_CONT(6));
    for (int i = 0; i < 20; ++i) {
        Asn1Value ava, id, v;
        ava.start_construct(TAG_SEQ);
        id.encode_oid(TAG_CONT(0), Oid("1.3.6.1.4.1.32473.2.2.2.40.7." + std::to_string(i)));
        v.encode_string(TAG_GRAPHSTR, "attribute value text");
        ava.add_component(id);
        ava.add_component(v);
        list.add_component(ava);
    }
    m->set_attr_list(list);
    return m;
}

void BM_EncodeMessage(benchmark::State &state) {
    MessagePtr m = typical_reply();
    for (auto _ : state)
        benchmark::DoNotOptimize(qxwire::make_frame(qxwire::encode_message(*m)));
}
BENCHMARK(BM_EncodeMessage);

void BM_DecodeMessage(benchmark::State &state) {
    DataUnit body = qxwire::encode_message(*typical_reply());
    for (auto _ : state) {
        qxwire::Pdu pdu;
        std::string error;
        benchmark::DoNotOptimize(qxwire::decode_pdu(body.data(), body.length(), pdu, error));
    }
    // Gives the report a byte rate; the bytes are those of the unframed body.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.length()));
}
BENCHMARK(BM_DecodeMessage);

} // namespace
