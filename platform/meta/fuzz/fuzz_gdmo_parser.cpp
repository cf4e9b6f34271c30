// Any text given as a GDMO document is read or refused with a fault, never more.
#include "meta/meta_repository.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    meta::MetaRepository repo;
    repo.set_value_encoder({});
    meta::MetaError error;
    repo.load_text(std::string_view(reinterpret_cast<const char *>(data), size), "fuzz", error);
    return 0;
}
