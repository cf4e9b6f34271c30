// SCRAM-SHA-256 through GNU SASL, client side.
#include "vqa/scram_client.h"

#include <gsasl.h>

#include <cstring>
#include <strings.h>

struct ScramClientState {
    Gsasl* ctx = nullptr;
    Gsasl_session* session = nullptr;
    std::string user;
    std::string password;
    ~ScramClientState() {
        if (session)
            gsasl_finish(session);
        if (ctx)
            gsasl_done(ctx);
        ::explicit_bzero(password.data(), password.size());
    }
};

namespace {

int client_callback(Gsasl*, Gsasl_session* session, Gsasl_property prop) {
    auto* state = static_cast<ScramClientState*>(gsasl_session_hook_get(session));
    if (!state)
        return GSASL_NO_CALLBACK;
    switch (prop) {
    case GSASL_AUTHID:
        return gsasl_property_set(session, prop, state->user.c_str());
    case GSASL_PASSWORD:
        return gsasl_property_set(session, prop, state->password.c_str());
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
    return step(*state_, std::string(), first, false, error);
}

bool ScramClient::respond(const std::string& server_first, std::string& final_message,
                          std::string& error) {
    if (!state_ || !state_->session) {
        error = "SASL: no exchange under way";
        return false;
    }
    bool ok = step(*state_, server_first, final_message, false, error);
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
    return true;
}
