// The bridge against a real JVM: it starts once, finds the gateway's client class on the class
// path, and refuses classes that are not there, from the main thread and from another thread.
#include "torq/to_java.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

// The virtual machine lives until the process ends and keeps its allocations to the end: the
// sanitizer build's leak check leaves them to it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjvm.so\nleak:/lib/jvm/\nleak:libz.so\nleak:libzip.so\nleak:libjava.so\n";
}

JavaVM_* ToJava::jvm = nullptr;
bool ToJava::is_initialized = false;

namespace {

class ToJavaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("QX_TORQ_CLASSPATH", QX_TORQ_TEST_JAR, 1);
        ASSERT_TRUE(ToJava::init());
        ASSERT_TRUE(ToJava::init()) << "a second init keeps the running machine";
    }
};

TEST_F(ToJavaTest, VerifiesTheClientClassAndRefusesOthers) {
    struct Case {
        const char* cls;
        bool found;
    } cases[] = {
        {"qx/torq/TorqClient", true},
        {"java/lang/String", true},
        {"qx/torq/NoSuchClient", false},
        {"qx.torq.TorqClient", false}, // dotted names are not class paths
        {"", false},
    };
    for (const Case& c : cases) {
        ToJava bridge;
        EXPECT_EQ(bridge.verify_installation(DataUnit(c.cls)), c.found) << c.cls;
        if (!c.found) {
            EXPECT_NE(bridge.status, 0) << c.cls;
        }
    }
}

TEST_F(ToJavaTest, WorksFromAnotherThread) {
    bool found = false;
    std::thread worker([&] {
        ToJava bridge; // attaches this thread, detaches it when it goes
        found = bridge.verify_installation(DataUnit(ToJava::client_class()));
    });
    worker.join();
    EXPECT_TRUE(found);
}

// The thread's environment is kept between calls: a bridge that outlives the one that attached
// the thread must attach it again, not use the environment of a detached thread.
TEST_F(ToJavaTest, ABridgeOutlivingTheOneThatAttachedItsThreadAttachesItAgain) {
    const DataUnit cls(ToJava::client_class());
    bool results[4] = {};
    std::thread worker([&] {
        auto first = std::make_unique<ToJava>();
        ToJava second;
        results[0] = first->verify_installation(cls);
        results[1] = second.verify_installation(cls);
        first.reset(); // detaches the thread
        results[2] = second.verify_installation(cls);
        ToJava third;
        results[3] = third.verify_installation(cls);
    });
    worker.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(results[i]) << "call " << i;
}

TEST_F(ToJavaTest, AgentCallsNeedAClientObjectAndAConnection) {
    ToJava bridge;
    ToJava::TextList names;
    EXPECT_FALSE(bridge.call_get_all_objects(DataUnit("qxtest"), names));
    EXPECT_EQ(bridge.status, ToJava::CONNECT_FAILED) << "no call before a connect";
    EXPECT_FALSE(bridge.reconnect());
    EXPECT_EQ(bridge.status, ToJava::CONNECT_FAILED);
    EXPECT_FALSE(bridge.connect(DataUnit("127.0.0.1"), 1, DataUnit("rmi"),
                                DataUnit("qx/torq/NoSuchClient")));
    EXPECT_EQ(bridge.status, ToJava::CANNOT_TRANSLATE) << "the client class is not on the path";
    EXPECT_FALSE(
        bridge.connect(DataUnit("127.0.0.1"), 1, DataUnit("rmi"), DataUnit("java/lang/String")));
    EXPECT_EQ(bridge.status, ToJava::CANNOT_TRANSLATE) << "a class without the client's calls";
    EXPECT_TRUE(names.empty());
}

} // namespace
