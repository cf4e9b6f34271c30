// Builders of the metadata repository's action replies from the metadata model.
#include "meta/mdr_answers.h"

#include <cctype>

namespace meta {
namespace {

// Turns a metadata action request into an ASN.1 reply: mdr_answer picks a builder by action type,
// and the builder looks up its subject in the repository and assembles nested sequences with
// Builder. The class actions share class_argument, which resolves the class and reads the lookup
// list, if present. Each builder returns false with the failure filled in before it touches the
// reply, so the reply is meaningful only after true. Entries are positional, so their order is
// part of the reply format. The functions keep no state between calls; all data comes from the
// repository passed in.
constexpr int ERR_INVALID_ARGUMENT = 30;
constexpr int ERR_NO_SUCH_ACTION = 23;

// Always returns false, so a bool builder can fill in the failure and leave in one statement.
// class_argument returns a pointer, so it ignores the result and returns nullptr itself.
bool fail(MdrFailure &failure, int type, std::string text) {
    failure.message_type = type;
    failure.text = std::move(text);
    return false;
}

// Building steps cannot fail on values we make ourselves except when memory runs out.
struct Builder {
    // Constructed value under assembly. The methods append to it in call order and return the
    // builder for chaining, so the order of a chain is the order of components in the reply.
    Asn1Value value;
    explicit Builder(Asn1Tag tag) { value.start_construct(tag); }
    Builder &add(const Asn1Value &v) {
        value.add_component(v);
        return *this;
    }
    // Passing a context tag replaces the universal one, which gives implicit tagging: the reply
    // then carries [0], [1] and so on in place of the string type.
    Builder &text(std::string_view s, Asn1Tag tag = TAG_GRAPHSTR) {
        Asn1Value v;
        v.encode_octets(tag, DataUnit(s));
        return add(v);
    }
    Builder &integer(std::int32_t n, Asn1Tag tag = TAG_INT) {
        Asn1Value v;
        v.encode_int(tag, n);
        return add(v);
    }
    Builder &oid(const Oid &o, Asn1Tag tag = TAG_OID) {
        Asn1Value v;
        v.encode_oid(tag, o);
        return add(v);
    }
    Builder &null() {
        Asn1Value v;
        v.encode_null();
        return add(v);
    }
};

// The casts to unsigned char matter because isspace is undefined for negative char values, which
// bytes above 127 can be. Text made only of whitespace becomes an empty string.
std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return std::string(s);
}

// A class named by an OID value or a text: a label, a braced or a dotted OID.
const ClassDef *class_of(const MetaRepository &repo, const Asn1Value &v, std::string &named) {
    Oid oid;
    // A primitive context-tagged value is also read as an OID, whatever its tag number, since
    // implicit tagging hides the universal type.
    if (v.tag() == TAG_OID || (v.tag().tclass == CLASS_CONT && !v.constructed())) {
        if (!v.decode_oid(oid))
            return nullptr;
        named = "{" + oid.blank_text() + "}";
        return repo.find_class(oid);
    }
    std::string text;
    if (!is_string_tag(v.tag()) || !v.decode_string(text))
        return nullptr;
    text = trim(text);
    // Set before the lookup so that class_argument can name the class it did not find. It stays
    // empty when the value could not be decoded or was blank, and that selects the "malformed"
    // message.
    named = text;
    // The first character decides the route: " 1.2.3 " is trimmed to "1.2.3", starts with a digit
    // and is parsed as an OID, while "top" is looked up as a label. Text that looks like an OID
    // but does not parse is not retried as a label.
    if (!text.empty() &&
        (text.front() == '{' || std::isdigit(static_cast<unsigned char>(text[0])))) {
        auto parsed = Oid::parse(text);
        return parsed ? repo.find_class(*parsed) : nullptr;
    }
    return repo.find_class(text);
}

// One requested lookup. The key is the word searched for in a behaviour text; arg stays empty when
// the item holds a key alone.
struct Lookup {
    std::string key;
    std::string arg;
};

// SEQUENCE OF SEQUENCE { key, arg }; false when it is not of that form.
bool read_lookups(const Asn1Value &list, std::vector<Lookup> &out) {
    if (list.tag() != TAG_SEQ || !list.constructed())
        return false;
    Asn1Value item;
    if (!list.first_component(item))
        return false;
    // An empty item marks the end of the list. On a false return, out may already hold the entries
    // read before the bad one, so callers should discard it.
    while (!item.empty()) {
        if (item.tag() != TAG_SEQ)
            return false;
        Asn1Value key, arg;
        Lookup l;
        if (!item.first_component(key) || key.empty() || !key.decode_string(l.key))
            return false;
        if (!item.next_component(key, arg))
            return false;
        // The second component may be absent, but if present it must decode as a string.
        // Components after it are not looked at.
        if (!arg.empty() && !arg.decode_string(l.arg))
            return false;
        out.push_back(std::move(l));
        if (!list.next_component(item, item))
            return false;
    }
    return true;
}

// The argument of the class actions: SEQUENCE { class, lookups } or the class alone.
const ClassDef *class_argument(const MetaRepository &repo, const Asn1Value &arg,
                               std::vector<Lookup> *lookups, MdrFailure &failure) {
    // Starts as the whole argument, which covers the class-alone form; for a sequence it is
    // replaced by the first component.
    Asn1Value cls = arg;
    std::string named;
    if (arg.tag() == TAG_SEQ && arg.constructed()) {
        Asn1Value list;
        // An empty list after this step means the sequence held only the class, which is accepted
        // as no lookups.
        if (!arg.first_component(cls) || cls.empty() || !arg.next_component(cls, list)) {
            fail(failure, ERR_INVALID_ARGUMENT, "malformed argument: expected the class first");
            return nullptr;
        }
        // Read into a local first, so the caller's vector changes only when the whole list is well
        // formed. The list is checked even when lookups is null, so a malformed one fails those
        // actions too.
        std::vector<Lookup> read;
        if (!list.empty() && !read_lookups(list, read)) {
            fail(failure, ERR_INVALID_ARGUMENT, "malformed list of behaviour lookups");
            return nullptr;
        }
        if (lookups)
            *lookups = std::move(read);
    }
    const ClassDef *c = class_of(repo, cls, named);
    if (!c)
        fail(failure, ERR_INVALID_ARGUMENT,
             named.empty() ? "malformed argument: expected an object class"
                           : "no such object class " + named);
    return c;
}

// A behaviour lookup answers with the rest of the behaviour line that holds the key.
Asn1Value lookup_answers(const std::vector<Lookup> &lookups, const std::string &behaviour) {
    Builder list(TAG_SEQ);
    for (const Lookup &l : lookups) {
        std::string answer;
        bool found = false;
        // An empty key skips the loop and is reported as not found; find would otherwise match it
        // at position 0. Stepping by at + 1 retries after a hit inside a longer word.
        for (std::size_t at = behaviour.find(l.key); !l.key.empty() && at != std::string::npos;
             at = behaviour.find(l.key, at + 1)) {
            // Only letters and digits extend a word, so punctuation such as "_" or "-" next to the
            // key counts as a boundary.
            bool starts = at == 0 || !std::isalnum(static_cast<unsigned char>(behaviour[at - 1]));
            std::size_t end = at + l.key.size();
            bool ends = end >= behaviour.size() ||
                        !std::isalnum(static_cast<unsigned char>(behaviour[end]));
            if (!starts || !ends)
                continue;
            std::size_t eol = behaviour.find('\n', end);
            // On a last line without a newline, npos is passed on as the count, which takes
            // everything to the end of the text.
            answer = trim(behaviour.substr(end, eol == std::string::npos ? eol : eol - end));
            found = true;
            break;
        }
        Builder entry(TAG_SEQ);
        // The found flag tells a key with nothing after it (empty answer, 1) from a missing key
        // (empty answer, 0).
        entry.text(l.key).text(answer, TAG_OCTSTR).integer(found ? 1 : 0);
        list.add(entry.value);
    }
    return list.value;
}

// Dereferences the document pointer unchecked, so the definition must already belong to a
// document.
Asn1Value doc_and_label(const Definition &d) {
    Builder b(TAG_SEQ);
    b.text(d.document->name).text(d.label);
    return b.value;
}

Asn1Value attribute_entry(const ClassAttribute &ca) {
    const AttributeDef &a = *ca.attribute;
    Builder matches(TAG_SEQ);
    for (const auto &m : a.matches_for)
        matches.text(m);
    Builder definition(TAG_SEQ);
    definition.add(doc_and_label(a)).add(matches.value);
    Builder syntax(TAG_SEQ);
    syntax.text(a.syntax.module).text(a.syntax.type);
    Builder properties(TAG_SEQ);
    for (int p : ca.properties)
        properties.integer(p);
    Builder entry(TAG_SEQ);
    entry.oid(a.oid, TAG_CONT(0)).add(definition.value).add(syntax.value).add(properties.value);
    // A missing default or initial value is sent as NULL, not left out, so that an entry has six
    // components and the initial value stays in sixth place.
    if (ca.default_value.empty())
        entry.null();
    else
        entry.add(ca.default_value);
    if (ca.initial_value.empty())
        entry.null();
    else
        entry.add(ca.initial_value);
    return entry.value;
}

} // namespace

bool mdr_class_info(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                    MdrFailure &failure) {
    std::vector<Lookup> lookups;
    const ClassDef *c = class_argument(repo, arg, &lookups, failure);
    if (!c)
        return false;
    Builder supers(TAG_SEQ);
    for (const ClassDef *s : c->superclasses)
        supers.text(s->qualified_label());
    Builder definition(TAG_SEQ);
    definition.add(doc_and_label(*c)).add(supers.value);
    Builder attributes(TAG_SEQ);
    // Attributes without an OID are left out, because the OID is the leading identifier of an
    // attribute entry.
    for (const ClassAttribute &a : c->attributes)
        if (!a.attribute->oid.empty())
            attributes.add(attribute_entry(a));
    Builder actions(TAG_SEQ);
    for (const ActionDef *a : c->actions)
        actions.add(doc_and_label(*a));
    Builder out(TAG_SEQ);
    out.oid(c->oid, TAG_CONT(0))
        .add(definition.value)
        .add(attributes.value)
        .add(actions.value)
        .add(lookup_answers(lookups, c->behaviour));
    reply = out.value;
    return true;
}

bool mdr_subordinate_nbs(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                         MdrFailure &failure) {
    std::vector<Lookup> lookups;
    const ClassDef *c = class_argument(repo, arg, &lookups, failure);
    if (!c)
        return false;
    Builder out(TAG_SEQ);
    for (const NameBindingDef *b : repo.bindings_with_superior(*c)) {
        // A binding without a registered OID has nothing to put in the [2] field, so it is
        // skipped.
        if (b->oid.empty())
            continue;
        Builder entry(TAG_SEQ);
        entry.text(b->subordinate->label, TAG_CONT(0))
            .text(b->subordinate->document->name, TAG_CONT(1))
            .text(b->oid.dotted(), TAG_CONT(2))
            .add(lookup_answers(lookups, b->behaviour));
        out.add(entry.value);
    }
    reply = out.value;
    return true;
}

bool mdr_superior_nbs(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                      MdrFailure &failure) {
    // No lookups are wanted here, hence the null pointer; the argument may still be a sequence
    // that carries them.
    const ClassDef *c = class_argument(repo, arg, nullptr, failure);
    if (!c)
        return false;
    Builder out(TAG_SEQ);
    for (const NameBindingDef *b : repo.bindings_with_subordinate(*c)) {
        if (b->oid.empty())
            continue;
        Builder entry(TAG_SEQ);
        entry.text(b->superior->qualified_label(), TAG_CONT(0))
            .text(b->oid.dotted(), TAG_CONT(1))
            .text(b->naming_attribute->oid.dotted(), TAG_CONT(2));
        out.add(entry.value);
    }
    reply = out.value;
    return true;
}

bool mdr_behaviour(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                   MdrFailure &failure) {
    const ClassDef *c = class_argument(repo, arg, nullptr, failure);
    if (!c)
        return false;
    // This builder encodes straight into the caller's value, which may hold an earlier result,
    // whereas the others assign a finished one over it.
    reply.clear();
    reply.encode_octets(TAG_GRAPHSTR, DataUnit(c->behaviour));
    return true;
}

bool mdr_document_classes(const MetaRepository &repo, const Asn1Value &arg, Asn1Value &reply,
                          MdrFailure &failure) {
    std::string name;
    if (!is_string_tag(arg.tag()) || !arg.decode_string(name))
        return fail(failure, ERR_INVALID_ARGUMENT, "malformed argument: expected a document name");
    name = trim(name);
    // Needs two characters so that a lone quote is not taken as both the opening and closing one.
    // For "X" with its quotes, size 3, substr(1, 1) leaves X. Spaces inside the quotes are kept,
    // as trimming came first.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    const Document *doc = repo.find_document(name);
    if (!doc)
        return fail(failure, ERR_INVALID_ARGUMENT, "no such document \"" + name + "\"");
    Builder out(TAG_SEQ);
    for (const auto &c : doc->classes) {
        if (c->oid.empty())
            continue;
        Builder entry(TAG_SEQ);
        entry.text(c->label, TAG_CONT(0)).text(c->oid.dotted(), TAG_CONT(1));
        out.add(entry.value);
    }
    reply = out.value;
    return true;
}

bool mdr_all_documents(const MetaRepository &repo, const Asn1Value &, Asn1Value &reply,
                       MdrFailure &) {
    Builder out(TAG_SEQ);
    for (const auto &d : repo.documents()) {
        Builder entry(TAG_SEQ);
        entry.text(d->name, TAG_CONT(0))
            .integer(static_cast<std::int32_t>(d->classes.size()), TAG_CONT(1));
        out.add(entry.value);
    }
    reply = out.value;
    return true;
}

// The argument is passed on unchecked, as each builder validates its own form. A new action needs
// a branch here as well as its builder, or it ends in the "no such action" failure.
bool mdr_answer(const MetaRepository &repo, const Oid &action_type, const Asn1Value &arg,
                Asn1Value &reply, MdrFailure &failure) {
    if (action_type == MDR_CLASS_INFO)
        return mdr_class_info(repo, arg, reply, failure);
    if (action_type == MDR_SUBORDINATE_NBS)
        return mdr_subordinate_nbs(repo, arg, reply, failure);
    if (action_type == MDR_SUPERIOR_NBS)
        return mdr_superior_nbs(repo, arg, reply, failure);
    if (action_type == MDR_BEHAVIOUR)
        return mdr_behaviour(repo, arg, reply, failure);
    if (action_type == MDR_DOCUMENT_CLASSES)
        return mdr_document_classes(repo, arg, reply, failure);
    if (action_type == MDR_ALL_DOCUMENTS)
        return mdr_all_documents(repo, arg, reply, failure);
    return fail(failure, ERR_NO_SUCH_ACTION,
                "no such action of the metadata repository: {" + action_type.blank_text() + "}");
}

} // namespace meta
