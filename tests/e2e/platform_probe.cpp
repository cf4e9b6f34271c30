// Connects a Platform to the MIS and prints "connected", then "DISCONNECTED" when the MIS goes
// away, and exits.
#include "evloop/evloop.h"
#include "vqa/platform.h"

#include <cstdlib>
#include <iostream>

namespace {
void on_disconnected(void *, void *) {
    std::cout << "DISCONNECTED" << std::endl;
    std::exit(0);
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::cerr << "usage: platform_probe HOST:PORT\n";
        return 2;
    }
    Platform &p = Platform::def_platform;
    if (!p.connect(DataUnit(argv[1]), DataUnit("qx_probe"), 10.0)) {
        std::cerr << "platform_probe: " << p.get_error_string() << "\n";
        return 1;
    }
    p.when(DataUnit(Platform::DISCONNECTED), &on_disconnected, nullptr);
    std::cout << "connected" << std::endl;
    dispatch_main_loop();
    return 1;
}
