// Requests go out with the library's single-session asynchronous interface. Its callbacks
// only copy the answer; the requester's continuation runs after the library has returned,
// from a zero-delay timer, so that a continuation may send again or drop its session.
#include "mis/snmp_engine.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sys/select.h>

#include <cstdlib>
#include <cstring>

namespace mis {

// One open library session and its socket. The library and the event loop both keep its raw
// address (callback_magic and the read callback), so it lives behind a unique_ptr, which keeps
// that address fixed while the map changes. An empty requests map means idle: the session may be
// closed and needs no time-out check.
struct SnmpEngine::Session {
    SnmpEngine *engine = nullptr;
    void *handle = nullptr; // the library's session
    int fd = -1;
    EvHandle read_handle = 0;
    std::map<int, long> requests; // library request id -> our number
};

namespace {

void init_library() {
    // The library's settings are global to the process, so a second engine must not set it up
    // again.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    // No configuration, persistent state or MIB files of the host: the emulator names objects
    // by number only.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    // These settings have to stand before init_snmp(), which would otherwise read configuration
    // and state files.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, "/dev/null");
    netsnmp_set_mib_directory("/dev/null");
    setenv("MIBS", "", 1);
    init_snmp("qx_mgmtsrv");
}

// SNMP counters, gauges and time ticks are 32 bits wide while the library holds them in an
// unsigned long, so the cast loses nothing of a well-formed value.
Asn1Value unsigned_value(Asn1Tag tag, unsigned long v) {
    Asn1Value out;
    out.encode_unsigned(tag, static_cast<std::uint32_t>(v));
    return out;
}

// The library's variable as an attribute value.
SnmpVar take_var(const netsnmp_variable_list *v) {
    SnmpVar out;
    // The library's arcs are unsigned longs; the vector's constructor narrows each to the 32 bits
    // an SNMP arc has.
    out.name = Oid(std::vector<std::uint32_t>(v->name, v->name + v->name_length));
    switch (v->type) {
    case ASN_INTEGER:
        out.value.encode_int(TAG_INT, static_cast<std::int32_t>(*v->val.integer));
        break;
    case ASN_OCTET_STR:
        out.value.encode_octets(TAG_OCTSTR,
                                DataUnit(std::vector<std::uint8_t>(v->val.string,
                                                                   v->val.string + v->val_len)));
        break;
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
        // The low five bits of the type byte are the tag number: ASN_IPADDRESS is 0x40 and gives
        // [APPLICATION 0], ASN_OPAQUE is 0x44 and gives [APPLICATION 4].
        out.value.encode_octets(TAG_APPL(v->type & 0x1F),
                                DataUnit(std::vector<std::uint8_t>(v->val.string,
                                                                   v->val.string + v->val_len)));
        break;
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        out.value = unsigned_value(TAG_APPL(v->type & 0x1F), *v->val.integer);
        break;
    case ASN_COUNTER64: {
        // The library keeps the number as two halves in longs that may be wider than 32 bits,
        // hence the mask on the low half.
        std::uint64_t n = (static_cast<std::uint64_t>(v->val.counter64->high) << 32) |
                          (v->val.counter64->low & 0xFFFFFFFFu);
        std::vector<std::uint8_t> bytes;
        // Builds the shortest big-endian form. The do loop runs once even for zero, which must
        // still have one byte.
        do {
            bytes.insert(bytes.begin(), static_cast<std::uint8_t>(n & 0xFF));
            n >>= 8;
        } while (n);
        // A leading zero keeps the number positive, as BER integers are signed: 200 is C8 and goes
        // out as 00 C8, while 100 stays 64.
        if (bytes.front() & 0x80) {
            bytes.insert(bytes.begin(), 0);
        }
        out.value.encode_octets(TAG_APPL(6), DataUnit(bytes));
        break;
    }
    case ASN_OBJECT_ID: {
        // val_len counts bytes, not arcs, hence the division by the size of the library's oid.
        std::vector<std::uint32_t> arcs(v->val.objid, v->val.objid + v->val_len / sizeof(oid));
        out.value.encode_oid(TAG_OID, Oid(arcs));
        break;
    }
    case ASN_NULL:
        out.value.encode_null();
        break;
    case SNMP_NOSUCHOBJECT:
        // For the three exceptions the value stays unset; callers look at exception before they
        // use it.
        out.exception = SnmpVar::NO_SUCH_OBJECT;
        break;
    case SNMP_NOSUCHINSTANCE:
        out.exception = SnmpVar::NO_SUCH_INSTANCE;
        break;
    case SNMP_ENDOFMIBVIEW:
        out.exception = SnmpVar::END_OF_VIEW;
        break;
    default:
        // A type not listed above becomes an empty octet string, so the variable keeps its place
        // in the answer and positions still match the request.
        out.value.encode_octets(TAG_OCTSTR, DataUnit());
        break;
    }
    return out;
}

// Adds a variable to a SET; false when the value has no SNMP type.
bool add_set_var(netsnmp_pdu *pdu, const std::vector<oid> &name, const Asn1Value &value) {
    // The value's own tag picks the SNMP type; the MIB is not consulted. A value the device's
    // object does not take is left for the device to refuse.
    const Asn1Tag tag = value.tag();
    if (tag == TAG_INT || tag == TAG_ENUM) {
        std::int32_t n = 0;
        if (!value.decode_int(n)) {
            return false;
        }
        // The library reads an ASN_INTEGER through a pointer to long, so the 32-bit value is
        // widened first and its size passed as that of a long.
        long l = n;
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &l, sizeof l);
    }
    if (tag == TAG_APPL(1) || tag == TAG_APPL(2) || tag == TAG_APPL(3)) {
        std::uint32_t n = 0;
        if (!value.decode_unsigned(n)) {
            return false;
        }
        u_long l = n;
        // 0x40 is the application class bit: tag numbers 1, 2 and 3 give 0x41 (counter), 0x42
        // (gauge) and 0x43 (time ticks).
        return snmp_pdu_add_variable(pdu, name.data(), name.size(),
                                     static_cast<u_char>(0x40 | tag.number), &l, sizeof l);
    }
    if (tag == TAG_OID) {
        Oid o;
        if (!value.decode_oid(o)) {
            return false;
        }
        std::vector<oid> arcs;
        for (auto a : o.arcs()) {
            arcs.push_back(a);
        }
        // The length is given in bytes, as in take_var().
        return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, arcs.data(),
                                     arcs.size() * sizeof(oid));
    }
    DataUnit bytes;
    if (value.constructed() || !value.decode_octets(bytes)) {
        return false;
    }
    // What is left goes out as octets. Any universal tag, such as a character string's, becomes an
    // OCTET STRING; of the application tags just 0 (four bytes exactly) and 4 pass, so a 64-bit
    // counter, tag 6, is refused.
    u_char type = ASN_OCTET_STR;
    if (tag == TAG_APPL(0)) {
        if (bytes.length() != 4) {
            return false;
        }
        type = ASN_IPADDRESS;
    } else if (tag == TAG_APPL(4)) {
        type = ASN_OPAQUE;
    } else if (tag.tclass != CLASS_UNIV) {
        return false;
    }
    return snmp_pdu_add_variable(pdu, name.data(), name.size(), type, bytes.data(),
                                 bytes.length()) != nullptr;
}

// The count at which idle sessions are swept. Sessions with a request under way are kept, so the
// map can grow past it.
constexpr std::size_t max_sessions = 64;

} // namespace

std::string snmp_error_status_text(long status) {
    // The position in the table is the status number, so the order must stay: 2 is noSuchName, 17
    // is notWritable. Number 19 lies past the end and reads "error status 19".
    static const char *const names[] = {
        "noError",       "tooBig",          "noSuchName",          "badValue",
        "readOnly",      "genErr",          "noAccess",            "wrongType",
        "wrongLength",   "wrongEncoding",   "wrongValue",          "noCreation",
        "inconsistentValue", "resourceUnavailable", "commitFailed", "undoFailed",
        "authorizationError", "notWritable", "inconsistentName"};
    if (status >= 0 && status < static_cast<long>(sizeof names / sizeof names[0])) {
        return names[status];
    }
    return "error status " + std::to_string(status);
}

SnmpEngine::SnmpEngine() {
    init_library();
}

SnmpEngine::~SnmpEngine() {
    // Timers and read callbacks carry raw pointers to this engine and its sessions, so they are
    // withdrawn before those go away.
    if (tick_) {
        purge_timer(tick_);
    }
    if (finish_timer_) {
        purge_timer(finish_timer_);
    }
    for (auto &[key, s] : sessions_) {
        if (s->read_handle) {
            remove_fd_callback(s->read_handle);
        }
        snmp_sess_close(s->handle);
    }
}

// Called by the library with an answer or a time-out.
static int answer_cb(int operation, netsnmp_session *, int reqid, netsnmp_pdu *pdu, void *magic) {
    // Runs inside the library's read or time-out call, so it must not close the session or run a
    // continuation; it copies what it needs and leaves the rest to finished().
    auto *s = static_cast<SnmpEngine::Session *>(magic);
    auto found = s->requests.find(reqid);
    if (operation == NETSNMP_CALLBACK_OP_RESEND || found == s->requests.end()) {
        // A retry went out: the request is still waiting.
        return 1;
    }
    SnmpResult r;
    if (operation == NETSNMP_CALLBACK_OP_TIMED_OUT) {
        r.timed_out = true;
    } else if (operation != NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE || !pdu) {
        r.failure = operation == NETSNMP_CALLBACK_OP_SEND_FAILED ? "the request could not be sent"
                    : operation == NETSNMP_CALLBACK_OP_SEC_ERROR
                        ? "the answer failed its security check"
                        : "the answer could not be read";
    } else {
        r.error_status = pdu->errstat;
        r.error_index = pdu->errindex;
        for (netsnmp_variable_list *v = pdu->variables; v; v = v->next_variable) {
            // The library frees the PDU after the callback returns, so each variable is copied.
            r.vars.push_back(take_var(v));
        }
    }
    // The number is taken out first, as the erase invalidates found. The erase itself tells
    // tick_cb() and session_for() that this request no longer waits.
    const long number = found->second;
    s->requests.erase(found);
    s->engine->finished(number, std::move(r));
    return 1;
}

// Results are collected and one timer serves them all: answers that arrive before it fires join
// the same batch.
void SnmpEngine::finished(long number, SnmpResult &&result) {
    finished_.emplace_back(number, std::move(result));
    if (!finish_timer_) {
        finish_timer_ = post_timer(0, 0, finish_cb, this);
    }
}

SnmpEngine::Session *SnmpEngine::session_for(const SnmpTarget &target, std::string &error) {
    // Every setting of the target is part of the key, since a library session has them fixed when
    // it opens. A proxy whose time-out or community changes gets a new session, and the old one
    // turns idle.
    const std::string key = target.peer + '\n' + target.community + '\n' + (target.v1 ? "1" : "2") +
                            '\n' + std::to_string(target.timeout_ms) + '\n' +
                            std::to_string(target.retries);
    auto found = sessions_.find(key);
    if (found != sessions_.end()) {
        return found->second.get();
    }
    // Sessions stay open for the next request of their proxy agent; idle ones beyond the cap
    // are closed, so that proxies come and go without holding sockets.
    if (sessions_.size() >= max_sessions) {
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            // Closing an idle session cannot lose an answer, as no request waits on it.
            if (it->second->requests.empty()) {
                remove_fd_callback(it->second->read_handle);
                snmp_sess_close(it->second->handle);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    netsnmp_session settings;
    snmp_sess_init(&settings);
    // The library takes non-const pointers, so these are copies. They need to last only until
    // snmp_sess_open(), which makes its own.
    std::string peer = target.peer;
    std::string community = target.community;
    settings.peername = peer.data();
    settings.version = target.v1 ? SNMP_VERSION_1 : SNMP_VERSION_2c;
    settings.community = reinterpret_cast<u_char *>(community.data());
    settings.community_len = community.size();
    // The library counts in microseconds: 2000 ms becomes 2000000.
    settings.timeout = target.timeout_ms * 1000;
    settings.retries = target.retries;
    auto s = std::make_unique<Session>();
    s->engine = this;
    settings.callback = answer_cb;
    // The address stays good after the move into the map below, because that moves the pointer and
    // not the Session.
    settings.callback_magic = s.get();
    s->handle = snmp_sess_open(&settings);
    if (!s->handle) {
        error = "cannot open an SNMP session to " + target.peer;
        return nullptr;
    }
    netsnmp_transport *t = snmp_sess_transport(s->handle);
    s->fd = t ? t->sock : -1;
    if (s->fd < 0) {
        // The session is not in the map yet, so neither the sweep nor the destructor would close
        // it.
        snmp_sess_close(s->handle);
        error = "no socket for " + target.peer;
        return nullptr;
    }
    s->read_handle = post_fd_read_callback(s->fd, read_cb, s.get());
    return sessions_.emplace(key, std::move(s)).first->second.get();
}

void SnmpEngine::request(const SnmpTarget &target, SnmpOp op, const std::vector<SnmpVar> &vars,
                         SnmpDone done, int max_repetitions) {
    const long number = next_number_++;
    // Stored before anything can fail, so that the failure path at the end finds it under the same
    // number as a real answer would.
    pending_.emplace(number, std::move(done));
    std::string error;
    Session *s = session_for(target, error);
    int command = op == SnmpOp::GET       ? SNMP_MSG_GET
                  : op == SnmpOp::GETNEXT ? SNMP_MSG_GETNEXT
                  : op == SnmpOp::GETBULK ? SNMP_MSG_GETBULK
                                          : SNMP_MSG_SET;
    // Version 1 has no GETBULK. GETNEXT serves the same caller, with one variable in the answer
    // for each one asked.
    if (op == SnmpOp::GETBULK && target.v1) {
        command = SNMP_MSG_GETNEXT;
    }
    netsnmp_pdu *pdu = s ? snmp_pdu_create(command) : nullptr;
    // Tested on the command, not on op, because a version-1 target has been turned to GETNEXT by
    // now.
    if (pdu && command == SNMP_MSG_GETBULK) {
        pdu->non_repeaters = 0;
        pdu->max_repetitions = max_repetitions > 0 ? max_repetitions : 10;
    }
    for (const auto &v : vars) {
        if (!pdu) {
            break;
        }
        std::vector<oid> name;
        for (auto a : v.name.arcs()) {
            name.push_back(a);
        }
        if (op == SnmpOp::SET) {
            if (!add_set_var(pdu, name, v.value)) {
                error = "the value of " + v.name.dotted() + " has no SNMP type";
                snmp_free_pdu(pdu);
                // A null pdu stops the loop and skips the send, so a SET with one unusable value
                // does not go out in part.
                pdu = nullptr;
            }
        } else {
            snmp_add_null_var(pdu, name.data(), name.size());
        }
    }
    if (pdu) {
        // On success the library owns the PDU and frees it; a result of 0 means it does not, so it
        // is freed here.
        const int reqid = snmp_sess_async_send(s->handle, pdu, answer_cb, s);
        if (reqid == 0) {
            snmp_free_pdu(pdu);
            error = "the request to " + target.peer + " could not be sent";
        } else {
            // Noted before control returns to the event loop, where answers are read, so
            // answer_cb() finds the entry.
            s->requests[reqid] = number;
            arm_tick();
            return;
        }
    }
    SnmpResult r;
    r.failure = error.empty() ? "the request could not be built" : error;
    // A failure takes the same way as an answer, through the timer. A caller can therefore rely on
    // done not running inside request().
    finished(number, std::move(r));
}

void SnmpEngine::arm_tick() {
    if (!tick_) {
        // A check every 50 ms is how time-outs and retries get noticed, so they can be late by
        // about that much. The timer exists while requests wait and tick_cb() takes it away.
        tick_ = post_timer(50, 50, tick_cb, this);
    }
}

void SnmpEngine::read_cb(void *client, void *) {
    auto *s = static_cast<Session *>(client);
    fd_set fds;
    FD_ZERO(&fds);
    // The library reads a session when its socket is marked in the set it is handed.
    FD_SET(s->fd, &fds);
    // Read callbacks fire once: ask for the next datagram before reading this one.
    s->read_handle = post_fd_read_callback(s->fd, read_cb, s);
    snmp_sess_read(s->handle, &fds);
}

void SnmpEngine::tick_cb(void *client, void *) {
    auto *e = static_cast<SnmpEngine *>(client);
    bool any = false;
    for (auto &[key, s] : e->sessions_) {
        if (!s->requests.empty()) {
            // Resends what is due or reports a time-out through answer_cb(), which erases the
            // request; that is why the map is looked at again afterwards. Continuations run later,
            // so sessions_ does not change under this loop.
            snmp_sess_timeout(s->handle);
            any = any || !s->requests.empty();
        }
    }
    if (!any && e->tick_) {
        purge_timer(e->tick_);
        e->tick_ = 0;
    }
}

void SnmpEngine::finish_cb(void *client, void *) {
    auto *e = static_cast<SnmpEngine *>(client);
    // Cleared before the batch runs: a continuation that sends and fails at once must be able to
    // post a new timer.
    e->finish_timer_ = 0;
    e->run_finished();
}

void SnmpEngine::run_finished() {
    // The batch is moved out first, since continuations may add to finished_ while the loop runs.
    // What they add waits for the next timer.
    auto batch = std::move(finished_);
    finished_.clear();
    for (auto &[number, result] : batch) {
        auto found = pending_.find(number);
        if (found == pending_.end()) {
            continue;
        }
        // Taken out of pending_ before the call, so the continuation runs once, is no longer
        // counted as outstanding, and may itself change the map.
        SnmpDone done = std::move(found->second);
        pending_.erase(found);
        done(std::move(result));
    }
}

} // namespace mis
