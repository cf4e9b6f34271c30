// FtpClient against an FTP server on loopback (pyftpdlib), and against small scripted servers
// for what a real one does not do: a data connection from a stranger, a transfer that fails
// after it began, bytes that trickle.
#include "ftp_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs FtpClient through logins, stores, appends and retrieves, and compares the files, modes and
// messages it leaves with what each case expects. Each test works in its own temporary directory.
// The scripted servers run in threads of the test process: they answer commands on the control
// connection, take the data port from the client's PORT command and dial back to it. Such a thread
// often waits for the client to hang up, so the client must disconnect before the server is
// joined, or the test would stall. The global declared here is the environment handed to the
// Python server.
extern char** environ;

namespace {

// The login is shared by the real server, which gets it as arguments, and by the clients. The
// first test also searches the printed output and messages for this password.
const char* const user = "ops";
const char* const password = "ftp-Pass-w0rd";

// Opened in binary mode so that bytes compare exactly. A file that is missing or empty gives an
// empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// pyftpdlib serving a directory on 127.0.0.1, with a greeting of two lines.
class FtpServer {
public:
    // port() stays 0 when anything here fails, so a test has to check it before connecting. The
    // script is written beside the served directory, not in it, and `root` must already exist for
    // the ".." in the path to resolve.
    explicit FtpServer(const std::string& root) {
        script_ = root + "/../server.py";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the script before Python is started on it.
        std::ofstream(script_)
            << "import sys\n"
               "from pyftpdlib.authorizers import DummyAuthorizer\n"
               "from pyftpdlib.handlers import FTPHandler\n"
               "from pyftpdlib.servers import FTPServer\n"
               "a = DummyAuthorizer()\n"
               "a.add_user(sys.argv[2], sys.argv[3], sys.argv[1], perm='elradfmwMT')\n"
               "class H(FTPHandler):\n"
               "    banner = 'the test server of the MIS manager tool, greeting on two lines "
               "(longer than 75)'\n"
               "H.authorizer = a\n"
               "H.auth_failed_timeout = 0.1\n"
               "s = FTPServer(('127.0.0.1', 0), H)\n"
               "print('ready', s.address[1], flush=True)\n"
               "s.serve_forever()\n";
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, the way its port number comes
        // back. The script binds to port 0, so the system picks a free port and parallel runs
        // don't collide.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const char* argv[] = {"/usr/bin/python3", script_.c_str(), root.c_str(), user,
                              password,           nullptr};
        // posix_spawn() returns an error number and may leave pid_ unspecified on failure, hence
        // the reset that the destructor depends on.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) !=
            0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // "ready PORT", waited for at most 20 s.
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        // The line may arrive in pieces, so reading goes on until its line feed. It also stops
        // after 20 s of silence or at end of file, which a child that dies early causes because
        // the parent has closed its own write end.
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) == 1) {
            char buf[64];
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        // For "ready 40123" the prefix matches at index 0 and atoi() starts at index 6, giving
        // 40123. Other output leaves the port at 0.
        if (line.rfind("ready ", 0) == 0)
            port_ = std::atoi(line.c_str() + 6);
    }
    ~FtpServer() {
        // The guard is essential: kill() with -1 would signal every process the user may signal.
        // waitpid() then reaps the child, so no zombie stays behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would hold the same process id and stop and reap it a second time.
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;
    int port() const { return port_; }

private:
    std::string script_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Gives each test a fresh directory `dir` with an empty "served" inside. Tests that list `dir`
// count on nothing else being there at the start.
class FtpClientTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X characters, so the template must be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/ftpclient-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        root = dir + "/served";
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    }
    void TearDown() override {
        const std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string dir, root;
};

// Follows one session through a refused login, a good one, transfers of three sizes, names that
// carry a line break and a send after disconnect. Output is captured from the start so that the
// last check covers what the client printed during all of it.
TEST_F(FtpClientTransfers, StoresAppendsAndRetrievesFiles) {
    if (::access("/usr/lib/python3/dist-packages/pyftpdlib", F_OK) != 0)
        GTEST_SKIP() << "needs python3-pyftpdlib";
    FtpServer server(root);
    ASSERT_GT(server.port(), 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();

    FtpClient ftp;
    ftp.set_port(server.port());
    ftp.set_timeout(10000);
    EXPECT_FALSE(ftp.connect("127.0.0.1", user, "wrong-password", ""));
    EXPECT_EQ(ftp.error_message(), "Unable to login to remote host.");
    ASSERT_TRUE(ftp.connect("127.0.0.1", user, password, "")) << ftp.error_message();
    std::string reply;
    ftp.get_last_reply(reply);
    EXPECT_EQ(reply.substr(0, 3), "230") << reply; // the whole greeting was read before USER

    for (const std::size_t size : {std::size_t{0}, std::size_t{12}, std::size_t{100000}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        // A step of 7 runs through all 256 byte values before repeating, so the 100000-byte file
        // holds NUL, CR and LF and any text conversion on the way would show. The size is added to
        // make the three files start differently.
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 7 + size);
        const std::string local = dir + "/out-" + std::to_string(size);
        std::ofstream(local, std::ios::binary) << bytes;
        const std::string name = "f" + std::to_string(size);
        ASSERT_TRUE(ftp.send_file(local, name, 0)) << ftp.error_message();
        EXPECT_EQ(slurp(root + "/" + name), bytes);
        // Appending the same file doubles it: the 12-byte case leaves 24 bytes on the server, the
        // size checked again further down. The retrieve then has to bring back the doubled
        // content.
        ASSERT_TRUE(ftp.send_file(local, name, FtpClient::append_mode)) << ftp.error_message();
        EXPECT_EQ(slurp(root + "/" + name), bytes + bytes);
        const std::string back = dir + "/in-" + std::to_string(size);
        ASSERT_TRUE(ftp.retrieve_file(back, name, 0)) << ftp.error_message();
        EXPECT_EQ(slurp(back), bytes + bytes);
    }

    // A line break in a name would be a second command.
    const std::string local = dir + "/out-12";
    EXPECT_FALSE(ftp.send_file(local, "x\r\nDELE f12", 0));
    EXPECT_EQ(ftp.error_message(), "Invalid character in the remote name.");
    EXPECT_FALSE(ftp.retrieve_file(dir + "/none", "f12\nDELE f0", 0));
    // The served user has permission to delete, so an unchanged 24 bytes shows that the DELE
    // hidden in the names was not carried out.
    EXPECT_EQ(slurp(root + "/f12").size(), 24u);
    // A second client tries the bad user name, which leaves the first one's session logged in for
    // the disconnect below.
    FtpClient other;
    other.set_port(server.port());
    EXPECT_FALSE(other.connect("127.0.0.1", "ops\r\nDELE f12", password, ""));
    EXPECT_TRUE(ftp.disconnect());
    EXPECT_FALSE(ftp.send_file(local, "f99", 0));

    const std::string printed =
        testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    for (const std::string& text : {printed, ftp.error_message(), reply})
        EXPECT_EQ(text.find(password), std::string::npos) << text;
}

// A server of two connections that answers each command as a real one does, and opens the
// data connection of STOR from 127.0.0.2 instead of its own address.
void serve_one(int c) {
    // MSG_NOSIGNAL turns a send to a client that has gone into an error; otherwise SIGPIPE would
    // end the whole test process.
    auto say = [&](const std::string& text) { ::send(c, text.data(), text.size(), MSG_NOSIGNAL); };
    std::string in;
    say("220-one\r\n220 two\r\n");
    int data_port = 0;
    // Reads byte by byte up to each line feed and ends when the client closes. The carriage return
    // stays at the end of `in`, which doesn't matter to the prefix tests or to sscanf().
    for (char ch; ::recv(c, &ch, 1, 0) == 1;) {
        if (ch != '\n') {
            in += ch;
            continue;
        }
        if (in.rfind("USER", 0) == 0) {
            say("331 password\r\n");
        } else if (in.rfind("PASS", 0) == 0) {
            say("230 in\r\n");
        } else if (in.rfind("PORT ", 0) == 0) {
            int a[6] = {};
            std::sscanf(in.c_str() + 5, "%d,%d,%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3], &a[4],
                        &a[5]);
            // PORT carries four address bytes and then the port as two: 156,64 means 156 * 256 +
            // 64 = 40000. The address part is parsed but not used.
            data_port = a[4] * 256 + a[5];
            say("200 ok\r\n");
        } else if (in.rfind("STOR ", 0) == 0 || in.rfind("RETR ", 0) == 0) {
            // STOR: from a stranger's address. RETR: from its own, announcing 12 bytes and
            // sending more.
            const bool stranger = in[0] == 'S';
            say(stranger ? "150 go\r\n" : "150 Opening data connection for f (12 bytes)\r\n");
            const int d = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            ::inet_aton(stranger ? "127.0.0.2" : "127.0.0.1", &from.sin_addr);
            EXPECT_EQ(::bind(d, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(data_port));
            ::inet_aton("127.0.0.1", &to.sin_addr);
            EXPECT_EQ(::connect(d, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
            if (!stranger) {
                // 21 bytes against the 12 announced; the client is expected to keep the first 12.
                const std::string more = "twelve bytes and more";
                ::send(d, more.data(), more.size(), MSG_NOSIGNAL);
            }
            char ignored[16];
            // The stranger's connection is held open until the client drops it, so the refusal has
            // to come from the client and not from a data connection that ended by itself.
            while (stranger && ::recv(d, ignored, sizeof ignored, 0) > 0) {
            }
            ::close(d);
            say("226 done\r\n");
        } else {
            say("200 ok\r\n");
        }
        in.clear();
    }
    ::close(c);
}

// Serves one connection after the other: the second client waits in the listen queue until the
// first has closed its control connection. The test below therefore makes exactly two connections.
void stranger_server(int listener) {
    for (int i = 0; i < 2; ++i) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        serve_one(c);
    }
}

TEST_F(FtpClientTransfers, ADataConnectionFromAnotherAddressIsRefused) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_aton("127.0.0.1", &at.sin_addr);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // Binding to port 0 lets the system choose, and getsockname() tells which port it was.
    // Listening starts before the thread does, so a client can't come too early.
    socklen_t len = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len);
    std::thread server(stranger_server, listener);

    const std::string local = dir + "/out";
    std::ofstream(local) << "twelve bytes";
    {
        // The inner scope ends this client before the next one connects, which frees the server
        // for its second accept.
        FtpClient ftp;
        ftp.set_port(ntohs(at.sin_port));
        ftp.set_timeout(10000);
        ASSERT_TRUE(ftp.connect("127.0.0.1", user, password, "acct")) << ftp.error_message();
        EXPECT_FALSE(ftp.send_file(local, "f", 0));
        EXPECT_EQ(ftp.error_message(), "Data connection from an unexpected address refused.");
    }
    // The announced size is what is written, whatever else comes.
    FtpClient ftp;
    ftp.set_port(ntohs(at.sin_port));
    ftp.set_timeout(10000);
    ASSERT_TRUE(ftp.connect("127.0.0.1", user, password, "")) << ftp.error_message();
    ASSERT_TRUE(ftp.retrieve_file(dir + "/in", "f", 0)) << ftp.error_message();
    EXPECT_EQ(slurp(dir + "/in"), "twelve bytes");
    ftp.disconnect(); // the client's end closes the control connection, which ends the server
    // Returns once both connections are over; the listener may be closed only after that, as the
    // thread uses it in accept().
    server.join();
    ::close(listener);
}

} // namespace

namespace {

// One control connection served on loopback by `serve`, in a thread of the test.
class OneShotServer {
public:
    // If bind or listen fails, no thread starts and port() stays 0. `serve` runs in the server's
    // thread, so what it captures by reference must outlive this object.
    explicit OneShotServer(std::function<void(int)> serve) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_aton("127.0.0.1", &at.sin_addr);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listener_, 1) != 0)
            return;
        socklen_t len = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        // The handler is moved into the thread's own closure because the constructor's parameter
        // is gone when the client connects.
        thread_ = std::thread([this, serve = std::move(serve)] {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0)
                return;
            serve(c);
            ::close(c);
        });
    }
    // The order matters: shutdown wakes a waiting accept, join waits for the thread, and the
    // descriptor is closed last, so its number can't be reused while the thread holds it. A
    // handler in mid-conversation isn't interrupted, which is why the tests declare the server
    // before the client and so destroy it after.
    ~OneShotServer() {
        ::shutdown(listener_, SHUT_RDWR); // ends an accept still waiting
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    OneShotServer(const OneShotServer&) = delete;
    OneShotServer& operator=(const OneShotServer&) = delete;
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// The result is ignored, as a script may well speak to a client that has given up. It serves data
// connections too.
void say(int c, const std::string& text) {
    ::send(c, text.data(), text.size(), MSG_NOSIGNAL);
}

// The next command line, without its line end; empty when the client went.
std::string next_command(int c) {
    // A command cut off by the end of the connection is dropped, and a blank line also gives an
    // empty string, so callers treat both as the client having gone.
    std::string in;
    for (char ch; ::recv(c, &ch, 1, 0) == 1;) {
        if (ch == '\n')
            return in.substr(0, in.find('\r'));
        in += ch;
    }
    return {};
}

// Answers the login and TYPE; the data port of PORT in `data_port`; returns at the transfer
// command (its text), or empty when the client went first.
std::string serve_until_transfer(int c, int& data_port) {
    say(c, "220 ready\r\n");
    for (std::string in = next_command(c); !in.empty(); in = next_command(c)) {
        if (in.rfind("USER", 0) == 0) {
            say(c, "230 in\r\n");
        } else if (in.rfind("PORT ", 0) == 0) {
            int a[6] = {};
            std::sscanf(in.c_str() + 5, "%d,%d,%d,%d,%d,%d", &a[0], &a[1], &a[2], &a[3], &a[4],
                        &a[5]);
            data_port = a[4] * 256 + a[5];
            say(c, "200 ok\r\n");
        } else if (in.rfind("RETR ", 0) == 0 || in.rfind("STOR ", 0) == 0) {
            return in;
        } else {
            say(c, "200 ok\r\n");
        }
    }
    return {};
}

// Usable once the client has sent PORT, since by then it should be listening. Gives -1, with the
// socket closed, when the connection is refused.
int open_data(int port) {
    const int d = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_aton("127.0.0.1", &to.sin_addr);
    if (::connect(d, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(d);
        return -1;
    }
    return d;
}

// Sends one byte every 0.4 s, at most `count`, until the peer goes.
void trickle(int fd, int count) {
    for (int i = 0; i < count; ++i) {
        if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
}

// Sorted because readdir() promises no order, which lets tests compare with a fixed list. A
// directory that can't be opened gives an empty list.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A retrieve that fails leaves the local file as it was, byte for byte, and nothing beside it:
// a transfer the server ends with 451, and one whose data trickles past the deadline.
TEST_F(FtpClientTransfers, AFailedRetrieveLeavesTheLocalFileAsItWas) {
    struct Case {
        const char* what;
        std::function<void(int control, int data)> after_150;
    } cases[] = {
        {"451 after some bytes",
         [](int c, int d) {
             // The data connection closes in the ordinary way, so the 451 on the control
             // connection is the sign that the transfer failed.
             say(d, "part of the file");
             ::close(d);
             say(c, "451 local error in processing\r\n");
         }},
        {"data that trickles",
         [](int c, int d) {
             // With the client's limit of 2 s, about five of the 40 bytes arrive before the
             // deadline.
             trickle(d, 40);
             ::close(d);
             say(c, "226 done\r\n");
         }},
    };
    const std::string local = dir + "/kept";
    // Contains every byte value and is as long as the size the server announces, so a check of
    // length alone wouldn't tell old from new.
    std::string old(5000, '\0');
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<char>(i * 13);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::ofstream(local, std::ios::binary | std::ios::trunc) << old;
        // Set explicitly because the mode of a newly created file depends on the umask; the check
        // after the retrieve expects exactly 0640.
        ASSERT_EQ(::chmod(local.c_str(), 0640), 0);
        OneShotServer server([&](int c) {
            int data_port = 0;
            if (serve_until_transfer(c, data_port).empty())
                return;
            say(c, "150 Opening data connection for f (5000 bytes)\r\n");
            const int d = open_data(data_port);
            if (d < 0)
                return;
            k.after_150(c, d);
            // Holding the control connection open leaves the 451 or the deadline as the cause of
            // the failure, not a lost connection.
            next_command(c); // until the client goes
        });
        FtpClient ftp;
        ftp.set_port(server.port());
        ftp.set_timeout(2000);
        ASSERT_TRUE(ftp.connect("127.0.0.1", user, password, "")) << ftp.error_message();
        EXPECT_FALSE(ftp.retrieve_file(local, "f", 0));
        ftp.disconnect();
        EXPECT_EQ(slurp(local), old);
        struct stat st {};
        ASSERT_EQ(::stat(local.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // A temporary file left beside the target would appear in this list.
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"kept", "served"}));
    }
}

// A retrieve that ends well replaces the file whole, keeping its mode; one into a directory
// the user cannot write is refused before any transfer.
TEST_F(FtpClientTransfers, ARetrieveReplacesTheLocalFileOnlyWhenItEndsWell) {
    const std::string local = dir + "/kept";
    // Longer than the "new" that replaces it, so writing over the old bytes without shortening the
    // file would leave a visible tail.
    std::ofstream(local) << "an older and longer content";
    ASSERT_EQ(::chmod(local.c_str(), 0600), 0);
    OneShotServer server([&](int c) {
        int data_port = 0;
        if (serve_until_transfer(c, data_port).empty())
            return;
        // No size is given this time, so the close of the data connection marks the end of the
        // content.
        say(c, "150 Opening data connection\r\n");
        const int d = open_data(data_port);
        say(d, "new");
        ::close(d);
        say(c, "226 done\r\n");
        next_command(c);
    });
    FtpClient ftp;
    ftp.set_port(server.port());
    ftp.set_timeout(10000);
    ASSERT_TRUE(ftp.connect("127.0.0.1", user, password, "")) << ftp.error_message();
    ASSERT_TRUE(ftp.retrieve_file(local, "f", 0)) << ftp.error_message();
    EXPECT_EQ(slurp(local), "new");
    struct stat st {};
    ASSERT_EQ(::stat(local.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"kept", "served"}));
    // The expected message concerns the local path, so this case needs nothing further from the
    // server, whose script has already ended its one transfer.
    EXPECT_FALSE(ftp.retrieve_file(dir + "/no-such-dir/f", "f", 0));
    EXPECT_EQ(ftp.error_message(), "Unable to open " + dir + "/no-such-dir/f");
}

// Each operation has one deadline: a server that sends a byte every 0.4 s, in its greeting or
// in a reply, cannot hold a call of 1 s for longer than that and the time to notice it.
TEST_F(FtpClientTransfers, ATricklingServerCannotHoldACallPastItsDeadline) {
    struct Case {
        const char* what;
        bool at_login;
    } cases[] = {{"greeting", true}, {"reply to the transfer", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OneShotServer server([&](int c) {
            if (k.at_login) {
                trickle(c, 40); // never a line feed
                return;
            }
            int data_port = 0;
            if (serve_until_transfer(c, data_port).empty())
                return;
            // Starts the reply to RETR with a digit and then adds bytes without a line feed, so
            // the line grows but is never complete.
            say(c, "1");
            trickle(c, 40);
        });
        FtpClient ftp;
        ftp.set_port(server.port());
        const auto start = std::chrono::steady_clock::now();
        auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
        if (k.at_login) {
            ftp.set_timeout(1000);
            EXPECT_FALSE(ftp.connect("127.0.0.1", user, password, ""));
            EXPECT_EQ(ftp.error_message(), "Unable to login to remote host: timed out.");
        } else {
            ftp.set_timeout(10000);
            ASSERT_TRUE(ftp.connect("127.0.0.1", user, password, "")) << ftp.error_message();
            // The login gets 10 s and the limit is lowered just before the retrieve, so the slow
            // reply is what runs into the 1 s deadline.
            ftp.set_timeout(1000);
            EXPECT_FALSE(ftp.retrieve_file(dir + "/in", "f", 0));
            EXPECT_EQ(ftp.error_message(), "Transfer timed out.");
        }
        // 40 bytes at 0.4 s would take 16 s; a limit per read would wait that long.
        EXPECT_LT(elapsed(), std::chrono::seconds(8));
        // Hanging up makes the server's next sends fail; otherwise its destructor would wait for
        // the trickle to finish.
        ftp.disconnect();
    }
}

} // namespace
