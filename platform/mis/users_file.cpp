// Users and their hashed passwords, read from and written to the users file.
#include "mis/users_file.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace mis {

namespace {

bool parse_line(const std::string &line, UserEntry &out) {
    auto first = line.find(':');
    if (first == std::string::npos) {
        return false;
    }
    auto second = line.find(':', first + 1);
    out.name = line.substr(0, first);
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
            if (!f.empty()) {
                out.features.push_back(f);
            }
        }
    }
    return UsersFile::valid_name(out.name) && out.hash.size() > 3 && out.hash[0] == '$';
}

std::string join(const std::vector<std::string> &items) {
    std::string out;
    for (const auto &i : items) {
        out += (out.empty() ? "" : ",") + i;
    }
    return out;
}

} // namespace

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

bool UsersFile::load(const std::string &path, std::string &error) {
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::vector<UserEntry> users;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        UserEntry entry;
        if (!parse_line(line, entry)) {
            error = path + ":" + std::to_string(number) + ": not a \"name:hash:features\" line";
            return false;
        }
        users.push_back(std::move(entry));
    }
    users_ = std::move(users);
    return true;
}

const UserEntry *UsersFile::find(std::string_view user) const {
    for (const auto &u : users_) {
        if (u.name == user) {
            return &u;
        }
    }
    return nullptr;
}

const UserEntry *UsersFile::check(std::string_view user, std::string_view password) const {
    const UserEntry *entry = find(user);
    if (!entry || password.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    auto data = std::make_unique<crypt_data>();
    std::string pw(password);
    const char *hashed = crypt_r(pw.c_str(), entry->hash.c_str(), data.get());
    std::fill(pw.begin(), pw.end(), '\0');
    bool ok = hashed && hashed[0] != '*' && entry->hash == hashed;
    explicit_bzero(data.get(), sizeof(crypt_data));
    return ok ? entry : nullptr;
}

bool UsersFile::add_user(const std::string &path, std::string_view user, std::string_view password,
                         const std::vector<std::string> &features, std::string &error) {
    if (!valid_name(user)) {
        error = "a user name is letters, digits, '_', '-' and '.'";
        return false;
    }
    if (password.empty() || password.find('\0') != std::string_view::npos) {
        error = "the password is empty";
        return false;
    }
    for (const auto &f : features) {
        if (!valid_name(f)) {
            error = "malformed feature name \"" + f + "\"";
            return false;
        }
    }
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt)) {
        error = std::string("no salt: ") + std::strerror(errno);
        return false;
    }
    auto data = std::make_unique<crypt_data>();
    std::string pw(password);
    const char *hashed = crypt_r(pw.c_str(), salt, data.get());
    std::fill(pw.begin(), pw.end(), '\0');
    if (!hashed || hashed[0] == '*') {
        error = "the password could not be hashed";
        return false;
    }
    std::string new_line = std::string(user) + ":" + hashed + ":" + join(features);
    explicit_bzero(data.get(), sizeof(crypt_data));

    std::vector<std::string> lines;
    bool replaced = false;
    {
        std::ifstream in(path);
        std::string line;
        while (in && std::getline(in, line)) {
            UserEntry entry;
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
    std::string tmp = path + ".new";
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
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace mis
