// qx_netmapd: the topology server.
#include "netmapd_startup.h"

#include <sys/stat.h>

int main(int argc, char** argv) {
    ::umask(077); // its databases, logs and lock files are its own
    return netmapd::netmapd_main(argc, argv);
}
