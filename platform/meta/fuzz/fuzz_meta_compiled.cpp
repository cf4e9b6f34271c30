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
    const std::uint64_t sum = meta::compiled_checksum(file);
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
