// MessageSAP: a message service access point over one or more wire connections, on the event
// dispatcher, single-threaded.
//
// Two uses: the raw access point of an MIS session (one connection, made by Platform), and a
// daemon's request port (a listener; the MIS connects to it; made by init_mpa). Requests that
// arrive wait in a queue for `receive`; responses are matched to the send that asked for them
// by invoke id; event reports go to the raw-event handler of the session. A reply to a received
// request leaves on the connection that request came on. Frames are delivered in the order they
// came, also to a handler that runs nested dispatcher passes while it handles an earlier one.
#pragma once

#include "vqa/callback.h"
#include "vqa/message.h"
#include "vqa/wire.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class MessageSAP;
class SapImpl;

// What a response callback and a raw-event callback receive as call data: the message stays
// with the access point until receive_response takes it.
struct SapDelivery {
    MessageSAP *sap = nullptr;
    MessagePtr message;
    int conn = -1; // the connection it came on
};

// Built from a callback's call data (ResponseHandle(calldata)).
class ResponseHandle {
public:
    explicit ResponseHandle(void *calldata) : delivery_(static_cast<SapDelivery *>(calldata)) {}
    SapDelivery *delivery() const { return delivery_; }

private:
    SapDelivery *delivery_;
};

class MessageSAP {
public:
    // A slot called as fn(client, data).
    using SlotFn = void (*)(void *client, void *data);
    // The request-port form: fn(sap, client).
    using SapSlotFn = void (*)(MessageSAP *sap, void *client);
    // Internal form of a response callback; call data is a SapDelivery*.
    using ResponseFn = std::function<void(void *calldata)>;

    MessageSAP();
    ~MessageSAP();
    MessageSAP(const MessageSAP &) = delete;
    MessageSAP &operator=(const MessageSAP &) = delete;

    // 1 when the access point took the message (it then owns it and frees it), 0 otherwise
    // (the caller keeps it). The time-out is accepted for the interface; writes are queued.
    int send(Message *message, double timeout);
    // As send; every response with the message's invoke id is handed to `on_response` (its
    // call data a SapDelivery*) until one arrives without the linked mark. When the connection
    // goes away first, the callback gets an error response of type 24 with that invoke id.
    int send(Message *message, const Callback &on_response, double timeout);
    int send(Message *message, ResponseFn on_response, double timeout);

    // Queues a ready frame (length word and body, as encode_message_frame or MessageFrames
    // give) of a message like `model`, that awaits no answer: on the connection the model would
    // be sent on, under the rules of send for the model's type (a reply may wait for the end
    // of a write hold). 1 when taken; 0 when over the frame limit or the connection is gone.
    int send_frame(const Message &model, DataUnit frame);

    // Request port: the next received request; 1 on success, 0 when none waits.
    int receive(Message *&out);
    // The same, also naming the connection the message came on.
    int receive(Message *&out, int &conn);
    int receive(ObjReqMess *&out);
    // The message behind a response or raw-event handle, as a copy the caller owns (each call
    // gives one); the delivered message itself stays with the access point for the callback.
    bool receive_response(const ResponseHandle &handle, Message *&out);

    // The invoke-id counter: next_invoke_id reads it, then adds 1.
    std::int32_t next_invoke_id() { return invoke_counter_++; }
    std::int32_t invoke_counter() const { return invoke_counter_; }

    // Receive slot: called once per arriving request. A non-null client gets fn(client, null)
    // and takes the message with `receive`; a null client gets fn(null, message), which owns it.
    void set_receive_callback(SlotFn fn, void *client);
    void set_receive_callback(SapSlotFn fn, void *client);
    // Detach slot: fn(client, null) when a peer connection goes away.
    void set_detach_callback(SlotFn fn, void *client);

    // Transport, for the protocol-adapter library and Platform.
    // Listens on `port` (0: an ephemeral one) on every local address.
    bool listen(std::uint16_t port, std::string &error);
    // The same on one local IPv4 address ("127.0.0.1"; "0.0.0.0" for every one).
    bool listen(std::uint16_t port, const std::string &bind_address, std::string &error);
    // Admission of the connections the listener accepts: `on_accept` runs for each new one
    // and gives the PDU to send it first (a challenge); until `check` admits one, its frames are at most `max_frame`
    // bytes, it is closed after `timeout_ms`, no more than `max_waiting` such connections are
    // kept, and its PDUs go to `check` alone (false closes it). A connection closed before its
    // admission runs no detach slot and fails no wait.
    struct Gate {
        std::function<qxwire::Control(int conn)> on_accept;
        std::function<bool(const qxwire::Pdu &pdu, int conn)> check;
        std::function<void(int conn)> on_drop; // an unadmitted connection went away
        std::size_t max_frame = qxwire::unauthenticated_max_frame;
        std::size_t max_waiting = 16;
        long timeout_ms = 10000;
    };
    void set_gate(Gate gate);
    std::uint16_t local_port() const;
    // Takes over a connected socket; returns its connection number.
    int attach(int fd);
    // Connects to host:port and attaches the connection: the connection number, or -1 with the
    // reason in `error`. While the connection is being made (at most `timeout_ms`) nested
    // dispatcher passes run.
    int connect(const std::string &host, std::uint16_t port, int timeout_ms, std::string &error);
    // Sends on one connection, whatever the destination address says (1 when taken).
    int send_on(int conn, Message *message, ResponseFn on_response = {});
    // While held, replies and error replies (none that awaits an answer) wait in their
    // connection's queue, up to a bound, so that a series of replies leaves in few writes; the
    // last release writes them. Holds nest. A frame that may not wait writes the held ones
    // before it, in order. A held series that outruns its peer waits for the peer to read (a
    // bounded backlog, the connection dropped after the write stall), rather than queueing the
    // whole series in memory.
    void hold_writes();
    void release_writes();
    class WriteHold {
    public:
        explicit WriteHold(MessageSAP *sap) : sap_(sap) {
            if (sap_)
                sap_->hold_writes();
        }
        ~WriteHold() {
            if (sap_)
                sap_->release_writes();
        }
        WriteHold(const WriteHold &) = delete;
        WriteHold &operator=(const WriteHold &) = delete;

    private:
        MessageSAP *sap_;
    };
    // Connections now open.
    int num_connections() const;
    // The numeric "address:port" of a connection's own end, or of its peer's; empty when it is
    // unknown.
    std::string local_address(int conn) const;
    std::string peer_address(int conn) const;
    // Closes one connection: its waits fail, the detach slot and the closed handler run.
    void close_connection(int conn);
    // Closes every connection (the listener stays).
    void close_connections();
    // Control PDUs of the session; `conn` names the connection.
    using ControlFn = std::function<void(qxwire::Control &&control, int conn)>;
    void set_control_handler(ControlFn fn);
    bool send_control(const qxwire::Control &control, int conn = -1);
    // Event reports (type 0) that arrive; call data is a SapDelivery*. Without a handler they
    // join the request queue.
    void set_event_handler(ResponseFn fn);
    // Called after a connection went away and the detach slot ran.
    void set_closed_handler(std::function<void(int conn, const std::string &why)> fn);

private:
    friend class SapImpl;
    std::unique_ptr<SapImpl> impl_;
    std::int32_t invoke_counter_ = 1;
};
