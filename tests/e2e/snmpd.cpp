// The end-to-end tests' private snmpd.
#include "snmpd.h"

#include <unistd.h>

#include <fstream>

namespace e2e {

namespace {

// Candidates are tried in order, so an earlier path wins over a later one. The empty string is how
// callers learn that the program is not installed.
std::string find_program(const std::vector<std::string>& candidates) {
    for (const auto& c : candidates) {
        if (::access(c.c_str(), X_OK) == 0) {
            return c;
        }
    }
    return {};
}

} // namespace

std::string snmpd_path() {
    // The static is filled on the first call, so the search runs once per process and later calls
    // return the same path.
    static const std::string path = find_program({"/usr/sbin/snmpd", "/usr/local/sbin/snmpd"});
    return path;
}
std::string snmpget_path() {
    static const std::string path = find_program({"/usr/bin/snmpget", "/usr/local/bin/snmpget"});
    return path;
}
std::string snmpwalk_path() {
    static const std::string path = find_program({"/usr/bin/snmpwalk", "/usr/local/bin/snmpwalk"});
    return path;
}

Snmpd::Snmpd(const TempDir& dir, const std::string& extra_config) : dir_(dir) {
    if (snmpd_path().empty()) {
        return;
    }
    // A port free a moment ago may be taken before snmpd binds it: try another.
    for (int attempt = 0; attempt < 3 && !port_; ++attempt) {
        const std::uint16_t port = free_port();
        const std::string conf = dir.file("snmpd.conf");
        // The unnamed stream is destroyed at the semicolon, which flushes and closes the file
        // before snmpd is started to read it. Each attempt overwrites the configuration with its
        // new port.
        std::ofstream(conf) << "agentaddress udp:127.0.0.1:" << port << "\n"
                            << "rocommunity public 127.0.0.1\n"
                            << "rwcommunity private 127.0.0.1\n"
                            << "sysname fixed-by-configuration\n"
                            << "dontLogTCPWrappersConnects yes\n"
                            << extra_config;
        // With -f the daemon stays in the foreground, so proc_ holds snmpd itself and can stop it.
        // -C with -c limits it to this configuration, and -Lo logs to standard output, where the
        // version line is awaited.
        proc_ =
            Process({snmpd_path(), "-f", "-C", "-c", conf, "-Lo"}, env(), dir.file("snmpd.err"));
        // port_ is set once the version line is seen, which also ends the loop. After three failed
        // attempts it is still 0.
        if (proc_.wait_for("NET-SNMP version")) {
            port_ = port;
        } else {
            proc_.stop();
        }
    }
}

Snmpd::~Snmpd() {
    if (proc_.running()) {
        proc_.stop();
    }
}

std::map<std::string, std::string> Snmpd::env() const {
    // net-snmp keeps its state in the persistent directory, so that has to be a place an
    // unprivileged user can write.
    return {{"SNMP_PERSISTENT_DIR", dir_.file("persist")},
            {"MIBS", ""},
            {"MIBDIRS", dir_.file("no-mibs")},
            {"SNMPCONFPATH", dir_.file("no-conf")}};
}

std::string Snmpd::run(const std::string& program, const std::vector<std::string>& args) const {
    std::vector<std::string> argv{program, "-v2c", "-c", "public"};
    // The caller's arguments go last, because the readers take host and object after their
    // options. The exit status is dropped: a failed read shows in the returned text alone.
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    Process p(argv, env(), dir_.file("reader.err"));
    p.finish(&out);
    return out;
}

std::string Snmpd::get(const std::string& oid) const {
    std::string out = run(snmpget_path(), {"-Oqv", address(), oid});
    // Quotes around a string value stay, so tests compare with "\"rack 7, row 2\"".
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

std::string Snmpd::walk(const std::string& oid) const {
    // -On prints names as ".1.3.6...", the leading dot the tests' patterns match. The lines are
    // returned untrimmed.
    return run(snmpwalk_path(), {"-On", address(), oid});
}

std::string snmp_proxy_dn(const std::string& name) {
    return snmp_proxy_base + "/cmipsnmpProxyAgentId=\"" + name + "\"";
}

std::vector<std::string> snmp_proxy_create(const std::string& name, const std::string& address,
                                           const std::vector<std::string>& extra) {
    std::vector<std::string> args{"create",
                                  snmp_proxy_dn(name),
                                  "\"vezuManagementProxyMIB\":cmipsnmpProxyAgent",
                                  "transportAddress=\"" + address + "\"",
                                  "snmpGetCommunityString=\"public\"",
                                  "snmpSetCommunityString=\"private\""};
    // The create command takes the name, then the class, then the settings, so extra settings such
    // as "snmpTimeout=400" follow the fixed ones.
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

} // namespace e2e
