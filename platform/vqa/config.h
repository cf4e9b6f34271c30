// Config: the key and value reader of configuration files.
//
// One setting a line, in any of the forms "KEY value", "KEY=value" and "KEY: value"; blanks
// around the separator and at the ends are dropped, and a key alone has the empty value. Lines
// whose first non-blank character is '#', and blank lines, are skipped. A key given twice keeps
// its last value. A line without a key (one that starts with '=' or ':') is skipped and reported.
#pragma once

#include "vqa/error.h"

#include <map>
#include <string>
#include <string_view>

class Config : public Error {
public:
    // Error types of load.
    enum { UNREADABLE = 1, MALFORMED = 2, TOO_LARGE = 3 };
    // Larger files are refused: a configuration file is small, anything bigger is a mistake.
    static constexpr std::size_t max_file_size = 1 << 20;

    Config() = default;

    // Reads `path`, replacing what was loaded before. False with the error set when the file
    // cannot be read or is too large (nothing is loaded then), or when a line is malformed (the
    // good lines are loaded).
    bool load(const char* path);
    // Reads settings from text, as load does from a file.
    bool load_text(std::string_view text, std::string_view origin = "text");

    // The value of `key`, or `default_value` when it is absent. Valid until the next load.
    const char* fetch(const char* key, const char* default_value = nullptr) const;
    bool has(const char* key) const { return fetch(key) != nullptr; }
    const std::map<std::string, std::string>& entries() const { return entries_; }

private:
    std::map<std::string, std::string> entries_;
};
