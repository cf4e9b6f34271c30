// Failed logins counted per user name and per client address: after a few, further tries of
// that name or from that address are refused for a time that doubles with each further failure,
// so that passwords cannot be guessed online at the speed of the network.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

namespace mis {

struct LoginThrottleSettings {
    int free_failures = 5;           // failures before the first lock
    long first_lock_ms = 1000;       // the first lock; each further failure doubles it
    long max_lock_ms = 60000;        // up to this
    long forget_ms = 600000;         // a count no failure has added to for this long is forgotten
    std::size_t max_entries = 10000; // per kind: names and addresses an attacker makes up
};

class LoginThrottle {
public:
    explicit LoginThrottle(LoginThrottleSettings settings = {}) : settings_(settings) {}

    // Milliseconds until `user` or `address` may try again (0: now).
    long locked_for(const std::string& user, const std::string& address, long now_ms);
    // A failed proof: counts for both.
    void failed(const std::string& user, const std::string& address, long now_ms);
    // A proven login: the user's count starts again (the address's stays: a user of one's own
    // does not clear the tries made on others from the same place).
    void succeeded(const std::string& user);

private:
    struct Count {
        int failures = 0;
        long last_failure = 0;
        long locked_until = 0;
    };
    using Counts = std::unordered_map<std::string, Count>;
    long remaining(Counts& counts, const std::string& key, long now_ms);
    void count(Counts& counts, const std::string& key, long now_ms);

    LoginThrottleSettings settings_;
    Counts users_, addresses_;
};

} // namespace mis
