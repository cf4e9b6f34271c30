// One agent-table entry (class cmipAgent) of an MIS as the tool sees it: named, read, written
// (created or stored), its managed names rewritten, deleted; and the managed-name coder.
#pragma once

#include "vqa/coder_data.h"
#include "vqa/image.h"
#include "vqa/morf.h"
#include "vqa/oid.h"

#include <memory>
#include <string>
#include <vector>

class DNSetCoderData : public CoderData {
public:
    explicit DNSetCoderData(Platform& platform) : CoderData(platform) {}
    // "dn, dn, ..." into a SET OF names; false when a piece is no name.
    bool set_str(Morf& morf, const DataUnit& text, unsigned long flags) override;
    DataUnit get_str(Morf& morf, unsigned long flags) override;
};

class CMIPAgent {
public:
    CMIPAgent(const std::string& agent_mis, const std::string& name);

    void set_image();
    bool agent_image_exist();
    int write_to_platform();
    bool read_from_platform();
    int update_managed_dns_to_platform();
    int update_port_to_platform();
    int delete_from_platform();

    const std::string& get_name() const { return _name; }
    void set_aet(const std::string& v) { _aet = v; }
    const std::string& get_aet() const { return _aet; }
    void set_psap(const std::string& v) { _psap = v; }
    const std::string& get_psap() const { return _psap; }
    void set_ssap(const std::string& v) { _ssap = v; }
    const std::string& get_ssap() const { return _ssap; }
    void set_tsap(const std::string& v) { _tsap = v; }
    const std::string& get_tsap() const { return _tsap; }
    void set_nsap(const std::string& v) { _nsap = v; }
    const std::string& get_nsap() const { return _nsap; }
    void set_mpa_host(const std::string& v) { _mpa_host = v; }
    const std::string& get_mpa_host() const { return _mpa_host; }
    void set_mpa_port(int v) { _mpa_port = v; }
    int get_mpa_port() const { return _mpa_port; }
    void set_mpa_default(int v) { _mpa_default = v; }
    int get_mpa_default() const { return _mpa_default; }
    std::vector<std::string>& get_dns() { return _dns; }
    std::string get_error_msg() const { return _error_msg; }
    Image* image() const { return _image.get(); }

    // The entry's object name (agent MIS and agent id written as quoted values).
    static std::string object_name(const std::string& agent_mis, const std::string& name);

private:
    std::string label() const;
    void fail(int number, const char* text, bool with_error = true);
    bool set_attr(const char* attribute, const std::string& value, int number, const char* text);
    bool set_managed_dns();
    int store_update();

    std::string _name;
    std::string _agent_mis;
    std::string _mpa_host;
    int _mpa_port = 5557;
    int _mpa_default = 1;
    std::string _aet, _psap, _ssap, _tsap, _nsap;
    std::unique_ptr<Image> _image;
    std::string _error_msg;
    std::vector<std::string> _dns;
};

// The attribute values of the relative names of a managedDNs value, in order: one system name
// per name this tool writes.
std::vector<std::string> managed_dn_values(const Morf& dns);

// A value written as a quoted string: '"' and '\' escaped.
std::string quoted(const std::string& text);
bool default_host(const std::string& text);
std::string get_default_host();
int get_default_port();
std::string build_mpa_address(const std::string& host, int port);
std::string build_full_oid_string(const Oid& oid);
void print_image(Image& image);
