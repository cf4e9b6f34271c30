// Stand-ins for the value notation's label lookups until the type registry provides them;
// weak, so the registry's own definitions take their place once they exist.
#include "vqa/oid_registry.h"
#include "vqa/value_notation.h"

__attribute__((weak)) bool find_label_oid(std::string_view label, Oid& out) {
    return OidNameRegistry::find_oid_by_name(label, out);
}

__attribute__((weak)) std::string label_of_oid(const Oid& oid) {
    std::string name;
    return OidNameRegistry::find_name_by_oid(oid, name) ? name : std::string();
}
