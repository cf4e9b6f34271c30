// The emulator's logins against a hostile client on the same machine: malformed first messages
// (another login version, another authorization identity, channel binding), unknown users'
// salts across a restart, guessing at speed, and the request-port key kept off the wire.
#include "harness.h"

#include "mis/mis_client.h"
#include "vqa/port_keys.h"
#include "vqa/scram_client.h"
#include "vqa/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gsasl.h>
#include <gtest/gtest.h>

namespace {

using e2e::Emulator;
using e2e::Process;
using e2e::TempDir;

bool send_frame(int fd, const DataUnit& body) {
    DataUnit frame = qxwire::make_frame(body);
    return ::write(fd, frame.data(), frame.length()) == static_cast<ssize_t>(frame.length());
}

// The next PDU and its body; false when the peer closed or nothing came in time.
bool next_pdu(int fd, qxwire::FrameReader& reader, qxwire::Pdu& pdu, DataUnit* raw = nullptr,
              int timeout_ms = 5000) {
    for (;;) {
        DataUnit body;
        std::string error;
        if (reader.next(body, error) == qxwire::FrameReader::Status::frame) {
            if (raw) {
                *raw = body;
            }
            return qxwire::decode_pdu(body.data(), body.length(), pdu, error);
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) {
            return false;
        }
        std::uint8_t buf[65536];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        reader.feed(buf, static_cast<std::size_t>(n));
    }
}

// The next control PDU, passing over event reports.
bool next_control(int fd, qxwire::FrameReader& reader, qxwire::Pdu& pdu, int timeout_ms = 5000) {
    while (next_pdu(fd, reader, pdu, nullptr, timeout_ms)) {
        if (!pdu.is_message()) {
            return true;
        }
    }
    return false;
}

qxwire::LoginRequest login_request(const std::string& user, const std::string& sasl) {
    return qxwire::LoginRequest{qxwire::protocol_version, "e2e", user,
                                "SCRAM-SHA-256",          sasl,  "host"};
}

// The salt the emulator's challenge gives `user`.
std::string salt_of(std::uint16_t port, const std::string& user) {
    int fd = e2e::connect_loopback(port);
    if (fd < 0 || !send_frame(fd, qxwire::encode_control(
                                      login_request(user, "n,,n=" + user + ",r=abcdefgh")))) {
        return "no connection";
    }
    qxwire::FrameReader reader;
    qxwire::Pdu pdu;
    std::string salt = "no challenge";
    if (next_pdu(fd, reader, pdu) && !pdu.is_message()) {
        if (auto* c = std::get_if<qxwire::SaslChallenge>(&pdu.control)) {
            auto at = c->data.find(",s=");
            salt = c->data.substr(at + 3, c->data.find(',', at + 1) - at - 3);
        }
    }
    ::close(fd);
    return salt;
}

// A session of `user` logged in over a raw connection (-1 when refused), and its reader.
int raw_login(std::uint16_t port, const std::string& user, const std::string& password,
              qxwire::FrameReader& reader, std::string* refusal = nullptr) {
    int fd = e2e::connect_loopback(port);
    ScramClient scram;
    std::string first, error, final_message;
    if (fd < 0 || !scram.start(user, password, first, error) ||
        !send_frame(fd, qxwire::encode_control(login_request(user, first)))) {
        return -1;
    }
    qxwire::Pdu pdu;
    auto* challenge = next_pdu(fd, reader, pdu) && !pdu.is_message()
                          ? std::get_if<qxwire::SaslChallenge>(&pdu.control)
                          : nullptr;
    if (challenge && scram.respond(challenge->data, final_message, error) &&
        send_frame(fd, qxwire::encode_control(qxwire::SaslResponse{final_message})) &&
        next_pdu(fd, reader, pdu) && !pdu.is_message()) {
        if (auto* resp = std::get_if<qxwire::LoginResponse>(&pdu.control)) {
            if (resp->ok) {
                return fd;
            }
            if (refusal) {
                *refusal = resp->error_text;
            }
        }
    }
    ::close(fd);
    return -1;
}

class MisLogin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mis->started()) << log(); }
    std::string log() const { return e2e::read_file(dir.file("mgmtsrv.err")); }
    // A login of `user` with `password`; "" when it passed, else the error.
    std::string try_login(const std::string& user, const std::string& password) {
        mis::MisClient c;
        std::string error;
        if (!c.connect("127.0.0.1", mis->port(), error)) {
            return "connect: " + error;
        }
        return c.login("e2e", user, password, error) ? "" : error;
    }
    TempDir dir;
    std::unique_ptr<Emulator> mis = std::make_unique<Emulator>(dir);
};

// First messages the emulator does not speak are refused before any challenge: another login
// version, an authorization identity other than the user, and a channel-binding flag on a wire
// that has no channel.
TEST_F(MisLogin, FirstMessagesOfAnotherExchangeAreRefused) {
    struct Case {
        const char* what;
        std::int32_t version;
        std::string sasl;
    } cases[] = {
        {"login version 1", 1, "n,,n=tester,r=abcdefgh"},
        {"another authorization identity", 2, "n,a=root,n=tester,r=abcdefgh"},
        {"channel binding asked for", 2, "p=tls-unique,,n=tester,r=abcdefgh"},
        {"channel binding believed missing", 2, "y,,n=tester,r=abcdefgh"},
    };
    // Sent together: each refusal waits its second.
    std::vector<int> fds;
    for (const auto& c : cases) {
        int fd = e2e::connect_loopback(mis->port());
        ASSERT_GE(fd, 0);
        auto req = login_request(e2e::test_user, c.sasl);
        req.version = c.version;
        ASSERT_TRUE(send_frame(fd, qxwire::encode_control(req))) << c.what;
        fds.push_back(fd);
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
        qxwire::FrameReader reader;
        qxwire::Pdu pdu;
        ASSERT_TRUE(next_pdu(fds[i], reader, pdu)) << cases[i].what;
        auto* resp = pdu.is_message() ? nullptr : std::get_if<qxwire::LoginResponse>(&pdu.control);
        ASSERT_NE(resp, nullptr) << cases[i].what << ": a challenge came";
        EXPECT_FALSE(resp->ok) << cases[i].what;
        ::close(fds[i]);
    }
    // The authorization identity of the user itself is no other identity.
    int fd = e2e::connect_loopback(mis->port());
    ASSERT_TRUE(send_frame(fd, qxwire::encode_control(login_request(
                                   e2e::test_user, "n,a=tester,n=tester,r=abcdefgh"))));
    qxwire::FrameReader reader;
    qxwire::Pdu pdu;
    ASSERT_TRUE(next_pdu(fd, reader, pdu));
    EXPECT_NE(std::get_if<qxwire::SaslChallenge>(&pdu.control), nullptr);
    ::close(fd);
    EXPECT_EQ(try_login(e2e::test_user, e2e::test_password), "");
}

// An unknown name's salt is made from a secret kept beside the users file: it stays the same
// across a restart, as a real user's does, so the challenge tells no names apart.
TEST_F(MisLogin, UnknownUsersKeepTheirSaltAcrossARestart) {
    std::string nobody = salt_of(mis->port(), "nobody-here");
    std::string tester = salt_of(mis->port(), e2e::test_user);
    ASSERT_EQ(nobody.size(), 24u) << nobody; // 16 bytes in base64, as a real user's
    EXPECT_EQ(salt_of(mis->port(), "nobody-here"), nobody);
    struct stat st {};
    ASSERT_EQ(::stat((mis->users_path() + ".secret").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(mis->stop(), 0);
    // A new emulator on the same users file (whose real users are written anew).
    mis = std::make_unique<Emulator>(dir);
    ASSERT_TRUE(mis->started()) << log();
    EXPECT_EQ(salt_of(mis->port(), "nobody-here"), nobody);
    EXPECT_NE(salt_of(mis->port(), "someone-else"), nobody);
    EXPECT_NE(salt_of(mis->port(), e2e::test_user), tester); // -adduser drew a new one
}

// Guesses at speed, each guesser giving up as soon as its proof is sent: after five failures
// the name is locked from that address, even for the right password, and the lock ends; the
// same name from another address, and other names from this one, are not locked.
TEST_F(MisLogin, FailedLoginsLockTheNameFromTheirAddressForAWhile) {
    for (int i = 0; i < 8; ++i) {
        int fd = e2e::connect_loopback(mis->port());
        ASSERT_GE(fd, 0);
        ScramClient scram;
        std::string first, error, final_message;
        ASSERT_TRUE(scram.start(e2e::test_user, "guess-" + std::to_string(i), first, error));
        ASSERT_TRUE(send_frame(fd, qxwire::encode_control(login_request(e2e::test_user, first))));
        qxwire::FrameReader reader;
        qxwire::Pdu pdu;
        ASSERT_TRUE(next_pdu(fd, reader, pdu)) << i;
        auto* challenge = std::get_if<qxwire::SaslChallenge>(&pdu.control);
        if (challenge && scram.respond(challenge->data, final_message, error)) {
            send_frame(fd, qxwire::encode_control(qxwire::SaslResponse{final_message}));
        }
        ::close(fd);
    }
    // Asked at once, as each refusal is answered a second later: the user from this address is
    // refused before any challenge, the user from 127.0.0.2 and another name from here are not.
    struct Try {
        const char* user;
        std::uint32_t from;
        bool locked;
    };
    const Try tries[] = {{e2e::test_user, 0x7f000001, true},
                         {e2e::test_user, 0x7f000002, false},
                         {"someone", 0x7f000001, false}};
    int fds[3];
    for (int i = 0; i < 3; ++i) {
        fds[i] = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(tries[i].from);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(mis->port());
        ASSERT_EQ(::bind(fds[i], reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        ASSERT_EQ(::connect(fds[i], reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        ASSERT_TRUE(send_frame(
            fds[i], qxwire::encode_control(login_request(
                        tries[i].user, std::string("n,,n=") + tries[i].user + ",r=abcdefgh"))));
    }
    for (int i = 0; i < 3; ++i) {
        qxwire::FrameReader reader;
        qxwire::Pdu pdu;
        ASSERT_TRUE(next_pdu(fds[i], reader, pdu)) << tries[i].user;
        auto* resp = std::get_if<qxwire::LoginResponse>(&pdu.control);
        if (tries[i].locked) {
            ASSERT_NE(resp, nullptr) << tries[i].user << ": a challenge came";
            EXPECT_NE(resp->error_text.find("too many failed logins"), std::string::npos)
                << tries[i].user << ": " << resp->error_text;
        } else {
            EXPECT_NE(std::get_if<qxwire::SaslChallenge>(&pdu.control), nullptr)
                << tries[i].user << " from " << i << ": " << (resp ? resp->error_text : "");
        }
        ::close(fds[i]);
    }
    // The lock ends (a second after the fifth failure; those refused unjudged add nothing).
    std::string result = "never tried";
    for (int i = 0; i < 10 && !result.empty(); ++i) {
        result = try_login(e2e::test_user, e2e::test_password);
    }
    EXPECT_EQ(result, "") << log();
}

// The request-port key of a session never crosses the wire: the client derives it from the
// exchange, it is in none of the bytes the emulator sent, and it is the key the user's stored
// key in the users file gives for that exchange, as the emulator derives it.
TEST_F(MisLogin, ThePortKeyIsDerivedOnBothSidesAndNeverSent) {
    int fd = e2e::connect_loopback(mis->port());
    ASSERT_GE(fd, 0);
    ScramClient scram;
    std::string first, error, final_message;
    ASSERT_TRUE(scram.start(e2e::test_user, e2e::test_password, first, error)) << error;
    ASSERT_TRUE(send_frame(fd, qxwire::encode_control(login_request(e2e::test_user, first))));
    qxwire::FrameReader reader;
    qxwire::Pdu pdu;
    DataUnit raw;
    std::string received;
    ASSERT_TRUE(next_pdu(fd, reader, pdu, &raw));
    received.append(reinterpret_cast<const char*>(raw.data()), raw.length());
    auto* challenge = std::get_if<qxwire::SaslChallenge>(&pdu.control);
    ASSERT_NE(challenge, nullptr);
    const std::string server_first = challenge->data;
    ASSERT_TRUE(scram.respond(server_first, final_message, error)) << error;
    ASSERT_TRUE(send_frame(fd, qxwire::encode_control(qxwire::SaslResponse{final_message})));
    ASSERT_TRUE(next_pdu(fd, reader, pdu, &raw));
    received.append(reinterpret_cast<const char*>(raw.data()), raw.length());
    auto* resp = std::get_if<qxwire::LoginResponse>(&pdu.control);
    ASSERT_NE(resp, nullptr);
    ASSERT_TRUE(resp->ok) << resp->error_text;
    ASSERT_TRUE(scram.verify(resp->sasl_final, error)) << error;
    const std::string key = scram.port_key();
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(received.find(key), std::string::npos);
    EXPECT_FALSE(resp->port_key_id.empty());
    // The users file: "tester:SCRAM-SHA-256$4096$SALT$STOREDKEY$SERVERKEY:Get,Set".
    std::string users = e2e::read_file(mis->users_path());
    auto line = users.substr(users.find(std::string(e2e::test_user) + ":"));
    line = line.substr(0, line.find('\n'));
    auto fields = line.substr(0, line.rfind(':'));
    auto keys = fields.substr(0, fields.rfind('$'));
    std::string stored_b64 = keys.substr(keys.rfind('$') + 1);
    char* stored = nullptr;
    std::size_t stored_length = 0;
    ASSERT_EQ(gsasl_base64_from(stored_b64.data(), stored_b64.size(), &stored, &stored_length),
              GSASL_OK);
    EXPECT_EQ(port_keys::login_port_key(std::string(stored, stored_length), first, server_first,
                                        final_message),
              key);
    gsasl_free(stored);
    ::close(fd);
}

// The emulator with lowered limits: 70 connections, 2 slots of them kept for the daemons'
// users (the account the emulator runs under), 3 sessions a user; or one second of silence.
class MisSessionLimits : public ::testing::Test {
protected:
    explicit MisSessionLimits(std::vector<std::string> args = {"-max-sessions", "70",
                                                               "-daemon-slots", "2",
                                                               "-max-user-sessions", "3"})
        : mis(dir, "testhost", 10, {}, args) {}
    void SetUp() override {
        ASSERT_TRUE(mis.started()) << e2e::read_file(dir.file("mgmtsrv.err"));
        const passwd* pw = ::getpwuid(::getuid());
        ASSERT_NE(pw, nullptr);
        daemon_user = pw->pw_name;
        ASSERT_TRUE(e2e::add_user(mis.users_path(), "other", "pw-other", "Get"));
    }
    void TearDown() override {
        for (int fd : fds) {
            ::close(fd);
        }
    }
    // A session kept open to the end of the test; "" when it logged in, else the refusal.
    std::string open_session(const std::string& user, const std::string& password) {
        qxwire::FrameReader reader;
        std::string refusal = "no answer";
        int fd = raw_login(mis.port(), user, password, reader, &refusal);
        if (fd < 0) {
            return refusal;
        }
        fds.push_back(fd);
        return "";
    }
    TempDir dir;
    Emulator mis;
    std::string daemon_user;
    std::vector<int> fds;
};

// One user cannot take every session: past its own limit it is refused, past the room others
// may take everyone but the daemons' users is, and a daemon logs in still.
TEST_F(MisSessionLimits, UsersAreBoundedAndTheDaemonsKeepTheirSlots) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(open_session(e2e::test_user, e2e::test_password), "") << i;
    }
    EXPECT_NE(open_session(e2e::test_user, e2e::test_password).find("the most one user may hold"),
              std::string::npos);
    // 70 connections less 64 for logins under way and 2 for the daemons: room for 4.
    EXPECT_EQ(open_session("other", "pw-other"), "");
    std::string refusal = open_session("other", "pw-other");
    EXPECT_NE(refusal.find("the most it takes"), std::string::npos) << refusal;
    EXPECT_EQ(open_session(daemon_user, e2e::test_password), "");
    EXPECT_EQ(open_session(daemon_user, e2e::test_password), "");
}

class MisIdleSessions : public MisSessionLimits {
protected:
    MisIdleSessions() : MisSessionLimits({"-idle-timeout", "1"}) {}
};

// A session that sends nothing after its login is closed with a bye after the idle time-out;
// one that keeps asking, and a daemon's, which serves on its port, stay.
TEST_F(MisIdleSessions, SilentSessionsAreClosedAfterTheIdleTimeOut) {
    qxwire::FrameReader silent_reader, busy_reader, daemon_reader;
    int silent = raw_login(mis.port(), e2e::test_user, e2e::test_password, silent_reader);
    int busy = raw_login(mis.port(), e2e::test_user, e2e::test_password, busy_reader);
    int daemon = raw_login(mis.port(), daemon_user, e2e::test_password, daemon_reader);
    ASSERT_GE(silent, 0);
    ASSERT_GE(busy, 0);
    ASSERT_GE(daemon, 0);
    fds = {silent, busy, daemon};
    // The daemon's session takes no events, so that what reaches it below is a closing.
    ASSERT_TRUE(send_frame(daemon, qxwire::encode_control(qxwire::SetDiscriminator{1, "or:{}"})));
    qxwire::Pdu result;
    ASSERT_TRUE(next_control(daemon, daemon_reader, result));
    ASSERT_TRUE(std::get<qxwire::Result>(result.control).ok);
    auto started = std::chrono::steady_clock::now();
    // The busy one asks four times in 1.6 s.
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ASSERT_TRUE(send_frame(busy, qxwire::encode_control(qxwire::FeaturesRequest{i})));
        qxwire::Pdu pdu;
        ASSERT_TRUE(next_control(busy, busy_reader, pdu)) << "the busy session was closed at " << i;
        EXPECT_NE(std::get_if<qxwire::FeaturesResponse>(&pdu.control), nullptr);
    }
    qxwire::Pdu pdu;
    ASSERT_TRUE(next_control(silent, silent_reader, pdu));
    auto* bye = std::get_if<qxwire::Bye>(&pdu.control);
    ASSERT_NE(bye, nullptr);
    EXPECT_NE(bye->reason.find("idle"), std::string::npos) << bye->reason;
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_FALSE(next_pdu(silent, silent_reader, pdu, nullptr, 2000)); // then closed
    // By now the daemon's session has been silent for well over the time-out: it stays.
    pollfd p{daemon, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

// A listener that sends nothing after its login but receives events is not idle: it stays
// while events reach it, well past the time-out.
TEST_F(MisIdleSessions, AListenerThatReceivesEventsIsNotIdle) {
    qxwire::FrameReader reader;
    int listener = raw_login(mis.port(), e2e::test_user, e2e::test_password, reader);
    ASSERT_GE(listener, 0);
    fds = {listener};
    auto started = std::chrono::steady_clock::now();
    int events = 0;
    for (int i = 0; std::chrono::steady_clock::now() - started < std::chrono::milliseconds(3000);
         ++i) {
        std::string out;
        ASSERT_EQ(mis.misctl({"create", "logId=" + std::to_string(100 + i), "log"}, &out), 0)
            << out;
        // What the create and the tool's own session made reach the listener; no bye among them.
        qxwire::Pdu pdu;
        while (next_pdu(listener, reader, pdu, nullptr, 100)) {
            ASSERT_TRUE(pdu.is_message())
                << "closed after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - started)
                       .count()
                << " ms with " << events << " events";
            ++events;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_GT(events, 5);
}

class MisDefaultLimits : public MisSessionLimits {
protected:
    MisDefaultLimits() : MisSessionLimits({}) {}
};

// One Get-only user tries 2,000 sessions at the default limits, each try leaving as soon as
// its proof is sent: it holds 64, and everyone else, the daemons included, still logs in.
TEST_F(MisDefaultLimits, TwoThousandSessionsOfOneUserLockNobodyOut) {
    std::vector<int> held;
    for (int i = 0; i < 2000; ++i) {
        int fd = e2e::connect_loopback(mis.port());
        ASSERT_GE(fd, 0) << i;
        ScramClient scram;
        std::string first, error, final_message;
        ASSERT_TRUE(scram.start("other", "pw-other", first, error));
        ASSERT_TRUE(send_frame(fd, qxwire::encode_control(login_request("other", first))));
        qxwire::FrameReader reader;
        qxwire::Pdu pdu;
        auto* challenge = next_pdu(fd, reader, pdu) && !pdu.is_message()
                              ? std::get_if<qxwire::SaslChallenge>(&pdu.control)
                              : nullptr;
        ASSERT_NE(challenge, nullptr) << i;
        ASSERT_TRUE(scram.respond(challenge->data, final_message, error));
        ASSERT_TRUE(send_frame(fd, qxwire::encode_control(qxwire::SaslResponse{final_message})));
        if (held.size() < 64) {
            held.push_back(fd); // logged in: kept
        } else {
            ::close(fd);
        }
    }
    EXPECT_EQ(open_session(daemon_user, e2e::test_password), "");
    EXPECT_EQ(open_session(e2e::test_user, e2e::test_password), "");
    std::string refusal = open_session("other", "pw-other");
    EXPECT_NE(refusal.find("64 sessions"), std::string::npos) << refusal;
    std::string status = e2e::read_file("/proc/" + std::to_string(mis.process().pid()) + "/status");
    auto at = status.find("VmRSS:");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(std::atol(status.c_str() + at + 6), 100 * 1024);
    for (int fd : held) {
        ::close(fd);
    }
}

// Sessions that each hold most of a 16 MiB frame: beyond the bound on all partial frames (64
// MiB), the one begun first is closed, the emulator stays small, and others still log in.
TEST(MisPartialFrames, TheOldestPartialFrameIsClosedToKeepTheBound) {
    TempDir dir;
    Emulator mis(dir);
    ASSERT_TRUE(mis.started());
    const std::size_t frame = 16u << 20, sent = 15u << 20;
    std::vector<int> fds;
    std::string body(sent, 'x');
    for (int i = 0; i < 20; ++i) {
        qxwire::FrameReader reader;
        int fd = raw_login(mis.port(), e2e::test_user, e2e::test_password, reader);
        ASSERT_GE(fd, 0) << i;
        std::uint8_t head[4] = {
            static_cast<std::uint8_t>(frame >> 24), static_cast<std::uint8_t>(frame >> 16),
            static_cast<std::uint8_t>(frame >> 8), static_cast<std::uint8_t>(frame)};
        ASSERT_EQ(::send(fd, head, 4, MSG_NOSIGNAL), 4);
        // More than the socket buffers take: the emulator has begun reading it on return.
        for (std::size_t off = 0; off < body.size();) {
            ssize_t n = ::send(fd, body.data() + off, body.size() - off, MSG_NOSIGNAL);
            if (n <= 0) {
                break; // closed to make room
            }
            off += static_cast<std::size_t>(n);
        }
        fds.push_back(fd);
    }
    // The last is kept; the first was closed.
    qxwire::FrameReader r;
    qxwire::Pdu pdu;
    while (next_pdu(fds.front(), r, pdu, nullptr, 10000)) {
    } // events of the later logins, then the end
    pollfd gone{fds.front(), POLLIN, 0};
    EXPECT_EQ(::poll(&gone, 1, 0), 1);
    EXPECT_NE(e2e::read_file(dir.file("mgmtsrv.err")).find("over the limit"), std::string::npos);
    // The newest is open still: the deletions of the closed sessions' instances reach it.
    qxwire::FrameReader last;
    while (next_pdu(fds.back(), last, pdu, nullptr, 300)) {
    }
    pollfd p{fds.back(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    std::string status = e2e::read_file("/proc/" + std::to_string(mis.process().pid()) + "/status");
    auto at = status.find("VmRSS:");
    ASSERT_NE(at, std::string::npos);
    long rss_kb = std::atol(status.c_str() + at + 6);
    EXPECT_LT(rss_kb, 100 * 1024) << "VmRSS " << rss_kb << " kB";
    qxwire::FrameReader reader;
    int other = raw_login(mis.port(), e2e::test_user, e2e::test_password, reader);
    EXPECT_GE(other, 0);
    ::close(other);
    for (int fd : fds) {
        ::close(fd);
    }
}

} // namespace
