/*
 * Brings the session with the MIS back after it was lost, driven by the dispatcher and without
 * blocking it. The DISCONNECTED callback posts a one-shot timer; when it fires, the server
 * connects and then sets up the discriminator, the special events and the agent entry. A failure
 * in either part posts the next timer with a longer delay, and success sets the delay back. The
 * state is file-wide, so one session is watched at a time, and watch_mis_session() has to run
 * before any callback can.
 */
#include "mis_reconnect.h"

#include "evloop/evloop.h"
#include "toolkit/agent_entry.h"
#include "topo_server_globals.h"
#include "vqa/image.h"
#include "vqa/platform.h"

#include <algorithm>
#include <string>
#include <unistd.h>

namespace netmapd {

namespace {

// Borrowed from the caller of watch_mis_session(), not owned here.
Platform* watched = nullptr;
const NetmapdConfig* watched_cfg = nullptr;
// Not 0 while a retry is posted; disconnected_cb() then leaves the running series alone.
TimerHandle retry_timer = 0;
// The delay last used, or 0 when the next series is to start from first_retry_ms.
long retry_ms = 0;

// The start-up retries every minute; after a session was lost the first tries come sooner, a
// restarted MIS being back within seconds.
constexpr long first_retry_ms = 1000;
constexpr long longest_retry_ms = 60000;

// What the start-up sets up on a new session; false with the reason.
bool set_up_session(std::string& why) {
    if (!watched->replace_discriminator(DataUnit("or:{}"))) {
        why = std::string("discriminator: ") + watched->get_error_string();
        return false;
    }
    Image app(watched->get_prop(DataUnit("APPLICATION_OBJNAME")), DataUnit(),
              Platform::def_platform);
    if (!app.set_str(DataUnit("qxSpecialEvents"),
                     DataUnit("{accessControlEvent, allAlarmRecords}"), DataUnit("REPLACE"), 0) ||
        !app.store()) {
        // The reason comes from the connection if it holds an error, otherwise from the object, as
        // either may have refused the change.
        why = std::string("special events: ") +
              (watched->has_error() ? watched->get_error_string() : app.get_error_string());
        return false;
    }
    Image entry(DataUnit("\"RU VIR\":agentTableType=\"CMIP\"/\"RU VIR\":agentId= "
                         "id:\"qx_netmapd\""),
                DataUnit("\"RU VIR\":cmipAgent"), Platform::def_platform);
    if (entry.boot() != 1) {
        why = std::string("agent entry: ") + entry.get_error_string();
        return false;
    }
    // An entry that survived the loss is left as it is.
    if (!entry.exists()) {
        const std::string host_name = MT_agent_entry_host();
        if (!fill_agent_entry(entry, watched_cfg->mis_host.c_str(), host_name.c_str(),
                              watched_cfg->port_text.c_str()) ||
            !entry.create()) {
            why = std::string("agent entry: ") + entry.get_error_string();
            return false;
        }
    }
    return true;
}

void schedule_retry();

void retry_cb(void*, void*) {
    // The timer has fired, so its handle is dropped first. Left set, it would make
    // disconnected_cb() ignore the next loss after a successful login.
    retry_timer = 0;
    if (!watched->connect(DataUnit(watched_cfg->mis_host), DataUnit("qx_netmapd"))) {
        topo_error.print("qx_netmapd: %s MIS not responding %s\n", watched_cfg->mis_host.c_str(),
                         watched->get_error_string());
        watched->reset_error();
        schedule_retry();
        return;
    }
    std::string why;
    if (!set_up_session(why)) {
        // A session without its events would only look connected: end it and try again.
        topo_error.print("qx_netmapd: the new session with the MIS failed: %s\n", why.c_str());
        watched->reset_error();
        watched->disconnect();
        schedule_retry();
        return;
    }
    retry_ms = 0;
    topo_mit.print("topo server connection succeeded!\n");
}

void schedule_retry() {
    // Doubles the delay up to the limit: 1000, 2000, 4000 and so on to 32000, then 60000 instead
    // of 64000.
    retry_ms = retry_ms ? std::min(retry_ms * 2, longest_retry_ms) : first_retry_ms;
    retry_timer = post_timer(retry_ms, 0, retry_cb, nullptr);
}

void disconnected_cb(void*, void*) {
    topo_error.print("qx_netmapd: the connection to the MIS on %s was lost\n",
                     watched_cfg->mis_host.c_str());
    if (!retry_timer) {
        retry_ms = 0;
        schedule_retry();
    }
}

} // namespace

void watch_mis_session(Platform& platform, const NetmapdConfig& cfg) {
    watched = &platform;
    watched_cfg = &cfg;
    (void)platform.when(DataUnit("DISCONNECTED"), disconnected_cb, nullptr);
}

} // namespace netmapd
