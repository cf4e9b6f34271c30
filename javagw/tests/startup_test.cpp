// The gateway's one option and its configuration keys, with their defaults.
#include "javagw_startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace javagw {
namespace {

// Each row holds the arguments after the program name and the three fields expected from them.
// Only the first argument selects anything: for "-d", "-n", "6000" debug is set and the port stays
// 0, because "-n" comes second and is never taken as an option.
TEST(GatewayOption, OnlyTheFirstArgumentsSecondAndThirdCharactersCount) {
    struct Case {
        std::vector<const char*> args;
        bool debug, dump;
        int port;
    } cases[] = {
        {{}, false, false, 0},
        {{"-d"}, true, false, 0},
        {{"-dx"}, true, false, 0},
        {{"-d2"}, true, true, 0},
        {{"+d2"}, true, true, 0}, // the first character is not looked at
        {{"-n", "6000"}, false, false, 6000},
        {{"-n", "0"}, false, false, 0},
        {{"-n", "abc"}, false, false, 0},
        {{"-n"}, false, false, 0}, // no value: no port
        {{"-d", "-n", "6000"}, true, false, 0},
        {{"-x", "6000"}, false, false, 0},
    };
    // The casts only fit the char** parameter. The texts are string literals, so parse_option must
    // not write through these pointers.
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("qx_javagw")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        // Ends the array with a null pointer as main's argv does, and leaves it out of the count:
        // "-n", "6000" makes four entries and an argument count of 3.
        argv.push_back(nullptr);
        const GatewayOptions o = parse_option(static_cast<int>(argv.size()) - 1, argv.data());
        const std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(o.debug, c.debug) << what;
        EXPECT_EQ(o.dump_messages, c.dump) << what;
        EXPECT_EQ(o.port, c.port) << what;
    }
}

// Reads an empty configuration first, so every field shows its fallback, then one with all the
// keys set. The host falls back to the caller's third argument, and mis_host_given tells that case
// from a configured host.
TEST(GatewayConfig, KeysAndTheirDefaults) {
    Config none;
    GatewayConfig c = read_config(none, 0, "here");
    EXPECT_EQ(c.mis_host, "here");
    EXPECT_FALSE(c.mis_host_given);
    EXPECT_EQ(c.port, 5583);
    EXPECT_EQ(c.log_file, "/var/opt/DOVEvozu/qx/debug/qx_javagw.log");
    EXPECT_EQ(c.first_extent, 500);
    EXPECT_EQ(c.next_extent, 500);
    EXPECT_EQ(c.call_timeout, 60);
    EXPECT_EQ(c.worker_idle, 300);

    Config all;
    // The first line separates key and value with a blank, the others with "=", so both forms have
    // to load.
    ASSERT_TRUE(all.load_text("QX_MIS_DEFAULT_HOST mis\nQX_TORQ_MPA_DEFAULT_PORT=7001\n"
                              "QX_TORQ_MPA_LOG_FILE=/tmp/x.log\nQX_TORQ_MPA_FIRST_EXTENT=16\n"
                              "QX_TORQ_MPA_NEXT_EXTENT=8k\nQX_TORQ_CALL_TIMEOUT=5\n"
                              "QX_TORQ_WORKER_IDLE=7\n"));
    c = read_config(all, 0, "here");
    EXPECT_EQ(c.mis_host, "mis");
    EXPECT_TRUE(c.mis_host_given);
    EXPECT_EQ(c.port, 7001);
    EXPECT_EQ(c.log_file, "/tmp/x.log");
    EXPECT_EQ(c.first_extent, 16);
    // "8k" gives 8: the digits count and the suffix does not multiply them.
    EXPECT_EQ(c.next_extent, 8);
    EXPECT_EQ(c.call_timeout, 5);
    EXPECT_EQ(c.worker_idle, 7);
    // A call bound or idle limit that is no positive number of seconds keeps the default.
    for (const char* bad : {"0", "-3", "soon", "", "86401"}) {
        // A fresh Config for each text, so no value from an earlier round can hide a failure.
        // 86401 is one second more than a day, which shows that the accepted range has an upper
        // end too.
        Config b;
        ASSERT_TRUE(b.load_text(std::string("QX_TORQ_CALL_TIMEOUT=") + bad +
                                "\nQX_TORQ_WORKER_IDLE=" + bad + "\n"));
        EXPECT_EQ(read_config(b, 0, "here").call_timeout, 60) << bad;
        EXPECT_EQ(read_config(b, 0, "here").worker_idle, 300) << bad;
    }
    // A port from the option is kept: the key is not read.
    EXPECT_EQ(read_config(all, 6000, "here").port, 6000);
}

TEST(GatewayDiscriminator, PassesTheEventsOfTheSevenClassesInItsForm) {
    const std::string& f = access_control_filter_str;
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(f.rfind("or : { \n", 0), 0u) << f;
    EXPECT_EQ(f.substr(f.size() - 4), "\n}\n}") << f;
    std::size_t items = 0;
    // Searching on from at + 1 leaves the item just found behind, so each one is counted once.
    for (std::size_t at = f.find("item : equality : {"); at != std::string::npos;
         at = f.find("item : equality : {", at + 1))
        ++items;
    EXPECT_EQ(items, 7u);
    EXPECT_NE(f.find("attributeValue Attribute-ASN1Module.ObjectClass : globalForm : \"QX "
                     "MDR\":metaMgr\n}\n}"),
              std::string::npos)
        << f;
}

} // namespace
} // namespace javagw
