// Sockets of the emulator's connections: a connect that met itself is told from a real peer.
#include "mis/wire_conn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace mis {
namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

std::uint16_t port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

TEST(WireSockets, AConnectThatMetItselfIsToldFromARealPeer) {
    // A socket connected to its own address and port: the kernel's simultaneous open.
    int self = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any = loopback(0);
    ASSERT_EQ(::bind(self, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
    sockaddr_in own = loopback(port_of(self));
    ASSERT_EQ(::connect(self, reinterpret_cast<sockaddr *>(&own), sizeof own), 0);
    EXPECT_TRUE(connected_to_itself(self));

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    sockaddr_in there = loopback(port_of(listener));
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr *>(&there), sizeof there), 0);
    EXPECT_FALSE(connected_to_itself(client));
    int unconnected = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_FALSE(connected_to_itself(unconnected));
    for (int fd : {self, listener, client, unconnected}) {
        ::close(fd);
    }
}

} // namespace
} // namespace mis
