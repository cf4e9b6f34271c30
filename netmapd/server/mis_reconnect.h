// The server's session with the MIS after the start-up: when the MIS goes away (a restart),
// the server logs in again, retrying as the start-up does, and sets up its session once more
// (its discriminator, its special events, its agent-table entry when the MIS lost it), while
// its request port goes on serving.
#pragma once

#include "netmapd_startup.h"

class Platform;

namespace netmapd {

// Registers the DISCONNECTED callback that starts the retries; `platform` and `cfg` outlive it.
void watch_mis_session(Platform& platform, const NetmapdConfig& cfg);

} // namespace netmapd
