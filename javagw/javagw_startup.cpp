// The gateway's start-up, strictly in the order its steps depend on one another.
#include "javagw_startup.h"

#include "class_info.h"
#include "evloop/evloop.h"
#include "guard/ace.h"
#include "mpa_globals.h"
#include "protoad/protoad.h"
#include "torq/to_java.h"
#include "torq_aux_server.h"
#include "torq_db.h"
#include "torq_mit.h"
#include "torq_thread.h"
#include "vqa/except.h"
#include "vqa/installation.h"
#include "vqa/message_sap.h"
#include "vqa/platform.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace javagw {

namespace {

std::string build_filter() {
    static const char* const classes[] = {
        "\"Rec. X.741 | ISO/IEC 10164-9 : 1995\":rule",
        "\"QX Access Control\":qxAccessControlRules",
        "\"QX Access Control\":qxNotificationEmitter",
        "\"QX Access Control\":qxTargets",
        "\"QX Access Control\":group",
        "\"QX Access Control\":accessUserList",
        "\"QX MDR\":metaMgr",
    };
    std::string text = "or : { ";
    const std::size_t n = sizeof classes / sizeof classes[0];
    for (std::size_t i = 0; i < n; ++i) {
        text += "\nitem : equality : {";
        text += "\nattributeId globalForm : \"Rec. X.721 | ISO/IEC 10165-2 : "
                "1992\":managedObjectClass,";
        text += "\nattributeValue Attribute-ASN1Module.ObjectClass : globalForm : ";
        text += classes[i];
        text += i + 1 < n ? "\n}," : "\n}";
    }
    text += "\n}";
    return text;
}

// A fatal start-up message of the debug channel: printed there when it is on, else on the
// error channel, so that a start-up that ends always says why.
void fatal_trace(int number, const char* text, ...) {
    DebugI18n& channel = torq_debug.is_on() ? static_cast<DebugI18n&>(torq_debug) : torq_error;
    va_list args;
    va_start(args, text);
    channel.vprint(DebugI18n::message(number, text), args);
    va_end(args);
}

} // namespace

const std::string access_control_filter_str = build_filter();

const char* javagw_config_file() {
    const char* moved = Installation::getenv(CONFIG_SETTING);
    return moved && *moved ? moved : DEFAULT_CONFIG_FILE;
}

GatewayOptions parse_option(int argc, char** argv) {
    GatewayOptions o;
    if (argc < 2 || !argv[1] || !argv[1][0])
        return o;
    const char* arg = argv[1];
    if (!std::strcmp(arg, "-help") || !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
        o.help = true;
    } else if (arg[1] == 'd') {
        o.debug = true;
        o.dump_messages = arg[2] == '2';
    } else if (arg[1] == 'n') {
        // Without a value there is no port to take: the configuration gives it.
        if (argc > 2 && argv[2])
            o.port = std::atoi(argv[2]);
    }
    return o;
}

GatewayConfig read_config(const Config& config, std::int32_t port, const char* local_host) {
    GatewayConfig c;
    if (const char* host = config.fetch("QX_MIS_DEFAULT_HOST", nullptr)) {
        c.mis_host = host;
        c.mis_host_given = true;
    } else {
        c.mis_host = local_host ? local_host : "";
    }
    c.port = port;
    if (c.port == 0) {
        const char* p = config.fetch("QX_TORQ_MPA_DEFAULT_PORT", nullptr);
        c.port = p ? std::atoi(p) : 5583;
    }
    (void)config.fetch("QX_MIS_TORQ_REQ_TIMEOUT", nullptr);
    if (const char* v = config.fetch("QX_TORQ_MPA_LOG_FILE", nullptr))
        c.log_file = v;
    if (const char* v = config.fetch("QX_TORQ_MPA_FIRST_EXTENT", nullptr))
        c.first_extent = std::atoi(v);
    if (const char* v = config.fetch("QX_TORQ_MPA_NEXT_EXTENT", nullptr))
        c.next_extent = std::atoi(v);
    // A value that is no positive number of seconds keeps the default bound.
    if (const char* v = config.fetch("QX_TORQ_CALL_TIMEOUT", nullptr)) {
        const long seconds = std::strtol(v, nullptr, 10);
        if (seconds > 0 && seconds <= 86400)
            c.call_timeout = static_cast<int>(seconds);
    }
    if (const char* v = config.fetch("QX_TORQ_WORKER_IDLE", nullptr)) {
        const long seconds = std::strtol(v, nullptr, 10);
        if (seconds > 0 && seconds <= 86400)
            c.worker_idle = static_cast<int>(seconds);
    }
    return c;
}

bool initialize_remote() {
    return ToJava::init();
}

int check_java() {
    ToJava bridge;
    return bridge.verify_installation(DataUnit(ToJava::client_class())) ? 1 : 0;
}

int javagw_main(int argc, char** argv) {
    DebugI18n::set_catalog("qx_javagw.cat", 0);
    DebugI18n::catalog_set = JAVAGW_CATALOG_SET;

    const GatewayOptions options = parse_option(argc, argv);
    if (options.help) {
        std::printf(
            "usage: qx_javagw [-d | -d2 | -n PORT | -help]\n"
            "  -d       debug traces on standard error; -d2 also every message\n"
            "  -n PORT  the request port (else QX_TORQ_MPA_DEFAULT_PORT, else 5583)\n"
            "  Only the first option counts. Settings: the file $QX_TORQ_MPA_CONFIG\n"
            "  (QX_MIS_DEFAULT_HOST, QX_TORQ_MPA_DEFAULT_PORT, QX_TORQ_MPA_LOG_FILE, ...);\n"
            "  QX_TORQ_CLASSPATH, QX_STORE_CONFIG, QX_PASSWORD_FILE. See docs/javagw.md.\n");
        return 0;
    }
    if (options.debug) {
        torq_debug.on();
        torq_remote.on();
        to_java_debug.on();
        if (options.dump_messages)
            torq_msg.on();
    }
    if (options.port != 0)
        globals.port = options.port;

    if (!initialize_remote()) {
        torq_error.print(1, "Cannot initialize the JVM cannot continue\n");
        std::exit(1);
    }
    if (!check_java()) {
        torq_error.print(2, "Install problem: CLASSPATH must include  $QXHOME/classes\n");
        std::exit(1);
    }

    globals.init();

    Config config;
    (void)config.load(javagw_config_file());
    const GatewayConfig cfg = read_config(config, globals.port, globals.local_host);
    if (!cfg.mis_host_given)
        torq_debug.print(3, "Configuration file does not specify QX_MIS_DEFAULT_HOST \n");
    // A cut name would name another host and another root object.
    if (!copy_host(globals.mis_host, cfg.mis_host.c_str())) {
        torq_error.print(17, "QX_MIS_DEFAULT_HOST is longer than 256 characters\n");
        std::exit(1);
    }
    globals.port = cfg.port;
    // Connect and handshake within 20 s, each call within the configured bound.
    ToJava::set_timeouts(20000, cfg.call_timeout * 1000);
    ThreadControl::set_idle_limit(std::chrono::seconds(cfg.worker_idle));
    // 65537 or -1 must not wrap to another port.
    if (globals.port < 1 || globals.port > 65535) {
        torq_error.print(16, "Unable to listen for requests on port %d\n", globals.port);
        std::exit(1);
    }

    torq_debug.print(5, "main: connecting to %s\n", globals.mis_host);
    // Lives as long as the process; the session is never closed before the exit. Static, so
    // that the leak checker of the sanitizer builds sees it held.
    static auto* platform = new Platform(DataUnit("QX"), DataUnit(""));
    int failures = 0;
    while (!platform->connect(DataUnit(globals.mis_host), DataUnit("qx_javagw"))) {
        torq_debug.print(6, "qx_javagw: %s MIS not responding %s\n", globals.mis_host,
                         platform->get_error_string());
        platform->reset_error();
        sleep(60);
        if (++failures == 11) {
            fatal_trace(7, "qx_javagw: retried connecting 10 times .. quitting\n");
            std::exit(1);
        }
    }
    torq_debug.print(8, "Connected\n");
    globals.ev_sap = platform->get_raw_sap();

    (void)platform->when(DataUnit("DISCONNECTED"), handle_detach, nullptr);

    if (!platform->replace_discriminator(DataUnit(access_control_filter_str))) {
        fatal_trace(9, "Error in setting the discriminator for the platform\n");
        fatal_trace(10, "Reason: %s\n", platform->get_error_string());
        std::exit(1);
    }

    // Without its table the gateway still serves its root; requests on agents then fail.
    if (!setup_db(globals.mis_host, cfg.log_file.c_str(), cfg.first_extent, cfg.next_extent))
        torq_debug.print(11, "Warngin error in initializing database\n");
    {
        // Start-up goes on without it: requests on the objects inside agents then get 14.
        ExceptionFrame frame;
        if (!ClassInfo::init())
            torq_debug.print("main: the class metadata could not be loaded in full\n");
        frame.close();
    }

    if (!create_fdn_table_entry(DataUnit(globals.mis_host), globals.port)) {
        fatal_trace(12, "Error creating fdn table entry\n");
        std::exit(-1);
    }

    ACEDomain domain("AccessControl", globals.ev_sap);
    torq_aux_server = new TorqAuxServer;
    globals.ace_ptr = new ACE(domain, *torq_aux_server);
    (void)platform->when(DataUnit("RAW_EVENT"), ACE::hi_process_ace_event, globals.ace_ptr);

    // Without its request port the gateway could never be reached: running on would only look
    // like serving.
    if (!init_mpa(static_cast<std::uint16_t>(globals.port), &globals.sap) || !globals.sap) {
        torq_error.print(16, "Unable to listen for requests on port %d\n", globals.port);
        std::exit(1);
    }
    globals.sap->set_receive_callback(receive_request, globals.sap);
    globals.sap->set_detach_callback(handle_detach, globals.sap);

    (void)setsid();
    dispatch_main_loop();
    return 1;
}

} // namespace javagw
