// MessageSAP: connections, frames in and out, request queue, response matching.
#include "vqa/message_sap.h"

#include "vqa/callback.h"
#include "vqa/port_keys.h"
#include "vqa/sap_loop.h"

#include "evloop/evloop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A peer that takes no bytes for this long loses its connection.
constexpr auto write_stall = std::chrono::seconds(30);
// Nor may it leave more than this waiting for it.
constexpr std::size_t max_queued = 64u << 20;
// How soon a write the peer had no room for is tried again.
constexpr long write_retry_ms = 5;
// Messages that wait for `receive` beyond this are dropped, oldest first.
constexpr std::size_t max_arrivals = 4096;
// Bytes read per readable wake-up before other descriptors get their turn.
constexpr std::size_t read_budget = 1u << 20;
// While writes are held, a connection's frames leave once this many bytes wait.
constexpr std::size_t hold_limit = 64u << 10;
// Frames handed to one send.
constexpr std::size_t frames_per_send = 256;
// Under a write hold, a series of replies that outruns its peer waits for it beyond this many
// queued bytes, so that the series is not queued whole in memory.
constexpr std::size_t reply_backlog = 256u << 10;

bool set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits for a connection under way, running dispatcher passes meanwhile: true when it is made;
// otherwise `soerr` holds the socket's error (0 when the time ran out).
bool wait_connected(int fd, int timeout_ms, int &soerr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd pfd{fd, POLLOUT, 0};
        int r = ::poll(&pfd, 1, 0);
        if (r > 0) {
            socklen_t len = sizeof soerr;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0)
                soerr = errno;
            return soerr == 0;
        }
        if (r < 0 && errno != EINTR) {
            soerr = errno;
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            soerr = 0;
            return false;
        }
        // The dispatcher has no write watches: look again after a short tick.
        bool tick = false;
        post_timer(
            5, 0, [](void *c, void *) { *static_cast<bool *>(c) = true; }, &tick);
        while (!tick)
            dispatch_recursive(1);
    }
}

void log_error(const std::string &text) {
    std::cerr << "MessageSAP: " << text << "\n";
}

} // namespace

struct Connection {
    int id = 0;
    int fd = -1;
    int watch = 0;
    qxwire::FrameReader reader;
    // Frames not yet taken by the peer, oldest first; `sent` bytes of the first are gone.
    std::deque<DataUnit> out;
    std::size_t sent = 0;
    std::size_t queued = 0; // bytes in `out`, less `sent`
    TimerHandle retry = 0;
    // Serves frames already read while the handler of an earlier one nests the dispatcher.
    TimerHandle serve_more = 0;
    bool eof = false; // the peer closed; acted on once every whole frame is served
    bool held = false; // frames wait for the end of a write hold
    std::chrono::steady_clock::time_point stalled_since{};
    bool admitted = true;   // false until the gate admits an accepted connection
    TimerHandle admit_timer = 0;
};

struct PendingResponse {
    int conn = -1;
    MessageSAP::ResponseFn fn;
};

class SapImpl {
public:
    explicit SapImpl(MessageSAP &sap) : sap_(sap), alive_(std::make_shared<bool>(true)) {}
    ~SapImpl() {
        *alive_ = false;
        for (auto &[id, c] : conns_) {
            if (c->held) { // what a hold still keeps leaves as far as the peer takes it
                std::string ignored;
                flush(*c, ignored);
            }
            sap_loop::unwatch(c->watch);
            purge_timers(*c);
            ::close(c->fd);
        }
        if (accept_timer_)
            purge_timer(accept_timer_);
        if (listen_fd_ >= 0) {
            if (listen_watch_)
                sap_loop::unwatch(listen_watch_);
            ::close(listen_fd_);
        }
    }

    MessageSAP &sap_;
    std::shared_ptr<bool> alive_;
    std::map<int, std::unique_ptr<Connection>> conns_;
    int next_conn_ = 1;
    int last_conn_ = -1; // where a message without a known destination goes
    int listen_fd_ = -1;
    int listen_watch_ = 0;
    std::uint16_t port_ = 0;

    struct Arrival {
        MessagePtr message;
        int conn;
    };
    std::deque<Arrival> requests_;
    // Mostly one wait per invoke id: a vector costs a request one allocation, a deque three.
    std::map<std::int32_t, std::vector<PendingResponse>> pending_;
    std::map<DataUnit, int> route_; // source address bytes of received requests -> connection
    std::map<int, std::unique_ptr<std::pair<SapImpl *, int>>> timer_clients_; // by connection

    MessageSAP::SlotFn recv_fn_ = nullptr;
    MessageSAP::SapSlotFn recv_sap_fn_ = nullptr;
    void *recv_client_ = nullptr;
    MessageSAP::SlotFn detach_fn_ = nullptr;
    void *detach_client_ = nullptr;
    MessageSAP::ControlFn control_fn_;
    MessageSAP::ResponseFn event_fn_;
    std::function<void(int, const std::string &)> closed_fn_;
    std::optional<MessageSAP::Gate> gate_;
    bool accept_paused_ = false;  // descriptors ran out: accepts wait for a timer
    TimerHandle accept_timer_ = 0;
    bool accept_logged_ = false;  // that was said once
    bool waiting_logged_ = false; // the limit of unadmitted connections was said once

    int attach(int fd) {
        set_nonblocking(fd);
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto c = std::make_unique<Connection>();
        c->id = next_conn_++;
        c->fd = fd;
        int id = c->id;
        std::weak_ptr<bool> alive = alive_;
        c->watch = sap_loop::watch_read(fd, [this, id, alive] {
            if (!alive.expired() && *alive.lock())
                on_readable(id);
        });
        conns_[id] = std::move(c);
        last_conn_ = id;
        return id;
    }

    void on_accept() {
        for (;;) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                    return;
                // Out of descriptors or memory: the pending connection would wake the
                // dispatcher at once again, so accepts pause for a while, said once.
                if (!accept_logged_)
                    log_error(std::string("accept: ") + std::strerror(errno) +
                              "; accepting again in a second");
                accept_logged_ = true;
                pause_accepts();
                return;
            }
            accept_logged_ = false;
            if (!gate_) {
                attach(fd);
                continue;
            }
            // The oldest connection still waiting makes room, so that idle ones cannot keep
            // the MIS out.
            std::size_t waiting = 0;
            int oldest = -1;
            for (const auto &[cid, c] : conns_) {
                if (!c->admitted) {
                    ++waiting;
                    if (oldest < 0)
                        oldest = cid;
                }
            }
            if (waiting >= gate_->max_waiting && oldest >= 0) {
                if (!waiting_logged_)
                    log_error("too many connections waiting for admission; closing the oldest");
                waiting_logged_ = true;
                close_connection(oldest, "too many connections waiting for admission");
            }
            int id = attach(fd);
            Connection &c = *conns_[id];
            c.admitted = false;
            c.reader.set_max_frame(gate_->max_frame);
            c.admit_timer =
                post_timer(gate_->timeout_ms, 0, &SapImpl::on_admit_timeout, timer_client(id));
            if (gate_->on_accept)
                send_frame(id, qxwire::encode_control(gate_->on_accept(id)));
        }
    }

    void pause_accepts() {
        if (accept_paused_)
            return;
        accept_paused_ = true;
        sap_loop::unwatch(listen_watch_);
        listen_watch_ = 0;
        accept_timer_ = post_timer(1000, 0, &SapImpl::on_accept_resume, this);
    }

    static void on_accept_resume(void *client, void *) {
        auto *self = static_cast<SapImpl *>(client);
        self->accept_timer_ = 0;
        self->accept_paused_ = false;
        self->watch_listener();
        self->on_accept();
    }

    void watch_listener() {
        std::weak_ptr<bool> alive = alive_;
        listen_watch_ = sap_loop::watch_read(listen_fd_, [this, alive] {
            if (!alive.expired() && *alive.lock())
                on_accept();
        });
    }

    static void on_admit_timeout(void *client, void *) {
        auto *p = static_cast<std::pair<SapImpl *, int> *>(client);
        SapImpl *self = p->first;
        auto it = self->conns_.find(p->second);
        if (it == self->conns_.end())
            return;
        it->second->admit_timer = 0;
        self->close_connection(p->second, "not admitted in time");
    }

    void on_readable(int id) {
        auto it = conns_.find(id);
        if (it == conns_.end())
            return;
        Connection &c = *it->second;
        std::uint8_t buf[65536];
        std::size_t total = 0;
        bool eof = false;
        while (total < read_budget) {
            ssize_t n = ::read(c.fd, buf, sizeof buf);
            if (n > 0) {
                c.reader.feed(buf, static_cast<std::size_t>(n));
                total += static_cast<std::size_t>(n);
                // A short read emptied the socket: asking again would only say EAGAIN, and
                // what comes later makes the watch fire again.
                if (static_cast<std::size_t>(n) < sizeof buf)
                    break;
                continue;
            }
            if (n == 0) {
                eof = true;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                close_connection(id, std::string("read: ") + std::strerror(errno));
                return;
            }
            break;
        }
        if (eof)
            c.eof = true;
        serve_frames(id);
    }

    // Hands out the whole frames read so far, in order. Before each one, when more bytes wait
    // behind it, a due timer is posted: a handler that nests the dispatcher (waiting for a
    // reply) then still gets the frames that came in the same read, a cancel-get behind its
    // get for one; the reader is shared, so nested and outer passes keep the order.
    void serve_frames(int id) {
        std::weak_ptr<bool> alive = alive_;
        for (;;) {
            auto cit = conns_.find(id);
            if (cit == conns_.end())
                return;
            Connection &c = *cit->second;
            // The body is decoded in place: it stays valid until the reader's next call.
            const std::uint8_t* body = nullptr;
            std::size_t length = 0;
            std::string error;
            auto st = c.reader.next_view(body, length, error);
            if (st == qxwire::FrameReader::Status::need_more) {
                // Every whole frame read is served: the timer would only wake the next pass
                // at once for nothing (a reply and its event report come in one read).
                if (c.serve_more) {
                    purge_timer(c.serve_more);
                    c.serve_more = 0;
                }
                break;
            }
            if (st == qxwire::FrameReader::Status::error) {
                close_connection(id, "bad frame: " + error);
                return;
            }
            qxwire::Pdu pdu;
            if (!qxwire::decode_pdu(body, length, pdu, error)) {
                close_connection(id, "bad PDU: " + error);
                return;
            }
            if (c.reader.pending() > 0 && !c.serve_more)
                c.serve_more = post_timer(0, 0, &SapImpl::on_serve_more, timer_client(c.id));
            dispatch(id, std::move(pdu));
            if (alive.expired() || !*alive.lock())
                return;
        }
        // Frames already whole are served before an end of stream is acted on.
        auto cit = conns_.find(id);
        if (cit != conns_.end() && cit->second->eof)
            close_connection(id, "peer closed the connection");
    }

    static void on_serve_more(void *client, void *) {
        auto *p = static_cast<std::pair<SapImpl *, int> *>(client);
        SapImpl *self = p->first;
        auto it = self->conns_.find(p->second);
        if (it == self->conns_.end())
            return;
        it->second->serve_more = 0;
        self->serve_frames(p->second);
    }

    // The client of a connection's timers: names it by number, as it may be gone when one
    // fires.
    std::pair<SapImpl *, int> *timer_client(int id) {
        auto &client = timer_clients_[id];
        if (!client)
            client = std::make_unique<std::pair<SapImpl *, int>>(this, id);
        return client.get();
    }

    static void purge_timers(Connection &c) {
        if (c.retry)
            purge_timer(c.retry);
        if (c.serve_more)
            purge_timer(c.serve_more);
        if (c.admit_timer)
            purge_timer(c.admit_timer);
        c.retry = c.serve_more = c.admit_timer = 0;
    }

    void dispatch(int conn, qxwire::Pdu &&pdu) {
        if (auto c = conns_.find(conn); c != conns_.end() && !c->second->admitted) {
            if (!gate_ || !gate_->check || !gate_->check(pdu, conn)) {
                close_connection(conn, "refused: the peer did not prove itself");
                return;
            }
            auto again = conns_.find(conn);
            if (again == conns_.end())
                return;
            Connection &a = *again->second;
            a.admitted = true;
            a.reader.set_max_frame(qxwire::default_max_frame);
            if (a.admit_timer)
                purge_timer(a.admit_timer);
            a.admit_timer = 0;
            waiting_logged_ = false;
            return;
        }
        last_conn_ = conn;
        if (!pdu.is_message()) {
            if (control_fn_)
                control_fn_(std::move(pdu.control), conn);
            return;
        }
        MessagePtr m = std::move(pdu.message);
        if (is_response_type(m->type()) || is_error_type(m->type())) {
            auto it = pending_.find(m->invoke_id());
            if (it != pending_.end()) {
                // The oldest wait for this invoke id on this connection; only the last reply
                // of a linked series ends it.
                auto &q = it->second;
                auto e = std::find_if(q.begin(), q.end(),
                                      [conn](const PendingResponse &p) { return p.conn == conn; });
                if (e != q.end()) {
                    // The last reply takes the callback with it; a linked one leaves it waiting.
                    MessageSAP::ResponseFn fn;
                    if (m->linked() == 0) {
                        fn = std::move(e->fn);
                        q.erase(e);
                        if (q.empty())
                            pending_.erase(it);
                    } else {
                        fn = e->fn;
                    }
                    deliver(fn, std::move(m), conn);
                    return;
                }
            }
        }
        if (m->type() == EVENT_REP && event_fn_) {
            deliver(event_fn_, std::move(m), conn);
            return;
        }
        if (!m->source().value().empty())
            route_[m->source().value()] = conn;
        if (requests_.size() >= max_arrivals) {
            log_error("nobody takes the arriving messages: dropping the oldest");
            requests_.pop_front();
        }
        requests_.push_back(Arrival{std::move(m), conn});
        run_receive_slot();
    }

    void deliver(const MessageSAP::ResponseFn &fn, MessagePtr m, int conn) {
        SapDelivery d;
        d.sap = &sap_;
        d.message = std::move(m);
        d.conn = conn;
        fn(&d);
    }

    void run_receive_slot() {
        if (recv_sap_fn_) {
            recv_sap_fn_(&sap_, recv_client_);
            return;
        }
        if (!recv_fn_)
            return; // stays queued for receive
        if (recv_client_) {
            recv_fn_(recv_client_, nullptr);
            return;
        }
        if (requests_.empty())
            return;
        Message *m = requests_.front().message.release();
        requests_.pop_front();
        recv_fn_(nullptr, m);
    }

    // Writes what the peer takes now; false with `error` when the connection must go.
    bool flush(Connection &c, std::string &error) {
        c.held = false;
        while (!c.out.empty()) {
            // Several frames go in one send: a series of replies costs few system calls.
            iovec parts[frames_per_send];
            std::size_t count = 0;
            for (auto f = c.out.begin(); f != c.out.end() && count < frames_per_send;
                 ++f, ++count) {
                const std::size_t skip = count == 0 ? c.sent : 0;
                parts[count].iov_base = const_cast<std::uint8_t *>(f->data()) + skip;
                parts[count].iov_len = f->length() - skip;
            }
            msghdr msg{};
            msg.msg_iov = parts;
            msg.msg_iovlen = count;
            ssize_t n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
            if (n > 0) {
                auto left = static_cast<std::size_t>(n);
                c.queued -= left;
                c.stalled_since = {};
                while (left > 0) {
                    const std::size_t rest = c.out.front().length() - c.sent;
                    if (left < rest) {
                        c.sent += left;
                        break;
                    }
                    left -= rest;
                    c.out.pop_front();
                    c.sent = 0;
                }
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                auto now = std::chrono::steady_clock::now();
                if (c.stalled_since == std::chrono::steady_clock::time_point{})
                    c.stalled_since = now;
                else if (now - c.stalled_since > write_stall) {
                    error = "peer stopped reading";
                    return false;
                }
                schedule_retry(c);
                return true;
            }
            error = std::strerror(errno);
            return false;
        }
        return true;
    }

    void schedule_retry(Connection &c) {
        if (c.retry)
            return;
        c.retry = post_timer(write_retry_ms, 0, &SapImpl::on_retry, timer_client(c.id));
    }

    static void on_retry(void *client, void *) {
        auto *p = static_cast<std::pair<SapImpl *, int> *>(client);
        SapImpl *self = p->first;
        int id = p->second;
        auto it = self->conns_.find(id);
        if (it == self->conns_.end())
            return;
        it->second->retry = 0;
        std::string error;
        if (!self->flush(*it->second, error))
            self->close_connection(id, "write: " + error);
    }

    // `urgent`: the frame leaves now even while writes are held (a request that waits for its
    // answer, a control PDU), after the frames held before it.
    bool send_frame(int conn, const DataUnit &body, bool urgent = true) {
        return send_framed(conn, qxwire::make_frame(body), urgent);
    }

    // As send_frame, for a body with its length word in front already.
    bool send_framed(int conn, DataUnit frame, bool urgent) {
        auto it = conns_.find(conn);
        if (it == conns_.end())
            return false;
        Connection &c = *it->second;
        if (c.queued + frame.length() > max_queued) {
            close_connection(conn, "write: peer does not take its frames");
            return false;
        }
        c.queued += frame.length();
        c.out.push_back(std::move(frame));
        if (hold_ > 0 && !urgent && c.queued < hold_limit) {
            c.held = true;
            return true;
        }
        // With a retry pending the peer has no room: the retry writes this frame too.
        std::string error;
        if (!c.retry && !flush(c, error)) {
            close_connection(conn, "write: " + error);
            return false;
        }
        if (hold_ > 0 && !urgent && c.queued > reply_backlog && !wait_for_room(c, error)) {
            close_connection(conn, "write: " + error);
            return false;
        }
        return true;
    }

    // Waits until the peer has taken the backlog down to its bound; false with `error` when
    // the peer stopped reading (flush gives up after write_stall).
    bool wait_for_room(Connection &c, std::string &error) {
        while (c.queued > reply_backlog) {
            pollfd p{c.fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) < 0 && errno != EINTR) {
                error = std::strerror(errno);
                return false;
            }
            if (!flush(c, error))
                return false;
        }
        return true;
    }

    int hold_ = 0;

    void release_hold() {
        if (hold_ == 0 || --hold_ > 0)
            return;
        std::vector<int> held;
        for (auto &[id, c] : conns_)
            if (c->held)
                held.push_back(id);
        for (int id : held) {
            auto it = conns_.find(id);
            if (it == conns_.end() || it->second->retry)
                continue;
            std::string error;
            if (!flush(*it->second, error))
                close_connection(id, "write: " + error);
        }
    }

    int route(const Message &m) const {
        auto r = route_.find(m.destination().value());
        if (r != route_.end() && conns_.count(r->second))
            return r->second;
        if (conns_.count(last_conn_))
            return last_conn_;
        if (!conns_.empty())
            return conns_.begin()->first;
        return -1;
    }

    void close_connection(int id, const std::string &why) {
        auto it = conns_.find(id);
        if (it == conns_.end())
            return;
        if (why == "closed") {
            // A deliberate close lets what is queued leave first, as far as the peer takes it.
            std::string ignored;
            flush(*it->second, ignored);
        }
        sap_loop::unwatch(it->second->watch);
        purge_timers(*it->second);
        timer_clients_.erase(id);
        ::close(it->second->fd);
        bool admitted = it->second->admitted;
        conns_.erase(it);
        if (!admitted) {
            // Nobody the owner knows: no route, wait or detach slot belongs to it. Only a
            // refused proof is logged, so that a flood of connections writes no flood of lines.
            if (why.rfind("refused", 0) == 0)
                log_error("connection " + std::to_string(id) + " closed: " + why);
            if (last_conn_ == id)
                last_conn_ = -1;
            if (gate_ && gate_->on_drop)
                gate_->on_drop(id);
            return;
        }
        for (auto r = route_.begin(); r != route_.end();)
            r = r->second == id ? route_.erase(r) : std::next(r);
        if (why != "closed")
            log_error("connection " + std::to_string(id) + " closed: " + why);

        // Every wait on this connection ends with a processing failure, so none hangs.
        std::vector<std::pair<std::int32_t, MessageSAP::ResponseFn>> failed;
        for (auto p = pending_.begin(); p != pending_.end();) {
            auto &q = p->second;
            for (auto e = q.begin(); e != q.end();) {
                if (e->conn == id) {
                    failed.emplace_back(p->first, e->fn);
                    e = q.erase(e);
                } else {
                    ++e;
                }
            }
            p = q.empty() ? pending_.erase(p) : std::next(p);
        }
        std::weak_ptr<bool> alive = alive_;
        auto still = [&alive] { return !alive.expired() && *alive.lock(); };
        for (auto &[invoke, fn] : failed) {
            MessagePtr m(Message::new_message(PROCESSING_FAILURE_ERR));
            if (!m)
                continue;
            m->set_invoke_id(invoke);
            deliver(fn, std::move(m), id);
            if (!still())
                return;
        }
        if (detach_fn_) {
            detach_fn_(detach_client_, nullptr);
            if (!still())
                return;
        }
        if (closed_fn_)
            closed_fn_(id, why);
    }
};

MessageSAP::MessageSAP() : impl_(std::make_unique<SapImpl>(*this)) {}

MessageSAP::~MessageSAP() = default;

void MessageSAP::hold_writes() {
    ++impl_->hold_;
}

void MessageSAP::release_writes() {
    impl_->release_hold();
}

int MessageSAP::send(Message *message, double timeout) {
    return send(message, ResponseFn(), timeout);
}

int MessageSAP::send(Message *message, const Callback &on_response, double timeout) {
    if (!on_response)
        return send(message, ResponseFn(), timeout);
    Callback cb = on_response;
    return send(message, ResponseFn([cb](void *calldata) { cb.invoke(calldata); }), timeout);
}

int MessageSAP::send(Message *message, ResponseFn on_response, double /*timeout*/) {
    if (!message)
        return 0;
    return send_on(impl_->route(*message), message, std::move(on_response));
}

int MessageSAP::send_on(int conn, Message *message, ResponseFn on_response) {
    if (!message || !impl_->conns_.count(conn))
        return 0;
    DataUnit frame = qxwire::encode_message_frame(*message);
    const std::size_t body_length = frame.length() - 4;
    if (body_length > qxwire::default_max_frame) {
        log_error("message of " + std::to_string(body_length) + " bytes over the frame limit");
        return 0;
    }
    std::int32_t invoke = message->invoke_id();
    bool wants_reply = on_response && message->mode() != MODE_UNCONFIRMED;
    if (wants_reply)
        impl_->pending_[invoke].push_back(PendingResponse{conn, std::move(on_response)});
    // A reply may wait for the end of a write hold; a request whose answer is awaited may not.
    const bool reply = is_response_type(message->type()) || is_error_type(message->type());
    if (!impl_->send_framed(conn, std::move(frame), wants_reply || !reply)) {
        // The closed connection already failed the wait registered above; the caller keeps
        // its message only when nothing was promised.
        if (!wants_reply)
            return 0;
    }
    delete message;
    return 1;
}

int MessageSAP::send_frame(const Message &model, DataUnit frame) {
    const int conn = impl_->route(model);
    if (!impl_->conns_.count(conn) || frame.length() < qxwire::frame_header_size)
        return 0;
    const std::size_t body_length = frame.length() - qxwire::frame_header_size;
    if (body_length > qxwire::default_max_frame) {
        log_error("message of " + std::to_string(body_length) + " bytes over the frame limit");
        return 0;
    }
    const bool reply = is_response_type(model.type()) || is_error_type(model.type());
    return impl_->send_framed(conn, std::move(frame), !reply) ? 1 : 0;
}

int MessageSAP::receive(Message *&out) {
    int conn = -1;
    return receive(out, conn);
}

int MessageSAP::receive(Message *&out, int &conn) {
    out = nullptr;
    conn = -1;
    if (impl_->requests_.empty())
        return 0;
    out = impl_->requests_.front().message.release();
    conn = impl_->requests_.front().conn;
    impl_->requests_.pop_front();
    return 1;
}

int MessageSAP::receive(ObjReqMess *&out) {
    Message *m = nullptr;
    int r = receive(m);
    // Every kind new_message makes is an ObjReqMess.
    out = static_cast<ObjReqMess *>(m);
    return r;
}

bool MessageSAP::receive_response(const ResponseHandle &handle, Message *&out) {
    out = nullptr;
    SapDelivery *d = handle.delivery();
    if (!d || !d->message)
        return false;
    out = d->message->copy();
    return out != nullptr;
}

void MessageSAP::set_receive_callback(SlotFn fn, void *client) {
    impl_->recv_fn_ = fn;
    impl_->recv_sap_fn_ = nullptr;
    impl_->recv_client_ = client;
}

void MessageSAP::set_receive_callback(SapSlotFn fn, void *client) {
    impl_->recv_sap_fn_ = fn;
    impl_->recv_fn_ = nullptr;
    impl_->recv_client_ = client;
}

void MessageSAP::set_detach_callback(SlotFn fn, void *client) {
    impl_->detach_fn_ = fn;
    impl_->detach_client_ = client;
}

bool MessageSAP::listen(std::uint16_t port, std::string &error) {
    return listen(port, "0.0.0.0", error);
}

void MessageSAP::set_gate(Gate gate) {
    impl_->gate_ = std::move(gate);
}

bool MessageSAP::listen(std::uint16_t port, const std::string &bind_address, std::string &error) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (::inet_pton(AF_INET, bind_address.c_str(), &sa.sin_addr) != 1) {
        error = "not an IPv4 address: " + bind_address;
        return false;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0 ||
        !set_nonblocking(fd)) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    impl_->port_ = ntohs(sa.sin_port);
    impl_->listen_fd_ = fd;
    impl_->watch_listener();
    return true;
}

std::uint16_t MessageSAP::local_port() const {
    return impl_->port_;
}

int MessageSAP::attach(int fd) {
    return impl_->attach(fd);
}

int MessageSAP::connect(const std::string &host, std::uint16_t port, int timeout_ms,
                        std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) {
        error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return -1;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo *)> guard(res, ::freeaddrinfo);
    error = "no address for " + host;
    for (addrinfo *ai = res; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            error = std::strerror(errno);
            continue;
        }
        set_nonblocking(fd);
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                error = std::strerror(errno);
                ::close(fd);
                continue;
            }
            int soerr = 0;
            if (!wait_connected(fd, timeout_ms, soerr)) {
                error = soerr ? std::strerror(soerr) : "connection timed out";
                ::close(fd);
                continue;
            }
        }
        error.clear();
        return attach(fd);
    }
    error = host + ":" + service + ": " + error;
    return -1;
}

std::string MessageSAP::local_address(int conn) const {
    auto it = impl_->conns_.find(conn);
    return it == impl_->conns_.end() ? std::string()
                                     : port_keys::socket_address(it->second->fd, true);
}

std::string MessageSAP::peer_address(int conn) const {
    auto it = impl_->conns_.find(conn);
    return it == impl_->conns_.end() ? std::string()
                                     : port_keys::socket_address(it->second->fd, false);
}

int MessageSAP::num_connections() const {
    return static_cast<int>(impl_->conns_.size());
}

void MessageSAP::close_connection(int conn) {
    impl_->close_connection(conn, "closed");
}

void MessageSAP::close_connections() {
    std::vector<int> ids;
    for (auto &[id, c] : impl_->conns_)
        ids.push_back(id);
    std::weak_ptr<bool> alive = impl_->alive_;
    for (int id : ids) {
        impl_->close_connection(id, "closed");
        if (alive.expired() || !*alive.lock())
            return;
    }
}

void MessageSAP::set_control_handler(ControlFn fn) {
    impl_->control_fn_ = std::move(fn);
}

bool MessageSAP::send_control(const qxwire::Control &control, int conn) {
    if (conn < 0)
        conn = impl_->conns_.count(impl_->last_conn_) ? impl_->last_conn_
               : impl_->conns_.empty()                ? -1
                                                      : impl_->conns_.begin()->first;
    if (conn < 0)
        return false;
    return impl_->send_frame(conn, qxwire::encode_control(control));
}

void MessageSAP::set_event_handler(ResponseFn fn) {
    impl_->event_fn_ = std::move(fn);
}

void MessageSAP::set_closed_handler(std::function<void(int, const std::string &)> fn) {
    impl_->closed_fn_ = std::move(fn);
}
