// Resolution of parsed GDMO documents into the metadata model, and its lookups.
#include "meta/meta_repository.h"

#include "meta/gdmo_parser.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace meta {

std::string MetaError::text() const {
    std::string out = file;
    if (line > 0)
        out += ":" + std::to_string(line);
    return out + ": " + message;
}

// Gives "doc":label with the quotes around the document name. This exact form is the key of
// Index::by_label, so changing it also changes what definitions_of has to look up. A definition
// without a document gets an empty name between the quotes.
std::string Definition::qualified_label() const {
    return "\"" + (document ? document->name : std::string()) + "\":" + label;
}

// Compares identifiers rather than pointers. The list includes inherited attributes once
// resolve_class has run; before that it is empty.
const ClassAttribute *ClassDef::find_attribute(const Oid &id) const {
    for (const auto &a : attributes)
        if (a.attribute->oid == id)
            return &a;
    return nullptr;
}

// A class counts as derived from itself, because the walk starts at this class and tests it first.
// The binding lookups rely on that when they ask for a class "and subclasses".
bool ClassDef::derives_from(const ClassDef &other) const {
    // Iterative, each class once: shared ancestors must not multiply the walk.
    std::vector<const ClassDef *> todo{this};
    std::set<const ClassDef *> seen{this};
    while (!todo.empty()) {
        const ClassDef *c = todo.back();
        todo.pop_back();
        if (c == &other)
            return true;
        // insert reports whether the class is new. With D under B and C, both under A, A is queued
        // once although two paths lead to it, and a cycle could not keep the loop running.
        for (const ClassDef *s : c->superclasses)
            if (seen.insert(s).second)
                todo.push_back(s);
    }
    return false;
}

// Lookup tables over the loaded documents. They hold plain pointers into definitions owned by
// documents_, so an entry must not outlive its document. load_text fills them only after a
// document has passed all of its checks.
struct MetaRepository::Index {
    std::map<std::string, const Document *, std::less<>> documents;
    std::map<Oid, const ClassDef *> classes;
    std::map<Oid, const AttributeDef *> attributes;
    std::map<Oid, const NameBindingDef *> bindings;
    std::map<Oid, const ActionDef *> actions;
    std::map<Oid, const NotificationDef *> notifications;
    // Spans all kinds of template, which is how load_text finds an identifier used twice, for
    // instance by a class and by an attribute.
    std::map<Oid, const Definition *> registered; // every registered definition
    // Qualified label -> definitions of that label (several kinds may share one).
    std::map<std::string, std::vector<const Definition *>, std::less<>> by_label;
    // Bare label -> qualified labels that end in it.
    std::map<std::string, std::set<std::string>, std::less<>> bare;
    // Holds the bindings in load order, including those without an identifier, which the bindings
    // map leaves out. The searches by superior and subordinate walk this list, so their results
    // come in the same order.
    std::vector<const NameBindingDef *> binding_order;
};

namespace {

// Thrown anywhere in the resolution and caught in load_text, which already knows the file name and
// copies the line and message into the MetaError.
struct Fault {
    int line;
    std::string message;
};

// Deepest chain of DERIVED FROM a document may build (the resolution recurses along it).
constexpr std::size_t max_derivation_depth = 64;

// Resolves the references of one parsed document against itself and the documents loaded.
class Resolver {
public:
    // Keeps references to all four arguments, so they must outlive the resolver. The document's
    // name and file must be set beforehand, since is_local and fill read them. The calls go
    // definitions, then values, then classes.
    Resolver(const gdmo::ParsedDocument &parsed, Document &doc,
             const std::map<std::string, const Document *, std::less<>> &loaded,
             const ValueEncoder &encoder)
        : in_(parsed), doc_(doc), loaded_(loaded), encoder_(encoder) {}

    // Every template except the resolution of the classes' attribute lists.
    void definitions() {
        // Behaviours come first because the templates below copy their text through
        // behaviour_text, which looks local labels up in this table.
        for (const auto &b : in_.behaviours)
            doc_.behaviours[b.label] = b.text;
        for (const auto &a : in_.attributes) {
            auto d = std::make_unique<AttributeDef>();
            fill(*d, a.label, a.line, a.oid);
            d->syntax = a.syntax;
            d->matches_for = a.matches_for;
            d->behaviour = behaviour_text(a.behaviours);
            // The pointer stays good when doc_.attributes grows, since the vector moves only the
            // unique_ptr and not the definition it owns.
            local_attributes_[a.label] = d.get();
            doc_.attributes.push_back(std::move(d));
        }
        // Syntaxes are resolved in a further pass, once all attributes have an entry, so an
        // attribute may be derived from one written later in the document.
        for (const auto &a : in_.attributes)
            raw_attributes_[a.label] = &a;
        // The raw and the built attributes correspond by position, because the first loop appended
        // one definition for each raw entry in order. The loop over the classes below depends on
        // the same pairing.
        for (std::size_t i = 0; i < in_.attributes.size(); ++i)
            resolve_syntax(in_.attributes[i], *doc_.attributes[i]);
        // Actions and notifications must be in their local tables before the packages, which look
        // them up by label and fail on an unknown one.
        operations(in_.actions, doc_.actions, local_actions_);
        operations(in_.notifications, doc_.notifications, local_notifications_);
        for (const auto &p : in_.packages) {
            auto d = std::make_unique<PackageDef>();
            fill(*d, p.label, p.line, p.oid);
            for (const auto &pa : p.attributes) {
                PackageAttribute out;
                out.attribute = find_attribute(pa.attribute);
                out.properties = pa.properties;
                out.default_text = pa.default_text;
                out.initial_text = pa.initial_text;
                // The line numbers are kept because values are encoded later, in values(), and a
                // bad value should still be reported where it was written.
                out.default_line = pa.default_line;
                out.initial_line = pa.initial_line;
                d->attributes.push_back(out);
            }
            for (const auto &r : p.actions)
                d->actions.push_back(find_in(r, "action", local_actions_,
                                             [](const Document &doc) { return &doc.actions; }));
            for (const auto &r : p.notifications)
                d->notifications.push_back(
                    find_in(r, "notification", local_notifications_,
                            [](const Document &doc) { return &doc.notifications; }));
            d->behaviour = behaviour_text(p.behaviours);
            local_packages_[p.label] = d.get();
            doc_.packages.push_back(std::move(d));
        }
        // All classes are created before any is linked, so a class may name a superclass that
        // follows it. A cycle of superclasses passes this step and is caught in resolve_class.
        for (const auto &c : in_.classes) {
            auto d = std::make_unique<ClassDef>();
            fill(*d, c.label, c.line, c.oid);
            local_classes_[c.label] = d.get();
            doc_.classes.push_back(std::move(d));
        }
        for (std::size_t i = 0; i < in_.classes.size(); ++i)
            link_class(in_.classes[i], *doc_.classes[i]);
        for (const auto &b : in_.name_bindings) {
            auto d = std::make_unique<NameBindingDef>();
            fill(*d, b.label, b.line, b.oid);
            // The classes found here may still have empty attribute lists, so whether the naming
            // attribute belongs to the subordinate class is checked only in classes().
            d->subordinate = find_class(b.subordinate);
            d->subordinate_and_subclasses = b.subordinate_and_subclasses;
            d->superior = find_class(b.superior);
            d->superior_and_subclasses = b.superior_and_subclasses;
            d->naming_attribute = find_attribute(b.naming_attribute);
            d->create = b.create;
            d->delete_ = b.delete_;
            d->behaviour = behaviour_text(b.behaviours);
            doc_.name_bindings.push_back(std::move(d));
        }
    }

    // Encodes the default and initial values of the document's packages.
    void values() {
        // Must run before classes(), because add_packages copies the encoded values from the
        // packages into the class attributes. Run later, the classes would keep empty values
        // beside their texts.
        for (auto &p : doc_.packages)
            for (PackageAttribute &pa : p->attributes) {
                pa.default_value =
                    encode(*pa.attribute, pa.default_text, pa.default_line, "DEFAULT VALUE");
                pa.initial_value =
                    encode(*pa.attribute, pa.initial_text, pa.initial_line, "INITIAL VALUE");
            }
    }

    // Attribute lists of the classes, then the name bindings that name their attributes.
    void classes() {
        for (auto &c : doc_.classes)
            resolve_class(*c, c->line);
        // Needs the complete attribute lists, since the naming attribute may be inherited or come
        // from a conditional package. A subordinate class of another document was resolved when
        // that document was loaded.
        for (std::size_t i = 0; i < in_.name_bindings.size(); ++i) {
            const auto &b = in_.name_bindings[i];
            const NameBindingDef &d = *doc_.name_bindings[i];
            const auto &attrs = d.subordinate->attributes;
            if (std::none_of(attrs.begin(), attrs.end(), [&](const ClassAttribute &a) {
                    // Comparing pointers is enough, because each reference to an attribute
                    // resolves to the one definition object held by its document.
                    return a.attribute == d.naming_attribute;
                }))
                throw Fault{b.naming_attribute.line,
                            "naming attribute '" + b.naming_attribute.label +
                                "' is not an attribute of class '" + b.subordinate.label + "'"};
        }
    }

private:
    void fill(Definition &d, const std::string &label, int line, const std::optional<Oid> &oid) {
        d.document = &doc_;
        d.label = label;
        d.file = doc_.file;
        d.line = line;
        // A template without a registration keeps an empty identifier. The later steps test for
        // that and leave it out of the identifier tables.
        if (oid)
            d.oid = *oid;
    }

    // Never returns null: a name that is not loaded throws. The document being resolved is not in
    // the table yet, so callers test is_local first.
    const Document *other_document(const gdmo::LabelRef &r) const {
        auto it = loaded_.find(r.document);
        if (it == loaded_.end())
            throw Fault{r.line, "unknown document \"" + r.document +
                                    "\" (documents are loaded "
                                    "before the ones that use them)"};
        return it->second;
    }

    // A reference may leave out the document or give this document's own name; both are looked up
    // in the local tables.
    bool is_local(const gdmo::LabelRef &r) const {
        return r.document.empty() || r.document == doc_.name;
    }

    // Finds a label among the local definitions or in another document's list, which `members`
    // selects by kind. It returns a definition or throws, so callers use the result without a null
    // check. `kind` serves only the message.
    template <class T, class Get>
    const T *find_in(const gdmo::LabelRef &r, std::string_view kind,
                     const std::map<std::string, T *> &local, Get members) const {
        if (is_local(r)) {
            auto it = local.find(r.label);
            if (it == local.end())
                throw Fault{r.line, "unknown " + std::string(kind) + " '" + r.label + "'"};
            return it->second;
        }
        const Document *other = other_document(r);
        const auto &defs = *members(*other);
        // One label table per document and kind, built on first use.
        auto &table = other_tables_[static_cast<const void *>(&defs)];
        if (table.empty())
            for (const auto &d : defs)
                table.emplace(d->label, d.get());
        if (auto it = table.find(r.label); it != table.end())
            return static_cast<const T *>(it->second);
        throw Fault{r.line, "unknown " + std::string(kind) + " \"" + r.document + "\":" + r.label};
    }

    const AttributeDef *find_attribute(const gdmo::LabelRef &r) const {
        return find_in(r, "attribute", local_attributes_,
                       [](const Document &d) { return &d.attributes; });
    }
    const ClassDef *find_class(const gdmo::LabelRef &r) const {
        return find_in(r, "managed object class", local_classes_,
                       [](const Document &d) { return &d.classes; });
    }
    const PackageDef *find_package(const gdmo::LabelRef &r) const {
        return find_in(r, "package", local_packages_,
                       [](const Document &d) { return &d.packages; });
    }

    // Joins the referenced texts in the order of the references, with a line break between them;
    // no references give an empty string.
    std::string behaviour_text(const std::vector<gdmo::LabelRef> &refs) const {
        std::string out;
        for (const auto &r : refs) {
            const std::map<std::string, std::string, std::less<>> *table = &doc_.behaviours;
            if (!is_local(r))
                table = &other_document(r)->behaviours;
            auto it = table->find(r.label);
            if (it == table->end())
                throw Fault{r.line, "unknown behaviour '" + r.label + "'"};
            if (!out.empty())
                out += "\n";
            out += it->second;
        }
        return out;
    }

    // DERIVED FROM chains give the syntax of the attribute they start from.
    void resolve_syntax(const gdmo::RawAttribute &raw, AttributeDef &def) {
        // Holds the attribute itself from the start, so "a derived from a" fails on the first
        // step, and a longer loop fails as soon as it meets an attribute again.
        std::set<const AttributeDef *> seen{&def};
        const gdmo::RawAttribute *cur = &raw;
        while (def.syntax.empty()) {
            const AttributeDef *base = find_attribute(*cur->derived_from);
            if (!seen.insert(base).second)
                throw Fault{raw.line, "attribute '" + raw.label + "' is derived from itself"};
            // Set on the first step only, so it names the direct base and not the end of the
            // chain. With c derived from b and b from a, where only a has a syntax, c records b
            // but takes its syntax from a.
            if (def.derived_from.empty())
                def.derived_from = base->qualified_label();
            // The base may have its syntax from its own template or from an earlier call of this
            // method, so a chain already worked out is not followed to its end again.
            if (!base->syntax.empty()) {
                def.syntax = base->syntax;
                break;
            }
            // A local base whose own syntax is still to be found: follow its raw text.
            auto it = raw_attributes_.find(base->label);
            if (base->document != &doc_ || it == raw_attributes_.end())
                throw Fault{raw.line, "attribute '" + raw.label + "' has no syntax"};
            cur = it->second;
            if (!cur->syntax.empty())
                def.syntax = cur->syntax;
        }
    }

    template <class Def>
    void operations(const std::vector<gdmo::RawOperation> &raw,
                    std::vector<std::unique_ptr<Def>> &out, std::map<std::string, Def *> &local) {
        for (const auto &op : raw) {
            auto d = std::make_unique<Def>();
            fill(*d, op.label, op.line, op.oid);
            d->information = op.information;
            d->reply = op.reply;
            d->behaviour = behaviour_text(op.behaviours);
            local[op.label] = d.get();
            out.push_back(std::move(d));
        }
    }

    void link_class(const gdmo::RawClass &raw, ClassDef &def) {
        for (const auto &r : raw.derived_from) {
            // The label keeps the form of the reference: without a document it stays bare,
            // otherwise it gets the quoted form of qualified_label.
            def.derived_from_labels.push_back(
                r.document.empty() ? r.label : "\"" + r.document + "\":" + r.label);
            def.superclasses.push_back(find_class(r));
        }
        for (const auto &r : raw.mandatory_packages)
            def.mandatory_packages.push_back(find_package(r));
        for (const auto &r : raw.conditional_packages)
            def.conditional_packages.push_back(find_package(r));
        def.behaviour = behaviour_text(raw.behaviours);
        // Only the class's own mandatory packages add their text, after the class's own.
        // Conditional packages may be absent from an object, and inherited texts stay with the
        // superclass.
        for (const PackageDef *p : def.mandatory_packages)
            if (!p->behaviour.empty())
                def.behaviour += (def.behaviour.empty() ? "" : "\n") + p->behaviour;
    }

    Asn1Value encode(const AttributeDef &attr, const std::string &text, int line,
                     std::string_view what) const {
        Asn1Value v;
        // No text, or no encoder set, is not an error: the value stays empty while any text is
        // still kept beside it.
        if (text.empty() || !encoder_)
            return v;
        std::string why;
        // An encoder that reports success but leaves the value empty is treated as a failure too,
        // so text that was given never ends up silently without a value.
        if (!encoder_(attr.syntax, text, v, why) || v.empty())
            throw Fault{line, std::string(what) + " '" + text + "' of attribute '" + attr.label +
                                  "' is not a value of " + attr.syntax.text() +
                                  (why.empty() ? "" : ": " + why)};
        return v;
    }

    // Lookup of what a class already has, so that resolution stays linear in its size.
    struct Collected {
        // A position and not a pointer, because def.attributes may move its elements when it
        // grows.
        std::map<const AttributeDef *, std::size_t> attributes; // position in def.attributes
        std::set<const ActionDef *> actions;
        std::set<const NotificationDef *> notifications;
    };

    // Returns the class's entry for the attribute, adding a blank optional one if there is none.
    // With three attributes present, a new one is mapped to position 3 and appended there. The
    // reference holds only until the next attribute is added.
    static ClassAttribute &attribute_slot(ClassDef &def, Collected &have, const AttributeDef *a) {
        auto [it, added] = have.attributes.emplace(a, def.attributes.size());
        if (added)
            def.attributes.push_back(ClassAttribute{a, {}, false, {}, {}, {}, {}});
        return def.attributes[it->second];
    }

    static void add_operations(ClassDef &def, Collected &have,
                               const std::vector<const ActionDef *> &actions,
                               const std::vector<const NotificationDef *> &notifications) {
        for (const ActionDef *a : actions)
            if (have.actions.insert(a).second)
                def.actions.push_back(a);
        for (const NotificationDef *n : notifications)
            if (have.notifications.insert(n).second)
                def.notifications.push_back(n);
    }

    // Merges packages into what the class has so far, in list order. Properties accumulate, and a
    // non-empty default or initial value replaces the earlier one, so a package can override an
    // inherited default and a later package an earlier one.
    static void add_packages(ClassDef &def, Collected &have,
                             const std::vector<const PackageDef *> &packages, bool mandatory) {
        for (const PackageDef *p : packages) {
            for (const PackageAttribute &pa : p->attributes) {
                ClassAttribute &slot = attribute_slot(def, have, pa.attribute);
                slot.properties.insert(slot.properties.end(), pa.properties.begin(),
                                       pa.properties.end());
                // Once mandatory, an attribute stays so, even when a conditional package lists it
                // again.
                slot.mandatory = slot.mandatory || mandatory;
                if (!pa.default_text.empty()) {
                    slot.default_text = pa.default_text;
                    slot.default_value = pa.default_value;
                }
                if (!pa.initial_text.empty()) {
                    slot.initial_text = pa.initial_text;
                    slot.initial_value = pa.initial_value;
                }
            }
            add_operations(def, have, p->actions, p->notifications);
        }
    }

    static std::string too_deep(const ClassDef &def) {
        return "derivation of class '" + def.label + "' is deeper than " +
               std::to_string(max_derivation_depth) + " classes";
    }

    // Builds the full lists of a class: first what the superclasses have, then its own packages.
    // It calls itself for superclasses of this document, so these are finished before being copied
    // from. Definitions and values must be done already.
    void resolve_class(ClassDef &def, int line) {
        if (resolved_.count(&def))
            return;
        // resolving_ holds the classes on the current path. If A derives from B and B from A, the
        // nested call for A finds it there. An ancestor shared by two branches is in resolved_ by
        // then and has returned above.
        if (!resolving_.insert(&def).second)
            throw Fault{line, "class '" + def.label + "' is derived from itself"};
        // Limits the recursion itself, before the depth below is known: the 65th class on one path
        // is refused.
        if (resolving_.size() > max_derivation_depth)
            throw Fault{line, too_deep(def)};
        Collected have;
        for (const ClassDef *s : def.superclasses) {
            // Superclasses of other documents are complete, as a document is indexed only after
            // classes() has finished. Local ones are reached through local_classes_, because the
            // superclass list holds only const pointers.
            if (s->document == &doc_) {
                ClassDef *local = local_classes_.at(s->label);
                resolve_class(*local, local->line);
            }
            // One more than the deepest superclass: superclasses of depth 2 and 4 give 5. This
            // also counts levels in other documents, which the path check above does not see. A
            // depth of 63 is accepted and 64 refused.
            def.depth = std::max(def.depth, s->depth + 1);
            if (def.depth >= static_cast<int>(max_derivation_depth))
                throw Fault{line, too_deep(def)};
            for (const ClassAttribute &a : s->attributes) {
                // When two superclasses share an attribute, the entry of the first one stays, with
                // its properties and values. The second can only make it mandatory.
                auto [it, added] = have.attributes.emplace(a.attribute, def.attributes.size());
                if (added)
                    def.attributes.push_back(a);
                else if (a.mandatory)
                    def.attributes[it->second].mandatory = true;
            }
            add_operations(def, have, s->actions, s->notifications);
        }
        // Own packages follow the inherited entries so that they can override them. Conditional
        // packages come last, so their defaults also win over those of mandatory packages.
        add_packages(def, have, def.mandatory_packages, true);
        add_packages(def, have, def.conditional_packages, false);
        for (ClassAttribute &a : def.attributes) {
            auto &props = a.properties;
            // The flag alone decides about PROP_MANDATORY. Copies from superclasses or package
            // lists are dropped, the rest is sorted and made unique, and one is put back at the
            // end if needed: {b, mandatory, a, b} of a mandatory attribute becomes {a, b,
            // mandatory}, taking a as less than b.
            props.erase(std::remove(props.begin(), props.end(), PROP_MANDATORY), props.end());
            std::sort(props.begin(), props.end());
            props.erase(std::unique(props.begin(), props.end()), props.end());
            if (a.mandatory)
                props.push_back(PROP_MANDATORY);
        }
        resolving_.erase(&def);
        resolved_.insert(&def);
    }

    const gdmo::ParsedDocument &in_;
    Document &doc_;
    const std::map<std::string, const Document *, std::less<>> &loaded_;
    const ValueEncoder &encoder_;
    std::map<std::string, AttributeDef *> local_attributes_;
    std::map<std::string, const gdmo::RawAttribute *> raw_attributes_;
    std::map<std::string, ActionDef *> local_actions_;
    std::map<std::string, NotificationDef *> local_notifications_;
    std::map<std::string, PackageDef *> local_packages_;
    std::map<std::string, ClassDef *> local_classes_;
    // Finished classes, and those on the current path of resolve_class.
    std::set<const ClassDef *> resolved_, resolving_;
    // Mutable because find_in is const and fills these tables as a cache.
    mutable std::map<const void *, std::map<std::string, const Definition *>> other_tables_;
};

// Visits all kinds in a fixed order, classes first and packages last. That order decides which of
// two clashing templates is reported, and the order of definitions that share a qualified label.
template <class T> void each_definition(const Document &doc, T &&fn) {
    for (const auto &d : doc.classes)
        fn(*d);
    for (const auto &d : doc.attributes)
        fn(*d);
    for (const auto &d : doc.name_bindings)
        fn(*d);
    for (const auto &d : doc.actions)
        fn(*d);
    for (const auto &d : doc.notifications)
        fn(*d);
    for (const auto &d : doc.packages)
        fn(*d);
}

// Removes the quotes of "\"doc\":label" so labels compare in one form.
std::string normal_label(std::string_view label) {
    // Only the blanks at both ends are removed. Quotes stay, and definitions_of uses the leading
    // one to tell a qualified label from a bare one.
    std::string s(label);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.erase(s.begin());
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

} // namespace

MetaRepository::MetaRepository() : index_(std::make_unique<Index>()), encoder_(default_encoder()) {}
MetaRepository::~MetaRepository() = default;

// Affects documents loaded afterwards; values already encoded are not done again. An empty encoder
// turns the encoding of default and initial values off.
void MetaRepository::set_value_encoder(ValueEncoder encoder) {
    encoder_ = std::move(encoder);
}

bool MetaRepository::load_text(std::string_view text, std::string_view file_name,
                               MetaError &error) {
    if (!load_type_registry(error))
        return false;
    gdmo::ParsedDocument parsed;
    if (!gdmo::parse_document(text, file_name, parsed, error))
        return false;
    // Sets the file name once, so the failures below add only a line and a message. On success the
    // error is left with no message.
    error = MetaError{std::string(file_name), 0, {}};
    if (index_->documents.count(parsed.name)) {
        error.line = parsed.line;
        error.message = "document \"" + parsed.name + "\" is already loaded";
        return false;
    }
    auto doc = std::make_unique<Document>();
    doc->name = parsed.name;
    doc->file = std::string(file_name);
    try {
        Resolver resolver(parsed, *doc, index_->documents, encoder_);
        resolver.definitions();
        // Registrations are unique over all documents and every kind of template.
        std::map<Oid, const Definition *> mine;
        each_definition(*doc, [&](const Definition &d) {
            if (d.oid.empty())
                return;
            const Definition *other = nullptr;
            if (auto it = index_->registered.find(d.oid); it != index_->registered.end())
                other = it->second;
            else if (auto it2 = mine.find(d.oid); it2 != mine.end())
                other = it2->second;
            if (other)
                throw Fault{d.line, "object identifier {" + d.oid.blank_text() + "} of '" +
                                        d.label + "' is already registered for " +
                                        other->qualified_label()};
            mine[d.oid] = &d;
        });
        // Default values may name labels of this document, so its names go first.
        MetaError published;
        if (!publish_document(*doc, published))
            throw Fault{published.line, published.message};
        // Values before classes, as the classes copy the encoded values out of the packages.
        resolver.values();
        resolver.classes();
    } catch (const Fault &f) {
        error.line = f.line;
        error.message = f.message;
        return false;
    }

    // Nothing has touched the index up to here, so a refused document leaves no pointers to its
    // freed definitions in it.
    Index &ix = *index_;
    ix.documents[doc->name] = doc.get();
    for (const auto &d : doc->classes)
        if (!d->oid.empty())
            ix.classes[d->oid] = d.get();
    for (const auto &d : doc->attributes)
        if (!d->oid.empty())
            ix.attributes[d->oid] = d.get();
    for (const auto &d : doc->name_bindings) {
        if (!d->oid.empty())
            ix.bindings[d->oid] = d.get();
        ix.binding_order.push_back(d.get());
    }
    for (const auto &d : doc->actions)
        if (!d->oid.empty())
            ix.actions[d->oid] = d.get();
    for (const auto &d : doc->notifications)
        if (!d->oid.empty())
            ix.notifications[d->oid] = d.get();
    // A class and an attribute both labelled x in document D share the by_label key "D":x, whose
    // list then has two entries, while bare[x] holds that key once.
    each_definition(*doc, [&](const Definition &d) {
        if (!d.oid.empty())
            ix.registered[d.oid] = &d;
        std::string q = d.qualified_label();
        ix.by_label[q].push_back(&d);
        ix.bare[d.label].insert(q);
    });
    // Moving the unique_ptr does not move the document, so the pointers just indexed stay valid.
    documents_.push_back(std::move(doc));
    return true;
}

bool MetaRepository::load_file(const std::string &path, MetaError &error) {
    error = MetaError{path, 0, {}};
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        error.message = "cannot read the file: " + ec.message();
        return false;
    }
    // Checked before reading, so that a huge file is not taken into memory. A file of exactly 16
    // MiB is still accepted.
    if (size > 16 * 1024 * 1024) {
        error.message = "file too large for a document";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error.message = "cannot open the file";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error.message = "cannot read the file";
        return false;
    }
    // The name decides the kind: .asn1 is loaded as a module, anything else is parsed as a GDMO
    // document.
    if (path.ends_with(".asn1"))
        return load_type_registry(error) && load_module_file(path, text.str(), error);
    return load_text(text.str(), path, error);
}

bool MetaRepository::load_directory(const std::string &path, MetaError &error) {
    error = MetaError{path, 0, {}};
    std::error_code ec;
    std::vector<std::string> modules, documents;
    for (const auto &entry : std::filesystem::directory_iterator(path, ec)) {
        if (!entry.is_regular_file())
            continue;
        std::string p = entry.path().string();
        if (p.ends_with(".asn1"))
            modules.push_back(p);
        else if (p.ends_with(".gdmo"))
            documents.push_back(p);
    }
    if (ec) {
        error.message = "cannot list the directory: " + ec.message();
        return false;
    }
    // The directory gives its entries in no fixed order. Sorting makes the load order repeatable,
    // and it matters: a document must sort after those it refers to, or other_document refuses it.
    std::sort(modules.begin(), modules.end());
    std::sort(documents.begin(), documents.end());
    // Modules go before all documents, so the types they define are there when default values are
    // encoded. The first failure ends the load, and what was loaded before it stays.
    for (const auto &m : modules)
        if (!load_file(m, error))
            return false;
    for (const auto &d : documents)
        if (!load_file(d, error))
            return false;
    return true;
}

std::string MetaRepository::shipped_documents_dir() {
    // A variable that is set but empty counts as not set.
    if (const char *env = std::getenv("QX_GDMO_DOCUMENTS"); env && *env)
        return env;
    return QX_GDMO_DOCUMENT_DIR;
}

const Document *MetaRepository::find_document(std::string_view name) const {
    auto it = index_->documents.find(name);
    return it == index_->documents.end() ? nullptr : it->second;
}

namespace {
// The maps hold pointers, so null can stand for "not found".
template <class M> auto find_oid(const M &map, const Oid &oid) -> typename M::mapped_type {
    auto it = map.find(oid);
    return it == map.end() ? nullptr : it->second;
}
} // namespace

const ClassDef *MetaRepository::find_class(const Oid &oid) const {
    return find_oid(index_->classes, oid);
}
const AttributeDef *MetaRepository::find_attribute(const Oid &oid) const {
    return find_oid(index_->attributes, oid);
}
const NameBindingDef *MetaRepository::find_name_binding(const Oid &oid) const {
    return find_oid(index_->bindings, oid);
}
const ActionDef *MetaRepository::find_action(const Oid &oid) const {
    return find_oid(index_->actions, oid);
}
const NotificationDef *MetaRepository::find_notification(const Oid &oid) const {
    return find_oid(index_->notifications, oid);
}

// The definitions a label names: qualified, or bare when one qualified label ends in it.
static const std::vector<const Definition *> *definitions_of(const MetaRepository::Index &ix,
                                                             std::string_view label) {
    std::string l = normal_label(label);
    if (!l.empty() && l.front() == '"') {
        // Allow blanks around the ':' of a qualified label.
        auto close = l.find('"', 1);
        if (close != std::string::npos) {
            std::string doc = l.substr(0, close + 1);
            std::string rest = normal_label(std::string_view(l).substr(close + 1));
            if (!rest.empty() && rest.front() == ':')
                l = doc + ":" + normal_label(std::string_view(rest).substr(1));
        }
        auto it = ix.by_label.find(l);
        return it == ix.by_label.end() ? nullptr : &it->second;
    }
    auto it = ix.bare.find(l);
    // A bare label used in two documents is ambiguous and finds nothing, rather than whichever was
    // loaded first. Several kinds sharing it within one document are fine, since they have one
    // qualified label.
    if (it == ix.bare.end() || it->second.size() != 1)
        return nullptr;
    // The lookup cannot miss, because load_text enters each qualified label in by_label and bare
    // together.
    return &ix.by_label.find(*it->second.begin())->second;
}

template <class T>
static const T *definition_of_kind(const MetaRepository::Index &ix, std::string_view label) {
    const auto *defs = definitions_of(ix, label);
    if (!defs)
        return nullptr;
    // Several kinds may share the label, so the first definition of the wanted kind is picked by
    // its dynamic type.
    for (const Definition *d : *defs)
        if (auto *t = dynamic_cast<const T *>(d))
            return t;
    return nullptr;
}

const ClassDef *MetaRepository::find_class(std::string_view label) const {
    return definition_of_kind<ClassDef>(*index_, label);
}
const AttributeDef *MetaRepository::find_attribute(std::string_view label) const {
    return definition_of_kind<AttributeDef>(*index_, label);
}
const ActionDef *MetaRepository::find_action(std::string_view label) const {
    return definition_of_kind<ActionDef>(*index_, label);
}

// Covers all kinds of template; an identifier that is not registered gives an empty string.
std::string MetaRepository::label_of(const Oid &oid) const {
    const Definition *d = find_oid(index_->registered, oid);
    return d ? d->qualified_label() : std::string();
}

std::optional<Oid> MetaRepository::oid_of(std::string_view label) const {
    const auto *defs = definitions_of(*index_, label);
    if (!defs)
        return std::nullopt;
    // Definitions without a registration are passed over. If several kinds share the label and
    // have identifiers, the one visited first by each_definition wins, so a class goes before an
    // attribute.
    for (const Definition *d : *defs)
        if (!d->oid.empty())
            return d->oid;
    return std::nullopt;
}

std::vector<const NameBindingDef *>
MetaRepository::bindings_with_superior(const ClassDef &cls) const {
    std::vector<const NameBindingDef *> out;
    // A binding fits when it names the class itself, or when it extends to subclasses and the
    // class derives from the one it names. Without that extension a subclass does not match.
    for (const NameBindingDef *b : index_->binding_order)
        if (b->superior == &cls || (b->superior_and_subclasses && cls.derives_from(*b->superior)))
            out.push_back(b);
    return out;
}

std::vector<const NameBindingDef *>
MetaRepository::bindings_with_subordinate(const ClassDef &cls) const {
    std::vector<const NameBindingDef *> out;
    for (const NameBindingDef *b : index_->binding_order)
        if (b->subordinate == &cls ||
            (b->subordinate_and_subclasses && cls.derives_from(*b->subordinate)))
            out.push_back(b);
    return out;
}

// Repeats for all loaded documents, in load order, the publishing that load_text did for each of
// them. A failure for one document does not stop the others.
void MetaRepository::publish() const {
    MetaError ignored; // every label was registered once already without conflict
    for (const auto &d : documents_)
        publish_document(*d, ignored);
}

} // namespace meta
