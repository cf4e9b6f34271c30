// sap_loop on poll(2), until the shared event dispatcher takes its place.
#include "vqa/sap_loop.h"

#include <poll.h>

#include <cerrno>
#include <map>
#include <memory>
#include <vector>

namespace sap_loop {
namespace {

struct Watch {
    int fd;
    Fn fn;
    bool live = true;
};

std::map<int, std::shared_ptr<Watch>>& watches()
{
    static std::map<int, std::shared_ptr<Watch>> w;
    return w;
}
int next_id = 1;

} // namespace

int watch_read(int fd, Fn fn)
{
    int id = next_id++;
    watches()[id] = std::make_shared<Watch>(Watch{fd, std::move(fn)});
    return id;
}

void unwatch(int id)
{
    auto it = watches().find(id);
    if (it == watches().end())
        return;
    it->second->live = false;
    watches().erase(it);
}

int run_once(int timeout_ms)
{
    std::vector<std::shared_ptr<Watch>> ws;
    std::vector<pollfd> pfds;
    for (auto& [id, w] : watches()) {
        ws.push_back(w);
        pfds.push_back(pollfd{w->fd, POLLIN, 0});
    }
    int n = ::poll(pfds.data(), pfds.size(), timeout_ms);
    if (n <= 0)
        return 0;
    int ran = 0;
    for (std::size_t i = 0; i < pfds.size(); ++i) {
        if (pfds[i].revents == 0 || !ws[i]->live)
            continue;
        Fn fn = ws[i]->fn; // the watch may go away while it runs
        fn();
        ++ran;
    }
    return ran;
}

} // namespace sap_loop
