// Users and their hashed passwords, read from and written to the users file.
#include "mis/users_file.h"

#include "mis/mis_guard.h"

#include <fcntl.h>
#include <gsasl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace mis {

namespace {

// Cuts the line at its first two colons: "ann:KEYS:Get, Set" gives name "ann", hash "KEYS" and
// features "Get" and "Set". The feature part may be missing, and further colons stay inside it.
// The hash only has to be non-empty here; its format is left to parse_keys, so add_user can also
// recognise a line whose keys load would refuse.
bool parse_line(const std::string &line, UserEntry &out) {
    auto first = line.find(':');
    if (first == std::string::npos) {
        return false;
    }
    auto second = line.find(':', first + 1);
    out.name = line.substr(0, first);
    // With "ann:KEY:Get" the colons are at 3 and 7, so the length is 7 - 3 - 1 = 3. Without a
    // second colon the hash runs to the end of the line.
    out.hash = line.substr(first + 1,
                           second == std::string::npos ? std::string::npos : second - first - 1);
    out.features.clear();
    if (second != std::string::npos) {
        std::stringstream list(line.substr(second + 1));
        std::string f;
        while (std::getline(list, f, ',')) {
            while (!f.empty() && std::isspace(static_cast<unsigned char>(f.back()))) {
                f.pop_back();
            }
            while (!f.empty() && std::isspace(static_cast<unsigned char>(f.front()))) {
                f.erase(0, 1);
            }
            // Empty items, as in "Get,,Set", are dropped rather than refused.
            if (!f.empty()) {
                out.features.push_back(f);
            }
        }
    }
    return UsersFile::valid_name(out.name) && !out.hash.empty();
}

constexpr std::string_view scram_prefix = "SCRAM-SHA-256$";

// Looks at the characters only, not at length or padding. The salt is really decoded in check,
// which refuses the login if that fails.
bool base64_text(const std::string &s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') {
            return false;
        }
    }
    return true;
}

// "SCRAM-SHA-256$ITER$SALT$STORED$SERVER" into the entry.
bool parse_keys(UserEntry &e) {
    if (e.hash.compare(0, scram_prefix.size(), scram_prefix) != 0) {
        return false;
    }
    std::vector<std::string> parts;
    std::stringstream rest(e.hash.substr(scram_prefix.size()));
    std::string part;
    while (std::getline(rest, part, '$')) {
        parts.push_back(part);
    }
    // At most seven digits, so the largest count is 9999999: together with the digit check below,
    // this keeps std::stoul from throwing and the cast from losing bits.
    if (parts.size() != 4 || parts[0].empty() || parts[0].size() > 7) {
        return false;
    }
    for (char c : parts[0]) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    e.iterations = static_cast<unsigned>(std::stoul(parts[0]));
    e.salt = parts[1];
    e.stored_key = parts[2];
    e.server_key = parts[3];
    return e.iterations > 0 && base64_text(e.salt) && base64_text(e.stored_key) &&
           base64_text(e.server_key);
}

// The library allocates the output, so it is copied and then released with gsasl_free. Failure
// gives an empty string, which scram_keys tests for.
std::string base64(const char *data, std::size_t length) {
    char *out = nullptr;
    std::size_t n = 0;
    if (gsasl_base64_to(data, length, &out, &n) != GSASL_OK) {
        return {};
    }
    std::string s(out, n);
    gsasl_free(out);
    return s;
}

// The decoded bytes may include zeros, hence the assign with an explicit length. On failure out is
// left as it was.
bool decode_base64(const std::string &text, std::string &out) {
    char *data = nullptr;
    std::size_t n = 0;
    if (gsasl_base64_from(text.data(), text.size(), &data, &n) != GSASL_OK) {
        return false;
    }
    out.assign(data, n);
    gsasl_free(data);
    return true;
}

std::string join(const std::vector<std::string> &items) {
    std::string out;
    for (const auto &i : items) {
        out += (out.empty() ? "" : ",") + i;
    }
    return out;
}

} // namespace

// The allowed characters leave out ':', ',', '#' and white space, so a name can neither break the
// line format nor turn its line into a comment. Feature names given to add_user pass the same
// test.
bool UsersFile::valid_name(std::string_view name) {
    if (name.empty() || name.size() > 64) {
        return false;
    }
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// All or nothing: entries gather in a local list and replace users_ only after the last line has
// parsed, so a failed load keeps the previous users. A successful one ends the pointers handed out
// earlier by find and check.
bool UsersFile::load(const std::string &path, std::string &error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = path + ": not a regular file";
        return false;
    }
    // Any permission bit for group or others refuses the file: 0640 & 0077 is 0040, while 0600
    // leaves 0.
    if (st.st_mode & 0077) {
        ::close(fd);
        error = path + ": others may read or change it; make it the owner's alone (chmod 600)";
        return false;
    }
    std::string text;
    char piece[16384];
    for (;;) {
        ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(piece, static_cast<std::size_t>(n));
        if (text.size() > max_users_file) {
            ::close(fd);
            error = path + ": longer than " + std::to_string(max_users_file) + " bytes";
            return false;
        }
    }
    ::close(fd);
    std::stringstream in(text);
    std::vector<UserEntry> users;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the number in an error matches what an editor
        // shows.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        UserEntry entry;
        if (!parse_line(line, entry)) {
            error = path + ":" + std::to_string(number) + ": not a \"name:keys:features\" line";
            return false;
        }
        if (!parse_keys(entry)) {
            // A leading '$' marks the older hash format. The message repeats the user's features
            // in the suggested command, so that adding the user again keeps them.
            if (!entry.hash.empty() && entry.hash[0] == '$') {
                error = path + ":" + std::to_string(number) + ": user \"" + entry.name +
                        "\" has a password hash of an older release, which cannot serve the "
                        "login without passwords on the wire; add the user again with "
                        "qx_mgmtsrv -users " + path + " -adduser " + entry.name +
                        (entry.features.empty() ? std::string() : " -features " + join(entry.features));
            } else {
                error = path + ":" + std::to_string(number) + ": malformed keys of user \"" +
                        entry.name + "\"";
            }
            return false;
        }
        users.push_back(std::move(entry));
    }
    users_ = std::move(users);
    return true;
}

// The first match wins if a name occurs twice, since load does not refuse duplicates. The result
// points into users_.
const UserEntry *UsersFile::find(std::string_view user) const {
    for (const auto &u : users_) {
        if (u.name == user) {
            return &u;
        }
    }
    return nullptr;
}

// Takes the salt as raw bytes and returns both keys as base64 text. The password reaches the
// library as a C string, which would end at a zero byte; that is why check and add_user refuse
// such passwords beforehand.
bool scram_keys(std::string_view password, unsigned iterations, const std::string &salt,
                std::string &stored_key, std::string &server_key) {
    std::string pw(password);
    char salted[GSASL_HASH_MAX_SIZE], client[GSASL_HASH_MAX_SIZE], server[GSASL_HASH_MAX_SIZE],
        stored[GSASL_HASH_MAX_SIZE];
    int rc = gsasl_scram_secrets_from_password(GSASL_HASH_SHA256, pw.c_str(), iterations,
                                               salt.data(), salt.size(), salted, client, server,
                                               stored);
    // Wiped before rc is looked at, so the failure path is covered too. explicit_bzero is used
    // because a plain memset of buffers about to die may be optimised away.
    explicit_bzero(pw.data(), pw.size());
    explicit_bzero(salted, sizeof salted);
    explicit_bzero(client, sizeof client);
    if (rc != GSASL_OK) {
        return false;
    }
    stored_key = base64(stored, GSASL_HASH_SHA256_SIZE);
    server_key = base64(server, GSASL_HASH_SHA256_SIZE);
    return !stored_key.empty() && !server_key.empty();
}

// Derives the keys again with the user's own salt and iteration count and compares the stored key
// as base64 text. An unknown user and a wrong password both give nullptr.
const UserEntry *UsersFile::check(std::string_view user, std::string_view password) const {
    const UserEntry *entry = find(user);
    std::string salt, stored, server;
    // The order matters: entry is tested before it is dereferenced, and the salt is decoded before
    // scram_keys uses it.
    if (!entry || password.empty() || password.find('\0') != std::string_view::npos ||
        !decode_base64(entry->salt, salt) ||
        !scram_keys(password, entry->iterations, salt, stored, server)) {
        return nullptr;
    }
    return stored == entry->stored_key ? entry : nullptr;
}

const std::vector<std::string> &UsersFile::known_features() {
    static const std::vector<std::string> names{
        "Get",           "Set",
        "Connect",       "Disconnect",
        "CreateObjects", "ModifyCoordinates",
        "ModifyDescrAgentTypeStatus", "ModifyBackgroundImage",
        alarm_manager_feature};
    return names;
}

// Compares exactly, including case, and stops at the first unknown name. add_user checks only the
// form of feature names, not whether they are known.
bool UsersFile::check_features(const std::vector<std::string> &features, std::string &error) {
    const auto &known = known_features();
    for (const auto &f : features) {
        if (std::find(known.begin(), known.end(), f) == known.end()) {
            error = "unknown feature \"" + f + "\"; the features are " + join(known);
            return false;
        }
    }
    return true;
}

// Works on the file alone and leaves users_ untouched, so the change shows up in find and check
// only after a load. Lines of other users and comments are carried over.
bool UsersFile::add_user(const std::string &path, std::string_view user, std::string_view password,
                         const std::vector<std::string> &features, std::string &error,
                         bool *replaced_out) {
    if (!valid_name(user)) {
        error = "a user name is letters, digits, '_', '-' and '.'";
        return false;
    }
    if (password.empty() || password.find('\0') != std::string_view::npos) {
        error = "the password is empty or holds a zero byte";
        return false;
    }
    if (password.size() > 4096) {
        error = "the password is longer than 4096 bytes";
        return false;
    }
    for (const auto &f : features) {
        if (!valid_name(f)) {
            error = "malformed feature name \"" + f + "\"";
            return false;
        }
    }
    char salt[16];
    if (gsasl_nonce(salt, sizeof salt) != GSASL_OK) {
        error = "no random salt";
        return false;
    }
    std::string stored, server;
    if (!scram_keys(password, scram_iterations, std::string(salt, sizeof salt), stored, server)) {
        error = "the password could not be turned into keys";
        return false;
    }
    std::string keys = std::string(scram_prefix) + std::to_string(scram_iterations) + "$" +
                       base64(salt, sizeof salt) + "$" + stored + "$" + server;
    std::string new_line = std::string(user) + ":" + keys + ":" + join(features);

    std::vector<std::string> lines;
    bool replaced = false;
    {
        // If the file does not exist yet, the loop is skipped and the new user becomes its only
        // line.
        std::ifstream in(path);
        std::string line;
        while (in && std::getline(in, line)) {
            UserEntry entry;
            // Each line with this name is replaced in place, so the order of the file is kept and
            // a duplicate cannot retain the old password.
            if (!line.empty() && line[0] != '#' && parse_line(line, entry) && entry.name == user) {
                lines.push_back(new_line);
                replaced = true;
            } else {
                lines.push_back(line);
            }
        }
    }
    if (!replaced) {
        lines.push_back(new_line);
    }
    // The new content goes to a file beside the old one and is renamed over it, so a reader finds
    // either the complete old file or the complete new one.
    std::string tmp = path + ".new";
    // Mode 0600 is what load demands, and the rename carries it over. O_NOFOLLOW makes the open
    // fail if the temporary name is a symbolic link.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = tmp + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    for (const auto &l : lines) {
        text += l + "\n";
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The data is synced before the rename, so a crash should not leave the real name on unwritten
    // content. "ok" stands on the right so that fsync and close run even after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    // Set only on success, and the caller may pass null.
    if (replaced_out) {
        *replaced_out = replaced;
    }
    return true;
}

} // namespace mis
