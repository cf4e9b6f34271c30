// qx_netmapd: the topology server.
#include "netmapd_startup.h"

int main(int argc, char** argv) {
    return netmapd::netmapd_main(argc, argv);
}
