// The end-to-end harness: temporary directories, ports and child processes.
#include "harness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

// Runs real programs as child processes and lets a test talk to them over pipes, signals and
// loopback ports. A process is started with a merged environment, its standard output is read line
// by line against a deadline, and its end is reaped exactly once, after which the stored status
// answers. The emulator and the adapter build on that: each starts its program on port 0 and takes
// the real port from the ready line. Their logs and password files lie in a temporary directory,
// which must outlive whatever uses it.
extern char **environ;

namespace {

// Settings every end-to-end test needs, unless its environment already gives them.
[[maybe_unused]] const bool defaults_set = [] {
    ::setenv("QX_NLS_DIR", QX_E2E_NLS_DIR_DEFAULT, 0);
    ::setenv("QX_TEST_PG_CONNINFO_FILE", QX_E2E_PG_CONNINFO_DEFAULT, 0);
    // Runs during static initialization, so the variables are in the environment before main and
    // every child started later inherits them.
    return true;
}();

} // namespace

namespace e2e {

namespace {

// Uses the steady clock, so a change of the system's time neither shortens nor stretches a
// deadline.
long now_ms() {
    using namespace std::chrono;
    return static_cast<long>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qx_e2e.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, NUL-terminated copy of
    // the template.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Returns a connected socket that the caller must close, or -1 when no socket could be made or
// nothing accepts on the port.
int connect_loopback(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives an empty string for a file that can't be opened, and the bytes read so far when a later
// read fails. An interrupted read is tried again.
std::string read_file(const std::string &path) {
    // With read(2): a stream throws when a file of /proc goes while it is read.
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Takes the first value printed for a label: with the label "state", the line `"x":state = on`
// gives "on". The value ends at the newline, or at the end of the text if there is none. A missing
// label gives an empty string, just as an empty value does.
std::string misctl_value(const std::string &out, const std::string &label) {
    const std::string key = "\":" + label + " = ";
    std::size_t at = out.find(key);
    if (at == std::string::npos) {
        return {};
    }
    at += key.size();
    return out.substr(at, out.find('\n', at) - at);
}

// The password is handed over as a file readable by its owner only, and the map holds just its
// path, so the settings work only while the directory exists.
std::map<std::string, std::string> mis_peer_settings(const TempDir &dir) {
    const std::string file = dir.file("peer-password");
    std::ofstream(file) << test_password << "\n";
    ::chmod(file.c_str(), 0600);
    return {{"QX_MIS_PEER_USER", test_user}, {"QX_MIS_PEER_PASSWORD_FILE", file}};
}

// Maps each thread id to its time on the CPU in microseconds, from the first field of schedstat,
// which is in nanoseconds. A process that is gone gives an empty map, and a thread that ends
// during the walk is left out. An empty prefix takes all threads.
std::map<pid_t, double> thread_cpu_us(pid_t pid, const std::string &thread_prefix) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    std::map<pid_t, double> us;
    for (const auto &task : std::filesystem::directory_iterator(tasks, ec)) {
        if (!thread_prefix.empty() &&
            read_file((task.path() / "comm").string()).rfind(thread_prefix, 0) != 0) {
            continue;
        }
        std::ifstream in(task.path() / "schedstat");
        double on_cpu_ns = 0;
        if (in >> on_cpu_ns) {
            us[static_cast<pid_t>(std::atol(task.path().filename().c_str()))] = on_cpu_ns / 1000.0;
        }
    }
    return us;
}

// Sums the threads that exist now; the time of threads that have already ended isn't in it.
double process_cpu_us(pid_t pid, const std::string &thread_prefix) {
    double us = 0;
    for (const auto &[tid, on_cpu] : thread_cpu_us(pid, thread_prefix)) {
        us += on_cpu;
    }
    return us;
}

// A thread that is only in the later sample counts from zero, and one that is only in the earlier
// sample is ignored. With {10: 100} before and {10: 150, 11: 30} after, the result is 50 + 30 =
// 80.
double cpu_since_us(const std::map<pid_t, double> &before, const std::map<pid_t, double> &after) {
    double us = 0;
    for (const auto &[tid, on_cpu] : after) {
        const auto was = before.find(tid);
        us += on_cpu - (was == before.end() ? 0 : was->second);
    }
    return us;
}

namespace {

// Tries the bind itself, without SO_REUSEADDR, and gives the port back at once, so a true result
// reserves nothing.
bool can_bind(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Ports come from below the kernel's ephemeral range (32768 up), where the many outgoing
// connections of tests running beside each other (and the JVM's RMI exports) take theirs; a
// port handed out there could be taken before its server binds it. Each process walks its own
// slot of 16 ports, chosen by its pid, so that tests under ctest -j rarely even try the same.
std::uint16_t free_port() {
    constexpr unsigned first = 20000, slots = 797, slot_size = 16;
    static std::mutex lock;
    // Shared by all calls in the process and advanced on every try, so a port handed out once
    // isn't offered again until the whole range has been walked.
    static unsigned next = 0;
    std::lock_guard<std::mutex> hold(lock);
    const unsigned base = first + (static_cast<unsigned>(::getpid()) % slots) * slot_size;
    for (unsigned tries = 0; tries < slots * slot_size; ++tries) {
        // With pid 1000 the slot is 1000 % 797 = 203 and the base 20000 + 203 * 16 = 23248. The
        // first tries are 23248, 23249 and so on; n = 16 moves on to 23264, the next slot. The
        // modulo wraps at 12752 ports, so the highest is 32751, still below the ephemeral range.
        const unsigned n = next++;
        // Own slot first, then the slots after it.
        const unsigned port = first + (base - first + n) % (slots * slot_size);
        if (can_bind(static_cast<std::uint16_t>(port)))
            return static_cast<std::uint16_t>(port);
    }
    // Reached only when no port of the range can be bound: binding port 0 makes the kernel choose
    // one, which getsockname then reads back.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Starts argv[0] by its path, without a PATH search, with standard input and output on pipes and
// standard error appended to a file. The program doesn't have to exist for construction to
// succeed: a failed exec shows up as exit status 127.
Process::Process(const std::vector<std::string> &argv,
                 const std::map<std::string, std::string> &env, const std::string &stderr_path,
                 const std::string &stdin_text) {
    int out[2], in[2];
    // O_CLOEXEC keeps these ends out of other children, where a stray copy of a write end would
    // hold back end of file. The copies dup2 makes in the child don't carry the flag, so they
    // survive the exec.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::map<std::string, std::string> all;
    for (char **e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) {
            all[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    // Applied after the inherited environment, so the caller's values win. The map leaves one
    // entry for each name.
    for (const auto &[k, v] : env) {
        all[k] = v;
    }
    std::vector<std::string> env_text;
    for (const auto &[k, v] : all) {
        env_text.push_back(k + "=" + v);
    }
    // These arrays point into argv and env_text, which must stay unchanged until the exec. They
    // are built before the fork because allocating in the child could hang if another thread held
    // the allocator's lock.
    std::vector<char *> args, envp;
    for (const auto &a : argv) {
        args.push_back(const_cast<char *>(a.c_str()));
    }
    args.push_back(nullptr);
    for (const auto &e : env_text) {
        envp.push_back(const_cast<char *>(e.c_str()));
    }
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        // O_APPEND lets several runs share one log without overwriting each other. If the file
        // can't be opened, the child keeps the parent's standard error.
        int err = ::open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (err >= 0) {
            ::dup2(err, 2);
        }
        ::execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    // The write end is closed right after the text, so the child reads the text and then end of
    // file; with no text it sees end of file at once.
    if (!stdin_text.empty()) {
        ssize_t n = ::write(in[1], stdin_text.data(), stdin_text.size());
        (void)n;
    }
    ::close(in[1]);
    out_fd_ = out[0];
}

Process::~Process() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) {
        ::close(out_fd_);
    }
}

// The source gives up the pid and the descriptor, so its destructor neither kills the child nor
// closes the pipe that now belong to this object.
Process::Process(Process &&o) noexcept
    : pid_(o.pid_), out_fd_(o.out_fd_), buffer_(std::move(o.buffer_)),
      recent_(std::move(o.recent_)), status_(o.status_), term_signal_(o.term_signal_) {
    o.pid_ = -1;
    o.out_fd_ = -1;
}

Process &Process::operator=(Process &&o) noexcept {
    if (this != &o) {
        // Assigning over a process that still runs kills and reaps it first. The destructor also
        // ends the members' lifetimes, so the object has to be constructed anew in place.
        this->~Process();
        new (this) Process(std::move(o));
    }
    return *this;
}

Deadline::Deadline(int timeout_ms) : end_ms_(now_ms() + timeout_ms) {}

int Deadline::left_ms() const {
    const long left = end_ms_ - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Returns the next line without its newline, or false on timeout or at the end of the output. The
// buffer is looked at before the clock, so a line that has already arrived is delivered even with
// a timeout of 0. Incomplete text stays in the buffer for the next call.
bool Process::read_line(std::string &line, int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            remember(line);
            return true;
        }
        long left = deadline - now_ms();
        if (out_fd_ < 0 || left <= 0) {
            return false;
        }
        pollfd p{out_fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buf[4096];
        ssize_t n = ::read(out_fd_, buf, sizeof buf);
        if (n <= 0) {
            ::close(out_fd_);
            out_fd_ = -1;
            // At end of file, a last line without a newline still counts as a line. The next call
            // finds the descriptor closed and returns false.
            if (!buffer_.empty()) {
                line = buffer_;
                buffer_.clear();
                remember(line);
                return true;
            }
            return false;
        }
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

void Process::remember(const std::string &line) {
    recent_.push_back(line);
    if (recent_.size() > 40)
        recent_.pop_front();
}

// For failure messages: up to 40 lines already read, then what hasn't been. Pending output is
// moved into the buffer but not consumed, so read_line still delivers it later. At most 16 * 4096
// = 65536 bytes are fetched, of which the message shows the buffer's first 8192.
std::string Process::recent_output() {
    std::string text;
    for (const std::string &l : recent_)
        text += l + "\n";
    // What is waiting in the pipe now, a bounded amount: the program may still be writing.
    if (out_fd_ >= 0) {
        char buf[4096];
        for (int i = 0; i < 16; ++i) {
            pollfd p{out_fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                break;
            const ssize_t n = ::read(out_fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }
    if (!buffer_.empty())
        text += "(not read yet:)\n" + buffer_.substr(0, 8192);
    return text;
}

// Consumes lines up to and including the first that contains the text, so a later call can't match
// anything printed before it.
bool Process::wait_for(const std::string &text, std::string *found, int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    std::string line;
    while (read_line(line, static_cast<int>(std::max(1L, deadline - now_ms())))) {
        if (line.find(text) != std::string::npos) {
            if (found) {
                *found = line;
            }
            return true;
        }
    }
    return false;
}

bool Process::alive() {
    if (pid_ <= 0)
        return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) != pid_)
        return true;
    // The child has been reaped, so its pid may be given to another process; dropping it keeps
    // signal and the destructor from hitting a stranger. The stored status is what wait_exit
    // returns afterwards.
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    term_signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    return false;
}

// Returns the exit status, or -1 when a signal ended the child or it had to be killed at the
// deadline. A child that alive has already reaped gives its stored status at once.
int Process::wait_exit(int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    while (pid_ > 0) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            term_signal_ = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
            break;
        }
        if (now_ms() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            status_ = -1;
            break;
        }
        // The process's descriptor becomes readable when it ends; naps where there is none.
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::max(1L, std::min(deadline - now_ms(), 1000L))));
            ::close(pidfd);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return status_;
}

// Drains the output until it ends before waiting for the exit, because a child blocked on a full
// pipe would never get there. Both phases share one deadline.
int Process::finish(std::string *output, int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    std::string line, all;
    while (read_line(line, static_cast<int>(std::max(1L, deadline - now_ms())))) {
        all += line + "\n";
    }
    if (output) {
        *output = all;
    }
    return wait_exit(static_cast<int>(std::max(1L, deadline - now_ms())));
}

void Process::signal(int sig) {
    if (pid_ > 0) {
        ::kill(pid_, sig);
    }
}

// Gives 0 only if the program handles SIGTERM and exits with 0; one that dies of the signal gives
// -1, as does one that outlasts the timeout and is killed.
int Process::stop(int timeout_ms) {
    signal(SIGTERM);
    return wait_exit(timeout_ms);
}

LauncherPipe::LauncherPipe() {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // Only the read end is close-on-exec: the launched program must inherit the write end under
    // the same number.
    read_fd_ = fds[0];
    write_fd_ = fds[1];
}

LauncherPipe::~LauncherPipe() {
    started();
    if (read_fd_ >= 0)
        ::close(read_fd_);
}

// To be called once the child is launched and before reply: while this process holds its own copy
// of the write end, the pipe never reaches end of file. Further calls do nothing.
void LauncherPipe::started() {
    if (write_fd_ >= 0)
        ::close(write_fd_);
    write_fd_ = -1;
}

// Collects what the child writes until end of file, an error or the deadline. `closed` becomes
// true only on end of file, which tells a finished reply from one that was cut short.
std::string LauncherPipe::reply(bool *closed, int timeout_ms) {
    std::string got;
    *closed = false;
    long deadline = now_ms() + timeout_ms;
    for (long left = timeout_ms; left > 0 && read_fd_ >= 0; left = deadline - now_ms()) {
        pollfd p{read_fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0)
            continue;
        char buf[512];
        ssize_t n = ::read(read_fd_, buf, sizeof buf);
        if (n <= 0) {
            *closed = n == 0;
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
        // Once the NUL is there only the end may follow.
        if (got.find('\0') != std::string::npos)
            deadline = std::min(deadline, now_ms() + 2000);
    }
    return got;
}

std::string mgmtsrv_path() {
    return QX_E2E_MGMTSRV;
}
std::string misctl_path() {
    return QX_E2E_MISCTL;
}
std::string adapter_path() {
    return QX_E2E_ADAPTER;
}
std::string probe_path() {
    return QX_E2E_PROBE;
}

// Runs the server program once just to add the user, passing the password on standard input so
// that it stays off the command line. True means it exited with 0.
bool add_user(const std::string &users_path, const std::string &user, const std::string &password,
              const std::string &features) {
    Process p({mgmtsrv_path(), "-users", users_path, "-adduser", user, "-features", features}, {},
              users_path + ".log", password + "\n");
    return p.finish() == 0;
}

Emulator::Emulator(const TempDir& dir, const std::string& system_name, int request_timeout_s,
                   const std::map<std::string, std::string>& env,
                   const std::vector<std::string>& extra_args)
    : dir_(dir) {
    users_ = dir.file("users");
    // The account running the tests is added as a second user, and only it gets the Connect
    // feature. If either user can't be added, the server isn't started.
    const char *me = ::getpwuid(::getuid()) ? ::getpwuid(::getuid())->pw_name : "root";
    if (!add_user(users_, test_user, test_password, "Get,Set") ||
        !add_user(users_, me, test_password, "Get,Set,Connect")) {
        return;
    }
    std::map<std::string, std::string> all{{"QX_RUNTIME", dir.path()},
                                           {"QX_STORE_CONFIG", dir.path()}};
    // insert keeps keys that are already there, so the caller can add variables but can't replace
    // these two directories.
    all.insert(env.begin(), env.end());
    std::vector<std::string> argv{mgmtsrv_path(), "-port", "0", "-bind", "127.0.0.1"};
    argv.insert(argv.end(), {"-name", system_name, "-users", users_, "-timeout",
                             std::to_string(request_timeout_s)});
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    proc_ = Process(argv, all, dir.file("mgmtsrv.err"));
    std::string line;
    if (proc_.wait_for("ready on port", &line)) {
        // The port is the last word of the line: from a line ending in "ready on port 40123",
        // rfind finds the last space and 40123 is parsed.
        port_ = static_cast<std::uint16_t>(std::atoi(line.substr(line.rfind(' ') + 1).c_str()));
    }
}

Emulator::~Emulator() {
    // Asks the server to end by SIGTERM; left to the Process destructor, it would be killed
    // without a chance to shut down.
    if (proc_.running()) {
        proc_.stop();
    }
}

std::map<std::string, std::string> Emulator::client_env() const {
    return {{"QX_MIS_PASSWORD", test_password},
            {"QX_MIS_PORT", std::to_string(port_)},
            {"QX_MIS_DEFAULT_HOST", "127.0.0.1"},
            {"QX_RUNTIME", dir_.path()}};
}

// Runs one command to its end and returns its exit status, with the printed output in `output` if
// given. Here, unlike in the constructor, extra_env overrides the standard settings.
int Emulator::misctl(const std::vector<std::string> &args, std::string *output,
                     const std::map<std::string, std::string> &extra_env) {
    std::vector<std::string> argv{misctl_path(), "-user", test_user, "-timeout", "10"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = client_env();
    for (const auto &[k, v] : extra_env) {
        env[k] = v;
    }
    Process p(argv, env, dir_.file("misctl.err"));
    return p.finish(output);
}

// Returns while the command still runs, for ones such as a listener. The caller owns the process,
// and dropping the returned object kills it.
Process Emulator::start_misctl(const std::vector<std::string> &args) {
    std::vector<std::string> argv{misctl_path(), "-user", test_user, "-timeout", "20"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Process(argv, client_env(), dir_.file("misctl.err"));
}

// The emulator must already be ready, since its port is put on the command line here. If the
// adapter's ready line doesn't come, port_ is left as it was.
Adapter::Adapter(const TempDir &dir, const Emulator &mis, bool whole_db,
                 const std::string &user) {
    auto env = mis.client_env();
    proc_ = Process({adapter_path(), "-port", "0", "-mis-port", std::to_string(mis.port()), "-user",
                     user, "-entry", whole_db ? "db" : "node3"},
                    env, dir.file("adapter.err"));
    std::string line;
    if (proc_.wait_for("adapter ready on port", &line)) {
        port_ = static_cast<std::uint16_t>(std::atoi(line.substr(line.rfind(' ') + 1).c_str()));
    }
}

} // namespace e2e
