// The emulator and a request port against a hostile user on the same machine: requests sent
// straight to a request port, users beyond their features, hijacked routing, forged event and
// alarm-count reports, connections that never log in, log injection, unsafe password files,
// and a capture of the loopback that must not hold the password.
#include "harness.h"

#include "guard/ace_rules.h"
#include "meta/meta_repository.h"
#include "mis/cmis_message.h"
#include "mis/cmis_request.h"
#include "mis/mis_client.h"
#include "mis/mis_names.h"
#include "vqa/dn_text.h"
#include "vqa/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

namespace {

using e2e::Adapter;
using e2e::Emulator;
using e2e::Process;
using e2e::TempDir;

const char* const node1 = "topoNodeDBId=NULL/topoNodeId=1";

void send_frame(int fd, const DataUnit& body) {
    DataUnit frame = qxwire::make_frame(body);
    ASSERT_EQ(::write(fd, frame.data(), frame.length()), static_cast<ssize_t>(frame.length()));
}

// The next PDU on a raw connection; false when the peer closed it or nothing came in time.
bool next_pdu(int fd, qxwire::FrameReader& reader, qxwire::Pdu& pdu, int timeout_ms = 5000) {
    for (;;) {
        DataUnit body;
        std::string error;
        if (reader.next(body, error) == qxwire::FrameReader::Status::frame) {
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

// True when the peer closes the connection within the time, whatever it sends first.
bool closed_by_peer(int fd) {
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    while (::poll(&p, 1, 10000) == 1) {
        if (::read(fd, buf, sizeof buf) <= 0) {
            return true;
        }
    }
    return false;
}

MessagePtr forged_delete_of(const std::string& name, const std::string& user) {
    MessagePtr m(Message::new_message(DELETE_REQ));
    m->set_invoke_id(7);
    m->set_oi(fdn2oi(name));
    m->set_access_control(ace_initiator_value(user, "qx_misctl"));
    return m;
}

class MisSecurity : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mis.started()) << e2e::read_file(dir.file("mgmtsrv.err"));
        mis::names::load_metadata(repo, nullptr);
        dn_set_local_system("testhost");
    }
    void TearDown() override {
        if (mis.process().running()) {
            EXPECT_EQ(mis.stop(), 0) << e2e::read_file(dir.file("mgmtsrv.err"));
        }
    }
    // A session of `user` (added with `features` unless it is the test user).
    void login(mis::MisClient& c, const std::string& user, const std::string& features = "") {
        std::string error;
        if (user != e2e::test_user) {
            ASSERT_TRUE(e2e::add_user(mis.users_path(), user, "pw-" + user, features));
        }
        ASSERT_TRUE(c.connect("127.0.0.1", mis.port(), error)) << error;
        ASSERT_TRUE(
            c.login("e2e", user, user == e2e::test_user ? e2e::test_password : "pw-" + user, error))
            << error;
    }
    // The type of the first reply to `request`.
    static int answer(mis::MisClient& c, Message& request) {
        std::vector<MessagePtr> replies;
        std::string error;
        if (!c.request(request, replies, error) || replies.empty()) {
            return -1;
        }
        return replies[0]->type();
    }
    TempDir dir;
    Emulator mis{dir};
    meta::MetaRepository repo;
};

MessagePtr agent_entry(const std::string& entry, const std::string& served) {
    MessagePtr create(Message::new_message(CREATE_REQ));
    create->set_oc(mis::oc_value(mis::names::cmip_agent_class));
    create->set_oi(fdn2oi("agentTableType=\"CMIP\"/agentId=\"" + entry + "\""));
    Asn1Value dn = fdn2oi(served), dns, attrs;
    dn.retag(TAG_SEQ);
    dns.start_construct(TAG_SET);
    dns.add_component(dn);
    attrs.start_construct(TAG_SET);
    attrs.add_component(mis::attribute_value(mis::names::managed_dns, dns));
    create->set_attr_list(attrs);
    return create;
}

MessagePtr request(MessType type, const std::string& name) {
    MessagePtr m(Message::new_message(type));
    m->set_oi(fdn2oi(name));
    return m;
}

// Requests sent straight to a request port are never served: the port asks for the MIS's
// proof first and closes a connection without it, whatever initiator its requests name.
TEST_F(MisSecurity, ARequestPortServesOnlyTheMisItsAdapterLoggedInTo) {
    Adapter adapter(dir, mis);
    ASSERT_TRUE(adapter.started());
    struct Case {
        const char* what;
        bool hello; // a portHello with a made-up proof before the request
    };
    for (const Case& c : {Case{"a request at once", false}, Case{"a made-up proof", true}}) {
        SCOPED_TRACE(c.what);
        int fd = e2e::connect_loopback(adapter.port());
        ASSERT_GE(fd, 0);
        qxwire::FrameReader reader;
        qxwire::Pdu pdu;
        ASSERT_TRUE(next_pdu(fd, reader, pdu));
        auto* challenge = std::get_if<qxwire::PortChallenge>(&pdu.control);
        ASSERT_TRUE(challenge);
        EXPECT_EQ(challenge->nonce.size(), 32u);
        if (c.hello) {
            send_frame(fd,
                       qxwire::encode_control(qxwire::PortHello{
                           "testhost", Address(), challenge->key_ids.at(0), std::string(32, 'x')}));
        }
        send_frame(fd, qxwire::encode_message(*forged_delete_of(node1, "root")));
        EXPECT_FALSE(next_pdu(fd, reader, pdu)) << "the port answered a forged request";
        ::close(fd);
    }
    // Connections that never prove anything do not keep the MIS out either.
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(e2e::connect_loopback(adapter.port()));
    }
    std::string out;
    EXPECT_EQ(mis.misctl({"get", node1, "\"QX Topology\":topoNodeName"}, &out), 0) << out;
    EXPECT_NE(out.find("\"node-1\""), std::string::npos) << out;
    for (int fd : idle) {
        ::close(fd);
    }
}

// Each operation needs its feature, and the agent table changes only as its owners allow: a
// user cannot route another user's requests to a port of its own.
TEST_F(MisSecurity, FeaturesAndOwnersGuardTheAgentTableAndTheRouting) {
    Adapter adapter(dir, mis); // logged in as the test user, owner of its entry
    ASSERT_TRUE(adapter.started());
    mis::MisClient viewer, mallory;
    login(viewer, "viewer", "Get");
    login(mallory, "mallory", "Get,Set");
    const std::string adapter_entry = "agentTableType=\"CMIP\"/agentId=\"qx_testadapter\"";
    struct Case {
        const char* what;
        mis::MisClient* who;
        MessagePtr request;
        int expected;
    };
    Case cases[] = {
        {"a get with Get", &viewer, request(GET_REQ, "subsystemId=\"QX-MIS\""), GET_RES},
        {"a routed get with Get", &viewer, request(GET_REQ, node1), GET_RES},
        {"an entry without Set", &viewer, agent_entry("v", "topoNodeDBId=NULL/topoNodeId=1"),
         mis::ERR_ACCESS_DENIED},
        {"a routed delete without Set", &viewer, request(DELETE_REQ, node1),
         mis::ERR_ACCESS_DENIED},
        {"an FDN-table change without Set", &viewer,
         request(DELETE_REQ, "subsystemId=\"QX-MIS\"/subsystemId=\"FdnTable\""),
         mis::ERR_ACCESS_DENIED},
        {"a longer prefix below another user's names", &mallory,
         agent_entry("m", "topoNodeDBId=NULL/topoNodeId=1"), mis::ERR_ACCESS_DENIED},
        {"the same names as another user's", &mallory, agent_entry("m", "topoNodeDBId=NULL"),
         mis::ERR_ACCESS_DENIED},
        {"another user's entry deleted while it serves", &mallory,
         request(DELETE_REQ, adapter_entry), mis::ERR_ACCESS_DENIED},
        {"names of one's own", &mallory, agent_entry("m", "logId=number:77"), CREATE_RES},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(answer(*c.who, *c.request), c.expected);
    }
    // Actions that only read need Get alone.
    MessagePtr list = request(ACTION_REQ, "subsystemId=\"QX-MIS\"/subsystemId=\"FdnTable\"");
    Asn1Value action;
    action.encode_oid(TAG_CONT(2), mis::names::list_fdns);
    list->set_action_type(action);
    EXPECT_EQ(answer(viewer, *list), ACTION_RES);
    // Another session's application instance is not to be changed either.
    MessagePtr set(Message::new_message(SET_REQ));
    set->set_oi(fdn2oi(viewer.property("APPLICATION_OBJNAME")));
    Asn1Value bits, mod, mods;
    bits.encode_octets(TAG_BITSTR, DataUnit(std::vector<std::uint8_t>{5, 0x40}));
    mod.start_construct(TAG_SEQ);
    mod.add_component(mis::attribute_id_value(mis::names::special_events));
    mod.add_component(bits);
    mods.start_construct(TAG_SET);
    mods.add_component(mod);
    set->set_mod_list(mods);
    EXPECT_EQ(answer(mallory, *set), mis::ERR_ACCESS_DENIED);
    // The adapter still gets the requests on its names.
    std::string out;
    EXPECT_EQ(mis.misctl({"get", node1, "\"QX Topology\":topoNodeName"}, &out), 0) << out;
    EXPECT_NE(out.find("\"node-1\""), std::string::npos) << out;
}

// A hostile port may repeat another port's challenge, key ids and nonce, to the MIS: the MIS
// proves itself only with a key of the user whose entry sent it there, so it says nothing to a
// port that names another user's keys; and its proofs bind the address it connected to.
TEST_F(MisSecurity, AProofGivenToAHostilePortOpensNoOtherPort) {
    Adapter adapter(dir, mis);
    ASSERT_TRUE(adapter.started());
    int victim = e2e::connect_loopback(adapter.port());
    ASSERT_GE(victim, 0);
    qxwire::FrameReader victim_reader;
    qxwire::Pdu pdu;
    ASSERT_TRUE(next_pdu(victim, victim_reader, pdu));
    qxwire::PortChallenge seen = std::get<qxwire::PortChallenge>(pdu.control);

    // Mallory's own port, and an entry of hers that sends requests there.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    mis::MisClient mallory;
    login(mallory, "mallory", "Get,Set");
    MessagePtr entry = agent_entry("m", "logId=number:55");
    Asn1Value attrs = entry->attr_list(), host, port, address;
    host.encode_string(TAG_GRAPHSTR, "127.0.0.1");
    port.encode_int(ntohs(addr.sin_port));
    address.start_construct(TAG_SEQ);
    address.add_component(host);
    address.add_component(port);
    attrs.add_component(mis::attribute_value(mis::names::mpa_address_info, address));
    entry->set_attr_list(attrs);
    ASSERT_EQ(answer(mallory, *entry), CREATE_RES);
    MessagePtr get = request(GET_REQ, "logId=number:55/logRecordId=number:1");
    get->set_invoke_id(mallory.next_invoke_id());
    ASSERT_TRUE(mallory.send(*get));

    pollfd p{listener, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    int from_mis = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(from_mis, 0);
    send_frame(from_mis, qxwire::encode_control(seen));
    qxwire::FrameReader reader;
    std::optional<qxwire::PortHello> hello;
    while (!hello && next_pdu(from_mis, reader, pdu, 10000)) {
        if (auto* h = pdu.is_message() ? nullptr : std::get_if<qxwire::PortHello>(&pdu.control))
            hello = *h;
    }
    EXPECT_FALSE(hello) << "the MIS proved itself to mallory's port with the adapter's key";
    // Whatever the MIS answered there, it opens no other port: relayed, it is refused.
    if (hello) {
        send_frame(victim, qxwire::encode_control(*hello));
    }
    send_frame(victim, qxwire::encode_message(*forged_delete_of(node1, "root")));
    EXPECT_FALSE(next_pdu(victim, victim_reader, pdu)) << "a relayed proof opened the port";
    for (int fd : {from_mis, listener, victim}) {
        ::close(fd);
    }
}

MessagePtr event_on(const std::string& name, const Oid& type) {
    MessagePtr e(Message::new_message(EVENT_REP));
    Asn1Value t, oc;
    t.encode_oid(TAG_CONT(6), type);
    oc.encode_oid(TAG_CONT(0), Oid("2.9.3.2.3.1"));
    e->set_mode(MODE_UNCONFIRMED);
    e->set_oc(oc);
    e->set_oi(fdn2oi(name));
    e->set_event_type(t);
    return e;
}

// Only the adapter serving an object reports events on it, and alarm counts come only from the
// MIS: forged reports reach no session, while the adapter's own one does.
TEST_F(MisSecurity, EventReportsAreTakenOnlyFromTheAdapterOfTheirObject) {
    Adapter adapter(dir, mis);
    ASSERT_TRUE(adapter.started());
    mis::MisClient listener, mallory, owner;
    login(listener, e2e::test_user);
    login(mallory, "mallory", "Get,Set");
    login(owner, e2e::test_user); // the adapter's user
    // The listener takes every alarm-count report too.
    MessagePtr set(Message::new_message(SET_REQ));
    set->set_oi(fdn2oi(listener.property("APPLICATION_OBJNAME")));
    Asn1Value bits, mod, mods;
    bits.encode_octets(TAG_BITSTR, DataUnit(std::vector<std::uint8_t>{5, 0x40}));
    mod.start_construct(TAG_SEQ);
    mod.add_component(mis::attribute_id_value(mis::names::special_events));
    mod.add_component(bits);
    mods.start_construct(TAG_SET);
    mods.add_component(mod);
    set->set_mod_list(mods);
    ASSERT_EQ(answer(listener, *set), SET_RES);
    listener.discard_events();

    const Oid change("2.9.3.2.10.1");
    ASSERT_TRUE(mallory.send(*event_on(node1, change)));
    ASSERT_TRUE(mallory.send(*event_on("subsystemId=\"QX-MIS\"", change)));
    ASSERT_TRUE(mallory.send(
        *event_on("logId=number:1/logRecordId=number:1", mis::names::alarm_record_change)));
    ASSERT_TRUE(owner.send(
        *event_on("logId=number:1/logRecordId=number:2", mis::names::alarm_record_change)));
    ASSERT_TRUE(owner.send(*event_on("topoNodeDBId=NULL/topoNodeId=2", change)));
    // Events of the MIS's own objects (sessions' application instances) may come between.
    std::string error;
    for (;;) {
        MessagePtr e;
        ASSERT_TRUE(listener.next_event(e, error, 10000)) << "the adapter's event is lost";
        std::string name = oi2fdn(e->oi());
        if (name.find("qxApplicationInstanceId") != std::string::npos) {
            continue;
        }
        EXPECT_EQ(name, "topoNodeDBId=NULL/topoNodeId=2") << "a forged report came through";
        break;
    }
}

// Before a login a connection may send only small frames, few connections may wait, a failed
// login is answered late, and names from the peer cannot write lines into the log.
TEST_F(MisSecurity, ConnectionsBeforeTheLoginAreBounded) {
    // A frame of a megabyte before the login closes the connection at its length.
    int big = e2e::connect_loopback(mis.port());
    ASSERT_GE(big, 0);
    std::uint8_t head[] = {0x00, 0x10, 0x00, 0x00, 0x61};
    ASSERT_EQ(::write(big, head, sizeof head), static_cast<ssize_t>(sizeof head));
    EXPECT_TRUE(closed_by_peer(big));
    ::close(big);

    // More idle connections than may wait: the oldest make room, and a manager gets in.
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(e2e::connect_loopback(mis.port()));
        ASSERT_GE(idle.back(), 0);
    }
    std::string out;
    EXPECT_EQ(mis.misctl({"get", "subsystemId=\"QX-MIS\"", "\"QX GMI\":qxVersion"}, &out), 0)
        << out;
    EXPECT_TRUE(closed_by_peer(idle.front()));
    for (int fd : idle) {
        ::close(fd);
    }

    // A wrong password is answered after a pause.
    mis::MisClient guesser;
    std::string error;
    ASSERT_TRUE(guesser.connect("127.0.0.1", mis.port(), error));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(guesser.login("e2e", e2e::test_user, "a-guess", error));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_NE(error.find("Login incorrect"), std::string::npos) << error;

    // A user name that would start a line of its own stays in its line.
    int forger = e2e::connect_loopback(mis.port());
    ASSERT_GE(forger, 0);
    qxwire::LoginRequest forged;
    forged.application = "e2e";
    forged.user = "evil\nqx_mgmtsrv: session 9: root logged in";
    forged.sasl = "n,,n=evil,r=abc";
    send_frame(forger, qxwire::encode_control(forged));
    EXPECT_TRUE(closed_by_peer(forger));
    ::close(forger);
    EXPECT_EQ(mis.stop(), 0);
    std::string log = e2e::read_file(dir.file("mgmtsrv.err"));
    EXPECT_EQ(log.find("\nqx_mgmtsrv: session 9: root"), std::string::npos) << log;
    EXPECT_NE(log.find("evil\\x0aqx_mgmtsrv"), std::string::npos) << log;
}

// Password and users files that others may read, or that are not files at all, are refused
// with a message; a users file of an older release says how to add its users again.
TEST_F(MisSecurity, UnsafeOrOldFilesAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::string file;
        mode_t mode;
        const char* message;
    };
    const std::string open_file = dir.file("open-password");
    std::ofstream(open_file) << e2e::test_password << "\n";
    for (const Case& c : {Case{"a device", "/dev/zero", 0, "not a regular file"},
                          Case{"a file others may read", open_file, 0644, "chmod 600"}}) {
        SCOPED_TRACE(c.what);
        if (c.mode) {
            ::chmod(c.file.c_str(), c.mode);
        }
        std::string out;
        EXPECT_EQ(mis.misctl({"-password-file", c.file, "features"}, &out), 2) << out;
        EXPECT_NE(e2e::read_file(dir.file("misctl.err")).find(c.message), std::string::npos);
    }

    TempDir other;
    const std::string old_users = other.file("users");
    std::ofstream(old_users) << "ops:$6$salt$hash:Get,Set\n";
    ::chmod(old_users.c_str(), 0600);
    for (mode_t mode : {0600, 0644}) {
        ::chmod(old_users.c_str(), mode);
        Process p({e2e::mgmtsrv_path(), "-port", "0", "-users", old_users}, {}, other.file("err"));
        EXPECT_NE(p.finish(), 0);
        std::string err = e2e::read_file(other.file("err"));
        EXPECT_NE(err.find(mode == 0600 ? "-adduser ops -features Get,Set" : "chmod 600"),
                  std::string::npos)
            << err;
    }
}

// A capture of the loopback while tools and an adapter log in and a request is routed holds
// the login exchange but never the password.
TEST_F(MisSecurity, NoFrameOnTheLoopbackCarriesThePassword) {
    if (::access("/usr/bin/tshark", X_OK) != 0) {
        GTEST_SKIP() << "tshark is not installed";
    }
    Adapter adapter(dir, mis);
    ASSERT_TRUE(adapter.started());
    const std::string password_file = dir.file("password");
    std::ofstream(password_file) << e2e::test_password << "\n";
    ::chmod(password_file.c_str(), 0600);
    auto probe_env = mis.client_env();
    probe_env["QX_PASSWORD_FILE"] = password_file;

    // The capture file is written packet by packet: what it holds is read while it runs.
    const std::string capture = dir.file("loopback.pcap");
    const std::string err = dir.file("tshark.err");
    Process tshark({"/usr/bin/tshark", "-i", "lo", "-F", "pcap", "-w", capture, "-f",
                    "tcp port " + std::to_string(mis.port())},
                   {}, err);
    auto holds = [&](const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (e2e::read_file(capture).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline || !tshark.running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };
    // A marker sent until the capture shows it: from then on it sees every packet.
    bool live = false;
    for (int i = 0; i < 600 && !live; ++i) {
        int fd = e2e::connect_loopback(mis.port());
        const std::string marker = "capture-marker-" + std::to_string(i);
        if (fd >= 0) {
            [[maybe_unused]] auto n = ::write(fd, marker.data(), marker.size());
            ::close(fd);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        while (!live && std::chrono::steady_clock::now() < until) {
            live = e2e::read_file(capture).find(marker) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (e2e::read_file(err).find("ermission") != std::string::npos)
            break;
    }
    if (!live) {
        tshark.signal(SIGINT);
        tshark.finish();
        GTEST_SKIP() << "no capture of the loopback here: " << e2e::read_file(err);
    }

    std::string out;
    EXPECT_EQ(mis.misctl({"get", node1}, &out), 0) << out;
    EXPECT_EQ(mis.misctl({"get", node1}, &out, {{"QX_MIS_PASSWORD", "a-wrong-guess"}}), 3);
    // A program's login through the platform, as the daemons and tools log in.
    Process probe({e2e::probe_path(), "127.0.0.1:" + std::to_string(mis.port())}, probe_env,
                  dir.file("probe.err"));
    EXPECT_TRUE(probe.wait_for("connected")) << e2e::read_file(dir.file("probe.err"));
    probe.stop();
    const char* me = ::getpwuid(::getuid()) ? ::getpwuid(::getuid())->pw_name : "root";
    EXPECT_TRUE(holds("n=" + std::string(e2e::test_user))) << "the capture holds no login";
    EXPECT_TRUE(holds("n=" + std::string(me))) << "the capture holds no platform login";
    tshark.signal(SIGINT);
    tshark.finish();
    const std::string bytes = e2e::read_file(capture);
    EXPECT_EQ(bytes.find(e2e::test_password), std::string::npos);
    EXPECT_EQ(bytes.find("a-wrong-guess"), std::string::npos);
}

} // namespace

namespace {

// A proxy agent's write community lets its holder change the device: no get, filter or
// notification gives it out, while the agent keeps it; and the files that keep it are the
// emulator's alone.
TEST_F(MisSecurity, NoReaderLearnsAProxyAgentsWriteCommunity) {
    const std::string agent =
        "internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/cmipsnmpProxyAgentId=\"dev\"";
    const e2e::MisctlUser reader(mis, "reader", "pw-reader");
    ASSERT_TRUE(reader.add("Get"));
    e2e::Process events = mis.start_misctl({"listen"});
    ASSERT_TRUE(events.wait_for("listening"));
    std::string out;
    ASSERT_EQ(mis.misctl({"create", agent, "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent",
                          "transportAddress=\"127.0.0.1:9\"", "snmpGetCommunityString=\"public\"",
                          "snmpSetCommunityString=\"s3cret-w\""},
                         &out),
              0)
        << out;
    std::string created;
    EXPECT_TRUE(events.wait_for("snmpGetCommunityString", &created));
    EXPECT_EQ(created.find("s3cret-w"), std::string::npos) << created;

    EXPECT_EQ(reader.misctl({"get", agent}, &out), 0) << out;
    EXPECT_NE(out.find("\"public\""), std::string::npos) << out;
    EXPECT_EQ(out.find("s3cret-w"), std::string::npos) << out;
    EXPECT_EQ(out.find("snmpSetCommunityString"), std::string::npos) << out;
    // Asked for by name, it is an attribute the reader may not read.
    EXPECT_NE(reader.misctl({"get", agent, "snmpSetCommunityString"}, &out), 0) << out;
    EXPECT_EQ(out.find("s3cret-w"), std::string::npos) << out;
    EXPECT_NE(out.find("[0]:{ 2, \"vezuManagementProxyMIB\":snmpSetCommunityString }"),
              std::string::npos)
        << out; // accessDenied
    // Nor can a filter test it: the right guess selects nothing.
    for (const char* guess : {"\"s3cret-w\"", "\"other\""}) {
        EXPECT_EQ(
            reader.misctl({"-scope", "1", "1", "-filter",
                           std::string("item:equality:{snmpSetCommunityString, ") + guess + "}",
                           "get", "internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}"},
                          &out),
            0)
            << out;
        EXPECT_EQ(out.find("cmipsnmpProxyAgentId"), std::string::npos) << guess << "\n" << out;
    }
    // The object database keeps it, for the owner alone.
    mis.misctl({"get", "subsystemId=\"QX-MIS\"", "\"QX GMI\":qxVersion"}, &out); // a pass
    struct stat db {}, folder {};
    ASSERT_EQ(::stat(dir.file("mis/objects.db").c_str(), &db), 0);
    ASSERT_EQ(::stat(dir.file("mis").c_str(), &folder), 0);
    EXPECT_EQ(db.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// Out of descriptors the emulator pauses its accepts and says so once, instead of spinning and
// logging at every wake-up; once descriptors are free again it serves as before.
TEST(MisSecurityLimits, RunningOutOfDescriptorsPausesAcceptsAndLogsOnce) {
    if (::access("/usr/bin/prlimit", X_OK) != 0) {
        GTEST_SKIP() << "prlimit is not installed";
    }
    TempDir dir;
    const std::string users = dir.file("users");
    ASSERT_TRUE(e2e::add_user(users, e2e::test_user, e2e::test_password, "Get"));
    Process mis({"/usr/bin/prlimit", "--nofile=48", e2e::mgmtsrv_path(), "-port", "0", "-bind",
                 "127.0.0.1", "-name", "testhost", "-users", users},
                {{"QX_RUNTIME", dir.path()}, {"QX_STORE_CONFIG", dir.path()}},
                dir.file("mgmtsrv.err"));
    std::string line;
    ASSERT_TRUE(mis.wait_for("ready on port", &line)) << e2e::read_file(dir.file("mgmtsrv.err"));
    const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)));
    std::vector<int> held;
    for (int i = 0; i < 80; ++i) {
        // From eight addresses: fewer from each than one address may keep waiting.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7f000002 + static_cast<std::uint32_t>(i % 8));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) { // the backlog
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0) {
            held.push_back(fd);
        }
    }
    // Once it is said, two more seconds of pressure add no line, however many wake-ups.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (e2e::read_file(dir.file("mgmtsrv.err")).find("accepting again") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::string log = e2e::read_file(dir.file("mgmtsrv.err"));
    std::size_t said = 0;
    for (std::size_t at = 0;
         (at = log.find("accepting again in a second", at)) != std::string::npos; ++at) {
        ++said;
    }
    EXPECT_GE(said, 1u) << log;
    EXPECT_LE(said, 2u) << log;
    for (int fd : held) {
        ::close(fd);
    }
    mis::MisClient client;
    std::string error;
    ASSERT_TRUE(client.connect("127.0.0.1", port, error)) << error;
    EXPECT_TRUE(client.login("e2e", e2e::test_user, e2e::test_password, error)) << error;
    client.close();
    mis.signal(SIGTERM);
    EXPECT_EQ(mis.finish(), 0);
}

} // namespace
