// Request-port keys and proofs (HMAC-SHA-256 of OpenSSL's libcrypto).
#include "vqa/port_keys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <netdb.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <stdexcept>

namespace port_keys {

namespace {

// Guards the map behind keys(), which takes no lock itself, so a caller must hold this for as long
// as it uses the returned reference.
std::mutex keys_lock;

std::map<std::string, std::string>& keys() {
    static std::map<std::string, std::string> held;
    return held;
}

} // namespace

void add(const std::string& id, const std::string& key) {
    // login_port_key and proof answer failure with an empty string, and this keeps such a result
    // from being stored as a key.
    if (id.empty() || key.empty())
        return;
    std::lock_guard<std::mutex> l(keys_lock);
    keys()[id] = key;
}

void remove(const std::string& id) {
    std::lock_guard<std::mutex> l(keys_lock);
    keys().erase(id);
}

// A snapshot in sorted order: a key may be removed once the lock is released, so a later find of a
// listed id can still answer false.
std::vector<std::string> ids() {
    std::lock_guard<std::mutex> l(keys_lock);
    std::vector<std::string> out;
    for (const auto& [id, key] : keys())
        out.push_back(id);
    return out;
}

bool find(const std::string& id, std::string& key) {
    std::lock_guard<std::mutex> l(keys_lock);
    auto it = keys().find(id);
    if (it == keys().end())
        return false;
    // Copied under the lock, so the caller's key outlives a concurrent remove; when the id is
    // unknown, `key` keeps its old value.
    key = it->second;
    return true;
}

std::string random_bytes(std::size_t count) {
    std::string out(count, '\0');
    // A failure throws, since returning `out` would pass off its zero fill as random.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes from the system");
    return out;
}

std::string proof(const std::string& key, const std::string& nonce) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), mac, &length))
        return {};
    // The 32 raw bytes may include NULs, so the length is passed explicitly.
    return std::string(reinterpret_cast<const char*>(mac), length);
}

std::string port_proof(const std::string& key, const std::string& nonce,
                       const std::string& address) {
    return proof(key, nonce + '\0' + address);
}

std::string login_port_key(const std::string& stored_key, const std::string& client_first,
                           const std::string& server_first, const std::string& client_final) {
    // "n,," or "n,a=NAME,": the bare message starts after the header's second comma.
    std::size_t first_comma = client_first.find(',');
    // For "n,,n=joe,r=ab" the commas are at 1 and 2, so the bare message is "n=joe,r=ab".
    std::size_t header_end =
        first_comma == std::string::npos ? first_comma : client_first.find(',', first_comma + 1);
    // The proof comes last, so "c=biws,r=abcd,p=XYZ=" is cut at 13, leaving "c=biws,r=abcd".
    std::size_t proof_at = client_final.rfind(",p=");
    if (stored_key.empty() || header_end == std::string::npos || proof_at == std::string::npos)
        return {};
    // The label keeps this key apart from the SCRAM signatures made over the same message.
    return proof(stored_key, std::string("qx request-port key") + '\0' +
                                 client_first.substr(header_end + 1) + "," + server_first + "," +
                                 client_final.substr(0, proof_at));
}

std::string socket_address(int fd, bool local) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    int rc = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                   : ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    char host[NI_MAXHOST] = "", serv[NI_MAXSERV] = "";
    // The numeric flags avoid name lookups and give both ends the same spelling; an IPv6 host gets
    // no brackets, as in "::1:5556".
    if (rc != 0 || ::getnameinfo(reinterpret_cast<sockaddr*>(&sa), len, host, sizeof host, serv,
                                 sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    return std::string(host) + ":" + serv;
}

bool same(const std::string& a, const std::string& b) {
    // Two empty strings do not match, so a proof that failed to compute is never accepted; only
    // the contents are compared in constant time, not the lengths.
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace port_keys
