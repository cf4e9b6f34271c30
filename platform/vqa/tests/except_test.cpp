/*
 * Checks the error records that stand in for thrown exceptions: a single current record,
 * cur_except, is raised, inspected and cleared by hand. Frames and guards set that record aside
 * for a scope and put it back afterwards, and a callback runs under the same protection in its own
 * context. Tests must leave nothing pending, since the record outlives the function that raised
 * it.
 */
#include "vqa/callback.h"
#include "vqa/except.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Frames : ::testing::Test {
    void SetUp() override { clear_except(); }
    // A record left over fails the test that left it, and is then cleared so that the next test
    // does not fail as well.
    void TearDown() override {
        EXPECT_FALSE(except_pending());
        clear_except();
    }
};

TEST_F(Frames, KindsAndDefaultReason) {
    struct Case {
        PendingException* e;
        int kind;
        const char* name;
    } cases[] = {{new InvalidX, 1, "InvalidX"},     {new ResourceLimX, 2, "ResourceLimX"},
                 {new ProcessFailX, 3, "ProcessFailX"}, {new NoSuchX, 4, "NoSuchX"},
                 {new WouldBlockX, 5, "WouldBlockX"}};
    for (const Case& c : cases) {
        // Takes over the object allocated in the table, so each is freed at the end of its turn.
        std::unique_ptr<PendingException> e(c.e);
        EXPECT_EQ(e->kind(), c.kind);
        EXPECT_STREQ(e->name(), c.name);
        EXPECT_STREQ(e->reason(), "No particular reason");
        // reason gives a default text even when none was supplied; has_reason is the way to tell
        // the two apart.
        EXPECT_FALSE(e->has_reason());
    }
    EXPECT_STREQ(InvalidX("Error locating OC").reason(), "Error locating OC");
}

TEST_F(Frames, RaiseOnlyWhenNonePending) {
    // The result is false even when the record is stored, so a failing function can return it
    // directly. The first record stays: the kind is still 2 after two more attempts.
    EXPECT_FALSE(raise_except<ResourceLimX>());
    EXPECT_FALSE(raise_except<InvalidX>("second"));
    EXPECT_FALSE(raise_except(new ProcessFailX("third"))); // freed, not leaked
    ASSERT_NE(cur_except, nullptr);
    EXPECT_EQ(except_kind(), 2);
    clear_except();
    EXPECT_EQ(except_kind(), 0);
}

TEST_F(Frames, FailedTextNamesExpressionSourceAndLine) {
    // Holds the number of the line directly below, so nothing may be put between the two.
    int line = __LINE__ + 1;
    // p_sap, rh and mp are not declared here; this compiles because the macro turns the expression
    // into text without evaluating it.
    EXPECT_FALSE(QX_FAIL(ProcessFailX, p_sap->receive_response(rh, mp)));
    ASSERT_EQ(except_kind(), 3);
    EXPECT_EQ(std::string(cur_except->reason()),
              "Failed \"p_sap->receive_response(rh, mp)\" in except_test.cpp line " +
                  std::to_string(line));
    clear_except();

    line = __LINE__ + 1;
    QX_FAIL_TEXT(InvalidX, "MIS_SAP->send(msg, Callback(MT_BaseOC::get_mdr_cb, (Ptr) this))");
    EXPECT_EQ(std::string(cur_except->reason()),
              "Failed \"MIS_SAP->send(msg, Callback(MT_BaseOC::get_mdr_cb, (Ptr) this))\" in "
              "except_test.cpp line " + std::to_string(line));
    clear_except();

    auto check = [](int v) {
        // On failure the macro returns false from the enclosing function, so it sits in a lambda
        // to keep the test itself running.
        QX_CHECK(InvalidX, v == 1);
        return true;
    };
    EXPECT_TRUE(check(1));
    EXPECT_FALSE(except_pending());
    EXPECT_FALSE(check(2));
    EXPECT_NE(std::string(cur_except->reason()).find("Failed \"v == 1\" in except_test.cpp line"),
              std::string::npos);
    clear_except();
    // The percent sign must come through unchanged, so the expression text may not be used as a
    // format.
    EXPECT_EQ(failed_text("a % b", "mitauxfilt", 7), "Failed \"a % b\" in mitauxfilt line 7");
}

TEST_F(Frames, NestedFramesKeepTheOuterRecord) {
    raise_except<NoSuchX>();
    // Kept to check by address that the very same record comes back, not a copy.
    PendingException* outer = cur_except;
    {
        ExceptionFrame frame;
        EXPECT_FALSE(except_pending()); // cleared inside
        raise_except<ProcessFailX>("inner");
        {
            ExceptionFrame deeper;
            raise_except<InvalidX>();
            EXPECT_EQ(deeper.kind(), 1);
        } // dropped with its frame
        EXPECT_EQ(frame.kind(), 3);
        // close hands the inner record to the caller and restores the outer one. A second close
        // has nothing left to give, and the destructor then leaves the outer record alone.
        std::unique_ptr<PendingException> inner = frame.close();
        ASSERT_TRUE(inner);
        EXPECT_STREQ(inner->reason(), "inner");
        EXPECT_EQ(cur_except, outer); // restored at close
        EXPECT_EQ(frame.close(), nullptr);
    }
    EXPECT_EQ(cur_except, outer);
    clear_except();
}

// Shared by the tests that install record_hook, so each clears it first.
std::vector<std::string> dropped;
void record_hook(const PendingException& e) { dropped.push_back(e.name()); }

TEST_F(Frames, GuardReportsAndDropsWhatWasRaisedInIt) {
    dropped.clear();
    ExceptionHook old = set_exception_hook(record_hook);
    raise_except<WouldBlockX>();
    {
        ExceptionGuard guard;
        raise_except<ResourceLimX>();
        EXPECT_EQ(guard.kind(), 2);
        // end passes the caught record to the hook and restores the outer one; caught still
        // answers true afterwards.
        EXPECT_TRUE(guard.end());
        EXPECT_TRUE(guard.caught());
        EXPECT_EQ(except_kind(), 5); // outer record back in place
    }
    {
        // Nothing is raised inside this guard, so the outer WouldBlockX must not be reported; the
        // hook sees ResourceLimX alone.
        ExceptionGuard quiet;
    }
    EXPECT_EQ(dropped, (std::vector<std::string>{"ResourceLimX"}));
    clear_except();
    set_exception_hook(old);
}

TEST_F(Frames, CallbackRunsInItsContextAndDropsWhatItLeaves) {
    dropped.clear();
    ExceptionHook old = set_exception_hook(record_hook);
    static SchedContext other("other");
    struct Seen {
        SchedContext* ctx = nullptr;
        void* data = nullptr;
    } seen;
    // The function captures nothing and reaches its state through the client pointer, here &seen,
    // while data comes from each call.
    Callback cb(&other, [](void* client, void* data) {
        auto* s = static_cast<Seen*>(client);
        s->ctx = SchedContext::current;
        s->data = data;
        raise_except<ProcessFailX>();
    }, &seen);
    int token = 0;
    cb(&token);
    EXPECT_EQ(seen.ctx, &other);
    EXPECT_EQ(seen.data, &token);
    EXPECT_EQ(SchedContext::current, &SchedContext::main_context);
    EXPECT_FALSE(except_pending());
    EXPECT_EQ(dropped, (std::vector<std::string>{"ProcessFailX"}));
    // A null context stands for the main context.
    EXPECT_EQ(Callback(nullptr, nullptr).context(), &SchedContext::main_context);
    Callback().invoke(); // an empty callback does nothing
    set_exception_hook(old);
}

} // namespace
