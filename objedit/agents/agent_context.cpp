// The models' context, the installation's default communities and host resolution.
#include "agents/agent_context.h"

#include "vqa/installation.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

// Holds the one context that the agent models share, built on the first call, and answers their
// requests for failure reports, default communities and host addresses. Callers get a reference,
// so what the tool fills in is seen by all.
AgentContext& agent_context() {
    static AgentContext context;
    return context;
}

void agent_report(const std::string& text) {
    if (agent_context().report)
        agent_context().report(text);
}

namespace {
std::string setting(const char* name, const char* fallback) {
    // A setting that exists but is empty counts as unset and yields the fallback.
    const char* v = Installation::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}
} // namespace

std::string default_read_community() {
    return setting("QX_DEFAULT_READ_COMMUNITY", "vintor");
}

std::string default_write_community() {
    return setting("QX_DEFAULT_WRITE_COMMUNITY", "quorble");
}

std::string host_address(const std::string& host) {
    if (host.empty())
        return {};
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::string out = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : "";
    // Freed only after the text is copied, because `in` points into this list.
    freeaddrinfo(found);
    return out;
}
