// Xt timer ids that are never handed out twice. Xt's id is the address of its timer record,
// which goes back on a free list once the timer has fired and is given to the next timer made.
// Motif's drop transfer removes its start timer again when the drag context goes, long after
// that timer fired: the removal then takes whichever timer holds the record by then (a
// viewer's poll tick, a drop's completion, the dispatcher's timeout), and that timer never
// fires. Linked into each tool, these two definitions stand before libXt's for every caller
// (the tool, Motif, Xt itself): each timer gets a number of its own, and removing a number
// that has fired or was removed already does nothing.
#include <X11/Intrinsic.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace {

using AddTimeOut = XtIntervalId (*)(XtAppContext, unsigned long, XtTimerCallbackProc, XtPointer);
using RemoveTimeOut = void (*)(XtIntervalId);

struct Pending {
    XtIntervalId xt_id;
    XtTimerCallbackProc proc;
    XtPointer client;
};

struct Timers {
    AddTimeOut add = nullptr;
    RemoveTimeOut remove = nullptr;
    // Odd numbers: Xt's ids are addresses of aligned records, so the two kinds never meet.
    std::uintptr_t next = 1;
    std::unordered_map<std::uintptr_t, Pending> pending;
};

Timers& timers() {
    static Timers t = [] {
        Timers made;
        made.add = reinterpret_cast<AddTimeOut>(dlsym(RTLD_NEXT, "XtAppAddTimeOut"));
        made.remove = reinterpret_cast<RemoveTimeOut>(dlsym(RTLD_NEXT, "XtRemoveTimeOut"));
        if (made.add == nullptr || made.remove == nullptr) {
            std::fprintf(stderr, "Xt's timer functions not found: %s\n", dlerror());
            std::abort();
        }
        return made;
    }();
    return t;
}

void fired(XtPointer closure, XtIntervalId*) {
    Timers& t = timers();
    XtIntervalId id = reinterpret_cast<std::uintptr_t>(closure);
    const auto it = t.pending.find(id);
    if (it == t.pending.end())
        return;
    // Forgotten before the call, as Xt does: the callback may make a timer or remove its own.
    const Pending p = it->second;
    t.pending.erase(it);
    p.proc(p.client, &id);
}

} // namespace

extern "C" XtIntervalId XtAppAddTimeOut(XtAppContext app, unsigned long interval,
                                        XtTimerCallbackProc proc, XtPointer client) {
    Timers& t = timers();
    const std::uintptr_t id = t.next;
    t.next += 2;
    const XtIntervalId xt_id = t.add(app, interval, fired, reinterpret_cast<XtPointer>(id));
    t.pending[id] = Pending{xt_id, proc, client};
    return id;
}

extern "C" void XtRemoveTimeOut(XtIntervalId id) {
    Timers& t = timers();
    if ((id & 1) == 0) {
        // An id of Xt's own, from a caller that reached libXt without passing here.
        if (id != 0)
            t.remove(id);
        return;
    }
    const auto it = t.pending.find(id);
    if (it == t.pending.end())
        return;
    t.remove(it->second.xt_id);
    t.pending.erase(it);
}
