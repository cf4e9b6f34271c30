// Starts qx_objedit by argument vector, never through a shell: the values come from the user and
// the environment. It runs in a grandchild, so the browser never waits for it and no zombie is
// left behind when it ends.
#include "configuration_cmd.h"

#include "gui_mis_viewer_app.h"
#include "mib_text.h"
#include "mibview_trace.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::vector<std::string> ConfigurationCmd::arguments(const std::string& device,
                                                     const std::string& community,
                                                     const std::string& defaultCommunity) {
    std::string host;
    if (const char* server = std::getenv("QX_SERVER"); server && *server) {
        host = server;
    } else {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) == 0)
            host = name;
    }
    return {"qx_objedit", "-host", host,
            "-snmp",      "-name", mibtext::proxyAgentName(device, community, defaultCommunity)};
}

void ConfigurationCmd::doit() {
    std::vector<std::string> args =
        arguments(app_->getDevice(), app_->getCommunity(), app_->defaultCommunity());
    // Everything the child needs is ready before the fork.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child < 0) {
        mibview_trace_line("error: cannot start qx_objedit");
        return;
    }
    if (child == 0) {
        if (fork() == 0) {
            setsid();
            execvp(argv[0], argv.data());
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}
