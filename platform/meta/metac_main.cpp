// qx_metac OUTPUT: parses the type registry's ASN.1 modules and the shipped documents and writes
// what that load registers to OUTPUT, for the clients that would otherwise parse them at every
// start.
#include "meta/meta_compiled.h"
#include "meta/meta_repository.h"
#include "vqa/asn1_type.h"

#include <iostream>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: qx_metac OUTPUT\n";
        return 2;
    }
    const std::string dir = meta::MetaRepository::shipped_documents_dir();
    // Stamped before reading, so that a document changed meanwhile makes the file stale.
    const std::string stamp = meta::source_stamp(dir, Asn1Type::default_module_dir());
    if (stamp.empty()) {
        std::cerr << "qx_metac: cannot list " << dir << " or the ASN.1 modules\n";
        return 1;
    }
    std::string why;
    if (!Asn1Type::load_default_modules(&why)) {
        std::cerr << "qx_metac: ASN.1 modules: " << why << "\n";
        return 1;
    }
    meta::MetaRepository repo;
    meta::MetaError error;
    if (!repo.load_directory(dir, error)) {
        std::cerr << "qx_metac: GDMO documents: " << error.text() << "\n";
        return 1;
    }
    std::string bytes = meta::encode_compiled(meta::capture_metadata(), stamp);
    if (!meta::write_compiled_file(argv[1], bytes, why)) {
        std::cerr << "qx_metac: " << why << "\n";
        return 1;
    }
    return 0;
}
