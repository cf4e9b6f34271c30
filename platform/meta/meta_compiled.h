// The compiled form of the shipped documents and the type registry's modules: what loading
// them leaves in the ASN.1 module set, the attribute table and the OID name registry, written
// once by the build (qx_metac) and read back by short-lived clients in one read, so that they
// parse neither the GDMO documents nor the ASN.1 modules.
//
// The file carries a stamp of its sources (the documents and module directories: their paths,
// and each file's name, size and modification time); a file whose stamp, length, layout or
// checksum does not match is ignored and the caller parses the documents instead.
#pragma once

#include "vqa/asn1_module.h"
#include "vqa/oid.h"
#include "vqa/oid_registry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meta {

class MetaRepository;

struct CompiledSyntax {
    Oid attribute;
    std::string module;
    std::string type;
};

// A module left in the compiled file (checked already), read when it is first asked for.
struct CompiledModule {
    std::string name;
    std::string_view bytes;
};

struct CompiledMetadata {
    std::vector<Asn1Module> modules;      // the module set, by name
    OidNameRegistry::Contents names;      // the name registry
    std::vector<CompiledSyntax> syntaxes; // the attribute table, by identifier
    // From read_compiled_file: the modules, after `modules`, as they stand in the file, and
    // the file's bytes they point into.
    std::vector<CompiledModule> lazy_modules;
    // Likewise the names, read in place (then `names` is empty), and their bytes.
    std::shared_ptr<const OidNameRegistry::Packed> packed_names;
    std::string_view packed_bytes;
    std::shared_ptr<const char[]> storage;
};

// What the process's registries hold (after loading the modules and documents).
CompiledMetadata capture_metadata();

// The stamp of the documents in `documents_dir` and the type registry's modules in
// `modules_dir`; empty when a directory cannot be listed.
std::string source_stamp(const std::string &documents_dir, const std::string &modules_dir);

// The file's bytes, and back: nullopt when the bytes are not a whole, intact compiled file of
// this format with exactly this stamp.
std::string encode_compiled(const CompiledMetadata &data, std::string_view stamp);
// The checksum the file ends with, over everything before it.
std::uint64_t compiled_checksum(std::string_view bytes);
std::optional<CompiledMetadata> decode_compiled(std::string_view bytes, std::string_view stamp);

// Writes `bytes` to `path` through a temporary file in the same directory, renamed over it.
bool write_compiled_file(const std::string &path, std::string_view bytes, std::string &error);
// nullopt when the file is missing, unreadable, too large or does not decode. Its modules,
// checked whole, are left in the file's bytes (lazy_modules) to be read when first needed.
std::optional<CompiledMetadata> read_compiled_file(const std::string &path,
                                                   std::string_view stamp);

// Puts the modules, names and syntaxes into the process's registries (meant for empty ones:
// what is there already stays).
void apply_compiled(CompiledMetadata data);

// QX_META_COMPILED when set (empty: none), else the file the build writes.
std::string compiled_file_path();

// The fast path for clients: when the compiled file matches the shipped documents and modules
// and no module was loaded yet, fills the registries from it in place of loading the type
// registry's modules and the documents; `repo` then holds no documents. False when it does not
// match (nothing is registered then); the caller then loads the documents.
bool load_shipped_compiled(MetaRepository &repo);

} // namespace meta
