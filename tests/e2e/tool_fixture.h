// The end-to-end fixture of the Motif tools' tests: the tool under test runs against the MIS
// emulator, qx_netmapd on a small map and a private snmpd behind an SNMP proxy agent, on a
// private Xvfb, with an installation root ($QX_HOME) of its own and recording stubs for the
// programs a tool starts. The test drives the tool's windows from outside (XDriver), as a
// user would, and everything ends with the test: no process of it is left.
#pragma once

#include "netmapd_fixture.h"
#include "snmpd.h"
#include "x_driver.h"
#include "xvfb_session.h"

#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2e {

// What a user may do on the MIS: every feature the tools ask for, Get and Set only, Get only,
// nothing.
enum class Role { all, get_set, get_only, none };

struct RoleUser {
    Role role;
    const char* name;     // a user of its own, for qx_misctl
    const char* features; // as qx_mgmtsrv -features takes them
};
inline constexpr RoleUser role_users[] = {
    {Role::all, "qx_all",
     "Get,Set,Connect,Disconnect,CreateObjects,ModifyCoordinates,ModifyDescrAgentTypeStatus,"
     "ModifyBackgroundImage"},
    {Role::get_set, "qx_getset", "Get,Set"},
    {Role::get_only, "qx_get", "Get"},
    {Role::none, "qx_none", ""},
};
// The password of every role's user, and of the process user the login window proposes: the
// harness's, which the daemons read from their password files when they start again.
inline const char* const tool_password = test_password;

// How a recording stub was started: its path, its arguments, and for each argument naming a
// regular file that file's mode and bytes at that moment.
struct StubCall {
    std::vector<std::string> argv;
    std::map<std::string, unsigned> modes;
    std::map<std::string, std::string> files;
};

class ToolFixture : public NetmapdFixture {
protected:
    // `tool` names the screenshot directory (build/gui-screenshots/<tool>/); `mis_name` is the
    // emulator's system name.
    explicit ToolFixture(std::string tool, std::string mis_name = "127.0.0.1")
        : NetmapdFixture(std::move(mis_name)), tool_(std::move(tool)) {}

    // Starts the peers, lays out $QX_HOME and logs the process user in as Role::all.
    void SetUp() override;
    // Ends the tools and every peer; fails the test for any process of it still there.
    void TearDown() override;

    static const RoleUser& user(Role role);
    // The process user (whom the login window proposes; the tools log in as that user) holds
    // the features of `role` from the next login on.
    void log_in_as(Role role);
    // qx_misctl as the user of `role`; its status, with the output in `out`.
    int misctl_as(Role role, const std::vector<std::string>& args);

    // Starts a program (argv[0] a path) as a user starts a tool: on the private display, with
    // QX_HOME, QX_SERVER, QX_MIS_PORT and QX_RUNTIME set and the stubs first on PATH; its
    // standard error goes to <tool>.err in the directory. The fixture keeps it and ends it.
    Process& start_tool(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& extra_env = {});
    // The environment start_tool gives.
    std::map<std::string, std::string> tool_env() const;

    // The starts a stub recorded so far ("qx_gatherer", "qx_objedit"), oldest first.
    std::vector<StubCall> calls(const std::string& program) const;
    // Waits until the stub has been started `count` times; false when that did not happen.
    bool wait_calls(const std::string& program, std::size_t count, int timeout_ms = 20000) const;

    // A screenshot of a window under build/gui-screenshots/<tool>/<name>.png; its path.
    std::string shot(Window w, const std::string& name);

    // Ends the tools, the X server and the peers (as TearDown does, which then does nothing
    // more), then waits for every process started under the test to end: the command lines of
    // those still there after `timeout_ms`, which are then killed.
    std::vector<std::string> tear_down_all(int timeout_ms = 10000);

    std::string tool_;
    std::unique_ptr<xvfb::Session> x_;
    std::unique_ptr<XDriver> ui_;
    std::unique_ptr<Snmpd> snmpd_;
    std::string home_;     // $QX_HOME of the tools
    std::string stub_bin_; // the stubs that come first on the tools' PATH
    std::string proxy_;    // the SNMP proxy agent of snmpd ("dev")
    // The small map: a container "lab" holding the devices "router-1" and "switch-1".
    int lab_ = -1, router_ = -1, switch_ = -1;

private:
    // On a failure: a screenshot of the whole screen, the last output lines of each tool and
    // the end of each standard-error file, on the test's standard error.
    void report_failure();
    void make_home();
    void make_stub(const std::string& dir, const std::string& program);
    void make_map();

    std::deque<Process> tools_;
    bool torn_down_ = false;
};

} // namespace e2e
