// Saved table definitions: the line check and the reading, and the browser's opening of a
// definition into a new viewer.
#include "saved_table.h"

#include "mib_text.h"

#include <cctype>
#include <vector>

namespace tabledef {

namespace {

bool isLabel(const std::string& token) {
    if (token.empty())
        return false;
    for (unsigned char c : token)
        if (!std::isalnum(c) && c != '-')
            return false;
    return true;
}

std::vector<std::string> pathTokens(const std::string& path) {
    // Cut at every bar, so that an empty token shows.
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        std::size_t bar = path.find('|', from);
        out.push_back(path.substr(from, bar - from));
        if (bar == std::string::npos)
            return out;
        from = bar + 1;
    }
}

} // namespace

bool validSyntax(const std::string& line) {
    std::vector<std::string> f = mibtext::pieces(line, "\b");
    if (f.size() < 4 || f[2].find(':') == std::string::npos)
        return false;
    for (const std::string& token : pathTokens(f[0]))
        if (!isLabel(token))
            return false;
    return true;
}

std::string columnSpec(const std::string& line) {
    std::vector<std::string> f = mibtext::pieces(line, "\b");
    // No display name, no element: the file does not keep them.
    return f[0] + '\b' + f[1] + '\b' + f[2] + "\bNONE\b-1\b1\b" +
           (f[3] == "True" ? "True" : "False") + '\b';
}

std::string parentName(const std::string& line) {
    std::vector<std::string> tokens = pathTokens(mibtext::pieces(line, "\b")[0]);
    std::string parent;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i)
        parent += "/" + tokens[i] + "=NULL";
    return parent;
}

std::string fill(const std::string& format, const std::string& a, const std::string& b) {
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (used < 2 && format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            out += used++ == 0 ? a : b;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

bool read(std::istream& in, const Reader& reader, bool& opened) {
    opened = false;
    std::string unsupported;
    while (in) {
        // Leading white space goes, and with it blank lines; a last line without its line end
        // is not used.
        in >> std::ws;
        std::string line;
        std::getline(in, line);
        if (in.eof())
            break;
        if (!validSyntax(line)) {
            reader.syntaxError();
            return false;
        }
        if (!opened) {
            reader.newViewer();
            opened = true;
        }
        if (reader.holds(parentName(line))) {
            reader.addColumn(columnSpec(line));
            continue;
        }
        // Each dialog lists every unsupported attribute met so far.
        std::string attribute = mibtext::pieces(line, "\b")[2];
        unsupported += fill(reader.unsupportedFormat, reader.device, attribute) + "\n";
        reader.unsupported(unsupported);
    }
    return true;
}

} // namespace tabledef
