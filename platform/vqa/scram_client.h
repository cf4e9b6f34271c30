// The client side of the login's SASL exchange (SCRAM-SHA-256): the password stays in this
// process; the MIS sees a salted proof and proves in turn that it holds the user's key.
#pragma once

#include <memory>
#include <string>

struct ScramClientState;

class ScramClient {
public:
    ScramClient();
    ~ScramClient();
    ScramClient(const ScramClient&) = delete;
    ScramClient& operator=(const ScramClient&) = delete;

    static constexpr const char* mechanism = "SCRAM-SHA-256";

    // The client's first message for `user`; false with `error`.
    bool start(const std::string& user, const std::string& password, std::string& first,
               std::string& error);
    // The client's final message for the server's first one.
    bool respond(const std::string& server_first, std::string& final_message, std::string& error);
    // Checks the server's final message: false when the MIS did not prove the user's key.
    bool verify(const std::string& server_final, std::string& error);
    // The session's request-port key, derived from the exchange once verify has passed (empty
    // before): the MIS derives the same from the user's stored key, so it never crosses the wire.
    std::string port_key() const;

private:
    std::unique_ptr<ScramClientState> state_;
};
