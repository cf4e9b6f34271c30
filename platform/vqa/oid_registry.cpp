// OidNameRegistry: labels to identifiers and back, and the registry file reader.
#include "vqa/oid_registry.h"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace {

struct Name {
    std::string document;
    std::string label;
};

struct Tables {
    std::mutex lock;
    // label -> document ("" for bare) -> identifier
    std::map<std::string, std::map<std::string, Oid, std::less<>>, std::less<>> by_label;
    std::map<Oid, Name> by_oid; // the first name registered for each identifier
};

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

bool valid_label(std::string_view label) {
    if (label.empty())
        return false;
    for (unsigned char c : label)
        if (c <= 0x20 || c >= 0x7f || c == '"' || c == ':' || c == ',' || c == '{' || c == '}')
            return false;
    return true;
}

bool valid_document(std::string_view doc) {
    for (unsigned char c : doc)
        if (c < 0x20 || c == 0x7f || c == '"')
            return false;
    return true;
}

// Splits "Document":label or label; false when the text is neither.
bool split_name(std::string_view text, std::string_view &doc, std::string_view &label) {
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
    return valid_label(label) && valid_document(doc) && (!quoted || !doc.empty());
}

using Pending = std::map<std::pair<std::string, std::string>, Oid>; // (label, document)

// True when the entry would give a name of a document a second identifier.
bool conflicts(const Tables &t, const Pending &pending, const Name &n, const Oid &oid) {
    auto l = t.by_label.find(n.label);
    if (l != t.by_label.end()) {
        auto d = l->second.find(n.document);
        if (d != l->second.end() && d->second != oid)
            return true;
    }
    auto p = pending.find({n.label, n.document});
    return p != pending.end() && p->second != oid;
}

void insert(Tables &t, const Name &n, const Oid &oid) {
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
    auto l = t.by_label.find(label);
    if (l == t.by_label.end())
        return false;
    const auto &docs = l->second;
    auto d = docs.find(doc);
    if (d != docs.end()) {
        oid = d->second;
        return true;
    }
    if (!doc.empty())
        return false;
    // A bare label not registered bare: every defining document must agree.
    const Oid *found = nullptr;
    for (const auto &[name, id] : docs) {
        if (found && *found != id)
            return false;
        found = &id;
    }
    if (!found)
        return false;
    oid = *found;
    return true;
}

bool OidNameRegistry::find_name_by_oid(const Oid &oid, std::string &name) {
    Tables &t = tables();
    std::lock_guard guard(t.lock);
    auto it = t.by_oid.find(oid);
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
    if (in.bad()) {
        error = path + ": read failed";
        return false;
    }
    return load_text(text.str(), path, error);
}

bool OidNameRegistry::load_text(std::string_view text, std::string_view source,
                                std::string &error) {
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
}

OidNameRegistry::Contents OidNameRegistry::contents() {
    Tables &t = tables();
    std::lock_guard guard(t.lock);
    Contents out;
    for (const auto &[label, docs] : t.by_label)
        for (const auto &[doc, oid] : docs)
            out.names.push_back({doc, label, oid});
    for (const auto &[oid, n] : t.by_oid)
        out.reverse.push_back({n.document, n.label, oid});
    return out;
}

void OidNameRegistry::restore(Contents &&c) {
    Tables &t = tables();
    std::lock_guard guard(t.lock);
    // In the tables' own order, so that each entry goes in at the end.
    auto label = t.by_label.end();
    for (auto &e : c.names) {
        if (label == t.by_label.end() || label->first != e.label)
            label = t.by_label.try_emplace(t.by_label.end(), std::move(e.label));
        label->second.emplace_hint(label->second.end(), std::move(e.document), std::move(e.oid));
    }
    for (auto &e : c.reverse)
        t.by_oid.emplace_hint(t.by_oid.end(), std::move(e.oid),
                              Name{std::move(e.document), std::move(e.label)});
}
