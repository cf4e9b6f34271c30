// Two emulators joined by the MIS manager tool: L (mis-l, 127.0.0.2) and R (mis-r, 127.0.0.3)
// on one port, each with peer settings for the other, the name server beside L, and the tool
// run with the names resolved through a private hosts file alone (a mount namespace of its own
// with the file bound over /etc/hosts and a "hosts: files" nsswitch.conf), as root or, through
// setpriv, as an unprivileged user.
#pragma once

#include "harness.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

class JoinedMis {
public:
    static constexpr const char* l_address = "127.0.0.2";
    static constexpr const char* r_address = "127.0.0.3";
    // The unprivileged user, known to both emulators with the feature Get alone.
    static constexpr const char* plain_user = "nobody";

    explicit JoinedMis(const TempDir& dir);
    ~JoinedMis();
    // Whether this machine lets the tool have a private hosts file (root, mount namespaces).
    static bool hosts_file_workable();

    // Starts L and R with their switches, and the name server beside L when asked. With
    // switches for L, L runs first without them, for the name server's entry and `before`
    // (objects to make before the switches act), and is then restarted with them.
    bool start(const std::vector<std::string>& l_switches = {},
               const std::vector<std::string>& r_switches = {}, bool name_server = true,
               const std::function<void()>& before = {});
    void stop_name_server();
    void stop_remote();
    std::uint16_t port() const { return port_; }

    struct Run {
        int status = -1;
        std::string text; // its standard error
    };
    // qx_srvadmin with these arguments, as root or as `user` (plain_user unless given).
    Run srvadmin(const std::vector<std::string>& args, bool as_root = true,
                 const std::string& user = plain_user);
    // The command line that srvadmin() runs, for a caller that starts the tool itself (the
    // window mode); the tool's environment then needs QX_MIS_PORT = port().
    std::vector<std::string> srvadmin_argv(const std::vector<std::string>& args,
                                           bool as_root = true,
                                           const std::string& user = plain_user) const;
    // The password of root and of plain_user on both emulators.
    static const char* login_password();
    // $QX_RUNTIME of L.
    std::string local_runtime() const { return dir_.file("mis-l-run"); }
    // L stopped and started again without -timeout, so that its system-parameters file gives
    // the request time-out; the name server is stopped first. Its standard error is then in
    // local_errors().
    bool restart_local_from_config();
    std::string local_errors() const;
    // qx_misctl on L or R as root; its status, output in `out`. It is ended after
    // `timeout_ms`, for a caller whose own deadline is nearer.
    int misctl(const char* address, const std::vector<std::string>& args,
               std::string* out = nullptr, int timeout_ms = 30000);
    // Its command line, for a caller that starts it itself (a `listen` session).
    std::vector<std::string> misctl_argv(const char* address,
                                         const std::vector<std::string>& args) const;

private:
    bool start_mis(Process& proc, const char* address, const std::string& name,
                   const std::vector<std::string>& switches, bool with_timeout = true);
    bool start_name_server();
    const TempDir& dir_;
    std::uint16_t port_ = 0;
    std::uint16_t ns_port_ = 0;
    std::string password_;       // root's, for the tool, qx_misctl and the peer logins
    std::string plain_password_; // plain_user's, that user's own file
    Process l_, r_, ns_;
    int runs_ = 0;
};

std::string srvadmin_path();
std::string dirsrv_path();

} // namespace e2e
