// Failed logins counted per user name and client address together, and per address for the
// names that exist: after a few, further tries of that name from that address (or of any name
// from an address guessing at real users) are refused for a time that doubles with each further
// failure, so that passwords cannot be guessed online at the speed of the network, while a
// stranger's failures elsewhere, or of made-up names, lock nobody else out.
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
    int address_factor = 4;          // an address is locked after this many times the free ones
};

class LoginThrottle {
public:
    explicit LoginThrottle(LoginThrottleSettings settings = {}) : settings_(settings) {}

    // Milliseconds until `user` may try again from `address` (0: now).
    long locked_for(const std::string& user, const std::string& address, long now_ms);
    // A failed proof: counts for the name from the address, and for the address when the name
    // is a user's (`known`).
    void failed(const std::string& user, const std::string& address, bool known, long now_ms);
    // A proven login: the count of the name from the address starts again (the address's
    // stays: a user of one's own does not clear the tries made on others from the same place).
    void succeeded(const std::string& user, const std::string& address);

private:
    struct Count {
        int failures = 0;
        long last_failure = 0;
        long locked_until = 0;
    };
    using Counts = std::unordered_map<std::string, Count>;
    long remaining(Counts& counts, const std::string& key, long now_ms);
    void count(Counts& counts, const std::string& key, int free_failures, long now_ms);
    static std::string pair(const std::string& user, const std::string& address) {
        return user + '\n' + address;
    }

    LoginThrottleSettings settings_;
    Counts pairs_, addresses_;
};

} // namespace mis
