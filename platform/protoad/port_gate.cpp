// The request port's admission: a new connection gets a fresh nonce and the ids of this
// process's port keys; it is admitted when its first PDU is a portHello whose proof is the
// HMAC of that nonce under one of those keys, which only the MIS that gave the key can make.
#include "protoad/protoad.h"

#include "vqa/installation.h"
#include "vqa/port_keys.h"

#include <map>
#include <memory>

MessageSAP::Gate request_port_gate(MessageSAP& sap) {
    // Per connection: the nonce it was given and the address it reached this port at.
    auto nonces = std::make_shared<std::map<int, std::pair<std::string, std::string>>>();
    MessageSAP::Gate gate;
    gate.on_accept = [nonces, &sap](int conn) -> qxwire::Control {
        qxwire::PortChallenge challenge;
        challenge.nonce = port_keys::random_bytes(port_keys::nonce_size);
        challenge.key_ids = port_keys::ids();
        (*nonces)[conn] = {challenge.nonce, sap.local_address(conn)};
        return challenge;
    };
    gate.check = [nonces](const qxwire::Pdu& pdu, int conn) {
        auto it = nonces->find(conn);
        if (it == nonces->end())
            return false;
        auto [nonce, address] = std::move(it->second);
        nonces->erase(it);
        const auto* hello =
            pdu.is_message() ? nullptr : std::get_if<qxwire::PortHello>(&pdu.control);
        std::string key;
        if (!hello || !port_keys::find(hello->key_id, key))
            return false;
        return port_keys::same(hello->proof, port_keys::port_proof(key, nonce, address));
    };
    gate.on_drop = [nonces](int conn) { nonces->erase(conn); };
    return gate;
}

std::string request_port_bind_address() {
    const char* text = Installation::getenv("QX_MPA_BIND");
    return text && *text ? text : "0.0.0.0";
}
