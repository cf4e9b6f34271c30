// The two joined emulators and the tool's runs beside them.
#include "joined_mis.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace e2e {

namespace {

// Shared by both users on both emulators and by the two password files, so a run can change user
// without needing another password.
const char* const password = "s3cret-for-srvadmin";

// The inner block closes the stream, which flushes the text before the mode and owner are set. For
// owner 0 the group becomes 0 as well; for another owner the -1 leaves the group as it is.
bool write_private(const std::string& path, const std::string& text, uid_t owner) {
    {
        std::ofstream out(path);
        out << text;
        if (!out)
            return false;
    }
    return ::chmod(path.c_str(), 0600) == 0 &&
           ::chown(path.c_str(), owner, owner == 0 ? 0 : -1) == 0;
}

// Returns 0 when the user does not exist. That is also root's id, so hosts_file_workable takes 0
// to mean there is no plain user.
uid_t plain_uid() {
    const passwd* pw = ::getpwnam(JoinedMis::plain_user);
    return pw ? pw->pw_uid : 0;
}

} // namespace

std::string srvadmin_path() {
    return QX_E2E_SRVADMIN;
}
std::string dirsrv_path() {
    return QX_E2E_DIRSRV;
}

JoinedMis::JoinedMis(const TempDir& dir) : dir_(dir) {
    password_ = dir.file("root.password");
    plain_password_ = dir.file("plain.password");
    write_private(password_, std::string(password) + "\n", 0);
    write_private(plain_password_, std::string(password) + "\n", plain_uid());
    // The unprivileged user reaches its own files and the catalogues.
    ::chmod(dir.path().c_str(), 0711);
    // Gives the tool names for the two emulators; srvadmin_argv binds this file over /etc/hosts.
    // The temporary stream closes at the end of the statement, so the file is complete from then
    // on.
    std::ofstream(dir.file("hosts")) << "127.0.0.1 localhost\n"
                                     << l_address << " mis-l\n"
                                     << r_address << " mis-r mis-r.test mis-r.test.example\n";
    // Names from that file alone: no lookup waits on a name server.
    std::ofstream(dir.file("nsswitch.conf")) << "hosts: files\n";
}

JoinedMis::~JoinedMis() {
    // The name server goes first because it is a client of L, which should still be there while it
    // shuts down.
    for (Process* p : {&ns_, &l_, &r_})
        if (p->running())
            p->stop();
}

// Tells whether srvadmin_argv can work here, checking the cheap conditions before starting a
// process. The trial binds /etc/hosts onto itself in a mount namespace of its own, so the
// machine's file is left alone and the mount goes when the shell ends.
bool JoinedMis::hosts_file_workable() {
    // On standard error, so that a test that skips shows which of the three is missing.
    const auto no = [](const std::string& why) {
        std::fprintf(stderr, "no private hosts file for the tool here: %s\n", why.c_str());
        return false;
    };
    if (::geteuid() != 0)
        return no("not root");
    if (plain_uid() == 0)
        return no(std::string("no user ") + plain_user);
    TempDir dir;
    Process p(
        {"/usr/bin/unshare", "-m", "--", "/bin/sh", "-c", "mount --bind /etc/hosts /etc/hosts"}, {},
        dir.file("unshare.err"));
    // Long enough for a machine whose every core is busy.
    const int status = p.finish(nullptr, 30000);
    if (status != 0)
        return no("unshare -m with /etc/hosts bound over it gave " + std::to_string(status) + ": " +
                  read_file(dir.file("unshare.err")));
    return true;
}

const char* JoinedMis::login_password() {
    return password;
}

// Starts L again under the same name, and so on the same run and store directory, but with no
// switches and no -timeout. The name server is stopped first and is not started again here.
bool JoinedMis::restart_local_from_config() {
    stop_name_server();
    if (l_.running())
        l_.stop();
    return start_mis(l_, l_address, "mis-l", {}, false);
}

std::string JoinedMis::local_errors() const {
    // Covers only the run made by restart_local_from_config; the earlier runs of L write to
    // mis-l.err.
    return read_file(dir_.file("mis-l-again.err"));
}

// The name picks the files: mis-l uses mis-l-users, mis-l-run and mis-l.err. Starting the same
// name again therefore finds the state the earlier run left. Returns false if a user cannot be
// added or the ready line does not come within 20 seconds.
bool JoinedMis::start_mis(Process& proc, const char* address, const std::string& name,
                          const std::vector<std::string>& switches, bool with_timeout) {
    const std::string users = dir_.file(name + "-users");
    if (!add_user(users, "root", password, "Get,Set,Connect,Disconnect") ||
        !add_user(users, plain_user, password, "Get"))
        return false;
    std::vector<std::string> argv{mgmtsrv_path(), "-port",  std::to_string(port_),
                                  "-bind",        address,  "-name",
                                  name,           "-users", users};
    // The same flag chooses the error file below, so a run without the timeout writes to its own
    // "-again" file.
    if (with_timeout)
        argv.insert(argv.end(), {"-timeout", "10"});
    argv.insert(argv.end(), switches.begin(), switches.end());
    // Both emulators get the same peer list, each one's own address included, and log in to each
    // other as root with the password file from the constructor.
    proc = Process(argv,
                   {{"QX_RUNTIME", dir_.file(name + "-run")},
                    {"QX_STORE_CONFIG", dir_.file(name + "-run")},
                    {"QX_MIS_PEER_USER", "root"},
                    {"QX_MIS_PEER_PASSWORD_FILE", password_},
                    {"QX_MIS_PEERS", std::string(l_address) + ":" + std::to_string(port_) + "," +
                                         r_address + ":" + std::to_string(port_)}},
                   dir_.file(name + (with_timeout ? ".err" : "-again.err")));
    return proc.wait_for("ready on port", nullptr, 20000);
}

// L must already be running, as the name server is pointed at its address and port.
bool JoinedMis::start_name_server() {
    ns_ = Process({dirsrv_path()},
                  {{"QX_RUNTIME", dir_.file("ns-run")},
                   {"QX_MIS_DEFAULT_HOST", l_address},
                   {"QX_MIS_PORT", std::to_string(port_)},
                   {"QX_PASSWORD_FILE", password_},
                   {"NS_MPA_DEFAULT_PORT", std::to_string(ns_port_)},
                   {"QX_NS_MARKER", dir_.file("ns-marker")}},
                  dir_.file("dirsrv.err"));
    return ns_.wait_for("qx_dirsrv: ready on port", nullptr, 30000);
}

// Starts R, then L, then the name server if asked for, and stops at the first failure. The
// callback runs only when there is both a name server and at least one switch for L, between the
// plain run and the restart; in other cases it is not called.
bool JoinedMis::start(const std::vector<std::string>& l_switches,
                      const std::vector<std::string>& r_switches, bool name_server,
                      const std::function<void()>& before) {
    // One port number serves both emulators because each binds it on its own address.
    port_ = free_port();
    ns_port_ = free_port();
    if (!start_mis(r_, r_address, "mis-r", r_switches))
        return false;
    if (name_server && !l_switches.empty()) {
        // The name server's own entry is made on a plain L first, which keeps it across the
        // restart with the switches: they are to act on the tool's requests alone.
        if (!start_mis(l_, l_address, "mis-l", {}) || !start_name_server())
            return false;
        if (before)
            before();
        ns_.stop();
        l_.stop();
    }
    if (!start_mis(l_, l_address, "mis-l", l_switches))
        return false;
    return !name_server || start_name_server();
}

void JoinedMis::stop_name_server() {
    if (ns_.running())
        ns_.stop();
}

void JoinedMis::stop_remote() {
    if (r_.running())
        r_.stop();
}

std::vector<std::string> JoinedMis::srvadmin_argv(const std::vector<std::string>& args,
                                                  bool as_root, const std::string& user) const {
    // The hosts file is bound over /etc/hosts in a mount namespace of the tool's own; the user
    // changes only after the mount.
    std::string script = "mount --bind \"$0/hosts\" /etc/hosts && "
                         "mount --bind \"$0/nsswitch.conf\" /etc/nsswitch.conf && exec \"$@\"";
    // After -c and the script, sh takes the next word as $0, here the test directory, and the rest
    // as "$@". So "$0/hosts" is the file the constructor wrote, and exec replaces the shell with
    // the command that follows. If either mount fails, the tool is not run.
    std::vector<std::string> argv{"/usr/bin/unshare", "-m", "--", "/bin/sh", "-c", script,
                                  dir_.path()};
    // Sits between the shell and the tool because mounting needs root. Clearing the groups keeps
    // the user from inheriting root's supplementary ones.
    if (!as_root) {
        argv.insert(argv.end(), {"/usr/bin/setpriv", "--reuid", user.c_str(), "--regid", "nogroup",
                                 "--clear-groups", "--"});
    }
    argv.push_back(srvadmin_path());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

JoinedMis::Run JoinedMis::srvadmin(const std::vector<std::string>& args, bool as_root,
                                   const std::string& user) {
    const std::vector<std::string> argv = srvadmin_argv(args, as_root, user);
    // The counter gives each run its own file, srvadmin-1.err, srvadmin-2.err and so on, so a
    // later run does not overwrite an earlier one's messages.
    const std::string err = dir_.file("srvadmin-" + std::to_string(++runs_) + ".err");
    Process p(argv,
              {{"QX_MIS_PORT", std::to_string(port_)},
               {"QX_PASSWORD_FILE", as_root ? password_ : plain_password_},
               {"QX_SERVER", ""}},
              err, "");
    Run run;
    run.status = p.finish(nullptr, 60000);
    // Read after finish, once the tool has written all it will; the text is its standard error,
    // not its standard output.
    run.text = read_file(err);
    return run;
}

std::vector<std::string> JoinedMis::misctl_argv(const char* address,
                                                const std::vector<std::string>& args) const {
    // Logs in as root whichever emulator is addressed. The 20 is misctl's own -timeout, separate
    // from the limit misctl() puts on the whole process.
    std::vector<std::string> argv{
        misctl_path(),    "-host",   address,    "-port", std::to_string(port_), "-user", "root",
        "-password-file", password_, "-timeout", "20"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

int JoinedMis::misctl(const char* address, const std::vector<std::string>& args, std::string* out,
                      int timeout_ms) {
    Process p(misctl_argv(address, args), {}, dir_.file("misctl.err"));
    return p.finish(out, timeout_ms);
}

} // namespace e2e
