// The emulator's users: one line per user, "name:keys:Feature,Feature", the keys SCRAM-SHA-256's
// salted keys "SCRAM-SHA-256$ITERATIONS$SALT$STOREDKEY$SERVERKEY" (base64). Passwords never
// stand in the file, in logs or in memory longer than the derivation of the keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mis {

struct UserEntry {
    std::string name;
    std::string hash; // the keys field as written
    std::vector<std::string> features;
    unsigned iterations = 0;
    std::string salt;       // base64
    std::string stored_key; // base64
    std::string server_key; // base64
};

// Iterations of the password-to-key derivation: enough to slow a guesser down, few enough
// that a login stays cheap for a single-threaded server.
inline constexpr unsigned scram_iterations = 4096;
// A users file is at most this long.
inline constexpr std::size_t max_users_file = 4u << 20;

class UsersFile {
public:
    // Reads the file; false with `error` (file and line) when it cannot be read, others may
    // read or write it, it is too long, or a line is malformed or holds a password hash of an
    // older release (the error says how to add the user again). A missing file is an error
    // too: nobody could log in.
    bool load(const std::string &path, std::string &error);

    // The user when the password gives its stored key; null otherwise.
    const UserEntry *check(std::string_view user, std::string_view password) const;
    const UserEntry *find(std::string_view user) const;

    // Adds the user or replaces its line, hashing the password with a fresh salt; the file is
    // rewritten whole (mode 0600) and renamed into place.
    // `replaced`, when given, says whether the user had a line already.
    static bool add_user(const std::string &path, std::string_view user, std::string_view password,
                         const std::vector<std::string> &features, std::string &error,
                         bool *replaced = nullptr);

    // The features the MIS and the programs grant by name.
    static const std::vector<std::string> &known_features();
    // False with `error` naming the first feature not among the known ones and listing them: a
    // misspelt feature would otherwise be granted to nobody, silently.
    static bool check_features(const std::vector<std::string> &features, std::string &error);

    // A user name: letters, digits, '_', '-', '.'.
    static bool valid_name(std::string_view name);

private:
    std::vector<UserEntry> users_;
};

// SCRAM-SHA-256's stored and server keys (base64) of a password, salt and iteration count.
bool scram_keys(std::string_view password, unsigned iterations, const std::string &salt,
                std::string &stored_key, std::string &server_key);

} // namespace mis
