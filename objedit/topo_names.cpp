// The tool's naming helpers over the management API's name texts.
// The management API first: Xlib defines Status as a macro.
#include "objedit_globals.h"

#include "topo_names.h"

#include "vqa/dn_text.h"
#include "vqa/image.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string_view>

long get_node_id(std::string& text) {
    std::string number;
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        number = text.substr(colon + 1);
        text.erase(colon);
    } else {
        number = text;
        text = server;
    }
    if (number.empty())
        return -1;
    // A number at the start, as "%ld" reads it, but refused when negative or out of range.
    errno = 0;
    char* end = nullptr;
    const long id = std::strtol(number.c_str(), &end, 10);
    if (end == number.c_str() || errno == ERANGE || id < 0)
        return -1;
    return id;
}

std::string get_error_str(const QXStatus& status) {
    std::ostringstream out;
    out << status;
    std::string text = out.str();
    if (text.size() > 199)
        text.resize(199);
    return text;
}

std::string getAgentId(Image& entry) {
    const std::string text = entry.get_str(DataUnit("agentId"), 18).str();
    if (text.rfind("objectIdentifier", 0) == 0) {
        const auto brace = text.find('{');
        return brace == std::string::npos ? std::string() : text.substr(brace);
    }
    constexpr std::string_view dn_tag = "distinguishedName";
    if (text.rfind(dn_tag, 0) == 0) {
        std::string rest = text.substr(dn_tag.size());
        rest.erase(0, rest.find_first_not_of(" :"));
        std::string normal = oi2fdn(fdn2oi(rest));
        return normal.empty() ? rest : normal;
    }
    return text;
}
