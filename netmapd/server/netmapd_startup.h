// The start-up of qx_netmapd: its command line, its configuration file, its agent-table entry,
// the class knowledge of its managed-object classes, and the whole sequence up to the main loop.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Config;
class Image;
class MessageSAP;

namespace netmapd {

// The setting that moves the configuration file (tests); the built-in file otherwise.
inline constexpr const char* CONFIG_SETTING = "QX_NETMAPD_CONFIG";
inline constexpr const char* DEFAULT_CONFIG_FILE = "/etc/opt/DOVEvozu/qx/conf/netmapd_config";
const char* netmapd_config_file();

// The -k flag.
extern bool signal_parent;

// Reads the options; throws TopoException ("main", "parse_arguments", ...) on a bad one.
void parse_arguments(int argc, char** argv);

struct NetmapdConfig {
    std::string mis_host;
    std::string port_text;
    std::uint16_t port = 0;
    int node_cache_size = 2000;
    int moi_cache_size = 20000;
    std::int16_t elements_per_response = 5;
};

// Fetches the keys in their order; 0 when usable, else the number of the message that ends the
// start-up (1 no MIS host, 2 no port, 3 a port of 0).
int read_config(const Config& config, NetmapdConfig& out);

// The eleven attributes of the server's agent-table entry (label, value notation).
std::vector<std::pair<std::string, std::string>>
agent_entry_attributes(const char* mis_host, const char* host_name, const char* port_text);
// Writes the eleven attributes of the server's agent-table entry; false at the first refused.
bool fill_agent_entry(Image& entry, const char* mis_host, const char* host_name,
                      const char* port_text);

// Loads the class knowledge of the seven topology classes from the metadata repository.
bool init_topology_classes(MessageSAP* raw_sap);

// The RAW_EVENT callback: alarm records go to the request engine, everything else to the
// access-control engine (the client data).
void raw_event_cb(void* client, void* call_data);

// The whole start-up and the main loop; returns only if the loop returns.
int netmapd_main(int argc, char** argv);

} // namespace netmapd
