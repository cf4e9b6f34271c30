// A request port and a client connected to it over loopback, with a dispatcher pump that
// gives up after 10 s instead of hanging a test.
#pragma once

#include "evloop/evloop.h"
#include "vqa/message_sap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

inline bool pump_until(const std::function<bool()>& done) {
    bool expired = false;
    TimerHandle t = post_timer(
        10000, 0, [](void* c, void*) { *static_cast<bool*>(c) = true; }, &expired);
    while (!done() && !expired)
        dispatch_recursive(1);
    purge_timer(t);
    return done();
}

class SapPair : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.listen(0, error)) << error;
        ASSERT_GE(client.connect("127.0.0.1", server.local_port(), 5000, error), 0) << error;
        ASSERT_TRUE(pump_until([this] { return server.num_connections() == 1; }));
    }

    // The next message the server receives.
    MessagePtr next_at_server() {
        Message* got = nullptr;
        pump_until([&] {
            Message* m = nullptr;
            if (!got && server.receive(m) == 1)
                got = m;
            return got != nullptr;
        });
        return MessagePtr(got);
    }

    MessageSAP server;
    MessageSAP client;
};
