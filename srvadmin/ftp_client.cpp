// FtpClient: the control dialogue, the listening data socket and the file transfers.
#include "ftp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A bound on the lines of one reply, so that a server cannot keep a call reading for ever.
constexpr int max_reply_lines = 1000;

// Either character alone counts, since a lone carriage return or line feed could already end a
// line for the server.
bool has_line_break(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// Marks the object busy for one operation.
class BusyMark {
public:
    // The mark does not nest: the end of any mark clears the flag, whatever it was before. Callers
    // therefore test the flag first and return before making a second one.
    explicit BusyMark(bool& busy) : busy_(busy) { busy_ = true; }
    ~BusyMark() { busy_ = false; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    bool& busy_;
};

// The file a retrieve writes: private, beside the target, and renamed over it only once the
// whole transfer ended well, so that a failed one leaves the target as it was.
class ReceivedFile {
public:
    // A failure is not thrown but shows as fd() below 0, which the caller must test before it
    // writes.
    explicit ReceivedFile(const std::string& target) {
        // Beside the file a link names, so that the rename replaces that file, not the link.
        std::vector<char> real(PATH_MAX + 1);
        // realpath fails for a file that does not exist yet; the name is then used as given.
        target_ = ::realpath(target.c_str(), real.data()) ? std::string(real.data()) : target;
        struct stat st {};
        exists_ = ::stat(target_.c_str(), &st) == 0;
        if (exists_) {
            // A target the user may not write stays refused, as writing it in place was.
            const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
            // Returning here leaves fd_ at -1, the same sign as a temporary file that could not be
            // made.
            if (probe < 0)
                return;
            ::close(probe);
            // The mask drops the file type bits and keeps the permissions with the set-id and
            // sticky bits.
            mode_ = st.st_mode & 07777;
            uid_ = st.st_uid;
            gid_ = st.st_gid;
        } else {
            // The umask can only be read by setting it, so it is put back at once. A new file gets
            // what a plain create would give: with a umask of 077, 0644 becomes 0600.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode_ = 0644 & ~mask;
        }
        // The temporary file must be in the target's directory, because rename cannot cross file
        // systems. "data/in.txt" gives the pattern "data/.in.txt.XXXXXX", and "in.txt" gives
        // ".in.txt.XXXXXX".
        const std::size_t slash = target_.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        std::string name = (slash == std::string::npos ? "" : dir) + "." + base + ".XXXXXX";
        // mkostemp writes the chosen name over the X characters, so it needs a writable,
        // null-terminated copy.
        std::vector<char> buf(name.begin(), name.end());
        buf.push_back('\0');
        fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
        // The name is stored only when the file was really made, so the destructor never unlinks a
        // bare pattern.
        if (fd_ >= 0)
            temp_ = buf.data();
    }
    // Every way out of a transfer that did not reach a successful keep() ends here and removes the
    // partial file. After a successful keep() both members are reset and nothing is left to do.
    ~ReceivedFile() {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.empty())
            ::unlink(temp_.c_str());
    }
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;

    int fd() const { return fd_; }
    // The received bytes take the target's place, with its mode and, where allowed, owner.
    bool keep() {
        // mkostemp creates the file readable and writable by its owner only, so the wanted mode
        // has to be set explicitly.
        bool ok = ::fchmod(fd_, mode_) == 0;
        if (ok && exists_ && (uid_ != ::geteuid() || gid_ != ::getegid()))
            (void)::fchown(fd_, uid_, gid_); // as the user can; the bytes matter most
        // The bytes are forced to disk before the rename, so that a crash does not leave the
        // target's name on a file whose data was never written.
        ok = ok && ::fsync(fd_) == 0;
        // close stands first in the expression so that it runs even after an earlier failure. Its
        // own error counts too, and fd_ is reset so that the destructor does not close the number
        // again.
        ok = ::close(fd_) == 0 && ok;
        fd_ = -1;
        if (!ok || ::rename(temp_.c_str(), target_.c_str()) != 0)
            return false;
        // The temporary name no longer exists after the rename, so the destructor must not unlink
        // it.
        temp_.clear();
        return true;
    }

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    bool exists_ = false;
    mode_t mode_ = 0644;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

} // namespace

// disconnect() says QUIT and may wait for the reply up to the timeout. Closing the descriptors
// again afterwards does no harm, as close_fd leaves each at -1.
FtpClient::~FtpClient() {
    if (control_ >= 1)
        disconnect();
    close_fd(listener_);
    close_fd(data_);
    close_fd(control_);
}

// Anything below 1 counts as no descriptor. The caller's variable is reset through the reference,
// so repeated calls are harmless.
void FtpClient::close_fd(int& fd) {
    if (fd >= 1)
        ::close(fd);
    fd = -1;
}

// Always returns false, so that a caller can store the message and leave in one statement.
bool FtpClient::fail(const std::string& text) {
    error_ = text;
    return false;
}

// Called once at the start of connect, disconnect and transfer; every wait inside the operation
// then draws on the same deadline.
void FtpClient::start_clock() {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
    timed_out_ = false;
}

// Waits until the descriptor is ready or the operation's deadline passes. A limit per call
// would let a server that sends a byte now and then hold the operation for ever.
bool FtpClient::wait_for(int fd, short events) {
    for (;;) {
        // The rest is worked out anew on each round, so a wait broken by a signal does not start
        // over with the full time.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline_ - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, events, 0};
        // poll takes a negative timeout as no limit, so a deadline already passed becomes 0.
        const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        // An error or hang-up on the descriptor also counts as ready; the call that follows the
        // wait reports it.
        if (r > 0)
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        // Only a real timeout sets the flag and the message; another poll error just returns
        // false.
        if (r == 0) {
            timed_out_ = true;
            error_ = "Timed out.";
        }
        return false;
    }
}

// A blocking connect could outlast the deadline. The socket is therefore made non-blocking for the
// call, and wait_for limits the time until the connection stands.
bool FtpClient::connect_within(int fd, const sockaddr_in& to) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    if (!ok && errno == EINPROGRESS && wait_for(fd, POLLOUT)) {
        int err = 0;
        socklen_t len = sizeof err;
        // A socket also becomes writable when the connect failed, so the pending error decides.
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    // The old flags are restored after a failed connect too, because the call comes before the
    // test of ok.
    return ::fcntl(fd, F_SETFL, flags) == 0 && ok;
}

// Returns the first digit of the reply code: "226 Done" sets reply_code_ to 226 and gives 2. A
// line that does not start with three digits gives 0, and a failed or overlong read gives -1 and
// leaves last_reply_ as it was.
int FtpClient::read_line() {
    // Byte by byte: nothing after the line feed is taken from the connection.
    std::size_t n = 0;
    for (;;) {
        char c = 0;
        if (!wait_for(control_, POLLIN))
            return -1;
        // The read must not block even if the socket turns out not to be ready after all; the loop
        // then waits again under the same deadline.
        const ssize_t got = ::recv(control_, &c, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // 0 means that the server closed the connection; a line begun but not ended is dropped.
        if (got <= 0)
            return -1;
        if (c == '\n')
            break;
        if (n + 1 >= sizeof buffer_) {
            error_ = "Reply line too long.";
            return -1;
        }
        buffer_[n++] = c;
    }
    while (n > 0 && (buffer_[n - 1] == ' ' || buffer_[n - 1] == '\r' || buffer_[n - 1] == '\n'))
        --n;
    // A copy is kept because buffer_ also carries the file blocks of a transfer.
    last_reply_.assign(buffer_, n);
    reply_code_ = 0;
    // Up to three digits are read and any other character among them makes the code 0: "22x" gives
    // 0. A short "22" stays 22, which the division below turns into 0 as well.
    for (std::size_t i = 0; i < 3 && i < n; ++i) {
        if (buffer_[i] < '0' || buffer_[i] > '9') {
            reply_code_ = 0;
            break;
        }
        reply_code_ = reply_code_ * 10 + (buffer_[i] - '0');
    }
    return reply_code_ / 100;
}

bool FtpClient::send_data(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Each piece gets its own wait, and a partial send only moves the start forward. 1300
        // bytes go out as 512, 512 and 276 when each send takes its whole piece.
        const std::size_t piece = size < 512 ? size : 512;
        if (!wait_for(fd, POLLOUT))
            return false;
        // Without MSG_NOSIGNAL, a connection closed by the server would raise SIGPIPE and by
        // default end the program.
        const ssize_t sent = ::send(fd, data, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (sent <= 0) {
            std::fputs("send error.\n", stderr);
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Sends one command and returns the first digit of the last reply line read, or -1 when sending or
// reading failed.
int FtpClient::command(const std::string& text) {
    // A line break would end the command early and smuggle in another.
    if (has_line_break(text)) {
        error_ = "Invalid character in command.";
        return -1;
    }
    const std::string line = text + "\r\n";
    if (!send_data(control_, line.data(), line.size()))
        return -1;
    int result = read_line();
    // A dash after the code announces more lines: "230-Welcome" is read past, and "230 Logged in"
    // ends the loop with 2.
    for (int lines = 1; result > 0 && last_reply_.size() >= 4 && last_reply_[3] == '-'; ++lines) {
        if (lines >= max_reply_lines)
            return -1;
        result = read_line();
    }
    return result;
}

bool FtpClient::connect(const std::string& host, const std::string& user,
                        const std::string& password, const std::string& account) {
    // These refusals leave error_ unchanged. An empty account is allowed, since it is sent only
    // when the server asks for one.
    if (host.empty() || user.empty() || password.empty() || busy_)
        return false;
    if (has_line_break(host) || has_line_break(user) || has_line_break(password) ||
        has_line_break(account))
        return fail("Invalid character in the login.");
    BusyMark mark(busy_);
    start_clock();
    int port = port_;
    if (port == 0) {
        const servent* s = ::getservbyname("ftp", "tcp");
        // s_port is in network byte order and is turned back here, because htons is applied to the
        // port below in either case.
        port = s ? ntohs(static_cast<std::uint16_t>(s->s_port)) : 21;
    }
    control_peer_ = {};
    control_peer_.sin_family = AF_INET;
    control_peer_.sin_port = htons(static_cast<std::uint16_t>(port));
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only IPv4 is asked for, as the PORT command has room for four address bytes. The address
    // found is kept in control_peer_, against which accept_data later checks the data connection.
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
        control_peer_.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    } else if (::inet_aton(host.c_str(), &control_peer_.sin_addr) == 0) {
        return fail("Unable to connect to control socket.");
    }
    // An earlier connection is dropped only now, after the new host name was resolved.
    close_fd(control_);
    control_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (control_ < 0)
        return fail("Unable to create control socket.");
    if (!connect_within(control_, control_peer_)) {
        close_fd(control_);
        return fail("Unable to connect to control socket.");
    }
    // The local address of this connection is what open_listener binds to and names in PORT.
    socklen_t len = sizeof control_local_;
    if (::getsockname(control_, reinterpret_cast<sockaddr*>(&control_local_), &len) != 0) {
        close_fd(control_);
        return fail("getsockname() failed.");
    }
    int r = 0;
    int lines = 0;
    // The greeting may start with a "wait" reply such as 120 or run over several "220-" lines.
    // Reading goes on until a final line, a refusal, a failure or the line limit.
    do {
        r = read_line();
    } while (++lines < max_reply_lines &&
             (r == 1 || (r == 2 && last_reply_.size() >= 4 && last_reply_[3] == '-')));
    if (r == 2) {
        // A 2 means logged in and a 3 means that more is wanted. A server may thus accept USER
        // alone, ask for the password, or ask for the account after that.
        r = command("USER " + user);
        if (r == 3)
            r = command("PASS " + password);
        if (r == 3)
            r = command("ACCT " + account);
    }
    if (r == 2)
        return true;
    // The reason is fixed before QUIT is sent, because that command can itself time out and set
    // the flag.
    const std::string why = timed_out_ ? "Unable to login to remote host: timed out."
                                       : "Unable to login to remote host.";
    // disconnect() would refuse here, as this call still holds the busy mark.
    command("QUIT");
    close_fd(control_);
    return fail(why);
}

bool FtpClient::disconnect() {
    if (busy_)
        return false;
    // QUIT gets a time limit of its own, and its reply does not matter: the descriptors are closed
    // in any case.
    start_clock();
    if (control_ >= 1)
        command("QUIT");
    close_fd(data_);
    close_fd(listener_);
    close_fd(control_);
    return true;
}

bool FtpClient::open_listener() {
    // Non-blocking: an accept after the wait never blocks on a connection that went again.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0)
        return fail("Unable to create listen socket.");
    // Bound to the control connection's own address alone, not every interface.
    sockaddr_in at = control_local_;
    // Port 0 lets the system pick a free port, which getsockname then reads back into the same
    // structure.
    at.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        close_fd(listener_);
        return fail("Unable to bind to listen socket");
    }
    socklen_t len = sizeof at;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        close_fd(listener_);
        return fail("getsockname() failed.");
    }
    // Listening starts before PORT is sent, so that the server finds the port open whenever it
    // connects.
    if (::listen(listener_, 1) != 0) {
        close_fd(listener_);
        return fail("Unable to listen to listen socket.");
    }
    // Address and port are in network byte order, so their bytes can be printed as they lie, high
    // byte first. Port 50000 becomes "195,80", as 195 * 256 + 80 = 50000.
    const auto* a = reinterpret_cast<const unsigned char*>(&control_local_.sin_addr);
    const auto* p = reinterpret_cast<const unsigned char*>(&at.sin_port);
    char text[64];
    std::snprintf(text, sizeof text, "PORT %d,%d,%d,%d,%d,%d", a[0], a[1], a[2], a[3], p[0], p[1]);
    if (command(text) != 2) {
        close_fd(listener_);
        return fail(error_.empty() ? "PORT refused." : error_);
    }
    return true;
}

bool FtpClient::accept_data() {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = -1;
    // A connection that vanished between the wait and the accept is skipped, and the loop waits
    // for another under the same deadline.
    do {
        if (!wait_for(listener_, POLLIN))
            break;
        len = sizeof peer;
        fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    } while (fd < 0 &&
             (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED));
    // One transfer takes one connection, so the listener goes whether the accept succeeded or not.
    close_fd(listener_);
    if (fd < 0)
        return fail("Unable to accept the data connection.");
    // Only the server may open the data connection: anyone else who reached the port is
    // turned away.
    if (peer.sin_addr.s_addr != control_peer_.sin_addr.s_addr) {
        ::close(fd);
        return fail("Data connection from an unexpected address refused.");
    }
    data_ = fd;
    return true;
}

// Reads the file in blocks of the size of buffer_ and sends each one whole. An empty file sends
// nothing and counts as success; the caller closes the data connection, which marks the end.
bool FtpClient::send_from_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail("Unable to open " + path);
    for (;;) {
        const ssize_t n = ::read(fd, buffer_, sizeof buffer_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return fail("Read " + path + " failed.");
        }
        if (n == 0)
            break;
        if (!send_data(data_, buffer_, static_cast<std::size_t>(n))) {
            ::close(fd);
            return fail("Unable to send " + path);
        }
    }
    ::close(fd);
    return true;
}

bool FtpClient::retrieve_to_file(int fd, const std::string& path) {
    // The size the server announced: "(1234 bytes)" after the last '('.
    long long expected = 0;
    // For a reply ending in "(1234 bytes)" the two words are "1234" and "bytes)", which gives
    // 1234. Without such a text expected stays 0 and the server's closing of the connection ends
    // the file.
    if (const std::size_t open = last_reply_.rfind('('); open != std::string::npos) {
        char word[32] = {}, unit[32] = {};
        if (std::sscanf(last_reply_.c_str() + open + 1, "%31s %31s", word, unit) == 2 &&
            std::strstr(unit, "byte"))
            expected = std::atoll(word);
    }
    long long got = 0;
    while (expected <= 0 || got < expected) {
        std::size_t want = 4000;
        // The last request is cut to what is still due: for 5000 announced bytes it asks for at
        // most 4000 first, and for 1000 once those have come.
        if (expected > 0 && expected - got < static_cast<long long>(want))
            want = static_cast<std::size_t>(expected - got);
        if (!wait_for(data_, POLLIN))
            return fail("Unable to receive " + path + ": timed out.");
        const ssize_t n = ::recv(data_, buffer_, want, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n < 0)
            return fail("Unable to receive " + path);
        if (n == 0)
            break;
        // write may take only part of the block, so the rest is offered again until all of it is
        // in the file.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(fd, buffer_ + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return fail("Write " + path + " failed.");
            done += w;
        }
        got += n;
    }
    return true;
}

// Runs one transfer in a fixed order: type, listener with PORT, the command itself, the data
// connection, the bytes, the final reply. Both directions share it and differ only in the step
// that moves the bytes and in the received file.
bool FtpClient::transfer(const std::string& local_path, const std::string& verb,
                         const std::string& remote_name, unsigned char mode, bool sending) {
    if (busy_)
        return false;
    if (control_ < 1)
        return fail("Not connected.");
    if (has_line_break(remote_name))
        return fail("Invalid character in the remote name.");
    BusyMark mark(busy_);
    start_clock();
    std::unique_ptr<ReceivedFile> received;
    if (!sending) {
        // Made before anything is sent, so a target that cannot be written fails without troubling
        // the server. On every early return below the pointer's end removes the temporary file.
        received = std::make_unique<ReceivedFile>(local_path);
        if (received->fd() < 0)
            return fail("Unable to open " + local_path);
    }
    command((mode & ascii_mode) ? "TYPE A" : "TYPE I");
    if (!open_listener())
        return false;
    // The verb brings its own trailing space. Only a preliminary reply such as 150 announces the
    // data connection; with any other there is nothing to accept.
    if (command(verb + remote_name) != 1) {
        close_fd(listener_);
        return fail(timed_out_ ? "Transfer timed out." : "Transfer refused: " + last_reply_);
    }
    if (!accept_data())
        return false;
    if (data_ < 0)
        return fail("Invalid socket.");
    const bool moved =
        sending ? send_from_file(local_path) : retrieve_to_file(received->fd(), local_path);
    // Closed before the final reply is read: when sending, the close is what tells the server that
    // the file is complete.
    close_fd(data_);
    if (!moved)
        return false;
    if (read_line() != 2)
        return fail(timed_out_ ? "Transfer timed out." : "Transfer failed: " + last_reply_);
    // The target is replaced only after the server's final 2xx reply, so a transfer it reports as
    // failed leaves the old file in place.
    if (received && !received->keep())
        return fail("Write " + local_path + " failed.");
    return true;
}

bool FtpClient::send_file(const std::string& local_path, const std::string& remote_name,
                          unsigned char mode) {
    return transfer(local_path, (mode & append_mode) ? "APPE " : "STOR ", remote_name, mode, true);
}

bool FtpClient::retrieve_file(const std::string& local_path, const std::string& remote_name,
                              unsigned char mode) {
    // With raw_command the verb is empty and remote_name is sent as the whole command, for example
    // "LIST", whose output then goes to the local file.
    return transfer(local_path, (mode & raw_command) ? "" : "RETR ", remote_name, mode, false);
}
