// A drag source of topology nodes for the end-to-end tests, standing in for the topology map
// tools: the middle button in its window drags NODE_TYPE data (a 4-byte count, a 32-byte MIS
// name ended by a NUL, a 4-byte id) and an OBJECT_LIST text.
// Usage: node_drag_demo <count> <mis> <id> [<bytes sent>] [<object list>]
#include "drag_source.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    XtAppContext app;
    Widget top = XtVaAppInitialize(&app, "NodeDragDemo", nullptr, 0, &argc, argv, nullptr, XmNtitle,
                                   "Node Drag Demo", nullptr);
    if (argc < 4) {
        std::fprintf(stderr, "usage: node_drag_demo <count> <mis> <id> [<bytes>] [<objects>]\n");
        return 1;
    }
    const std::int32_t count = std::atoi(argv[1]);
    const std::int32_t id = std::atoi(argv[3]);
    char name[32] = {};
    std::strncpy(name, argv[2], sizeof name - 1);
    std::string payload(reinterpret_cast<const char*>(&count), 4);
    payload.append(name, sizeof name);
    payload.append(reinterpret_cast<const char*>(&id), 4);
    if (argc > 4)
        payload.resize(std::min<std::size_t>(payload.size(), std::strtoul(argv[4], nullptr, 10)));
    e2e::drag_source::offer(top, "NODE_TYPE", payload);
    e2e::drag_source::offer(top, "OBJECT_LIST", argc > 5 ? argv[5] : "");
    e2e::drag_source::run(app, top);
}
