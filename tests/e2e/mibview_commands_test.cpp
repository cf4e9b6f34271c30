// The MIB browser's main-window commands as a user meets them: the Tools menu's configuration
// tool, the View menu's sorting, and what selecting a document leaves usable. The browser runs
// against the emulator "localhost" and snmpd behind the proxy agent "dev_c"; its window is
// followed on its diagnostic channel (QX_MIBVIEW_TRACE).
#include "mibview_fixture.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

class MibviewCommands : public e2e::MibviewFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MibviewFixture::SetUp());
        ASSERT_EQ(run(e2e::snmp_proxy_create("dev_c", snmpd_->address(),
                                             {e2e::supported_mibs({"SNMPv2-MIB", "IF-MIB"})})),
                  0)
            << out;
    }

    // The browser for dev and community c, logged in, its window up and ready.
    Window start(e2e::Process*& p) { return open(p, {"-agent", "dev", "-community", "c"}); }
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
    ASSERT_NE(ui_->wait_menu(main, 100, 40), 0u);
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
    ASSERT_NE(ui_->wait_menu(main, 150, 63), 0u);
    EXPECT_FALSE(shot(0, "view-menu").empty());
    ASSERT_TRUE(ui_->key(main, "Escape"));
}

TEST_F(MibviewCommands, SortsTheTreeByNamesAndByOids) {
    e2e::Process* p = nullptr;
    const Window main = start(p);
    ASSERT_NE(main, 0u);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 0, "IF-MIB"));
    ASSERT_NO_FATAL_FAILURE(openClass(*p, main, 2, "ifEntry"));
    // A selected attribute's name shows its syntax.
    ASSERT_TRUE(ui_->click(main, 150, row(4)));
    EXPECT_EQ(line(*p, "selected "), "selected AttrRecord ifDescr");
    EXPECT_FALSE(shot(main, "tree-by-oids").empty());
    // View > Sort by Names, then Sort by Oids again.
    ASSERT_TRUE(ui_->choose(main, 112, 18, 150, 86));
    EXPECT_FALSE(shot(main, "tree-by-names").empty());
    ASSERT_TRUE(ui_->choose(main, 112, 18, 150, 107));
    EXPECT_FALSE(shot(main, "tree-by-oids-again").empty());
}

// The bytes of a drop the drop-site program printed ("got <target> <length> <hex>").
struct Drop {
    std::string target;
    std::size_t length = 0;
    std::string bytes;
};
Drop parseDrop(const std::string& line) {
    std::istringstream in(line);
    Drop d;
    std::string word, hex;
    in >> word >> d.target >> d.length >> hex;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        d.bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return d;
}

TEST_F(MibviewCommands, DragsAnAttributeAndAClassWithTheMiddleButton) {
    e2e::Process* p = nullptr;
    const Window main = start(p);
    ASSERT_NE(main, 0u);
    // The drop site right of the browser's window (there is no window manager to place it).
    e2e::Process& site = start_tool({QX_MIBVIEW_DROPSITE_DEMO, "-geometry", "+620+100"});
    ASSERT_TRUE(site.wait_for("ready", nullptr, 20000));
    ASSERT_NE(ui_->wait_window("Drop Site Demo"), 0u);
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 0, "IF-MIB"));
    // The middle button on an icon, moved onto the drop site and released there.
    auto drag = [&](int x, int y) {
        const std::string w = std::to_string(main);
        ASSERT_EQ(ui_->xdotool({"mousemove", "--window", w, std::to_string(x), std::to_string(y),
                                "mousedown", "2", "mousemove", "300", "200", "mousemove", "650",
                                "180", "mousemove", "700", "200", "mouseup", "2"}),
                  0);
    };
    // A document starts nothing: the next drop is the class's.
    drag(61, row(0));
    drag(85, row(2));
    std::string l;
    ASSERT_TRUE(site.wait_for("got ", &l, 20000));
    Drop cls = parseDrop(l);
    EXPECT_EQ(cls.target, "CLASSALL_LIST");
    EXPECT_EQ(cls.length, cls.bytes.size());
    ASSERT_FALSE(cls.bytes.empty());
    EXPECT_EQ(cls.bytes.back(), '\0');
    // Reading the attributes opened nothing: the class drag read them itself.
    const std::string head = "ifTableId|ifEntryId\bifEntry\b";
    ASSERT_EQ(cls.bytes.substr(0, head.size()), head);
    // One group per shown attribute, in OID order, ifEntryId left out.
    std::vector<std::string> fields;
    std::string field;
    for (char c : cls.bytes.substr(head.size(), cls.bytes.size() - head.size() - 1)) {
        if (c == '\b') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(field.empty()) << "the last field ends with a backspace";
    ASSERT_EQ(fields.size() % 5, 0u);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < fields.size(); i += 5) {
        names.push_back(fields[i]);
        EXPECT_EQ(fields[i + 1], "NONE");
        EXPECT_EQ(fields[i + 2], "-1");
        EXPECT_EQ(fields[i + 4], fields[i] == "\"VEZUIF-MIB\":ifAdminStatus" ? "True" : "False")
            << fields[i];
    }
    const std::vector<std::string> by_oid = {"ifIndex",       "ifDescr",      "ifType",
                                             "ifMtu",         "ifSpeed",      "ifPhysAddress",
                                             "ifAdminStatus", "ifOperStatus", "ifLastChange",
                                             "ifInOctets",    "ifOutOctets"};
    std::vector<std::string> expected;
    for (const std::string& n : by_oid)
        expected.push_back("\"VEZUIF-MIB\":" + n);
    EXPECT_EQ(names, expected);
    // The index attribute is in the index colour, the others in colour 1.
    EXPECT_NE(fields[3], "1");
    EXPECT_EQ(fields[8], "1");

    // ifEntry is open now: ifDescr is its second attribute.
    ASSERT_NO_FATAL_FAILURE(openClass(*p, main, 2, "ifEntry"));
    drag(109, row(4));
    ASSERT_TRUE(site.wait_for("got ", &l, 20000));
    Drop attr = parseDrop(l);
    EXPECT_EQ(attr.target, "ATTR_LIST");
    EXPECT_EQ(attr.bytes, head + "\"VEZUIF-MIB\":ifDescr\bNONE\b-1\b1\bFalse\b" + '\0');
    EXPECT_EQ(attr.length, attr.bytes.size());
}

TEST_F(MibviewCommands, TakesADroppedTopologyNodeAsTheDevice) {
    ASSERT_EQ(run(e2e::snmp_proxy_create("router-1_c", snmpd_->address(),
                                         {"supportedMIBs={ name : \"VEZUSNMPv2-MIB\" }"})),
              0)
        << out;
    e2e::Process* p = nullptr;
    const Window main = start(p);
    ASSERT_NE(main, 0u);
    // The node source below the drop site's place; the Device field at the browser's top.
    auto drop = [&](std::vector<std::string> args) {
        args.insert(args.begin(), QX_MIBVIEW_NODEDRAG_DEMO);
        args.insert(args.begin() + 1, {"-geometry", "+620+400"});
        e2e::Process& source = start_tool(args);
        EXPECT_TRUE(source.wait_for("ready", nullptr, 20000));
        const Window w = ui_->wait_window("Node Drag Demo");
        EXPECT_NE(w, 0u);
        EXPECT_TRUE(ui_->drag({"mousemove", "680", "460", "mousedown", "2", "mousemove", "500",
                               "200", "mousemove", "320", "50", "mousemove", "300", "47",
                               "mouseup", "2"}));
        EXPECT_TRUE(source.wait_for("drag", nullptr, 20000));
        return &source;
    };
    const std::string router = std::to_string(router_);
    // Two nodes at once: refused with the error dialog, the device unchanged.
    e2e::Process* source = drop({"2", "localhost", router});
    EXPECT_EQ(line(*p, "dialog "), "dialog 252");
    const Window error = ui_->wait_window("SNMP Data - Error");
    ASSERT_NE(error, 0u);
    EXPECT_FALSE(shot(error, "two-nodes-dropped").empty());
    ASSERT_TRUE(ui_->key(error, "Return"));
    EXPECT_TRUE(ui_->wait_gone(error));
    source->stop();
    // A payload too short for one node is refused before any byte of it is used.
    source = drop({"1", "localhost", router, "20"});
    EXPECT_EQ(line(*p, "error: "), "error: topology node data refused");
    source->stop();
    // One node the topology server holds: its name is the device, committed at once.
    source = drop({"1", "localhost", router});
    EXPECT_EQ(line(*p, "status: Mibs"), "status: Mibs Supported by \"router-1_****\"");
    line(*p, "state device:");
    EXPECT_FALSE(shot(main, "node-dropped").empty());
    source->stop();
}

TEST_F(MibviewCommands, ShowsEveryDocumentAndAnExternalIndexInItsColour) {
    e2e::Process* p = nullptr;
    const Window main = start(p);
    ASSERT_NE(main, 0u);
    // View > Supported MIBs Only, off.
    ASSERT_TRUE(ui_->choose(main, 112, 18, 150, 63));
    EXPECT_EQ(line(*p, "status: "), "status: All MIB Documents available");
    ASSERT_NO_FATAL_FAILURE(openDocument(*p, main, 1, "SNMP-VIEW-BASED-ACM-MIB"));
    ASSERT_NO_FATAL_FAILURE(openClass(*p, main, 2, "vacmSecurityToGroupEntry"));
    // A class first, then the document: the document leaves "Add Selected to" unusable.
    ASSERT_TRUE(ui_->click(main, 200, row(2)));
    EXPECT_EQ(line(*p, "selected "), "selected MibClassRecord vacmSecurityToGroupEntry");
    ASSERT_TRUE(ui_->click(main, 150, row(1)));
    EXPECT_EQ(line(*p, "selected "), "selected DocRecord SNMP-VIEW-BASED-ACM-MIB");
    EXPECT_FALSE(shot(main, "acm-document").empty());
}

} // namespace
