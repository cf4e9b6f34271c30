// The dispatcher's descriptors and timers as Xt input sources and one Xt timeout.
#include "xtpump/xtpump.h"

#include "evloop/evloop.h"

#include <poll.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

struct Pump {
    XtAppContext app = nullptr;
    std::map<int, XtInputId> inputs;
    XtIntervalId timeout = 0;
    long timeout_ms = -1; // the delay the pending timeout was armed with
    int ran = 0;          // dispatcher callbacks run by Xt sources, for the pass driver
    bool syncing = false;
};

Pump &pump() {
    static Pump p;
    return p;
}

void sync();

void input_cb(XtPointer, int *source, XtInputId *) {
    pump().ran += evloop::run_ready({*source});
    sync();
}

void timeout_cb(XtPointer, XtIntervalId *) {
    // Xt has dropped this timeout already; its id may be handed out again.
    pump().timeout = 0;
    pump().timeout_ms = -1;
    pump().ran += evloop::run_ready({});
    sync();
}

// Brings the Xt sources in line with the dispatcher's registrations.
void sync() {
    Pump &p = pump();
    if (!p.app || p.syncing)
        return;
    p.syncing = true;
    std::vector<int> fds = evloop::read_fds();
    for (auto it = p.inputs.begin(); it != p.inputs.end();) {
        if (std::find(fds.begin(), fds.end(), it->first) == fds.end()) {
            XtRemoveInput(it->second);
            it = p.inputs.erase(it);
        } else {
            ++it;
        }
    }
    for (int fd : fds) {
        if (!p.inputs.count(fd))
            p.inputs[fd] = XtAppAddInput(p.app, fd, reinterpret_cast<XtPointer>(XtInputReadMask),
                                         input_cb, nullptr);
    }
    long ms = evloop::next_timeout_ms();
    // Re-armed on every change: the earliest timer may have moved either way.
    if (p.timeout) {
        XtRemoveTimeOut(p.timeout);
        p.timeout = 0;
    }
    if (ms >= 0) {
        p.timeout = XtAppAddTimeOut(p.app, static_cast<unsigned long>(ms), timeout_cb, nullptr);
        p.timeout_ms = ms;
    }
    p.syncing = false;
}

void change_hook() { sync(); }

// A dispatcher pass run from inside a wait for the MIS: one Xt event (X, input or timer) when
// `wait` is set, otherwise whatever is ready now.
int pass_driver(int wait) {
    Pump &p = pump();
    int before = p.ran;
    if (wait) {
        XtAppProcessEvent(p.app, XtIMAll);
        return p.ran - before;
    }
    // Descriptors first, without waiting, so that a reply already read is served now.
    std::vector<int> fds = evloop::read_fds();
    std::vector<pollfd> pfds;
    for (int fd : fds)
        pfds.push_back({fd, POLLIN, 0});
    std::vector<int> readable;
    if (!pfds.empty() && ::poll(pfds.data(), pfds.size(), 0) > 0) {
        for (const pollfd &q : pfds)
            if (q.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
                readable.push_back(q.fd);
    }
    int ran = evloop::run_ready(readable);
    sync();
    // Then the X events already queued; a bounded number, so a flood cannot hold the caller.
    for (int i = 0; i < 64 && (XtAppPending(p.app) & XtIMXEvent); ++i)
        XtAppProcessEvent(p.app, XtIMXEvent);
    return ran + (p.ran - before);
}

} // namespace

void set_app_context(XtAppContext app) {
    Pump &p = pump();
    if (p.app) {
        for (auto &[fd, id] : p.inputs)
            XtRemoveInput(id);
        p.inputs.clear();
        if (p.timeout)
            XtRemoveTimeOut(p.timeout);
        p.timeout = 0;
    }
    p.app = app;
    if (app) {
        evloop::set_change_hook(change_hook);
        evloop::set_pass_driver(pass_driver);
        sync();
    } else {
        evloop::set_change_hook(nullptr);
        evloop::set_pass_driver(nullptr);
    }
}

XtAppContext get_app_context() { return pump().app; }
