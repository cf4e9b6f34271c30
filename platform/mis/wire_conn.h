// One wire connection of the emulator on the event dispatcher: frames cut from what arrives,
// decoded PDUs handed on, frames queued out without blocking the dispatcher. A malformed,
// truncated or oversized frame closes this connection alone, with the reason logged.
#pragma once

#include "evloop/evloop.h"
#include "vqa/wire.h"

#include <cstdint>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace mis {

class WireConn {
public:
    using PduFn = std::function<void(qxwire::Pdu &&pdu)>;
    using ClosedFn = std::function<void(const std::string &why)>;
    // Offered each frame's body before it is decoded; true when it took the frame. The body is
    // valid during the call only.
    using FrameFn = std::function<bool(const std::uint8_t *body, std::size_t length)>;

    // Takes over a connected socket (made non-blocking here).
    WireConn(int fd, std::string peer, PduFn on_pdu, ClosedFn on_closed);
    ~WireConn();
    WireConn(const WireConn &) = delete;
    WireConn &operator=(const WireConn &) = delete;

    bool open() const { return fd_ >= 0; }
    const std::string &peer() const { return peer_; }

    bool send_message(const Message &message);
    // A whole frame, its length word in front.
    bool send_frame(const std::uint8_t *frame, std::size_t length);
    void set_frame_hook(FrameFn on_frame) { on_frame_ = std::move(on_frame); }
    bool send_control(const qxwire::Control &control);
    // Writes what is queued, waiting at most `timeout_ms` (used when closing on purpose).
    void drain(int timeout_ms);
    // The same for many connections at once, under one budget for all of them: peers that
    // read nothing cost the budget once, not once each.
    static void drain_all(const std::vector<WireConn *> &conns, int timeout_ms);
    // From a signal handler: no connection serves a further frame, so that the pass running
    // ends after the frame in hand and the loop sees its stop, whatever the peers sent.
    static void stop_serving() { stopping_.store(true); }
    // Closes without calling the closed callback.
    void close();
    // The longest frame taken from the peer from now on.
    void set_max_frame(std::size_t max_frame) { reader_.set_max_frame(max_frame); }

    // Runs before queued frames are written, on every connection: what they confirm is made
    // durable first. Empty: nothing runs.
    static void set_before_write(std::function<void()> hook);
    // Runs once the frames of one read are served, before what they made is written.
    static void set_after_serving(std::function<void()> hook);

    // While one lives, the frames connections send wait (up to a limit each) and leave in one
    // write per connection when the last one ends: a series of replies costs one system call.
    class HeldWrites {
    public:
        HeldWrites();
        ~HeldWrites();
        HeldWrites(const HeldWrites &) = delete;
        HeldWrites &operator=(const HeldWrites &) = delete;
    };

    // Bytes queued beyond which a peer that does not read is dropped.
    static constexpr std::size_t max_queued = 64u << 20;
    // While more than this waits to be sent to the peer, its further frames are not served (nor
    // read): a client that asks without reading holds one request's replies, not all of them.
    static constexpr std::size_t pause_queued = 256u << 10;
    // The bytes all connections may have waiting to be sent; beyond them, every connection with
    // bytes of its own waiting pauses the same way, and those with none are served as before.
    static void set_queued_limit(std::size_t bytes) { queued_limit_ = bytes; }
    static std::size_t queued_total() { return queued_total_; }
    // A peer that takes no byte for this long while frames wait is dropped.
    static constexpr long stall_ms = 30000;
    // The memory all connections may hold for frames not yet whole; beyond it, the connection
    // whose partial frame began first is closed, then the next, until the rest fit.
    static void set_partial_limit(std::size_t bytes) { partial_limit_ = bytes; }
    static std::size_t partial_total() { return partial_total_; }

private:
    static void read_cb(void *client, void *data);
    static void flush_cb(void *client, void *data);
    void on_readable();
    // Serves the whole frames the reader holds until none is left or the peer's unsent bytes
    // pause it; then reads again, unless paused. False when this was closed or destroyed.
    bool serve_frames(bool &alive);
    bool over_queued() const;
    std::size_t unsent() const { return out_.size() - out_sent_; }
    // Counts what waits to be sent in queued_total_.
    void account_queued();
    bool queue(const DataUnit &body);
    // The same for a body with its length word in front already.
    bool queue_frame(const DataUnit &frame);
    void flush();
    void fail(const std::string &why);
    // Not closed from inside a send: the reader sees the shut-down socket and reports it.
    void shut_down();
    // The end of serving one read: every connection writes what waited for it.
    static void release_held();
    void forget_held();
    // Counts what the reader holds now; false when this connection was closed to make room.
    bool account_partial();
    void forget_partial();

    int fd_;
    std::string peer_;
    PduFn on_pdu_;
    ClosedFn on_closed_;
    FrameFn on_frame_;
    qxwire::FrameReader reader_;
    std::string out_;
    std::size_t out_sent_ = 0;     // the front of out_ already sent
    std::size_t queued_held_ = 0;  // counted in queued_total_
    bool paused_ = false;          // frames wait in the reader until the peer takes its replies
    bool broken_ = false;          // shut down: nobody takes replies to what the reader holds
    EvHandle read_handle_ = 0;
    TimerHandle flush_timer_ = 0;
    long stalled_ms_ = 0;
    bool *alive_ = nullptr; // set while a callback runs, cleared when this is destroyed
    bool held_ = false;     // frames wait for the end of the frames being served
    std::size_t partial_held_ = 0;  // counted in partial_total_
    std::uint64_t partial_seq_ = 0; // when its partial frame began (0: none)
    static std::size_t partial_limit_;
    static std::size_t partial_total_;
    static std::size_t queued_limit_;
    static std::size_t queued_total_;
    static std::atomic<bool> stopping_;
    static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
};

// A connected socket whose two ends are one address and port: what a connect to a free port of
// the ephemeral range can give when nothing listens there.
bool connected_to_itself(int fd);

} // namespace mis
