// Fuzzes value notation: the first byte picks a type, the rest is the text. A text that reads
// must format, and the formatted text must read back to the same encoding. With the first
// byte's high bit set the rest is an encoding instead, which is checked, matched and formatted.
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
    if (data[0] & 0x80) {
        Asn1Value v;
        if (!Asn1Value::from_encoding(DataUnit(data + 1, size - 1), v))
            return 0;
        type.validate(v, 0); // may also take an element of a set type
        bool valid = !type.determine_real_val(v).empty();
        std::string out;
        bool formatted = type.format_value(v, out, 0);
        require(!valid || formatted);
        if (valid) {
            require(type.equivalent(v, v));
            bool ok = false;
            require(type.cmp(v, v, &ok) == 0 && ok);
            type.set_is_subset(v, v, 0);
            type.set_intersects_with(v, v);
        }
        if (formatted)
            type.parse_value(p.module, out, 9);
        return 0;
    }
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
