// What a user reads first: each program's usage text, its manual page, and --help of the
// project's own programs and scripts. A page that lacks an option the program takes, or a
// --help that starts the program, is what these tests catch.
#include "harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The options a usage text names: words beginning with "-" after a blank, "[", "|" or "(".
std::set<std::string> options_in(const std::string& usage) {
    std::set<std::string> found;
    static const std::regex option(R"((?:^|[\s\[|(])(--?[a-z][a-z0-9_-]*))");
    for (std::sregex_iterator it(usage.begin(), usage.end(), option), end; it != end; ++it)
        found.insert((*it)[1]);
    return found;
}

// An option as a manual page writes it: every "-" escaped.
std::string in_roff(const std::string& option) {
    std::string out;
    for (char c : option)
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

struct Usage {
    const char* name;
    std::string path; // empty: the options are read from the option table of `page`
    const char* help; // the option that prints the usage
    std::string page = {};
};

// The options of a page's option table: its rows that begin with an option in backquotes.
std::string option_rows(const std::string& page) {
    std::string rows;
    std::istringstream in(read_all(page));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("| `-", 0) == 0)
            rows += " " + line.substr(3, line.find('`', 3) - 3) + "\n";
    return rows;
}

const std::vector<Usage>& programs() {
    static const std::vector<Usage> list = {
        {"qx_netmapd", QX_E2E_NETMAPD, "-help"},
        {"qx_javagw", QX_E2E_JAVAGW, "-help"},
        {"qx_dirsrv", QX_E2E_DIRSRV, "-help"},
        {"qx_logtrim", QX_E2E_LOGTRIM, "-help"},
        {"qx_objedit", QX_E2E_OBJEDIT, "-help"},
        {"qx_mibview", "", "-help", QX_E2E_DOCS "/mibview.md"},
        {"qx_srvadmin", QX_E2E_SRVADMIN, "-help"},
        {"qx_mgmtsrv", QX_E2E_MGMTSRV, "-help"},
        {"qx_misctl", QX_E2E_MISCTL, "-help"},
        {"qx_aetlookup", QX_E2E_AETLOOKUP, "-help"},
    };
    return list;
}

TEST(Usage, EveryOptionOfAProgramsUsageIsInItsManualPage) {
    for (const Usage& u : programs()) {
        std::string usage;
        if (u.path.empty()) {
            // The MIB browser opens its display before it reads its options.
            usage = option_rows(u.page);
        } else {
            e2e::TempDir dir;
            // No display: the other tools' usage comes before they open one.
            e2e::Process p({u.path, u.help}, {{"DISPLAY", ""}}, dir.file("err"));
            std::string out;
            p.finish(&out, 20000);
            usage = out + read_all(dir.file("err"));
        }
        const std::string page = read_all(std::string(QX_E2E_MAN_DIR) + "/" + u.name + ".1");
        ASSERT_FALSE(page.empty()) << u.name << ": no manual page";
        const std::set<std::string> options = options_in(usage);
        EXPECT_GE(options.size(), 1u) << u.name << ": no usage text\n" << usage;
        for (const std::string& o : options)
            EXPECT_NE(page.find("\\fB" + in_roff(o) + "\\fR"), std::string::npos)
                << u.name << ".1 lacks " << o << ", which its usage names:\n"
                << usage;
    }
}

// The project's own programs and scripts answer --help with their usage, start nothing and
// end with 0.
TEST(Usage, TheProjectsOwnProgramsAndScriptsTakeHelp) {
    const std::vector<std::vector<std::string>> commands = {
        {QX_E2E_MGMTSRV, "--help"},
        {QX_E2E_MISCTL, "--help"},
        {QX_E2E_AETLOOKUP, "--help"},
        {QX_E2E_JAVAGW, "--help"},
        {QX_E2E_JAVAGW, "-help"},
        {"/bin/bash", std::string(QX_E2E_SCRIPTS) + "/run.sh", "--help"},
        {"/bin/bash", std::string(QX_E2E_SCRIPTS) + "/test.sh", "--help"},
        {"/bin/bash", std::string(QX_E2E_SCRIPTS) + "/build.sh", "--help"},
        {"/bin/bash", std::string(QX_E2E_SCRIPTS) + "/deps.sh", "--help"},
    };
    for (const auto& argv : commands) {
        e2e::TempDir dir;
        e2e::Process p(argv, {}, dir.file("err"));
        std::string out;
        EXPECT_EQ(p.finish(&out, 20000), 0) << argv[argv.size() - 2] << " " << argv.back();
        // On standard output or standard error, as the program has always written it.
        const std::string said = out + read_all(dir.file("err"));
        EXPECT_TRUE(said.rfind("usage: ", 0) == 0 || said.rfind("Usage: ", 0) == 0)
            << argv[argv.size() - 2] << " " << argv.back() << ":\n"
            << said;
    }
}

} // namespace
