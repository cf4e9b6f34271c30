// A walk of a 1,000-row table through the MIS's SNMP proxy agent (a scoped get of the table
// object, answered with one linked reply per row) beside a bulk walk of the same column by the
// net-snmp library on one session in this process, and beside one snmpbulkwalk process per walk
// (which pays its start-up each time); all against one private snmpd on loopback (the
// harness's). The emulator's and snmpd's CPU per walk come from their schedstat.
#include "bench_group_table.h"

#include "mis/mis_client.h"
#include "vqa/dn_text.h"

#include <benchmark/benchmark.h>

#if QX_BENCH_NETSNMP
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int table_rows = 1000;
// As many rows per GETBULK as the proxy agent asks for.
constexpr long bulk_repetitions = 32;

struct Setup {
    e2e::TempDir dir;
    std::unique_ptr<e2e::Snmpd> snmpd;
    std::unique_ptr<e2e::Emulator> mis;
    std::string table;

    Setup() {
        // One row of the security-to-group table per line.
        snmpd = std::make_unique<e2e::Snmpd>(dir, e2e::bench_group_rows(table_rows));
        mis = std::make_unique<e2e::Emulator>(dir, "benchhost");
        std::string out;
        if (!snmpd->port() || !mis->started() ||
            mis->misctl(e2e::snmp_proxy_create("bench", snmpd->address()), &out) != 0) {
            return;
        }
        table = e2e::snmp_proxy_dn("bench") + "/vacmSecurityToGroupTableId=NULL";
    }
    ~Setup() {
        mis.reset();
        snmpd.reset();
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_WalkThroughTheProxy(benchmark::State& state) {
    Setup& s = setup();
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
    const double mis_before = e2e::process_cpu_us(s.mis->process().pid());
    const double snmpd_before = e2e::process_cpu_us(s.snmpd->pid());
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
    const double walks = static_cast<double>(state.iterations());
    state.counters["emulator_cpu_ms"] =
        (e2e::process_cpu_us(s.mis->process().pid()) - mis_before) / walks / 1000;
    state.counters["snmpd_cpu_ms"] =
        (e2e::process_cpu_us(s.snmpd->pid()) - snmpd_before) / walks / 1000;
}

// The reference for the proxy: GETBULKs of the column on one session, as the proxy sends them,
// until a name leaves the column.
void BM_SnmpBulkWalkInProcess(benchmark::State& state) {
#if QX_BENCH_NETSNMP
    Setup& s = setup();
    if (!s.snmpd->port()) {
        state.SkipWithError("snmpd did not start");
        return;
    }
    // The library's files and settings are the private agent's, not the machine's.
    for (const auto& [key, value] : s.snmpd->env())
        ::setenv(key.c_str(), value.c_str(), 1);
    init_snmp("bench_snmp_proxy");
    netsnmp_session settings;
    snmp_sess_init(&settings);
    std::string peer = s.snmpd->address();
    std::string community = "public";
    settings.peername = peer.data();
    settings.version = SNMP_VERSION_2c;
    settings.community = reinterpret_cast<u_char*>(community.data());
    settings.community_len = community.size();
    void* session = snmp_sess_open(&settings);
    if (!session) {
        state.SkipWithError("cannot open an SNMP session");
        return;
    }
    oid column[MAX_OID_LEN];
    size_t column_len = MAX_OID_LEN;
    read_objid(e2e::bench_group_column, column, &column_len);
    std::size_t rows = 0;
    const double snmpd_before = e2e::process_cpu_us(s.snmpd->pid());
    for (auto _ : state) {
        oid next[MAX_OID_LEN];
        std::copy(column, column + column_len, next);
        size_t next_len = column_len;
        rows = 0;
        bool more = true;
        while (more) {
            netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GETBULK);
            pdu->non_repeaters = 0;
            pdu->max_repetitions = bulk_repetitions;
            snmp_add_null_var(pdu, next, next_len);
            netsnmp_pdu* response = nullptr;
            const int status = snmp_sess_synch_response(session, pdu, &response);
            if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR) {
                if (response)
                    snmp_free_pdu(response);
                snmp_sess_close(session);
                state.SkipWithError("a GETBULK failed");
                return;
            }
            more = response->variables != nullptr;
            for (netsnmp_variable_list* v = response->variables; v; v = v->next_variable) {
                if (v->name_length <= column_len ||
                    snmp_oid_ncompare(v->name, v->name_length, column, column_len, column_len) !=
                        0 ||
                    v->type == SNMP_ENDOFMIBVIEW) {
                    more = false;
                    break;
                }
                ++rows;
                std::copy(v->name, v->name + v->name_length, next);
                next_len = v->name_length;
            }
            snmp_free_pdu(response);
        }
        if (rows == 0) {
            snmp_sess_close(session);
            state.SkipWithError("the bulk walk found no rows");
            return;
        }
    }
    snmp_sess_close(session);
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["snmpd_cpu_ms"] = (e2e::process_cpu_us(s.snmpd->pid()) - snmpd_before) /
                                     static_cast<double>(state.iterations()) / 1000;
#else
    state.SkipWithError("built without the net-snmp library (libsnmp-dev)");
#endif
}

void BM_SnmpBulkWalk(benchmark::State& state) {
    Setup& s = setup();
    e2e::bench_bulkwalk(state, *s.snmpd, s.dir);
}

BENCHMARK(BM_WalkThroughTheProxy)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SnmpBulkWalkInProcess)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SnmpBulkWalk)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
