// Canonical keys of relative names for the tree's index of subordinates.
#include "mis/mo_index.h"

#include <algorithm>
#include <vector>

namespace mis {

namespace {

void append_sized(std::string& out, const std::string& part) {
    out += std::to_string(part.size());
    out += ':';
    out += part;
}

std::string bytes(const DataUnit& d) {
    return std::string(reinterpret_cast<const char*>(d.data()), d.length());
}

bool components(const Asn1Value& v, std::vector<Asn1Value>& out) {
    out.clear();
    Asn1Value c;
    if (!v.first_component(c))
        return false;
    while (!c.empty()) {
        out.push_back(c);
        if (!v.next_component(out.back(), c))
            return false;
    }
    return true;
}

// Mirrors dn_value_equal: equal encodings, strings by content, constructed values of one tag
// component by component (a SET's in any order).
std::string value_key(const Asn1Value& v) {
    std::string key;
    if (!v.constructed()) {
        DataUnit octets;
        if (is_string_tag(v.tag()) && v.decode_octets(octets)) {
            key = "S";
            key += bytes(octets);
        } else {
            key = "P";
            key += bytes(v.encoding());
        }
        return key;
    }
    std::vector<Asn1Value> parts;
    if (!components(v, parts))
        return "X" + bytes(v.encoding());
    std::vector<std::string> keys;
    keys.reserve(parts.size());
    for (const auto& p : parts)
        keys.push_back(value_key(p));
    const Asn1Tag tag = v.tag();
    if (tag == TAG_SET)
        std::sort(keys.begin(), keys.end());
    key = "C" + std::to_string(tag.tclass) + "." + std::to_string(tag.number) + "/";
    for (const auto& k : keys)
        append_sized(key, k);
    return key;
}

// A header in its short form: a low tag number other than the end of contents, and a short
// length inside the bytes there are. Any other header takes the general path.
struct ShortHeader {
    std::uint8_t id = 0;
    std::size_t content_len = 0;
    bool constructed() const { return (id & 0x20) != 0; }
    std::size_t total() const { return 2 + content_len; }
};

bool short_header(const std::uint8_t* p, std::size_t avail, ShortHeader& h) {
    if (avail < 2 || (p[0] & 0x1f) == 0x1f || (p[0] & 0xdf) == 0 || p[1] >= 0x80 ||
        p[1] > avail - 2)
        return false;
    h.id = p[0];
    h.content_len = p[1];
    return true;
}

// The usual relative name, one AVA with a primitive value and every header short, read in
// place: the key the general path gives, without copying each part out. False: not that form.
bool single_ava_key(const Asn1Value& rdn, std::string& key) {
    const std::uint8_t* p = rdn.encoding().data();
    const std::size_t n = rdn.encoding().length();
    ShortHeader set, ava, id, value;
    if (!short_header(p, n, set) || !set.constructed() || set.total() != n)
        return false;
    const std::uint8_t* a = p + 2;
    if (!short_header(a, set.content_len, ava) || !ava.constructed() ||
        ava.total() != set.content_len)
        return false;
    const std::uint8_t* i = a + 2;
    if (!short_header(i, ava.content_len, id) || id.constructed() ||
        !Oid::valid_octets(i + 2, id.content_len))
        return false;
    const std::uint8_t* v = i + id.total();
    const std::size_t left = ava.content_len - id.total();
    if (!short_header(v, left, value) || value.constructed() || value.total() != left)
        return false;
    const Asn1Tag tag{static_cast<std::uint8_t>(v[0] >> 6),
                      static_cast<std::uint32_t>(v[0] & 0x1f)};
    const bool string = is_string_tag(tag);
    const std::size_t value_len = string ? value.content_len : value.total();
    const std::string oid_len = std::to_string(id.content_len);
    const std::string part_len =
        std::to_string(oid_len.size() + 1 + id.content_len + 1 + value_len);
    key.clear();
    key.reserve(part_len.size() + 1 + oid_len.size() + 1 + id.content_len + 1 + value_len);
    key += part_len;
    key += ':';
    key += oid_len;
    key += ':';
    key.append(reinterpret_cast<const char*>(i + 2), id.content_len);
    key += string ? 'S' : 'P';
    key.append(reinterpret_cast<const char*>(string ? v + 2 : v), value_len);
    return true;
}

} // namespace

bool rdn_key(const Asn1Value& rdn, std::string& key) {
    if (single_ava_key(rdn, key))
        return true;
    key.clear();
    if (!rdn.constructed())
        return false;
    std::vector<Asn1Value> avas;
    if (!components(rdn, avas))
        return false;
    std::vector<std::string> keys;
    for (const auto& ava : avas) {
        Asn1Value id, value;
        Oid oid;
        if (!ava.constructed() || !ava.first_component(id) || !id.decode_oid(oid) ||
            !ava.next_component(id, value))
            return false;
        // The identifier's own octets, sized: a key is never shown, only compared.
        std::string k;
        append_sized(k, bytes(oid.octets()));
        k += value_key(value);
        keys.push_back(std::move(k));
    }
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys)
        append_sized(key, k);
    return true;
}

} // namespace mis
