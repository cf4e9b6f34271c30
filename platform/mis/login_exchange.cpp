// SCRAM-SHA-256 through GNU SASL, server side.
#include "mis/login_exchange.h"

#include "vqa/port_keys.h"

#include <fcntl.h>
#include <gsasl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mis {

// Runs the server side of one SCRAM login in two steps around a GNU SASL session. start feeds the
// client's first message to the session, whose callback looks the user up and supplies iterations,
// salt and keys; finish feeds the final message and derives the port key from the messages of both
// sides. This state is shared by those steps and the callback, which reaches it through the
// session hook, so start must come before finish and the state must outlive the session.
// load_secret stands apart: it reads or makes the secret from which unknown names get their salts.
struct LoginExchangeState {
    const UsersFile* users = nullptr;
    std::string secret;
    // A copy: the file may be read again by another login while this one runs.
    UserEntry user;
    bool have_user = false;
    bool known = false; // false: a stand-in for a name the file lacks
    Gsasl_session* session = nullptr;
    std::string client_first, server_first, port_key;
    ~LoginExchangeState() {
        ::explicit_bzero(port_key.data(), port_key.size());
        if (session) {
            gsasl_finish(session);
        }
    }
};

namespace {

// One library context serves the whole process and is never released. A failed initialisation is
// remembered as null, so later logins fail in start without trying again.
Gsasl* context() {
    static Gsasl* ctx = [] {
        Gsasl* c = nullptr;
        return gsasl_init(&c) == GSASL_OK ? c : nullptr;
    }();
    return ctx;
}

std::string base64(const std::string& bytes) {
    char* out = nullptr;
    std::size_t n = 0;
    if (gsasl_base64_to(bytes.data(), bytes.size(), &out, &n) != GSASL_OK) {
        return {};
    }
    std::string s(out, n);
    gsasl_free(out);
    return s;
}

// The library calls this during gsasl_step, once for each property it lacks, so one login enters
// it several times. The first call settles the user and have_user keeps that choice; without it an
// unknown name would get new random keys on each call.
int server_callback(Gsasl*, Gsasl_session* session, Gsasl_property prop) {
    auto* state = static_cast<LoginExchangeState*>(gsasl_session_hook_get(session));
    if (!state) {
        return GSASL_NO_CALLBACK;
    }
    if (!state->have_user) {
        // The fast getter reads what the client's message already set and does not call back into
        // this function.
        const char* name = gsasl_property_fast(session, GSASL_AUTHID);
        const UserEntry* found = name ? state->users->find(name) : nullptr;
        state->have_user = true;
        state->known = found != nullptr;
        if (found) {
            state->user = *found;
        } else {
            // Keys nobody holds, and a salt that stays the same for the name.
            UserEntry& u = state->user;
            u.name = name ? name : "";
            u.iterations = scram_iterations;
            // The same secret and name give the same salt at each try, where a random one would
            // change between tries and show that the name is unknown. At most 16 bytes of the
            // proof are used, which makes 24 characters of base64.
            u.salt = base64(port_keys::proof(state->secret, "salt:" + u.name).substr(0, 16));
            u.stored_key = base64(port_keys::random_bytes(32));
            u.server_key = base64(port_keys::random_bytes(32));
        }
    }
    const UserEntry& u = state->user;
    switch (prop) {
    case GSASL_SCRAM_ITER:
        return gsasl_property_set(session, prop, std::to_string(u.iterations).c_str());
    case GSASL_SCRAM_SALT:
        return gsasl_property_set(session, prop, u.salt.c_str());
    case GSASL_SCRAM_STOREDKEY:
        return gsasl_property_set(session, prop, u.stored_key.c_str());
    case GSASL_SCRAM_SERVERKEY:
        return gsasl_property_set(session, prop, u.server_key.c_str());
    default:
        // No password, no channel binding: only the keys serve.
        return GSASL_NO_CALLBACK;
    }
}

} // namespace

LoginExchange::LoginExchange(const UsersFile& users, const std::string& secret)
    : state_(std::make_unique<LoginExchangeState>()) {
    // The users file is borrowed, not owned: the callback dereferences this pointer inside
    // gsasl_step, so the object must still exist then.
    state_->users = &users;
    state_->secret = secret;
}

// Defined here because unique_ptr needs the complete LoginExchangeState to delete it, and the
// header only declares that type.
LoginExchange::~LoginExchange() = default;

// Empty until finish has succeeded. The reference points into the state, whose destructor wipes
// the key, so copy it if it must outlast the exchange.
const std::string& LoginExchange::port_key() const {
    return state_->port_key;
}

bool LoginExchange::load_secret(const std::string& users_path, std::string& secret,
                                std::string& error) {
    const std::string path = users_path + ".secret";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // Only a missing file leads to a new secret; any other failure to open is reported further
    // down. O_NOFOLLOW makes a symbolic link at this path an error.
    if (fd < 0 && errno == ENOENT) {
        std::string fresh = port_keys::random_bytes(secret_size);
        // O_EXCL lets one process create the file. Another that comes second gets EEXIST, drops
        // its own bytes and reads the winner's file below.
        int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (out >= 0) {
            bool written =
                ::write(out, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) &&
                ::fsync(out) == 0;
            // Kept now, since close and unlink may change errno before the message is built.
            int saved = errno;
            ::close(out);
            ::explicit_bzero(fresh.data(), fresh.size());
            // A file written in part is removed, or the next start would find it and refuse it for
            // its length.
            if (!written) {
                ::unlink(path.c_str());
                error = path + ": " + std::strerror(saved);
                return false;
            }
        }
        // The new secret is read back from the file, so creator and latecomer pass the same checks
        // and end with the same bytes.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // One byte more than a secret, so that a longer file shows: it reads as 33 bytes and fails the
    // comparison with 32.
    char buf[secret_size + 1];
    ssize_t n = ::fstat(fd, &st) == 0 ? ::read(fd, buf, sizeof buf) : -1;
    ::close(fd);
    if (n < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    // Any permission bit for group or others refuses the file: 0640 & 077 leaves 040, while 0600
    // leaves 0.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        error = path + ": others may read or change it; make it the owner's alone (chmod 600)";
        return false;
    }
    if (static_cast<std::size_t>(n) != secret_size) {
        error = path + ": not a secret of " + std::to_string(secret_size) +
                " bytes; remove it and start again to make a new one";
        return false;
    }
    secret.assign(buf, secret_size);
    ::explicit_bzero(buf, sizeof buf);
    return true;
}

bool LoginExchange::start(const std::string& mechanism, const std::string& user,
                          const std::string& client_first, std::string& server_first,
                          std::string& error) {
    Gsasl* ctx = context();
    if (!ctx) {
        error = "the SASL library could not start";
        return false;
    }
    if (mechanism != "SCRAM-SHA-256") {
        error = "mechanism \"" + mechanism + "\" is not offered";
        return false;
    }
    // The wire has no channel to bind to: a client asking for binding ("p=") or believing the
    // server lacks it ("y") speaks another exchange than the one offered.
    if (client_first.rfind("n,", 0) != 0) {
        error = "channel binding is not offered";
        return false;
    }
    gsasl_callback_set(ctx, server_callback);
    if (int rc = gsasl_server_start(ctx, "SCRAM-SHA-256", &state_->session); rc != GSASL_OK) {
        error = gsasl_strerror(rc);
        return false;
    }
    // The hook must be set before the first step, because that step already runs the callback.
    gsasl_session_hook_set(state_->session, state_.get());
    char* out = nullptr;
    std::size_t length = 0;
    int rc = gsasl_step(state_->session, client_first.data(), client_first.size(), &out, &length);
    if (out) {
        server_first.assign(out, length);
        gsasl_free(out);
    }
    // Needing more is the one good result here: the challenge is ready and the client's final
    // message is still to come.
    if (rc != GSASL_NEEDS_MORE) {
        error = gsasl_strerror(rc);
        return false;
    }
    const char* name = gsasl_property_fast(state_->session, GSASL_AUTHID);
    // The name inside the SASL message must equal the one the login request gave, byte for byte,
    // or the two could speak of different users.
    if (!name || user != name) {
        error = "the SASL name is not the user's";
        return false;
    }
    // A session acts as the user who proved the password, never as another.
    const char* authzid = gsasl_property_fast(state_->session, GSASL_AUTHZID);
    if (authzid && *authzid && user != authzid) {
        error = "the authorization identity is not the user";
        return false;
    }
    // Both messages are kept as they went over the wire, since finish derives the port key from
    // them.
    state_->client_first = client_first;
    state_->server_first = server_first;
    return true;
}

const UserEntry* LoginExchange::finish(const std::string& client_final, std::string& server_final,
                                       std::string& error) {
    if (!state_->session || !state_->have_user) {
        error = "no exchange under way";
        return nullptr;
    }
    char* out = nullptr;
    std::size_t length = 0;
    int rc = gsasl_step(state_->session, client_final.data(), client_final.size(), &out, &length);
    if (out) {
        server_final.assign(out, length);
        gsasl_free(out);
    }
    // The step runs for unknown names too, and known is looked at afterwards, so such a login
    // takes the same path up to this point.
    if (rc != GSASL_OK || !state_->known) {
        server_final.clear();
        error = rc == GSASL_OK ? "unknown user" : gsasl_strerror(rc);
        return nullptr;
    }
    char* stored = nullptr;
    std::size_t stored_length = 0;
    // The users file holds the stored key as base64; the port key is derived from the decoded
    // bytes.
    if (gsasl_base64_from(state_->user.stored_key.data(), state_->user.stored_key.size(), &stored,
                          &stored_length) == GSASL_OK) {
        std::string key(stored, stored_length);
        state_->port_key = port_keys::login_port_key(key, state_->client_first,
                                                     state_->server_first, client_final);
        ::explicit_bzero(key.data(), key.size());
        ::explicit_bzero(stored, stored_length);
    }
    gsasl_free(stored);
    // Without a port key the login fails even though the proof was right, and the server's proof
    // is withheld.
    if (state_->port_key.empty()) {
        server_final.clear();
        error = "no request-port key for the exchange";
        return nullptr;
    }
    // Points into this exchange's own copy of the entry, so it is valid as long as the
    // LoginExchange lives.
    return &state_->user;
}

} // namespace mis
