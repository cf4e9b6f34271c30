// A daemon's own agent-table entry on the MIS: when the entry it finds at start-up names another
// address (the daemon was started on another port or host), its address attributes are written
// again, so that the MIS routes the requests to where the daemon now listens.
#pragma once

#include "vqa/image.h"

#include <string>
#include <utility>
#include <vector>

// The host a daemon's agent entry names: the address its request port is bound to when one is
// set (QX_MPA_BIND), since the host's name may resolve to another local address that nothing
// listens on (127.0.1.1 on many hosts); this host's name when the port listens everywhere.
std::string MT_agent_entry_host();

enum class MT_AddressRewrite { same, rewritten, refused };

// `entry` is booted and exists; `attributes` are the entry's attributes as the daemon writes them
// at its creation (label, value notation). The address attributes among them (agentAddressInfo,
// mpaAddressInfo, networkSAP) that differ from the entry's are stored, and only those. The MIS
// lets only the user who created an entry set it, so another user's entry is refused and stays
// as it is. `said` is the line for the operator: the old and new address, or why it was refused.
MT_AddressRewrite
MT_rewrite_agent_address(Image& entry,
                         const std::vector<std::pair<std::string, std::string>>& attributes,
                         std::string& said);
