// Which application instances the name server gives a title: those on the MIS when it starts.
// One that starts later (here qx_javagw) gets its title at the server's next start, and a
// daemon's own agent entry is no bad data at that start.
#include "javagw_server.h"

#include "dirclnt/aet_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

const std::string table = "/\"AETitles\":nameId=\"qx_dirsrv\"";

class NameServerInstances : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mis.started());
        pw = dir.file("ns-pw");
        std::ofstream(pw) << e2e::test_password << "\n";
        ::chmod(pw.c_str(), 0600);
    }

    void start_dirsrv() {
        std::ofstream(dir.file("ns-not-ready")) << "";
        auto e = mis.client_env();
        e["QX_MIS_DEFAULT_PORT"] = std::to_string(mis.port());
        e["NS_MPA_DEFAULT_PORT"] = std::to_string(ns_port);
        e["QX_PASSWORD_FILE"] = pw;
        e["QX_NS_MARKER"] = dir.file("ns-not-ready");
        e["QX_INSTALLATION_FILE"] = dir.file("no-installation");
        e["QX_ACCESS_RULES"] = dir.file("no-rules");
        ns = e2e::Process({QX_E2E_DIRSRV}, e, dir.file("dirsrv.err"));
        ASSERT_TRUE(ns.wait_for("qx_dirsrv: ready on port", nullptr, 30000))
            << e2e::read_text(dir.file("dirsrv.err"));
    }

    // The aetList reply for the titles of application `name`: "2" when there are none.
    std::string titles_of(const char* name) {
        Oid prefix;
        AETGlobals::make_up_aetitle(name, -1, prefix);
        std::string out;
        mis.misctl(
            {"action", table, "\"AETitles\":aetList", "[11]:{[0]:{{" + prefix.blank_text() + "}}}"},
            &out);
        const std::size_t at = out.find("actionReply: ");
        return at == std::string::npos ? out : out.substr(at + 13);
    }

    e2e::TempDir dir;
    e2e::Emulator mis{dir};
    std::string pw;
    std::uint16_t ns_port = e2e::free_port();
    e2e::Process ns, gateway;
};

TEST_F(NameServerInstances, AnInstanceThatStartsLaterHasItsTitleFromTheServersNextStart) {
    e2e::Process listener = mis.start_misctl({"listen"});
    ASSERT_TRUE(listener.wait_for("listening", nullptr, 30000));
    start_dirsrv();
    // The listener was on the MIS at the server's start: it has a title.
    EXPECT_EQ(titles_of("qx_misctl").rfind("[0]", 0), 0u) << titles_of("qx_misctl");

    ASSERT_TRUE(e2e::start_javagw(dir, mis, e2e::javagw_config(dir, e2e::free_port()), {}, gateway))
        << e2e::read_text(dir.file("javagw.err"));
    std::string out;
    mis.misctl({"-scope", "1", "1", "get", "subsystemId=\"QX-MIS\"", "qxApplicationType"}, &out);
    ASSERT_NE(out.find("\"qx_javagw\""), std::string::npos) << out;
    // The server follows the agent table's events, not the application instances' ones.
    EXPECT_EQ(titles_of("qx_javagw"), "2\n");

    ASSERT_EQ(ns.stop(), 0);
    start_dirsrv();
    EXPECT_EQ(titles_of("qx_javagw").rfind("[0]", 0), 0u) << titles_of("qx_javagw");
    // The gateway's own agent entry is there now, and the start says nothing about it.
    EXPECT_EQ(e2e::read_text(dir.file("dirsrv.err")), "");
}

} // namespace
