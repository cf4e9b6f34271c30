// Counts of failed logins and the locks they earn.
#include "mis/login_throttle.h"

#include <algorithm>

namespace mis {

// Keeps failure counts in two tables, one keyed by name and address, one by address alone, and
// turns them into locks. A caller asks locked_for before a try and reports the outcome with failed
// or succeeded; count sets the lock and remaining reads it back. The times passed as now_ms must
// come from one clock. A count starts anew after the forget time, but not while its lock still
// runs.
long LoginThrottle::remaining(Counts& counts, const std::string& key, long now_ms) {
    auto it = counts.find(key);
    if (it == counts.end()) {
        return 0;
    }
    if (now_ms - it->second.last_failure > settings_.forget_ms &&
        now_ms >= it->second.locked_until) {
        counts.erase(it);
        return 0;
    }
    return std::max(0L, it->second.locked_until - now_ms);
}

long LoginThrottle::locked_for(const std::string& user, const std::string& address, long now_ms) {
    return std::max(remaining(pairs_, pair(user, address), now_ms),
                    remaining(addresses_, address, now_ms));
}

void LoginThrottle::count(Counts& counts, const std::string& key, int free_failures,
                          long now_ms) {
    // A key already in the table adds no entry, so no room is made for it.
    if (counts.size() >= settings_.max_entries && !counts.count(key)) {
        // Made-up names fill the table: forget what no lock holds, else the stalest count.
        for (auto it = counts.begin(); it != counts.end();) {
            it = it->second.locked_until <= now_ms ? counts.erase(it) : std::next(it);
        }
        if (counts.size() >= settings_.max_entries) {
            counts.erase(std::min_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                return a.second.last_failure < b.second.last_failure;
            }));
        }
    }
    Count& c = counts[key];
    if (now_ms - c.last_failure > settings_.forget_ms && now_ms >= c.locked_until) {
        c = Count{};
    }
    ++c.failures;
    c.last_failure = now_ms;
    // With the default settings the fifth failure gives over = 0 and a lock of 1000 ms, the sixth
    // 2000 ms; the eleventh would reach 64000 and is cut to 60000.
    int over = c.failures - free_failures;
    if (over >= 0) {
        long lock = settings_.first_lock_ms;
        for (int i = 0; i < over && lock < settings_.max_lock_ms; ++i) {
            lock *= 2;
        }
        c.locked_until = now_ms + std::min(lock, settings_.max_lock_ms);
    }
}

void LoginThrottle::failed(const std::string& user, const std::string& address, bool known,
                           long now_ms) {
    count(pairs_, pair(user, address), settings_.free_failures, now_ms);
    if (known) {
        count(addresses_, address, settings_.free_failures * settings_.address_factor, now_ms);
    }
}

void LoginThrottle::succeeded(const std::string& user, const std::string& address) {
    pairs_.erase(pair(user, address));
}

} // namespace mis
