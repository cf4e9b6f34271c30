// The emulator's SNMP side: asynchronous GET, GETNEXT, GETBULK and SET requests to devices on
// the SNMP client library, driven by the event loop (a device's socket and a time-out tick),
// so that the dispatcher keeps serving other sessions while a device is slow or silent.
#pragma once

#include "evloop/evloop.h"
#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mis {

// Where and how a request goes.
struct SnmpTarget {
    std::string peer;      // "udp:host:port"
    std::string community; // a secret: never logged, never in a reply's text
    bool v1 = false;       // version 1, else 2c
    long timeout_ms = 2000; // for each try
    int retries = 1;        // tries after the first
};

enum class SnmpOp { GET, GETNEXT, GETBULK, SET };

// One variable: its name and value. Values are attribute values as they stand: the SNMP
// types keep their tags (INTEGER, OCTET STRING, OBJECT IDENTIFIER, [APPLICATION n]).
struct SnmpVar {
    Oid name;
    Asn1Value value;
    // The device has no such object, no such instance, or the walk ran past its view's end.
    enum Exception { NONE, NO_SUCH_OBJECT, NO_SUCH_INSTANCE, END_OF_VIEW } exception = NONE;
};

struct SnmpResult {
    bool timed_out = false;
    std::string failure; // the request could not be sent or its answer not read
    long error_status = 0; // the device's error status (0: none)
    long error_index = 0;  // 1-based variable the status is about
    std::vector<SnmpVar> vars;
    bool ok() const { return !timed_out && failure.empty() && error_status == 0; }
};

using SnmpDone = std::function<void(SnmpResult &&)>;

class SnmpEngine {
public:
    SnmpEngine();
    ~SnmpEngine();
    SnmpEngine(const SnmpEngine &) = delete;
    SnmpEngine &operator=(const SnmpEngine &) = delete;

    // Sends a request; `done` runs once, later, from the event loop (also on failure).
    // GETBULK takes `max_repetitions` and no non-repeaters.
    void request(const SnmpTarget &target, SnmpOp op, const std::vector<SnmpVar> &vars,
                 SnmpDone done, int max_repetitions = 0);

    std::size_t outstanding() const { return pending_.size(); }

    struct Session;
    // A request has ended; its continuation runs from the event loop.
    void finished(long number, SnmpResult &&result);

private:
    static void read_cb(void *client, void *data);
    static void tick_cb(void *client, void *data);
    static void finish_cb(void *client, void *data);
    Session *session_for(const SnmpTarget &target, std::string &error);
    void run_finished();
    void arm_tick();

    std::map<std::string, std::unique_ptr<Session>> sessions_;
    std::map<long, SnmpDone> pending_; // by our own request number
    std::vector<std::pair<long, SnmpResult>> finished_;
    long next_number_ = 1;
    TimerHandle tick_ = 0;
    TimerHandle finish_timer_ = 0;
};

// The text of a device's error status ("noSuchName", "notWritable", ...).
std::string snmp_error_status_text(long status);

} // namespace mis
