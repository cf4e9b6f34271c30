// Fuzzes the DN text reader and the writer on what it reads, and the comparison of names
// given as raw encodings.
#include "vqa/dn_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool ready = [] {
        dn_set_local_system("h");
        dn_add_label("agentId", Oid("1.3.6.1.4.1.32473.2.2.2.3.7.2"));
        return true;
    }();
    (void)ready;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Asn1Value name = fdn2oi(text);
    if (!name.empty()) {
        // What reads must write and read back to the same name.
        Asn1Value again = fdn2oi(oi2fdn(name));
        if (again.empty() || !dn_equal(name, again)) {
            __builtin_trap();
        }
    }
    Asn1Value raw(DataUnit(data, size));
    (void)oi2fdn(raw);
    (void)dn_equal(raw, name);
    return 0;
}
