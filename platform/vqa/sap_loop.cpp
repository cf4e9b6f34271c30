// sap_loop on the event dispatcher: each watch re-posts its one-shot read callback before it
// runs its function, so that nested passes inside the function still serve the descriptor.
#include "vqa/sap_loop.h"

#include "evloop/evloop.h"

#include <map>
#include <memory>

namespace sap_loop {
namespace {

struct Watch {
    int fd = -1;
    Fn fn;
    EvHandle posted = 0;
};

std::map<int, std::unique_ptr<Watch>> &watches() {
    // Never destroyed, so that access points destroyed at exit can still unwatch.
    static auto *w = new std::map<int, std::unique_ptr<Watch>>;
    return *w;
}
int next_id = 1;

void fired(void *client, void * /*fd*/) {
    int id = static_cast<int>(reinterpret_cast<std::intptr_t>(client));
    auto it = watches().find(id);
    if (it == watches().end())
        return;
    Watch &w = *it->second;
    // Before the function, which may close the descriptor: it still names the reported file.
    w.posted = post_fd_read_callback_again(w.fd, fired, client);
    Fn fn = w.fn; // the watch may go away while it runs
    fn();
}

} // namespace

int watch_read(int fd, Fn fn) {
    int id = next_id++;
    auto w = std::make_unique<Watch>();
    w->fd = fd;
    w->fn = std::move(fn);
    w->posted = post_fd_read_callback(fd, fired, reinterpret_cast<void *>(std::intptr_t{id}));
    watches()[id] = std::move(w);
    return id;
}

void unwatch(int id) {
    auto it = watches().find(id);
    if (it == watches().end())
        return;
    remove_fd_callback(it->second->posted);
    watches().erase(it);
}

} // namespace sap_loop
