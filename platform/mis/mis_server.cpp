// The emulator's sessions, request handling, agent-table routing and event relay.
#include "mis/mis_server.h"
#include "mis/mo_store.h"

#include "guard/ace_rules.h"
#include "meta/mdr_answers.h"
#include "meta/meta_repository.h"
#include "mis/cmis_filter.h"
#include "mis/cmis_message.h"
#include "mis/login_exchange.h"
#include "mis/mis_names.h"
#include "mis/mis_objects.h"
#include "mis/event_forwarding.h"
#include "mis/peer_mis.h"
#include "mis/snmp_proxy.h"
#include "mis/value_text.h"
#include "objkey/unique_mo.h"
#include "protoad/protoad.h"
#include "storeapi/qx_db_connect_info.h"
#include "vqa/asn1_type.h"
#include "vqa/dn_text.h"
#include "vqa/gentime.h"
#include "vqa/oid_registry.h"
#include "vqa/port_keys.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

namespace mis {

namespace {

const Oid event_type_attr("2.9.3.2.7.14");
const Oid event_time_attr("2.9.3.2.7.13");
constexpr long tick_ms = 200;
constexpr int connect_timeout_ms = 3000;
constexpr long login_wait_ms = 30000;
// Connections that have not logged in yet, in all and from one address: beyond either, a new
// one makes room by closing the oldest from its own address, or the oldest from the address
// that holds the most, so that a flood from one place cannot push the others' logins out.
constexpr std::size_t max_unauthenticated = 64;
constexpr std::size_t max_unauthenticated_per_address = 16;
// The nodes of all sessions' discriminators together, and a discriminator's text: what one
// event's matching may cost the loop.
constexpr std::size_t max_discriminator_nodes = 65536;
constexpr std::size_t max_discriminator_text = std::size_t{1} << 20;
constexpr std::size_t max_discriminator_labels = 4096;
// A failed login is answered after this pause.
constexpr long refusal_pause_ms = 1000;
// An adapter connection that has not sent its challenge by then is closed.
constexpr long adapter_proof_wait_ms = 10000;

long now_ms() {
    using namespace std::chrono;
    return static_cast<long>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Control characters of outside text (user and application names, peers' errors) are
// escaped, so that nobody writes lines of their own into the log.
void log(const std::string &text) {
    std::string line;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            line += "\\x";
            line += hex[c >> 4];
            line += hex[c & 15];
        } else {
            line += static_cast<char>(c);
        }
    }
    std::cerr << "qx_mgmtsrv: " << line << "\n";
}

// The first string and the first integer inside a value, depth first.
void find_host_port(const Asn1Value &v, std::string &host, std::int32_t &port, bool &has_port,
                    int depth) {
    if (depth > 8) {
        return;
    }
    if (v.constructed()) {
        for (const auto &c : component_list(v)) {
            find_host_port(c, host, port, has_port, depth + 1);
        }
        return;
    }
    std::string s;
    std::int32_t n = 0;
    if (v.tag() == TAG_INT && !has_port && v.decode_int(n)) {
        port = n;
        has_port = true;
    } else if (host.empty() && v.tag() != TAG_INT && v.tag() != TAG_NULL && v.decode_string(s)) {
        host = s;
    }
}

// Event reports seen as attributes for a discriminator: the class, the event type and time,
// and the attributes the information carries (new values of changes).
class EventLookup : public AttributeLookup {
public:
    explicit EventLookup(const Message &e) {
        Oid oid;
        if (decode_id(e.oc(), oid)) {
            add(object_class_oid, oid);
            add(managed_object_class_oid, oid);
        }
        if (!e.event_type().empty() && !e.event_type().constructed() &&
            e.event_type().decode_oid(oid)) {
            add(event_type_attr, oid);
        }
        if (!e.event_time().empty()) {
            Asn1Value t = e.event_time();
            t.retag(TAG_GENTIME);
            values_.push_back({event_time_attr, t});
        }
        for (const auto &c : component_list(e.event_info())) {
            if (c.tag() != TAG_SET) {
                continue;
            }
            for (const auto &attr : component_list(c)) {
                auto parts = component_list(attr);
                Oid id;
                if (parts.size() >= 2 && decode_id(parts[0], id)) {
                    Asn1Value value = parts.back();
                    if (value.tag() == TAG_CONT(2) && value.constructed()) {
                        auto inner = component_list(value);
                        if (!inner.empty()) {
                            value = inner[0];
                        }
                    }
                    values_.push_back({id, value});
                }
            }
            break;
        }
    }
    const Asn1Value *value(const Oid &id) const override {
        for (const auto &v : values_) {
            if (v.id == id) {
                return &v.value;
            }
        }
        return nullptr;
    }

private:
    void add(const Oid &id, const Oid &oid) {
        Asn1Value v;
        v.encode_oid(TAG_OID, oid);
        values_.push_back({id, v});
    }
    std::vector<MoAttribute> values_;
};

// An event's lookup made at the first question: most events meet no filter at all.
class LazyEventLookup : public AttributeLookup {
public:
    explicit LazyEventLookup(const Message &e) : event_(e) {}
    const Asn1Value *value(const Oid &id) const override {
        if (!built_) {
            built_.emplace(event_);
        }
        return built_->value(id);
    }

private:
    const Message &event_;
    mutable std::optional<EventLookup> built_;
};

// Whether the other end of a loopback connection is a socket of this process's own account,
// from the kernel's table of TCP sockets: the daemons log in so, beside the emulator and under
// its account, and nobody else can own such a socket. A daemon's user logging in so is never
// locked by failed logins: anyone of that account can read the daemons' passwords anyway.
bool peer_of_own_account(const sockaddr_in &peer, const sockaddr_in &local) {
    if ((ntohl(peer.sin_addr.s_addr) >> 24) != 127) {
        return false;
    }
    char want[64];
    std::snprintf(want, sizeof want, "%08X:%04X %08X:%04X", peer.sin_addr.s_addr,
                  ntohs(peer.sin_port), local.sin_addr.s_addr, ntohs(local.sin_port));
    FILE *table = std::fopen("/proc/net/tcp", "re");
    if (!table) {
        return false;
    }
    char line[512];
    bool own = false;
    while (std::fgets(line, sizeof line, table)) {
        // "  N: LOCAL REMOTE ST TX:RX TR:WHEN RETR UID ..."
        const char *colon = std::strchr(line, ':');
        if (!colon || std::strncmp(colon + 2, want, std::strlen(want)) != 0) {
            continue;
        }
        unsigned long uid = 0;
        if (std::sscanf(colon + 2 + std::strlen(want), " %*x %*x:%*x %*x:%*x %*x %lu", &uid) ==
            1) {
            own = uid == ::getuid();
        }
        break;
    }
    std::fclose(table);
    return own;
}

} // namespace

struct MisServer::Session {
    int id = 0;
    std::unique_ptr<WireConn> conn;
    long accepted_at = 0; // a connection that does not log in soon is closed
    long last_heard = 0;  // the last frame from it, for the idle time-out
    long last_event = 0;  // the last event its discriminator passed: a listener is not idle
    bool daemon = false;  // of a daemons' user: kept slots, no idle time-out
    std::string address;  // the client's numeric address, which failed logins count for
    sockaddr_in peer_in{}, local_in{}; // its two ends, for the check of a local peer's account
    int own_account = -1; // whether that peer is of the emulator's account (-1: not asked yet)
    bool logged_in = false;
    std::unique_ptr<LoginExchange> exchange; // the login under way
    long refuse_at = 0;                      // a refused login is answered then
    std::string refusal;
    std::string port_key_id, port_key; // the key request ports of its process know it by
    std::string user;
    std::string application;
    std::vector<std::string> features;
    std::uint32_t app_number = 0;
    Asn1Value app_oi;
    bool has_filter = false;
    Asn1Value filter;
    std::size_t filter_nodes = 0; // counted in discriminator_nodes_
    bool class_mode = false;
    std::vector<Oid> classes;
    std::vector<Oid> event_types;
    // The source and destination of the replies passed on to it, encoded once.
    std::vector<std::uint8_t> reply_addresses;
    // The initiator its relayed requests carry (user and application), encoded at login.
    Asn1Value initiator;
    // The source and destination of the last request it had relayed, encoded: most requests
    // of a session name the same destination.
    bool relay_cached = false;
    Address relay_destination;
    std::vector<std::uint8_t> relay_addresses;
    // That destination's field as the request wrote it, which a get relayed from its bytes
    // must repeat to use the addresses.
    std::vector<std::uint8_t> relay_destination_field;
};

struct MisServer::Adapter {
    int id = 0;
    std::string host;
    std::uint16_t port = 0;
    std::unique_ptr<WireConn> conn;
    bool proven = false;                // the port's challenge was answered
    long connected_at = 0;
    std::vector<MessagePtr> waiting;    // requests held until then
    std::string owner;                  // the user whose session's key proves the MIS here
    std::string address;                // the numeric address connected to, which proofs bind
    std::unique_ptr<PeerLogin> peer;    // another MIS, while its login runs and after
};

MisServer::MisServer(ServerOptions options)
    : options_(std::move(options)), throttle_([this] {
          LoginThrottleSettings t;
          t.free_failures = std::max(1, options_.login_free_failures);
          t.max_lock_ms = std::max(t.first_lock_ms, options_.login_max_lock_ms);
          return t;
      }()) {}

MisServer::~MisServer() {
    WireConn::set_before_write(nullptr);
    WireConn::set_after_serving(nullptr);
    if (accept_handle_) {
        remove_fd_callback(accept_handle_);
    }
    if (confirm_timer_) {
        purge_timer(confirm_timer_);
    }
    if (tick_) {
        purge_timer(tick_);
    }
    if (accept_timer_) {
        purge_timer(accept_timer_);
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
    }
}

std::size_t MisServer::num_sessions() const {
    return sessions_.size();
}

bool MisServer::start(std::string &error) {
    if (options_.system_name.empty()) {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        options_.system_name = host;
    }
    dn_set_local_system(options_.system_name);
    meta_ = std::make_unique<meta::MetaRepository>();
    names::load_metadata(*meta_, "qx_mgmtsrv");
    if (!users_.load(options_.users_path, error)) {
        return false;
    }
    if (!LoginExchange::load_secret(options_.users_path, secret_, error)) {
        return false;
    }
    WireConn::set_partial_limit(options_.max_partial_bytes);
    build_objects();
    if (!store_error().empty()) {
        error = "object database " + store_error();
        return false;
    }
    apply_test_switches(tree_, options_);

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(options_.port);
    if (::inet_pton(AF_INET, options_.bind_address.c_str(), &addr.sin_addr) != 1) {
        error = "not an IPv4 address: " + options_.bind_address;
        return false;
    }
    if (::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0) {
        error = "port " + std::to_string(options_.port) + ": " + std::strerror(errno);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    mis_address_ =
        Address(3, 8, DataUnit("{,,," + options_.system_name + ":" + std::to_string(port_) + "}"));
    accept_handle_ = post_fd_read_callback(listen_fd_, &MisServer::accept_cb, this);
    tick_ = post_timer(tick_ms, tick_ms, &MisServer::tick_cb, this);
    return true;
}

void MisServer::build_objects() {
    // Creation takes the defaults of the class's documents; classes the documents lack are
    // created with what the request gives.
    tree_.set_class_info([this](const Oid &cls) -> const MoClassInfo * {
        static const MoClassInfo any_class;
        auto cached = class_info_.find(cls);
        if (cached != class_info_.end()) {
            return &cached->second;
        }
        const meta::ClassDef *def = meta_ ? meta_->find_class(cls) : nullptr;
        if (!def) {
            return &any_class;
        }
        MoClassInfo info;
        for (const auto &a : def->attributes) {
            if (a.attribute && !a.attribute->oid.empty() && !a.default_value.empty()) {
                info.defaults.push_back({a.attribute->oid, a.default_value});
            }
        }
        return &class_info_.emplace(cls, std::move(info)).first->second;
    });
    build_mis_objects(tree_);
    if (meta_) {
        snmp_ = std::make_unique<SnmpProxy>(tree_, *meta_);
        snmp_->build();
    }
    if (ManagedObject *mdr = tree_.find(mdr_name())) {
        mdr->on_action = [this](ManagedObject &, const Oid &action, const Asn1Value &info) {
            Asn1Value reply;
            meta::MdrFailure failure;
            if (meta::mdr_answer(*meta_, action, info, reply, failure)) {
                return ActionOutcome{ACTION_RES, reply, {}};
            }
            Asn1Value type;
            type.encode_oid(TAG_CONT(2), action);
            return ActionOutcome{
                failure.message_type ? failure.message_type : ERR_PROCESSING_FAILURE, type, info};
        };
    }
    alarm_records_ = std::make_unique<AlarmRecords>(
        [this](const Oid &cls) { return is_alarm_record_class(cls); },
        [this](const Asn1Value &moi) { return managed_object_id(moi); }, options_.system_name);
    log_tables_ = std::make_unique<LogTables>([](const std::string &text) { log(text); });
    restore_objects();
    tree_.set_event_sink([this](const MoEvent &e) { on_tree_event(e); });
    // A confirmation leaves only once the change it confirms is in the object database.
    WireConn::set_before_write([this] { save_objects(); });
    WireConn::set_after_serving([this] { confirm_kept(); });
}

bool MisServer::is_alarm_record_class(const Oid &cls) const {
    if (cls == names::alarm_record_class) {
        return true;
    }
    const meta::ClassDef *def = meta_ ? meta_->find_class(cls) : nullptr;
    const meta::ClassDef *alarm = meta_ ? meta_->find_class(names::alarm_record_class) : nullptr;
    return def && alarm && def->derives_from(*alarm);
}

std::int32_t MisServer::managed_object_id(const Asn1Value &managed_object) {
    if (!mo_ids_) {
        try {
            QXDBConnectInfo info(QXDBConnectInfo::TOPO_DB);
            dbkit::BackendKind kind = dbkit::BackendKind::sqlite;
            if (dbkit::backend_for_server_type(info.server_type(), kind) &&
                kind == dbkit::BackendKind::sqlite) {
                std::error_code ec;
                std::filesystem::create_directories(
                    std::filesystem::path(info.database()).parent_path(), ec);
            }
            dbkit::Manager::set_error_handler(
                [](const dbkit::Status &s) { log("topology store: " + s.message()); });
            const auto &t = info.texts();
            mo_ids_ = std::make_unique<UniqueMO>(t[0], t[1], t[2], t[3], t[4], t[5], 0, 1000);
        } catch (const std::exception &e) {
            log(std::string("topology store: ") + e.what());
        }
        if (mo_ids_ && !mo_ids_->is_valid()) {
            mo_ids_.reset();
        }
        if (!mo_ids_) {
            log("no managed-object ids: the alarm record's counts are not reported");
            return -1;
        }
    }
    const DataUnit &bytes = managed_object.encoding();
    int id = mo_ids_->get_unique_id(dbkit::Blob(bytes.data(), bytes.length()));
    if (id < 0) {
        log("no id for the alarm record's managed object: its counts are not reported");
    }
    return id;
}

void MisServer::stop(const std::string &reason) {
    confirm_kept();
    save_objects();
    // Every peer is told at once and waited for together, under one budget for all: sessions
    // and adapters that read nothing must not hold the stop for a share each.
    std::vector<WireConn *> conns;
    for (auto &[id, s] : sessions_) {
        if (s->conn && s->conn->open()) {
            s->conn->send_control(qxwire::Bye{reason});
            conns.push_back(s->conn.get());
        }
    }
    for (auto &[id, a] : adapters_) {
        if (a->conn && a->conn->open()) {
            a->conn->send_control(qxwire::Bye{reason});
            conns.push_back(a->conn.get());
        }
    }
    WireConn::drain_all(conns, 2000);
    for (WireConn *c : conns) {
        c->close();
    }
    sessions_.clear();
    adapters_.clear();
    routed_.clear();
}

void MisServer::accept_cb(void *client, void * /*data*/) {
    auto *self = static_cast<MisServer *>(client);
    self->accept_handle_ = post_fd_read_callback(self->listen_fd_, &MisServer::accept_cb, self);
    self->on_accept();
}

void MisServer::on_accept() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr *>(&peer), &len,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) {
                // Out of descriptors: the waiting connection would wake the loop at once
                // again, so accepts pause for a second, said once.
                if (!accept_logged_) {
                    log(std::string("accept: ") + std::strerror(errno) +
                        "; accepting again in a second");
                }
                accept_logged_ = true;
                if (accept_handle_) {
                    remove_fd_callback(accept_handle_);
                    accept_handle_ = 0;
                }
                if (!accept_timer_) {
                    accept_timer_ = post_timer(1000, 0, &MisServer::accept_resume_cb, this);
                }
            }
            return;
        }
        accept_logged_ = false;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char host[NI_MAXHOST] = "?", serv[NI_MAXSERV] = "?";
        ::getnameinfo(reinterpret_cast<sockaddr *>(&peer), len, host, sizeof host, serv,
                      sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV);
        if (sessions_.size() >= options_.max_sessions) {
            log(std::string("too many connections; refusing ") + host + ":" + serv);
            ::close(fd);
            continue;
        }
        int oldest = oldest_waiting(host, max_unauthenticated_per_address);
        std::size_t waiting = 0;
        for (const auto &[sid, other] : sessions_) {
            waiting += !other->logged_in;
        }
        if (!oldest && waiting >= max_unauthenticated) {
            oldest = oldest_waiting({}, 0);
        }
        if (oldest) {
            if (!unauthenticated_logged_) {
                log("too many connections that have not logged in; closing the oldest");
            }
            unauthenticated_logged_ = true;
            sessions_[oldest]->conn->close();
            on_session_closed(oldest, "too many connections without a login");
        } else if (waiting < max_unauthenticated / 2) {
            unauthenticated_logged_ = false;
        }
        int id = next_session_++;
        auto s = std::make_unique<Session>();
        s->id = id;
        s->accepted_at = now_ms();
        s->address = host;
        if (peer.ss_family == AF_INET) {
            s->peer_in = reinterpret_cast<const sockaddr_in &>(peer);
            socklen_t local_len = sizeof s->local_in;
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&s->local_in), &local_len);
        }
        s->conn = std::make_unique<WireConn>(
            fd, std::string("session ") + std::to_string(id) + " (" + host + ":" + serv + ")",
            [this, id](qxwire::Pdu &&pdu) { on_session_pdu(id, std::move(pdu)); },
            [this, id](const std::string &why) { on_session_closed(id, why); });
        if (!options_.decode_relayed) {
            s->conn->set_frame_hook([this, id](const std::uint8_t *body, std::size_t length) {
                return on_session_frame(id, body, length);
            });
        }
        s->conn->set_max_frame(qxwire::unauthenticated_max_frame);
        sessions_[id] = std::move(s);
    }
}

int MisServer::oldest_waiting(const std::string &address, std::size_t limit) const {
    // Per address: how many wait, and the oldest of them (ids grow with time).
    std::map<std::string, std::pair<std::size_t, int>> by_address;
    for (const auto &[sid, other] : sessions_) {
        if (!other->logged_in) {
            auto &[count, first] = by_address[other->address];
            ++count;
            first = first ? first : sid;
        }
    }
    if (!address.empty()) {
        auto it = by_address.find(address);
        return it != by_address.end() && it->second.first >= limit ? it->second.second : 0;
    }
    std::pair<std::size_t, int> most{0, 0};
    for (const auto &[a, entry] : by_address) {
        most = entry.first > most.first ? entry : most;
    }
    return most.second;
}

void MisServer::accept_resume_cb(void *client, void * /*data*/) {
    auto *self = static_cast<MisServer *>(client);
    self->accept_timer_ = 0;
    if (!self->accept_handle_) {
        self->accept_handle_ = post_fd_read_callback(self->listen_fd_, &MisServer::accept_cb, self);
    }
}

void MisServer::reap() {
    dead_.clear();
}

void MisServer::log_closed(const Session &s, const std::string &why) {
    log(s.conn->peer() + ": " + why + "; closing");
}

void MisServer::tick_cb(void *client, void * /*data*/) {
    auto *self = static_cast<MisServer *>(client);
    self->reap();
    self->save_objects();
    long now = now_ms();
    std::vector<int> silent, refused;
    for (const auto &[id, s] : self->sessions_) {
        if (!s->logged_in && s->refuse_at && now >= s->refuse_at) {
            refused.push_back(id);
        } else if (!s->logged_in && now - s->accepted_at > login_wait_ms) {
            silent.push_back(id);
        }
    }
    for (int id : refused) {
        Session &s = *self->sessions_[id];
        qxwire::LoginResponse resp;
        resp.error_text = s.refusal;
        s.conn->send_control(resp);
        s.conn->drain(200);
        s.conn->close();
        self->on_session_closed(id, "login refused");
    }
    std::vector<int> unproven;
    for (const auto &[id, a] : self->adapters_) {
        if (!a->proven && now - a->connected_at > adapter_proof_wait_ms) {
            unproven.push_back(id);
        }
    }
    for (int id : unproven) {
        self->adapters_[id]->conn->close();
        self->on_adapter_closed(id, "no challenge from the request port in time");
    }
    for (int id : silent) {
        auto it = self->sessions_.find(id);
        self->log_closed(*it->second, "no login in time");
        it->second->conn->close();
        self->on_session_closed(id, "no login in time");
    }
    self->close_idle(now);
    for (auto it = self->routed_.begin(); it != self->routed_.end();) {
        if (it->second.moved) {
            it->second.moved = false;
            it->second.deadline = now + self->options_.request_timeout_ms;
            ++it;
        } else if (it->second.deadline <= now) {
            self->fail_routed(it->second, "no reply from the adapter in time");
            it = self->routed_.erase(it);
        } else {
            ++it;
        }
    }
}

void MisServer::on_session_closed(int id, const std::string &why) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) {
        return;
    }
    Session &s = *it->second;
    if (s.logged_in) {
        log("session " + std::to_string(id) + " of " + s.application + " ended: " + why);
        if (ManagedObject *app = tree_.find(s.app_oi)) {
            tree_.erase(app);
        }
    }
    for (auto r = routed_.begin(); r != routed_.end();) {
        r = r->second.session == id ? routed_.erase(r) : std::next(r);
    }
    discriminator_nodes_ -= s.filter_nodes;
    dead_.push_back(std::move(s.conn)); // still running its callback
    sessions_.erase(it);
}

Address MisServer::session_address(const Session &s) const {
    return Address(3, 8, DataUnit("mgr:" + std::to_string(s.id)));
}

void MisServer::on_session_pdu(int id, qxwire::Pdu &&pdu) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) {
        return;
    }
    Session &s = *it->second;
    s.last_heard = now_ms();
    if (!s.logged_in) {
        if (s.refuse_at) {
            return; // the refusal is on its way
        }
        auto *req = pdu.is_message() || s.exchange
                        ? nullptr
                        : std::get_if<qxwire::LoginRequest>(&pdu.control);
        auto *resp = pdu.is_message() || !s.exchange
                         ? nullptr
                         : std::get_if<qxwire::SaslResponse>(&pdu.control);
        if (req) {
            login(s, *req);
        } else if (resp) {
            login_finish(s, *resp);
        } else {
            log(s.conn->peer() + ": no login first; closing");
            s.conn->close();
            on_session_closed(id, "no login");
        }
        return;
    }
    if (!pdu.is_message()) {
        handle_control(s, pdu.control);
        return;
    }
    MessagePtr msg = std::move(pdu.message);
    if (msg->type() == EVENT_REP) {
        if (accept_event(*msg, &s, nullptr)) {
            relay_event(*msg);
        }
    } else if (is_request_type(msg->type())) {
        handle_request(s, std::move(msg), &pdu);
    }
    // Responses from a session answer nothing the emulator asked: dropped.
}

bool MisServer::on_session_frame(int id, const std::uint8_t *body, std::size_t length) {
    // The one request managers repeat most: a get of an object routed to a request port. What
    // the full path would check and find is read from the bytes and the memo of places; any
    // other frame, or one whose answer would need more (no memo yet, another destination, an
    // adapter not yet proven, a missing feature), takes the decode, which decides as before.
    auto found = sessions_.find(id);
    if (found == sessions_.end() || !found->second->logged_in || !found->second->relay_cached) {
        return false;
    }
    Session &s = *found->second;
    qxwire::MessageScan scan;
    std::string error;
    // The scan refuses exactly what the decode refuses, which then closes with its reason.
    if (!qxwire::scan_message(body, length, scan, error) || !scan.canonical ||
        scan.type != GET_REQ || scan.oi_length == 0 || !has_feature(s.features, GET_REQ)) {
        return false;
    }
    const std::size_t field = scan.destination_end - scan.destination_at;
    if (field != s.relay_destination_field.size() ||
        (field != 0 &&
         std::memcmp(body + scan.destination_at, s.relay_destination_field.data(), field) != 0)) {
        return false;
    }
    s.last_heard = now_ms();
    if (!unconfirmed_.empty()) {
        confirm_kept(); // answers leave in the order of their requests
    }
    const std::string_view key(reinterpret_cast<const char *>(body + scan.oi_at), scan.oi_length);
    auto known = known_places_.find(key);
    if (known == known_places_.end() || known->second.changes != ManagedObject::changes()) {
        return false;
    }
    const KnownPlace &place = known->second;
    if (place.held || !place.routed || place.peer) {
        return false;
    }
    static const std::string nobody;
    const std::string *owner = place.entry ? guard_.owner_of_key(place.entry_key) : nullptr;
    Adapter *a = open_adapter(place.host, place.port, owner ? *owner : nobody, false);
    if (!a || !a->proven) {
        return false;
    }
    const std::int32_t mapped = note_routed(s, *a, scan.type, scan.invoke_id, scan.mode);
    forward_buf_.clear();
    qxwire::append_forwarded_frame(forward_buf_, body, length, scan, mapped, s.relay_addresses,
                                   s.initiator.encoding());
    a->conn->send_frame(forward_buf_.data(), forward_buf_.size());
    return true;
}

void MisServer::login(Session &s, const qxwire::LoginRequest &req) {
    std::string error;
    s.application = req.application;
    s.user = req.user;
    if (req.version != qxwire::protocol_version) {
        log(s.conn->peer() + ": login refused for user \"" + req.user + "\" (" + req.application +
            "): login version " + std::to_string(req.version));
        refuse_login(s, "The MIS speaks login version " + std::to_string(qxwire::protocol_version) +
                            " only");
        return;
    }
    if (refused_by_throttle(s)) {
        return;
    }
    if (!users_.load(options_.users_path, error)) {
        log(error);
        refuse_login(s, "The MIS cannot read its users file");
        return;
    }
    s.exchange = std::make_unique<LoginExchange>(users_, secret_);
    std::string challenge;
    if (!s.exchange->start(req.mechanism, req.user, req.sasl, challenge, error)) {
        log(s.conn->peer() + ": login refused for user \"" + req.user + "\" (" +
            req.application + "): " + error);
        refuse_login(s, "Login incorrect: unknown user or wrong password");
        return;
    }
    s.conn->send_control(qxwire::SaslChallenge{challenge});
}

bool MisServer::is_daemon_user(const std::string& user) const {
    const auto& d = options_.daemon_users;
    return std::find(d.begin(), d.end(), user) != d.end();
}

std::string MisServer::no_room_for(const std::string& user) const {
    std::size_t of_user = 0, others = 0;
    for (const auto& [id, s] : sessions_) {
        if (s->logged_in) {
            of_user += s->user == user;
            others += !s->daemon;
        }
    }
    if (of_user >= options_.max_user_sessions) {
        return user + " has " + std::to_string(of_user) + " sessions, the most one user may hold";
    }
    // Room is kept for the connections still logging in and for the daemons' users.
    std::size_t kept = max_unauthenticated + options_.daemon_slots;
    std::size_t room = options_.max_sessions > kept ? options_.max_sessions - kept : 1;
    if (!is_daemon_user(user) && others >= room) {
        return "the MIS holds " + std::to_string(others) + " sessions, the most it takes";
    }
    return {};
}

void MisServer::close_idle(long now) {
    if (options_.idle_timeout_ms <= 0) {
        return;
    }
    std::vector<int> idle;
    for (const auto& [id, s] : sessions_) {
        if (s->logged_in && !s->daemon &&
            now - std::max(s->last_heard, s->last_event) > options_.idle_timeout_ms) {
            idle.push_back(id);
        }
    }
    if (idle.empty()) {
        return;
    }
    // A session awaiting a routed series is not idle, however long since it asked.
    for (const auto& [key, r] : routed_) {
        idle.erase(std::remove(idle.begin(), idle.end(), r.session), idle.end());
    }
    for (int id : idle) {
        Session& s = *sessions_[id];
        std::string why =
            "nothing sent for " + std::to_string(options_.idle_timeout_ms / 1000) + " s";
        log("session " + std::to_string(id) + ": " + s.user + ": " + why + "; closing");
        s.conn->send_control(qxwire::Bye{"idle: " + why});
        s.conn->drain(200);
        s.conn->close();
        on_session_closed(id, "idle");
    }
}

bool MisServer::daemon_at_home(Session &s) const {
    if (!is_daemon_user(s.user)) {
        return false;
    }
    if (s.own_account < 0) {
        s.own_account = peer_of_own_account(s.peer_in, s.local_in);
    }
    return s.own_account == 1;
}

bool MisServer::refused_by_throttle(Session& s) {
    long wait = throttle_.locked_for(s.user, s.address, now_ms());
    if (wait <= 0 || daemon_at_home(s)) {
        return false;
    }
    log(s.conn->peer() + ": login refused for user \"" + s.user + "\" (" + s.application +
        "): too many failed logins of the name or from the address; locked " +
        std::to_string((wait + 999) / 1000) + " s more");
    refuse_login(s, "Login incorrect: too many failed logins; try again in " +
                        std::to_string((wait + 999) / 1000) + " s");
    return true;
}

void MisServer::refuse_login(Session &s, const std::string &why) {
    s.exchange.reset();
    s.refusal = why;
    s.refuse_at = now_ms() + refusal_pause_ms;
}

void MisServer::login_finish(Session &s, const qxwire::SaslResponse &sasl) {
    std::string error, server_final;
    // Tries started together are judged one by one: none is judged once a lock holds.
    if (refused_by_throttle(s)) {
        return;
    }
    const UserEntry *found = s.exchange->finish(sasl.data, server_final, error);
    if (!found) {
        log(s.conn->peer() + ": login refused for user \"" + s.user + "\" (" + s.application +
            "): " + error);
        if (!daemon_at_home(s)) {
            throttle_.failed(s.user, s.address, users_.find(s.user) != nullptr, now_ms());
        }
        refuse_login(s, "Login incorrect: unknown user or wrong password");
        return;
    }
    throttle_.succeeded(s.user, s.address);
    if (std::string why = no_room_for(found->name); !why.empty()) {
        log(s.conn->peer() + ": login refused for user \"" + s.user + "\" (" + s.application +
            "): " + why);
        refuse_login(s, "Login refused: " + why);
        return;
    }
    UserEntry entry = *found;
    const UserEntry* user = &entry;
    qxwire::LoginResponse resp;
    resp.sasl_final = server_final;
    s.conn->set_max_frame(qxwire::default_max_frame);
    static const char hex[] = "0123456789abcdef";
    s.port_key_id.clear();
    for (unsigned char c : port_keys::random_bytes(8)) {
        s.port_key_id += hex[c >> 4];
        s.port_key_id += hex[c & 15];
    }
    s.port_key = s.exchange->port_key();
    resp.port_key_id = s.port_key_id;
    s.logged_in = true;
    s.daemon = is_daemon_user(user->name);
    s.user = user->name;
    s.initiator = ace_initiator_value(s.user, s.application);
    s.features = user->features;
    s.app_number = next_app_number_++;
    s.app_oi = application_instance_name(s.app_number);
    Asn1Value number, type, user_value, none;
    number.encode_unsigned(TAG_INT, s.app_number);
    type.encode_string(TAG_GRAPHSTR, s.application);
    user_value.encode_string(TAG_GRAPHSTR, s.user);
    none.encode_octets(TAG_BITSTR, DataUnit(std::vector<std::uint8_t>{0})); // no special event
    ManagedObject *app = tree_.add(names::application_instance_class, s.app_oi,
                                   {{names::application_id, number},
                                    {names::application_type, type},
                                    {names::user_name, user_value},
                                    {names::special_events, none}});
    resp.ok = true;
    resp.properties = {{"PLATFORM_OBJNAME", "/systemId=name:\"" + options_.system_name + "\""},
                       {"APPLICATION_OBJNAME", oi2fdn(s.app_oi)}};
    resp.local_system_rdn = dn_local_system_rdn();
    resp.mdr_oc = oc_value(names::meta_mgr_class);
    resp.mdr_oi = mdr_name();
    resp.client_address = session_address(s);
    resp.mis_address = mis_address_;
    s.exchange.reset();
    s.conn->send_control(resp);
    // After the login's answer, so that the session's first PDU is that answer.
    if (app) {
        tree_.report_creation(*app);
    }
    log("session " + std::to_string(s.id) + ": " + s.user + " logged in (" + s.application + ")");
}

void MisServer::handle_control(Session &s, qxwire::Control &control) {
    if (auto *f = std::get_if<qxwire::FeaturesRequest>(&control)) {
        qxwire::FeaturesResponse resp;
        resp.request_id = f->request_id;
        resp.ok = true;
        resp.features = s.features;
        s.conn->send_control(resp);
    } else if (auto *d = std::get_if<qxwire::SetDiscriminator>(&control)) {
        qxwire::Result result;
        result.request_id = d->request_id;
        std::string error;
        Asn1Value filter;
        std::size_t nodes = 0;
        if (d->filter_text.size() > max_discriminator_text) {
            error = "more than " + std::to_string(max_discriminator_text) + " bytes of text";
        } else {
            // The typed reading first (open values through the attribute syntaxes), then the
            // untyped one for attributes the type registry does not know.
            Asn1Type filter_type("CMIP-1", "CMISFilter");
            filter = filter_type ? filter_type.parse_value(DataUnit("CMIP-1"),
                                                           DataUnit(d->filter_text))
                                 : Asn1Value();
            if (filter.empty()) {
                filter = parse_filter_text(d->filter_text, error);
            }
            if (!filter.empty() && !filter_within_bounds(filter, nodes, error)) {
                filter = Asn1Value();
            }
        }
        std::size_t others = discriminator_nodes_ - s.filter_nodes;
        if (!filter.empty() && others + nodes > max_discriminator_nodes) {
            filter = Asn1Value();
            error = "the sessions' discriminators hold " + std::to_string(others) +
                    " items, and this one " + std::to_string(nodes) + " more than the " +
                    std::to_string(max_discriminator_nodes) + " the MIS takes";
        }
        if (filter.empty()) {
            result.error_text = "invalid discriminator: " + error;
        } else {
            result.ok = true;
            s.has_filter = true;
            s.filter = filter;
            s.class_mode = false;
            discriminator_nodes_ = others + nodes;
            s.filter_nodes = nodes;
        }
        s.conn->send_control(result);
    } else if (auto *c = std::get_if<qxwire::SetDiscriminatorClasses>(&control)) {
        qxwire::Result result;
        result.request_id = c->request_id;
        std::vector<Oid> classes, types;
        std::string unknown;
        if (c->classes.size() + c->event_types.size() > max_discriminator_labels) {
            result.error_text = "more than " + std::to_string(max_discriminator_labels) +
                                " classes and event types";
            s.conn->send_control(result);
            return;
        }
        for (const auto &label : c->classes) {
            Oid oid;
            if (resolve_label(label, oid)) {
                classes.push_back(oid);
            } else {
                unknown = label;
            }
        }
        for (const auto &label : c->event_types) {
            Oid oid;
            if (resolve_label(label, oid)) {
                types.push_back(oid);
            } else {
                unknown = label;
            }
        }
        if (!unknown.empty()) {
            result.error_text = "unknown label \"" + unknown + "\"";
        } else {
            result.ok = true;
            s.class_mode = true;
            s.has_filter = false;
            discriminator_nodes_ -= s.filter_nodes;
            s.filter_nodes = 0;
            s.classes = std::move(classes);
            s.event_types = std::move(types);
        }
        s.conn->send_control(result);
    } else if (std::get_if<qxwire::Bye>(&control)) {
        int id = s.id;
        s.conn->close();
        on_session_closed(id, "bye");
    }
}

void MisServer::handle_request(Session &s, MessagePtr msg, const qxwire::Pdu *received) {
    if (!unconfirmed_.empty() && (msg->type() == GET_REQ || msg->type() == CANCEL_GET_REQ)) {
        confirm_kept(); // answers leave in the order of their requests
    }
    const KnownPlace *known = nullptr;
    if (!check_request(s, *msg, known)) {
        if (msg->mode() != MODE_UNCONFIRMED) {
            CmisRequest r = request_from_message(*msg);
            send_replies(s, *msg, {make_error_reply(ERR_ACCESS_DENIED, r)});
        }
        return;
    }
    if (msg->type() != CREATE_REQ || !msg->oi().empty()) {
        std::string host;
        std::uint16_t port = 0;
        if (msg->type() == CANCEL_GET_REQ) {
            if (forward_cancel(s, *msg)) {
                return;
            }
        } else if (const KnownPlace &place = known ? *known : place_of(msg->oi());
                   !place.held && place.routed) {
            // Objects the MIS holds itself are answered here, whatever an entry claims.
            host = place.host;
            port = place.port;
            const std::string *owner = place.entry ? guard_.owner_of_key(place.entry_key) : nullptr;
            const bool peer = place.peer;
            if (!peer || !relayed_already(s)) {
                forward(s, std::move(msg), host, port, owner ? *owner : std::string(), peer,
                        received);
                return;
            }
        }
    } else if (std::string host; !msg->ref_oi().empty() && !tree_.find(msg->ref_oi())) {
        // A create naming only its superior goes where the superior is managed.
        const ManagedObject *entry = nullptr;
        if (std::uint16_t port = 0; route(msg->ref_oi(), host, port, &entry)) {
            const std::string *owner = entry ? guard_.owner(entry->oi()) : nullptr;
            const bool peer = entry && peer_mis_address(*entry, host, port);
            if (!peer || !relayed_already(s)) {
                forward(s, std::move(msg), host, port, owner ? *owner : std::string(), peer,
                        received);
                return;
            }
        }
    }
    if (msg->type() == CANCEL_GET_REQ) {
        // Local gets are answered at once, and a relayed one that has ended is no longer
        // known: nothing is left to cancel.
        if (msg->mode() != MODE_UNCONFIRMED) {
            CmisRequest r = request_from_message(*msg);
            send_replies(s, *msg, {make_error_reply(ERR_NO_SUCH_INVOKE_ID, r)});
        }
        return;
    }
    if (take_snmp(s, msg)) {
        return;
    }
    if (fails_by_switch(*msg, options_.failing_agent_creates)) {
        log("an agent-table entry's creation fails as -fail-agent-creates asks");
        if (msg->mode() != MODE_UNCONFIRMED) {
            send_replies(s, *msg,
                         {make_error_reply(ERR_PROCESSING_FAILURE, request_from_message(*msg))});
        }
        return;
    }
    if (bad_discriminator_construct(*msg)) {
        if (msg->mode() != MODE_UNCONFIRMED) {
            send_replies(s, *msg, {make_error_reply(ERR_INVALID_ATTRIBUTE_VALUE,
                                                    request_from_message(*msg))});
        }
        return;
    }
    // Each object the scope reaches is judged as the base was; those refused are passed over.
    std::size_t refused = 0;
    std::string why;
    const Requester who = requester(s);
    auto admit = [&](const ManagedObject &mo) {
        std::string reason;
        if (guard_.admits(who, tree_, *msg, &mo, mo.cls(), mo.oi(), false, reason)) {
            return true;
        }
        if (refused++ == 0) {
            why = reason;
        }
        return false;
    };
    const CmisRequest request = request_from_message(*msg);
    auto replies = tree_.perform(request, admit);
    if (snmp_) {
        snmp_->add_groups(request, replies); // a proxy agent's groups and tables
    }
    if (refused) {
        log("session " + std::to_string(s.id) + ": " + std::to_string(refused) +
            " objects passed over: " + why);
    }
    note_agent_entry(*msg, replies, s.user, guard_, tree_);
    if (msg->mode() != MODE_UNCONFIRMED) {
        if (request.type == GET) {
            send_replies(s, *msg, replies);
        } else {
            confirm_when_kept(s, std::move(msg), std::move(replies));
        }
    }
}

void MisServer::confirm_when_kept(Session &s, MessagePtr request, std::vector<CmisReply> replies) {
    unconfirmed_.push_back({s.id, std::move(request), std::move(replies)});
    if (!confirm_timer_) {
        // Due at once, run after the frames of this pass.
        confirm_timer_ = post_timer(0, 0, &MisServer::confirm_cb, this);
    }
}

void MisServer::confirm_cb(void *client, void * /*data*/) {
    auto *self = static_cast<MisServer *>(client);
    self->confirm_timer_ = 0;
    self->confirm_kept();
}

void MisServer::confirm_kept() {
    if (confirm_timer_) {
        purge_timer(confirm_timer_);
        confirm_timer_ = 0;
    }
    if (unconfirmed_.empty()) {
        return;
    }
    std::vector<Unconfirmed> waiting;
    waiting.swap(unconfirmed_);
    // A refused commit fails every change it held; an object one of them created is taken
    // back, so that the answer stays true.
    const bool kept = save_objects() && !unconfirmed_lost_;
    unconfirmed_lost_ = false;
    WireConn::HeldWrites held;
    for (Unconfirmed &u : waiting) {
        if (!kept) {
            for (const CmisReply &r : u.replies) {
                if (r.type == CREATE_RES) {
                    tree_.erase(tree_.find(r.oi));
                }
            }
            u.replies = {
                make_error_reply(ERR_PROCESSING_FAILURE, request_from_message(*u.request))};
        }
        if (auto found = sessions_.find(u.session); found != sessions_.end()) {
            send_replies(*found->second, *u.request, u.replies);
        }
    }
}

bool MisServer::relayed_already(const Session &s) const {
    if (!is_peer_application(s.application)) {
        return false;
    }
    // Answered here as a name the MIS does not hold: a second relay could go round for ever.
    log("session " + std::to_string(s.id) + ": a request relayed by another MIS is not relayed "
        "to a MIS again");
    return true;
}

bool MisServer::take_snmp(Session &s, MessagePtr &msg) {
    // Only objects below a proxy agent are taken: with none there is no name to look through.
    if (!snmp_ || msg->type() == CANCEL_GET_REQ ||
        tree_.of_class(snmp_proxy_agent_class).empty()) {
        return false;
    }
    auto held = std::make_shared<MessagePtr>(std::move(msg));
    const int id = s.id;
    if (snmp_->take(request_from_message(**held), [this, id, held](std::vector<CmisReply> &&r) {
            auto found = sessions_.find(id);
            if (found != sessions_.end() && (*held)->mode() != MODE_UNCONFIRMED) {
                send_replies(*found->second, **held, r);
            }
        })) {
        return true;
    }
    msg = std::move(*held);
    return false;
}

void MisServer::send_replies(Session &s, const Message &request,
                             const std::vector<CmisReply> &replies) {
    // An answer of many linked replies (a walk's part) leaves in one write.
    WireConn::HeldWrites held;
    for (const auto &r : replies) {
        MessagePtr m = message_from_reply(r, request, &mis_address_);
        if (!m) {
            return;
        }
        if (request.source().value().empty()) {
            m->set_destination(session_address(s));
        }
        if (!s.conn || !s.conn->send_message(*m)) {
            return;
        }
    }
}

const MisServer::KnownPlace &MisServer::place_of(const Asn1Value &oi) {
    const DataUnit &bytes = oi.encoding();
    const std::string_view key(reinterpret_cast<const char *>(bytes.data()), bytes.length());
    auto it = known_places_.find(key);
    if (it != known_places_.end() && it->second.changes == ManagedObject::changes()) {
        return it->second;
    }
    if (it == known_places_.end()) {
        if (known_places_.size() >= 4096) {
            known_places_.clear(); // bounded: a walk over many instances starts again
        }
        it = known_places_.emplace(std::string(key), KnownPlace{}).first;
    }
    KnownPlace &place = it->second;
    place = KnownPlace{};
    place.changes = ManagedObject::changes();
    place.held = tree_.find(oi);
    if (!place.held) {
        place.routed = route(oi, place.host, place.port, &place.entry);
    }
    if (place.entry) {
        // What the entry's attributes say holds as long as the place does.
        const Asn1Value name = place.entry->oi();
        place.entry_key.assign(reinterpret_cast<const char *>(name.encoding().data()),
                               name.encoding().length());
        place.peer = peer_mis_address(*place.entry, place.host, place.port);
    }
    return place;
}

bool MisServer::route(const Asn1Value &oi, std::string &host, std::uint16_t &port,
                      const ManagedObject **entry) const {
    std::vector<Asn1Value> target;
    if (!dn_rdns(oi, target)) {
        return false;
    }
    std::size_t best = 0;
    const ManagedObject *chosen = nullptr;
    for (const ManagedObject *mo : tree_.of_class(names::cmip_agent_class)) {
        const Asn1Value *dns = mo->find(names::managed_dns);
        if (!dns) {
            continue;
        }
        for (const auto &name : component_list(*dns)) {
            std::vector<Asn1Value> rdns;
            if (!dn_rdns(name, rdns) || rdns.empty() || rdns.size() > target.size() ||
                rdns.size() <= best) {
                continue;
            }
            bool prefix = true;
            for (std::size_t i = 0; i < rdns.size() && prefix; ++i) {
                prefix = dn_rdn_equal(rdns[i], target[i]);
            }
            if (prefix) {
                best = rdns.size();
                chosen = mo;
            }
        }
    }
    if (!chosen) {
        return false;
    }
    if (entry) {
        *entry = chosen;
    }
    const Asn1Value *address = chosen->find(names::mpa_address_info);
    std::int32_t p = options_.default_adapter_port;
    bool has_port = false;
    host.clear();
    if (address) {
        find_host_port(*address, host, p, has_port, 0);
    }
    if (host.empty() || !has_port || p <= 0 || p > 65535) {
        host = "127.0.0.1"; // default:NULL, the default adapter
        p = options_.default_adapter_port;
    }
    port = static_cast<std::uint16_t>(p);
    return true;
}

MisServer::Adapter *MisServer::open_adapter(const std::string &host, std::uint16_t port,
                                            const std::string &owner, bool peer_mis) const {
    for (const auto &[id, a] : adapters_) {
        if (a->host == host && a->port == port && a->owner == owner &&
            (a->peer != nullptr) == peer_mis && a->conn && a->conn->open()) {
            return a.get();
        }
    }
    return nullptr;
}

MisServer::Adapter *MisServer::adapter_for(const std::string &host, std::uint16_t port,
                                           const std::string &owner, std::string &error,
                                           bool peer_mis) {
    if (Adapter *open = open_adapter(host, port, owner, peer_mis)) {
        return open;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = host + ": " + ::gai_strerror(rc);
        return nullptr;
    }
    int fd = -1;
    for (addrinfo *ai = found; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            continue;
        }
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int soerr = 0;
            socklen_t len = sizeof soerr;
            if (::poll(&p, 1, connect_timeout_ms) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0) {
                rc = 0;
            } else {
                errno = soerr ? soerr : ETIMEDOUT;
            }
        }
        if (rc == 0 && connected_to_itself(fd)) {
            rc = -1;
            errno = ECONNREFUSED; // nothing listens there: the socket met itself
        }
        if (rc != 0) {
            error = host + ":" + service + ": " + std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        return nullptr;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int id = next_adapter_++;
    auto a = std::make_unique<Adapter>();
    a->id = id;
    a->host = host;
    a->port = port;
    a->owner = owner;
    a->address = port_keys::socket_address(fd, false);
    a->conn = std::make_unique<WireConn>(
        fd, "adapter " + host + ":" + service,
        [this, id](qxwire::Pdu &&pdu) { on_adapter_pdu(id, std::move(pdu)); },
        [this, id](const std::string &why) { on_adapter_closed(id, why); });
    if (!options_.decode_relayed) {
        a->conn->set_frame_hook([this, id](const std::uint8_t *body, std::size_t length) {
            return on_adapter_frame(id, body, length);
        });
    }
    // Nothing is sent before the port's challenge is answered (on_port_challenge).
    a->conn->set_max_frame(qxwire::unauthenticated_max_frame);
    a->connected_at = now_ms();
    Adapter *raw = a.get();
    adapters_[id] = std::move(a);
    if (peer_mis && !start_peer_login(*raw, error)) {
        raw->conn->close();
        on_adapter_closed(id, error);
        return nullptr;
    }
    return raw;
}

void MisServer::forward(Session &s, MessagePtr msg, const std::string &host, std::uint16_t port,
                        const std::string &owner, bool peer_mis, const qxwire::Pdu *received) {
    std::string error;
    Adapter *a = adapter_for(host, port, owner, error, peer_mis);
    if (!a) {
        log("cannot reach the adapter: " + error);
        if (msg->mode() != MODE_UNCONFIRMED) {
            CmisRequest r = request_from_message(*msg);
            send_replies(s, *msg, {make_error_reply(ERR_PROCESSING_FAILURE, r)});
        }
        return;
    }
    const std::int32_t mapped =
        note_routed(s, *a, msg->type(), msg->invoke_id(), msg->mode());
    // The initiator is the session's, whatever the manager wrote: the adapter's access control
    // judges by it.
    if (received && received->body && received->scan.canonical && a->proven) {
        // The frame as received with those fields rewritten: what encoding the message again
        // would write, without the encode.
        const Address &d = msg->destination();
        if (!s.relay_cached || d.word1() != s.relay_destination.word1() ||
            d.form() != s.relay_destination.form() || !(d.value() == s.relay_destination.value())) {
            s.relay_addresses = qxwire::encode_address_fields(mis_address_, d);
            s.relay_destination = d;
            s.relay_cached = true;
        }
        const std::uint8_t *field = received->body + received->scan.destination_at;
        s.relay_destination_field.assign(field, received->body + received->scan.destination_end);
        forward_buf_.clear();
        qxwire::append_forwarded_frame(forward_buf_, received->body, received->length,
                                       received->scan, mapped, s.relay_addresses,
                                       s.initiator.encoding());
        a->conn->send_frame(forward_buf_.data(), forward_buf_.size());
        return;
    }
    msg->set_invoke_id(mapped);
    msg->set_source(mis_address_);
    msg->set_access_control(s.initiator);
    send_to_adapter(*a, *msg);
}

std::int32_t MisServer::note_routed(const Session &s, const Adapter &a, MessType type,
                                    std::int32_t invoke, std::int32_t mode) {
    std::int32_t mapped = next_routed_id_++;
    if (next_routed_id_ == INT32_MAX) {
        next_routed_id_ = 1;
    }
    if (mode != MODE_UNCONFIRMED) {
        Routed &r = routed_[{a.id, mapped, false}];
        r = Routed{};
        r.session = s.id;
        r.invoke = invoke;
        r.type = type;
        r.adapter = a.id;
        r.mapped = mapped;
        r.deadline = now_ms() + options_.request_timeout_ms;
    }
    return mapped;
}

bool MisServer::forward_cancel(Session &s, Message &msg) {
    for (auto &[key, r] : routed_) {
        // Only the session's own get of that id: a cancel-get ends no other operation.
        if (std::get<2>(key) || r.session != s.id || r.invoke != msg.invoke_id() ||
            r.type != GET_REQ) {
            continue;
        }
        auto a = adapters_.find(r.adapter);
        if (a == adapters_.end() || !a->second->conn) {
            return false;
        }
        // The adapter answers a cancel-get under the get's id, before or after the get's last
        // reply: the answer is awaited apart from the get's, so that neither ends the other.
        if (msg.mode() != MODE_UNCONFIRMED) {
            auto [at, fresh] = routed_.try_emplace({r.adapter, r.mapped, true});
            Routed &c = at->second;
            if (!fresh) {
                ++c.awaited;
            } else {
                c.session = s.id;
                c.invoke = msg.invoke_id();
                c.type = CANCEL_GET_REQ;
                c.adapter = r.adapter;
                c.mapped = r.mapped;
            }
            c.deadline = now_ms() + options_.request_timeout_ms;
        }
        msg.set_invoke_id(r.mapped);
        msg.set_source(mis_address_);
        msg.set_access_control(s.initiator);
        send_to_adapter(*a->second, msg);
        return true;
    }
    return false;
}

void MisServer::fail_routed(const Routed &r, const std::string &why) {
    auto it = sessions_.find(r.session);
    if (it == sessions_.end() || !it->second->conn) {
        return;
    }
    log("request " + std::to_string(r.invoke) + " of session " + std::to_string(r.session) +
        " failed: " + why);
    MessagePtr m(Message::new_message(ERR_PROCESSING_FAILURE));
    if (!m) {
        return;
    }
    m->set_invoke_id(r.invoke);
    m->set_source(mis_address_);
    m->set_destination(session_address(*it->second));
    it->second->conn->send_message(*m);
}

void MisServer::on_adapter_pdu(int id, qxwire::Pdu &&pdu) {
    auto found = adapters_.find(id);
    if (found == adapters_.end()) {
        return;
    }
    if (!found->second->proven && found->second->peer) {
        on_peer_login(*found->second, pdu);
        return;
    }
    if (!found->second->proven) {
        // The port speaks first: its challenge, which the MIS answers with a session's key.
        auto *challenge =
            pdu.is_message() ? nullptr : std::get_if<qxwire::PortChallenge>(&pdu.control);
        if (!challenge) {
            found->second->conn->close();
            on_adapter_closed(id, "no challenge from the request port");
            return;
        }
        on_port_challenge(*found->second, *challenge);
        return;
    }
    if (!pdu.is_message()) {
        if (std::get_if<qxwire::Bye>(&pdu.control)) {
            auto a = adapters_.find(id);
            if (a != adapters_.end()) {
                a->second->conn->close();
                on_adapter_closed(id, "bye");
            }
        }
        return;
    }
    MessagePtr msg = std::move(pdu.message);
    if (msg->type() == EVENT_REP && found->second->peer) {
        return; // another MIS's events come through its forwarding discriminators
    }
    if (msg->type() == EVENT_REP) {
        if (accept_event(*msg, nullptr, found->second.get())) {
            relay_event(*msg);
            forward_event(*msg);
        }
        return;
    }
    if (is_request_type(msg->type())) {
        // Pushed on with the keys of the same user: an adapter cannot borrow another's.
        relay_elsewhere(std::move(msg), found->second->owner);
        return;
    }
    bool cancel_answer = false;
    auto it = answered_entry(id, msg->type(), msg->invoke_id(), cancel_answer);
    if (it == routed_.end()) {
        return; // late (timed out) or unknown
    }
    Routed &r = it->second;
    auto s = sessions_.find(r.session);
    if (s != sessions_.end() && s->second->conn) {
        msg->set_invoke_id(r.invoke);
        msg->set_source(mis_address_);
        msg->set_destination(session_address(*s->second));
        s->second->conn->send_message(*msg);
    }
    after_answer(it, cancel_answer, msg->linked());
}

bool MisServer::on_adapter_frame(int id, const std::uint8_t *body, std::size_t length) {
    // Only what needs nothing but the routing fields: the replies and errors of a proven
    // request port. Anything else, and whatever the scan refuses, takes the full decode, which
    // refuses the same bodies and says why.
    auto found = adapters_.find(id);
    if (found == adapters_.end() || !found->second->proven || found->second->peer) {
        return false;
    }
    qxwire::MessageScan scan;
    std::string error;
    if (!qxwire::scan_message(body, length, scan, error) || !scan.canonical ||
        scan.type == EVENT_REP || is_request_type(scan.type)) {
        return false;
    }
    bool cancel_answer = false;
    auto it = answered_entry(id, scan.type, scan.invoke_id, cancel_answer);
    if (it == routed_.end()) {
        return true; // late (timed out) or unknown
    }
    Routed &r = it->second;
    auto s = sessions_.find(r.session);
    if (s != sessions_.end() && s->second->conn) {
        Session &session = *s->second;
        if (session.reply_addresses.empty()) {
            session.reply_addresses =
                qxwire::encode_address_fields(mis_address_, session_address(session));
        }
        forward_buf_.clear();
        qxwire::append_forwarded_frame(forward_buf_, body, length, scan, r.invoke,
                                       session.reply_addresses);
        s->second->conn->send_frame(forward_buf_.data(), forward_buf_.size());
    }
    after_answer(it, cancel_answer, scan.linked);
    return true;
}

MisServer::RoutedMap::iterator MisServer::answered_entry(int adapter, MessType type,
                                                         std::int32_t invoke,
                                                         bool &cancel_answer) {
    // What answers a cancel-get: its reply, or the error of an adapter that held no such get.
    cancel_answer = type == CANCEL_GET_RES;
    if (type == ERR_NO_SUCH_INVOKE_ID) {
        cancel_answer = routed_.count({adapter, invoke, true}) != 0;
    }
    return routed_.find({adapter, invoke, cancel_answer});
}

void MisServer::after_answer(RoutedMap::iterator it, bool cancel_answer, char linked) {
    Routed &r = it->second;
    if (cancel_answer ? --r.awaited == 0 : linked == 0) {
        routed_.erase(it);
    } else {
        // A series that keeps moving is never cut: the time-out counts from its last reply,
        // as the next tick sees it (no clock read per reply).
        r.moved = true;
    }
}

void MisServer::relay_elsewhere(MessagePtr msg, const std::string &owner) {
    // A request an adapter addressed to another entity (an update pushed to a server): carried
    // to the destination's network address; what comes back is not awaited.
    PaddrParts parts;
    if (msg->destination().value().empty() || !break_up_paddr(msg->destination().value(), parts)) {
        log("a request from an adapter names no destination to relay to; dropped");
        return;
    }
    std::string error;
    Adapter *peer = adapter_for(parts.host, parts.port, owner, error);
    if (!peer) {
        log("cannot relay to " + parts.host + ":" + std::to_string(parts.port) + ": " + error);
        return;
    }
    send_to_adapter(*peer, *msg);
}

void MisServer::on_adapter_closed(int id, const std::string &why) {
    auto it = adapters_.find(id);
    if (it == adapters_.end()) {
        return;
    }
    log(it->second->conn->peer() + ": " + why);
    for (auto r = routed_.begin(); r != routed_.end();) {
        if (r->second.adapter == id) {
            fail_routed(r->second, "the adapter went away");
            r = routed_.erase(r);
        } else {
            ++r;
        }
    }
    dead_.push_back(std::move(it->second->conn));
    adapters_.erase(it);
}

void MisServer::relay_event(const Message &event) {
    LazyEventLookup lookup(event);
    Oid cls, type;
    decode_id(event.oc(), cls);
    if (!event.event_type().constructed()) {
        event.event_type().decode_oid(type);
    }
    // Special events: records of logs (alarm records among them) and access-control events.
    // Each is told at its first question: most sessions ask for none of them.
    std::optional<bool> log_record_known, access_control_known;
    auto log_record = [&] {
        if (!log_record_known) {
            log_record_known = false;
            std::vector<Asn1Value> rdns;
            if (dn_rdns(event.oi(), rdns)) {
                for (const auto &rdn : rdns) {
                    auto avas = component_list(rdn);
                    auto parts = avas.empty() ? std::vector<Asn1Value>() : component_list(avas[0]);
                    Oid attr;
                    if (!parts.empty() && parts[0].decode_oid(attr) &&
                        attr == names::log_record_id) {
                        log_record_known = true;
                    }
                }
            }
        }
        return *log_record_known;
    };
    auto access_control = [&] {
        if (!access_control_known) {
            std::string class_name, type_name;
            OidNameRegistry::find_name_by_oid(cls, class_name);
            OidNameRegistry::find_name_by_oid(type, type_name);
            access_control_known = class_name.find("Access Control") != std::string::npos ||
                                   type_name.find("accessControl") != std::string::npos;
        }
        return *access_control_known;
    };
    // What alarm records count goes only to the applications that ask for all alarm records;
    // the records' own creations, changes and deletions are log-record events.
    const bool alarm_change_type = type == names::alarm_record_change;
    for (auto &[id, s] : sessions_) {
        if (!s->logged_in || !s->conn || !s->conn->open()) {
            continue;
        }
        bool pass = true;
        unsigned bits = special_events(*s);
        if (alarm_change_type && log_record()) {
            pass = (bits & 2) != 0;
        } else if (((bits & 1) && access_control()) || ((bits & 4) && log_record())) {
            pass = true; // bypasses the discriminator
        } else if (s->class_mode) {
            // Either list admits an event: its class in the first (any type) or its type in
            // the second (any class); two empty lists admit everything.
            auto in = [](const std::vector<Oid> &list, const Oid &oid) {
                return std::find(list.begin(), list.end(), oid) != list.end();
            };
            pass = (s->classes.empty() && s->event_types.empty()) || in(s->classes, cls) ||
                   in(s->event_types, type);
        } else if (s->has_filter) {
            pass = evaluate_filter(s->filter, lookup) == FilterResult::PASS;
        }
        if (!pass) {
            continue;
        }
        MessagePtr copy(event.copy());
        if (!copy) {
            continue;
        }
        copy->set_source(mis_address_);
        copy->set_destination(session_address(*s));
        copy->set_mode(MODE_UNCONFIRMED);
        s->conn->send_message(*copy);
        s->last_event = now_ms();
    }
}

unsigned MisServer::special_events(const Session &s) const {
    // qxSpecialEvents: BIT STRING { accessControlEvent(0), allAlarmRecords(1),
    // logRecordEvent(2) }; answered as bits 1, 2 and 4.
    ManagedObject *app = tree_.find(s.app_oi);
    const Asn1Value *v = app ? app->find(names::special_events) : nullptr;
    DataUnit octets;
    if (!v || v->constructed() || !v->decode_octets(octets)) {
        return 0;
    }
    if (v->tag() == TAG_BITSTR) {
        if (octets.length() < 2) {
            return 0;
        }
        std::uint8_t b = octets.data()[1];
        return ((b & 0x80) ? 1u : 0u) | ((b & 0x40) ? 2u : 0u) | ((b & 0x20) ? 4u : 0u);
    }
    return 0;
}

namespace {
// The events of one second share their time: formatting it took more than the rest of the
// event's header.
const Asn1Value &event_time_now() {
    static std::time_t at = -1;
    static Asn1Value encoded;
    const std::time_t now = std::time(nullptr);
    if (now != at) {
        if (!encoded.encode_gentime(TAG_CONT(5), now)) {
            encoded.clear();
        }
        at = now;
    }
    return encoded;
}
} // namespace

void MisServer::on_tree_event(const MoEvent &e) {
    note_object_change(e.oi, e.event_type == object_creation_oid);
    if (e.event_type == object_deletion_oid && e.cls == names::cmip_agent_class) {
        guard_.forget(e.oi); // by a scope or with its superior as well
    }
    MessagePtr m(Message::new_message(EVENT_REP));
    if (!m) {
        return;
    }
    Asn1Value type;
    type.encode_oid(TAG_CONT(6), e.event_type);
    m->set_mode(MODE_UNCONFIRMED);
    m->set_oc(oc_value(e.cls));
    m->set_oi(e.oi);
    m->set_event_type(type);
    m->set_event_time(event_time_now());
    m->set_event_info(e.info);
    if (log_tables_) {
        log_tables_->on_tree_event(e, tree_);
    }
    relay_event(*m);
    forward_event(*m);
    if (alarm_records_) {
        for (const auto &change : alarm_records_->on_tree_event(e, tree_)) {
            relay_event(*change);
        }
    }
}

void MisServer::send_to_adapter(Adapter &a, const Message &msg) {
    if (a.proven) {
        a.conn->send_message(msg);
        return;
    }
    if (MessagePtr copy{msg.copy()}) {
        a.waiting.push_back(std::move(copy));
    }
}

void MisServer::on_port_challenge(Adapter &a, const qxwire::PortChallenge &challenge) {
    // Only a key of a session of the user whose entry sent the MIS here: a port that repeats
    // the key ids of another user's port gets no proof at all. The proof binds the address
    // connected to besides, so that it is good nowhere else.
    const Session *owner = nullptr;
    for (const auto &id : challenge.key_ids) {
        for (const auto &[sid, s] : sessions_) {
            if (!owner && s->logged_in && !s->port_key_id.empty() && s->port_key_id == id &&
                !a.owner.empty() && s->user == a.owner) {
                owner = s.get();
            }
        }
    }
    if (!owner || challenge.nonce.size() < 16 || a.address.empty()) {
        // The port's process holds no key of a live session: it is no adapter of this MIS.
        int id = a.id;
        a.conn->close();
        on_adapter_closed(id, "the request port knows no session of this MIS");
        return;
    }
    qxwire::PortHello hello{options_.system_name, mis_address_, owner->port_key_id,
                            port_keys::port_proof(owner->port_key, challenge.nonce, a.address)};
    a.conn->send_control(hello);
    a.conn->set_max_frame(qxwire::default_max_frame);
    a.proven = true;
    std::vector<MessagePtr> waiting = std::move(a.waiting);
    for (const auto &m : waiting) {
        a.conn->send_message(*m);
    }
}

Requester MisServer::requester(const Session &s) const {
    return Requester{s.user, s.application, s.features, s.app_oi, [this](const std::string &user) {
                         return std::any_of(sessions_.begin(), sessions_.end(), [&](const auto &o) {
                             return o.second->logged_in && o.second->user == user;
                         });
                     }};
}

bool MisServer::check_request(Session &s, const Message &msg, const KnownPlace *&known) {
    const MessType type = feature_type(msg, msg.oi());
    if (!has_feature(s.features, type)) {
        log("session " + std::to_string(s.id) + ": " + s.user + " lacks the feature \"" +
            feature_for(type) + "\" of the request");
        return false;
    }
    if (type == CANCEL_GET_REQ) {
        return true;
    }
    // The MIS's own objects: the access rules, then who owns agent entries and application
    // instances. Requests routed to adapters are judged there.
    known = msg.oi().empty() ? nullptr : &place_of(msg.oi());
    const ManagedObject *target = known ? known->held : nullptr;
    Oid cls;
    if (target) {
        cls = target->cls();
    } else if (type == CREATE_REQ) {
        decode_id(msg.oc(), cls);
    } else if (known && known->routed) {
        return true;
    }
    // The object's own name, whatever form the request wrote it in: owners are kept by it.
    std::string why;
    if (!guard_.admits(requester(s), tree_, msg, target, cls, target ? target->oi() : msg.oi(),
                       true, why)) {
        log("session " + std::to_string(s.id) + ": " + why);
        return false;
    }
    return true;
}

bool MisServer::accept_event(const Message &event, const Session *session,
                             const Adapter *adapter) {
    Oid type;
    if (!event.event_type().constructed()) {
        event.event_type().decode_oid(type);
    }
    const std::string *user = session ? &session->user : nullptr;
    if (type == names::alarm_record_change) {
        // Alarm counts are the MIS's own: only its alarm manager, a user granted the feature
        // for it, reports them besides the emulator.
        if (session && std::find(session->features.begin(), session->features.end(),
                                 alarm_manager_feature) != session->features.end()) {
            return true;
        }
        log("an alarm-count report from outside the MIS; dropped");
        return false;
    }
    // Only an adapter reports on objects, and only on those under its own names.
    const ManagedObject *entry = nullptr;
    std::string host;
    std::uint16_t port = 0;
    // Notifications name their object with the system's name in front, once more when the
    // name was full already: that repetition names the same object.
    Asn1Value oi = event.oi();
    std::vector<Asn1Value> rdns;
    if (dn_rdns(oi, rdns) && rdns.size() >= 2 && dn_rdn_equal(rdns[0], rdns[1])) {
        rdns.erase(rdns.begin());
        oi = dn_from_rdns(rdns);
    }
    bool ok = !tree_.find(oi) && route(oi, host, port, &entry) && entry;
    if (ok && adapter) {
        ok = adapter->host == host && adapter->port == port;
    } else if (ok && user) {
        const std::string *owner = guard_.owner(entry->oi());
        ok = owner && *owner == *user;
    }
    if (!ok) {
        log("an event report on " + oi2fdn(event.oi()) +
            " from a party that does not serve it; dropped");
    }
    return ok;
}

bool MisServer::start_peer_login(Adapter &a, std::string &error) {
    // The login hands over a proof of the peer user's password: only to a MIS the settings
    // name, or one an entry of a daemons' user names, never where any user's entry points.
    if (!peer_named_in_settings(a.host, a.port) && !is_daemon_user(a.owner)) {
        error = "the entry of " + a.owner + " names " + a.host + ":" + std::to_string(a.port) +
                ", a MIS that QX_MIS_PEERS does not name; not logging in there";
        return false;
    }
    a.peer = std::make_unique<PeerLogin>();
    qxwire::LoginRequest request;
    if (!a.peer->start(peer_application(options_.system_name), request, error)) {
        return false;
    }
    return a.conn->send_control(request) || (error = "cannot send the login", false);
}

void MisServer::on_peer_login(Adapter &a, const qxwire::Pdu &pdu) {
    std::optional<qxwire::Control> answer;
    std::string error;
    switch (a.peer->step(pdu, answer, error)) {
    case PeerLogin::Step::more:
        if (answer) {
            a.conn->send_control(*answer);
        }
        return;
    case PeerLogin::Step::done: {
        a.conn->set_max_frame(qxwire::default_max_frame);
        a.proven = true;
        // Events come from the other MIS's forwarding discriminators, not from this session.
        a.conn->send_control(qxwire::SetDiscriminator{0, "or:{}"});
        std::vector<MessagePtr> waiting = std::move(a.waiting);
        for (const auto &m : waiting) {
            a.conn->send_message(*m);
        }
        return;
    }
    case PeerLogin::Step::failed:
        break;
    }
    const int id = a.id;
    a.conn->close();
    on_adapter_closed(id, "login to the other MIS: " + error);
}

void MisServer::forward_event(const Message &event) {
    for (const auto &[host, port] : forwarding_targets(tree_, LazyEventLookup(event))) {
        std::string error;
        Adapter *a = adapter_for(host, port, std::string(), error, true);
        if (!a) {
            log("cannot forward an event to " + host + ":" + std::to_string(port) + ": " + error);
            continue;
        }
        MessagePtr copy(event.copy());
        if (copy) {
            copy->set_source(mis_address_);
            send_to_adapter(*a, *copy);
        }
    }
}

} // namespace mis
