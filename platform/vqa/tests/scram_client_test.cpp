// The client's SCRAM-SHA-256 key derivation against the library's own server, which derives the
// key from the password: both must agree for every iteration count, password length and
// password that needs preparing, and a wrong password or an extravagant count must fail.
#include "vqa/port_keys.h"
#include "vqa/scram_client.h"

#include <gsasl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The library's server for one user; `password` and `iterations` are the server's.
struct Server {
    std::string password;
    std::string iterations;
    Gsasl* ctx = nullptr;
    Gsasl_session* session = nullptr;
    Server(std::string pw, unsigned iter)
        : password(std::move(pw)), iterations(std::to_string(iter)) {
        gsasl_init(&ctx);
        gsasl_callback_set(ctx, [](Gsasl*, Gsasl_session* s, Gsasl_property prop) {
            auto* self = static_cast<Server*>(gsasl_session_hook_get(s));
            switch (prop) {
            case GSASL_PASSWORD:
                return gsasl_property_set(s, prop, self->password.c_str());
            case GSASL_SCRAM_ITER:
                return gsasl_property_set(s, prop, self->iterations.c_str());
            case GSASL_SCRAM_SALT:
                return gsasl_property_set(s, prop, "c2FsdHNhbHRzYWx0"); // "saltsaltsalt"
            default:
                return static_cast<int>(GSASL_NO_CALLBACK);
            }
        });
        gsasl_server_start(ctx, "SCRAM-SHA-256", &session);
        gsasl_session_hook_set(session, this);
    }
    ~Server() {
        gsasl_finish(session);
        gsasl_done(ctx);
    }
    int step(const std::string& in, std::string& out) {
        char* data = nullptr;
        std::size_t n = 0;
        int rc = gsasl_step(session, in.data(), in.size(), &data, &n);
        out.assign(data ? data : "", data ? n : 0);
        gsasl_free(data);
        return rc;
    }
};

// The whole exchange; "" when both sides accepted, else where it stopped.
std::string exchange(const std::string& client_password, const std::string& server_password,
                     unsigned iterations) {
    Server server(server_password, iterations);
    ScramClient client;
    std::string first, server_first, final_message, server_final, error;
    if (!client.start("operator", client_password, first, error))
        return "start: " + error;
    if (server.step(first, server_first) != GSASL_NEEDS_MORE)
        return "server first";
    if (!client.respond(server_first, final_message, error))
        return "respond: " + error;
    if (server.step(final_message, server_final) != GSASL_OK)
        return "server refused the proof";
    if (!client.verify(server_final, error))
        return "verify: " + error;
    return "";
}

TEST(ScramClient, DerivesTheServersKey) {
    const std::string long_password(100, 'k'); // longer than a digest block: hashed first
    struct Case {
        std::string password;
        unsigned iterations;
    } cases[] = {
        {"secret", 4096},           {"secret", 4097},
        {long_password, 4096},      {std::string(64, 'b'), 4096}, // exactly one block
        {"pass\xc2\xa0word", 4096}, // a no-break space, prepared to a space on both sides
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchange(c.password, c.password, c.iterations), "")
            << c.password.size() << " bytes, " << c.iterations << " iterations";
    }
    // The prepared form is what counts: the server's plain space matches.
    EXPECT_EQ(exchange("pass\xc2\xa0word", "pass word", 4096), "");
}

TEST(ScramClient, RefusesWrongPasswordsAndExtravagantCounts) {
    EXPECT_EQ(exchange("secreT", "secret", 4096), "server refused the proof");
    // Too many would hold the client; too few would let a fake MIS guess the password offline
    // from the proof.
    for (unsigned iterations : {5000000u, 1u, 4095u}) {
        std::string result = exchange("secret", "secret", iterations);
        EXPECT_NE(result.find("respond: "), std::string::npos) << result;
        EXPECT_NE(result.find(std::to_string(iterations) + " iterations"), std::string::npos)
            << result;
    }
}

// The request-port key the client derives is the one the MIS derives from the stored key it
// holds (made here by the library from the password), and none before the MIS proved itself.
TEST(ScramClient, DerivesThePortKeyTheStoredKeyGives) {
    Server server("secret", 4096);
    ScramClient client;
    std::string first, server_first, final_message, server_final, error;
    ASSERT_TRUE(client.start("operator", "secret", first, error)) << error;
    ASSERT_EQ(server.step(first, server_first), GSASL_NEEDS_MORE);
    ASSERT_TRUE(client.respond(server_first, final_message, error)) << error;
    ASSERT_EQ(server.step(final_message, server_final), GSASL_OK);
    EXPECT_EQ(client.port_key(), "");
    ASSERT_TRUE(client.verify(server_final, error)) << error;
    char salted[GSASL_HASH_MAX_SIZE], client_key[GSASL_HASH_MAX_SIZE],
        server_key[GSASL_HASH_MAX_SIZE], stored_key[GSASL_HASH_MAX_SIZE];
    ASSERT_EQ(gsasl_scram_secrets_from_password(GSASL_HASH_SHA256, "secret", 4096, "saltsaltsalt",
                                                12, salted, client_key, server_key, stored_key),
              GSASL_OK);
    std::string stored(stored_key, GSASL_HASH_SHA256_SIZE);
    std::string expected = port_keys::login_port_key(stored, first, server_first, final_message);
    EXPECT_EQ(expected.size(), 32u);
    EXPECT_EQ(client.port_key(), expected);
}

} // namespace
