// Fuzzes the untyped value and filter texts, and filters given as raw encodings.
#include "mis/cmis_filter.h"
#include "mis/mo_tree.h"
#include "mis/value_text.h"
#include "vqa/dn_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and kept for the later ones, so that each run pays only for parsing
    // and evaluation. The local system name is set before the first name is parsed.
    static mis::MoTree* tree = [] {
        dn_set_local_system("h");
        auto* t = new mis::MoTree;
        t->add(Oid("2.9.3.2.3.13"), fdn2oi("/systemId=\"h\""));
        return t;
    }();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    Asn1Value v = mis::parse_value_text(text, error);
    if (!v.empty()) {
        (void)mis::format_value_text(v);
    }
    Asn1Value f = mis::parse_filter_text(text, error);
    mis::ManagedObject* system = tree->find(fdn2oi("/systemId=\"h\""));
    // A filter text that was refused leaves nothing to check; one that was accepted must never
    // evaluate as INVALID.
    if (!f.empty() && mis::evaluate_filter(f, *system) == mis::FilterResult::INVALID) {
        __builtin_trap(); // what the reader makes is a filter
    }
    // Raw bytes may decode to something that is no filter, so here INVALID is an acceptable result
    // and is ignored.
    Asn1Value raw;
    if (Asn1Value::from_encoding(DataUnit(data, size), raw)) {
        (void)mis::evaluate_filter(raw, *system);
        (void)mis::format_value_text(raw);
    }
    return 0;
}
