// Connection settings per database service, from a settings file or the built-in defaults.
#include "storeapi/qx_db_connect_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* default_conf_dir = "/etc/opt/DOVEvozu/qx/conf";
constexpr const char* default_runtime_dir = "/var/opt/DOVEvozu/qx";
constexpr std::size_t max_settings_size = std::size_t{64} * 1024;

// A variable that is set but empty counts as unset, so the built-in directory is used.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// Carriage returns go too, so a file with CRLF line ends reads the same. A text of blanks only
// gives an empty string.
std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The position found here is the index into texts_, so this order must match the accessors and the
// fixed indexes 0, 3 and 4 in load(). The match is exact and case-sensitive; -1 means no such key.
int key_index(const std::string& key) {
    static const char* keys[] = {"server_type", "server",   "user",
                                 "password",    "database", "properties"};
    for (int i = 0; i < 6; ++i)
        if (key == keys[i])
            return i;
    return -1;
}

// Decides only which kind of default database name load() builds; the server type keeps the
// spelling it was given. Case is ignored, so "SQLite3" matches.
bool is_sqlite(const std::string& server_type) {
    std::string t;
    for (char c : server_type)
        t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t.empty() || t == "sqlite" || t == "sqlite3" || t == "informix" || t == "oci";
}

} // namespace

QXDBConnectInfo::QXDBConnectInfo(int service) : service_(service) {
    load();
}

QXDBConnectInfo::QXDBConnectInfo(const std::string& host, int service)
    : service_(service), host_(host) {
    load();
}

std::string QXDBConnectInfo::service_name(int service) {
    switch (service) {
    case AGENT_DB:
        return "agents";
    case LOG_DB:
        return "log";
    case TOPO_DB:
        return "topology";
    default:
        return "service" + std::to_string(service);
    }
}

std::string QXDBConnectInfo::settings_path_for(int service) {
    const char* dir = env("QX_STORE_CONFIG");
    return std::string(dir ? dir : default_conf_dir) + "/qx_store_" + service_name(service) +
           ".conf";
}

std::string QXDBConnectInfo::runtime_dir() {
    const char* dir = env("QX_RUNTIME");
    return dir ? dir : default_runtime_dir;
}

// Runs from the constructors, so a throw means no object comes to exist. The file's texts come
// first, then the password check, then the defaults.
void QXDBConnectInfo::load() {
    path_ = settings_path_for(service_);
    bool given[6] = {};
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a missing file leads to the defaults. Another failure, such as a denied permission, is
    // reported instead of being passed over.
    if (fd < 0 && errno != ENOENT)
        throw storeapi::SettingsError(path_ + ": " + std::strerror(errno));
    if (fd >= 0) {
        from_file_ = true;
        // The mode and the text come from the same open file.
        struct stat st {};
        std::string content;
        // Failures are gathered here rather than thrown at once, so that the descriptor is closed
        // before the throw.
        std::string problem;
        if (::fstat(fd, &st) != 0)
            problem = std::strerror(errno);
        else if (!S_ISREG(st.st_mode))
            problem = "not a regular file";
        else if (static_cast<std::size_t>(st.st_size) > max_settings_size)
            problem = "larger than " + std::to_string(max_settings_size) + " bytes";
        char buf[4096];
        while (problem.empty()) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                problem = std::strerror(errno);
            if (n <= 0)
                break;
            content.append(buf, static_cast<std::size_t>(n));
            // The size is checked again on what was read, because the file can grow after fstat().
            if (content.size() > max_settings_size)
                problem = "larger than " + std::to_string(max_settings_size) + " bytes";
        }
        ::close(fd);
        if (!problem.empty())
            throw storeapi::SettingsError(path_ + ": " + problem);

        std::size_t pos = 0;
        int number = 0;
        while (pos < content.size()) {
            std::size_t end = content.find('\n', pos);
            // The last line may lack its newline; pos then ends one past the text, which stops the
            // loop.
            if (end == std::string::npos)
                end = content.size();
            std::string t = trim(content.substr(pos, end - pos));
            pos = end + 1;
            ++number;
            if (t.empty() || t[0] == '#')
                continue;
            // The first '=' splits the line, so a value may hold more of them: "properties = a=b"
            // gives "a=b".
            std::size_t eq = t.find('=');
            if (eq == std::string::npos)
                throw storeapi::SettingsError(path_ + ":" + std::to_string(number) +
                                              ": expected \"key = value\"");
            std::string key = trim(t.substr(0, eq));
            int i = key_index(key);
            if (i < 0)
                throw storeapi::SettingsError(path_ + ":" + std::to_string(number) +
                                              ": unknown key \"" + key + "\"");
            // A repeated key overwrites the earlier value, even with an empty one.
            texts_[static_cast<std::size_t>(i)] = trim(t.substr(eq + 1));
            given[i] = true;
        }
        // This waits until parsing has shown whether there is a password. Mode 0640 leaves 040
        // under the mask 077 and is refused; 0400 leaves 0 and passes.
        if (!texts_[3].empty() && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            throw storeapi::SettingsError(
                path_ + ": holds a password but is accessible by group or others; make it "
                        "mode 0600 (chmod 600)");
    }
    // The type is settled first because the choice of database name below depends on it.
    if (!given[0] || texts_[0].empty())
        texts_[0] = "sqlite";
    // For service 2, "postgres" gives "qx_topology", while "sqlite" gives a path ending in
    // "/data/qx_topology.db".
    if (texts_[4].empty())
        texts_[4] = is_sqlite(texts_[0])
                        ? runtime_dir() + "/data/qx_" + service_name(service_) + ".db"
                        : "qx_" + service_name(service_);
}
