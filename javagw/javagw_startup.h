// Start-up of qx_javagw: catalogue, option, Java virtual machine and installation check,
// globals, configuration, connection to the MIS (eleven attempts a minute apart), disconnection
// callback, discriminator, agent-table entry, access control, request port, setsid, main loop.
#pragma once

#include "vqa/config.h"

#include <cstdint>
#include <string>

namespace javagw {

// The setting that moves the configuration file; the built-in file otherwise.
inline constexpr const char* CONFIG_SETTING = "QX_TORQ_MPA_CONFIG";
inline constexpr const char* DEFAULT_CONFIG_FILE = "/etc/opt/DOVEvozu/qx/conf/torq_mpa_config";
const char* javagw_config_file();

// The discriminator: the events of the access-control classes and of the metadata repository.
extern const std::string access_control_filter_str;

// The first argument's option: -d (debug channels), -d2 (and message dumps), -n PORT.
struct GatewayOptions {
    bool debug = false;
    bool dump_messages = false;
    std::int32_t port = 0; // 0: none given
    bool help = false;     // -help: the usage, and no start
};
GatewayOptions parse_option(int argc, char** argv);

struct GatewayConfig {
    std::string mis_host;
    bool mis_host_given = false;
    std::int32_t port = 0;
    std::string log_file = "/var/opt/DOVEvozu/qx/debug/qx_javagw.log";
    int first_extent = 500;
    int next_extent = 500;
    int call_timeout = 60; // seconds each call into an agent may take
    int worker_idle = 300; // seconds an agent's worker waits for orders before it ends
};
// Reads the keys in their order; the port key only when `port` is 0 (no option gave one).
GatewayConfig read_config(const Config& config, std::int32_t port, const char* local_host);

// Starts the Java virtual machine; false when it cannot run.
bool initialize_remote();
// Nonzero when the gateway's Java client class loads.
int check_java();

int javagw_main(int argc, char** argv);

} // namespace javagw
