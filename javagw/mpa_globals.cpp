// The gateway's globals and its agent-table entry on the MIS.
#include "mpa_globals.h"
#include "torq_thread.h"

#include "toolkit/agent_entry.h"
#include "torq_agent.h"
#include "vqa/image.h"
#include "vqa/platform.h"

#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace javagw {

Debug torq_msg("torq_msg", false, stderr);
DebugI18n torq_remote("torq_remote", false, stderr);
DebugI18n torq_thread("torq_thread", false, stderr);
DebugI18n torq_debug("torq_debug", false, stderr);
TorqErrorChannel torq_error("torq_error", true, stderr);

const Oid MPAGlobals::object_class_oid("2.9.3.2.7.65");
const Oid MPAGlobals::nb_oid("2.9.3.2.7.63");
const Oid MPAGlobals::allo_oid("2.9.3.2.7.50");
const Oid MPAGlobals::pkg_oid("2.9.3.2.7.66");
const Oid MPAGlobals::attribute_value_change_oid("2.9.3.2.10.1");
const Oid MPAGlobals::object_creation_oid("2.9.3.2.10.6");
const Oid MPAGlobals::object_deletion_oid("2.9.3.2.10.7");

// Defined after the channels and identifiers above, so within this file those are constructed
// first. The constructor sets only the table type; the rest of the working state is set by init().
MPAGlobals globals;

MPAGlobals::MPAGlobals() : agent_table_type("TORQ") {}

// Copies at most HOST_BUFFER - 1 bytes and terminates the result in every case. False means the
// text was cut; a null text counts as empty, so it gives an empty buffer and true.
bool copy_host(char (&buffer)[HOST_BUFFER], const char* text) {
    const std::size_t n = text ? std::strlen(text) : 0;
    const std::size_t kept = n < HOST_BUFFER - 1 ? n : HOST_BUFFER - 1;
    // Skips the copy for a null text, since memcpy may not be given a null pointer even for zero
    // bytes.
    if (kept)
        std::memcpy(buffer, text, kept);
    buffer[kept] = '\0';
    return kept == n;
}

// May run more than once: each run puts the members set here back to their starting values,
// including an agent_table_type changed since, but keeps an existing response_control.
void MPAGlobals::init() {
    ace_ptr = nullptr;
    mis_address = Address();
    agent_repository = nullptr;
    refresh_pending = 0;
    agent_table_type = DataUnit("TORQ");
    // gethostname need not terminate a name it cuts, so the buffer starts zeroed and its last byte
    // is withheld from the call.
    char host[HOST_BUFFER] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    copy_host(local_host, host);
    // One response queue for the whole process, kept across repeated initialisations.
    if (!response_control)
        response_control = new ResponseControl(5000, 1);
    TORQ::encode_statics();
}

// Builds the label and value texts of the entry, used both to create it and to rewrite an existing
// one. Neither mis_host nor host may be null, as both become strings. With host gw1 and port 5555,
// agentAddressInfo is {,,,gw1:5555} and networkSAP is gw1:5555.
std::vector<EntryAttribute> agent_entry_attributes(const char* mis_host, const char* host,
                                                   int port) {
    const std::string host_port = std::string(host) + ":" + std::to_string(port);
    const std::string table_type(reinterpret_cast<const char*>(globals.agent_table_type.data()),
                                 globals.agent_table_type.length());
    // The root's naming attribute by its identifier: the bare label agentTableType names the
    // agent table's own attribute in this system's registry.
    const std::string dns = "{ { {{\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":systemId,\"" +
                            std::string(mis_host) + "\"}} , {{" +
                            TORQ::root_naming_attr_oid.dotted() + ", \"" + table_type + "\"}}} }";
    return {
        {"\"RU VIR\":agentAddressInfo", "{,,," + host_port + "}"},
        {"\"RU VIR\":agentAddressTag", "8"},
        {"\"RU VIR\":managedDNs", dns},
        {"\"RU VIR\":applicationEntityTitle", "objectIdentifier : { 1 1 1 1 } "},
        {"\"RU VIR\":mpaAddressInfo",
         "mpaAddress:{ \"" + std::string(host) + "\", " + std::to_string(port) + " }"},
        {"\"RU VIR\":networkSAP", host_port},
        {"\"RU VIR\":presentationSelector", ""},
        {"\"RU VIR\":sessionSelector", ""},
        {"\"RU VIR\":transportSelector", ""},
        {"\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":administrativeState", "unlocked"},
        {"\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":operationalState", "enabled"},
    };
}

// True means the entry exists on return, whether found or created; false means that boot, setting
// an attribute or the creation failed.
bool create_fdn_table_entry(const DataUnit& mis_host, int port) {
    Image entry(DataUnit("agentTableType=\"CMIP\"/agentId=\"qx_javagw\""), DataUnit("cmipAgent"),
                Platform::def_platform);
    if (entry.boot() != 1) {
        torq_debug.print(107, "Boot failed. Reason = %s\n", entry.get_error_string());
        return false;
    }
    const std::string mis(reinterpret_cast<const char*>(mis_host.data()), mis_host.length());
    const std::string host = MT_agent_entry_host();
    if (entry.exists()) {
        // Its own entry from a run on another port or host: the MIS is to route here now.
        std::vector<std::pair<std::string, std::string>> wanted;
        for (const EntryAttribute& a : agent_entry_attributes(mis.c_str(), host.c_str(), port))
            wanted.emplace_back(a.label, a.value);
        std::string said;
        // An unchanged address is only a debug message. Any other outcome puts the text from said
        // on the error channel, and the function still returns true.
        if (MT_rewrite_agent_address(entry, wanted, said) == MT_AddressRewrite::same)
            torq_debug.print(108, "fdn table entry already exists, this is ok\n");
        else
            torq_error.print("qx_javagw: %s\n", said.c_str());
        return true;
    }
    // The attributes are set on the image before create(), so one refused value ends the function
    // with no creation attempted.
    for (const EntryAttribute& a : agent_entry_attributes(mis.c_str(), host.c_str(), port)) {
        if (!entry.set_str(DataUnit(a.label), DataUnit(a.value), DataUnit(), 0))
            return false;
    }
    if (!entry.create()) {
        torq_debug.print(109, "Create failed. Reason = %s\n", entry.get_error_string());
        return false;
    }
    return true;
}

} // namespace javagw
