// The failed-login counts: free tries, locks that double up to the longest, a name from one
// address, addresses only for real names, forgetting, and a table that made-up names cannot
// grow without end.
#include "mis/login_throttle.h"

#include <gtest/gtest.h>

namespace {

using mis::LoginThrottle;
using mis::LoginThrottleSettings;

TEST(LoginThrottle, LocksDoubleAfterTheFreeFailuresUpToTheLongest) {
    LoginThrottleSettings s;
    s.free_failures = 3;
    s.first_lock_ms = 1000;
    s.max_lock_ms = 5000;
    LoginThrottle t(s);
    long now = 1000000;
    // The lock after each failure: none for the free ones, then 1, 2, 4 s, then the longest;
    // only for the name from that address.
    const long expected[] = {0, 0, 1000, 2000, 4000, 5000, 5000};
    for (long lock : expected) {
        t.failed("alice", "10.0.0.1", true, now);
        EXPECT_EQ(t.locked_for("alice", "10.0.0.1", now), lock);
        EXPECT_EQ(t.locked_for("alice", "10.0.0.9", now), 0) << "from elsewhere";
        EXPECT_EQ(t.locked_for("bob", "10.0.0.1", now), 0) << "another name";
        now += lock; // the next try comes when the lock has ended
    }
    // A proven login clears the name's count from its address.
    t.succeeded("alice", "10.0.0.1");
    t.failed("alice", "10.0.0.1", true, now);
    EXPECT_EQ(t.locked_for("alice", "10.0.0.1", now), 0);
    // Ten quiet minutes and more: forgotten.
    now += 600001 + 5000;
    t.failed("alice", "10.0.0.1", true, now);
    EXPECT_EQ(t.locked_for("alice", "10.0.0.1", now), 0);
}

// An address guessing at real users is locked for every name after four times the free
// failures; failures of made-up names never lock an address.
TEST(LoginThrottle, OnlyFailuresOfRealNamesLockAnAddress) {
    LoginThrottleSettings s;
    s.free_failures = 2;
    LoginThrottle t(s);
    long now = 1000000;
    for (int i = 0; i < 100; ++i) {
        t.failed("made-up-" + std::to_string(i), "10.0.0.1", false, now);
    }
    EXPECT_EQ(t.locked_for("carol", "10.0.0.1", now), 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t.locked_for("carol", "10.0.0.2", now), 0) << i;
        t.failed(i % 2 ? "alice" : "bob", "10.0.0.2", true, now);
    }
    t.failed("alice", "10.0.0.2", true, now);
    EXPECT_GT(t.locked_for("carol", "10.0.0.2", now), 0);
    EXPECT_EQ(t.locked_for("carol", "10.0.0.1", now), 0);
}

TEST(LoginThrottle, MadeUpNamesPushOutTheStalestCountsOnly) {
    LoginThrottleSettings s;
    s.free_failures = 1;
    s.max_entries = 100;
    LoginThrottle t(s);
    long now = 1000000;
    t.failed("victim", "a", false, now); // locked for a second
    for (int i = 0; i < 1000; ++i) {
        t.failed("made-up-" + std::to_string(i), "b" + std::to_string(i), false, now + 1);
    }
    // Every count made since is locked as well, so the stalest went: the victim's.
    EXPECT_EQ(t.locked_for("victim", "a", now + 1), 0);
    EXPECT_GT(t.locked_for("made-up-999", "b999", now + 1), 0);
}

} // namespace
