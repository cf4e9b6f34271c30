// Host names and numeric texts: checking and canonicalising the remote MIS name, the dotted
// address of an agent entry, and the digits of option values. IPv4 only; nothing kept.
#pragma once

#include <string>

bool is_a_integer(const char* text);
// The name resolves to an IPv4 address.
bool is_valid_host(const char* name);
// The first IPv4 address of the name in dotted form; the name itself when it does not resolve.
std::string get_ipbyname(const char* name);
// The host's name of a dotted IPv4 address with a reverse entry; the text itself otherwise.
void get_hostbyaddr(const char* text, std::string& result);
std::string take_out_domain_name(const std::string& name);
// "{ 1 2 a b c d }" of the first address; the name itself when it does not resolve.
std::string name_to_oid(const char* name);
// A text the resolver takes as an address rather than a name: every form inet_aton reads
// (127.1, 2130706433, 0x7f.0.0.1, 127.0.0.01) and any numeric IPv4 or IPv6 host.
bool is_numeric_address(const std::string& text);
// A host name as RFC 1123 allows: labels of letters, digits and inner hyphens, each at most 63
// characters, at most 253 in all.
bool is_rfc1123_name(const std::string& name);
