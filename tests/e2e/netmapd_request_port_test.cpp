// The topology server's request port and login against a hostile user on the same machine:
// requests sent straight to the port naming another user, connections that hold half a frame,
// and a password the MIS refuses.
#include "netmapd_server.h"

#include "guard/ace_rules.h"
#include "vqa/dn_text.h"
#include "vqa/wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

using e2e::Emulator;
using e2e::Process;
using e2e::TempDir;

// Everything the peer sends until it closes the connection; false when it keeps it open.
bool closed_by_peer(int fd, std::string& received, int timeout_ms = 30000) {
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    while (::poll(&p, 1, timeout_ms) == 1) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return true;
        received.append(buf, static_cast<std::size_t>(n));
    }
    return false;
}

// Only the PDUs of `bytes` that are control PDUs of the port (its challenge).
bool only_a_challenge(const std::string& bytes) {
    qxwire::FrameReader reader;
    reader.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    DataUnit body;
    std::string error;
    int frames = 0;
    while (reader.next(body, error) == qxwire::FrameReader::Status::frame) {
        qxwire::Pdu pdu;
        if (!qxwire::decode_pdu(body.data(), body.length(), pdu, error) || pdu.is_message() ||
            !std::get_if<qxwire::PortChallenge>(&pdu.control))
            return false;
        ++frames;
    }
    return frames == 1;
}

TEST(NetmapdRequestPort, TakesNoRequestThatDoesNotComeFromTheMis) {
    TempDir dir;
    Emulator mis(dir, "127.0.0.1");
    ASSERT_TRUE(mis.started());
    const std::uint16_t port = e2e::free_port();
    Process server;
    ASSERT_TRUE(e2e::start_netmapd(dir, mis, {}, server, port))
        << e2e::read_file(dir.file("netmapd.err"));

    std::string out;
    ASSERT_EQ(mis.misctl({"create", "topoNodeDBId=NULL", "topoNodeDB"}, &out), 0) << out;
    // A delete of the node database sent straight to the port, in another user's name, and a
    // connection that sends half a frame and waits: both closed, neither answered.
    int forger = e2e::connect_loopback(port);
    ASSERT_GE(forger, 0);
    MessagePtr del(Message::new_message(DELETE_REQ));
    del->set_invoke_id(3);
    dn_set_local_system("127.0.0.1");
    del->set_oi(fdn2oi("topoNodeDBId=NULL"));
    del->set_access_control(ace_initiator_value("root", "qx_objedit"));
    DataUnit frame = qxwire::make_frame(qxwire::encode_message(*del));
    ASSERT_EQ(::write(forger, frame.data(), frame.length()), static_cast<ssize_t>(frame.length()));
    int holder = e2e::connect_loopback(port);
    ASSERT_GE(holder, 0);
    const std::uint8_t half[] = {0x00, 0x00, 0x01, 0x00, 0x61};
    ASSERT_EQ(::write(holder, half, sizeof half), static_cast<ssize_t>(sizeof half));
    for (int fd : {forger, holder}) {
        std::string received;
        EXPECT_TRUE(closed_by_peer(fd, received));
        EXPECT_TRUE(only_a_challenge(received));
        ::close(fd);
    }
    // Through the MIS the server still answers, with the database still there.
    EXPECT_EQ(mis.misctl({"-class", "topoNodeDB", "get", "topoNodeDBId=NULL"}, &out), 0) << out;
    EXPECT_NE(out.find("GET_RES"), std::string::npos) << out << e2e::read_file(dir.file("misctl.err"));
    EXPECT_EQ(server.stop(), 0);
}

TEST(NetmapdRequestPort, EndsWithTheReasonWhenTheMisRefusesItsPassword) {
    TempDir dir;
    Emulator mis(dir, "127.0.0.1");
    ASSERT_TRUE(mis.started());
    auto env = mis.client_env();
    const std::string password = dir.file("password");
    std::ofstream(password) << "not-the-password\n";
    ::chmod(password.c_str(), 0600);
    env["QX_PASSWORD_FILE"] = password;
    const std::string conf = dir.file("netmapd_config");
    std::ofstream(conf) << "QX_MIS_DEFAULT_HOST=127.0.0.1\nQX_TOPO_SERVER_DEFAULT_PORT="
                        << e2e::free_port() << "\n";
    env["QX_NETMAPD_CONFIG"] = conf;
    env["QX_STORE_CONFIG"] = dir.path();
    Process server({e2e::netmapd_path()}, env, dir.file("netmapd.err"));
    EXPECT_EQ(server.finish(nullptr, 30000), 255);
    const std::string err = e2e::read_file(dir.file("netmapd.err"));
    EXPECT_NE(err.find("refused the login: Login incorrect"), std::string::npos) << err;
    EXPECT_EQ(err.find("MIS not responding"), std::string::npos) << err;
}

} // namespace
