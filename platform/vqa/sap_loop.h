// The access points' view of the event dispatcher: persistent read watches on descriptors.
// Kept apart so that the access points depend on the dispatcher in one place only.
#pragma once

#include <functional>

namespace sap_loop {

using Fn = std::function<void()>;

// Calls fn each time fd is readable, from the dispatcher, until unwatch(id).
int watch_read(int fd, Fn fn);
void unwatch(int id);

// Runs one pass of the dispatcher: waits up to timeout_ms (-1 without limit) for a watched
// descriptor or a timer, then runs what is ready. Returns the number of callbacks run.
int run_once(int timeout_ms);

} // namespace sap_loop
