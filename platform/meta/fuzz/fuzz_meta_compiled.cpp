// Any payload in a sound compiled-metadata frame (right stamp and checksum) is read or refused,
// never read past its end, whole or in place; names read in place can be searched.
#include "meta/meta_compiled.h"

#include "vqa/oid_registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void put_u32(std::string &out, std::size_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The file's checksum: FNV-1a over little-endian 64-bit words, the last padded, then the length.
std::uint64_t checksum(std::string_view bytes) {
    auto word = [&](std::size_t at) {
        std::uint64_t w = 0;
        for (std::size_t k = 0; k < 8 && at + k < bytes.size(); ++k)
            w |= std::uint64_t(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
        return w;
    };
    std::uint64_t h = 1469598103934665603ull;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8)
        h = (h ^ word(i)) * 1099511628211ull;
    h = (h ^ word(i)) * 1099511628211ull;
    return (h ^ bytes.size()) * 1099511628211ull;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const int fd = ::memfd_create("qxmc", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    const std::string stamp = "fuzz\n";
    std::string file = "QXMETAC\n";
    put_u32(file, 2);
    put_u32(file, stamp.size());
    file += stamp;
    put_u32(file, size);
    file.append(reinterpret_cast<const char *>(data), size);
    const std::uint64_t sum = checksum(file);
    for (int i = 0; i < 8; ++i)
        file.push_back(static_cast<char>((sum >> (8 * i)) & 0xff));

    meta::decode_compiled(file, stamp);
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, file.data(), file.size(), 0) < 0)
        return 0;
    auto read = meta::read_compiled_file("/proc/self/fd/" + std::to_string(fd), stamp);
    if (read && read->packed_names) {
        // Each name found by its label and by its identifier, then the layer taken away.
        auto whole = meta::decode_compiled(file, stamp);
        OidNameRegistry::use_packed(read->packed_names);
        for (const auto &e : whole ? whole->names.names : std::vector<OidNameRegistry::Entry>{}) {
            Oid oid;
            std::string name;
            OidNameRegistry::find_oid_by_name(OidNameRegistry::qualified(e.document, e.label), oid);
            OidNameRegistry::find_name_by_oid(e.oid, name);
        }
        OidNameRegistry::use_packed(nullptr);
    }
    return 0;
}
