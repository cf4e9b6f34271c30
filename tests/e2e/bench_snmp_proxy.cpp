// A walk of a 1,000-row table through the MIS's SNMP proxy agent (a scoped get of the table
// object, answered with one linked reply per row) beside snmpbulkwalk of the same table, both
// against one private snmpd on loopback.
#include "harness.h"

#include "mis/mis_client.h"
#include "vqa/dn_text.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int table_rows = 1000;
const char *const snmpd_path = "/usr/sbin/snmpd";
const char *const bulkwalk_path = "/usr/bin/snmpbulkwalk";
const char *const group_column = "1.3.6.1.6.3.16.1.2.1.3"; // vacmGroupName

struct Setup {
    e2e::TempDir dir;
    e2e::Process snmpd;
    std::uint16_t snmp_port = 0;
    std::unique_ptr<e2e::Emulator> mis;
    std::string table;
    std::map<std::string, std::string> env{{"MIBS", ""}};

    Setup() {
        if (access(snmpd_path, X_OK) != 0) {
            return;
        }
        env["SNMP_PERSISTENT_DIR"] = dir.file("persist");
        env["SNMPCONFPATH"] = dir.file("no-conf");
        for (int attempt = 0; attempt < 3 && !snmp_port; ++attempt) {
            const std::uint16_t port = e2e::free_port();
            std::ofstream conf(dir.file("snmpd.conf"));
            conf << "agentaddress udp:127.0.0.1:" << port << "\n"
                 << "rocommunity public 127.0.0.1\n"
                 << "dontLogTCPWrappersConnects yes\n";
            // One row of the security-to-group table per line.
            for (int i = 0; i < table_rows; ++i) {
                conf << "group benchgroup v2c user" << i << "\n";
            }
            conf.close();
            snmpd = e2e::Process({snmpd_path, "-f", "-C", "-c", dir.file("snmpd.conf"), "-Lo"},
                                 env, dir.file("snmpd.err"));
            if (snmpd.wait_for("NET-SNMP version")) {
                snmp_port = port;
            } else {
                snmpd.stop();
            }
        }
        mis = std::make_unique<e2e::Emulator>(dir, "benchhost");
        const std::string proxy =
            "internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/cmipsnmpProxyAgentId=\"bench\"";
        std::string out;
        if (!mis->started() ||
            mis->misctl({"create", proxy, "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent",
                         "transportAddress=\"127.0.0.1:" + std::to_string(snmp_port) + "\"",
                         "snmpGetCommunityString=\"public\""},
                        &out) != 0) {
            return;
        }
        table = proxy + "/vacmSecurityToGroupTableId=NULL";
    }
    ~Setup() {
        mis.reset();
        if (snmpd.running()) {
            snmpd.stop();
        }
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_WalkThroughTheProxy(benchmark::State &state) {
    Setup &s = setup();
    if (s.table.empty()) {
        state.SkipWithError("snmpd or the emulator did not start");
        return;
    }
    mis::MisClient client;
    std::string error;
    if (!client.connect("127.0.0.1", s.mis->port(), error) ||
        !client.login("bench", e2e::test_user, e2e::test_password, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    dn_set_local_system("benchhost");
    // The naming attributes of the documents, without loading them here.
    dn_add_label("internetClassId", Oid("1.3.6.1.4.1.32473.2.2.2.9.7.1"));
    dn_add_label("cmipsnmpProxyAgentId", Oid("1.3.6.1.4.1.32473.2.2.2.9.7.2"));
    dn_add_label("vacmSecurityToGroupTableId", Oid("1.3.6.1.4.1.32473.2.2.2.9.12.7.1"));
    MessagePtr get(Message::new_message(GET_REQ));
    get->set_oi(fdn2oi(s.table));
    get->set_form(FORM_SCOPED);
    get->set_scope(MessScope(1, 1));
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<MessagePtr> replies;
        get->set_invoke_id(client.next_invoke_id());
        if (!client.request(*get, replies, error, 60000)) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (replies.empty() || replies.back()->type() != GET_RES) {
            state.SkipWithError(("the walk through the proxy agent failed after " +
                                 std::to_string(replies.size()) + " replies, type " +
                                 std::to_string(replies.empty() ? -1 : replies.back()->type()))
                                    .c_str());
            return;
        }
        rows = replies.size() - 1;
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_SnmpBulkWalk(benchmark::State &state) {
    Setup &s = setup();
    if (!s.snmp_port || access(bulkwalk_path, X_OK) != 0) {
        state.SkipWithError("snmpd or snmpbulkwalk is missing");
        return;
    }
    std::size_t rows = 0;
    for (auto _ : state) {
        std::string out;
        e2e::Process p({bulkwalk_path, "-v2c", "-c", "public", "-On",
                        "127.0.0.1:" + std::to_string(s.snmp_port), group_column},
                       s.env, s.dir.file("bulkwalk.err"));
        // Its exit status is not an outcome: it may end non-zero after a complete walk.
        p.finish(&out);
        if (out.find(" = STRING: ") == std::string::npos) {
            state.SkipWithError(("snmpbulkwalk found no rows: " + out.substr(0, 300)).c_str());
            return;
        }
        rows = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    }
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_WalkThroughTheProxy)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SnmpBulkWalk)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
