// The option reader, the start-up's option rules and the combo wrapper's list.
// GoogleTest before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include "command_line.h"
#include "objedit_startup.h"
#include "topo_names.h"
#include "xrt_combo_wrap.h"

#include <string>
#include <vector>

namespace {

// Checks how command-line words become option names and values, and what the start-up makes of
// them: protocol, create mode, type, ids and server. It also covers the newest-first list behind a
// combo and the node id read from a text. Argv owns the characters its pointers show, so it has to
// outlive the reader built on it. The start-up keeps its modes in globals and reads QX_SERVER from
// the environment, so the tests set what they depend on first.
struct Argv {
    explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
        // The pointers lead into words_, which does not change after this loop; a copied Argv
        // would still point at the words of its source.
        for (std::string& w : words_)
            ptrs_.push_back(w.data());
        // argv ends in a null pointer, as main's does, and argc() leaves it out of the count.
        ptrs_.push_back(nullptr);
    }
    char** argv() { return ptrs_.data(); }
    int argc() const { return static_cast<int>(words_.size()); }

private:
    std::vector<std::string> words_;
    std::vector<char*> ptrs_;
};

// Every (name, values) that get_arg returns, the marker included.
std::vector<std::pair<std::string, std::string>> read_all(std::vector<std::string> words) {
    Argv a(std::move(words));
    CommandLine cl(a.argv(), a.argc());
    // Pins the number of entries in objedit_options: an option added there or taken out changes
    // this number too.
    EXPECT_EQ(cl.set_args(objedit_options), 25);
    std::vector<std::pair<std::string, std::string>> out;
    // The value lies in the static optarg, so it is copied before the next get_arg can replace it.
    // A null name ends the words.
    while (const char* name = cl.get_arg()) {
        out.emplace_back(name, CommandLine::optarg);
        if (out.back().first == CommandLine::unknown)
            break; // the word is not consumed: the tool ends here
    }
    return out;
}

using Opts = std::vector<std::pair<std::string, std::string>>;

// A value count that does not fit its entry gives the marker #### in place of the option's name,
// with surplus words run together: -host a b yields "ab".
TEST(CommandLineTest, ReadsOptionsWithTheirValueCounts) {
    struct Case {
        std::vector<std::string> words;
        Opts expect;
    } cases[] = {
        {{"qx_objedit"}, {}},
        {{"qx_objedit", "-cmip", "-host", "mis1"}, {{"cmip", ""}, {"host", "mis1"}}},
        // Any count: the blank after the last value stays when another option follows.
        {{"qx_objedit", "-id", "12", "13", "-name", "a"}, {{"id", "12 13 "}, {"name", "a"}}},
        {{"qx_objedit", "-id", "12", "13"}, {{"id", "12 13"}}},
        {{"qx_objedit", "-id"}, {{"id", ""}}},
        // -5 is an option word that matches no entry.
        {{"qx_objedit", "-id", "-5"}, {{"id", ""}, {"####", ""}}},
        {{"qx_objedit", "-i"}, {{"####", ""}}},
        {{"qx_objedit", "-host"}, {{"####", ""}}},
        {{"qx_objedit", "-host", "a", "b"}, {{"####", "ab"}}},
        {{"qx_objedit", "-cmip", "x"}, {{"####", "x"}}},
        {{"qx_objedit", "-h"}, {{"h", ""}}},
        {{"qx_objedit", ""}, {{"####", ""}}},
        {{"qx_objedit", "-link", "3", "4", "-type", "Host"}, {{"link", "3 4 "}, {"type", "Host"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(read_all(c.words), c.expect);
    }
}

TEST(CommandLineTest, PatternEntriesAreBoundedAndNullGivesNone) {
    Argv a({"x"});
    CommandLine cl(a.argv(), a.argc());
    EXPECT_EQ(cl.set_args(nullptr), 0);
    std::string many;
    for (int i = 0; i < 80; ++i)
        many += "o|";
    EXPECT_EQ(cl.set_args(many.c_str()), CommandLine::max_entries);
    // The second call starts over: it returns 2, not a sum with the entries of the call before.
    EXPECT_EQ(cl.set_args("a1b:|c-d**"), 2); // digits and '-' are skipped
}

// -link sets create mode with the type Link, which gives way to a -type on either side of it. The
// blank that the reader leaves after -id 12 13 is gone from ids.
TEST(StartOptionsTest, ModesAndTextsFollowTheOptions) {
    struct Case {
        std::vector<std::string> words;
        ProtocolType kind;
        bool create;
        std::string type, ids;
    } cases[] = {
        {{"qx_objedit"}, NONE, false, "", ""},
        {{"qx_objedit", "-snmp", "-cmip"}, CMIP, false, "", ""},
        {{"qx_objedit", "-link", "3", "4"}, NONE, true, "Link", ""},
        {{"qx_objedit", "-type", "Host", "-link", "3", "4"}, NONE, true, "Host", ""},
        {{"qx_objedit", "-link", "3", "4", "-type", "Host"}, NONE, true, "Host", ""},
        {{"qx_objedit", "-cmip", "-type", "Host"}, CMIP, true, "Host", ""},
        {{"qx_objedit", "-id", "12", "13", "-name", "a"}, NONE, false, "", "12 13"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        // read_options writes globals, so each row starts from known values. create_managed_obj is
        // not reset here: the NONE row after the first CMIP row also shows that it is cleared
        // again.
        protocol_type = NONE;
        create_node = false;
        Argv a(c.words);
        StartOptions o;
        read_options(a.argc(), a.argv(), o);
        EXPECT_EQ(protocol_type, c.kind);
        EXPECT_EQ(create_managed_obj, c.kind != NONE);
        EXPECT_EQ(create_node, c.create);
        EXPECT_EQ(o.type, c.type);
        EXPECT_EQ(o.ids, c.ids);
    }
}

TEST(StartOptionsTest, ServerComesFromHostThenQxServer) {
    StartOptions o;
    std::string host;
    ::setenv("QX_SERVER", "mis7", 1);
    ASSERT_TRUE(choose_server(o, host));
    EXPECT_EQ(host, "mis7");
    ::setenv("QX_SERVER", "localhost", 1);
    ASSERT_TRUE(choose_server(o, host));
    EXPECT_EQ(host, get_local_host());
    // Needs a machine whose own host name is not localhost.
    EXPECT_NE(host, "localhost");
    ::setenv("QX_SERVER", std::string(257, 'a').c_str(), 1);
    EXPECT_FALSE(choose_server(o, host));
    ::setenv("QX_SERVER", std::string(256, 'a').c_str(), 1);
    EXPECT_TRUE(choose_server(o, host));
    o.host = "given";
    o.host_given = true;
    ASSERT_TRUE(choose_server(o, host));
    EXPECT_EQ(host, "given");
    // The text "given" stays in o.host, but with the flag off it no longer counts and the
    // environment decides again.
    o.host_given = false;
    ::setenv("QX_SERVER", "", 1);
    ASSERT_TRUE(choose_server(o, host));
    EXPECT_EQ(host, get_local_host());
    ::unsetenv("QX_SERVER");
    ASSERT_TRUE(choose_server(o, host));
    EXPECT_EQ(host, get_local_host());
}

TEST(StartOptionsTest, AgentModeTakesOnlyTheFirstName) {
    EXPECT_EQ(agent_mode_name("a b"), "a");
    EXPECT_EQ(agent_mode_name("a"), "a");
    EXPECT_EQ(agent_mode_name(""), "");
}

TEST(StartOptionsTest, TitlesTakeTheVersionAndTheHost) {
    EXPECT_EQ(window_title(NONE, "h"), "Netglass - Object Properties");
    EXPECT_EQ(window_title(SNMP, "h"), "SNMP Configuration");
    EXPECT_EQ(window_title(RPC, "h"), "RPC Configuration");
}

TEST(XrtComboWrapTest, KeepsTheNewestFirstAndDeletesOneEqualItem) {
    XrtComboWrap combo;
    EXPECT_EQ(combo.items()[0], nullptr);
    combo.add_item("a");
    combo.add_item("b");
    combo.add_item("a");
    ASSERT_EQ(combo.size(), 3u);
    EXPECT_STREQ(combo.items()[0], "a");
    EXPECT_STREQ(combo.items()[1], "b");
    EXPECT_STREQ(combo.items()[2], "a");
    EXPECT_EQ(combo.items()[3], nullptr);
    // One call takes out the first match only: a, b, a becomes b, a.
    EXPECT_TRUE(combo.del_item("a"));
    EXPECT_STREQ(combo.items()[0], "b");
    EXPECT_FALSE(combo.del_item("zz"));
    EXPECT_FALSE(combo.del_item(nullptr));
    EXPECT_EQ(combo.size(), 2u);
    combo.wipe();
    EXPECT_EQ(combo.size(), 0u);
    EXPECT_EQ(combo.items()[0], nullptr);
    combo.set(); // no widget: nothing to push to
}

} // namespace

namespace {

// The text goes in as a number with an optional host before it and comes out as that host, or as
// the global server when it names none. The cut is at the first colon, so a:b:3 leaves b:3, which
// is no number and gives -1. Negative and overflowing numbers also give -1, while letters after
// the digits are ignored.
TEST(NodeIdTest, ReadsTheNumberAndLeavesTheHost) {
    server = "mishost";
    struct Case {
        std::string text;
        long id;
        std::string host;
    } cases[] = {
        {"12", 12, "mishost"},       {"myhost:12", 12, "myhost"},
        {"", -1, "mishost"},         {"abc", -1, "mishost"},
        {"myhost:", -1, "myhost"},   {"12abc", 12, "mishost"},
        {" 7", 7, "mishost"},        {"-5", -1, "mishost"},
        {"myhost:-1", -1, "myhost"}, {"99999999999999999999999", -1, "mishost"},
        {"a:b:3", -1, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(get_node_id(text), c.id);
        EXPECT_EQ(text, c.host);
    }
}

} // namespace
