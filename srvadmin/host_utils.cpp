// Host-name helpers over the resolver (getaddrinfo/getnameinfo, IPv4).
#include "host_utils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace {

// Resolves host names to IPv4 addresses and back, and checks the spelling of names and digit
// strings. The forward lookups share one helper that asks the resolver for IPv4 stream entries and
// takes the first, so the validity, the dotted address and the OID text of a name rest on the same
// choice. Nothing is kept between calls, and the converting functions hand back the caller's text
// when a lookup fails.
bool first_ipv4(const char* name, in_addr& out) {
    if (!name || !*name)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &res) != 0 || !res)
        return false;
    bool found = false;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr) {
            out = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr;
            found = true;
            break;
        }
    }
    ::freeaddrinfo(res);
    return found;
}

} // namespace

// An empty text, a sign or a blank fails. Length is not limited, so a caller must bound it before
// converting.
bool is_a_integer(const char* text) {
    if (!text || !*text)
        return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

bool is_valid_host(const char* name) {
    in_addr a{};
    return first_ipv4(name, a);
}

std::string get_ipbyname(const char* name) {
    in_addr a{};
    if (!first_ipv4(name, a))
        return name ? name : "";
    char buf[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &a, buf, sizeof buf))
        return name;
    return buf;
}

bool is_numeric_address(const std::string& text) {
    in_addr a{};
    if (::inet_aton(text.c_str(), &a) != 0)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Stops the resolver from looking names up: a host name simply fails here.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* res = nullptr;
    const bool numeric = ::getaddrinfo(text.c_str(), nullptr, &hints, &res) == 0;
    if (res)
        ::freeaddrinfo(res);
    return numeric;
}

void get_hostbyaddr(const char* text, std::string& result) {
    result = text ? text : "";
    in_addr a{};
    if (!text || ::inet_pton(AF_INET, text, &a) != 1)
        return;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = a;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD turns a missing reverse entry into a failure; without it the numeric text would
    // come back as if it were a name.
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) == 0)
        result = host;
}

std::string take_out_domain_name(const std::string& name) {
    return name.substr(0, name.find('.'));
}

std::string name_to_oid(const char* name) {
    in_addr a{};
    if (!first_ipv4(name, a))
        return name ? name : "";
    const auto* b = reinterpret_cast<const unsigned char*>(&a.s_addr);
    char buf[64];
    std::snprintf(buf, sizeof buf, "{ 1 2 %d %d %d %d }", b[0], b[1], b[2], b[3]);
    return buf;
}

bool is_rfc1123_name(const std::string& name) {
    if (name.empty() || name.size() > 253)
        return false;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = name.find('.', start);
        std::size_t end = dot == std::string::npos ? name.size() : dot;
        std::size_t len = end - start;
        // The length test comes first, so the two hyphen tests read a label of at least one
        // character. A doubled or trailing dot gives an empty label and fails.
        if (len == 0 || len > 63 || name[start] == '-' || name[end - 1] == '-')
            return false;
        for (std::size_t i = start; i < end; ++i) {
            char c = name[i];
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-';
            if (!ok)
                return false;
        }
        if (dot == std::string::npos)
            return true;
        start = dot + 1;
    }
}
