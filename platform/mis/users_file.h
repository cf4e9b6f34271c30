// The emulator's users: one line per user, "name:hash:Feature,Feature", the hash a crypt(3)
// SHA-512 hash. Passwords never stand in the file, in logs or in memory longer than a check.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mis {

struct UserEntry {
    std::string name;
    std::string hash;
    std::vector<std::string> features;
};

class UsersFile {
public:
    // Reads the file; false with `error` (file and line) when it cannot be read or a line is
    // malformed. A missing file is an error too: nobody could log in.
    bool load(const std::string &path, std::string &error);

    // The user when the password matches its hash; null otherwise.
    const UserEntry *check(std::string_view user, std::string_view password) const;
    const UserEntry *find(std::string_view user) const;

    // Adds the user or replaces its line, hashing the password with a fresh salt; the file is
    // rewritten whole (mode 0600) and renamed into place.
    static bool add_user(const std::string &path, std::string_view user, std::string_view password,
                         const std::vector<std::string> &features, std::string &error);

    // A user name: letters, digits, '_', '-', '.'.
    static bool valid_name(std::string_view name);

private:
    std::vector<UserEntry> users_;
};

} // namespace mis
