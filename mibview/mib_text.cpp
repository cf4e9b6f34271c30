// The MIB browser's text cutting.
#include "mib_text.h"

#include "graphapi/qx_names.h"
#include "qxutil/tokenizer.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace mibtext {

namespace {

const char* const index_separators = ", \n; ";

// An empty word is the end of the text; the three keywords end an index list that has more
// behaviour text after it.
bool endsIndexList(const std::string& word) {
    return word.empty() || word == "CREATEDELETEATT" || word == "CREATEDELETEVALUE" ||
           word == "ENDMULTIPLEINSTANCES";
}

// A backslash gives way to the character after it, so "a\\b" with two backslashes keeps one. A
// lone backslash at the end is dropped.
std::string unescaped(const std::string& word) {
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '\\' && i + 1 < word.size()) {
            ++i;
        } else if (word[i] == '\\') {
            continue;
        }
        out += word[i];
    }
    return out;
}

} // namespace

// An empty piece means the text is used up, so empty fields cannot be seen this way; MibViewer's
// fields() keeps them.
std::vector<std::string> pieces(const std::string& text, std::string_view separators) {
    Tokenizer t(text);
    std::vector<std::string> out;
    for (std::string p = t.next(separators); !p.empty(); p = t.next(separators)) {
        out.push_back(p);
    }
    return out;
}

// The first call takes what stands before the name, the second the name itself.
std::string documentName(const std::string& element) {
    Tokenizer t(element);
    t.next("\"");
    return t.next("\"");
}

bool isAlarmRecordClass(const std::string& className) {
    static const std::string prefix = "qxInternet";
    return className.size() > 11 && className.compare(0, prefix.size(), prefix) == 0 &&
           className.find("AlarmRecord") != std::string::npos;
}

// Compares whole words: "get, replace" is editable, while a longer word such as
// "replace-with-default" does not count.
bool isEditable(const std::string& properties) {
    for (const std::string& p : pieces(properties, ",\n\t ")) {
        if (p == "replace") {
            return true;
        }
    }
    return false;
}

// With the pieces a, b, c, d after "INDEX" this gives b and d, where indexWords gives all four.
// The search takes the first "INDEX" in the text, also inside a longer word.
std::vector<std::string> indexPairs(const std::string& behaviour) {
    std::vector<std::string> out;
    const std::size_t at = behaviour.find("INDEX");
    if (at == std::string::npos) {
        return out;
    }
    // Skips the five letters of "INDEX".
    Tokenizer t(behaviour.substr(at + 5));
    for (;;) {
        t.next(index_separators);
        const std::string second = t.next(index_separators);
        if (endsIndexList(second)) {
            return out;
        }
        out.push_back(unescaped(second));
    }
}

// Stops at the same words as indexPairs but tests each piece, and leaves backslashes in place.
std::vector<std::string> indexWords(const std::string& behaviour) {
    std::vector<std::string> out;
    const std::size_t at = behaviour.find("INDEX");
    if (at == std::string::npos) {
        return out;
    }
    Tokenizer t(behaviour.substr(at + 5));
    for (std::string p = t.next(index_separators); !endsIndexList(p);
         p = t.next(index_separators)) {
        out.push_back(p);
    }
    return out;
}

// Skips the eight letters of "AUGMENTS" and takes the next piece; a text that ends there gives an
// empty name.
std::string augmentedClass(const std::string& behaviour) {
    const std::size_t at = behaviour.find("AUGMENTS");
    if (at == std::string::npos) {
        return {};
    }
    Tokenizer t(behaviour.substr(at + 8));
    return t.next(", \n;");
}

std::vector<std::string> supportedMibs(const std::string& text) {
    // A member reads `name : "VEZU<name>"`: the piece to ',' starts on the ':' that ended the
    // piece before it, so its second word is the quoted document name.
    std::vector<std::string> out;
    Tokenizer t(text);
    for (;;) {
        // Skips the member's name up to its colon; an empty piece means there are no more members.
        if (t.next(":").empty()) {
            break;
        }
        const std::string member = t.next(",");
        if (member.empty()) {
            break;
        }
        const auto words = pieces(member, " \t\n");
        if (words.size() < 2) {
            break;
        }
        if (words[1].find("VEZU") != std::string::npos) {
            // The opening quote and VEZU are five characters and the closing quote is one more:
            // "VEZUabc" has 9 characters, so 3 are taken from position 5, giving abc. With nothing
            // after VEZU the entry is an empty name.
            out.push_back(words[1].size() > 6 ? words[1].substr(5, words[1].size() - 6) : "");
        }
    }
    return out;
}

std::string bracedOid(const std::string& dotted) {
    std::string out = "{";
    for (char c : dotted) {
        out += c == '.' ? ' ' : c;
    }
    return out + "}";
}

int oidCompare(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return a.compare(b);
}

// Adding 2 steps over the quote and the colon: "DOC":ifIndex gives ifIndex.
std::string labelOf(const std::string& qualified) {
    const std::size_t at = qualified.find("\":");
    return at == std::string::npos ? std::string() : qualified.substr(at + 2);
}

std::string proxyAgentName(const std::string& device, const std::string& community,
                           const std::string& defaultCommunity) {
    if (community.empty() || community == defaultCommunity) {
        return device;
    }
    return device + "_" + community;
}

// The class id and the attribute names are the same as in the viewer's proxyPrefix, so a change
// here has to be made there too if both are to name the same objects.
std::string proxyAgentObjectName(const std::string& quotedSystem, const std::string& proxy) {
    return "/systemId=name:" + quotedSystem +
           "/internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/cmipsnmpProxyAgentId=\"" + proxy +
           "\"";
}

bool looksLikeAddress(const std::string& device) {
    int dots = 0;
    for (char c : device) {
        // The signed reading makes bytes above 127 negative, so they pass, as do capitals:
        // HOST.A.B counts as an address, host.a.b does not.
        if (static_cast<signed char>(c) >= 'a') {
            return false;
        }
        dots += c == '.';
    }
    return dots >= 2;
}

// The second emptiness test matters for a text that is a single quote, which the first step has
// already emptied.
std::string stripQuotes(const std::string& text) {
    std::string out = text;
    if (!out.empty() && out.front() == '"') {
        out.erase(0, 1);
    }
    if (!out.empty() && out.back() == '"') {
        out.pop_back();
    }
    return out;
}

// The size test makes the lone quote of an empty text count as the opening one only, so "" comes
// out as a pair of quotes.
std::string addQuotes(const std::string& text) {
    std::string out = text;
    if (out.empty() || out.front() != '"') {
        out.insert(0, 1, '"');
    }
    if (out.size() < 2 || out.back() != '"') {
        out += '"';
    }
    return out;
}

// Only the space counts as a blank here; a text holding just a tab has a word.
bool hasWord(const std::string& text) {
    return text.find_first_not_of(' ') != std::string::npos;
}

std::string firstWord(const std::string& text) {
    Tokenizer t(text);
    return t.next(" ");
}

bool quotable(const std::string& name) {
    return qx_names::quotable(name);
}

std::string typedProxyAgentName(const std::string& device, const std::string& community,
                                const std::string& defaultCommunity) {
    const std::size_t start = device.find_first_not_of(" \t\n");
    if (start == std::string::npos) {
        return {};
    }
    // With no blank after the word, npos minus start is a huge length, which substr cuts to the
    // end of the text.
    std::string word = device.substr(start, device.find_first_of(" \t\n", start) - start);
    if (looksLikeAddress(word)) {
        const in_addr_t address = inet_addr(word.c_str());
        // The resolver's answer lies in storage it reuses, so the name is copied at once. The call
        // waits for the name service. Without an answer the word stays as typed.
        if (const hostent* h = gethostbyaddr(&address, 4, AF_INET); h && h->h_name) {
            word = h->h_name;
        }
    }
    return proxyAgentName(word, community, defaultCommunity);
}

// With width 4, "ab cd/ef" becomes "ab", "cd/" and "ef": a blank at the cut is dropped, a slash
// stays at the end of its line. Line breaks already in the text are kept, and each line is
// measured from its own start.
std::string wrapLines(const std::string& text, std::size_t width) {
    // A width of 0 would never move forward in the inner loop.
    if (width == 0) {
        return text;
    }
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::size_t at = start;
        while (end - at > width) {
            // The last blank or slash that leaves the piece no longer than the width.
            std::size_t cut = text.find_last_of(" /", at + width - 1);
            // A blank found before the current piece belongs to an earlier line and is no use; the
            // cut is then made at the full width.
            const bool soft = cut != std::string::npos && cut >= at && cut < at + width;
            const std::size_t next = soft ? cut + 1 : at + width;
            std::string piece = text.substr(at, next - at);
            if (soft && piece.back() == ' ') {
                piece.pop_back();
            }
            out += piece + "\n";
            at = next;
        }
        out += text.substr(at, end - at);
        if (end < text.size()) {
            out += "\n";
        }
        // Steps over the line feed; after the last line this passes the end of the text and ends
        // the loop.
        start = end + 1;
    }
    return out;
}

} // namespace mibtext
