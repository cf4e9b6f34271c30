// The end-to-end tests' shared harness: a temporary directory, free loopback ports, programs
// started as child processes whose standard output is read line by line with a deadline, and
// the MIS emulator started with a users file and stopped with SIGTERM.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A directory under TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
std::uint16_t free_port();
// A TCP connection to `port` on 127.0.0.1, or -1.
int connect_loopback(std::uint16_t port);
// The whole of a file, its bytes as they are; empty when it cannot be read.
std::string read_file(const std::string &path);
// The value qx_misctl printed for an attribute label, as printed; empty when it printed none.
std::string misctl_value(const std::string &out, const std::string &label);
// CPU time of the threads of process `pid` so far, in us, from /proc/PID/task/*/schedstat
// (nanoseconds, where /proc/PID/stat counts 10 ms ticks); only the threads whose name begins
// with `thread_prefix` when it is given. 0 when unreadable.
double process_cpu_us(pid_t pid, const std::string &thread_prefix = {});
// The same per thread, by thread id: a difference of two of these counts the threads that
// ended in between only up to the first (a virtual machine ends idle compiler threads).
std::map<pid_t, double> thread_cpu_us(pid_t pid, const std::string &thread_prefix = {});
// CPU time the threads of `after` used since `before`, threads begun in between included.
double cpu_since_us(const std::map<pid_t, double> &before, const std::map<pid_t, double> &after);

// One overall deadline for a wait made of several steps (a loop of reads, one wait after
// another): each step is given what is left, so that output the program keeps writing cannot
// hold the test past it.
class Deadline {
public:
    explicit Deadline(int timeout_ms);
    // Milliseconds left, at least 1 while the deadline has not passed, 0 once it has.
    int left_ms() const;
    bool passed() const { return left_ms() == 0; }

private:
    long end_ms_;
};

// A child process. Its standard output is read with read_line; standard error goes to a file.
class Process {
public:
    Process() = default;
    Process(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env,
            const std::string &stderr_path, const std::string &stdin_text = {});
    ~Process();
    Process(Process &&other) noexcept;
    Process &operator=(Process &&other) noexcept;

    bool running() const { return pid_ > 0; }
    // Whether the process has not ended yet; an end is collected (exit status, signal).
    bool alive();
    pid_t pid() const { return pid_; }
    // The next line of standard output, waiting at most `timeout_ms`; false at end or time-out.
    bool read_line(std::string &line, int timeout_ms = 10000);
    // Lines until one contains `text` (true), end of output or time-out (false).
    bool wait_for(const std::string &text, std::string *line = nullptr, int timeout_ms = 10000);
    // The last lines read_line gave, oldest first, then those already written but not yet
    // read: what a failed wait reports of the program's output.
    std::string recent_output();
    // All output until the process ends, then its exit status (-1 when killed).
    int finish(std::string *output = nullptr, int timeout_ms = 20000);
    // The signal that ended the process, once it has ended (0: it exited).
    int term_signal() const { return term_signal_; }
    void signal(int sig);
    // SIGTERM, then the exit status.
    int stop(int timeout_ms = 10000);

private:
    int wait_exit(int timeout_ms);
    void remember(const std::string &line);
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    std::deque<std::string> recent_;
    int status_ = -1;
    int term_signal_ = 0;
};

// The launcher's end of a tool's -fd: a pipe whose write end a program started next inherits.
// The tool writes its name and a NUL there once it is up, then closes it.
class LauncherPipe {
public:
    LauncherPipe();
    ~LauncherPipe();
    LauncherPipe(const LauncherPipe &) = delete;
    LauncherPipe &operator=(const LauncherPipe &) = delete;
    // The number to give with -fd; -1 when the pipe could not be made.
    int tool_fd() const { return write_fd_; }
    // Closes this process's copy of the write end, once the tool has been started, so that the
    // tool's close reads as the end.
    void started();
    // What the tool wrote, up to its NUL and at most `timeout_ms`; `closed` tells whether the
    // end followed.
    std::string reply(bool *closed, int timeout_ms = 20000);

private:
    int read_fd_ = -1;
    int write_fd_ = -1;
};

// Paths of the built programs (given by the build).
std::string mgmtsrv_path();
std::string misctl_path();
std::string adapter_path();
std::string probe_path();

// The user every test logs in as, with its password and features.
inline const char *const test_user = "tester";
inline const char *const test_password = "s3cret-for-tests";

// A running emulator with a users file of its own.
class Emulator {
public:
    // `env`: settings of the emulator's besides the runtime directory (QX_ACCESS_RULES, ...);
    // `extra_args`: further options of qx_mgmtsrv (limits a test lowers).
    explicit Emulator(const TempDir& dir, const std::string& system_name = "testhost",
                      int request_timeout_s = 10,
                      const std::map<std::string, std::string>& env = {},
                      const std::vector<std::string>& extra_args = {});
    ~Emulator();
    bool started() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    const std::string &users_path() const { return users_; }
    Process &process() { return proc_; }
    // The environment that points a client at this emulator with the test user's password.
    std::map<std::string, std::string> client_env() const;
    // qx_misctl with these arguments (after -port and -user); its exit status and output.
    int misctl(const std::vector<std::string> &args, std::string *output = nullptr,
               const std::map<std::string, std::string> &extra_env = {});
    Process start_misctl(const std::vector<std::string> &args);
    int stop() { return proc_.stop(); }

private:
    const TempDir &dir_;
    std::string users_;
    std::uint16_t port_ = 0;
    Process proc_;
};

// Lets an emulator log in to another MIS as the test user, for a joined MIS: the password file
// in `dir`, and the settings that name it and the user.
std::map<std::string, std::string> mis_peer_settings(const TempDir &dir);

// Adds a user to a users file through qx_mgmtsrv -adduser.
bool add_user(const std::string &users_path, const std::string &user, const std::string &password,
              const std::string &features);

// A further user of an emulator's, run through qx_misctl under its own name and password.
class MisctlUser {
public:
    MisctlUser(Emulator &mis, std::string name, std::string password)
        : mis_(mis), name_(std::move(name)), password_(std::move(password)) {}
    // Adds the user to the emulator's users file with `features`.
    bool add(const std::string &features) const {
        return add_user(mis_.users_path(), name_, password_, features);
    }
    int misctl(std::vector<std::string> args, std::string *output = nullptr) const {
        args.insert(args.begin(), {"-user", name_});
        return mis_.misctl(args, output, {{"QX_MIS_PASSWORD", password_}});
    }

private:
    Emulator &mis_;
    std::string name_;
    std::string password_;
};

// The test adapter: serves a few objects below `topoNodeDBId=NULL` on its request port and
// registers itself in the agent table of the emulator.
class Adapter {
public:
    // Without `whole_db` its agent-table entry names only the third node (another daemon's entry
    // covers the node database); it logs in as `user`.
    Adapter(const TempDir &dir, const Emulator &mis, bool whole_db = true,
            const std::string &user = test_user);
    bool started() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    int stop() { return proc_.stop(); }

private:
    std::uint16_t port_ = 0;
    Process proc_;
};

} // namespace e2e
