// Event-forwarding discriminators: an object of the class eventForwardingDiscriminator whose
// administrativeState is unlocked sends the events that pass its discriminatorConstruct to its
// destination, the MIS of the agent-table entry whose applicationEntityTitle the destination
// names (its networkSAP, peer_mis.h).
#pragma once

#include "mis/cmis_filter.h"
#include "mis/mo_tree.h"
#include "vqa/message.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace mis {

extern const Oid efd_class;
extern const Oid discriminator_construct_attr;
extern const Oid destination_attr;

// Whether a create or set of a discriminatorConstruct gives a value that is not a filter.
bool bad_discriminator_construct(const Message &request);

// The addresses of the MISs an event goes to, one each.
std::vector<std::pair<std::string, std::uint16_t>> forwarding_targets(const MoTree &tree,
                                                                      const AttributeLookup &event);

} // namespace mis
