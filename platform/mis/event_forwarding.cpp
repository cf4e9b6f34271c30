/*
 * Works out which addresses an event is forwarded to, and whether a create or set request carries
 * an unusable filter. The target search tests the event against the filter of each unlocked
 * discriminator, then matches the identifiers in its destination with the titles of the agent
 * entries. The request check digs the filter out of the attribute or modification list and
 * evaluates it with no object behind it. Neither keeps state between calls.
 */
#include "mis/event_forwarding.h"

#include "mis/cmis_request.h"
#include "mis/mis_names.h"
#include "mis/peer_mis.h"

#include <algorithm>

namespace mis {

const Oid efd_class("2.9.3.2.3.4");
const Oid discriminator_construct_attr("2.9.3.2.7.56");
const Oid destination_attr("2.9.3.2.7.55");

namespace {

// Answers each lookup with null, so that a filter can be evaluated for its form alone.
class NoValues : public AttributeLookup {
public:
    const Asn1Value *value(const Oid &) const override { return nullptr; }
};

// Appends to out without clearing it and keeps duplicates. Primitive parts that do not decode as
// an identifier are passed over, and parts more than eight levels down are ignored, which bounds
// the recursion.
void oids_in(const Asn1Value &v, std::vector<Oid> &out, int depth) {
    if (depth > 8) {
        return;
    }
    if (v.constructed()) {
        for (const auto &c : component_list(v)) {
            oids_in(c, out, depth + 1);
        }
        return;
    }
    Oid oid;
    if (v.decode_oid(oid)) {
        out.push_back(oid);
    }
}

// A missing state counts as unlocked; one that is present but does not decode as an integer counts
// as locked.
bool unlocked(const ManagedObject &mo) {
    const Asn1Value *state = mo.find(names::administrative_state);
    std::int32_t n = 1;
    return !state || (state->decode_int(n) && n == 1);
}

// An attribute value (create) or modification (set) of discriminatorConstruct, at whatever
// depth the list puts it: its value is the last part beside the identifier.
bool bad_construct_in(const Asn1Value &v, int depth) {
    if (depth > 4 || !v.constructed()) {
        return false;
    }
    const NoValues none;
    auto parts = component_list(v);
    // Stops one short of the end, so an identifier with nothing after it is not judged: for the
    // parts [id] the loop body never runs.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        Oid id;
        if (decode_id(parts[i], id) && id == discriminator_construct_attr) {
            std::size_t nodes = 0;
            std::string why;
            // The bounds come first, so a filter beyond them is refused without being evaluated.
            // Of the evaluation only INVALID matters, since a mere mismatch says nothing against
            // the form.
            return !filter_within_bounds(parts.back(), nodes, why) ||
                   evaluate_filter(parts.back(), none) == FilterResult::INVALID;
        }
    }
    for (const auto &p : parts) {
        if (bad_construct_in(p, depth + 1)) {
            return true;
        }
    }
    return false;
}

} // namespace

bool bad_discriminator_construct(const Message &request) {
    if (request.type() != CREATE_REQ && request.type() != SET_REQ) {
        return false;
    }
    const auto &list = request.type() == SET_REQ ? request.mod_list() : request.attr_list();
    // Only a list whose bytes hold the identifier's octets can name the attribute (identifiers
    // are compared by their octets, which have one form): most lists need no walk.
    if (list.encoding().view().find(discriminator_construct_attr.octets().view()) ==
        std::string_view::npos) {
        return false;
    }
    return bad_construct_in(list, 0);
}

std::vector<std::pair<std::string, std::uint16_t>> forwarding_targets(
    const MoTree &tree, const AttributeLookup &event) {
    std::vector<std::pair<std::string, std::uint16_t>> out;
    for (const ManagedObject *efd : tree.of_class(efd_class)) {
        if (!unlocked(*efd)) {
            continue;
        }
        const Asn1Value *construct = efd->find(discriminator_construct_attr);
        const Asn1Value *destination = efd->find(destination_attr);
        // Without a construct every event passes; with one, any result but PASS, INVALID included,
        // forwards nothing.
        if (!destination ||
            (construct && evaluate_filter(*construct, event) != FilterResult::PASS)) {
            continue;
        }
        std::vector<Oid> titles;
        oids_in(*destination, titles, 0);
        for (const ManagedObject *entry : tree.of_class(names::cmip_agent_class)) {
            const Asn1Value *aet = entry->find(names::application_entity_title);
            std::vector<Oid> own;
            if (aet) {
                oids_in(*aet, own, 0);
            }
            std::pair<std::string, std::uint16_t> address;
            // One shared title is enough: own {B} matches titles {A, B}. An entry without a title
            // leaves own empty, which none_of reports as true, so it is skipped before its address
            // is read.
            if (std::none_of(own.begin(), own.end(),
                             [&](const Oid &o) {
                                 return std::find(titles.begin(), titles.end(), o) !=
                                        titles.end();
                             }) ||
                !peer_mis_address(*entry, address.first, address.second)) {
                continue;
            }
            // Several discriminators or entries may lead to the same address, which must get the
            // event once.
            if (std::find(out.begin(), out.end(), address) == out.end()) {
                out.push_back(address);
            }
        }
    }
    return out;
}

} // namespace mis
