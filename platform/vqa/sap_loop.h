// The access points' view of the event dispatcher: persistent read watches on descriptors, made
// of the dispatcher's one-shot read callbacks.
#pragma once

#include <functional>

namespace sap_loop {

using Fn = std::function<void()>;

// Calls fn each time fd is readable (or at its end or on error), from the dispatcher, until
// unwatch(id).
int watch_read(int fd, Fn fn);
void unwatch(int id);

} // namespace sap_loop
