/*
 * Tells which agent-table entries stand for another MIS and runs the client side of a login to
 * one. PeerLogin::start() takes the user and the password file from the environment and fills the
 * login request; step() is then fed the PDUs that come back until it returns done or failed. Both
 * work on the same SCRAM state, so start() comes first. The other functions name and recognise the
 * application of such a login, look an address up in the settings, and apply the server's test
 * switches.
 */
#include "mis/peer_mis.h"

#include "mis/cmis_request.h"
#include "mis/mis_names.h"
#include "mis/mis_objects.h"
#include "mis/mis_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace mis {

namespace {

// Whether a value holds a host text and a port number anywhere in it (mpaAddress:{ "h", p }).
void host_and_port(const Asn1Value &v, bool &host, bool &port, int depth) {
    // The limit bounds the recursion on deeply nested values; what lies deeper is ignored.
    if (depth > 8) {
        return;
    }
    if (v.constructed()) {
        for (const auto &c : component_list(v)) {
            host_and_port(c, host, port, depth + 1);
        }
        return;
    }
    std::string s;
    std::int32_t n = 0;
    // The flags are set here but not cleared, so the caller starts with both false and gets the
    // sum over the whole value.
    if (v.tag() == TAG_INT && v.decode_int(n)) {
        port = true;
    } else if (v.tag() != TAG_NULL && v.decode_string(s) && !s.empty()) {
        host = true;
    }
}

// Searches depth first for a non-empty text, so it does not matter how many sets or sequences wrap
// the address. What out holds counts only when the result is true.
bool first_text(const Asn1Value &v, std::string &out, int depth) {
    if (depth > 8) {
        return false;
    }
    if (v.constructed()) {
        for (const auto &c : component_list(v)) {
            if (first_text(c, out, depth + 1)) {
                return true;
            }
        }
        return false;
    }
    return v.tag() != TAG_INT && v.tag() != TAG_NULL && v.decode_string(out) && !out.empty();
}

bool read_password_file(const std::string &path, std::string &password, std::string &error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // fstat() asks about the open descriptor, so the checks below concern the very file that is
    // read, even if the path is replaced meanwhile.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        error = path + " cannot be read";
        return false;
    }
    // One permission bit for group or others is enough to refuse the file: 0640 & 077 is 040,
    // while 0600 & 077 is 0.
    if (!S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
        ::close(fd);
        error = path + " is not a file of the owner's alone (chmod 600)";
        return false;
    }
    // One byte above the limit, so that a file that is too long is noticed instead of being cut to
    // a wrong password.
    char buf[4097];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    if (n < 0 || n > 4096) {
        ::explicit_bzero(buf, sizeof buf);
        error = path + (n < 0 ? " cannot be read" : " is longer than 4096 bytes");
        return false;
    }
    password.assign(buf, static_cast<std::size_t>(n));
    ::explicit_bzero(buf, sizeof buf);
    // The password ends at the first line break. Without one, find_first_of() gives npos and min()
    // keeps the full length.
    password.resize(std::min(password.find_first_of("\r\n"), password.size()));
    return true;
}

} // namespace

bool peer_mis_address(const ManagedObject &entry, std::string &host, std::uint16_t &port) {
    // An entry with a request port of its own is an adapter's, whatever its network address.
    if (const Asn1Value *mpa = entry.find(names::mpa_address_info)) {
        bool h = false, p = false;
        host_and_port(*mpa, h, p, 0);
        if (h && p) {
            return false;
        }
    }
    const Asn1Value *sap = entry.find(names::network_sap);
    std::string text;
    if (!sap || !first_text(*sap, text, 0)) {
        return false;
    }
    // The last colon parts host and port. The size test leaves room for the colon and five digits:
    // "mis1:5555" has 9 characters and its colon at 4, and 9 - 4 = 5 passes.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() ||
        text.size() - colon > 6) {
        return false;
    }
    long n = 0;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        // At most five digits get here, so n stays below 100000 and cannot overflow before the
        // range check.
        n = n * 10 + (text[i] - '0');
    }
    if (n <= 0 || n > 65535) {
        return false;
    }
    // The outputs are written after the last check, so a false result leaves the caller's values
    // alone.
    host = text.substr(0, colon);
    port = static_cast<std::uint16_t>(n);
    return true;
}

namespace {
// The trailing blank is part of the prefix. Building and recognising the name must share it, or
// the guard against relay loops fails.
const std::string peer_prefix = "qx_mgmtsrv ";
}

bool peer_named_in_settings(const std::string &host, std::uint16_t port) {
    const char *peers = std::getenv("QX_MIS_PEERS");
    if (!peers) {
        return false;
    }
    // The comparison is by text: no name lookup, and a listed port with leading zeros does not
    // match.
    const std::string want = host + ":" + std::to_string(port);
    std::string list = peers;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = std::min(list.find(',', at), list.size());
        std::string item = list.substr(at, end - at);
        // In an item of blanks alone, find_first_not_of() gives npos and everything goes; the next
        // erase then starts at npos + 1, which is 0, and does no harm.
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (item == want) {
            return true;
        }
        // After the last item end is the list's size, so at passes it and the loop ends.
        at = end + 1;
    }
    return false;
}

std::string peer_application(const std::string &system_name) {
    return peer_prefix + system_name;
}

bool is_peer_application(const std::string &application) {
    return application.compare(0, peer_prefix.size(), peer_prefix) == 0;
}

void apply_test_switches(MoTree &tree, const ServerOptions &options) {
    if (options.kernel_version.empty()) {
        return;
    }
    if (ManagedObject *kernel = tree.find(kernel_name())) {
        Asn1Value version;
        version.encode_string(TAG_GRAPHSTR, options.kernel_version);
        kernel->put(names::qx_version, version);
    }
}

bool fails_by_switch(const Message &request, int &failing_creates) {
    if (failing_creates <= 0 || request.type() != CREATE_REQ) {
        return false;
    }
    Oid cls;
    if (!decode_id(request.oc(), cls) || !(cls == names::cmip_agent_class)) {
        return false;
    }
    // Counted down just for a creation of this class, so other requests do not use the switch up.
    --failing_creates;
    return true;
}

bool PeerLogin::start(const std::string &application, qxwire::LoginRequest &request,
                      std::string &error) {
    const char *user = std::getenv("QX_MIS_PEER_USER");
    const char *file = std::getenv("QX_MIS_PEER_PASSWORD_FILE");
    if (!user || !*user || !file || !*file) {
        error = "no user to log in to another MIS as (QX_MIS_PEER_USER, "
                "QX_MIS_PEER_PASSWORD_FILE)";
        return false;
    }
    std::string password;
    if (!read_password_file(file, password, error)) {
        return false;
    }
    // The last byte stays zero, so a host name that fills the buffer is still terminated.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    request = qxwire::LoginRequest{};
    request.application = application;
    request.user = user;
    request.mechanism = ScramClient::mechanism;
    request.client_host = host;
    const bool ok = scram_.start(user, password, request.sasl, error);
    ::explicit_bzero(password.data(), password.size());
    return ok;
}

PeerLogin::Step PeerLogin::step(const qxwire::Pdu &pdu, std::optional<qxwire::Control> &answer,
                                std::string &error) {
    // Cleared first, so that a step without an answer does not leave the previous one to be sent
    // again.
    answer.reset();
    if (pdu.is_message()) {
        error = "the MIS sent a message before the login ended";
        return Step::failed;
    }
    if (const auto *challenge = std::get_if<qxwire::SaslChallenge>(&pdu.control)) {
        std::string final_message;
        if (!scram_.respond(challenge->data, final_message, error)) {
            return Step::failed;
        }
        // A challenge does not end the login: the caller sends this response and feeds the next
        // PDU to step().
        answer = qxwire::SaslResponse{final_message};
        return Step::more;
    }
    const auto *resp = std::get_if<qxwire::LoginResponse>(&pdu.control);
    if (!resp) {
        error = "the MIS answered the login with something else";
        return Step::failed;
    }
    if (!resp->ok) {
        error = resp->error_text.empty() ? "login refused" : resp->error_text;
        return Step::failed;
    }
    // The other MIS must prove that it holds the user's key, as it does to any client.
    return scram_.verify(resp->sasl_final, error) ? Step::done : Step::failed;
}

} // namespace mis
