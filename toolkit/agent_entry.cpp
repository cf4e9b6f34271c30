// Rewriting the address of a daemon's own agent-table entry.
#include "agent_entry.h"

#include "protoad/protoad.h"

#include <unistd.h>

namespace {

// Brings the addresses in a daemon's agent-table entry into line with those the daemon would
// write. MT_rewrite_agent_address picks the address attributes by label, tries each wanted value
// on a copy of the entry, stages the differing ones on the entry itself and then stores it,
// leaving the operator's line in said. MT_agent_entry_host works out a host name from the bind
// address or the system. A label counts when it is bare or follows a colon: networkSAP and
// X:networkSAP match, XnetworkSAP does not.
bool is_address_attribute(const std::string& label) {
    for (const char* name : {"agentAddressInfo", "mpaAddressInfo", "networkSAP"}) {
        const std::string n(name);
        if (label == n || (label.size() > n.size() &&
                           label.compare(label.size() - n.size() - 1, n.size() + 1, ":" + n) == 0))
            return true;
    }
    return false;
}

} // namespace

std::string MT_agent_entry_host() {
    const std::string bind = request_port_bind_address();
    if (bind != "0.0.0.0" && bind != "::" && !bind.empty())
        return bind;
    char name[256] = {};
    // The size passed keeps the last byte of the zeroed buffer out of reach, so a name cut short
    // still ends in a null.
    if (gethostname(name, sizeof name - 1) != 0 || !name[0])
        return "localhost";
    return name;
}

MT_AddressRewrite
MT_rewrite_agent_address(Image& entry,
                         const std::vector<std::pair<std::string, std::string>>& attributes,
                         std::string& said) {
    said.clear();
    std::string old_address, new_address;
    // The wanted values read through the attributes' syntaxes on a copy, so that the entry
    // stages only what differs.
    Image wanted(entry);
    std::vector<std::pair<std::string, std::string>> changed;
    for (const auto& [label, value] : attributes) {
        if (!is_address_attribute(label))
            continue;
        if (label.find("networkSAP") != std::string::npos) {
            // Read before anything is staged on the entry, so the messages below still show the
            // address it held.
            old_address = entry.get_str(DataUnit(label)).str();
            new_address = value;
        }
        if (!wanted.set_str(DataUnit(label), DataUnit(value), REPLACE)) {
            said = "the address attribute " + label +
                   " cannot be written: " + wanted.get_error_string();
            return MT_AddressRewrite::refused;
        }
        // Both sides are compared as parsed values, so another notation of the same value is no
        // change; an attribute the entry lacks counts as changed.
        const Morf now = entry.get_raw(DataUnit(label)), then = wanted.get_raw(DataUnit(label));
        if (!now.has_value() || !(now.get_value() == then.get_value()))
            changed.emplace_back(label, value);
    }
    if (changed.empty())
        return MT_AddressRewrite::same;
    const std::string name = entry.get_objname().str();
    for (const auto& [label, value] : changed)
        if (!entry.set_str(DataUnit(label), DataUnit(value), REPLACE)) {
            said = "the agent-table entry " + name +
                   " cannot be given its new address: " + entry.get_error_string();
            return MT_AddressRewrite::refused;
        }
    if (!entry.store()) {
        said = "the agent-table entry " + name + " names " + old_address +
               " and cannot be rewritten (another user's entry?): " + entry.get_error_string() +
               "; requests through the MIS go to " + old_address;
        return MT_AddressRewrite::refused;
    }
    said =
        "the agent-table entry " + name + " named " + old_address + ": rewritten to " + new_address;
    return MT_AddressRewrite::rewritten;
}
