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

} // namespace

bool rdn_key(const Asn1Value& rdn, std::string& key) {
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
