// Fuzzes the BER reader: checking, walking, every decoder and the dump, on checked and raw input.
#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Traps on a broken property, so the fuzzer records it as a crash. The entry point sends the same
// bytes down two paths, as a value from_encoding accepted and as one wrapped unread, and each goes
// to walk, which runs the decoders on a node before descending into its components. What a decoder
// accepts must survive being encoded and decoded again.
void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

void decode_everything(const Asn1Value &v) {
    DataUnit octets;
    std::int32_t i;
    std::int16_t s;
    std::uint32_t u;
    bool b;
    double d;
    Oid oid;
    std::string text;
    std::time_t t;
    Asn1Value again;
    // The numbers are compared, not the encodings, because the copy is rebuilt under TAG_INT
    // whatever tag v carried.
    if (v.decode_int(i)) {
        require(again.encode_int(TAG_INT, i));
        std::int32_t back;
        require(again.decode_int(back) && back == i);
    }
    (void)v.decode_short(s);
    if (v.decode_unsigned(u)) {
        require(again.encode_unsigned(TAG_INT, u));
        std::uint32_t back;
        require(again.decode_unsigned(back) && back == u);
    }
    (void)v.decode_boolean(b);
    if (v.decode_real(d)) {
        require(again.encode_real(TAG_REAL, d));
        double back;
        require(again.decode_real(back));
        // NaN is unequal even to itself, so it needs its own test.
        require(std::isnan(d) ? std::isnan(back) : back == d);
    }
    (void)v.decode_enum(i);
    if (v.decode_oid(oid)) {
        require(Oid(oid.dotted()) == oid);
        require(Oid(oid.arcs()) == oid);
        require(oid.is_prefix_of(oid));
    }
    (void)v.decode_string(text);
    (void)v.decode_gentime(t);
    require(v.decode_octets(octets) == (v.tag() != TAG_NONE && !v.constructed()));
}

void walk(const Asn1Value &v, int depth) {
    (void)v.tag();
    (void)v.num_comps();
    decode_everything(v);
    // Bounds the recursion on raw input; the node itself has been decoded by now.
    if (depth > 2 * Asn1Value::max_depth || !v.constructed())
        return;
    Asn1Value c, copy;
    // Raw input may hold a constructed form that cannot be built (a constructed INTEGER).
    const bool copying = copy.start_construct(v.tag());
    if (!v.first_component(c))
        return;
    int n = 0;
    while (c) {
        walk(c, depth + 1);
        if (copying)
            require(copy.add_component(c));
        ++n;
        // False means the rest cannot be read, so the count below is skipped. A proper end leaves
        // c empty and stops the loop instead.
        if (!v.next_component(c, c))
            return;
    }
    // A complete walk counts what num_comps counts, and its components build a value as long.
    require(n == v.num_comps());
    if (!copying)
        return;
    require(copy.num_comps() == n);
    Asn1Value first, next;
    if (copy.first_component(first))
        if (first)
            require(copy.delete_component(first, next));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    DataUnit bytes(data, size);
    const bool ok = Asn1Value::check(data, size);
    Asn1Value checked;
    require(Asn1Value::from_encoding(bytes, checked) == ok);
    // Rejected input must leave the value empty, and accepted input must not.
    require(ok != checked.empty());
    if (ok) {
        walk(checked, 0);
        (void)checked.dump();
        Asn1Value tagged = checked;
        // Explicit tagging wraps the whole encoding, so the first component must equal the
        // untagged value.
        require(tagged.make_explicit_tagged(TAG_CONT(77)));
        Asn1Value inner;
        require(tagged.first_component(inner) && inner == checked);
        require(tagged.retag(TAG_APPL(3)) && tagged.constructed());
    }
    // Unchecked input must be just as safe to inspect.
    Asn1Value raw(bytes);
    walk(raw, 0);
    (void)raw.dump();
    if (auto oid = Oid::from_octets(bytes))
        require(Oid(oid->blank_text()) == *oid);
    (void)Oid::parse(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
