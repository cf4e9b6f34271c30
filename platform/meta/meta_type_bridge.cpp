// The bridge between the metadata model and the ASN.1 type and OID name registries.
#include "meta/meta_repository.h"

#include "vqa/asn1_module.h"
#include "vqa/asn1_type.h"
#include "vqa/oid_registry.h"

namespace meta {

// The returned lambda captures nothing and builds the type anew from its two names on each call,
// so it can outlive the repository that holds it.
ValueEncoder MetaRepository::default_encoder() {
    return [](const Syntax &syntax, std::string_view text, Asn1Value &out, std::string &error) {
        Asn1Type type(DataUnit(syntax.module), DataUnit(syntax.type));
        if (!type) {
            error = type.error();
            return false;
        }
        out = type.parse_value(DataUnit(syntax.module), DataUnit(text));
        error = type.error();
        // Success is judged by the value alone: an empty result counts as failure, and the error
        // text is overwritten in both cases.
        return !out.empty();
    };
}

bool MetaRepository::load_type_registry(MetaError &error) {
    // The registry's own modules, labels and attribute syntaxes come first: the documents
    // name them, and a shipped module of the same name must not replace them.
    std::string why;
    if (Asn1Type::load_default_modules(&why))
        return true;
    error = MetaError{Asn1Type::default_module_dir(), 0, "cannot load the ASN.1 modules: " + why};
    return false;
}

// Definitions are registered kind by kind, not in source order, so with several conflicts a class
// is reported before a package that stands earlier in the document.
bool MetaRepository::publish_document(const Document &doc, MetaError &error) const {
    bool ok = true;
    auto add = [&](const Definition &d) {
        // Unregistered definitions have no identifier to map. Once one label has failed, later
        // calls return here, which keeps the first conflict in `error`.
        if (d.oid.empty() || !ok)
            return;
        if (!OidNameRegistry::add(doc.name, d.label, d.oid)) {
            error = MetaError{d.file, d.line,
                              "the label " + d.qualified_label() +
                                  " already names another object identifier"};
            ok = false;
        }
    };
    for (const auto &d : doc.classes)
        add(*d);
    for (const auto &d : doc.attributes) {
        add(*d);
        // The attribute table is keyed by OID, so an attribute needs both a registration and a
        // syntax to get an entry.
        if (!d->oid.empty() && !d->syntax.empty())
            Asn1Type::add_attribute_syntax(d->oid, d->syntax.module, d->syntax.type);
    }
    for (const auto &d : doc.name_bindings)
        add(*d);
    for (const auto &d : doc.actions)
        add(*d);
    for (const auto &d : doc.notifications)
        add(*d);
    for (const auto &d : doc.packages)
        add(*d);
    return ok;
}

std::vector<std::string> MetaRepository::unresolved_syntaxes() const {
    std::vector<std::string> out;
    auto check = [&](const Definition &d, const Syntax &syntax) {
        // An empty syntax means the definition names none, such as an action without a reply, and
        // is not reported.
        if (syntax.empty() || Asn1ModuleSet::instance().find_type(syntax.module, syntax.type))
            return;
        out.push_back(d.file + ":" + std::to_string(d.line) + ": " + syntax.text());
    };
    for (const auto &doc : documents_) {
        for (const auto &a : doc->attributes)
            check(*a, a->syntax);
        for (const auto &a : doc->actions) {
            check(*a, a->information);
            check(*a, a->reply);
        }
        for (const auto &n : doc->notifications) {
            check(*n, n->information);
            check(*n, n->reply);
        }
    }
    return out;
}

bool MetaRepository::load_module_file(const std::string &path, const std::string &text,
                                      MetaError &error) {
    try {
        // Modules the type registry already holds stay as they are: its own take precedence.
        std::vector<Asn1Module> modules = parse_asn1_modules(text, path);
        bool any_new = false;
        // One unknown module is enough to hand over the whole parsed file; when all are known, or
        // the file holds none, the set is left alone and the load still succeeds.
        for (const Asn1Module &m : modules)
            any_new = any_new || !Asn1ModuleSet::instance().has_module(m.name);
        if (any_new)
            Asn1ModuleSet::instance().add_parsed_modules(std::move(modules));
        return true;
    } catch (const Asn1ModuleError &e) {
        // Only module errors are turned into a MetaError, with the position the parser gave; other
        // exceptions pass through to the caller.
        error = MetaError{e.file(), e.line(), e.what()};
        return false;
    }
}

} // namespace meta
