// The pending idle work of the kit widgets, one entry a widget.
#include "kits/idle_work.h"

#include <map>

namespace kits::detail {

namespace {

// Keeps at most one Xt work procedure a widget: run_when_idle registers it and notes it in the
// map, and either run or the destroy callback takes the entry out, whichever comes first.
struct Pending {
    XtWorkProcId id;
    void (*work)(Widget);
};

std::map<Widget, Pending> &pending() {
    static std::map<Widget, Pending> p;
    return p;
}

Boolean run(XtPointer client) {
    auto w = static_cast<Widget>(client);
    auto it = pending().find(w);
    if (it == pending().end())
        return True;
    void (*work)(Widget) = it->second.work;
    // Erased before the call, so that the work can itself request another run for the same widget.
    pending().erase(it);
    work(w);
    return True; // once
}

void destroyed(Widget w, XtPointer, XtPointer) {
    auto it = pending().find(w);
    if (it != pending().end()) {
        XtRemoveWorkProc(it->second.id);
        pending().erase(it);
    }
}

} // namespace

void run_when_idle(Widget w, void (*work)(Widget)) {
    if (pending().count(w) != 0)
        return;
    pending()[w] = {XtAppAddWorkProc(XtWidgetToApplicationContext(w), run, w), work};
    XtAddCallback(w, XtNdestroyCallback, destroyed, nullptr);
}

} // namespace kits::detail
