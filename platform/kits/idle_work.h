// Work a kit widget leaves until the program next waits with nothing else to do.
#pragma once

#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>

namespace kits::detail {

// Runs `work(w)` once, when the application next has nothing else to do, unless `w` is
// destroyed first. A second request while one waits for `w` is the same request.
void run_when_idle(Widget w, void (*work)(Widget));

} // namespace kits::detail
