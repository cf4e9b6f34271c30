// QXDBConnectInfo: the connection settings of one database service, read from that service's
// settings file, or the defaults (an SQLite file under the runtime directory) when it has none.
//
// File: $QX_STORE_CONFIG/qx_store_<name>.conf, the directory defaulting to
// /etc/opt/DOVEvozu/qx/conf; <name> is "agents" (service 0), "log" (1), "topology" (2), or
// "service<N>" for any other number. Lines "key = value"; blank lines and lines starting with
// '#' are skipped. Keys: server_type, server, user, password, database, properties. A file that
// holds a non-empty password must not be readable by group or others (mode 0600 or stricter).
//
// Defaults for keys the file leaves out (and when there is no file): server_type "sqlite";
// database $QX_RUNTIME/data/qx_<name>.db for SQLite (QX_RUNTIME defaulting to
// /var/opt/DOVEvozu/qx) and "qx_<name>" for a server; every other text empty.
#pragma once

#include <array>
#include <stdexcept>
#include <string>

namespace storeapi {

// A settings file that cannot be used: unreadable, malformed, or holding a password while
// readable by others. The text names the file and what is wrong.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace storeapi

class QXDBConnectInfo {
public:
    enum ConnServices { AGENT_DB = 0, LOG_DB = 1, TOPO_DB = 2 };

    // The settings of a service; throws storeapi::SettingsError.
    explicit QXDBConnectInfo(int service);
    // The same, for a client that names the MIS host it works for. The host does not change
    // which file is read; it is kept for the caller (host()).
    QXDBConnectInfo(const std::string& host, int service);

    // The six texts in the order the database manager takes them.
    const std::string& server_type() const { return texts_[0]; }
    const std::string& server() const { return texts_[1]; }
    const std::string& user() const { return texts_[2]; }
    const std::string& password() const { return texts_[3]; }
    const std::string& database() const { return texts_[4]; }
    const std::string& properties() const { return texts_[5]; }
    const std::array<std::string, 6>& texts() const { return texts_; }

    int service() const { return service_; }
    const std::string& host() const { return host_; }
    // The file that was looked for, and whether it was there.
    const std::string& settings_path() const { return path_; }
    bool from_file() const { return from_file_; }

    // "agents", "log", "topology", "service<N>".
    static std::string service_name(int service);
    // Where the settings file of a service is looked for (honours QX_STORE_CONFIG).
    static std::string settings_path_for(int service);
    // The runtime directory: $QX_RUNTIME or /var/opt/DOVEvozu/qx.
    static std::string runtime_dir();

private:
    void load();

    int service_;
    std::string host_;
    std::string path_;
    bool from_file_ = false;
    std::array<std::string, 6> texts_;
};
