// Another MIS reached through the agent table: an entry that names no request port of its own
// but a network address ("host:port" in networkSAP) stands for a MIS, to which the emulator
// logs in as a user of that MIS (the settings QX_MIS_PEER_USER and QX_MIS_PEER_PASSWORD_FILE)
// and relays the requests named under the entry's managedDNs.
#pragma once

#include "mis/mo_tree.h"
#include "vqa/scram_client.h"
#include "vqa/wire.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mis {

// The address of the MIS an agent entry stands for; false for an entry of a request port.
bool peer_mis_address(const ManagedObject &entry, std::string &host, std::uint16_t &port);

// The application a MIS names when it logs in to another: what such a session asks came through
// a relay, and is never relayed to a MIS again, so that joined MISs make no loop. A session that
// names it of its own accord only loses the relay to other MISs.
std::string peer_application(const std::string &system_name);
bool is_peer_application(const std::string &application);

// Whether the setting QX_MIS_PEERS (HOST:PORT, comma-separated) names that MIS.
bool peer_named_in_settings(const std::string &host, std::uint16_t port);

struct ServerOptions;

// The test switches of ServerOptions: the kernel's version text.
void apply_test_switches(MoTree &tree, const ServerOptions &options);
// Whether `request` is a creation of an agent-table entry that the switch makes fail (counting
// it down).
bool fails_by_switch(const Message &request, int &failing_creates);

// One login to another MIS, driven by the PDUs that MIS sends.
class PeerLogin {
public:
    enum class Step { more, done, failed };

    // The login request, with the user and password of the settings; false with `error` when
    // they are not set or the password file is not the owner's alone.
    bool start(const std::string &application, qxwire::LoginRequest &request, std::string &error);
    // The next step for a PDU of the other MIS; `answer` is what to send back, if anything.
    Step step(const qxwire::Pdu &pdu, std::optional<qxwire::Control> &answer, std::string &error);

private:
    ScramClient scram_;
};

} // namespace mis
