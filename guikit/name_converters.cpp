// Each character this system does not accept in a name becomes a seven-letter marker ending in
// "SIGN"; the markers read back to the original characters.
#include "name_converters.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

char result[512];
constexpr std::size_t result_limit = 504; // conversion stops once the result reaches it
constexpr std::size_t input_limit = 255;  // characters of input converted at most

bool starts_with(const char *s, const char *prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The part after a quoted module name's closing quote and colon, or the whole text.
const char *after_module(const char *s) {
    const char *q = std::strstr(s, "\":");
    return q ? q + 2 : s;
}

} // namespace

char *cvt_kvnname2qx(const char *name, const char *table, char isTable) {
    std::string input;
    if (isTable) {
        if (!table || std::strlen(table) >= 249)
            return nullptr;
        input = std::string(table) + "tblSIGN";
    } else {
        if (!name || std::strlen(name) >= 256)
            return nullptr;
        static const char *const ends[] = {"vmtq_endofargs", "vmtq_endofrow", "vmtq_table_key",
                                           "vmtq_schema"};
        bool end_marker = false;
        for (const char *e : ends)
            end_marker = end_marker || starts_with(name, e);
        input = end_marker ? std::string() : std::string(name);
    }
    std::string out;
    std::size_t pos = 0;
    if (std::size_t q = input.find("\":"); q != std::string::npos) {
        out = input.substr(0, q + 2);
        pos = q + 2;
    }
    if (!isTable && table && input.compare(pos, std::string::npos, after_module(table)) == 0)
        input += "atrSIGN"; // an attribute named like its table
    const std::size_t stop = std::min(input.size(), input_limit);
    if (pos < stop) {
        const char *part = input.c_str() + pos;
        if (std::isupper(static_cast<unsigned char>(*part))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(*part)));
            out += "upcSIGN";
            ++pos;
        } else if (starts_with(part, "component.") || starts_with(part, "view.") ||
                   starts_with(part, "connection.") || starts_with(part, "bus.")) {
            out += "typSIGN";
        }
    }
    for (; pos < stop && out.size() < result_limit; ++pos) {
        switch (char c = input[pos]) {
        case '%':
            out += "pctSIGN";
            break;
        case '+':
            out += "plsSIGN";
            break;
        case '.':
            out += "dotSIGN";
            break;
        case '_':
            out += "usrSIGN";
            break;
        default:
            out += c;
        }
    }
    std::memcpy(result, out.data(), out.size());
    result[out.size()] = '\0';
    return result;
}

char *cvt_qxname2kvn(const char *name) {
    if (!name || std::strlen(name) >= 256)
        return nullptr;
    std::string s = name;
    static const struct {
        const char *marker;
        const char *replacement; // null: the character before the marker turns upper case
    } markers[] = {{"upcSIGN", nullptr}, {"atrSIGN", ""},  {"tblSIGN", ""},  {"typSIGN", ""},
                   {"dotSIGN", "."},     {"pctSIGN", "%"}, {"usrSIGN", "_"}, {"plsSIGN", "+"}};
    for (bool again = true; again;) {
        again = false;
        for (const auto &m : markers) {
            std::size_t at = s.find(m.marker);
            if (at == std::string::npos)
                continue;
            if (m.replacement) {
                s.replace(at, 7, m.replacement);
            } else {
                s.erase(at, 7);
                if (at > 0)
                    s[at - 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[at - 1])));
            }
            again = true;
            break;
        }
    }
    std::memcpy(result, s.data(), s.size());
    result[s.size()] = '\0';
    return result;
}

char *cvt_module2schema(const char *module) {
    char *r = cvt_qxname2kvn(module);
    if (!r)
        return nullptr;
    for (const char *prefix : {"RPC Proxy - ", "RPC Agent - "}) {
        // The name follows the prefix; text before it is not part of the schema name.
        if (char *at = std::strstr(r, prefix))
            return at + std::strlen(prefix);
    }
    return nullptr;
}
