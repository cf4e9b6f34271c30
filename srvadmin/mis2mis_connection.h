// The MIS-to-MIS connection engine: the four objects of a connection (the entry for the remote
// MIS on the local one, the connect manager's registration, and on the remote MIS the
// forwarding discriminator and the entry for the local MIS), made and taken down in order.
#pragma once

#include "vqa/image.h"

#include <memory>
#include <string>
#include <vector>

using WhichMISType = int;

class MIS2MISConnection {
public:
    static constexpr double TIMEOUT = 300.0;
    static constexpr int VALID_MAJOR_RELEASE = 2;
    // The entry create_cmipagent handled last, kept for the title correction.
    static std::unique_ptr<Image> curr_cmip_agent;

    void initialize(const std::string& local, const std::string& remote,
                    const std::string& discriminator, int port);
    std::string get_mis_aet(WhichMISType which) const {
        return which == 0 ? _local_aet : _remote_aet;
    }
    std::string get_error_msg() const { return _error_msg; }

    int connect();
    int disconnect();

    int create_cmipagent(const std::string& agent_mis, const std::string& name,
                         const std::string* host, const std::string& aet, WhichMISType which);
    int delete_cmipagent(const std::string& agent_mis, const std::string& name, WhichMISType which);
    int to_register();
    int to_deregister();
    int send_action_to_connect_manager(const std::string& action);
    // The action for one registration number; the numbers registered for the remote MIS
    // (false when the connect manager cannot be read).
    int send_action_to_connect_manager(const std::string& action, long number);
    bool registered_numbers(std::vector<long>& numbers);
    int create_efd();
    int delete_efd();
    bool mis_is_running(const std::string& host);
    bool is_valid_mis(const std::string& host);
    bool get_remote_systemid();

private:
    void message(int number, const char* text, const std::string& mis);
    std::string efd_name() const;
    void clear_stale_fdn(const std::string& short_name);

    std::string _local_mis;
    std::string _remote_mis;
    std::string _discriminator;
    int _port = 5557;
    std::string _remote_host;
    std::string _error_msg;
    std::string _local_aet;
    std::string _remote_aet;
};

extern MIS2MISConnection mis2mis_connection;

// The entry functions of both modes; true on success.
bool connect(const char* remote, const char* discriminator, int port);
bool disconnect(const char* remote);
