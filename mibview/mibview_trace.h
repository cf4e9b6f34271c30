// The browser's diagnostic channel "mibview_trace": what the window shows (status line,
// documents of the tree, dialogs, commands' states), one line each, on standard output. Off
// unless the environment variable QX_MIBVIEW_TRACE is set. A community never appears in it.
#pragma once

#include "vqa/debug.h"

#include <string>

extern Debug mibview_trace;
// Switches the channel on when QX_MIBVIEW_TRACE is set.
void mibview_trace_from_environment();
// From here on the trace writes `shown` wherever `secret` stands (a proxy-agent name that
// carries a community, and the same name with "****" for the community).
void mibview_trace_mask(const std::string& secret, const std::string& shown);
// Writes one line, with the masked community.
void mibview_trace_line(const std::string& line);
