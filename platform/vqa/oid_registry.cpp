// OidNameRegistry: labels to identifiers and back, and the registry file reader.
#include "vqa/oid_registry.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

// Keeps a process-wide, two-way table between labels, optionally qualified by a document, and
// object identifiers. Lookups work over two layers: maps that add(), load_text() and restore()
// fill, and an optional packed layer of sorted entries that point into bytes held elsewhere. Text
// is split and checked first, then tested against both layers for a clash, and only then inserted.
// pack() and read_packed() turn the table's contents into bytes and back, and use_packed() puts
// the result under the maps. One mutex guards both layers, so helpers that take a Tables reference
// expect their caller to hold it.
struct Name {
    std::string document;
    std::string label;
};

// An entry of packed lists, pointing into their bytes.
struct PackedEntry {
    // Views into the bytes that Packed::storage keeps alive; an entry must not outlive the Packed
    // it sits in.
    std::string_view document;
    std::string_view label;
    std::string_view oid; // content octets
};

} // namespace

// Both vectors are searched by bisection, so their order is an invariant. read_packed() checks it
// before handing a Packed out, and afterwards it is reached through pointers to const.
class OidNameRegistry::Packed {
public:
    std::shared_ptr<const void> storage;
    std::vector<PackedEntry> names;   // by label, then document
    std::vector<PackedEntry> reverse; // by identifier

    // The entry of (label, document), null when none.
    const PackedEntry *find(std::string_view label, std::string_view document) const {
        // lower_bound gives the first entry not before the key, which may be a different name or
        // the end, hence the equality test that follows.
        auto it = std::lower_bound(names.begin(), names.end(), std::pair(label, document),
                                   [](const PackedEntry &e, const auto &key) {
                                       return std::pair(e.label, e.document) < key;
                                   });
        return it != names.end() && it->label == label && it->document == document ? &*it
                                                                                   : nullptr;
    }
    // The entries of a label, in document order.
    std::pair<const PackedEntry *, const PackedEntry *> of_label(std::string_view label) const {
        // The comparator gets an entry and a plain label in either position, and the two key_of
        // overloads let one lambda serve both. It looks at the label alone, which works because
        // the list is sorted by label before document.
        auto range = std::equal_range(
            names.begin(), names.end(), label,
            [](const auto &a, const auto &b) { return key_of(a) < key_of(b); });
        // Built from data() plus an offset because the end iterator may not be dereferenced. A
        // label with no entries gives two equal pointers, an empty range.
        return {names.data() + (range.first - names.begin()),
                names.data() + (range.second - names.begin())};
    }
    const PackedEntry *name_of(std::string_view octets) const {
        auto it = std::lower_bound(
            reverse.begin(), reverse.end(), octets,
            [](const PackedEntry &e, std::string_view key) { return e.oid < key; });
        return it != reverse.end() && it->oid == octets ? &*it : nullptr;
    }

private:
    static std::string_view key_of(const PackedEntry &e) { return e.label; }
    static std::string_view key_of(std::string_view label) { return label; }
};

namespace {

// Octets passed here come from a packed entry that get_list() validated or from an Oid already in
// the maps, so the empty fallback is not an expected result.
Oid oid_of(std::string_view octets) {
    return Oid::from_octets(DataUnit(octets.data(), octets.size())).value_or(Oid());
}

// The lock covers the packed pointer and both maps together, since a lookup in either direction
// has to weigh them against each other.
struct Tables {
    std::mutex lock;
    std::shared_ptr<const OidNameRegistry::Packed> packed; // under the maps, when set
    // label -> document ("" for bare) -> identifier
    std::map<std::string, std::map<std::string, Oid, std::less<>>, std::less<>> by_label;
    // One exception to the first name: insert() lets a document's name replace a bare one.
    std::map<Oid, Name> by_oid; // the first name registered for each identifier
};

// Built on first use, so static initialisers in other translation units can register names
// whatever order they run in.
Tables &tables() {
    static Tables t;
    return t;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Refuses the characters that the text forms use as punctuation, together with blanks, control
// characters and bytes outside ASCII. A label can therefore be written after "Document": or in a
// file line and be read back whole.
bool valid_label(std::string_view label) {
    if (label.empty())
        return false;
    for (unsigned char c : label)
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == ':' || c == ',' || c == '{' || c == '}')
            return false;
    return true;
}

// Looser than a label: inner spaces are fine, as in "QX Topology". Reading as unsigned char
// matters, because bytes from 0x80 up would be negative in a signed char and fail the test against
// 0x20. An empty name passes here, as it stands for a bare label.
bool valid_document(std::string_view doc) {
    for (unsigned char c : doc)
        if (c < 0x20 || c == 0x7f || c == '"')
            return false;
    return true;
}

// Splits "Document":label or label; false when the text is neither.
bool split_name(std::string_view text, std::string_view &doc, std::string_view &label) {
    // doc and label become views into the caller's text and last only as long as it does. For "QX
    // Topology" : topoNode they are QX Topology and topoNode, as blanks around the colon are
    // trimmed.
    text = trim(text);
    doc = {};
    const bool quoted = !text.empty() && text.front() == '"';
    if (quoted) {
        std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos)
            return false;
        doc = text.substr(1, close - 1);
        std::string_view rest = trim(text.substr(close + 1));
        if (rest.empty() || rest.front() != ':')
            return false;
        label = trim(rest.substr(1));
    } else {
        label = text;
    }
    // An empty pair of quotes is refused instead of being taken as a bare label.
    return valid_label(label) && valid_document(doc) && (!quoted || !doc.empty());
}

using Pending = std::map<std::pair<std::string, std::string>, Oid>; // (label, document)

// True when the entry would give a name of a document a second identifier.
bool conflicts(const Tables &t, const Pending &pending, const Name &n, const Oid &oid) {
    // The packed layer is asked as well as the maps, so an entry added on top cannot give a packed
    // name a second identifier. The caller holds the lock.
    if (t.packed) {
        const PackedEntry *e = t.packed->find(n.label, n.document);
        if (e && e->oid != oid.octets().view())
            return true;
    }
    auto l = t.by_label.find(n.label);
    if (l != t.by_label.end()) {
        auto d = l->second.find(n.document);
        if (d != l->second.end() && d->second != oid)
            return true;
    }
    // Names accepted earlier in the same load are not in the tables yet, so two lines of one file
    // that disagree are caught only here.
    auto p = pending.find({n.label, n.document});
    return p != pending.end() && p->second != oid;
}

void insert(Tables &t, const Name &n, const Oid &oid) {
    // emplace leaves an existing entry alone. Callers run conflicts() first, so an entry already
    // there has the same identifier and repeating a registration changes nothing.
    t.by_label[n.label].emplace(n.document, oid);
    auto it = t.by_oid.find(oid);
    // A document's name is preferred over a bare one for the reverse lookup.
    if (it == t.by_oid.end())
        t.by_oid.emplace(oid, n);
    else if (it->second.document.empty() && !n.document.empty())
        it->second = n;
}

} // namespace

std::string OidNameRegistry::qualified(std::string_view document, std::string_view label) {
    if (document.empty())
        return std::string(label);
    std::string out;
    // The 3 is for the two quotes and the colon.
    out.reserve(document.size() + label.size() + 3);
    out += '"';
    out += document;
    out += "\":";
    out += label;
    return out;
}

bool OidNameRegistry::add(std::string_view document, std::string_view label, const Oid &oid) {
    if (oid.empty() || !valid_label(label) || !valid_document(document))
        return false;
    Tables &t = tables();
    std::lock_guard guard(t.lock);
    Name n{std::string(document), std::string(label)};
    // A single entry has no earlier lines to clash with, so the pending set is empty. The check
    // and the insertion share one lock, which stops another thread from claiming the name in
    // between.
    if (conflicts(t, Pending(), n, oid))
        return false;
    insert(t, n, oid);
    return true;
}

bool OidNameRegistry::find_oid_by_name(std::string_view text, Oid &oid) {
    std::string_view doc, label;
    if (!split_name(text, doc, label))
        return false;
    Tables &t = tables();
    std::lock_guard guard(t.lock);
    // The exact pair is tried first, in the maps and then in the packed layer. For bare text doc
    // is empty, so this finds a label that was registered bare.
    auto l = t.by_label.find(label);
    if (l != t.by_label.end()) {
        auto d = l->second.find(doc);
        if (d != l->second.end()) {
            oid = d->second;
            return true;
        }
    }
    if (t.packed) {
        if (const PackedEntry *e = t.packed->find(label, doc)) {
            oid = oid_of(e->oid);
            return true;
        }
    }
    // A qualified name gets no fallback: the same label under another document is not an answer.
    if (!doc.empty())
        return false;
    // A bare label not registered bare: every defining document must agree.
    std::string_view found;
    bool any = false;
    auto agree = [&](std::string_view octets) {
        if (any && found != octets)
            return false;
        found = octets;
        any = true;
        return true;
    };
    if (l != t.by_label.end())
        for (const auto &[name, id] : l->second)
            if (!agree(id.octets().view()))
                return false;
    if (t.packed) {
        auto [first, last] = t.packed->of_label(label);
        for (auto *e = first; e != last; ++e)
            if (!agree(e->oid))
                return false;
    }
    if (!any)
        return false;
    oid = oid_of(found);
    return true;
}

bool OidNameRegistry::find_name_by_oid(const Oid &oid, std::string &name) {
    Tables &t = tables();
    std::lock_guard guard(t.lock);
    auto it = t.by_oid.find(oid);
    // The packed name wins unless it is bare and the maps hold a document's name for the same
    // identifier. That is the outcome insert() would have given had the packed names been added
    // first.
    const PackedEntry *e = t.packed ? t.packed->name_of(oid.octets().view()) : nullptr;
    // The packed names came first; a document's name is preferred over a bare one.
    if (e && !(e->document.empty() && it != t.by_oid.end() && !it->second.document.empty())) {
        name = qualified(e->document, e->label);
        return true;
    }
    if (it == t.by_oid.end())
        return false;
    name = qualified(it->second.document, it->second.label);
    return true;
}

bool OidNameRegistry::load_file(const std::string &path, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // Only a real read error counts. An empty file sets the fail bit of the string stream, not the
    // bad bit of the file, and so loads successfully with no entries.
    if (in.bad()) {
        error = path + ": read failed";
        return false;
    }
    return load_text(text.str(), path, error);
}

bool OidNameRegistry::load_text(std::string_view text, std::string_view source,
                                std::string &error) {
    // Nothing touches the tables until the last line has passed; a return through fail() just
    // drops these lists, which makes the load all or nothing.
    std::vector<std::pair<Name, Oid>> entries;
    Pending pending;
    Tables &t = tables();
    // Held for the whole load so that the checks still hold when the entries go in.
    std::lock_guard guard(t.lock);
    std::size_t line_no = 0;
    auto fail = [&](const std::string &what) {
        error = std::string(source) + ":" + std::to_string(line_no) + ": " + what;
        return false;
    };
    while (!text.empty()) {
        ++line_no;
        std::size_t nl = text.find('\n');
        // A last line without a newline gives npos, so substr takes all that remains. A carriage
        // return before the newline counts as a blank and falls away.
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

        Name n;
        std::size_t i = 0;
        auto skip_blanks = [&] {
            while (i < line.size() && is_blank(line[i]))
                ++i;
        };
        skip_blanks();
        if (i == line.size() || line[i] == '#')
            continue;
        if (line[i] == '"') {
            std::size_t close = line.find('"', i + 1);
            if (close == std::string_view::npos)
                return fail("document name without its closing quote");
            n.document = std::string(line.substr(i + 1, close - i - 1));
            if (n.document.empty() || !valid_document(n.document))
                return fail("empty or malformed document name");
            i = close + 1;
            // The file form separates document and label by a blank, so "QX Topology":topoNode,
            // valid in a lookup, is refused here.
            if (i < line.size() && !is_blank(line[i]))
                return fail("blank expected after the document name");
            skip_blanks();
        }
        std::size_t start = i;
        while (i < line.size() && !is_blank(line[i]))
            ++i;
        n.label = std::string(line.substr(start, i - start));
        if (!valid_label(n.label))
            return fail(n.label.empty() ? "label missing" : "malformed label \"" + n.label + "\"");
        std::string_view rest = line.substr(i);
        for (std::size_t k = 0; k < rest.size(); ++k)
            if (rest[k] == '#' && (k == 0 || is_blank(rest[k - 1]))) {
                rest = rest.substr(0, k);
                break;
            }
        rest = trim(rest);
        if (rest.empty())
            return fail("object identifier missing after " + n.label);
        auto oid = Oid::parse(rest);
        if (!oid)
            return fail("malformed object identifier \"" + std::string(rest) + "\"");
        if (conflicts(t, pending, n, *oid))
            return fail(qualified(n.document, n.label) + " already names another identifier");
        // Copies the name and identifier, and so has to come before the next line moves them away.
        pending.emplace(std::make_pair(n.label, n.document), *oid);
        entries.emplace_back(std::move(n), std::move(*oid));
    }
    for (const auto &[n, oid] : entries)
        insert(t, n, oid);
    error.clear();
    return true;
}

void OidNameRegistry::clear() {
    Tables &t = tables();
    std::lock_guard guard(t.lock);
    t.by_label.clear();
    t.by_oid.clear();
    t.packed.reset();
}

OidNameRegistry::Contents OidNameRegistry::contents() {
    Tables &t = tables();
    // A single lock spans both directions, so names and reverse describe the same moment.
    std::lock_guard guard(t.lock);
    // The packed layer, then the maps over it as find_name_by_oid weighs them.
    std::map<std::string, std::map<std::string, Oid, std::less<>>, std::less<>> labels =
        t.by_label;
    std::map<Oid, Name> reverse;
    if (t.packed) {
        // emplace keeps what the maps already hold for a name, matching find_oid_by_name(), which
        // asks the maps before the packed layer.
        for (const auto &e : t.packed->names)
            labels[std::string(e.label)].emplace(e.document, oid_of(e.oid));
        for (const auto &e : t.packed->reverse)
            reverse.emplace(oid_of(e.oid), Name{std::string(e.document), std::string(e.label)});
    }
    for (const auto &[oid, n] : t.by_oid) {
        auto [it, added] = reverse.emplace(oid, n);
        if (!added && it->second.document.empty() && !n.document.empty())
            it->second = n;
    }
    Contents out;
    for (const auto &[label, docs] : labels)
        for (const auto &[doc, oid] : docs)
            out.names.push_back({doc, label, oid});
    for (const auto &[oid, n] : reverse)
        out.reverse.push_back({n.document, n.label, oid});
    return out;
}

void OidNameRegistry::restore(Contents &&c) {
    Tables &t = tables();
    std::lock_guard guard(t.lock);
    // In the tables' own order, so that each entry goes in at the end.
    auto label = t.by_label.end();
    for (auto &e : c.names) {
        // Entries of one label come in a row, so the iterator is reused until the label changes.
        // The end hints affect speed only: entries in another order still land in the right place.
        if (label == t.by_label.end() || label->first != e.label)
            label = t.by_label.try_emplace(t.by_label.end(), std::move(e.label));
        label->second.emplace_hint(label->second.end(), std::move(e.document), std::move(e.oid));
    }
    for (auto &e : c.reverse)
        t.by_oid.emplace_hint(t.by_oid.end(), std::move(e.oid),
                              Name{std::move(e.document), std::move(e.label)});
}

namespace {

void put_u32(std::string &out, std::size_t v) {
    // Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool get_u32(std::string_view &in, std::uint32_t &v) {
    if (in.size() < 4)
        return false;
    v = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // higher bits.
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return true;
}

bool get_str(std::string_view &in, std::string_view &s) {
    std::uint32_t n = 0;
    // The length is compared with what remains before the view is cut. On failure the length may
    // already be consumed, so callers give up on the whole input.
    if (!get_u32(in, n) || in.size() < n)
        return false;
    s = in.substr(0, n);
    in.remove_prefix(n);
    return true;
}

bool get_list(std::string_view &in, std::vector<PackedEntry> &out) {
    std::uint32_t n = 0;
    // Each entry takes at least 13 bytes, which bounds the count by what is there.
    if (!get_u32(in, n) || n > in.size() / 13)
        return false;
    out.resize(n);
    for (auto &e : out)
        if (!get_str(in, e.document) || !get_str(in, e.label) || !get_str(in, e.oid) ||
            e.oid.empty() ||
            !Oid::valid_octets(reinterpret_cast<const std::uint8_t *>(e.oid.data()), e.oid.size()))
            return false;
    return true;
}

} // namespace

void OidNameRegistry::pack(const Contents &c, std::string &out) {
    // Appends to out without clearing it. The order of lists and fields has to match get_list()
    // and read_packed().
    for (const auto *list : {&c.names, &c.reverse}) {
        put_u32(out, list->size());
        for (const auto &e : *list) {
            const std::string_view octets = e.oid.octets().view();
            for (std::string_view s : {std::string_view(e.document), std::string_view(e.label),
                                       octets}) {
                put_u32(out, s.size());
                out.append(s);
            }
        }
    }
}

std::shared_ptr<const OidNameRegistry::Packed>
OidNameRegistry::read_packed(std::string_view &in, std::shared_ptr<const void> storage) {
    auto p = std::make_shared<Packed>();
    // Works on a copy of the view, so in moves forward only on success and a caller that gets null
    // still has its original position.
    std::string_view rest = in;
    if (!get_list(rest, p->names) || !get_list(rest, p->reverse))
        return nullptr;
    // Strictly in order, as the lookups search them.
    for (std::size_t i = 1; i < p->names.size(); ++i) {
        const auto &a = p->names[i - 1], &b = p->names[i];
        // Equal neighbours fail too, so a name cannot appear twice with two identifiers.
        if (!(std::pair(a.label, a.document) < std::pair(b.label, b.document)))
            return nullptr;
    }
    for (std::size_t i = 1; i < p->reverse.size(); ++i)
        if (!(p->reverse[i - 1].oid < p->reverse[i].oid))
            return nullptr;
    p->storage = std::move(storage);
    in = rest;
    return p;
}

void OidNameRegistry::use_packed(std::shared_ptr<const Packed> packed) {
    Tables &t = tables();
    std::lock_guard guard(t.lock);
    // Replaces an earlier layer, and a null pointer removes it. Nothing is checked against the
    // maps here.
    t.packed = std::move(packed);
}
