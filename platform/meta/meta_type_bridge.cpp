// The bridge between the metadata model and the ASN.1 type and OID name registries.
#include "meta/meta_repository.h"

#include "vqa/asn1_module.h"
#include "vqa/oid_registry.h"
#include "vqa/value_notation.h"

namespace meta {

ValueEncoder MetaRepository::default_encoder() {
    return [](const Syntax& syntax, std::string_view text, Asn1Value& out, std::string& error) {
        Asn1TypePtr type = Asn1ModuleSet::instance().find_type(syntax.module, syntax.type);
        if (!type) {
            error = "the type " + syntax.text() + " is not known (its module is not loaded)";
            return false;
        }
        out = parse_value_notation(type, text, syntax.module, error);
        return !out.empty();
    };
}

bool MetaRepository::publish_document(const Document& doc, MetaError& error) const {
    bool ok = true;
    auto add = [&](const Definition& d) {
        if (d.oid.empty() || !ok)
            return;
        if (!OidNameRegistry::add(doc.name, d.label, d.oid)) {
            error = MetaError{d.file, d.line,
                              "the label " + d.qualified_label() +
                                  " already names another object identifier"};
            ok = false;
        }
    };
    for (const auto& d : doc.classes)
        add(*d);
    for (const auto& d : doc.attributes) {
        add(*d);
        if (!d->oid.empty() && !d->syntax.empty())
            Asn1ModuleSet::instance().set_attribute_syntax(d->oid, d->syntax.module,
                                                           d->syntax.type);
    }
    for (const auto& d : doc.name_bindings)
        add(*d);
    for (const auto& d : doc.actions)
        add(*d);
    for (const auto& d : doc.notifications)
        add(*d);
    for (const auto& d : doc.packages)
        add(*d);
    return ok;
}

bool MetaRepository::load_module_file(const std::string& path, const std::string& text,
                                      MetaError& error) {
    try {
        // Modules the type registry already holds stay as they are: its own take precedence.
        bool any_new = false;
        for (const Asn1Module& m : parse_asn1_modules(text, path))
            any_new = any_new || !Asn1ModuleSet::instance().has_module(m.name);
        if (any_new)
            Asn1ModuleSet::instance().add_modules(text, path);
        return true;
    } catch (const Asn1ModuleError& e) {
        error = MetaError{e.file(), e.line(), e.what()};
        return false;
    }
}

} // namespace meta
