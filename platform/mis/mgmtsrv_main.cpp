// qx_mgmtsrv: the MIS emulator. Serves sessions on its port (5555, QX_MIS_PORT, -port) until
// SIGTERM or SIGINT, then says "DISCONNECTED" to every session.
#include "mis/mis_server.h"
#include "mis/users_file.h"
#include "mis/wire_conn.h"

#include "evloop/evloop.h"
#include "vqa/secret_holder.h"

#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Gathers the server's options, then either adds one user and exits or serves until a signal ends
// the event loop. Settings are read in the order environment, configuration file, command line, so
// that a later source replaces an earlier one. Signal handlers are in place before the server
// starts, and the handler merely asks the loop to end; the sessions are closed afterwards in main.
// The exit code is 2 for unusable arguments or settings and 1 when adding the user or starting the
// server fails.
void usage() {
    std::cerr << "usage: qx_mgmtsrv [-port N] [-bind ADDRESS] [-name SYSTEM] [-users FILE]\n"
                 "                  [-adapter-port N] [-timeout SECONDS]\n"
                 "                  [-login-tries N] [-login-lock-max SECONDS]\n"
                 "                  [-max-sessions N] [-max-user-sessions N] [-daemon-slots N]\n"
                 "                  [-daemon-users U1,U2,...] [-idle-timeout SECONDS]\n"
                 "                  [-max-partial-frames MIB]\n"
                 "                  [-kernel-version TEXT] [-fail-agent-creates N]\n"
                 "                  [-decode-relayed]\n"
                 "       qx_mgmtsrv [-users FILE] -adduser USER [-features F1,F2,...]\n"
                 "  The password of -adduser is read from standard input (not echoed on a\n"
                 "  terminal). Environment: QX_MIS_PORT, QX_MIS_USERS, QX_RUNTIME.\n";
}

// Runs in signal context, possibly in the middle of an allocation, so whatever is added here must
// be async-signal-safe. Closing the sessions is left to main, after the loop has returned.
void on_signal(int) {
    mis::WireConn::stop_serving(); // the pass running may be serving many waiting requests
    dispatch_stop();
}

bool parse_port(const char *text, std::uint16_t &out) {
    char *end = nullptr;
    long n = std::strtol(text, &end, 10);
    // The whole text must be a number: "5555x" leaves end at the x and is refused, as is an empty
    // text. Numbers too large for a long come back as LONG_MAX and fail the range check. On
    // refusal out keeps its value.
    if (!text[0] || *end || n < 0 || n > 65535) {
        return false;
    }
    out = static_cast<std::uint16_t>(n);
    return true;
}

std::string read_line(bool tty, const char *prompt) {
    termios saved{};
    if (tty) {
        // Echo goes off before the prompt shows: a user may type as soon as he sees it.
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::cerr << prompt << std::flush;
    }
    std::string pw;
    // One line of at most 4096 bytes: endless input (a device) is cut, not gathered.
    for (int c; pw.size() <= 4096 && (c = std::cin.get()) != EOF && c != '\n';) {
        pw.push_back(static_cast<char>(c));
    }
    // The saved settings are put back however the input ended. The line break is written here
    // because the user's own Enter was not echoed.
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    return pw;
}

// The password of a new user; typed on a terminal it is asked twice, since nobody sees it.
// False when the two differ.
bool read_password(std::string &pw) {
    bool tty = ::isatty(STDIN_FILENO);
    pw = read_line(tty, "Password: ");
    // Piped input is read once, so a script gives the password as a single line.
    if (!tty) {
        return true;
    }
    std::string again = read_line(tty, "Password again: ");
    bool same = again == pw;
    // The second copy is overwritten here; the first stays with the caller, who overwrites it
    // after use.
    std::fill(again.begin(), again.end(), '\0');
    return same;
}

std::string runtime_dir() {
    const char *r = std::getenv("QX_RUNTIME");
    // An empty variable counts as unset.
    return r && *r ? r : "";
}

// The request time-out of the system-parameters file (QX_MIS_TO_MPA_REQ_TIMEOUT, seconds, 0
// unlimited) as the default of -timeout; false when the file does not give a usable one.
bool config_request_timeout(const std::string &runtime, long &ms) {
    if (runtime.empty()) {
        return false;
    }
    std::string path = runtime + "/conf/QX-config";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20)) {
        return false; // the file is a few lines; anything else is not it
    }
    std::ifstream in(path);
    bool found = false;
    std::string line;
    for (int n = 0; n < 10000 && std::getline(in, line); ++n) {
        // With no '#' in the line find gives npos, and erase would throw for it; the minimum turns
        // it into the line's length, which erases nothing.
        line.erase(std::min(line.find('#'), line.size()));
        std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        // Takes blanks, tabs and the carriage return of a DOS line end off both sides; a text of
        // nothing else becomes empty.
        auto strip = [](std::string t) {
            std::size_t a = t.find_first_not_of(" \t\r");
            return a == std::string::npos ? std::string()
                                          : t.substr(a, t.find_last_not_of(" \t\r") - a + 1);
        };
        if (strip(line.substr(0, colon)) != "QX_MIS_TO_MPA_REQ_TIMEOUT") {
            continue;
        }
        std::string v = strip(line.substr(colon + 1));
        // At most six digits, so the value is 999999 at the highest and neither atol nor the
        // multiplication by 1000 can overflow. A line that fails is skipped and an earlier good
        // one stands.
        if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        long s = std::atol(v.c_str());
        // A line "QX_MIS_TO_MPA_REQ_TIMEOUT: 90 # note" gives 90000 ms. The loop goes on after a
        // hit, so the last usable line wins.
        ms = (s == 0 ? 86400L * 365 : s) * 1000; // 0: as good as no limit
        found = true;
    }
    return found;
}

} // namespace

int main(int argc, char **argv) {
    ::umask(077); // the runtime tree holds users, keys and objects with their secrets
    vqa::keep_secrets_from_dumps(); // users' keys, communities, the peer's password
    // Frames of up to 16 MiB come and go: blocks of a megabyte and more are mapped and given
    // back when freed, rather than kept in the heap once glibc has raised its threshold.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mis::ServerOptions options;
    // Checked before the arguments are read, so a bad QX_MIS_PORT ends the program even when -port
    // is given.
    if (const char *p = std::getenv("QX_MIS_PORT"); p && *p && !parse_port(p, options.port)) {
        std::cerr << "qx_mgmtsrv: QX_MIS_PORT is not a port: " << p << "\n";
        return 2;
    }
    if (const char *u = std::getenv("QX_MIS_USERS"); u && *u) {
        options.users_path = u;
    }
    options.runtime_dir = runtime_dir();
    // Has to run before the arguments, so that -timeout overwrites what the file gave.
    bool timeout_from_config =
        config_request_timeout(options.runtime_dir, options.request_timeout_ms);
    bool timeout_given = false;
    std::string add_user;
    std::vector<std::string> features;
    bool daemon_users_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves i past it, so each branch may call this once. The
        // argument is taken as it is, even when it begins with a dash.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::cerr << "qx_mgmtsrv: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-port") {
            if (!parse_port(value(), options.port)) {
                std::cerr << "qx_mgmtsrv: -port needs a number from 0 to 65535\n";
                return 2;
            }
        } else if (a == "-adapter-port") {
            if (!parse_port(value(), options.default_adapter_port)) {
                std::cerr << "qx_mgmtsrv: -adapter-port needs a number from 0 to 65535\n";
                return 2;
            }
        } else if (a == "-bind") {
            options.bind_address = value();
        } else if (a == "-name") {
            options.system_name = value();
        } else if (a == "-users") {
            options.users_path = value();
        } else if (a == "-timeout") {
            long s = std::atol(value());
            // Zero, a negative number or text, for which atol gives 0, leaves the value from the
            // file or the default in place.
            options.request_timeout_ms = s > 0 ? s * 1000 : options.request_timeout_ms;
            timeout_given = true;
        } else if (a == "-max-sessions" || a == "-max-user-sessions" || a == "-daemon-slots") {
            long n = std::atol(value());
            // Text gives 0 from atol and is refused here with the numbers out of range.
            if (n < 1 || n > 100000) {
                std::cerr << "qx_mgmtsrv: " << a << " needs a number from 1 to 100000\n";
                return 2;
            }
            (a == "-max-sessions"        ? options.max_sessions
             : a == "-max-user-sessions" ? options.max_user_sessions
                                         : options.daemon_slots) = static_cast<std::size_t>(n);
        } else if (a == "-daemon-users") {
            // A repeated -daemon-users replaces the earlier list, and empty names are dropped:
            // "a,,b" gives two users.
            options.daemon_users.clear();
            std::stringstream list(value());
            for (std::string u; std::getline(list, u, ',');) {
                if (!u.empty()) {
                    options.daemon_users.push_back(u);
                }
            }
            // Set even when the list came out empty, so an empty value really means no daemon
            // users and the default below is not put in.
            daemon_users_given = true;
        } else if (a == "-idle-timeout") {
            long s = std::atol(value());
            // Cut to a year before the multiplication, so a huge number cannot overflow; zero,
            // negative numbers and text are stored as 0.
            options.idle_timeout_ms = s > 0 ? std::min(s, 86400L * 365) * 1000 : 0;
        } else if (a == "-max-partial-frames") {
            long mib = std::atol(value());
            // The lower limit lies just above the largest single frame of 16 MiB. The shift below
            // turns MiB into bytes: 17 becomes 17825792.
            if (mib < 17 || mib > 65536) {
                std::cerr << "qx_mgmtsrv: -max-partial-frames needs MiB from 17 to 65536\n";
                return 2;
            }
            options.max_partial_bytes = static_cast<std::size_t>(mib) << 20;
        } else if (a == "-login-tries") {
            long n = std::atol(value());
            // Capped at 1000; anything that is not a positive number falls back to 5 instead of
            // ending the program.
            options.login_free_failures = n > 0 ? static_cast<int>(std::min(n, 1000L)) : 5;
        } else if (a == "-login-lock-max") {
            long s = std::atol(value());
            // Capped at a day, with 60 seconds for anything that is not a positive number.
            options.login_max_lock_ms = s > 0 ? std::min(s, 86400L) * 1000 : 60000;
        } else if (a == "-kernel-version") {
            options.kernel_version = value();
        } else if (a == "-fail-agent-creates") {
            long n = std::atol(value());
            options.failing_agent_creates = n > 0 ? static_cast<int>(std::min(n, 1000L)) : 0;
        } else if (a == "-decode-relayed") {
            options.decode_relayed = true;
        } else if (a == "-adduser") {
            add_user = value();
        } else if (a == "-features") {
            // Features add up over repeated options, unlike the daemon users.
            std::stringstream list(value());
            std::string f;
            while (std::getline(list, f, ',')) {
                if (!f.empty()) {
                    features.push_back(f);
                }
            }
        } else if (a == "-help" || a == "--help" || a == "-h") {
            usage();
            return 0;
        } else {
            std::cerr << "qx_mgmtsrv: unknown option " << a << "\n";
            usage();
            return 2;
        }
    }
    // The daemons run beside the emulator under its account and log in as that user.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && !daemon_users_given) {
        // When the account has no passwd entry the list stays as the options had it.
        options.daemon_users = {pw->pw_name};
    }
    if (options.users_path.empty()) {
        if (options.runtime_dir.empty()) {
            std::cerr << "qx_mgmtsrv: give the users file (-users, QX_MIS_USERS) or QX_RUNTIME\n";
            return 2;
        }
        ::mkdir((options.runtime_dir + "/conf").c_str(), 0750);
        // The directory may exist already, so the result of mkdir is not looked at. With the umask
        // set above, mode 0750 becomes 0700.
        options.users_path = options.runtime_dir + "/conf/mis_users";
    }
    // Decided once all arguments are read, so -features and -users may stand before or after
    // -adduser.
    if (!add_user.empty()) {
        std::string error;
        // Checked before the password is asked for, so that nobody types it twice just to learn of
        // a misspelt feature.
        if (!mis::UsersFile::check_features(features, error)) {
            std::cerr << "qx_mgmtsrv: " << error << "\n";
            return 2;
        }
        std::string password;
        if (!read_password(password)) {
            std::fill(password.begin(), password.end(), '\0');
            std::cerr << "qx_mgmtsrv: the two passwords differ; nothing written\n";
            return 1;
        }
        bool ok = mis::UsersFile::add_user(options.users_path, add_user, password, features, error);
        // Overwritten before the result is looked at, so success and failure both pass here.
        std::fill(password.begin(), password.end(), '\0');
        if (!ok) {
            std::cerr << "qx_mgmtsrv: " << error << "\n";
            return 1;
        }
        std::cerr << "qx_mgmtsrv: user " << add_user << " written to " << options.users_path
                  << "\n";
        return 0;
    }
    if (::access(options.users_path.c_str(), F_OK) != 0) {
        // An empty file is made so that the server can start and users can be added later. O_EXCL
        // keeps the contents of a file that another process created since the check.
        int fd = ::open(options.users_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
        std::cerr << "qx_mgmtsrv: no users yet in " << options.users_path
                  << "; add one with qx_mgmtsrv -adduser USER\n";
    }

    // A write to a session whose peer has gone then fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // The flags stay zero, so SA_RESTART is not set and a blocking call that is interrupted may
    // return EINTR.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);

    mis::MisServer server(options);
    std::string error;
    if (!server.start(error)) {
        std::cerr << "qx_mgmtsrv: " << error << "\n";
        return 1;
    }
    if (!options.runtime_dir.empty()) {
        std::string dir = options.runtime_dir + "/mis";
        ::mkdir(dir.c_str(), 0750);
        // Written after the start because with port 0 the system picks the number, and it is known
        // only once the server listens.
        std::ofstream(dir + "/qx_mgmtsrv.port") << server.port() << "\n";
    }
    if (timeout_from_config && !timeout_given) {
        std::cerr << "qx_mgmtsrv: request time-out " << options.request_timeout_ms / 1000
                  << " s from QX-config\n";
    }
    // The one line on standard output; other messages go to standard error. It is flushed at once
    // and follows the port file, so a script that waits for it can read that file.
    std::cout << "qx_mgmtsrv: ready on port " << server.port() << std::endl;
    // Blocks here until on_signal calls dispatch_stop.
    dispatch_main_loop();
    std::cerr << "qx_mgmtsrv: stopping\n";
    server.stop("DISCONNECTED");
    return 0;
}
