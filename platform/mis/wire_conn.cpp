// A wire connection on the event dispatcher.
#include "mis/wire_conn.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <vector>

namespace mis {

namespace {
// Carries framed messages over a non-blocking socket, driven by the event dispatcher. Incoming
// bytes go from read_cb() through the frame reader to serve_frames(), which hands each frame to
// the owner's callbacks; outgoing frames gather in out_ and leave through flush(), with a timer
// retrying what the socket would not take. A connection whose peer is slow to take replies stops
// being served and read until the queue shrinks. Totals, hold depth and hooks are shared by all
// connections without locks, so these calls belong on one thread. Callbacks may destroy the
// connection, which is why so many paths end right after one.
constexpr long flush_period_ms = 5;
// While one read's frames are served, what they make every connection send waits, up to this
// many bytes per connection, and leaves in one write when the frames are done: a series of
// relayed replies costs a few system calls, not one each.
constexpr std::size_t hold_limit = 64u << 10;
// Holds nest, and only the release that brings this back to 0 writes out what was held.
int hold_depth = 0;
// Incremented before use, so the first number given is 1 and 0 can mean "no partial frame" in
// partial_seq_.
std::uint64_t partial_counter = 0;
// The connections holding a partial frame, by when it began.
std::map<std::uint64_t, WireConn*>& partial_conns() {
    static std::map<std::uint64_t, WireConn*> conns;
    return conns;
}
// Plain pointers, each in the list once, guarded by the connection's held_ flag. forget_held()
// must take a connection off before it goes.
std::vector<WireConn *> &held_conns() {
    static std::vector<WireConn *> conns;
    return conns;
}
std::function<void()> &before_write() {
    static std::function<void()> hook;
    return hook;
}
} // namespace

// One hook for all connections; a later call replaces it. flush() runs it before sending when
// there are bytes to send.
void WireConn::set_before_write(std::function<void()> hook) {
    before_write() = std::move(hook);
}

namespace {
std::function<void()> &after_serving() {
    static std::function<void()> hook;
    return hook;
}
} // namespace

// The hook runs when the outermost hold ends, before the held connections are written, so what it
// queues can leave in the same write.
void WireConn::set_after_serving(std::function<void()> hook) {
    after_serving() = std::move(hook);
}

std::size_t WireConn::partial_limit_ = std::size_t{64} << 20;
std::size_t WireConn::partial_total_ = 0;
std::size_t WireConn::queued_limit_ = std::size_t{32} << 20;
std::size_t WireConn::queued_total_ = 0;
std::atomic<bool> WireConn::stopping_{false};

// Swaps this connection's old share of the total for its present one: with a total of 500, a share
// of 100 and 40 bytes still unsent, the total becomes 440. Needed after each change to out_ or
// out_sent_, or the total drifts.
void WireConn::account_queued() {
    queued_total_ = queued_total_ - queued_held_ + unsent();
    queued_held_ = unsent();
}

bool WireConn::over_queued() const {
    // The shared limit pauses only connections that themselves have bytes waiting, so one with an
    // empty queue is still served when others fill the total.
    return unsent() > pause_queued || (queued_total_ > queued_limit_ && unsent() > 0);
}

// Can be called repeatedly: the share and the sequence number are zeroed, so a second call changes
// nothing.
void WireConn::forget_partial() {
    partial_total_ -= partial_held_;
    partial_held_ = 0;
    if (partial_seq_) {
        partial_conns().erase(partial_seq_);
        partial_seq_ = 0;
    }
}

bool WireConn::account_partial() {
    std::size_t now = reader_.held();
    if (now == 0) {
        forget_partial();
        return true;
    }
    partial_total_ = partial_total_ - partial_held_ + now;
    partial_held_ = now;
    // The number is kept as long as the reader holds something after each round, so a connection
    // that trickles bytes keeps its place as the oldest.
    if (!partial_seq_) {
        partial_seq_ = ++partial_counter;
        partial_conns()[partial_seq_] = this;
    }
    // Each round closes the connection with the lowest number, and close() takes its share off the
    // total and its entry off the map, so the loop comes to an end.
    while (partial_total_ > partial_limit_ && !partial_conns().empty()) {
        WireConn* oldest = partial_conns().begin()->second;
        std::cerr << "qx_mgmtsrv: " << oldest->peer_
                  << ": partial frames of all connections over the limit; closing the one "
                     "begun first\n";
        // This connection is in the middle of serve_frames(), so it is not closed here; the caller
        // does that after clearing alive_.
        if (oldest == this) {
            return false;
        }
        oldest->fail("partial frames over the limit"); // its callback is not running
    }
    return true;
}

WireConn::HeldWrites::HeldWrites() {
    ++hold_depth;
}

WireConn::HeldWrites::~HeldWrites() {
    release_held();
}

void WireConn::release_held() {
    if (--hold_depth > 0) {
        return;
    }
    if (after_serving()) {
        after_serving()(); // may queue more under a hold of its own
    }
    // Take the list first: what is flushed is off it.
    std::vector<WireConn *> conns;
    conns.swap(held_conns());
    for (WireConn *c : conns) {
        // Cleared first, so that forget_held() inside flush() returns at once and does not search
        // the list.
        c->held_ = false;
        c->flush();
    }
    // The list's memory serves the next read: no allocation per relayed frame.
    conns.clear();
    // Connections may have been held again while flushing; swapping then would lose them.
    if (held_conns().empty()) {
        held_conns().swap(conns);
    }
}

void WireConn::forget_held() {
    if (!held_) {
        return;
    }
    auto &conns = held_conns();
    conns.erase(std::remove(conns.begin(), conns.end(), this), conns.end());
    held_ = false;
}

// Takes over the descriptor, which close() closes. The dispatcher keeps a bare pointer to this
// object, so it must not be moved or freed without close() having removed the callbacks.
WireConn::WireConn(int fd, std::string peer, PduFn on_pdu, ClosedFn on_closed)
    : fd_(fd), peer_(std::move(peer)), on_pdu_(std::move(on_pdu)),
      on_closed_(std::move(on_closed)) {
    int flags = ::fcntl(fd_, F_GETFL, 0);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    read_handle_ = post_fd_read_callback(fd_, &WireConn::read_cb, this);
}

WireConn::~WireConn() {
    // Tells a serve_frames() or on_readable() still on the stack that its object is gone.
    // on_closed_ is not called on this path.
    if (alive_) {
        *alive_ = false;
    }
    close();
}

// Safe to repeat, since each step tests or resets its own state. The read callback is removed
// before the descriptor is closed, because the system may give the same number to the next socket.
// The owner is not told; fail() does that.
void WireConn::close() {
    forget_held();
    forget_partial();
    if (read_handle_) {
        remove_fd_callback(read_handle_);
        read_handle_ = 0;
    }
    if (flush_timer_) {
        purge_timer(flush_timer_);
        flush_timer_ = 0;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    out_.clear();
    out_sent_ = 0;
    account_queued();
    paused_ = false;
}

void WireConn::fail(const std::string &why) {
    // An already closed connection returns here, so on_closed_ is not called a second time.
    if (fd_ < 0) {
        return;
    }
    close();
    if (on_closed_) {
        on_closed_(why); // may destroy this
    }
}

void WireConn::read_cb(void *client, void * /*data*/) {
    auto *self = static_cast<WireConn *>(client);
    // A posting serves one call. Its handle is spent, and close() must not try to remove it;
    // reading goes on only when a new one is posted.
    self->read_handle_ = 0;
    self->on_readable();
}

void WireConn::on_readable() {
    // Lives on the stack and so outlasts the object: after a callback it can be tested when the
    // members no longer can.
    bool alive = true;
    alive_ = &alive;
    std::uint8_t buf[65536];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n == 0) {
        // Cleared while the object surely exists, since fail() may destroy it and nothing may be
        // touched afterwards.
        alive_ = nullptr;
        fail("connection closed by the peer");
        return;
    }
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            read_handle_ = post_fd_read_callback_again(fd_, &WireConn::read_cb, this);
            alive_ = nullptr;
            return;
        }
        alive_ = nullptr;
        fail(std::string("read: ") + std::strerror(errno));
        return;
    }
    reader_.feed(buf, static_cast<std::size_t>(n));
    // False means the object may be gone, so alive_ is reset only on true.
    if (serve_frames(alive)) {
        alive_ = nullptr;
    }
}

// Serves the complete frames in the reader until it needs more bytes, the connection pauses or it
// ends. The caller must have pointed alive_ at `alive`. After a false return the object must not
// be touched.
bool WireConn::serve_frames(bool &alive) {
    ++hold_depth;
    // Ends the hold on every way out. It calls a static function, so it works even when a callback
    // has destroyed this connection.
    struct Release {
        ~Release() { WireConn::release_held(); }
    } release;
    paused_ = false;
    for (;;) {
        if (stopping_.load()) {
            paused_ = true; // neither served nor read again: the process is ending
            break;
        }
        // A peer gone with requests unread: their replies would go nowhere, and serving them
        // all in one call would hold the loop for as long as they take. The read sees the end.
        if (broken_) {
            break;
        }
        if (over_queued()) {
            paused_ = true; // flush_cb serves the rest once the peer has taken its replies
            if (!flush_timer_) {
                flush_timer_ = post_timer(flush_period_ms, flush_period_ms, &WireConn::flush_cb,
                                          this);
            }
            break;
        }
        const std::uint8_t *body = nullptr;
        std::size_t length = 0;
        std::string error;
        auto status = reader_.next_view(body, length, error);
        if (status == qxwire::FrameReader::Status::need_more) {
            break;
        }
        if (status == qxwire::FrameReader::Status::error) {
            std::cerr << "qx_mgmtsrv: " << peer_ << ": " << error << "; closing the connection\n";
            alive_ = nullptr;
            fail(error);
            return false;
        }
        // The raw frame is offered first; true means it was dealt with and needs no decoding.
        if (on_frame_ && on_frame_(body, length)) {
            if (!alive || fd_ < 0) {
                return alive;
            }
            continue;
        }
        qxwire::Pdu pdu;
        if (!qxwire::decode_pdu_scanned(body, length, pdu, error)) {
            std::cerr << "qx_mgmtsrv: " << peer_ << ": malformed frame: " << error
                      << "; closing the connection\n";
            alive_ = nullptr;
            fail("malformed frame: " + error);
            return false;
        }
        // The body stays in the reader until the next frame is asked for.
        pdu.body = body;
        pdu.length = length;
        on_pdu_(std::move(pdu));
        // The order matters: fd_ may be read only once `alive` shows the object still exists.
        if (!alive || fd_ < 0) {
            return alive;
        }
    }
    if (!account_partial()) {
        alive_ = nullptr;
        fail("partial frames over the limit");
        return false;
    }
    // From the read callback the descriptor's wait stays as it is (no epoll change per read);
    // from the flush timer this is an ordinary posting.
    if (!paused_ && !read_handle_) {
        read_handle_ = post_fd_read_callback_again(fd_, &WireConn::read_cb, this);
    }
    return true;
}

// Ends the traffic without calling on_closed_, so a caller in the middle of sending does not lose
// the object under its feet. The read callback then sees the end and reports it through fail().
void WireConn::shut_down() {
    out_.clear();
    out_sent_ = 0;
    account_queued();
    ::shutdown(fd_, SHUT_RDWR);
    broken_ = true;
    // A paused connection has no read posted and would never notice the end, so one is posted
    // here.
    if (paused_) {
        paused_ = false;
        if (!read_handle_) {
            read_handle_ = post_fd_read_callback(fd_, &WireConn::read_cb, this);
        }
    }
}

bool WireConn::send_message(const Message &message) {
    return queue_frame(qxwire::encode_message_frame(message));
}

bool WireConn::send_control(const qxwire::Control &control) {
    return queue(qxwire::encode_control(control));
}

bool WireConn::queue(const DataUnit &body) {
    if (fd_ < 0 || body.empty()) {
        return false;
    }
    return queue_frame(qxwire::make_frame(body));
}

bool WireConn::queue_frame(const DataUnit &frame) {
    return send_frame(frame.data(), frame.length());
}

// True means the frame was accepted into the queue, not that it has reached the peer. The bytes
// are copied, so the caller's buffer is free again on return.
bool WireConn::send_frame(const std::uint8_t *frame, std::size_t length) {
    if (fd_ < 0 || length <= 4) {
        return false;
    }
    if (unsent() + length > max_queued) {
        std::cerr << "qx_mgmtsrv: " << peer_ << ": the peer reads nothing; closing\n";
        shut_down();
        return false;
    }
    // The sent part is erased only when it makes up at least half the buffer: with 600 of 1000
    // bytes sent, 400 are moved. The moving thus never costs more than the sending did.
    if (out_sent_ > 0 && out_sent_ >= out_.size() / 2) {
        out_.erase(0, out_sent_);
        out_sent_ = 0;
    }
    out_.append(reinterpret_cast<const char *>(frame), length);
    account_queued();
    // Once the hold limit is reached the frame is written at once, even under a hold.
    if (hold_depth > 0 && unsent() < hold_limit) {
        if (!held_) {
            held_ = true;
            held_conns().push_back(this);
        }
        return true;
    }
    flush();
    return true;
}

void WireConn::flush() {
    forget_held();
    if (unsent() > 0 && before_write()) {
        before_write()();
    }
    // What is sent is only counted off: erasing the front of a long queue at every send would
    // move all the rest each time.
    while (unsent() > 0 && fd_ >= 0) {
        ssize_t n = ::send(fd_, out_.data() + out_sent_, unsent(), MSG_NOSIGNAL);
        if (n > 0) {
            out_sent_ += static_cast<std::size_t>(n);
            stalled_ms_ = 0;
            continue;
        }
        // The socket is full or the call was interrupted; the rest stays queued and the timer
        // started below tries again.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            break;
        }
        shut_down(); // a broken connection
        break;
    }
    if (unsent() == 0) {
        out_.clear();
        out_sent_ = 0;
    }
    account_queued();
    if (unsent() > 0 && !flush_timer_) {
        flush_timer_ = post_timer(flush_period_ms, flush_period_ms, &WireConn::flush_cb, this);
    } else if (unsent() == 0 && !paused_ && flush_timer_) {
        purge_timer(flush_timer_);
        flush_timer_ = 0;
    }
}

void WireConn::flush_cb(void *client, void * /*data*/) {
    auto *self = static_cast<WireConn *>(client);
    if (self->unsent() > 0) {
        // Adds up timer periods in which bytes were waiting; flush() sets it back to 0 as soon as
        // the socket takes any.
        self->stalled_ms_ += flush_period_ms;
    }
    if (self->stalled_ms_ >= stall_ms) {
        std::cerr << "qx_mgmtsrv: " << self->peer_ << ": no byte taken for 30 s; closing\n";
        self->shut_down();
    }
    self->flush();
    // The queue has shrunk enough, so the frames left in the reader are served now; no new read
    // event would announce them.
    if (self->paused_ && !self->over_queued() && self->fd_ >= 0) {
        bool alive = true;
        self->alive_ = &alive;
        if (self->serve_frames(alive)) {
            self->alive_ = nullptr;
        }
        // Serving may have queued nothing, and then no flush() has stopped the timer, so it is
        // stopped here. `alive` is tested first, as the object may be gone.
        if (alive && self->fd_ >= 0 && !self->paused_ && self->unsent() == 0 &&
            self->flush_timer_) {
            purge_timer(self->flush_timer_);
            self->flush_timer_ = 0;
        }
    }
}

// Blocks the caller, for use outside the normal event flow. Each round is charged 50 ms even if
// poll() returns sooner, so a timeout of 200 allows at most four rounds.
void WireConn::drain(int timeout_ms) {
    while (unsent() > 0 && fd_ >= 0 && timeout_ms > 0) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 50) < 0 && errno != EINTR) {
            break;
        }
        timeout_ms -= 50;
        std::size_t before = unsent();
        flush();
        if (unsent() == before && (p.revents & (POLLERR | POLLHUP))) {
            break;
        }
    }
}

// One deadline covers all connections, so a slow peer does not add its own wait to the others'.
void WireConn::drain_all(const std::vector<WireConn *> &conns, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<pollfd> waiting;
    for (;;) {
        waiting.clear();
        for (WireConn *c : conns) {
            if (c->fd_ >= 0 && c->unsent() > 0) {
                c->flush(); // a peer that hung up fails the send and is shut down
            }
            // Tested again because flush() may have emptied the queue or shut the connection down.
            if (c->fd_ >= 0 && c->unsent() > 0) {
                waiting.push_back({c->fd_, POLLOUT, 0});
            }
        }
        // Rounded up, so a remaining fraction of a millisecond still counts as 1 and not as time
        // run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        if (waiting.empty() || left <= 0) {
            return;
        }
        if (::poll(waiting.data(), waiting.size(), static_cast<int>(std::min<long>(left, 50))) <
                0 &&
            errno != EINTR) {
            return;
        }
    }
}

bool connected_to_itself(int fd) {
    sockaddr_storage self{}, peer{};
    socklen_t self_len = sizeof self, peer_len = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&self), &self_len) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peer_len) != 0 ||
        self.ss_family != peer.ss_family) {
        return false;
    }
    if (self.ss_family == AF_INET) {
        const auto &a = reinterpret_cast<const sockaddr_in &>(self);
        const auto &b = reinterpret_cast<const sockaddr_in &>(peer);
        // Both sides are in network byte order, so they compare without conversion.
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    if (self.ss_family == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(self);
        const auto &b = reinterpret_cast<const sockaddr_in6 &>(peer);
        return a.sin6_port == b.sin6_port &&
               std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    return false;
}

} // namespace mis
