// The bridge against a real JVM: it starts once, finds the gateway's client class on the class
// path, and refuses classes that are not there, from the main thread and from another thread.
#include "torq/to_java.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
