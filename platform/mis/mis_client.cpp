// The blocking client of the emulator.
#include "mis/mis_client.h"

#include "vqa/port_keys.h"
#include "vqa/scram_client.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace mis {

namespace {
// Talks to the MIS over one blocking socket: frames go out through write_all, and next_pdu is the
// single place that reads, buffering bytes in reader_ until a whole frame is there. login must
// follow connect and raises the frame limit once the server has proven itself. The calls that wait
// for an answer loop over next_pdu and put events that arrive meanwhile into events_, which
// next_event empties first. Time limits are counted on the steady clock, which a change of the
// system time does not move.
long now_ms() {
    using namespace std::chrono;
    return static_cast<long>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

MisClient::~MisClient() {
    close();
}

// May be called again at any time, as fd_ becomes -1. Events already queued and bytes in reader_
// stay, so they can still be fetched afterwards.
void MisClient::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool MisClient::connect(const std::string &host, std::uint16_t port, std::string &error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        error = host + ": " + ::gai_strerror(rc);
        return false;
    }
    // Tries the addresses in the resolver's order until one connects. An earlier failure leaves
    // its text in error even when a later address works, so the return value decides.
    for (addrinfo *ai = found; ai && fd_ < 0; ai = ai->ai_next) {
        fd_ = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, 0);
        if (fd_ >= 0 && ::connect(fd_, ai->ai_addr, ai->ai_addrlen) != 0) {
            error = host + ":" + service + ": " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) {
        return false;
    }
    // Small requests leave at once instead of waiting for the acknowledgement of earlier data.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

bool MisClient::write_all(const DataUnit &frame) {
    std::size_t done = 0;
    while (done < frame.length()) {
        // The kernel may take just a part: of 100000 bytes it might accept 60000, and the next
        // round sends the rest from there. MSG_NOSIGNAL turns a closed connection into an error
        // instead of a SIGPIPE.
        ssize_t n = ::send(fd_, frame.data() + done, frame.length() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool MisClient::send(const Message &message) {
    return fd_ >= 0 && write_all(qxwire::make_frame(qxwire::encode_message(message)));
}

bool MisClient::send_control(const qxwire::Control &control) {
    return fd_ >= 0 && write_all(qxwire::make_frame(qxwire::encode_control(control)));
}

// The deadline is fixed once, so interrupted calls and frames that come in pieces do not extend
// it.
bool MisClient::next_pdu(qxwire::Pdu &out, std::string &error, int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        DataUnit body;
        // The buffer is asked before the socket: one read may bring several frames, and poll would
        // wait for bytes that are already here.
        auto status = reader_.next(body, error);
        if (status == qxwire::FrameReader::Status::error) {
            return false;
        }
        if (status == qxwire::FrameReader::Status::frame) {
            return qxwire::decode_pdu(body.data(), body.length(), out, error);
        }
        if (fd_ < 0) {
            error = "not connected";
            return false;
        }
        long left = deadline - now_ms();
        if (left <= 0) {
            error = "no answer in time";
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // When poll runs out of time the loop goes round once more, and the check of left above
        // reports it.
        if (r <= 0) {
            continue;
        }
        std::uint8_t buf[65536];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            error = n == 0 ? "connection closed by the MIS" : std::strerror(errno);
            close();
            return false;
        }
        // A frame may take many rounds: one of 200000 bytes needs at least four reads of 65536.
        reader_.feed(buf, static_cast<std::size_t>(n));
    }
}

bool MisClient::login(const std::string &application, const std::string &user,
                      const std::string &password, std::string &error,
                      const std::function<void()> &meanwhile) {
    // The last byte is kept out of gethostname's reach and stays zero, since a name that was cut
    // may come without a terminator.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    ScramClient scram;
    qxwire::LoginRequest req;
    req.application = application;
    req.user = user;
    req.mechanism = ScramClient::mechanism;
    req.client_host = host;
    if (!scram.start(user, password, req.sasl, error)) {
        return false;
    }
    // Until the MIS has proven itself its frames are small, as a client's are to it.
    reader_.set_max_frame(qxwire::unauthenticated_max_frame);
    if (!send_control(req)) {
        error = "cannot send the login";
        return false;
    }
    // One deadline covers both answers, and the time spent in meanwhile counts against it. left
    // gives at least 1 ms, so an answer that has already arrived is still read after a slow
    // meanwhile.
    const long deadline = now_ms() + login_timeout_ms_;
    auto left = [deadline] { return static_cast<int>(std::max(1L, deadline - now_ms())); };
    // Called once the request is on its way, so the caller's work overlaps with the server's.
    if (meanwhile) {
        meanwhile();
    }
    qxwire::Pdu pdu;
    if (!next_pdu(pdu, error, left())) {
        return false;
    }
    // A server may refuse at once with a LoginResponse; then this step is skipped and pdu goes on
    // to the check below.
    if (auto *challenge =
            pdu.is_message() ? nullptr : std::get_if<qxwire::SaslChallenge>(&pdu.control)) {
        std::string final_message;
        if (!scram.respond(challenge->data, final_message, error)) {
            close();
            return false;
        }
        if (!send_control(qxwire::SaslResponse{final_message})) {
            error = "cannot send the login";
            return false;
        }
        if (!next_pdu(pdu, error, left())) {
            return false;
        }
    }
    auto *resp = pdu.is_message() ? nullptr : std::get_if<qxwire::LoginResponse>(&pdu.control);
    if (!resp) {
        error = "the MIS answered the login with something else";
        close();
        return false;
    }
    if (!resp->ok) {
        error = resp->error_text.empty() ? "login refused" : resp->error_text;
        close();
        return false;
    }
    // The server's word that the login is good is not enough: its own proof must match first.
    // Until then neither the port key nor the properties are kept, and the frame limit stays low.
    if (!scram.verify(resp->sasl_final, error)) {
        close();
        return false;
    }
    port_keys::add(resp->port_key_id, scram.port_key());
    reader_.set_max_frame(qxwire::default_max_frame);
    login_ = *resp;
    return true;
}

// The first match counts. A missing property and an empty one both give an empty string.
std::string MisClient::property(const std::string &name) const {
    for (const auto &[k, v] : login_.properties) {
        if (k == name) {
            return v;
        }
    }
    return {};
}

// Sends a control request and waits for the answer of the given type with the same id. Other
// control answers are dropped, among them a late one to a request that timed out, as its id is
// older.
template <class Answer>
bool MisClient::control_exchange(const qxwire::Control &request, std::int32_t id, Answer &answer,
                                 std::string &error, int timeout_ms) {
    if (!send_control(request)) {
        error = "cannot send";
        return false;
    }
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        qxwire::Pdu pdu;
        if (!next_pdu(pdu, error, static_cast<int>(std::max(1L, deadline - now_ms())))) {
            return false;
        }
        if (pdu.is_message()) {
            // Events are kept for next_event; other messages that arrive meanwhile are dropped.
            if (pdu.message->type() == EVENT_REP) {
                events_.push_back(std::move(pdu.message));
            }
            continue;
        }
        if (auto *a = std::get_if<Answer>(&pdu.control); a && a->request_id == id) {
            answer = std::move(*a);
            return true;
        }
    }
}

bool MisClient::features(std::vector<std::string> &out, std::string &error, int timeout_ms) {
    std::int32_t id = control_id_++;
    qxwire::FeaturesResponse f;
    if (!control_exchange(qxwire::FeaturesRequest{id}, id, f, error, timeout_ms)) {
        return false;
    }
    out = f.features;
    // The server's text is copied on success too, so the return value and not error tells how it
    // went.
    error = f.error_text;
    return f.ok;
}

bool MisClient::set_discriminator(const std::string &filter_text, std::string &error,
                                  int timeout_ms) {
    std::int32_t id = control_id_++;
    qxwire::Result r;
    if (!control_exchange(qxwire::SetDiscriminator{id, filter_text}, id, r, error, timeout_ms)) {
        return false;
    }
    error = r.error_text;
    return r.ok;
}

bool MisClient::request(Message &request, std::vector<MessagePtr> &replies, std::string &error,
                        int timeout_ms) {
    // Overwrites any invoke id the caller had set; the fresh number ties the replies to this
    // request.
    request.set_invoke_id(next_invoke_id());
    if (!send(request)) {
        error = "cannot send the request";
        return false;
    }
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        qxwire::Pdu pdu;
        if (!next_pdu(pdu, error, static_cast<int>(std::max(1L, deadline - now_ms())))) {
            return false;
        }
        if (!pdu.is_message()) {
            if (auto *bye = std::get_if<qxwire::Bye>(&pdu.control)) {
                error = bye->reason;
                close();
                return false;
            }
            continue;
        }
        MessagePtr m = std::move(pdu.message);
        if (m->type() == EVENT_REP) {
            events_.push_back(std::move(m));
            continue;
        }
        // A late reply to an earlier request that timed out carries another id and must not be
        // taken for this one's.
        if (m->invoke_id() != request.invoke_id()) {
            continue;
        }
        // A reply with linked 0 ends the series. On a failure midway, replies keeps those received
        // so far.
        bool last = m->linked() == 0;
        replies.push_back(std::move(m));
        if (last) {
            return true;
        }
        // A long series of linked replies is not cut while it keeps moving: the time-out
        // counts from the last reply.
        deadline = now_ms() + timeout_ms;
    }
}

bool MisClient::next_event(MessagePtr &event, std::string &error, int timeout_ms) {
    // Events put aside while another call waited come first, so their order holds; this works even
    // after the connection is closed.
    if (!events_.empty()) {
        event = std::move(events_.front());
        events_.pop_front();
        return true;
    }
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        qxwire::Pdu pdu;
        if (!next_pdu(pdu, error, static_cast<int>(std::max(1L, deadline - now_ms())))) {
            return false;
        }
        if (pdu.is_message()) {
            if (pdu.message->type() == EVENT_REP) {
                event = std::move(pdu.message);
                return true;
            }
            // A reply found here answers a request nobody waits for any longer, so it is dropped.
            continue;
        }
        if (auto *bye = std::get_if<qxwire::Bye>(&pdu.control)) {
            error = bye->reason;
            close();
            return false;
        }
    }
}

} // namespace mis
