// A stand-in drag source for the tools' end-to-end tests: a small window whose middle button
// starts a Motif drag offering fixed bytes under each of its targets. It prints "ready" once
// shown, "drag" when a drag starts, "over" when the drag enters a drop site (a release drops
// there from then on) and "converted" when a drop site takes the data.
#pragma once

#include <Xm/DragDrop.h>
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace e2e::drag_source {

struct Offer {
    Atom target;
    std::string bytes;
};

inline std::vector<Offer>& offers() {
    static std::vector<Offer> all;
    return all;
}

inline void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

inline Boolean convert(Widget w, Atom* selection, Atom* target, Atom* type, XtPointer* value,
                       unsigned long* length, int* format) {
    if (*selection != XInternAtom(XtDisplay(w), "_MOTIF_DROP", False))
        return False;
    for (const Offer& o : offers()) {
        if (o.target != *target)
            continue;
        char* buffer = XtMalloc(Cardinal(o.bytes.size() + 1));
        std::memcpy(buffer, o.bytes.data(), o.bytes.size());
        *value = buffer;
        *length = o.bytes.size();
        *type = *target;
        *format = 8;
        say("converted");
        return True;
    }
    return False;
}

inline void entered(Widget, XtPointer, XtPointer) { say("over"); }

inline void pressed(Widget w, XtPointer, XEvent* event, Boolean*) {
    if (event->xbutton.button != Button2)
        return;
    static std::vector<Atom> targets;
    targets.clear();
    for (const Offer& o : offers())
        targets.push_back(o.target);
    Arg args[4];
    int n = 0;
    XtSetArg(args[n], XmNexportTargets, targets.data()), ++n;
    XtSetArg(args[n], XmNnumExportTargets, Cardinal(targets.size())), ++n;
    XtSetArg(args[n], XmNdragOperations, XmDROP_COPY), ++n;
    XtSetArg(args[n], XmNconvertProc, convert), ++n;
    if (Widget drag = XmDragStart(w, event, args, Cardinal(n)))
        XtAddCallback(drag, XmNdropSiteEnterCallback, entered, nullptr);
    say("drag");
}

// Offers `bytes` under the target named `target` of `top`'s display.
inline void offer(Widget top, const char* target, std::string bytes) {
    offers().push_back({XInternAtom(XtDisplay(top), target, False), std::move(bytes)});
}

// Shows the drag area in `top` and runs the application's loop; does not return.
[[noreturn]] inline void run(XtAppContext app, Widget top) {
    Widget area = XtVaCreateManagedWidget("area", xmDrawingAreaWidgetClass, top, XmNwidth, 120,
                                          XmNheight, 120, nullptr);
    XtAddEventHandler(area, ButtonPressMask, False, pressed, nullptr);
    XtRealizeWidget(top);
    say("ready");
    XtAppMainLoop(app);
    std::exit(0);
}

} // namespace e2e::drag_source
