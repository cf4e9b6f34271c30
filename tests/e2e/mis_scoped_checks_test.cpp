// Scoped requests on the emulator's own objects by a user with Set: each object a scope and
// filter reach is judged as a direct request on it would be, and one refused is passed over.
#include "harness.h"

#include "meta/meta_repository.h"
#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "vqa/dn_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>

namespace {

using e2e::Adapter;
using e2e::Emulator;
using e2e::TempDir;

const char* const node1 = "topoNodeDBId=NULL/topoNodeId=1";
const char* const cmip_table = "agentTableType=\"CMIP\"";
const char* const adapter_entry = "agentTableType=\"CMIP\"/agentId=\"qx_testadapter\"";
const char* const own_entry = "agentTableType=\"CMIP\"/agentId=\"m\"";
const char* const kernel = "subsystemId=\"QX-MIS\"";
const char* const instances = "item:equality:{objectClass, \"QX GMI\":qxApplicationInstance}";

class MisScopedChecks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mis.started()) << e2e::read_file(dir.file("mgmtsrv.err"));
        ASSERT_TRUE(e2e::add_user(mis.users_path(), "mallory", "pw-mallory", "Get,Set"));
        mis::names::load_metadata(repo, nullptr);
        dn_set_local_system("testhost");
    }
    void TearDown() override {
        EXPECT_EQ(mis.stop(), 0) << e2e::read_file(dir.file("mgmtsrv.err"));
    }
    int as_mallory(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), {"-user", "mallory"});
        return mis.misctl(args, out, {{"QX_MIS_PASSWORD", "pw-mallory"}});
    }
    std::string get(const std::string& name, const std::string& attribute) {
        std::string out;
        EXPECT_EQ(mis.misctl({"get", name, attribute}, &out), 0) << out;
        return out;
    }
    TempDir dir;
    std::string rules = dir.file("access_rules"); // none at first: everything is permitted
    Emulator mis{dir, "testhost", 10, {{"QX_ACCESS_RULES", rules}}};
    meta::MetaRepository repo;
};

// A loopback port of mallory's own, listening.
int listening_port(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len)) {
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Sets a session's own qxSpecialEvents to allAlarmRecords.
bool ask_all_alarm_records(mis::MisClient& client) {
    MessagePtr set(Message::new_message(SET_REQ));
    set->set_oi(fdn2oi(client.property("APPLICATION_OBJNAME")));
    Asn1Value bits, mod, mods;
    bits.encode_octets(TAG_BITSTR, DataUnit(std::vector<std::uint8_t>{5, 0x40}));
    mod.start_construct(TAG_SEQ);
    mod.add_component(mis::attribute_id_value(mis::names::special_events));
    mod.add_component(bits);
    mods.start_construct(TAG_SET);
    mods.add_component(mod);
    set->set_mod_list(mods);
    std::vector<MessagePtr> replies;
    std::string error;
    return client.request(*set, replies, error) && !replies.empty() &&
           replies[0]->type() == SET_RES;
}

// Another user's agent entry and other sessions' application instances, reached by a scope and
// a filter, are passed over: the routing stays the adapter's, and a logged-in session keeps its
// instance and its special events. Mallory's own objects in the same scopes are still served.
TEST_F(MisScopedChecks, AnotherUsersEntryAndOtherSessionsInstancesArePassedOver) {
    Adapter adapter(dir, mis); // the test user's, owner of its entry while it is logged in
    ASSERT_TRUE(adapter.started());
    mis::MisClient victim;
    std::string error, out;
    ASSERT_TRUE(victim.connect("127.0.0.1", mis.port(), error)) << error;
    ASSERT_TRUE(victim.login("e2e", e2e::test_user, e2e::test_password, error)) << error;
    ASSERT_TRUE(ask_all_alarm_records(victim));
    const std::string victim_instance = victim.property("APPLICATION_OBJNAME");
    std::uint16_t port = 0;
    int listener = listening_port(port);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(as_mallory({"create", own_entry, "\"RU VIR\":cmipAgent",
                          "managedDNs={ { { { logId, number : 77 } } } }"},
                         &out),
              0)
        << out;
    const std::string entries = "item:equality:{objectClass, \"RU VIR\":cmipAgent}";
    struct Attack {
        const char* what;
        std::vector<std::string> args;
    };
    const Attack attacks[] = {
        {"the adapter's entry sent to mallory's port",
         {"-scope", "1", "1", "-filter", entries, "set", cmip_table,
          "mpaAddressInfo=mpaAddress:{ \"127.0.0.1\", " + std::to_string(port) + " }"}},
        {"the adapter's names claimed by mallory's entry",
         {"-scope", "1", "1", "-filter", "item:equality:{agentId, id : \"m\"}", "set", cmip_table,
          "managedDNs={ { { { systemId, name : \"testhost\" } }, "
          "{ { \"QX Topology\":topoNodeDBId, NULL } } } }"}},
        {"the other session's special events emptied",
         {"-scope", "1", "1", "-filter", instances, "set", kernel, "qxSpecialEvents='000'B"}},
        {"the other session's instance deleted",
         {"-scope", "1", "1", "-filter", instances, "delete", kernel}},
        {"the adapter's entry deleted",
         {"-scope", "1", "1", "-filter", "not:item:equality:{agentId, id : \"m\"}", "delete",
          cmip_table}},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.what);
        EXPECT_EQ(as_mallory(attack.args, &out), 0) << out;
        // Only mallory's own objects answer.
        EXPECT_EQ(out.find("qx_testadapter"), std::string::npos) << out;
        EXPECT_EQ(out.find(victim_instance), std::string::npos) << out;
        EXPECT_EQ(mis.misctl({"get", node1, "\"QX Topology\":topoNodeName"}, &out), 0) << out;
        EXPECT_NE(out.find("\"node-1\""), std::string::npos) << out;
        pollfd p{listener, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "the MIS connected to mallory's port";
        EXPECT_NE(get(adapter_entry, "managedDNs").find("topoNodeDBId"), std::string::npos);
        EXPECT_NE(get(own_entry, "managedDNs").find("77"), std::string::npos);
        EXPECT_NE(get(victim_instance, "qxSpecialEvents").find("'010'B"), std::string::npos);
    }
    // Her own entry is hers to change, and then to delete, within the same scopes.
    EXPECT_EQ(as_mallory({"-scope", "1", "1", "-filter", entries, "set", cmip_table,
                          "managedDNs={ { { { logId, number : 78 } } } }"},
                         &out),
              0)
        << out;
    EXPECT_NE(out.find("agentId=\"m\""), std::string::npos) << out;
    EXPECT_NE(get(own_entry, "managedDNs").find("78"), std::string::npos);
    EXPECT_EQ(as_mallory({"-scope", "1", "1", "-filter", entries, "delete", cmip_table}, &out), 0)
        << out;
    EXPECT_EQ(mis.misctl({"get", own_entry}, &out), 1) << out;
    EXPECT_EQ(mis.misctl({"get", adapter_entry}, &out), 0) << out;
    ::close(listener);
}

// Application instances are made by logins alone: one created beforehand under the number of a
// later session would be that session's, special events and all.
TEST_F(MisScopedChecks, NoManagerCreatesAnApplicationInstance) {
    std::string out;
    for (const char* cls : {"\"QX GMI\":qxApplicationInstance", "log"}) {
        SCOPED_TRACE(cls);
        EXPECT_EQ(
            as_mallory({"create", "subsystemId=\"QX-MIS\"/qxApplicationInstanceId=900", cls}, &out),
            1);
        EXPECT_NE(out.find("ERROR 16"), std::string::npos) << out;
    }
}

// An access rule that denies mallory alarm records holds for the records a scope reaches, and
// for those the deletion of their log would take along.
TEST_F(MisScopedChecks, AnAccessRuleOnAlarmRecordsHoldsForEveryRecordAScopeReaches) {
    const std::string record = "logId=1/logRecordId=7";
    std::string out;
    ASSERT_EQ(mis.misctl({"create", "logId=1", "log"}, &out), 0) << out;
    ASSERT_EQ(mis.misctl({"create", record, "alarmRecord", "perceivedSeverity=major"}, &out), 0)
        << out;
    std::ofstream(rules) << "deny user=mallory op=get,set,delete class=2.9.3.2.3.1\n";
    const std::string records = "item:equality:{objectClass, alarmRecord}";
    struct Attempt {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Attempt attempts[] = {
        {"a direct set", {"set", record, "perceivedSeverity=cleared"}, 1},
        {"a scoped get", {"-scope", "1", "1", "get", "logId=1"}, 0},
        {"a scoped set",
         {"-scope", "1", "1", "-filter", records, "set", "logId=1", "perceivedSeverity=cleared"},
         0},
        {"a scoped delete", {"-scope", "1", "1", "-filter", records, "delete", "logId=1"}, 0},
        {"a subtree delete", {"-scope", "3", "0", "delete", "logId=1"}, 0},
        {"the log's own delete", {"delete", "logId=1"}, 1},
    };
    for (const auto& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        EXPECT_EQ(as_mallory(attempt.args, &out), attempt.status) << out;
        if (attempt.status == 0) {
            EXPECT_EQ(out.find("logRecordId"), std::string::npos) << out; // no linked reply
        }
        EXPECT_NE(get(record, "perceivedSeverity").find("major"), std::string::npos);
    }
    // The rule names mallory alone.
    EXPECT_EQ(mis.misctl({"-scope", "1", "1", "-filter", records, "set", "logId=1",
                          "perceivedSeverity=cleared"},
                         &out),
              0)
        << out;
    EXPECT_NE(get(record, "perceivedSeverity").find("cleared"), std::string::npos);
}

} // namespace
