// Start-up of the topology server, in the order the MIS and its managers rely on: catalogue,
// options, configuration, connection, events, class knowledge, agent-table entry, access
// control, request port, model and classes, detach, main loop.
#include "netmapd_startup.h"
#include "mis_reconnect.h"

#include <cerrno>
#include <cstdlib>

#include "evloop/evloop.h"
#include "guard/ac_object.h"
#include "guard/ace.h"
#include "model/topo_db.h"
#include "model/topo_debug.h"
#include "model/topo_exception.h"
#include "model/topo_node.h"
#include "model/topo_type.h"
#include "netmapd_aux_server.h"
#include "pending_request.h"
#include "probe/probe.h"
#include "protoad/protoad.h"
#include "toolkit/agent_entry.h"
#include "toolkit/mitclass.h"
#include "toolkit/mitmdrsubr.h"
#include "toolkit/shutdown.h"
#include "topo_server_globals.h"
#include "vqa/config.h"
#include "vqa/except.h"
#include "vqa/image.h"
#include "vqa/installation.h"
#include "vqa/message_sap.h"
#include "vqa/oid_registry.h"
#include "vqa/platform.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace netmapd {

// Set by -k and read once, near the end of netmapd_main().
bool signal_parent = false;

namespace {
// A stop signal ends the process from the dispatcher, after the request being served; the
// server registers no shutdown callbacks.
ShutdownManager shutdown_manager(STOP_NOW);

// Waits `ms` in the dispatcher rather than asleep, so that a stop signal ends the wait.
void wait_in_dispatcher(long ms) {
    // The timer writes through a pointer to this local. That holds because the loop cannot leave
    // the function before the timer has fired and set it.
    bool due = false;
    const TimerHandle timer = post_timer(
        ms, 0, [](void* flag, void*) { *static_cast<bool*>(flag) = true; }, &due);
    while (!due)
        dispatch_recursive(1);
    (void)timer;
}
} // namespace

// A setting that is present but empty counts as not set, so the default file is used.
const char* netmapd_config_file() {
    const char* moved = Installation::getenv(CONFIG_SETTING);
    return moved && *moved ? moved : DEFAULT_CONFIG_FILE;
}

// Takes any number of -debug options, each with its layer, and -k; "-debug cmis -debug persist -k"
// turns on two layers and asks for the signal. Anything else throws, and netmapd_main() answers
// with the usage text and exits. Options before the bad one have already taken effect.
void parse_arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        if (arg == "-debug") {
            if (i + 1 >= argc)
                throw TopoException("main", "parse_arguments", "Missing layer name");
            // Steps past the layer name, so that the loop does not take it for an option of its
            // own.
            const std::string layer = argv[++i];
            if (layer == "cmis")
                topo_mit.on();
            else if (layer == "behavior")
                TopoDebug::BEHAVIOR.set_on();
            else if (layer == "persist")
                TopoDebug::PERSIST.set_on();
            else
                throw TopoException("main", "parse_arguments", "Invalid layer name: " + layer);
        } else if (arg == "-k") {
            signal_parent = true;
        } else {
            throw TopoException("main", "parse_arguments", "Help");
        }
    }
}

// Returns 0, or the number of the first problem, which netmapd_main() maps to its message: 1 for
// no host, 2 for no port, 3 for a bad port. Fields read before the problem stay filled; the sizes
// that follow the port are then not read.
int read_config(const Config& config, NetmapdConfig& out) {
    const char* host = config.fetch("QX_MIS_DEFAULT_HOST");
    if (!host)
        return 1;
    out.mis_host = host;
    const char* port = config.fetch("QX_TOPO_SERVER_DEFAULT_PORT");
    if (!port)
        return 2;
    out.port_text = port;
    // The whole text a number from 1 to 65535: 65537 or -1 must not wrap to another port.
    char* end = nullptr;
    // strtol reports an overflow through errno but does not clear it on success, so an old value
    // would reject a good port. The checks after it refuse an empty text (end has not moved) and
    // trailing characters, as in "8080x".
    errno = 0;
    const long number = std::strtol(port, &end, 10);
    if (errno != 0 || end == port || *end != '\0' || number < 1 || number > 65535)
        return 3;
    out.port = static_cast<std::uint16_t>(number);
    (void)config.fetch("QX_TOPO_SERVER_LOG_FILE");
    // Every size below the minimum, a negative one or one that is no number included, means the
    // minimum: a cache that never evicted would grow without bound.
    if (const char* v = config.fetch("QX_TOPO_SERVER_DB_NODE_CACHE_SIZE"))
        out.node_cache_size = std::atoi(v);
    // Applied whether or not the setting was there. "500" stays 500, "5" becomes 20, and "abc",
    // which atoi reads as 0, becomes 20 too.
    out.node_cache_size = std::max(out.node_cache_size, 20);
    if (const char* v = config.fetch("QX_TOPO_SERVER_DB_MOI_CACHE_SIZE"))
        out.moi_cache_size = std::atoi(v);
    out.moi_cache_size = std::max(out.moi_cache_size, 100);
    (void)config.fetch("QX_TOPO_SERVER_FIRST_EXTENT");
    (void)config.fetch("QX_TOPO_SERVER_NEXT_EXTENT");
    if (const char* v = config.fetch("NUMBER_OF_ELEMENTS_PER_ACTION_RESPONSE"))
        out.elements_per_response = static_cast<std::int16_t>(std::atoi(v));
    // The chunked action replies need at least one element per reply.
    if (out.elements_per_response < 1)
        out.elements_per_response = 5;
    return 0;
}

namespace {

// Fills only the first placeholder still left, so values have to be given in the order of their
// placeholders. A text without one comes back unchanged.
std::string replace_next(std::string text, const std::string& value) {
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

} // namespace

// Builds the name and value texts of the agent entry in one place, for a new entry through
// fill_agent_entry() and for the address check of an existing one. The MIS host goes into the
// managed names, the server's own host and port into the addresses: host h1 and port 6000 give
// "h1:6000" as networkSAP and "{,,,h1:6000}" as agentAddressInfo.
std::vector<std::pair<std::string, std::string>>
agent_entry_attributes(const char* mis_host, const char* host_name, const char* port_text) {
    const std::string tag = std::to_string(8);
    const std::string host_port = std::string(host_name) + ":" + port_text;
    const std::string address_info = "{,,," + host_port + "}";
    std::string dns =
        "{ { {{\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":systemId,\"%s\"}} , {{\"QX "
        "Topology\":topoNodeDBId, NULL}}  },{ {{\"Rec. X.721 | ISO/IEC 10165-2 : "
        "1992\":systemId,\"%s\"}} , {{\"QX Topology\":topoTypeDBId, NULL}}  }, { {{\"Rec. X.721 "
        "| ISO/IEC 10165-2 : 1992\":systemId,\"%s\"}} , {{\"QX Topology\":topoViewDBId, NULL}}  "
        "}}";
    // The text has one placeholder for each of the node, type and view databases, and each pass
    // fills the next; a fourth name in the text needs a fourth pass.
    for (int i = 0; i < 3; ++i)
        dns = replace_next(dns, mis_host);
    // The inner call fills the host, the outer one the port, giving mpaAddress:{ "h1", 6000 } for
    // the same example.
    const std::string mpa =
        replace_next(replace_next("mpaAddress:{ \"%s\", %s }", host_name), port_text);
    return {
        {"\"RU VIR\":agentAddressInfo", address_info},
        {"\"RU VIR\":agentAddressTag", tag},
        {"\"RU VIR\":managedDNs", dns},
        {"\"RU VIR\":applicationEntityTitle", "objectIdentifier : { 1 1 1 1 } "},
        {"\"RU VIR\":mpaAddressInfo", mpa},
        {"\"RU VIR\":networkSAP", host_port},
        {"\"RU VIR\":presentationSelector", ""},
        {"\"RU VIR\":sessionSelector", ""},
        {"\"RU VIR\":transportSelector", ""},
        {"\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":administrativeState", "unlocked"},
        {"\"Rec. X.721 | ISO/IEC 10165-2 : 1992\":operationalState", "enabled"},
    };
}

// Only sets the attributes on the image; callers follow it with create(). It stops at the first
// attribute that is refused and then leaves an error pending, raising ResourceLimX only if the
// refusal left none, so that a more exact error is not covered up.
bool fill_agent_entry(Image& entry, const char* mis_host, const char* host_name,
                      const char* port_text) {
    for (const auto& [name, value] : agent_entry_attributes(mis_host, host_name, port_text)) {
        if (!entry.set_str(DataUnit(name), DataUnit(value), DataUnit("REPLACE"), 0)) {
            if (!except_pending())
                raise_except<ResourceLimX>();
            return false;
        }
    }
    return true;
}

// Makes sure that each topology class has its entry in the class table, where TopoAttrReposit
// looks classes up. A name that resolves to no identifier, or an error left pending by the loads,
// makes it fail, which ends the start-up.
bool init_topology_classes(MessageSAP* raw_sap) {
    MIS_SAP = raw_sap;
    static const char* const classes[] = {
        "\"QX Topology\":topoNode",     "\"QX Topology\":topoNodeDB", "\"QX Topology\":topoType",
        "\"QX Topology\":topoTypeDB",   "\"QX Topology\":topoView",   "\"QX Topology\":topoViewDB",
        "\"QX Topology\":topoViewNode",
    };
    for (const char* name : classes) {
        Oid oid;
        if (!OidNameRegistry::find_oid_by_name(name, oid) || oid.empty())
            return false;
        // A class may already be in the table, so it is not built a second time.
        if (MT_BaseOC::find(oid))
            continue;
        auto* oc = new MT_BaseOC(oid, 0, 1, 0, nullptr); // kept in the class table for good
        if (!oc->subords_known)
            MdrSubr::update_subord_oc(0);
    }
    return !except_pending();
}

// Receives each raw event and routes it by the name of its object: alarm records go to the request
// handling, the rest to the access-control engine, which arrives as the client pointer given at
// registration.
void raw_event_cb(void* client, void* call_data) {
    QX_PROBE(raw_event_start, "qx_netmapd raw event");
    CurrentEvent event(call_data);
    ObjReqMess* message = event.get_message();
    if (!message)
        return;
    message->print(topo_mit);
    DataUnit octets;
    // Checked before any routing, so an event whose type is constructed or unreadable reaches
    // neither side.
    if (message->event_type().constructed() || !message->event_type().decode_octets(octets)) {
        topo_error.print(14, "Error in decoding event type\n");
        return;
    }
    const Asn1Value& oi = message->oi();
    // A log record's name has three components, the last one identified by logRecordId. Names of
    // another length cannot be one and go straight to the engine. A name of three that does not
    // decode is logged and dropped, since its destination cannot be told.
    if (oi && oi.num_comps() == 3) {
        Asn1Value first, second, third, ava, value;
        Oid attr;
        // Each step reads what the one before it produced, so the chain has to stop at the first
        // failure.
        bool ok = oi.first_component(first) && oi.next_component(first, second) &&
                  oi.next_component(second, third) && third.first_component(ava);
        Asn1Value attr_value;
        if (ok) {
            Asn1Value id;
            ok = ava.first_component(id) && !id.constructed() && id.decode_octets(octets);
        }
        if (!ok) {
            topo_error.print(15, "Error in decoding event oi\n");
            return;
        }
        // The buffer was reused above and now holds the identifier of the last component, no
        // longer the event type.
        if (octets == topo_oids::logRecordId.octets()) {
            QX_PROBE(alarm_record_start, "qx_netmapd alarm record");
            // Queues the record as a request and serves the queue at once; the access-control
            // engine does not see it.
            PendingRequest::verify_request(message);
            PendingRequest::service_requests();
            QX_PROBE(alarm_record_end, "qx_netmapd alarm record");
            return;
        }
    }
    ACE::lo_process_ace_event(static_cast<ACE*>(client), message);
}

namespace {

// Logs and ends the process. As it never returns, the cases of the switch in netmapd_main() need
// no break. Without an argument the text is passed alone, so it must then hold no placeholder.
[[noreturn]] void fail(int number, const char* text, const char* argument = nullptr) {
    if (argument)
        topo_error.print(number, text, argument);
    else
        topo_error.print(number, text);
    std::exit(-1);
}

} // namespace

// Runs the whole start-up and then the main loop, returning only when that loop ends. The objects
// created here as locals, such as the platform, the configuration and the access-control domain,
// therefore live as long as the server works, which the callbacks that keep pointers to them rely
// on.
int netmapd_main(int argc, char** argv) {
    Config config;
    auto platform = std::make_unique<Platform>(DataUnit("QX"), DataUnit(""));
    DebugI18n::set_catalog("qx_netmapd.cat", 0);
    DebugI18n::catalog_set = NETMAPD_CATALOG_SET;
    try {
        parse_arguments(argc, argv);
    } catch (const TopoException& e) {
        topo_error.print(15, "%s \n Usage: %s [-debug cmis|behavior|persist]... [-k]\n",
                         e.to_string().c_str(), argc > 0 ? argv[0] : "qx_netmapd");
        std::exit(-1);
    }

    (void)config.load(netmapd_config_file());
    // watch_mis_session() keeps the address of this object, so it must not move into a smaller
    // scope.
    NetmapdConfig cfg;
    switch (read_config(config, cfg)) {
    case 1:
        fail(1, "Configuration file does not specify QX_MIS_DEFAULT_HOST \n");
    case 2:
        fail(2, "Configuration file does not specify QX_TOPO_SERVER_DEFAULT_PORT\n");
    case 3:
        fail(3, "Invalid port number specified in QX_TOPO_SERVER_DEFAULT_PORT\n");
    default:
        break;
    }
    TopoServerGlobals::mis_host = cfg.mis_host;
    TopoServerGlobals::number_of_elements_per_response = cfg.elements_per_response;

    // Tries without limit, a minute apart, since the MIS may start later than this server. Only a
    // refused login ends the process.
    while (!platform->connect(DataUnit(cfg.mis_host), DataUnit("qx_netmapd"))) {
        // A refused login (a wrong or unreadable password) does not mend itself by waiting.
        if (platform->get_error_type() == PLATFORM_ERR_LOGIN) {
            topo_error.print("qx_netmapd: the MIS on %s refused the login: %s\n",
                             cfg.mis_host.c_str(), platform->get_error_string());
            std::exit(-1);
        }
        topo_error.print(4, "qx_netmapd: %s MIS not responding %s\n", cfg.mis_host.c_str(),
                         platform->get_error_string());
        // Cleared after the text was printed, so that the next attempt starts without the old
        // error.
        platform->reset_error();
        wait_in_dispatcher(60000);
    }
    topo_mit.print("topo server connection succeeded!\n");

    // Registered only after the first login: until then the loop above does the retrying, and from
    // here on a lost session is handled by the callback.
    watch_mis_session(*platform, cfg);
    // Taken once the connection stands, and needed by the class set-up and the access-control
    // domain below.
    TopoServerGlobals::ev_sap = platform->get_raw_sap();

    if (!platform->replace_discriminator(DataUnit("or:{}"))) {
        topo_error.print(5, "Error in setting the discriminator for the platform\n");
        fail(6, "Reason: %s\n", platform->get_error_string());
    }

    {
        Image app(platform->get_prop(DataUnit("APPLICATION_OBJNAME")), DataUnit(),
                  Platform::def_platform);
        if (!app.set_str(DataUnit("qxSpecialEvents"),
                         DataUnit("{accessControlEvent, allAlarmRecords}"), DataUnit("REPLACE"),
                         0) ||
            !app.store()) {
            topo_error.print(
                14, "Error in setting special events on the topo server's application instance\n");
            // The object's own error when the connection holds none, so the reason is shown.
            fail(6, "Reason: %s\n",
                 platform->has_error() ? platform->get_error_string() : app.get_error_string());
        }
    }

    if (!init_topology_classes(TopoServerGlobals::ev_sap))
        fail(8, "Error in initializing MDR information\n");

    {
        Image entry(DataUnit("\"RU VIR\":agentTableType=\"CMIP\"/\"RU VIR\":agentId= "
                             "id:\"qx_netmapd\""),
                    DataUnit("\"RU VIR\":cmipAgent"), Platform::def_platform);
        // The image has to be booted before exists() can tell a first start from a later one.
        if (entry.boot() != 1)
            fail(10, "Boot failed.  Reason = %s.\n", entry.get_error_string());
        // Keeps the text alive for host_name, which points into it until the end of the block.
        const std::string host = MT_agent_entry_host();
        const char* host_name = host.c_str();
        if (!entry.exists()) {
            if (!fill_agent_entry(entry, cfg.mis_host.c_str(), host_name, cfg.port_text.c_str()))
                fail(11, "Set attribute failed. Reason = %s.\n", entry.get_error_string());
            if (!entry.create())
                fail(12, "Create failed.  Reason = %s.\n", entry.get_error_string());
        } else {
            // Its own entry from a run on another port or host: the MIS is to route here now.
            std::string said;
            // An entry that already has the right address passes silently. Any other outcome is
            // logged with the text from the call, and the start-up goes on either way.
            if (MT_rewrite_agent_address(
                    entry,
                    agent_entry_attributes(cfg.mis_host.c_str(), host_name, cfg.port_text.c_str()),
                    said) != MT_AddressRewrite::same)
                topo_error.print("qx_netmapd: %s\n", said.c_str());
        }
    }

    ACEDomain domain("AccessControl", TopoServerGlobals::ev_sap);
    auto* aux = new NetmapdAuxServer; // lives as long as the process
    TopoServerGlobals::ace_ptr = new ACE(domain, *aux);

    // Comes after the engine was built, because its pointer is handed over here by value and
    // raw_event_cb() passes it on without a check.
    if (!platform->when(DataUnit("RAW_EVENT"), raw_event_cb, TopoServerGlobals::ace_ptr))
        fail(13, "Callback registration failed. Reason = %s\n", platform->get_error_string());

    ACDbObject ac_object("TOPOLOGY_SERVER");
    (void)ac_object.exists();

    // Without its request port the server could never be reached: running on would only look
    // like serving.
    if (!init_mpa(cfg.port, &TopoServerGlobals::sap) || !TopoServerGlobals::sap)
        fail(17, "Unable to listen for requests on port %s\n", std::to_string(cfg.port).c_str());
    // Both callbacks get the access point itself as client data, so they are set only after
    // init_mpa() has filled it in.
    TopoServerGlobals::sap->set_receive_callback(TopoServerGlobals::receive_requests,
                                                 TopoServerGlobals::sap);
    TopoServerGlobals::sap->set_detach_callback(TopoServerGlobals::detach_cb,
                                                TopoServerGlobals::sap);

    // The cache sizes were already raised to their minimum by read_config(). The model reports its
    // failures as exceptions, which are caught here to end the process with a reason.
    try {
        TopoType::initialize();
        TopoNode::initialize(cfg.node_cache_size, cfg.moi_cache_size);
    } catch (const TopoException& e) {
        // A model that cannot start (a database failure) ends the start-up.
        fail(6, "Reason: %s\n", e.to_string().c_str());
    }
    if (!TopoServerGlobals::initialize())
        topo_error.print(16, "Failed to initialize\n");

    // The parent is told only after the port is open and the model has started, so a start-up that
    // fails earlier sends no signal. It has to come before detach_process(), after which getppid()
    // may no longer give the process that started the server.
    if (signal_parent)
        kill(getppid(), SIGHUP);

    detach_process("QX_TOPO_SERVER_LOG_FILE", "qx_netmapd.log");
    dispatch_main_loop();
    return 1;
}

} // namespace netmapd
