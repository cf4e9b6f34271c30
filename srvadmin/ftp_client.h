// FtpClient: one login to an FTP server over IPv4 and one file at a time sent or fetched over a
// data connection that the server opens to the client (active mode). Each operation (a login,
// a transfer, a logout) has one time limit for all its network calls; nothing of the login is
// ever printed.
#pragma once

#include <netinet/in.h>

#include <chrono>

#include <string>

class FtpClient {
public:
    // Transfer mode bits.
    static constexpr unsigned char ascii_mode = 1;  // "TYPE A", else "TYPE I"
    static constexpr unsigned char append_mode = 2; // sending: "APPE" for "STOR"
    static constexpr unsigned char raw_command = 4; // fetching: the name is the whole command
    static constexpr int default_timeout_ms = 30000;
    static constexpr std::size_t buffer_size = 4096;

    FtpClient() = default;
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    bool connect(const std::string& host, const std::string& user, const std::string& password,
                 const std::string& account);
    bool disconnect();
    bool send_file(const std::string& local_path, const std::string& remote_name,
                   unsigned char mode);
    bool retrieve_file(const std::string& local_path, const std::string& remote_name,
                       unsigned char mode);
    void get_last_reply(std::string& text) const { text = last_reply_; }
    std::string error_message() const { return error_; }

    // The limit of each whole operation: however the server paces its bytes, a call returns
    // within it.
    void set_timeout(int ms) { timeout_ms_ = ms; }
    // The control port; 0 (the default) takes the services entry "ftp", else 21.
    void set_port(int port) { port_ = port; }

private:
    int read_line();
    int command(const std::string& text);
    bool send_data(int fd, const char* data, std::size_t size);
    bool transfer(const std::string& local_path, const std::string& verb,
                  const std::string& remote_name, unsigned char mode, bool sending);
    bool open_listener();
    bool accept_data();
    bool send_from_file(const std::string& path);
    bool retrieve_to_file(int fd, const std::string& path);
    void start_clock();
    bool wait_for(int fd, short events);
    bool connect_within(int fd, const sockaddr_in& to);
    bool fail(const std::string& text);
    static void close_fd(int& fd);

    sockaddr_in control_peer_{};
    sockaddr_in control_local_{};
    int control_ = -1;
    int listener_ = -1;
    int data_ = -1;
    char buffer_[buffer_size] = {};
    std::string last_reply_;
    int reply_code_ = 0;
    bool busy_ = false;
    std::string error_;
    int timeout_ms_ = default_timeout_ms;
    int port_ = 0;
    std::chrono::steady_clock::time_point deadline_{};
    bool timed_out_ = false; // the running operation's deadline passed
};
