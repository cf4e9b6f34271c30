// A program that drags BROWSER_TYPE data of its own making (forged bytes) with the middle
// button, for the test that the tool refuses a browser object it did not drag itself.
// Usage: browser_drag_demo <hex bytes>
#include <Xm/DragDrop.h>
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string payload_g;
Atom target_g;

Boolean convertProc(Widget w, Atom* selection, Atom* target, Atom* type, XtPointer* value,
                    unsigned long* length, int* format) {
    if (*selection != XInternAtom(XtDisplay(w), "_MOTIF_DROP", False) || *target != target_g)
        return False;
    char* buffer = XtMalloc(Cardinal(payload_g.size() + 1));
    std::memcpy(buffer, payload_g.data(), payload_g.size());
    *value = buffer;
    *length = payload_g.size();
    *type = *target;
    *format = 8;
    std::printf("converted\n");
    std::fflush(stdout);
    return True;
}

void pressed(Widget w, XtPointer, XEvent* event, Boolean*) {
    if (event->xbutton.button != Button2)
        return;
    Arg args[4];
    int n = 0;
    XtSetArg(args[n], XmNexportTargets, &target_g), ++n;
    XtSetArg(args[n], XmNnumExportTargets, 1), ++n;
    XtSetArg(args[n], XmNdragOperations, XmDROP_COPY), ++n;
    XtSetArg(args[n], XmNconvertProc, convertProc), ++n;
    XmDragStart(w, event, args, Cardinal(n));
    std::printf("drag\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    XtAppContext app;
    Widget top = XtVaAppInitialize(&app, "BrowserDragDemo", nullptr, 0, &argc, argv, nullptr,
                                   XmNtitle, "Browser Drag Demo", nullptr);
    if (argc < 2) {
        std::fprintf(stderr, "usage: browser_drag_demo <hex bytes>\n");
        return 1;
    }
    for (const char* p = argv[1]; p[0] != '\0' && p[1] != '\0'; p += 2) {
        const char pair[3] = {p[0], p[1], '\0'};
        payload_g.push_back(static_cast<char>(std::strtoul(pair, nullptr, 16)));
    }
    target_g = XInternAtom(XtDisplay(top), "BROWSER_TYPE", False);
    Widget area = XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, top, XmNwidth, 120,
                                          XmNheight, 120, nullptr);
    XtAddEventHandler(area, ButtonPressMask, False, pressed, nullptr);
    XtRealizeWidget(top);
    std::printf("ready\n");
    std::fflush(stdout);
    XtAppMainLoop(app);
}
