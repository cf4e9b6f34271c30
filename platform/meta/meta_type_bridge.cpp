// The bridge between the metadata model and the ASN.1 type and OID name registries.
#include "meta/meta_repository.h"

namespace meta {

ValueEncoder MetaRepository::default_encoder() { return {}; }

void MetaRepository::publish_document(const Document&) const {}

bool MetaRepository::load_module_file(const std::string& path, const std::string&,
                                      MetaError& error) {
    error = MetaError{path, 0, "ASN.1 modules are loaded through the type registry"};
    return false;
}

} // namespace meta
