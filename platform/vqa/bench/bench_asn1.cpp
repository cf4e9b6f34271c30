// Encoding and decoding a typical get reply: a SET of 20 attribute values, each
// SEQUENCE { [0] OBJECT IDENTIFIER, value } with INTEGER, GraphicString and SEQUENCE values.
#include "vqa/asn1_value.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The list is built on the first call and shared afterwards, so later encodes do not pay for
// making the ids. They differ only in the last arc, which runs from 1 to 20.
const std::vector<Oid> &attribute_ids() {
    static const std::vector<Oid> ids = [] {
        std::vector<Oid> out;
        for (std::uint32_t k = 0; k < 20; ++k)
            out.emplace_back(
                std::vector<std::uint32_t>{1, 3, 6, 1, 4, 1, 32473, 2, 2, 2, 40, 7, 1 + k});
        return out;
    }();
    return ids;
}

// The working values are reused between attributes: start_construct begins each container afresh,
// and add_component appends the finished bytes. Inner values must therefore be complete before
// they are added to their parent.
Asn1Value encode_reply() {
    Asn1Value set, attr, id, val, part;
    set.start_construct(TAG_SET);
    const auto &ids = attribute_ids();
    for (std::size_t k = 0; k < ids.size(); ++k) {
        attr.start_construct(TAG_SEQ);
        id.encode_oid(TAG_CONT(0), ids[k]);
        attr.add_component(id);
        // For k from 0 to 19 this gives 7 integers, 7 strings and 6 locations.
        switch (k % 3) {
        case 0:
            // These values exceed the signed 32-bit maximum, so both sides need the unsigned
            // calls; k = 3 gives 3999999997.
            val.encode_unsigned(TAG_INT, 4000000000u - static_cast<std::uint32_t>(k));
            break;
        case 1:
            val.encode_string(TAG_GRAPHSTR, "/systemId=name:\"topo-host\"/topoNodeId=17");
            break;
        default: // a location: SEQUENCE { x, y, z }
            val.start_construct(TAG_SEQ);
            for (int c : {120, -45, 3}) {
                part.encode_int(c);
                val.add_component(part);
            }
            break;
        }
        attr.add_component(val);
        set.add_component(attr);
    }
    return set;
}

// Walks the reply and decodes every value; returns a checksum so that nothing is optimised away.
long decode_reply(const Asn1Value &reply) {
    long sum = 0;
    Asn1Value attr, id, val, part;
    Oid oid;
    std::uint32_t u;
    std::int32_t i;
    std::string text;
    reply.first_component(attr);
    // The end of a walk is a successful step that yields an empty value, so the loop tests the
    // value and not the returned bool.
    while (attr) {
        attr.first_component(id);
        id.decode_oid(oid);
        sum += static_cast<long>(oid.octets().length());
        // The step relies on the position id kept from first_component on this same attr.
        attr.next_component(id, val);
        if (val.tag() == TAG_INT && val.decode_unsigned(u)) {
            sum += u;
        } else if (val.tag() == TAG_GRAPHSTR && val.decode_string(text)) {
            sum += static_cast<long>(text.size());
        } else if (val.tag() == TAG_SEQ) {
            val.first_component(part);
            while (part) {
                part.decode_int(i);
                // One location adds 120 - 45 + 3 = 78.
                sum += i;
                val.next_component(part, part);
            }
        }
        reply.next_component(attr, attr);
    }
    return sum;
}

void BM_EncodeGetReply(benchmark::State &state) {
    for (auto _ : state) {
        Asn1Value reply = encode_reply();
        benchmark::DoNotOptimize(reply.size());
    }
}
BENCHMARK(BM_EncodeGetReply);

void BM_DecodeGetReply(benchmark::State &state) {
    // Encoded once outside the loop, so only decoding is timed.
    const Asn1Value reply = encode_reply();
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_reply(reply));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_DecodeGetReply);

void BM_CheckAndDecodeGetReply(benchmark::State &state) {
    // Copies the encoding, because the temporary reply is destroyed at the end of this statement.
    const DataUnit wire = encode_reply().encoding();
    for (auto _ : state) {
        Asn1Value reply;
        // Repeated in each iteration, so the timing covers the well-formedness check as well as
        // the walk.
        Asn1Value::from_encoding(wire, reply);
        benchmark::DoNotOptimize(decode_reply(reply));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.length()));
}
BENCHMARK(BM_CheckAndDecodeGetReply);

} // namespace
