// Request ports and the address functions of the protocol-adapter library.
#include "protoad/protoad.h"

#include <cctype>
#include <charconv>
#include <iostream>
#include <vector>

namespace {

// Opens a daemon's request port and converts network addresses, presentation addresses and
// distinguished names between text, encoded values and value notation. The text parsers trim their
// input, cut it with split_top so that separators inside quotes or braces stay put, and check the
// number of fields before using them. The int functions answer 1 or 0 and write their output only
// on success, with two exceptions: init_mpa nulls its pointer first, and break_up_paddr resets its
// parts first and may leave them partly filled.
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return std::string(s.substr(b, e - b));
}

// Splits at `sep` where it stands outside double quotes and braces.
std::vector<std::string> split_top(std::string_view s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    bool quoted = false;
    int depth = 0;
    for (char c : s) {
        // Quotes and braces only change the state here; they are still copied into the part, so
        // callers must strip those they do not want.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '{')
            ++depth;
        else if (!quoted && c == '}')
            --depth;
        if (c == sep && !quoted && depth == 0) {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // Pushed even when empty: empty text gives one empty part, which is how fdn2formal_return_tag
    // recognises "/" alone.
    parts.push_back(cur);
    return parts;
}

// The number must fill the whole trimmed text, so "", "+80" and "80x" fail, as do 0 and 65536.
// `port` is untouched on failure.
bool parse_port(std::string_view text, std::uint16_t &port) {
    std::string t = trim(text);
    unsigned v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size() || v == 0 || v > 65535)
        return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

// Checks nothing itself: callers must already have refused an empty host and a port outside
// 1..65535.
Address text_address(const std::string &host, unsigned port) {
    return Address(ADDR_WORD_ENTITY, ADDR_FORM_TEXT,
                   DataUnit("{,,," + host + ":" + std::to_string(port) + "}"));
}

// "{p,s,t,n}" into its four parts.
bool split_text_paddr(std::string_view text, PaddrParts &parts) {
    std::string t = trim(text);
    if (t.size() < 2 || t.front() != '{' || t.back() != '}')
        return false;
    // The outer braces go first; inside them split_top would be at depth 1 and never split.
    // "{,,,h:1}" gives three empty parts and "h:1".
    std::vector<std::string> f = split_top(std::string_view(t).substr(1, t.size() - 2), ',');
    if (f.size() != 4)
        return false;
    parts.psel = trim(f[0]);
    parts.ssel = trim(f[1]);
    parts.tsel = trim(f[2]);
    parts.nsap = trim(f[3]);
    return true;
}

// Splits at the last colon, so a host may contain colons itself: "::1:5557" gives "::1" and 5557.
// Host and port are set together, once the port has parsed.
bool split_nsap(PaddrParts &parts) {
    std::size_t colon = parts.nsap.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::uint16_t port = 0;
    if (!parse_port(std::string_view(parts.nsap).substr(colon + 1), port))
        return false;
    parts.host = parts.nsap.substr(0, colon);
    parts.port = port;
    return true;
}

} // namespace

int init_mpa(std::uint16_t port, MessageSAP **sap) {
    if (sap)
        *sap = nullptr;
    auto *s = new MessageSAP;
    std::string error;
    std::string bind = request_port_bind_address();
    // Only the MIS this process logged in to may send requests here.
    s->set_gate(request_port_gate(*s));
    // Listening starts after the gate is set, so no connection can arrive at an ungated port.
    if (!s->listen(port, bind, error)) {
        std::cerr << "init_mpa: cannot listen on " << bind << " port " << port << ": " << error
                  << "\n";
        delete s;
        return 0;
    }
    // The caller now owns the access point and must delete it. With a null `sap` nobody could, so
    // it is deleted at once, though the result is still 1.
    if (sap)
        *sap = s;
    else
        delete s;
    return 1;
}

// The result can be dropped because the pointer stays null exactly when the other form returns 0.
MessageSAP *init_mpa(std::uint16_t port) {
    MessageSAP *sap = nullptr;
    init_mpa(port, &sap);
    return sap;
}

// The port is a plain int so that a value such as 70000 arrives whole and can be refused.
int build_cmot_config_address(const char *first, const char *host, int port, Address &out) {
    if (!host || !*host || port <= 0 || port > 65535)
        return 0;
    std::string text =
        std::string("{") + (first ? first : "") + ",,," + host + ":" + std::to_string(port) + "}";
    out = Address(ADDR_WORD_ENTITY, ADDR_FORM_TEXT, DataUnit(text));
    return 1;
}

int decode_mpa_address(const Asn1Value &value, Address &out) {
    if (value.empty())
        return 0;
    if (!value.constructed()) {
        // The default alternative: a NULL, under whatever tag the module gives it.
        DataUnit content;
        // An empty OCTET STRING has no content either, so its tag is excluded to keep it from
        // passing for the NULL.
        if (value.tag() != TAG_OCTSTR && value.decode_octets(content) && content.empty()) {
            out = VQAGlobals::null_address;
            return 1;
        }
        return 0;
    }
    Asn1Value a, b, rest;
    if (!value.first_component(a) || a.empty())
        return 0;
    // The number of components decides the meaning: one is a wrapper to look into, two are host
    // and port, three or more are refused.
    if (!value.next_component(a, b))
        return 0;
    if (b.empty())
        return decode_mpa_address(a, out); // an explicitly tagged alternative
    if (!value.next_component(b, rest) || !rest.empty())
        return 0;
    std::string host;
    std::int32_t port = 0;
    if (a.constructed() || !a.decode_string(host) || host.empty() || !b.decode_int(port) ||
        port <= 0 || port > 65535)
        return 0;
    out = text_address(host, static_cast<unsigned>(port));
    return 1;
}

int decode_mpa_address(const DataUnit &text, Address &out) {
    std::string t = trim(text.view());
    std::size_t colon = t.find(':');
    std::string body = t;
    // A colon ends an alternative's name only if it stands before the first brace. Without a brace
    // find gives npos, larger than any position, so "default:NULL" is split too, while the colon
    // in { "a:b", 5557 } is left alone.
    if (colon != std::string::npos && t.find('{') > colon) {
        std::string alt = trim(std::string_view(t).substr(0, colon));
        body = trim(std::string_view(t).substr(colon + 1));
        if (alt == "default") {
            if (body != "NULL")
                return 0;
            out = VQAGlobals::null_address;
            return 1;
        }
        if (alt != "mpaAddress")
            return 0;
    }
    if (body == "NULL") {
        out = VQAGlobals::null_address;
        return 1;
    }
    if (body.size() < 2 || body.front() != '{' || body.back() != '}')
        return 0;
    std::vector<std::string> f = split_top(std::string_view(body).substr(1, body.size() - 2), ',');
    if (f.size() != 2)
        return 0;
    // Members may carry their names: { host "h", port 5557 }.
    std::string host = trim(f[0]), port_text = trim(f[1]);
    if (host.rfind("host", 0) == 0 && host.size() > 4 && host[4] != '"')
        host = trim(std::string_view(host).substr(4));
    if (port_text.rfind("port", 0) == 0)
        port_text = trim(std::string_view(port_text).substr(4));
    // Quotes are required around the host, with or without its name: host "h" has become "h" by
    // now, and a bare h is refused.
    if (host.size() < 2 || host.front() != '"' || host.back() != '"')
        return 0;
    host = host.substr(1, host.size() - 2);
    std::uint16_t port = 0;
    if (host.empty() || !parse_port(port_text, port))
        return 0;
    out = text_address(host, port);
    return 1;
}

// The parts are encoded as they stand, without a look at the network part: "{,,,}" succeeds here,
// yet break_up_paddr answers 0 for the result.
int create_paddr(const DataUnit &text, DataUnit &encoded) {
    PaddrParts parts;
    if (!split_text_paddr(text.view(), parts))
        return 0;
    Asn1Value seq;
    seq.start_construct(TAG_SEQ);
    for (const std::string *p : {&parts.psel, &parts.ssel, &parts.tsel, &parts.nsap}) {
        Asn1Value v;
        if (!v.encode_octets(TAG_OCTSTR, DataUnit(*p)) || !seq.add_component(v))
            return 0;
    }
    encoded = seq.encoding();
    return 1;
}

int break_up_paddr(const DataUnit &paddr, PaddrParts &parts) {
    parts = PaddrParts{};
    Asn1Value v;
    // 0x30 is the BER tag byte of a SEQUENCE. Bytes that start with it but do not decode fall
    // through to the text branch, which refuses them for lack of a '{'.
    if (!paddr.empty() && paddr.data()[0] == 0x30 && Asn1Value::from_encoding(paddr, v)) {
        if (v.num_comps() != 4)
            return 0;
        Asn1Value c;
        std::string *dest[] = {&parts.psel, &parts.ssel, &parts.tsel, &parts.nsap};
        bool ok = v.first_component(c);
        for (std::string *d : dest) {
            DataUnit content;
            if (!ok || c.empty() || c.tag() != TAG_OCTSTR || !c.decode_octets(content))
                return 0;
            *d = content.str();
            // `ok` carries over to the next round's check. After the fourth part it is not read,
            // since num_comps has already settled the count.
            ok = v.next_component(c, c);
        }
    } else if (!split_text_paddr(paddr.view(), parts)) {
        return 0;
    }
    return split_nsap(parts) ? 1 : 0;
}

std::string fdn2formal_return_tag(const char *fdn, int *tag) {
    if (tag)
        *tag = 0;
    if (!fdn)
        return {};
    std::string text = trim(fdn);
    bool full = !text.empty() && text.front() == '/';
    if (full)
        text.erase(0, 1);
    std::vector<std::string> rdns = split_top(text, '/');
    std::string out = "{ ";
    bool first = true;
    for (const std::string &raw : rdns) {
        std::string rdn = trim(raw);
        // An empty piece is an error, as in "/a=x//b=y"; so is empty text without a leading slash.
        if (rdn.empty()) {
            if (rdns.size() == 1 && full)
                break; // "/" alone: the root, no relative names
            return {};
        }
        std::vector<std::string> av = split_top(rdn, '=');
        if (av.size() < 2)
            return {};
        std::string attr = trim(av[0]);
        // Taken from the whole RDN after the first '=', not from av[1], so later equals signs stay
        // in the value: a=b=c gives {{a, b=c}}.
        std::string value = trim(std::string_view(rdn).substr(av[0].size() + 1));
        if (attr.empty() || value.empty())
            return {};
        out += first ? "" : ", ";
        out += "{{" + attr + ", " + value + "}}";
        first = false;
    }
    out += first ? "}" : " }";
    // Set only here, so every earlier return leaves the tag at 0.
    if (tag)
        *tag = full ? 2 : 4;
    return out;
}
