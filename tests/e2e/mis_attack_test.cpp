// The emulator against users who load it on purpose: sessions that ask and never read, floods
// of logins that never end, failed logins meant to lock others out, wide discriminators, and
// entries that point its logins elsewhere. After each, the emulator's memory stays bounded and
// another user and a daemon still log in.
#include "harness.h"

#include "meta/meta_repository.h"
#include "mis/cmis_message.h"
#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "vqa/dn_text.h"
#include "vqa/scram_client.h"
#include "vqa/wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::Emulator;
using e2e::TempDir;

// The largest resident set of a process so far, in MiB (VmHWM).
long peak_mib(pid_t pid) {
    const std::string status = e2e::read_file("/proc/" + std::to_string(pid) + "/status");
    auto at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::stol(status.substr(at + 6)) / 1024;
}

std::string daemon_user() {
    const passwd *pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "root";
}

// A login and a get of the MIS's own subsystem, as `user` (the test password); the error when
// either fails, and how long both took. `slow_ms`: the client answers the challenge that much
// later, as one over a slow link does.
std::string login_and_get(std::uint16_t port, const std::string &user, long &took_ms,
                          int slow_ms = 0) {
    auto start = std::chrono::steady_clock::now();
    mis::MisClient c;
    std::string error;
    auto slow_link = [slow_ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(slow_ms));
    };
    if (!c.connect("127.0.0.1", port, error) ||
        !c.login("e2e", user, e2e::test_password, error, slow_link)) {
        return "login: " + error;
    }
    MessagePtr get(Message::new_message(GET_REQ));
    get->set_oi(fdn2oi("subsystemId=\"QX-MIS\""));
    get->set_oc(mis::oc_value(mis::any_class_oid));
    std::vector<MessagePtr> replies;
    if (!c.request(*get, replies, error, 10000) || replies.empty() ||
        replies[0]->type() != GET_RES) {
        return "get: " + error +
               (replies.empty() ? "" : " type " + std::to_string(replies[0]->type()));
    }
    took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    return {};
}

// A connection to the emulator from a loopback address of its own (127.0.0.1 when 0x7f000001).
int connect_from(std::uint32_t from_address, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(from_address);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A login of `user` with a wrong password, given up once its proof is sent.
void fail_login(std::uint16_t port, std::uint32_t from, const std::string &user) {
    int fd = connect_from(from, port);
    ASSERT_GE(fd, 0);
    ScramClient scram;
    std::string first, error, final_message;
    ASSERT_TRUE(scram.start(user, "a-wrong-guess", first, error)) << error;
    qxwire::LoginRequest req;
    req.application = "e2e";
    req.user = user;
    req.sasl = first;
    DataUnit frame = qxwire::make_frame(qxwire::encode_control(req));
    ASSERT_GT(::write(fd, frame.data(), frame.length()), 0);
    qxwire::FrameReader reader;
    for (;;) {
        DataUnit body;
        if (reader.next(body, error) == qxwire::FrameReader::Status::frame) {
            qxwire::Pdu pdu;
            ASSERT_TRUE(qxwire::decode_pdu(body.data(), body.length(), pdu, error)) << error;
            auto *challenge = std::get_if<qxwire::SaslChallenge>(&pdu.control);
            if (challenge && scram.respond(challenge->data, final_message, error)) {
                frame = qxwire::make_frame(
                    qxwire::encode_control(qxwire::SaslResponse{final_message}));
                ASSERT_GT(::write(fd, frame.data(), frame.length()), 0);
            }
            break;
        }
        pollfd p{fd, POLLIN, 0};
        std::uint8_t buf[4096];
        ssize_t n = ::poll(&p, 1, 5000) == 1 ? ::read(fd, buf, sizeof buf) : -1;
        ASSERT_GT(n, 0) << "no challenge for " << user;
        reader.feed(buf, static_cast<std::size_t>(n));
    }
    // Judged before the close is seen: the answer would come a second later.
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

class MisAttack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mis.started()) << e2e::read_file(dir.file("mgmtsrv.err"));
        mis::names::load_metadata(repo, nullptr);
        dn_set_local_system("testhost");
    }
    void TearDown() override {
        if (mis.process().running()) {
            EXPECT_EQ(mis.stop(), 0) << "signal " << mis.process().term_signal() << "\n"
                                     << e2e::read_file(dir.file("mgmtsrv.err"));
        }
    }
    // Another user and a daemon log in and are answered while the attack goes on.
    void others_still_served(const char *during) {
        for (const std::string &user : {std::string(e2e::test_user), daemon_user()}) {
            long took = 0;
            std::string error = login_and_get(mis.port(), user, took);
            EXPECT_EQ(error, "") << user << " during " << during;
            std::printf("[ figure ] %s: %s logged in and was answered in %ld ms\n", during,
                        user.c_str(), took);
        }
    }
    void memory_bounded(const char *during) {
        long peak = peak_mib(mis.process().pid());
        std::printf("[ figure ] %s: the emulator's peak resident set %ld MiB\n", during, peak);
        EXPECT_LT(peak, 200) << during;
        EXPECT_TRUE(mis.process().alive()) << e2e::read_file(dir.file("mgmtsrv.err"));
    }
    TempDir dir;
    Emulator mis{dir};
    meta::MetaRepository repo;
};

// Sessions of one user that send subtree gets without reading their replies: each holds what
// one request answers, the emulator's memory stays bounded, and others are served meanwhile.
TEST_F(MisAttack, SessionsThatAskWithoutReadingHoldOneRequestsReplies) {
    ASSERT_TRUE(e2e::add_user(mis.users_path(), "reader", "pw-reader", "Get"));
    MessagePtr get(Message::new_message(GET_REQ));
    get->set_oi(fdn2oi("/"));
    get->set_oc(mis::oc_value(mis::any_class_oid));
    get->set_form(FORM_SCOPED);
    get->set_scope(MessScope(mis::SCOPE_SUBTREE, 0));
    get->set_invoke_id(1);
    const DataUnit frame = qxwire::encode_message_frame(*get);
    {
        mis::MisClient probe;
        std::string error;
        ASSERT_TRUE(probe.connect("127.0.0.1", mis.port(), error)) << error;
        ASSERT_TRUE(probe.login("e2e", "reader", "pw-reader", error)) << error;
        std::vector<MessagePtr> replies;
        ASSERT_TRUE(probe.request(*get, replies, error)) << error;
        ASSERT_GT(replies.size(), 5u) << "the subtree get answers little";
    }
    std::vector<std::unique_ptr<mis::MisClient>> readers;
    for (int i = 0; i < 64; ++i) {
        auto c = std::make_unique<mis::MisClient>();
        std::string error;
        ASSERT_TRUE(c->connect("127.0.0.1", mis.port(), error)) << error;
        int small = 4096;
        ::setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(c->login("e2e", "reader", "pw-reader", error)) << i << ": " << error;
        ::fcntl(c->fd(), F_SETFL, ::fcntl(c->fd(), F_GETFL) | O_NONBLOCK);
        readers.push_back(std::move(c));
    }
    // As many requests as the sockets take, again and again, for a few seconds.
    e2e::Deadline pressure(6000);
    while (!pressure.passed()) {
        bool took = false;
        for (auto &c : readers) {
            for (int n = 0; n < 64; ++n) {
                if (::send(c->fd(), frame.data(), frame.length(), MSG_NOSIGNAL) <= 0) {
                    break;
                }
                took = true;
            }
        }
        if (!took) {
            pollfd p{readers.front()->fd(), POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
    }
    others_still_served("64 sessions that do not read");
    memory_bounded("64 sessions that do not read");
    // Stopped as half the readers go with their requests unserved and the rest still read
    // nothing: the emulator serves none of them and ends within its drain's budget.
    readers.resize(readers.size() / 2);
    EXPECT_EQ(mis.process().stop(6000), 0)
        << "signal " << mis.process().term_signal() << "\n"
        << e2e::read_file(dir.file("mgmtsrv.err"));
    EXPECT_NE(e2e::read_file(dir.file("mgmtsrv.err")).find("qx_mgmtsrv: stopping"),
              std::string::npos);
}

// Connections from 127.0.0.11, each sending the login request of a made-up name and nothing
// more, as fast as four flooders can: they push out only each other, and the managers' and the
// daemons' logins from 127.0.0.1 pass meanwhile, even over a slow link.
TEST_F(MisAttack, APreLoginFloodFromOneAddressKeepsNobodyElseOut) {
    qxwire::LoginRequest req;
    req.application = "e2e";
    req.user = "nobody-here";
    req.sasl = "n,,n=nobody-here,r=abcdefgh";
    const DataUnit frame = qxwire::make_frame(qxwire::encode_control(req));
    std::atomic<bool> stop{false};
    std::atomic<long> opened{0};
    auto flood = [&] {
        std::vector<int> held;
        while (!stop) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{}, to{};
            from.sin_family = to.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7f00000b); // 127.0.0.11
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(mis.port());
            if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
                ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 ||
                ::send(fd, frame.data(), frame.length(), MSG_NOSIGNAL) <= 0) {
                ::close(fd);
                continue;
            }
            ++opened;
            held.push_back(fd);
            if (held.size() > 200) {
                ::close(held.front());
                held.erase(held.begin());
            }
        }
        for (int fd : held) {
            ::close(fd);
        }
    };
    std::vector<std::thread> flooders;
    for (int i = 0; i < 4; ++i) {
        flooders.emplace_back(flood);
    }
    e2e::Deadline started(10000);
    while (opened < 2000 && !started.passed()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int passed = 0;
    for (int i = 0; i < 9; ++i) {
        long took = 0;
        std::string user = i < 4 ? std::string(e2e::test_user) : daemon_user();
        std::string error = login_and_get(mis.port(), user, took, 300);
        EXPECT_EQ(error, "") << user << " during the flood";
        passed += error.empty();
    }
    stop = true;
    for (auto &t : flooders) {
        t.join();
    }
    std::printf("[ figure ] pre-login flood: %ld connections opened, %d of 9 logins passed\n",
                opened.load(), passed);
    memory_bounded("a pre-login flood");
}

// A stranger on this machine fails logins of made-up names and of the daemons' user, from
// 127.0.0.1 and from elsewhere: no other user is locked out of 127.0.0.1, and the daemons' user
// logging in from a process of the emulator's own account is locked by nobody.
TEST_F(MisAttack, AStrangersFailedLoginsLockNobodyElseOut) {
    for (int i = 0; i < 8; ++i) {
        fail_login(mis.port(), 0x7f000001, "made-up-" + std::to_string(i));
        fail_login(mis.port(), 0x7f000001, daemon_user());
        fail_login(mis.port(), 0x7f000003, daemon_user());
    }
    others_still_served("a stranger's failed logins");
    memory_bounded("a stranger's failed logins");
}

// An and of `count` equality items on agentId, as discriminator text; `value` the first's value.
std::string wide_discriminator(int count, const std::string &value = "v0") {
    std::string text = "and:{";
    for (int i = 0; i < count; ++i) {
        text += i ? ", " : "";
        text += "item:equality:{agentId, \"" + (i ? "v" + std::to_string(i) : value) + "\"}";
    }
    return text + "}";
}

// Discriminators of Get users past the bounds of a filter (100,000 items, a 60,000-byte value)
// are refused, one within them is taken, and events still reach a listener while 20 sessions
// try the wide ones.
TEST_F(MisAttack, DiscriminatorsPastAFiltersBoundsAreRefused) {
    ASSERT_TRUE(e2e::add_user(mis.users_path(), "reader", "pw-reader", "Get"));
    const std::string wide = wide_discriminator(100000);
    struct Case {
        const char *what;
        std::string text;
        bool taken;
    };
    const Case cases[] = {
        {"4,000 items", wide_discriminator(4000), true},
        {"100,000 items", wide, false},
        {"a 60,000-byte value", wide_discriminator(2, std::string(60000, 'x')), false},
    };
    for (const Case &c : cases) {
        mis::MisClient session;
        std::string error;
        ASSERT_TRUE(session.connect("127.0.0.1", mis.port(), error)) << error;
        ASSERT_TRUE(session.login("e2e", "reader", "pw-reader", error)) << error;
        EXPECT_EQ(session.set_discriminator(c.text, error), c.taken) << c.what << ": " << error;
    }
    std::vector<std::unique_ptr<mis::MisClient>> wide_sessions;
    for (int i = 0; i < 20; ++i) {
        auto c = std::make_unique<mis::MisClient>();
        std::string error;
        ASSERT_TRUE(c->connect("127.0.0.1", mis.port(), error)) << error;
        ASSERT_TRUE(c->login("e2e", "reader", "pw-reader", error)) << error;
        EXPECT_FALSE(c->set_discriminator(wide, error, 30000)) << i;
        wide_sessions.push_back(std::move(c));
    }
    e2e::Process events = mis.start_misctl({"listen"});
    ASSERT_TRUE(events.wait_for("listening"));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        std::string out;
        ASSERT_EQ(mis.misctl({"create", "logId=" + std::to_string(70 + i), "log"}, &out), 0)
            << out;
    }
    std::printf("[ figure ] 10 creates beside 20 refused wide discriminators: %ld ms\n",
                static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()));
    EXPECT_TRUE(events.wait_for("logId=number:79"));
    others_still_served("20 sessions with wide discriminators");
    memory_bounded("20 sessions with wide discriminators");
}

// An RPC agent's write community, like an SNMP proxy's, is given by no get, scoped get, filter
// or notification, to a Get user or another.
TEST_F(MisAttack, NoReaderLearnsAnRpcAgentsWriteCommunity) {
    const std::string agent = "agentTableType=\"RPC\"/agentId=\"r1\"";
    const e2e::MisctlUser reader(mis, "reader", "pw-reader");
    ASSERT_TRUE(reader.add("Get"));
    e2e::Process events = mis.start_misctl({"listen"});
    ASSERT_TRUE(events.wait_for("listening"));
    std::string out;
    ASSERT_EQ(mis.misctl({"create", agent, "\"RPC Agent - agent table\":rpcAgent",
                          "setCommunityString=\"s3cret-rpc\""},
                         &out),
              0)
        << out;
    ASSERT_EQ(mis.misctl({"set", agent, "setCommunityString=\"s3cret-rpc2\""}, &out), 0) << out;
    std::string seen;
    EXPECT_TRUE(events.wait_for("getCommunityString", &seen));
    EXPECT_EQ(seen.find("s3cret-rpc"), std::string::npos) << seen;
    const std::vector<std::vector<std::string>> reads{
        {"get", agent},
        {"-scope", "1", "1", "get", "agentTableType=\"RPC\""},
    };
    for (const auto &args : reads) {
        EXPECT_EQ(reader.misctl(args, &out), 0) << out;
        EXPECT_NE(out.find("getCommunityString"), std::string::npos) << out;
        EXPECT_EQ(out.find("s3cret-rpc"), std::string::npos) << out;
        EXPECT_EQ(mis.misctl(args, &out), 0) << out;
        EXPECT_EQ(out.find("s3cret-rpc"), std::string::npos) << "a Set user\n" << out;
    }
    // Nor can a filter test it: the right guess selects nothing.
    EXPECT_EQ(reader.misctl({"-scope", "1", "1", "-filter",
                             "item:equality:{setCommunityString, \"s3cret-rpc2\"}", "get",
                             "agentTableType=\"RPC\""},
                            &out),
              0)
        << out;
    EXPECT_EQ(out.find("agentId"), std::string::npos) << out;
    events.stop();
    EXPECT_EQ(events.recent_output().find("s3cret-rpc"), std::string::npos);
}

// A fake MIS that takes qx_misctl's login and answers it with `reply` (nothing when empty),
// then holds the connection: the tool gives up within its -timeout, and takes no frame larger
// than the MIS takes before a login.
TEST(MisctlLogin, AFakeMisHoldsTheToolNoLongerThanItsTimeOutNorFeedsItBigFrames) {
    struct Case {
        const char *what;
        std::string reply;
        const char *says;
    };
    std::string big = "\x00\xff\xff\xf0";
    big += std::string(60000, 'x');
    const Case cases[] = {{"a silent MIS", "", "no answer in time"},
                          {"a 16 MiB frame", big, "frame"}};
    for (const Case &c : cases) {
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listener, 4), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        TempDir dir;
        e2e::Process tool({e2e::misctl_path(), "-port", std::to_string(ntohs(addr.sin_port)),
                           "-user", "someone", "-timeout", "2", "get", "subsystemId=\"QX-MIS\""},
                          {{"QX_MIS_PASSWORD", "pw"}, {"QX_MIS_DEFAULT_HOST", "127.0.0.1"},
                           {"QX_RUNTIME", dir.path()}},
                          dir.file("misctl.err"));
        pollfd p{listener, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1) << c.what;
        int conn = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(conn, 0);
        if (!c.reply.empty()) {
            ::send(conn, c.reply.data(), c.reply.size(), MSG_NOSIGNAL);
        }
        EXPECT_EQ(tool.finish(nullptr, 10000), 3) << c.what << ": not ended in time";
        const std::string err = e2e::read_file(dir.file("misctl.err"));
        EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
        ::close(conn);
        ::close(listener);
    }
}

// The emulator and the tool, which hold keys, passwords and communities, write no core file.
TEST_F(MisAttack, ProcessesWithSecretsWriteNoCoreFile) {
    e2e::Process listener = mis.start_misctl({"listen"});
    ASSERT_TRUE(listener.wait_for("listening"));
    for (pid_t pid : {mis.process().pid(), listener.pid()}) {
        const std::string limits = e2e::read_file("/proc/" + std::to_string(pid) + "/limits");
        auto at = limits.find("Max core file size");
        ASSERT_NE(at, std::string::npos) << limits;
        const std::string line = limits.substr(at, limits.find('\n', at) - at);
        EXPECT_NE(line.find(" 0                    0"), std::string::npos) << pid << ": " << line;
    }
}

} // namespace
