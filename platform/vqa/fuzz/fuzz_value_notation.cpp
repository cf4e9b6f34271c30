// Fuzzes value notation: the first byte picks a type, the rest is the text. A text that reads
// must format, and the formatted text must read back to the same encoding.
#include "vqa/asn1_type.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void require(bool ok) {
    if (!ok)
        __builtin_trap();
}

struct Pick {
    const char* module;
    const char* type;
};

const Pick picks[] = {
    {"CMIP-1", "DistinguishedName"},
    {"CMIP-1", "CMISFilter"},
    {"CMIP-1", "INTEGER"},
    {"QX-MPA-ASN1", "MpaAddressInfo"},
    {"CMIP-1", "ObjectInstance"},
    {"QX-MPA-ASN1", "ManagedDNs"},
    {"QX-MPA-ASN1", "AgentAddressInfo"},
    {"QX-TOPOLOGY-ASN1", "StoredValue"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool loaded = Asn1Type::load_default_modules();
    require(loaded);
    if (size < 1)
        return 0;
    const Pick& p = picks[data[0] % (sizeof picks / sizeof picks[0])];
    Asn1Type type(p.module, p.type);
    require(type.valid());
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    Asn1Value v = type.parse_value(p.module, text, 9);
    if (v.empty())
        return 0;
    require(Asn1Value::check(v.encoding().data(), v.size()));
    require(type.validate(v, 0));
    require(type.equivalent(v, v));
    require(type.cmp(v, v) == 0);
    for (unsigned long flags : {0ul, FMT_OID_LABELS | FMT_CHOICE_LABEL}) {
        std::string out;
        require(type.format_value(v, out, flags));
        Asn1Value again = type.parse_value(p.module, out, 9);
        require(again == v);
    }
    char small[16];
    unsigned long len = sizeof small;
    type.format_value(v, small, len);
    require(len < sizeof small);
    return 0;
}
