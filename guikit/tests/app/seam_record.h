// What the busy-cursor stand-in recorded: each shell with true for set, false for reset.
#pragma once

#include <X11/Intrinsic.h>

#include <utility>
#include <vector>

std::vector<std::pair<Widget, bool>>& seam_busy_calls();
