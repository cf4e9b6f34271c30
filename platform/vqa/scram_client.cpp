// SCRAM-SHA-256 through GNU SASL, client side.
#include "vqa/scram_client.h"
#include "vqa/port_keys.h"

// The one-shot digest functions need no provider set-up, which costs a short client more than
// the derivation itself.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gsasl.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

struct ScramClientState {
    Gsasl* ctx = nullptr;
    Gsasl_session* session = nullptr;
    std::string user;
    std::string password;
    std::string refusal; // why the client gave no key for the server's challenge
    // For the request-port key, derived from the exchange once the MIS has proved itself.
    std::string salted; // the salted password, raw
    std::string client_first, server_first, client_final;
    bool verified = false;
    ~ScramClientState() {
        ::explicit_bzero(salted.data(), salted.size());
        if (session)
            gsasl_finish(session);
        if (ctx)
            gsasl_done(ctx);
        ::explicit_bzero(password.data(), password.size());
    }
};

namespace {

// A server asking for more would hold the client for seconds before it could answer.
constexpr unsigned long max_iterations = 1000000;
// A fake MIS asking for fewer would get a proof from which the password is guessed offline at
// full speed.
constexpr unsigned long min_iterations = 4096;

// PBKDF2 with HMAC-SHA-256, one block of output: the keyed inner and outer states are computed
// once, so that each iteration costs two compressions.
void pbkdf2_sha256(const unsigned char* password, std::size_t password_length,
                   const unsigned char* salt, std::size_t salt_length, unsigned long iterations,
                   unsigned char out[SHA256_DIGEST_LENGTH]) {
    unsigned char key[SHA256_CBLOCK] = {};
    if (password_length > sizeof key)
        SHA256(password, password_length, key);
    else
        std::memcpy(key, password, password_length);
    unsigned char pad[SHA256_CBLOCK];
    SHA256_CTX inner, outer, ctx;
    for (std::size_t i = 0; i < sizeof pad; ++i)
        pad[i] = key[i] ^ 0x36;
    SHA256_Init(&inner);
    SHA256_Update(&inner, pad, sizeof pad);
    for (std::size_t i = 0; i < sizeof pad; ++i)
        pad[i] = key[i] ^ 0x5c;
    SHA256_Init(&outer);
    SHA256_Update(&outer, pad, sizeof pad);
    static const unsigned char block_index[4] = {0, 0, 0, 1};
    unsigned char u[SHA256_DIGEST_LENGTH];
    ctx = inner;
    SHA256_Update(&ctx, salt, salt_length);
    SHA256_Update(&ctx, block_index, sizeof block_index);
    SHA256_Final(u, &ctx);
    ctx = outer;
    SHA256_Update(&ctx, u, sizeof u);
    SHA256_Final(u, &ctx);
    std::memcpy(out, u, sizeof u);
    for (unsigned long n = 1; n < iterations; ++n) {
        ctx = inner;
        SHA256_Update(&ctx, u, sizeof u);
        SHA256_Final(u, &ctx);
        ctx = outer;
        SHA256_Update(&ctx, u, sizeof u);
        SHA256_Final(u, &ctx);
        for (std::size_t i = 0; i < sizeof u; ++i)
            out[i] ^= u[i];
    }
    ::explicit_bzero(key, sizeof key);
    ::explicit_bzero(pad, sizeof pad);
    ::explicit_bzero(u, sizeof u);
    ::explicit_bzero(&inner, sizeof inner);
    ::explicit_bzero(&outer, sizeof outer);
    ::explicit_bzero(&ctx, sizeof ctx);
}

// The salted password for the server's salt and iterations, in hex as the library takes it.
// Computed here rather than by the library: its own PBKDF2 is several times slower than one on
// libcrypto's digest (which uses the processor's SHA instructions), and the derivation is a
// large part of a short client's run.
int salted_password(ScramClientState& state, Gsasl_session* session) {
    const char* iter_text = gsasl_property_fast(session, GSASL_SCRAM_ITER);
    const char* salt_text = gsasl_property_fast(session, GSASL_SCRAM_SALT);
    if (!iter_text || !salt_text)
        return GSASL_NO_CALLBACK;
    char* end = nullptr;
    errno = 0;
    unsigned long iterations = std::strtoul(iter_text, &end, 10);
    if (errno || end == iter_text || *end || iterations == 0) {
        state.refusal = "the MIS sent a malformed iteration count";
        return GSASL_MECHANISM_PARSE_ERROR;
    }
    if (iterations < min_iterations) {
        state.refusal = "the MIS asks for " + std::to_string(iterations) +
                        " iterations, fewer than " + std::to_string(min_iterations);
        return GSASL_MECHANISM_PARSE_ERROR;
    }
    if (iterations > max_iterations) {
        state.refusal = "the MIS asks for " + std::to_string(iterations) +
                        " iterations, more than " + std::to_string(max_iterations);
        return GSASL_MECHANISM_PARSE_ERROR;
    }
    char* salt = nullptr;
    std::size_t salt_length = 0;
    if (int rc = gsasl_base64_from(salt_text, std::strlen(salt_text), &salt, &salt_length);
        rc != GSASL_OK)
        return rc;
    // The password prepared as the library prepares it when it derives the key itself.
    char* prepared = nullptr;
    if (int rc = gsasl_saslprep(state.password.c_str(), GSASL_ALLOW_UNASSIGNED, &prepared, nullptr);
        rc != GSASL_OK) {
        gsasl_free(salt);
        return rc;
    }
    unsigned char key[SHA256_DIGEST_LENGTH];
    pbkdf2_sha256(reinterpret_cast<const unsigned char*>(prepared), std::strlen(prepared),
                  reinterpret_cast<const unsigned char*>(salt), salt_length, iterations, key);
    ::explicit_bzero(prepared, std::strlen(prepared));
    gsasl_free(prepared);
    gsasl_free(salt);
    static const char digits[] = "0123456789abcdef";
    char hex[2 * sizeof key + 1];
    for (std::size_t i = 0; i < sizeof key; ++i) {
        hex[2 * i] = digits[key[i] >> 4];
        hex[2 * i + 1] = digits[key[i] & 0xf];
    }
    hex[2 * sizeof key] = '\0';
    int rc = gsasl_property_set(session, GSASL_SCRAM_SALTED_PASSWORD, hex);
    state.salted.assign(reinterpret_cast<const char*>(key), sizeof key);
    ::explicit_bzero(key, sizeof key);
    ::explicit_bzero(hex, sizeof hex);
    return rc;
}

int client_callback(Gsasl*, Gsasl_session* session, Gsasl_property prop) {
    auto* state = static_cast<ScramClientState*>(gsasl_session_hook_get(session));
    if (!state)
        return GSASL_NO_CALLBACK;
    switch (prop) {
    case GSASL_AUTHID:
        return gsasl_property_set(session, prop, state->user.c_str());
    case GSASL_SCRAM_SALTED_PASSWORD:
        return salted_password(*state, session);
    default:
        return GSASL_NO_CALLBACK;
    }
}

// One step; `out` receives the message to send.
bool step(ScramClientState& s, const std::string& in, std::string& out, bool last,
          std::string& error) {
    char* data = nullptr;
    std::size_t length = 0;
    int rc = gsasl_step(s.session, in.data(), in.size(), &data, &length);
    if (data) {
        out.assign(data, length);
        gsasl_free(data);
    }
    if (rc == GSASL_OK || (!last && rc == GSASL_NEEDS_MORE))
        return true;
    error = gsasl_strerror(rc);
    return false;
}

} // namespace

ScramClient::ScramClient() = default;
ScramClient::~ScramClient() = default;

bool ScramClient::start(const std::string& user, const std::string& password, std::string& first,
                        std::string& error) {
    state_ = std::make_unique<ScramClientState>();
    state_->user = user;
    state_->password = password;
    if (int rc = gsasl_init(&state_->ctx); rc != GSASL_OK) {
        error = std::string("SASL: ") + gsasl_strerror(rc);
        return false;
    }
    gsasl_callback_set(state_->ctx, client_callback);
    if (int rc = gsasl_client_start(state_->ctx, mechanism, &state_->session); rc != GSASL_OK) {
        error = std::string("SASL: ") + gsasl_strerror(rc);
        return false;
    }
    gsasl_session_hook_set(state_->session, state_.get());
    if (!step(*state_, std::string(), first, false, error))
        return false;
    state_->client_first = first;
    return true;
}

bool ScramClient::respond(const std::string& server_first, std::string& final_message,
                          std::string& error) {
    if (!state_ || !state_->session) {
        error = "SASL: no exchange under way";
        return false;
    }
    bool ok = step(*state_, server_first, final_message, false, error);
    if (!ok && !state_->refusal.empty())
        error = "SASL: " + state_->refusal;
    if (ok) {
        state_->server_first = server_first;
        state_->client_final = final_message;
    }
    ::explicit_bzero(state_->password.data(), state_->password.size());
    return ok;
}

bool ScramClient::verify(const std::string& server_final, std::string& error) {
    if (!state_ || !state_->session) {
        error = "SASL: no exchange under way";
        return false;
    }
    std::string ignored;
    if (!step(*state_, server_final, ignored, true, error)) {
        error = "the MIS did not prove that it knows the user (" + error + ")";
        return false;
    }
    state_->verified = true;
    return true;
}

std::string ScramClient::port_key() const {
    if (!state_ || !state_->verified || state_->salted.size() != SHA256_DIGEST_LENGTH)
        return {};
    // StoredKey = H(HMAC(SaltedPassword, "Client Key")), the key the MIS holds for the user.
    std::string client_key = port_keys::proof(state_->salted, "Client Key");
    if (client_key.size() != SHA256_DIGEST_LENGTH)
        return {};
    unsigned char stored[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(client_key.data()), client_key.size(), stored);
    std::string key =
        port_keys::login_port_key(std::string(reinterpret_cast<const char*>(stored), sizeof stored),
                                  state_->client_first, state_->server_first, state_->client_final);
    ::explicit_bzero(client_key.data(), client_key.size());
    ::explicit_bzero(stored, sizeof stored);
    return key;
}
