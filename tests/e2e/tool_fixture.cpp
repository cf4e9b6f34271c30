// The tools' end-to-end fixture: peers, installation root, stubs, and the end of it all.
#include "tool_fixture.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace e2e {

namespace {

namespace fs = std::filesystem;

// The name comes from the real user id, not from $USER, so it holds where the environment is bare.
// A uid without a passwd entry gives "root".
std::string process_user() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_name : "root";
}

// The children of this process that still run, with their command lines. The test program is
// its descendants' subreaper: what a tool leaves behind when it ends becomes its child.
std::map<pid_t, std::string> live_children() {
    std::map<pid_t, std::string> found;
    const pid_t me = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* e = ::readdir(proc)) {
        // Entries of /proc that are not processes, such as "self" or "meminfo", turn into 0 here
        // and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string base = std::string("/proc/") + e->d_name;
        const std::string stat = read_file(base + "/stat");
        // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
        const std::size_t close = stat.rfind(')');
        // For "12 (sh) S 1 ..." the closing parenthesis is at 6, the state at 8 and the parent's
        // pid at 10, hence the offsets 2 and 4. Text without a parenthesis, or too short to hold a
        // parent pid, is passed over: a process may end between the listing and the read.
        if (close == std::string::npos || close + 4 > stat.size())
            continue;
        char state = stat[close + 2];
        if (std::atoi(stat.c_str() + close + 4) != me)
            continue;
        // One that has ended is no longer there; its owner (a Process) reaps it.
        if (state == 'Z')
            continue;
        // The kernel separates the arguments with NUL bytes; blanks make the line readable in a
        // failure message.
        std::string cmdline = read_file(base + "/cmdline");
        for (char& c : cmdline)
            if (c == '\0')
                c = ' ';
        found[pid] = cmdline;
    }
    ::closedir(proc);
    return found;
}

} // namespace

// A role missing from the table falls back to its first entry, Role::all.
const RoleUser& ToolFixture::user(Role role) {
    for (const RoleUser& u : role_users)
        if (u.role == role)
            return u;
    return role_users[0];
}

// The subreaper flag comes before anything is started, so that no orphan can slip away to init. A
// fatal assertion leaves just the function it stands in, which is why the helpers are wrapped:
// without that, set-up would go on with half-built peers.
void ToolFixture::SetUp() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ASSERT_NO_FATAL_FAILURE(NetmapdFixture::SetUp());
    for (const RoleUser& u : role_users)
        ASSERT_TRUE(add_user(mis.users_path(), u.name, tool_password, u.features)) << u.name;
    ASSERT_NO_FATAL_FAILURE(log_in_as(Role::all));
    ASSERT_NO_FATAL_FAILURE(make_map());

    snmpd_ = std::make_unique<Snmpd>(dir);
    ASSERT_NE(snmpd_->port(), 0) << "snmpd did not start (packages snmpd, snmp)";
    // The proxy agent is created with snmpd's address, so the port has to be known first.
    ASSERT_EQ(run(snmp_proxy_create("dev", snmpd_->address())), 0) << out;
    proxy_ = snmp_proxy_dn("dev");

    x_ = std::make_unique<xvfb::Session>();
    ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
    // The driver connects to the display on construction, so the X server must already be up.
    ui_ = std::make_unique<XDriver>(x_->display());
    ASSERT_TRUE(ui_->ok());
    ASSERT_NO_FATAL_FAILURE(make_home());
}

void ToolFixture::report_failure() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("test");
    std::string report = "what the tools showed when the test failed:\n";
    // No driver exists when set-up failed before the display was ready; the output of the tools
    // and the error files are still reported.
    if (ui_) {
        const std::string png = shot(0, "failed-" + name);
        report += "screen: " + (png.empty() ? std::string("(no screenshot)") : png) + "\n";
    }
    for (Process& t : tools_) {
        report += "-- output of pid " + std::to_string(t.pid()) + ", last lines:\n";
        report += t.recent_output();
    }
    // With the error code, a directory that cannot be opened gives an empty loop instead of an
    // exception in the middle of a failure report.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path(), ec)) {
        const std::string file = e.path().filename().string();
        // The length test keeps size() - 4 from wrapping on short names, and asks for at least one
        // character before ".err".
        if (file.size() < 5 || file.compare(file.size() - 4, 4, ".err") != 0)
            continue;
        std::string text = read_file(e.path().string());
        if (text.empty())
            continue;
        if (text.size() > 4000)
            text = "..." + text.substr(text.size() - 4000);
        report += "-- " + file + ":\n" + text + "\n";
    }
    std::fprintf(stderr, "%s", report.c_str());
}

void ToolFixture::TearDown() {
    // The report goes first because the screenshot needs the driver and the display, which
    // tear_down_all destroys.
    if (HasFailure())
        report_failure();
    for (const std::string& left : tear_down_all())
        ADD_FAILURE() << "still running after the test: " << left;
    NetmapdFixture::TearDown();
}

// The password is the same for any role, so a test that switches roles changes just the features
// the next login gets.
void ToolFixture::log_in_as(Role role) {
    // The daemons log in as this user too: they keep the features of their own login.
    ASSERT_TRUE(add_user(mis.users_path(), process_user(), tool_password, user(role).features));
}

int ToolFixture::misctl_as(Role role, const std::vector<std::string>& args) {
    std::vector<std::string> argv{misctl_path(), "-user", user(role).name, "-timeout", "10"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto env = mis.client_env();
    // The password travels in the environment, so it does not show on the command line.
    env["QX_MIS_PASSWORD"] = tool_password;
    Process p(argv, env, dir.file("misctl.err"));
    out.clear();
    return p.finish(&out);
}

void ToolFixture::make_map() {
    ASSERT_NO_FATAL_FAILURE(create_databases());
    ASSERT_NO_FATAL_FAILURE(create_type("Device"));
    // "Device" is created first because the definition of "Container" names it.
    ASSERT_NO_FATAL_FAILURE(create_type("Container", "\"Device\""));
    lab_ = make_node("lab", "Container", "{}");
    ASSERT_GE(lab_, 0) << out;
    // The container's id becomes a one-element set: an id of 7 gives "{7}". It exists only once
    // the node is made, hence the check before this.
    const std::string in_lab = "{" + std::to_string(lab_) + "}";
    router_ = make_node("router-1", "Device", in_lab);
    switch_ = make_node("switch-1", "Device", in_lab);
    ASSERT_GE(router_, 0) << out;
    ASSERT_GE(switch_, 0) << out;
}

void ToolFixture::make_home() {
    home_ = dir.file("qx_home");
    std::error_code ec;
    // The installed tree the build stages, when it does; the viewer and the stubs always.
    if (fs::is_directory(QX_E2E_STAGED_HOME)) {
        fs::copy(QX_E2E_STAGED_HOME, home_,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        ASSERT_FALSE(ec) << "copying " << QX_E2E_STAGED_HOME << ": " << ec.message();
    }
    // A directory the staged tree already brought is no error here, so the same loop serves with
    // and without that tree.
    for (const char* sub : {"bin", "glyphs", "help", "lib/nls"}) {
        fs::create_directories(home_ + "/" + sub, ec);
        ASSERT_FALSE(ec) << sub << ": " << ec.message();
    }
    const std::string viewer = home_ + "/bin/hyperhelp";
    // symlink() fails on an existing name, and the staged tree may have brought one. Removing a
    // name that is not there sets no error.
    fs::remove(viewer, ec);
    ASSERT_EQ(::symlink(QX_E2E_HELPVIEW, viewer.c_str()), 0) << viewer;

    // The recorder creates its log file but not the directory, so this must exist before a stub
    // runs.
    fs::create_directories(dir.file("calls"), ec);
    stub_bin_ = dir.file("stub-bin");
    fs::create_directories(stub_bin_, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_NO_FATAL_FAILURE(make_stub(home_ + "/bin", "qx_gatherer"));
    ASSERT_NO_FATAL_FAILURE(make_stub(stub_bin_, "qx_objedit"));
    fs::create_directories(dir.file("home"), ec);
}

// The script passes its own path as "$0", which becomes argv[0] of the StubCall, and "$@" keeps
// arguments with blanks whole. Through exec the recorder takes over the shell's pid and exit
// status.
void ToolFixture::make_stub(const std::string& where, const std::string& program) {
    const std::string path = where + "/" + program;
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is made executable.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "# Stands in for " << program << ": records how it was started.\n"
                        << "exec '" << QX_E2E_RECORDER << "' '" << dir.file("calls/" + program)
                        << "' \"$0\" \"$@\"\n";
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
}

std::map<std::string, std::string> ToolFixture::tool_env() const {
    auto env = mis.client_env();
    // The tool asks for the password in its login window.
    env.erase("QX_MIS_PASSWORD");
    const char* path = std::getenv("PATH");
    // The stub directory precedes the real PATH, so a stub wins over an installed program of the
    // same name.
    env["PATH"] = stub_bin_ + ":" + (path ? path : "/usr/bin:/bin");
    env["DISPLAY"] = x_ ? x_->display() : "";
    env["QX_HOME"] = home_;
    // qx.cat from the installed tree; the daemons' catalogues stay where QX_NLS_DIR says.
    env["NLSPATH"] = home_ + "/lib/nls/%N";
    env["QX_SERVER"] = "127.0.0.1";
    env["QX_CMIP_MPA_DEFAULT_HOST"] = "127.0.0.1";
    env["QX_HELPVIEW_LOG"] = dir.file("viewer.log");
    // No resources of the machine's user: the tool looks as it does anywhere.
    env["HOME"] = dir.file("home");
    env["LANG"] = "C";
    return env;
}

Process& ToolFixture::start_tool(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& extra_env) {
    auto env = tool_env();
    // These come last, so a test can override any value of tool_env, PATH and DISPLAY included.
    for (const auto& [k, v] : extra_env)
        env[k] = v;
    const std::string name = fs::path(argv.at(0)).filename().string();
    // A deque keeps references to its elements valid when it grows at the end, so a Process
    // returned earlier survives later starts. The error file is named after the program: two
    // starts of one tool share the name.
    tools_.emplace_back(argv, env, dir.file(name + ".err"));
    return tools_.back();
}

std::vector<StubCall> ToolFixture::calls(const std::string& program) const {
    std::vector<StubCall> found;
    const std::string log = read_file(dir.file("calls/" + program));
    std::size_t at = 0;
    // A field: "tag N\n", N bytes, "\n".
    auto field = [&](std::string& tag, std::string& bytes) {
        // For "arg 2\nhi\n" at 0 the blank is at 3 and the newline at 5; the bytes are the 2 from
        // position 6, and the next field starts at 9. Going by the count lets an argument hold
        // newlines, or even "end".
        const std::size_t blank = log.find(' ', at), nl = log.find('\n', at);
        if (blank == std::string::npos || nl == std::string::npos || blank > nl)
            return false;
        tag = log.substr(at, blank - at);
        const std::size_t n = std::strtoul(log.c_str() + blank + 1, nullptr, 10);
        // A field whose bytes or final newline are not in the log yet is refused, and `at` stays
        // where it was.
        if (nl + 1 + n + 1 > log.size())
            return false;
        bytes = log.substr(nl + 1, n);
        at = nl + 1 + n + 1;
        return true;
    };
    while (log.compare(at, 5, "call\n") == 0) {
        at += 5;
        StubCall call;
        std::string tag, bytes;
        while (log.compare(at, 4, "end\n") != 0 && field(tag, bytes)) {
            // "mode" and "file" follow the argument they describe, so they are filed under the
            // latest one. If a call names the same path twice, the later record replaces the
            // earlier.
            if (tag == "arg")
                call.argv.push_back(bytes);
            else if (tag == "mode" && !call.argv.empty())
                call.modes[call.argv.back()] =
                    static_cast<unsigned>(std::strtoul(bytes.c_str(), nullptr, 8));
            else if (tag == "file" && !call.argv.empty())
                call.files[call.argv.back()] = bytes;
        }
        if (log.compare(at, 4, "end\n") != 0)
            break; // a record still being written
        at += 4;
        found.push_back(std::move(call));
    }
    return found;
}

bool ToolFixture::wait_calls(const std::string& program, std::size_t count, int timeout_ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The log is read and parsed afresh on each round. The count is a minimum, and it is checked
    // before the clock, so a call with a time-out of 0 still looks once.
    while (calls(program).size() < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string ToolFixture::shot(Window w, const std::string& name) {
    return ui_ ? ui_->shot(w, tool_ + "/" + name) : std::string();
}

std::vector<std::string> ToolFixture::tear_down_all(int timeout_ms) {
    // The flag guards just the stopping; the wait and the killing below run on each call, so
    // TearDown looks for leftovers again after a test has called this itself.
    if (!torn_down_) {
        torn_down_ = true;
        for (Process& t : tools_)
            if (t.running())
                t.stop();
        // X clients still up end with their server.
        ui_.reset();
        // The driver is a client of this server, so it is dropped first.
        x_.reset();
        stop_server();
        snmpd_.reset();
        // A test may have stopped the MIS itself.
        if (mis.process().running())
            mis.stop();
    }
    // The clock starts after the stops, so time spent in them does not shorten the wait. When
    // nothing is left the loop is skipped without a sleep.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::map<pid_t, std::string> left = live_children();
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = live_children();
    }
    std::vector<std::string> lines;
    // Killing one may hand its own children to this process: look again until none is left.
    for (int round = 0; round < 10 && !left.empty(); ++round) {
        for (const auto& [pid, cmdline] : left) {
            // The line is taken before the kill, since the command line is gone afterwards. If a
            // leftover A has a child B, the first round lists and kills A, B then becomes a child
            // of this process, and the second round lists and kills B. Reaping with waitpid leaves
            // no zombie behind.
            lines.push_back(std::to_string(pid) + " " + cmdline);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        left = live_children();
    }
    return lines;
}

} // namespace e2e
