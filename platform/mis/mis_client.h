// A blocking client of the emulator for its command-line tool, test adapters and benchmarks:
// one session, requests answered in order, events kept aside until asked for.
#pragma once

#include "vqa/message.h"
#include "vqa/wire.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace mis {

class MisClient {
public:
    MisClient() = default;
    ~MisClient();
    MisClient(const MisClient &) = delete;
    MisClient &operator=(const MisClient &) = delete;

    bool connect(const std::string &host, std::uint16_t port, std::string &error);
    // False with the MIS's refusal text (or what went wrong) in `error`. `meanwhile`, when
    // given, runs once the first message is sent, while the MIS works on its answer.
    bool login(const std::string &application, const std::string &user, const std::string &password,
               std::string &error, const std::function<void()> &meanwhile = {});
    const qxwire::LoginResponse &login_response() const { return login_; }
    // How long the whole login may wait for the MIS (30 s unless set).
    void set_login_timeout(int timeout_ms) { login_timeout_ms_ = timeout_ms; }
    std::string property(const std::string &name) const;

    bool features(std::vector<std::string> &out, std::string &error, int timeout_ms = 10000);
    bool set_discriminator(const std::string &filter_text, std::string &error,
                           int timeout_ms = 10000);

    bool send(const Message &message);
    bool send_control(const qxwire::Control &control);
    // Sends `request` under a fresh invoke id and collects its replies up to the one without
    // the linked mark. Events that arrive meanwhile are kept for next_event. It fails when
    // `timeout_ms` pass without a reply to it, counted from the request or its last reply.
    bool request(Message &request, std::vector<MessagePtr> &replies, std::string &error,
                 int timeout_ms = 30000);
    // The next event report; false on time-out, on close (`error` then holds "DISCONNECTED"
    // when the MIS said so) or on a malformed frame.
    bool next_event(MessagePtr &event, std::string &error, int timeout_ms);
    // Forgets the events received so far (those that came before a discriminator took hold).
    void discard_events() { events_.clear(); }
    // The next PDU of any kind.
    bool next_pdu(qxwire::Pdu &out, std::string &error, int timeout_ms);

    std::int32_t next_invoke_id() { return invoke_++; }
    int fd() const { return fd_; }
    void close();

private:
    bool write_all(const DataUnit &frame);
    // Sends a control request under `id` and waits for the `Answer` that carries that id;
    // events that arrive meanwhile are kept for next_event, other PDUs are passed over.
    template <class Answer>
    bool control_exchange(const qxwire::Control &request, std::int32_t id, Answer &answer,
                          std::string &error, int timeout_ms);

    int fd_ = -1;
    qxwire::FrameReader reader_;
    qxwire::LoginResponse login_;
    std::deque<MessagePtr> events_;
    std::int32_t invoke_ = 1;
    std::int32_t control_id_ = 1;
    int login_timeout_ms_ = 30000;
};

} // namespace mis
