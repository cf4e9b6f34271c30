// CMIS filter evaluation on BER values.
#include "mis/cmis_filter.h"

#include "mis/cmis_request.h"
#include "mis/mo_tree.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mis {

namespace {

// Decides whether an object or an event passes a CMIS filter by walking the encoded filter tree
// recursively. The evaluation resolves and, or and not nodes itself and hands each leaf item to a
// test that fetches the attribute through an AttributeLookup, so the same code serves stored
// objects and event reports. INVALID is passed up unchanged through all node kinds, which keeps a
// malformed filter apart from one that merely fails. A second walk checks a filter's size and
// shape without testing values; both walks share the limits below, each with its own counter.
constexpr int max_filter_depth = 32;
// Beyond this many items a filter is invalid: no object's test costs more than that.
constexpr int max_filter_items = 4096;

// Answers attribute values from one object. It keeps references to the object and the withheld
// list, so both must outlive it, and a returned pointer may lead into the lookup itself.
class ObjectLookup : public AttributeLookup {
public:
    ObjectLookup(const ManagedObject &mo, const std::vector<Oid> *withheld)
        : mo_(mo), withheld_(withheld) {
        // Encoded once here because value() returns a pointer, which needs something lasting to
        // point to.
        cls_.encode_oid(TAG_OID, mo.cls());
    }
    const Asn1Value *value(const Oid &id) const override {
        // Tested before anything else, so a withheld id looks exactly like a missing attribute,
        // even the class. Under a not node such an item therefore passes, as it does for an
        // attribute the object lacks.
        if (withheld_ && std::find(withheld_->begin(), withheld_->end(), id) != withheld_->end()) {
            return nullptr;
        }
        // Both class ids get one answer: the stored objectClass attribute if the object has it,
        // else the class it was made with.
        if (id == object_class_oid || id == managed_object_class_oid) {
            if (const Asn1Value *v = mo_.find(object_class_oid)) {
                return v;
            }
            return &cls_;
        }
        return mo_.find(id);
    }

private:
    const ManagedObject &mo_;
    const std::vector<Oid> *withheld_;
    Asn1Value cls_;
};

// An assertion of an item: the attribute's id and asserted value.
bool read_assertion(const Asn1Value &item, Oid &id, Asn1Value &value) {
    std::vector<Asn1Value> c;
    // The assignment in the last condition runs only after the item proved to have two components
    // and the first read as an id.
    return component_list(item, c) && c.size() == 2 && decode_id(c[0], id) && (value = c[1], true);
}

// -1, 0, 1, or 2 when the two values have no order.
int compare(const Asn1Value &a, const Asn1Value &b) {
    std::int32_t x = 0, y = 0;
    // The tag of the first value, the object's own, picks the kind of comparison; the second only
    // has to decode as the same kind.
    if ((a.tag() == TAG_INT || a.tag() == TAG_ENUM) && a.decode_int(x) && b.decode_int(y)) {
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    double r = 0, s = 0;
    if (a.tag() == TAG_REAL && a.decode_real(r) && b.decode_real(s)) {
        return r < s ? -1 : (r > s ? 1 : 0);
    }
    // Strings are ordered by their bytes, not as numbers or by language: "10" comes before "9".
    if (is_string_tag(a.tag()) && is_string_tag(b.tag())) {
        DataUnit p, q;
        a.decode_octets(p);
        b.decode_octets(q);
        int c = p.view().compare(q.view());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (a.tag() == TAG_GENTIME && b.tag() == TAG_GENTIME) {
        DataUnit p, q;
        a.decode_octets(p);
        b.decode_octets(q);
        int c = p.view().compare(q.view());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Callers must test for 2 before looking at the sign, or values without an order would count
    // as greater.
    return 2;
}

// Matches initial (0), any (1) and final (2) pieces from left to right, with pos as the end of the
// text already used. For "abcabc" with initial "ab", any "ca" and final "bc", pos goes to 2, then
// 4, and the last two bytes still fit, so the item passes.
FilterResult substrings(const Asn1Value &item, const AttributeLookup &lookup) {
    std::vector<Asn1Value> parts;
    if (!component_list(item, parts)) {
        return FilterResult::INVALID;
    }
    std::string text;
    const Asn1Value *attr = nullptr;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Oid id;
        Asn1Value value;
        Asn1Tag kind = parts[i].tag();
        if (kind.tclass != CLASS_CONT || kind.number > 2 || !read_assertion(parts[i], id, value)) {
            return FilterResult::INVALID;
        }
        // The first part's attribute supplies the text for all parts, so it is fetched and decoded
        // once.
        if (!attr) {
            attr = lookup.value(id);
            if (!attr || !is_string_tag(attr->tag())) {
                return FilterResult::FAIL;
            }
            DataUnit octets;
            attr->decode_octets(octets);
            text = octets.str();
        }
        DataUnit piece;
        if (!value.decode_octets(piece)) {
            return FilterResult::INVALID;
        }
        std::string_view p = piece.view();
        if (kind.number == 0) {
            if (i != 0 || text.compare(0, p.size(), p) != 0) {
                return FilterResult::FAIL;
            }
            pos = p.size();
        } else if (kind.number == 1) {
            std::size_t at = text.find(p, pos);
            if (at == std::string::npos) {
                return FilterResult::FAIL;
            }
            pos = at + p.size();
        } else {
            // The length test keeps the final piece from overlapping what earlier pieces used:
            // "aba" with initial "ab" and final "ba" fails, as 3 < 2 + 2. It also has to come
            // first because the subtraction below would wrap on a shorter text.
            if (text.size() < pos + p.size() ||
                text.compare(text.size() - p.size(), p.size(), p) != 0) {
                return FilterResult::FAIL;
            }
        }
    }
    return FilterResult::PASS;
}

// A linear search, so the set tests that call it cost up to the product of both sets' sizes.
bool member_of(const Asn1Value &v, const std::vector<Asn1Value> &set) {
    for (const auto &m : set) {
        if (attr_value_equal(v, m)) {
            return true;
        }
    }
    return false;
}

FilterResult evaluate_item(const Asn1Value &item, const AttributeLookup &lookup) {
    Asn1Tag kind = item.tag();
    if (kind.tclass != CLASS_CONT) {
        return FilterResult::INVALID;
    }
    if (kind.number == 4) { // present
        Oid id;
        // An implicitly tagged id carries the item's own tag [4], which decode_id refuses, so the
        // OID is then read directly. An explicitly tagged one is constructed and decode_id unwraps
        // it.
        if (!decode_id(item, id)) {
            Oid raw;
            if (item.constructed() || !item.decode_oid(raw) || raw.empty()) {
                return FilterResult::INVALID;
            }
            id = raw;
        }
        return lookup.value(id) ? FilterResult::PASS : FilterResult::FAIL;
    }
    if (kind.number == 1) {
        return substrings(item, lookup);
    }
    Oid id;
    Asn1Value asserted;
    // Kinds 1 and 4 have been dealt with, so whatever remains up to 7 must be an id with a value.
    // This is checked before the lookup: a malformed item is INVALID even when the object lacks
    // the attribute.
    if (kind.number > 7 || !read_assertion(item, id, asserted)) {
        return FilterResult::INVALID;
    }
    const Asn1Value *value = lookup.value(id);
    if (!value) {
        return FilterResult::FAIL;
    }
    auto result = [](bool b) { return b ? FilterResult::PASS : FilterResult::FAIL; };
    switch (kind.number) {
    case 0:
        return result(attr_value_equal(*value, asserted));
    case 2: {
        int c = compare(*value, asserted);
        return c == 2 ? FilterResult::FAIL : result(c >= 0);
    }
    case 3: {
        int c = compare(*value, asserted);
        return c == 2 ? FilterResult::FAIL : result(c <= 0);
    }
    default: {
        std::vector<Asn1Value> have, want;
        // A value that is no set fails for this object only, while an asserted value that is no
        // set is an error in the filter. For value {1, 2, 3} and asserted {2, 4}, subsetOf fails
        // on 4, supersetOf fails on 1 and the intersection passes on 2.
        if (!component_list(*value, have)) {
            return FilterResult::FAIL;
        }
        if (!component_list(asserted, want)) {
            return FilterResult::INVALID;
        }
        if (kind.number == 5) { // subsetOf: every asserted member is in the value
            for (const auto &w : want) {
                if (!member_of(w, have)) {
                    return FilterResult::FAIL;
                }
            }
            return FilterResult::PASS;
        }
        if (kind.number == 6) { // supersetOf: every member of the value is asserted
            for (const auto &h : have) {
                if (!member_of(h, want)) {
                    return FilterResult::FAIL;
                }
            }
            return FilterResult::PASS;
        }
        for (const auto &w : want) { // nonNullSetIntersection
            if (member_of(w, have)) {
                return FilterResult::PASS;
            }
        }
        return FilterResult::FAIL;
    }
    }
}

FilterResult evaluate(const Asn1Value &filter, const AttributeLookup &lookup, int depth,
                      int &items) {
    // The counter is shared by the whole recursion, so it bounds the total number of nodes, while
    // depth bounds the stack used by nesting.
    if (depth > max_filter_depth || ++items > max_filter_items) {
        return FilterResult::INVALID;
    }
    Asn1Tag tag = filter.tag();
    std::vector<Asn1Value> parts;
    if (tag.tclass != CLASS_CONT || !component_list(filter, parts)) {
        return FilterResult::INVALID;
    }
    switch (tag.number) {
    case 8:
        return parts.size() == 1 ? evaluate_item(parts[0], lookup) : FilterResult::INVALID;
    case 9:
    case 10: {
        bool is_and = tag.number == 9;
        // The starting value is also the answer for a node without parts: an empty and passes, an
        // empty or fails.
        FilterResult outcome = is_and ? FilterResult::PASS : FilterResult::FAIL;
        // The loop does not stop once the outcome is settled, so a malformed later part still
        // makes the whole filter INVALID.
        for (const auto &p : parts) {
            FilterResult r = evaluate(p, lookup, depth + 1, items);
            if (r == FilterResult::INVALID) {
                return r;
            }
            if (is_and && r == FilterResult::FAIL) {
                outcome = FilterResult::FAIL;
            } else if (!is_and && r == FilterResult::PASS) {
                outcome = FilterResult::PASS;
            }
        }
        return outcome;
    }
    case 11: {
        if (parts.size() != 1) {
            return FilterResult::INVALID;
        }
        FilterResult r = evaluate(parts[0], lookup, depth + 1, items);
        // INVALID must leave before the inversion, which would otherwise turn it into a pass.
        if (r == FilterResult::INVALID) {
            return r;
        }
        return r == FilterResult::PASS ? FilterResult::FAIL : FilterResult::PASS;
    }
    default:
        return FilterResult::INVALID;
    }
}

} // namespace

namespace {

bool within(const Asn1Value &filter, int depth, std::size_t &nodes, std::string &why) {
    if (depth > max_filter_depth) {
        why = "more than " + std::to_string(max_filter_depth) + " levels";
        return false;
    }
    if (++nodes > static_cast<std::size_t>(max_filter_items)) {
        why = "more than " + std::to_string(max_filter_items) + " items";
        return false;
    }
    Asn1Tag tag = filter.tag();
    if (tag.tclass == CLASS_CONT && tag.number == 8) {
        // The item's whole encoding is measured, its id and headers included, against 4096 + 64 =
        // 4160 bytes, without decoding the item.
        if (filter.encoding().length() > max_filter_value_bytes + 64) {
            why = "an item of more than " + std::to_string(max_filter_value_bytes) + " bytes";
            return false;
        }
        return true;
    }
    if (tag.tclass != CLASS_CONT || tag.number < 9 || tag.number > 11) {
        return true; // not a node: the evaluation refuses it
    }
    // This form of component_list yields the parts before the first unreadable one; the evaluation
    // is what refuses such a node.
    for (const auto &part : component_list(filter)) {
        if (!within(part, depth + 1, nodes, why)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool filter_within_bounds(const Asn1Value &filter, std::size_t &nodes, std::string &why) {
    nodes = 0;
    // Before any of it is taken apart: a wider one would cost its decoding first.
    constexpr std::size_t max_bytes = std::size_t{1} << 20;
    if (filter.encoding().length() > max_bytes) {
        why = "more than " + std::to_string(max_bytes) + " bytes";
        return false;
    }
    // An empty filter is within bounds with 0 nodes. After a failed walk, nodes holds the count
    // reached when it stopped.
    return filter.empty() || within(filter, 0, nodes, why);
}

FilterResult evaluate_filter(const Asn1Value &filter, const AttributeLookup &lookup) {
    if (filter.empty()) {
        return FilterResult::PASS;
    }
    // Counted afresh for each call, so the limit applies to one object's test and not to a whole
    // scoped request.
    int items = 0;
    return evaluate(filter, lookup, 0, items);
}

FilterResult evaluate_filter(const Asn1Value &filter, const ManagedObject &object,
                             const std::vector<Oid> *withheld) {
    ObjectLookup lookup(object, withheld);
    return evaluate_filter(filter, lookup);
}

} // namespace mis
