// A private snmpd on a loopback UDP port for the end-to-end tests: its own configuration and
// state directory, the read community "public" and the write community "private" for
// 127.0.0.1, no root. Its configuration pins sysName, so sysContact and sysLocation are the
// writable scalars, and the write community may create and delete vacmSecurityToGroupTable
// rows; snmpget and snmpwalk read it as independent readers.
#pragma once

#include "harness.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace e2e {

// The installed snmpd, snmpget and snmpwalk; empty when one is missing (packages snmpd, snmp).
std::string snmpd_path();
std::string snmpget_path();
std::string snmpwalk_path();

class Snmpd {
public:
    // Lines of `extra_config` are added to the configuration.
    explicit Snmpd(const TempDir& dir, const std::string& extra_config = {});
    ~Snmpd();
    Snmpd(const Snmpd&) = delete;
    Snmpd& operator=(const Snmpd&) = delete;
    // 0 when it did not start.
    std::uint16_t port() const { return port_; }
    // "127.0.0.1:PORT", as a proxy agent's transportAddress names it.
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return proc_.pid(); }
    // The environment that keeps the net-snmp programs off the machine's own settings and MIBs.
    std::map<std::string, std::string> env() const;
    // An independent reader's output (version 2c, community public).
    std::string run(const std::string& program, const std::vector<std::string>& args) const;
    // snmpget's value of one object (-Oqv), without its line end.
    std::string get(const std::string& oid) const;
    // snmpwalk with numeric names (-On).
    std::string walk(const std::string& oid) const;

private:
    const TempDir& dir_;
    Process proc_;
    std::uint16_t port_ = 0;
};

// The SNMP proxy agents' parent below the MIS.
inline const std::string snmp_proxy_base = "internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}";
// The DN of the proxy agent `name`.
std::string snmp_proxy_dn(const std::string& name);
// qx_misctl arguments that create the proxy agent `name` for the device at `address` with the
// communities of Snmpd, attribute settings `extra` added.
std::vector<std::string> snmp_proxy_create(const std::string& name, const std::string& address,
                                           const std::vector<std::string>& extra = {});

} // namespace e2e
