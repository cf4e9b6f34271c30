// TopoDebug: writes to standard output only while the channel is on.
#include "model/topo_debug.h"

#include <iostream>

TopoDebug TopoDebug::BEHAVIOR;
TopoDebug TopoDebug::PERSIST;

TopoDebug& TopoDebug::operator<<(int value) {
    if (flag)
        std::cout << value;
    return *this;
}

TopoDebug& TopoDebug::operator<<(const char* text) {
    if (flag && text) {
        std::cout << text;
        if (text[0] == '\n')
            std::cout.flush();
    }
    return *this;
}

TopoDebug& TopoDebug::operator<<(const void* address) {
    if (flag)
        std::cout << address;
    return *this;
}
