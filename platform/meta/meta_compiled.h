// The compiled form of the shipped documents: what loading them registers in the OID name
// registry and the attribute table, written once by the build (qx_metac) and read back by
// short-lived clients in one read, so that they skip the GDMO parse.
//
// The file carries a stamp of its sources (the documents and module directories: their paths,
// and each file's name, size and modification time); a file whose stamp, length, layout or
// checksum does not match is ignored and the caller parses the documents instead.
#pragma once

#include "vqa/oid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meta {

class MetaRepository;

struct CompiledLabel {
    std::string document;
    std::string label;
    Oid oid;
};

struct CompiledSyntax {
    Oid attribute;
    std::string module;
    std::string type;
};

struct CompiledMetadata {
    std::vector<CompiledLabel> labels;    // in the order the load registers them
    std::vector<CompiledSyntax> syntaxes; // likewise; a later entry replaces an earlier one
};

// What publishing the loaded documents of `repo` registers, in the same order.
CompiledMetadata compile_metadata(const MetaRepository &repo);

// The stamp of the documents in `documents_dir` and the type registry's modules in
// `modules_dir`; empty when a directory cannot be listed.
std::string source_stamp(const std::string &documents_dir, const std::string &modules_dir);

// The file's bytes, and back: nullopt when the bytes are not a whole, intact compiled file of
// this format with exactly this stamp.
std::string encode_compiled(const CompiledMetadata &data, std::string_view stamp);
std::optional<CompiledMetadata> decode_compiled(std::string_view bytes, std::string_view stamp);

// Writes `bytes` to `path` through a temporary file in the same directory, renamed over it.
bool write_compiled_file(const std::string &path, std::string_view bytes, std::string &error);
// nullopt when the file is missing, unreadable, too large or does not decode.
std::optional<CompiledMetadata> read_compiled_file(const std::string &path,
                                                   std::string_view stamp);

// Registers the labels and attribute syntaxes (after those of the type registry's modules).
void apply_compiled(const CompiledMetadata &data);

// QX_META_COMPILED when set (empty: none), else the file the build writes.
std::string compiled_file_path();

// The fast path for clients: when the compiled file matches the shipped documents, loads the
// type registry's modules and the documents' ASN.1 modules into `repo`'s registries and
// applies the file; `repo` then holds no documents. False when it does not match (nothing is
// registered then) or a module fails to load; the caller then loads the documents.
bool load_shipped_compiled(MetaRepository &repo);

} // namespace meta
