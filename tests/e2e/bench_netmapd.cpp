// The topology server measured beside a mature agent, and over large maps, in one run:
// - single-node gets from a manager through the emulator to qx_netmapd, beside SNMP gets of one
//   scalar from a private snmpd on loopback; both in-process (one request outstanding at a
//   time) and as one client process per request (qx_misctl beside snmpget);
// - a name lookup by the name-service client library (get_aetitle) through the emulator to
//   qx_dirsrv, beside the M-GET of one node's name;
// - the node report and a scoped get of every node over maps of 1,000, 10,000 and 100,000
//   nodes: wall time, and the server's peak resident memory (a fresh server per case), beside
//   the same rows read with plain SQL from the same database file.
#include "bench_load.h"
#include "netmapd_server.h"

#if QX_BENCH_DIRSRV
#include "dirclnt/aet_names.h"
#include "dirclnt/aet_remote.h"
#endif
#include "meta/meta_repository.h"
#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "mis/value_text.h"
#include "model/tests/model_fixture.h"
#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "model/topo_node_db.h"
#include "model/topo_transaction.h"
#include "model/topo_type.h"
#include "model/topo_type_db.h"
#include "model/topo_view_db.h"
#include "vqa/dn_text.h"
#include "vqa/platform.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#if QX_BENCH_NETSNMP
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The shipped documents' labels, for DN texts and for label().
void load_labels() {
    static meta::MetaRepository repository;
    static const bool loaded = (mis::names::load_metadata(repository, "bench_netmapd"), true);
    (void)loaded;
}

Oid label(const char* text) {
    load_labels();
    Oid oid;
    if (!mis::resolve_label(text, oid)) {
        std::fprintf(stderr, "bench_netmapd: unknown label %s\n", text);
        std::exit(2);
    }
    return oid;
}

Asn1Value set_of(const std::vector<Oid>& attributes) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (const Oid& a : attributes)
        set.add_component(mis::attribute_id_value(a));
    return set;
}

// A kB figure of /proc/PID/status ("VmHWM", "VmRSS"), in MiB; 0 when it cannot be read.
double proc_status_mib(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::atof(line.c_str() + key.size() + 1) / 1024.0;
    return 0;
}

// User and system CPU time of a process so far (/proc/PID/stat), in ms; 0 when unreadable.
double proc_cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind(')'); // the command name may hold spaces
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int n = 3; fields >> field && n <= 15; ++n)
        if (n >= 14) // utime, stime
            ticks += std::atof(field.c_str());
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Per-process CPU per round trip over the timed loop, as counters named `<name>_cpu_us`.
class CpuPerRoundTrip {
public:
    void add(const char* name, pid_t pid) {
        if (pid > 0)
            procs_.push_back({name, pid, e2e::process_cpu_us(pid)});
    }
    void report(benchmark::State& state) const {
        if (state.iterations() == 0)
            return;
        for (const auto& p : procs_)
            state.counters[std::string(p.name) + "_cpu_us"] =
                (e2e::process_cpu_us(p.pid) - p.before) / static_cast<double>(state.iterations());
    }

private:
    struct Proc {
        const char* name;
        pid_t pid;
        double before;
    };
    std::vector<Proc> procs_;
};

// A manager logged in to the emulator.
struct Manager {
    mis::MisClient client;
    std::string error;
    bool ok = false;
    explicit Manager(const e2e::Emulator& mis) {
        ok = client.connect("127.0.0.1", mis.port(), error) &&
             client.login("bench", e2e::test_user, e2e::test_password, error);
    }
    // A request prepared the way qx_misctl prepares one.
    MessagePtr request(MessType type, const std::string& dn, const char* cls) {
        load_labels();
        MessagePtr m(Message::new_message(type));
        m->set_oi(fdn2oi(dn));
        m->set_oc(mis::oc_value(label(cls)));
        m->set_source(client.login_response().client_address);
        m->set_destination(client.login_response().mis_address);
        return m;
    }
};

// What came back for one request.
struct Answer {
    long replies = 0; // replies, the last one included
    long records = 0; // components of the action replies
    std::string error;
};

// Sends `request` and reads its replies up to the one without the linked mark, keeping none
// of them; false on an error reply, a time-out or a closed session.
bool exchange(mis::MisClient& client, Message& request, Answer& answer, int timeout_ms) {
    answer = Answer{};
    request.set_invoke_id(client.next_invoke_id());
    if (!client.send(request)) {
        answer.error = "cannot send the request";
        return false;
    }
    for (;;) {
        qxwire::Pdu pdu;
        if (!client.next_pdu(pdu, answer.error, timeout_ms))
            return false;
        if (!pdu.is_message() || pdu.message->type() == EVENT_REP ||
            pdu.message->invoke_id() != request.invoke_id())
            continue;
        ++answer.replies;
        const Message& m = *pdu.message;
        if (m.type() != GET_RES && m.type() != ACTION_RES) {
            answer.error = "error reply of message type " + std::to_string(m.type());
            return false;
        }
        if (m.type() == ACTION_RES && !m.action_reply().empty())
            answer.records += std::max(0, m.action_reply().num_comps());
        if (m.linked() == 0)
            return true;
    }
}

// Writes a map of `nodes` topology nodes into the database of `dir` through the model: views
// of the built-in container type, each holding up to 99 devices.
void build_map(const e2e::TempDir& dir, int nodes) {
    setenv("QX_RUNTIME", dir.path().c_str(), 1);
    setenv("QX_STORE_CONFIG", dir.path().c_str(), 1);
    TopoTransaction::begin();
    TopoNodeDB::create_instance();
    TopoTypeDB::create_instance();
    TopoViewDB::create_instance();
    TopoType::create_instance("Device", {});
    TopoType::create_instance("Container", {})->set_legal_children_names({"Device"});
    TopoTransaction::commit();
    int made = 0;
    for (int v = 0; made < nodes; ++v) {
        // The view is committed before its children: placing a node reads its parent's row.
        TopoTransaction::begin();
        const std::string view = "site" + std::to_string(v);
        const unsigned int id = TopoNode::create_instance(view, "Container", {}, {}, {})->get_id();
        TopoTransaction::commit();
        ++made;
        TopoTransaction::begin();
        for (int d = 0; d < 99 && made < nodes; ++d, ++made)
            TopoNode::create_instance(view + "-dev" + std::to_string(d), "Device", {id}, {}, {});
        TopoTransaction::commit();
    }
    close_model(); // the server opens the database next
}

// The SQLite file that build_map wrote (the model's default under QX_RUNTIME).
std::string map_file(const e2e::TempDir& dir) {
    return dir.path() + "/data/qx_topology.db";
}

// A database of `nodes` nodes in a directory of its own, built once; a server is started on it
// for each case.
struct MapSite {
    e2e::TempDir dir;
    explicit MapSite(int nodes) {
        try {
            build_map(dir, nodes);
        } catch (const TopoException& e) {
            std::fprintf(stderr, "bench_netmapd: cannot build the map: %s\n",
                         e.to_string().c_str());
            std::exit(2);
        }
    }
};

MapSite& map_site(int nodes) {
    static std::map<int, std::unique_ptr<MapSite>> sites;
    auto& site = sites[nodes];
    if (!site)
        site = std::make_unique<MapSite>(nodes);
    return *site;
}

// A server on a map site behind an emulator of its own: the agent table keeps the port of a
// server's first start, so a later server on another port needs a fresh emulator.
struct Server {
    e2e::TempDir mis_dir;
    e2e::Emulator mis{mis_dir, "127.0.0.1", 600};
    e2e::Process process;
    bool ready = false;
    explicit Server(MapSite& site) {
        ready = mis.started() && e2e::start_netmapd(site.dir, mis, {}, process);
    }
    ~Server() {
        if (process.running())
            process.stop();
    }
};

const std::string node_db = "topoNodeDBId=NULL";
const std::string node0 = node_db + "/topoNodeId=0";

// ---- (a) single-node gets beside SNMP gets of one scalar ----

// One server for every run of the single-node cases (the framework runs a case more than
// once to find its iteration count).
Server& one_node_server() {
    static Server server(map_site(1));
    return server;
}

void BM_NetmapdGet(benchmark::State& state) {
    Server& server = one_node_server();
    Manager manager(server.mis);
    if (!server.ready || !manager.ok) {
        state.SkipWithError(("no server or no session: " + manager.error).c_str());
        return;
    }
    MessagePtr get = manager.request(GET_REQ, node0, "topoNode");
    // One attribute (the node's name) is the fair counterpart of one scalar; all attributes
    // show what a whole node costs.
    if (state.range(0) == 0)
        get->set_attr_ids(set_of({label("topoNodeName")}));
    Answer answer;
    CpuPerRoundTrip cpu;
    cpu.add("manager", getpid());
    cpu.add("emulator", server.mis.process().pid());
    cpu.add("server", server.process.pid());
    for (auto _ : state) {
        if (!exchange(manager.client, *get, answer, 10000)) {
            state.SkipWithError(answer.error.c_str());
            return;
        }
    }
    state.counters["round_trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    cpu.report(state);
}

void BM_MisctlProcessGet(benchmark::State& state) {
    Server& server = one_node_server();
    if (!server.ready) {
        state.SkipWithError("the server did not start");
        return;
    }
    for (auto _ : state) {
        if (server.mis.misctl({"-class", "topoNode", "get", node0, "topoNodeName"}) != 0) {
            state.SkipWithError("qx_misctl failed");
            return;
        }
    }
    state.counters["round_trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The USM user of the private snmpd, for the reference of a get that logs in (authentication
// and privacy); it exists only in that agent's own configuration.
const char* const v3_user = "bench";
const char* const v3_auth = "bench-auth-passphrase";
const char* const v3_priv = "bench-priv-passphrase";

// A private snmpd on a loopback UDP port: its own configuration, read-only community, no
// subagent master, no persistent files outside its directory.
class SnmpAgent {
public:
    SnmpAgent() {
        if (std::string(QX_BENCH_SNMPD).empty())
            return;
        // The port is free for TCP a moment ago; UDP is tried on the same number.
        for (int attempt = 0; attempt < 3 && !port_; ++attempt) {
            const std::uint16_t port = e2e::free_port();
            const std::string conf = dir_.file("snmpd.conf");
            std::ofstream(conf) << "agentaddress udp:127.0.0.1:" << port << "\n"
                                << "rocommunity public 127.0.0.1\n"
                                << "createUser " << v3_user << " SHA \"" << v3_auth << "\" AES \""
                                << v3_priv << "\"\n"
                                << "rouser " << v3_user << " priv\n"
                                << "dontLogTCPWrappersConnects yes\n";
            proc_ = e2e::Process({QX_BENCH_SNMPD, "-f", "-C", "-c", conf, "-Lo"},
                                 {{"SNMP_PERSISTENT_DIR", dir_.file("persist")},
                                  {"MIBDIRS", dir_.file("no-mibs")},
                                  {"MIBS", ""}},
                                 dir_.file("snmpd.err"));
            if (proc_.wait_for("NET-SNMP version"))
                port_ = port;
            else
                proc_.stop();
        }
    }
    ~SnmpAgent() {
        if (proc_.running())
            proc_.stop();
    }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return proc_.pid(); }
    std::string peer() const { return "udp:127.0.0.1:" + std::to_string(port_); }

private:
    e2e::TempDir dir_;
    e2e::Process proc_;
    std::uint16_t port_ = 0;
};

SnmpAgent& snmp_agent() {
    static SnmpAgent agent;
    return agent;
}

const char* const sys_descr = "1.3.6.1.2.1.1.1.0";

void BM_SnmpGet(benchmark::State& state) {
#if QX_BENCH_NETSNMP
    SnmpAgent& agent = snmp_agent();
    if (!agent.port()) {
        state.SkipWithError("snmpd did not start");
        return;
    }
    init_snmp("bench_netmapd");
    netsnmp_session settings;
    snmp_sess_init(&settings);
    const std::string peer = agent.peer();
    std::string community = "public";
    settings.peername = const_cast<char*>(peer.c_str());
    settings.version = SNMP_VERSION_2c;
    settings.community = reinterpret_cast<u_char*>(community.data());
    settings.community_len = community.size();
    void* session = snmp_sess_open(&settings);
    if (!session) {
        state.SkipWithError("cannot open an SNMP session");
        return;
    }
    oid name[MAX_OID_LEN];
    size_t name_len = MAX_OID_LEN;
    read_objid(sys_descr, name, &name_len);
    CpuPerRoundTrip cpu;
    cpu.add("manager", getpid());
    cpu.add("agent", agent.pid());
    for (auto _ : state) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, name, name_len);
        netsnmp_pdu* response = nullptr;
        const int status = snmp_sess_synch_response(session, pdu, &response);
        const bool ok = status == STAT_SUCCESS && response && response->errstat == SNMP_ERR_NOERROR;
        if (response)
            snmp_free_pdu(response);
        if (!ok) {
            snmp_sess_close(session);
            state.SkipWithError("the SNMP get failed");
            return;
        }
    }
    snmp_sess_close(session);
    state.counters["round_trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    cpu.report(state);
#else
    state.SkipWithError("built without the net-snmp library (libsnmp-dev)");
#endif
}

void BM_SnmpgetProcessGet(benchmark::State& state) {
    SnmpAgent& agent = snmp_agent();
    if (!agent.port() || std::string(QX_BENCH_SNMPGET).empty()) {
        state.SkipWithError("snmpd or snmpget is missing");
        return;
    }
    e2e::TempDir dir;
    for (auto _ : state) {
        e2e::Process p({QX_BENCH_SNMPGET, "-v2c", "-c", "public", agent.peer(), sys_descr}, {},
                       dir.file("snmpget.err"));
        if (p.finish() != 0) {
            state.SkipWithError("snmpget failed");
            return;
        }
    }
    state.counters["round_trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same through SNMPv3 with authentication and privacy: the reference for a request that
// logs in.
void BM_SnmpgetV3ProcessGet(benchmark::State& state) {
    SnmpAgent& agent = snmp_agent();
    if (!agent.port() || std::string(QX_BENCH_SNMPGET).empty()) {
        state.SkipWithError("snmpd or snmpget is missing");
        return;
    }
    e2e::TempDir dir;
    for (auto _ : state) {
        e2e::Process p({QX_BENCH_SNMPGET, "-v3", "-l", "authPriv", "-u", v3_user, "-a", "SHA", "-A",
                        v3_auth, "-x", "AES", "-X", v3_priv, agent.peer(), sys_descr},
                       {{"SNMP_PERSISTENT_DIR", dir.file("persist")}}, dir.file("snmpget.err"));
        if (p.finish() != 0) {
            state.SkipWithError("snmpget -v3 failed");
            return;
        }
    }
    state.counters["round_trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One AE title looked up by the client library in this process: an action through the emulator
// to the name server and back, the path of a routed M-GET.
void BM_NameLookup(benchmark::State& state) {
#if QX_BENCH_DIRSRV
    Server& server = one_node_server();
    if (!server.ready) {
        state.SkipWithError("the server did not start");
        return;
    }
    static e2e::TempDir dir;
    static e2e::Process name_server;
    static bool connected = false;
    if (!connected) {
        const std::string pw = dir.file("password");
        std::ofstream(pw) << e2e::test_password << "\n";
        ::chmod(pw.c_str(), 0600);
        auto env = server.mis.client_env();
        env["QX_MIS_DEFAULT_PORT"] = std::to_string(server.mis.port());
        env["NS_MPA_DEFAULT_PORT"] = std::to_string(e2e::free_port());
        env["QX_PASSWORD_FILE"] = pw;
        env["QX_NS_MARKER"] = dir.file("ns-not-ready");
        env["QX_INSTALLATION_FILE"] = dir.file("no-installation");
        env["QX_ACCESS_RULES"] = dir.file("no-rules");
        name_server = e2e::Process({QX_BENCH_DIRSRV_PATH}, env, dir.file("dirsrv.err"));
        if (!name_server.wait_for("qx_dirsrv: ready on port", nullptr, 30000)) {
            state.SkipWithError("the name server did not start");
            return;
        }
        for (const char* key : {"QX_MIS_PASSWORD", "QX_MIS_PORT", "QX_MIS_DEFAULT_HOST"})
            ::setenv(key, env[key].c_str(), 1);
        ::setenv("QX_MIS_DEFAULT_PORT", env["QX_MIS_DEFAULT_PORT"].c_str(), 1);
        ::setenv("QX_PASSWORD_FILE", pw.c_str(), 1);
        load_labels();
        if (!Platform::def_platform.connect(DataUnit("127.0.0.1"), DataUnit("bench_netmapd"),
                                            30.0)) {
            state.SkipWithError(Platform::def_platform.get_error_string());
            return;
        }
        connected = true;
    }
    AETRemoteImpl remote;
    AETNames names(&remote);
    AETNames::NS_Result result = 0;
    Oid title;
    AETGlobals::make_up_aetitle("benchhost", 1, title);
    const DataUnit record = AETCache::encode(Address(3, 8, DataUnit("{,,,127.0.0.1:9}")), Address(),
                                             std::vector<DataUnit>{});
    if (!names.add_aetitle(title, result, record, AETNames::t_volatile) &&
        result != AETNames::r_present) {
        state.SkipWithError("the title cannot be entered");
        return;
    }
    CpuPerRoundTrip cpu;
    cpu.add("manager", getpid());
    cpu.add("emulator", server.mis.process().pid());
    cpu.add("server", name_server.pid());
    for (auto _ : state) {
        Address paddr, mpa;
        if (!names.get_aetitle(title, result, paddr, &mpa) || result != AETNames::r_found) {
            state.SkipWithError("the lookup failed");
            return;
        }
    }
    state.counters["round_trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    cpu.report(state);
#else
    state.SkipWithError("built without the name server");
#endif
}

// The load the runs begin at, in the context the framework prints first (before its main runs
// the cases).
const bool load_said = [] {
    benchmark::AddCustomContext("machine", e2e::describe(e2e::wait_for_quiet_machine()));
    return true;
}();

// The gets compared with each other run five times each: medians, with the range beside them.
void five_runs(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        })
        ->ComputeStatistics("max", [](const std::vector<double>& v) {
            return *std::max_element(v.begin(), v.end());
        });
}

BENCHMARK(BM_NetmapdGet)
    ->ArgName("all_attributes")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Apply(five_runs);
BENCHMARK(BM_NameLookup)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SnmpGet)->UseRealTime()->MinTime(1.0)->Apply(five_runs);
BENCHMARK(BM_MisctlProcessGet)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SnmpgetProcessGet)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SnmpgetV3ProcessGet)->UseRealTime()->MinTime(1.0);

// ---- (b) the whole map: node report and scoped get ----

// One case on a fresh server over a map of state.range(0) nodes: `make` builds the request,
// `expected` says whether the answer covers the map. The server's resident memory after its
// start and its peak after the last request are reported.
template <typename Make, typename Check>
void whole_map_case(benchmark::State& state, Make make, Check expected) {
    const int nodes = static_cast<int>(state.range(0));
    Server server(map_site(nodes));
    Manager manager(server.mis);
    if (!server.ready || !manager.ok) {
        state.SkipWithError(("no server or no session: " + manager.error).c_str());
        return;
    }
    const pid_t pid = server.process.pid();
    const double start_mib = proc_status_mib(pid, "VmHWM");
    const double cpu_before = proc_cpu_ms(pid);
    MessagePtr request = make(manager);
    Answer answer;
    for (auto _ : state) {
        if (!exchange(manager.client, *request, answer, 600000)) {
            state.SkipWithError(answer.error.c_str());
            return;
        }
    }
    if (!expected(answer, nodes)) {
        state.SkipWithError(
            ("the answer does not cover the map: " + std::to_string(answer.replies) + " replies, " +
             std::to_string(answer.records) + " records")
                .c_str());
        return;
    }
    state.counters["replies"] = static_cast<double>(answer.replies);
    state.counters["start_MiB"] = start_mib;
    state.counters["peak_MiB"] = proc_status_mib(pid, "VmHWM");
    // The server's own share of the wall time, per request (in clock ticks of 10 ms).
    state.counters["server_cpu_ms"] =
        (proc_cpu_ms(pid) - cpu_before) / static_cast<double>(state.iterations());
}

void BM_NodeReport(benchmark::State& state) {
    whole_map_case(
        state,
        [](Manager& m) {
            MessagePtr action = m.request(ACTION_REQ, node_db, "topoNodeDB");
            Asn1Value type, info;
            type.encode_oid(TAG_CONT(2), Oid("1.3.6.1.4.1.32473.2.2.2.40.9.7"));
            info.encode_null();
            action->set_action_type(type);
            action->set_action_info(info);
            return action;
        },
        [](const Answer& a, int nodes) { return a.records == nodes; });
}

void BM_ScopedGetEveryNode(benchmark::State& state) {
    whole_map_case(
        state,
        [](Manager& m) {
            // The node DB's first level holds every node; the attributes are the report's.
            MessagePtr get = m.request(GET_REQ, node_db, "topoNodeDB");
            get->set_scope(MessScope(1, 1));
            get->set_form(FORM_SCOPED);
            get->set_attr_ids(
                set_of({label("topoNodeName"), label("topoNodeType"), label("topoNodeChildren")}));
            return get;
        },
        // One reply per node, then the empty last one.
        [](const Answer& a, int nodes) { return a.replies == nodes + 1; });
}

void map_sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("nodes")->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_NodeReport)->Apply(map_sizes)->Arg(1000)->Arg(10000)->Iterations(3);
BENCHMARK(BM_NodeReport)->Apply(map_sizes)->Arg(100000)->Iterations(1);
BENCHMARK(BM_ScopedGetEveryNode)->Apply(map_sizes)->Arg(1000)->Arg(10000)->Iterations(3);
BENCHMARK(BM_ScopedGetEveryNode)->Apply(map_sizes)->Arg(100000)->Iterations(1);

// The reference: what the report and the scoped get deliver of every node (id, name, type name,
// children in their order), read with plain SQL through the engine's own interface on a
// connection of its own, every value copied out. Two statements: the nodes with their type
// names, and every placement in its view's order.
bool plain_sql_read(const std::string& file, long& nodes, long& children, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "cannot open the map";
        sqlite3_close_v2(db);
        return false;
    }
    nodes = children = 0;
    auto run = [&](const char* sql, auto&& row) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            error = sqlite3_errmsg(db);
            return false;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            row(st);
        if (rc != SQLITE_DONE)
            error = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return rc == SQLITE_DONE;
    };
    auto text = [](sqlite3_stmt* st, int c) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
        return std::string(t ? t : "", static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
    };
    std::int64_t sum = 0;
    std::size_t bytes = 0;
    const bool ok =
        run("SELECT n.id, n.name, t.type_name FROM topo_node n JOIN topo_type t "
            "ON t.id = n.type_id ORDER BY n.id",
            [&](sqlite3_stmt* st) {
                sum += sqlite3_column_int64(st, 0);
                const std::string name = text(st, 1), type = text(st, 2);
                bytes += name.size() + type.size();
                ++nodes;
            }) &&
        run("SELECT parent, child FROM family ORDER BY parent, seq", [&](sqlite3_stmt* st) {
            sum += sqlite3_column_int64(st, 0) + sqlite3_column_int64(st, 1);
            ++children;
        });
    sqlite3_close_v2(db);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
    return ok;
}

void BM_PlainSqlRead(benchmark::State& state) {
    const int nodes = static_cast<int>(state.range(0));
    MapSite& site = map_site(nodes);
    long read = 0, children = 0;
    std::string error;
    for (auto _ : state) {
        if (!plain_sql_read(map_file(site.dir), read, children, error)) {
            state.SkipWithError(("plain SQL read failed: " + error).c_str());
            return;
        }
    }
    if (read != nodes) {
        state.SkipWithError(
            ("the read does not cover the map: " + std::to_string(read) + " nodes").c_str());
        return;
    }
    state.counters["rows"] = static_cast<double>(read + children);
}

// Cheap enough for the mean of 3 reads at every size.
BENCHMARK(BM_PlainSqlRead)->Apply(map_sizes)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3);

} // namespace
