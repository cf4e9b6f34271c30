// Config: parsing of the settings lines.
#include "vqa/config.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// Loads settings into a map from key to value. load checks the file's kind and size, reads it
// whole and passes the text to load_text, which cuts it into lines, trims them and ends the key at
// the first blank, '=' or ':'. Both clear the map and the error first, so a failed load leaves no
// settings from an earlier one.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

bool Config::load(const char* path) {
    entries_.clear();
    reset_error();
    if (!path || !*path) {
        set_error(UNREADABLE, "Cannot read configuration file: no file name given");
        return false;
    }
    struct stat st {};
    if (stat(path, &st) != 0) {
        set_error(UNREADABLE, std::string("Cannot read configuration file ") + path + ": " +
                                  std::strerror(errno));
        return false;
    }
    // stat follows links, so a link to a regular file passes; a directory or a FIFO is refused
    // before the open, which could block on a FIFO.
    if (!S_ISREG(st.st_mode)) {
        set_error(UNREADABLE,
                  std::string("Cannot read configuration file ") + path + ": not a regular file");
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) > max_file_size) {
        set_error(TOO_LARGE, std::string("Configuration file ") + path + " is larger than " +
                                 std::to_string(max_file_size) + " bytes");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        set_error(UNREADABLE, std::string("Cannot read configuration file ") + path + ": " +
                                  std::strerror(errno));
        return false;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[4096];
    // The read that meets the end fails yet may have delivered bytes: 5000 bytes arrive as 4096
    // and then 904.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        // Checked again because the file may grow after stat.
        if (text.size() > max_file_size) {
            set_error(TOO_LARGE, std::string("Configuration file ") + path + " is larger than " +
                                     std::to_string(max_file_size) + " bytes");
            return false;
        }
    }
    if (in.bad()) {
        set_error(UNREADABLE, std::string("Cannot read configuration file ") + path);
        return false;
    }
    return load_text(text, path);
}

bool Config::load_text(std::string_view text, std::string_view origin) {
    entries_.clear();
    reset_error();
    int line_no = 0;
    int first_bad = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++line_no;

        line = trim(line);
        if (line.empty() || line.front() == '#')
            continue;
        std::size_t k = 0;
        // For "PORT = 80" the key ends at k = 4, the rest trims to "= 80", and dropping the one
        // separator leaves "80".
        while (k < line.size() && !blank(line[k]) && line[k] != '=' && line[k] != ':')
            ++k;
        if (k == 0) {
            // Just the first bad line is kept for the message; reading goes on with the next line.
            if (!first_bad)
                first_bad = line_no;
            continue;
        }
        std::string_view key = line.substr(0, k);
        std::string_view rest = trim(line.substr(k));
        if (!rest.empty() && (rest.front() == '=' || rest.front() == ':'))
            rest = trim(rest.substr(1));
        entries_[std::string(key)] = std::string(rest);
    }
    if (first_bad) {
        set_error(MALFORMED, std::string(origin) + " line " + std::to_string(first_bad) +
                                 ": a setting without a key");
        return false;
    }
    return true;
}

// A key stored with an empty value gives "", not the default.
const char* Config::fetch(const char* key, const char* default_value) const {
    if (!key)
        return default_value;
    auto it = entries_.find(key);
    return it == entries_.end() ? default_value : it->second.c_str();
}
