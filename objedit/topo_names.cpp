// The tool's naming helpers over the management API's name texts.
#include "topo_names.h"

#include "vqa/dn_text.h"
#include "vqa/image.h"

#include <sstream>
#include <string_view>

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
