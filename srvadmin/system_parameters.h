// The local MIS's system-parameters file QX-config: seven settings read from it, checked, and
// written back with every other line and comment kept.
#pragma once

#include <string>

class SystemParameters {
public:
    static constexpr int default_nn_mpa_port = 5594;
    static constexpr int default_req_timeout = 60;
    static constexpr int default_assoc_timeout = 300;
    static constexpr int default_alarms_per_response = 5;
    // Bounds of the values Apply accepts; a file value beyond them reads as its default.
    static constexpr long max_timeout = 86400;
    static constexpr long max_alarms_per_response = 100;

    int nn_mpa_port = default_nn_mpa_port;
    int run_nn_mpa = 1;
    int req_timeout = default_req_timeout;     // seconds, 0 unlimited
    int assoc_timeout = default_assoc_timeout; // seconds, 0 unlimited
    int password_control = 1;
    int alarms_per_response = default_alarms_per_response;
    std::string nn_mpa_host;

    explicit SystemParameters(std::string local_mis_name);

    void set_to_default();
    bool load(const std::string& path);
    // Writes through a new file in the same directory renamed over the old one.
    bool save(const std::string& path);
    void set(const std::string& key, const std::string& value);
    bool get(const std::string& key, std::string& value) const;
    std::string error_message() const { return error_msg; }
    // Whether the seven values may be written; the reason in the error message when not.
    bool check_values();

    static void strip(std::string& text);
    // $QX_RUNTIME/conf/QX-config, or the installed runtime's file.
    static std::string default_path();

private:
    // The file and its directory must be safe to trust: a regular file (not a link), neither
    // writable by others nor owned by anyone but root or this process's user.
    bool check_trusted(const std::string& path, bool must_exist);
    bool read_file(const std::string& path, std::string& content);
    bool write_file(const std::string& path, const std::string& content);
    std::string new_file_text() const;

    std::string local_mis_name;
    std::string error_msg;
};
