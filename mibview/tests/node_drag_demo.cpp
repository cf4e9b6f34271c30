// A drag source of topology nodes for the end-to-end tests, standing in for the topology map
// tools: the middle button in its window drags NODE_TYPE data (a 4-byte count, a 32-byte MIS
// name ended by a NUL, a 4-byte id) and an OBJECT_LIST text.
// Usage: node_drag_demo <count> <mis> <id> [<bytes sent>] [<object list>]
#include <Xm/DragDrop.h>
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string payload_g;
std::string objects_g;
Atom targets_g[2];

Boolean convertProc(Widget w, Atom* selection, Atom* target, Atom* type, XtPointer* value,
                    unsigned long* length, int* format) {
    if (*selection != XInternAtom(XtDisplay(w), "_MOTIF_DROP", False))
        return False;
    const std::string& data = *target == targets_g[0] ? payload_g : objects_g;
    if (*target != targets_g[0] && *target != targets_g[1])
        return False;
    char* buffer = XtMalloc(Cardinal(data.size() + 1));
    std::memcpy(buffer, data.data(), data.size());
    *value = buffer;
    *length = data.size();
    *type = *target;
    *format = 8;
    return True;
}

void pressed(Widget w, XtPointer, XEvent* event, Boolean*) {
    if (event->xbutton.button != Button2)
        return;
    Arg args[4];
    int n = 0;
    XtSetArg(args[n], XmNexportTargets, targets_g), ++n;
    XtSetArg(args[n], XmNnumExportTargets, 2), ++n;
    XtSetArg(args[n], XmNdragOperations, XmDROP_COPY), ++n;
    XtSetArg(args[n], XmNconvertProc, convertProc), ++n;
    XmDragStart(w, event, args, Cardinal(n));
    std::printf("drag\n");
    std::fflush(stdout);
}

} // namespace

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
    payload_g.assign(reinterpret_cast<const char*>(&count), 4);
    payload_g.append(name, sizeof name);
    payload_g.append(reinterpret_cast<const char*>(&id), 4);
    if (argc > 4)
        payload_g.resize(
            std::min<std::size_t>(payload_g.size(), std::strtoul(argv[4], nullptr, 10)));
    if (argc > 5)
        objects_g = argv[5];
    targets_g[0] = XInternAtom(XtDisplay(top), "NODE_TYPE", False);
    targets_g[1] = XInternAtom(XtDisplay(top), "OBJECT_LIST", False);
    Widget area = XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, top, XmNwidth, 120,
                                          XmNheight, 120, nullptr);
    XtAddEventHandler(area, ButtonPressMask, False, pressed, nullptr);
    XtRealizeWidget(top);
    std::printf("ready\n");
    std::fflush(stdout);
    XtAppMainLoop(app);
}
