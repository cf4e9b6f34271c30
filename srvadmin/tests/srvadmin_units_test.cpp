// The tool's host-name helpers, the entry names and the value texts it writes.
#include "cmip_agent.h"
#include "host_utils.h"
#include "vqa/syntax.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(HostUtils, DigitsAloneAreAnInteger) {
    // A sign or a leading blank is refused, though strtol would take both. Leading zeros are
    // accepted, and an empty text is not a number.
    const std::pair<const char*, bool> cases[] = {{"", false},   {"12a", false}, {"-3", false},
                                                  {" 5", false}, {"0042", true}, {"7", true}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(is_a_integer(text), expected) << '"' << text << '"';
    // A null pointer must give false, so it has to be tested before any character is read.
    EXPECT_FALSE(is_a_integer(nullptr));
}

TEST(HostUtils, DomainNamesAreCutAtTheirFirstDot) {
    EXPECT_EQ(take_out_domain_name("a.b.c"), "a");
    EXPECT_EQ(take_out_domain_name("abc"), "abc");
    // A name that begins with its dot leaves nothing, so a caller can get an empty host back.
    EXPECT_EQ(take_out_domain_name(".abc"), "");
}

TEST(HostUtils, LookupsFallBackToTheTextGiven) {
    // One string serves both lookups, so the second also shows that the result replaces the old
    // text and is not appended to it.
    std::string out;
    get_hostbyaddr("not-an-address", out);
    EXPECT_EQ(out, "not-an-address");
    get_hostbyaddr("127.0.0.1", out);
    EXPECT_EQ(out, "localhost");
    // The .invalid domain is reserved and never resolves, which makes the failure certain on a
    // working resolver. The name then comes back unchanged.
    EXPECT_EQ(get_ipbyname("no-such-host.invalid"), "no-such-host.invalid");
    EXPECT_FALSE(is_valid_host("no-such-host.invalid"));
    EXPECT_FALSE(is_valid_host(nullptr));
    EXPECT_EQ(get_ipbyname("127.0.0.1"), "127.0.0.1");
    // The four octets of the address follow a fixed 1 2. Without an address the name itself is
    // returned, with no braces.
    EXPECT_EQ(name_to_oid("127.0.0.1"), "{ 1 2 127 0 0 1 }");
    EXPECT_EQ(name_to_oid("no-such-host.invalid"), "no-such-host.invalid");
}

TEST(HostUtils, HostNamesFollowRfc1123) {
    // The last two cases stand on either side of the limit for one label, 63 characters. A leading
    // digit is allowed, but an empty label is not, so both a..b and the trailing dot of a. fail.
    const std::pair<std::string, bool> cases[] = {
        {"mis-r", true},
        {"mis-r.test.example", true},
        {"9host", true},
        {"", false},
        {"-a", false},
        {"a-", false},
        {"a..b", false},
        {"a.", false},
        {"a\"b", false},
        {"a b", false},
        {std::string(63, 'a'), true},
        {std::string(64, 'a'), false},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(is_rfc1123_name(name), expected) << name;
}

TEST(HostUtils, EveryFormOfANumericAddressIsKnownAsOne) {
    // The short forms let the last part fill the remaining bytes: 127.1 is 127.0.0.1. As one
    // number, 2130716931 is 127 * 2^24 + 41 * 256 + 3, or 127.0.41.3. A leading 0x means
    // hexadecimal and a leading 0 octal, so 0177 is 127.
    for (const char* text : {"192.0.2.7", "127.41.3", "127.1", "2130716931", "0x7f.0.41.3",
                             "127.0.41.03", "0177.0.0.1", "::1", "2001:db8::7"})
        EXPECT_TRUE(is_numeric_address(text)) << text;
    for (const char* text : {"mis-r", "127.0.0.1.example", "0x7f.mis", "1.2.3.4.5", "", "12a"})
        EXPECT_FALSE(is_numeric_address(text)) << text;
}

TEST(CmipAgentNames, TheAgentIdFollowsTheFormOfTheName) {
    // A plain name is cut at its first dot before it becomes the id. One in braces or one starting
    // with a slash becomes an aet instead, and is not cut.
    EXPECT_EQ(CMIPAgent::object_name("L", "hostb.dept"),
              "/systemId=name:\"L\"/agentTableType=\"CMIP\"/agentId=id:\"hostb\"");
    EXPECT_EQ(
        CMIPAgent::object_name("L", "{ 1 2 3 }"),
        "/systemId=name:\"L\"/agentTableType=\"CMIP\"/agentId=aet:objectIdentifier:{ 1 2 3 }");
    EXPECT_EQ(
        CMIPAgent::object_name("L", "/systemId=name:\"R\""),
        "/systemId=name:\"L\"/agentTableType=\"CMIP\"/agentId=aet:{ {{systemId, name:\"R\"}} }");
    // Quotes and backslashes in a name stay inside its value.
    EXPECT_EQ(CMIPAgent::object_name("a\"b", "c\\d"),
              "/systemId=name:\"a\\\"b\"/agentTableType=\"CMIP\"/agentId=id:\"c\\\\d\"");
}

TEST(CmipAgentValues, DefaultHostsPortsAndAddresses) {
    // The words match in any mix of case, but only as a whole: local.host is a host of its own,
    // and so is the empty text.
    const std::pair<const char*, bool> hosts[] = {{"localhost", true}, {"Default", true},
                                                  {"NULL", true},      {"LOCAL", true},
                                                  {"", false},         {"local.host", false}};
    for (const auto& [text, expected] : hosts)
        EXPECT_EQ(default_host(text), expected) << text;
    ::unsetenv("QX_MIS_PORT");
    EXPECT_EQ(get_default_port(), 5555);
    ::setenv("QX_MIS_PORT", "6001", 1);
    EXPECT_EQ(get_default_port(), 6001);
    ::setenv("QX_MIS_PORT", "60x", 1);
    // Digits followed by a letter make the whole value void. The port falls back to 5555 and not
    // to the leading 60.
    EXPECT_EQ(get_default_port(), 5555);
    ::unsetenv("QX_MIS_PORT");
    EXPECT_EQ(build_mpa_address("h", 5557), "mpaAddress:{ \"h\", 5557 }");
    EXPECT_EQ(build_full_oid_string(Oid("1.2.3")), "{ 1 2 3 }");
}

TEST(DnSetCoder, ManagedNamesAreCutAtCommasOutsideQuotesAndReadBack) {
    DNSetCoderData coder(Platform::def_platform);
    Morf dns{Syntax(DataUnit("QX-MPA-ASN1.ManagedDNs"), Platform::def_platform)};
    // Only the comma inside a,b is part of a value; the other two separate names, and the blank
    // after the first of them is dropped.
    ASSERT_TRUE(coder.set_str(
        dns, DataUnit("/systemId=name:\"a,b\", /systemId=name:\"c\",/systemId=name:\"d\""), 0));
    EXPECT_EQ(managed_dn_values(dns), (std::vector<std::string>{"a,b", "c", "d"}));
    Morf none{Syntax(DataUnit("QX-MPA-ASN1.ManagedDNs"), Platform::def_platform)};
    // An empty text is a valid, empty set, while text that is no name makes the coder fail.
    ASSERT_TRUE(coder.set_str(none, DataUnit(""), 0));
    EXPECT_TRUE(managed_dn_values(none).empty());
    EXPECT_FALSE(coder.set_str(none, DataUnit("no name"), 0));
}

} // namespace
