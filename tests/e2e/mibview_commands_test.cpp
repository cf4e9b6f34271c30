// The MIB browser's main-window commands as a user meets them: the Tools menu's configuration
// tool, the View menu's sorting, and what selecting a document leaves usable. The browser runs
// against the emulator "localhost" and snmpd behind the proxy agent "dev_c"; its window is
// followed on its diagnostic channel (QX_MIBVIEW_TRACE).
#include "tool_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

const char* const title = "Lumarin QX - SNMP Data [localhost]";

class MibviewCommands : public e2e::ToolFixture {
protected:
    MibviewCommands() : ToolFixture("mibview", "localhost") {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ToolFixture::SetUp());
        ASSERT_EQ(run(e2e::snmp_proxy_create(
                      "dev_c", snmpd_->address(),
                      {"supportedMIBs={ name : \"VEZUSNMPv2-MIB\", name : \"VEZUIF-MIB\" }"})),
                  0)
            << out;
    }

    // The browser for dev and community c, logged in, its window up and ready.
    Window start(e2e::Process*& p) {
        p = &start_tool({QX_MIBVIEW, "-agent", "dev", "-community", "c"},
                        {{"QX_MIBVIEW_TRACE", "1"}});
        const Window login = ui_->wait_window("Login Window");
        EXPECT_NE(login, 0u);
        if (login == 0)
            return 0;
        EXPECT_TRUE(ui_->type_and_return(login, e2e::tool_password));
        const Window main = ui_->wait_window(title);
        EXPECT_TRUE(p->wait_for("state ready:", nullptr, 30000));
        return main;
    }
    std::string line(e2e::Process& p, const std::string& prefix) {
        std::string l;
        EXPECT_TRUE(p.wait_for(prefix, &l, 30000)) << prefix;
        return l;
    }
    // Zombie children of `pid`.
    static int zombies(pid_t pid) {
        int found = 0;
        DIR* d = opendir("/proc");
        if (!d)
            return 0;
        while (dirent* e = readdir(d)) {
            std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
            std::string s;
            if (!std::getline(stat, s))
                continue;
            // pid (comm) state ppid ...
            const std::size_t close = s.rfind(')');
            if (close == std::string::npos || close + 4 > s.size())
                continue;
            char state = s[close + 2];
            long ppid = std::strtol(s.c_str() + close + 4, nullptr, 10);
            if (ppid == pid && state == 'Z')
                ++found;
        }
        closedir(d);
        return found;
    }
};

TEST_F(MibviewCommands, ConfigurationStartsTheObjectToolForTheDevicesProxyAgent) {
    e2e::Process* p = nullptr;
    const Window main = start(p);
    ASSERT_NE(main, 0u);
    EXPECT_FALSE(shot(main, "main-window-menus").empty());
    // Tools > Configuration...: the menus' places are the window's own layout.
    ASSERT_TRUE(ui_->click(main, 66, 18));
    EXPECT_FALSE(shot(0, "tools-menu").empty());
    ASSERT_TRUE(ui_->click(main, 100, 40));
    ASSERT_TRUE(wait_calls("qx_objedit", 1));
    const auto calls = this->calls("qx_objedit");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(
        std::vector<std::string>(calls[0].argv.begin() + 1, calls[0].argv.end()),
        (std::vector<std::string>{"-host", tool_env().at("QX_SERVER"), "-snmp", "-name", "dev_c"}));
    // The browser waits for its child, whose child the tool was: nothing is left to reap.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (zombies(p->pid()) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(zombies(p->pid()), 0);

    // The View menu follows Tools.
    ASSERT_TRUE(ui_->click(main, 112, 18));
    EXPECT_FALSE(shot(0, "view-menu").empty());
    ASSERT_TRUE(ui_->key(main, "Escape"));
}

TEST_F(MibviewCommands, SortsTheTreeByNamesAndByOids) {
    e2e::Process* p = nullptr;
    const Window main = start(p);
    ASSERT_NE(main, 0u);
    // The tree's rows are 20 pixels high from y 132; a document's icon is at x 61, a class's at
    // x 85, its name from x 110.
    auto row = [](int n) { return 142 + 20 * n; };
    std::string opened;
    for (int attempt = 0; attempt < 10 && opened.empty(); ++attempt) {
        ASSERT_TRUE(ui_->click(main, 61, row(0)));
        p->wait_for("opened ", &opened, 1000);
    }
    ASSERT_EQ(opened, "opened IF-MIB");
    ASSERT_TRUE(ui_->click(main, 85, row(2)));
    EXPECT_EQ(line(*p, "opened "), "opened ifEntry");
    // A selected attribute's name shows its syntax.
    ASSERT_TRUE(ui_->click(main, 150, row(4)));
    EXPECT_EQ(line(*p, "selected "), "selected AttrRecord ifDescr");
    EXPECT_FALSE(shot(main, "tree-by-oids").empty());
    // View > Sort by Names, then Sort by Oids again.
    ASSERT_TRUE(ui_->click(main, 112, 18));
    ASSERT_TRUE(ui_->click(main, 150, 86));
    EXPECT_FALSE(shot(main, "tree-by-names").empty());
    ASSERT_TRUE(ui_->click(main, 112, 18));
    ASSERT_TRUE(ui_->click(main, 150, 107));
    EXPECT_FALSE(shot(main, "tree-by-oids-again").empty());
}

} // namespace
