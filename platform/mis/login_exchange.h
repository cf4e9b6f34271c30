// One login's SCRAM-SHA-256 exchange on the emulator's side: the client's first message, the
// server's challenge (the user's salt and iterations), the client's proof checked against the
// stored key, and the server's own proof. An unknown user gets a challenge like any other, so
// that the exchange does not tell which names exist.
#pragma once

#include "mis/users_file.h"

#include <memory>
#include <string>

namespace mis {

struct LoginExchangeState;

class LoginExchange {
public:
    // `secret`: random bytes kept with the users file (load_secret), from which unknown users'
    // salts are made, so that they stay across restarts as real users' do.
    LoginExchange(const UsersFile& users, const std::string& secret);
    ~LoginExchange();
    LoginExchange(const LoginExchange&) = delete;
    LoginExchange& operator=(const LoginExchange&) = delete;

    // The server's first message for the client's; false with `error` for a malformed one or
    // an other mechanism than SCRAM-SHA-256, a GS2 header asking for channel binding, a SASL
    // name that is not `user` or an authorization identity other than it.
    bool start(const std::string& mechanism, const std::string& user,
               const std::string& client_first, std::string& server_first, std::string& error);
    // The user once the client's final message proves the password; `server_final` then
    // holds the server's proof. Null otherwise.
    const UserEntry* finish(const std::string& client_final, std::string& server_final,
                            std::string& error);
    // The session's request-port key once finish has passed: derived from the user's stored
    // key and the exchange, as the client derives it (port_keys::login_port_key).
    const std::string& port_key() const;

    // The secret kept beside the users file in USERS.secret (mode 0600), made on first use.
    static constexpr std::size_t secret_size = 32;
    static bool load_secret(const std::string& users_path, std::string& secret, std::string& error);

private:
    std::unique_ptr<LoginExchangeState> state_;
};

} // namespace mis
