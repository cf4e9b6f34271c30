// The request-port keys of this process: each MIS session gives one at login, and a request
// port admits a connection only when it proves, for a fresh nonce, that it holds one of them.
// Only the MIS and this process know a key; neither it nor a proof is ever logged.
#pragma once

#include <string>
#include <vector>

namespace port_keys {

inline constexpr std::size_t nonce_size = 32;

// Keeps a key a login gave (a second login replaces nothing: ids are random).
void add(const std::string& id, const std::string& key);
// Forgets a key (its session has ended).
void remove(const std::string& id);
// The ids of the keys held.
std::vector<std::string> ids();
// The key of an id; false when none is held.
bool find(const std::string& id, std::string& key);

// `count` random bytes from the system's generator.
std::string random_bytes(std::size_t count);
// HMAC-SHA-256 of the nonce under the key.
std::string proof(const std::string& key, const std::string& nonce);
// The proof for one port: of the nonce and the port's numeric address ("127.0.0.1:5556") as
// the MIS connected to it, so that a proof a hostile port obtains is good at no other address.
std::string port_proof(const std::string& key, const std::string& nonce,
                       const std::string& address);
// The numeric "address:port" of a socket's own end (local) or of its peer's.
std::string socket_address(int fd, bool local);
// The request-port key of one login, which each side derives and neither sends: the HMAC under
// the user's SCRAM stored key (raw bytes) of a label and the exchange's auth message, made of
// the client's first message without its GS2 header, the server's first message and the
// client's final message without its proof. Empty when a message is malformed.
std::string login_port_key(const std::string& stored_key, const std::string& client_first,
                           const std::string& server_first, const std::string& client_final);
// Compares in constant time.
bool same(const std::string& a, const std::string& b);

} // namespace port_keys
