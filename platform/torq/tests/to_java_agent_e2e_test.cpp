// The bridge's calls against a real Java agent: the test agent (an MBean server behind the RMI
// connector) runs as its own process on a free loopback port and is switched through a FIFO.
#include "torq/to_java.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

// The virtual machine keeps its allocations to the end of the process: the sanitizer build's
// leak check leaves them to it.
extern "C" const char* __lsan_default_suppressions() { // NOLINT(bugprone-reserved-identifier)
    return "leak:libjvm.so\nleak:/lib/jvm/\nleak:libz.so\nleak:libzip.so\nleak:libjava.so\n"
           "leak:libnet.so\nleak:libnio.so\n";
}

JavaVM_* ToJava::jvm = nullptr;
bool ToJava::is_initialized = false;

namespace {

using TextList = ToJava::TextList;
using TextLists = ToJava::TextLists;

const DataUnit client(ToJava::client_class());
const DataUnit rmi("rmi");
const DataUnit domain("qxtest");
const DataUnit widget1("qxtest:pkg.Widget.id=1");
const DataUnit gauge("qxtest:pkg.Gauge");

class Agent {
public:
    // On a free port, or on `port` (a new agent where another one ran).
    explicit Agent(const e2e::TempDir& dir, int port = 0) : port_(port ? port : e2e::free_port()) {
        const std::string fifo = dir.file("control" + std::to_string(++agents_));
        if (::mkfifo(fifo.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo");
        // Read and write: opening never waits for the agent, and writes never fail for want
        // of a reader while it starts.
        control_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        // A small heap and one collector thread: many agents run beside each other under ctest -j.
        process_ = e2e::Process({QX_TORQ_JAVA, "-Xmx64m", "-XX:+UseSerialGC", "-cp",
                                 QX_TORQ_TEST_AGENT_JAR, "qx.torq.testagent.TestAgent",
                                 std::to_string(port_), fifo},
                                {}, dir.file("agent.err"));
        std::string line;
        ready_ = control_ >= 0 && process_.wait_for("ready", &line, 60000);
    }
    ~Agent() {
        if (control_ >= 0)
            ::close(control_);
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }
    // Writes a control line and waits for the agent's answer.
    bool tell(const std::string& command, const std::string& answer) {
        const std::string line = command + "\n";
        if (::write(control_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return false;
        return process_.wait_for(answer, nullptr, 30000);
    }
    bool wait_for(const std::string& text) { return process_.wait_for(text, nullptr, 30000); }
    // Ends the agent at once, its connections with it.
    void kill() {
        process_.signal(SIGKILL);
        process_.finish();
    }

private:
    int port_;
    int control_ = -1;
    e2e::Process process_;
    bool ready_ = false;
    static inline int agents_ = 0;
};

class AgentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("QX_TORQ_CLASSPATH", QX_TORQ_TEST_JAR, 1);
        ASSERT_TRUE(ToJava::init());
    }
    void SetUp() override {
        agent_ = std::make_unique<Agent>(dir_);
        ASSERT_TRUE(agent_->ready()) << "the test agent did not start";
        ASSERT_TRUE(connect(bridge_)) << bridge_.status;
    }
    bool connect(ToJava& b) {
        return b.connect(DataUnit("127.0.0.1"), agent_->port(), rmi, client);
    }
    // The texts of one attribute; the status on failure is left in the bridge.
    TextList get1(ToJava& b, const DataUnit& object, const std::string& attr,
                  const std::string& type, bool* ok = nullptr) {
        TextLists values;
        const bool done = b.call_get(object, DataUnit("id=1"), {attr}, {type}, values);
        if (ok)
            *ok = done;
        return done && values.size() == 1 ? values[0] : TextList{{"<failed>"}};
    }

    e2e::TempDir dir_;
    std::unique_ptr<Agent> agent_;
    ToJava bridge_;
};

TEST_F(AgentTest, ListsTheObjectsOfADomainAndOfAClass) {
    struct Case {
        const char* java_class; // null: every object of the domain
        const char* domain;
        TextList names;
    } cases[] = {
        {nullptr,
         "qxtest",
         {"qxtest:pkg.Gauge", "qxtest:pkg.Widget.id=1", "qxtest:pkg.Widget.id=2"}},
        {nullptr, "other", {"other:pkg.Widget.id=9"}},
        {nullptr, "nosuch", {}},
        {"pkg.Widget", "qxtest", {"qxtest:pkg.Widget.id=1", "qxtest:pkg.Widget.id=2"}},
        {"pkg.Gauge", "qxtest", {"qxtest:pkg.Gauge"}},
        {"pkg", "qxtest", {}}, // the class is the whole text before the naming key's last dot
        {"pkg.Nothing", "qxtest", {}},
    };
    for (const Case& c : cases) {
        TextList names;
        const bool done = c.java_class ? bridge_.get_objects_by_oc(c.java_class, c.domain, names)
                                       : bridge_.call_get_all_objects(DataUnit(c.domain), names);
        ASSERT_TRUE(done) << c.domain << " " << bridge_.status;
        EXPECT_EQ(names, c.names) << (c.java_class ? c.java_class : "all") << " in " << c.domain;
    }
    // A domain is never a pattern that reaches other domains.
    for (const char* d : {"*", "qx*", "qxtest:x"}) {
        TextList names;
        EXPECT_FALSE(bridge_.call_get_all_objects(DataUnit(d), names)) << d;
        EXPECT_EQ(bridge_.status, 15) << d;
        EXPECT_TRUE(names.empty()) << d;
    }
}

TEST_F(AgentTest, SetsAndGetsEveryKindOfTypedText) {
    struct Row {
        DataUnit object;
        const char* attr;
        const char* type;
        TextList in;
        TextList out;
    };
    const std::string octets("\x00\x01\xff", 3);
    const Row rows[] = {
        {widget1, "count", "JavaInteger", {"42"}, {"42"}},
        {widget1, "Label", "JavaString", {"h\xc3\xa9llo"}, {"h\xc3\xa9llo"}},
        {widget1, "enabled", "JavaBoolean", {"true"}, {"true"}},
        {widget1, "serial", "JavaLong", {"9000000000"}, {"9000000000"}}, // not narrowed
        {widget1, "ratio", "JavaDouble", {"2.500000"}, {"2.5"}},
        {widget1, "tags", "JavaStringArray", {"a", "b c"}, {"a", "b c"}},
        {widget1, "levels", "JavaIntegerArray", {"1", "-2", "3"}, {"1", "-2", "3"}},
        {widget1, "blob", "JavaSerialized", {octets}, {octets}},
        {gauge, "level", "JavaFloat", {"0.25"}, {"0.25"}},
        {gauge, "limit", "JavaShort", {"-300"}, {"-300"}},
        {gauge, "code", "JavaByte", {"-7"}, {"-7"}},
        {gauge, "unit", "JavaString", {}, {""}}, // an empty string travels as no text
        {gauge, "samples", "JavaDoubleArray", {"1.5", "-0.25"}, {"1.5", "-0.25"}},
        {gauge, "flags", "JavaBooleanArray", {"true", "yes", "false"}, {"true", "false"}},
        {gauge, "totals", "JavaLongArray", {"1", "12345678901"}, {"1", "12345678901"}}, // Long[]
    };
    for (const Row& r : rows)
        ASSERT_TRUE(bridge_.call_set(r.object, {r.attr}, {r.type}, {r.in}))
            << r.attr << " " << bridge_.status;
    // One get per object, every attribute at once, in the order asked.
    for (const DataUnit& object : {widget1, gauge}) {
        TextList names, types;
        std::vector<const Row*> asked;
        for (const Row& r : rows)
            if (r.object == object) {
                names.push_back(r.attr);
                types.push_back(r.type);
                asked.push_back(&r);
            }
        TextLists values;
        ASSERT_TRUE(bridge_.call_get(object, DataUnit("id=1"), names, types, values))
            << bridge_.status;
        ASSERT_EQ(values.size(), asked.size());
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(values[i], asked[i]->out) << asked[i]->attr;
    }
    // One attribute a get, each twice running and then again after all the others: the lists
    // the bridge keeps for its gets' names and types answer only for themselves.
    for (int pass = 0; pass < 2; ++pass)
        for (const Row& r : rows)
            for (int again = 0; again < 2 - pass; ++again)
                EXPECT_EQ(get1(bridge_, r.object, r.attr, r.type), r.out) << r.attr << pass;
    // Another object keeps its own values; an attribute the object lacks gives no texts.
    TextLists values;
    ASSERT_TRUE(bridge_.call_get(DataUnit("qxtest:pkg.Widget.id=2"), DataUnit("id=2"),
                                 {"count", "label", "nosuch"},
                                 {"JavaInteger", "JavaString", "JavaString"}, values));
    EXPECT_EQ(values, (TextLists{{"7"}, {"second"}, {}}));
    // A reply larger than the client's first buffer, and the widest decimal.
    const std::string large(100000, 'x');
    const TextList wide{"-9223372036854775808"};
    ASSERT_TRUE(bridge_.call_set(widget1, {"label", "serial"}, {"JavaString", "JavaLong"},
                                 {{large}, wide}));
    for (int twice = 0; twice < 2; ++twice) {
        ASSERT_TRUE(bridge_.call_get(widget1, {}, {"serial", "label", "count"},
                                     {"JavaLong", "JavaString", "JavaInteger"}, values));
        EXPECT_EQ(values, (TextLists{wide, {large}, {"42"}}));
    }
}

TEST_F(AgentTest, AnswersTheAgentsFailuresWithTheirCodes) {
    const DataUnit missing("qxtest:pkg.Widget.id=99");
    struct Case {
        const char* what;
        std::function<bool(ToJava&)> call;
        std::int32_t status;
    } cases[] = {
        {"get of a missing object",
         [&](ToJava& b) {
             TextLists v;
             return b.call_get(missing, {}, {"count"}, {"JavaInteger"}, v);
         },
         15},
        {"a name without a domain",
         [](ToJava& b) { return b.call_delete(DataUnit("pkg.Widget.id=1")); }, 15},
        {"a pattern for a name",
         [](ToJava& b) { return b.call_delete(DataUnit("qxtest:pkg.Widget.id=*")); }, 15},
        {"a value of a class the gateway lacks",
         [](ToJava& b) {
             TextLists v;
             return b.call_get(widget1, {}, {"origin"}, {"JavaSerialized"}, v);
         },
         ToJava::CANNOT_TRANSLATE},
        {"an unknown type name",
         [](ToJava& b) {
             TextLists v;
             return b.call_get(widget1, {}, {"count"}, {"JavaNumber"}, v);
         },
         ToJava::CANNOT_TRANSLATE},
        // A value that is not of its type is one the attribute cannot take.
        {"a text that is no number",
         [](ToJava& b) { return b.call_set(widget1, {"count"}, {"JavaInteger"}, {{"abc"}}); }, 20},
        {"a number out of its type's range",
         [](ToJava& b) { return b.call_set(gauge, {"limit"}, {"JavaShort"}, {{"40000"}}); }, 20},
        {"a number without its text",
         [](ToJava& b) { return b.call_set(widget1, {"count"}, {"JavaInteger"}, {{}}); }, 20},
        {"a value the object refuses",
         [](ToJava& b) { return b.call_set(widget1, {"count"}, {"JavaInteger"}, {{"-1"}}); }, 24},
        {"a value of the wrong type",
         [](ToJava& b) { return b.call_set(widget1, {"count"}, {"JavaString"}, {{"5"}}); }, 20},
        {"a read-only attribute",
         [](ToJava& b) { return b.call_set(widget1, {"size"}, {"JavaInteger"}, {{"5"}}); }, 19},
        {"a missing attribute",
         [](ToJava& b) { return b.call_set(widget1, {"nosuch"}, {"JavaInteger"}, {{"5"}}); }, 19},
        {"a missing method",
         [](ToJava& b) {
             TextList r;
             return b.call_action(widget1, DataUnit("nosuch"), {}, {}, {}, r);
         },
         ToJava::NO_SUCH_METHOD},
        {"a method without its argument",
         [](ToJava& b) {
             TextList r;
             return b.call_action(widget1, DataUnit("add"), {}, {}, {}, r);
         },
         ToJava::NO_SUCH_METHOD},
        {"a method that fails",
         [](ToJava& b) {
             TextList r;
             return b.call_action(widget1, DataUnit("fail"), {}, {}, {}, r);
         },
         24},
        {"a delete of a missing object", [&](ToJava& b) { return b.call_delete(missing); }, 15},
        {"a create of an existing object",
         [](ToJava& b) { return b.call_create(widget1, DataUnit("pkg.Widget"), {}, {}, {}); }, 25},
        {"a create of an unknown class",
         [](ToJava& b) {
             return b.call_create(DataUnit("qxtest:pkg.Nothing.id=1"), DataUnit("pkg.Nothing"), {},
                                  {}, {});
         },
         14},
    };
    for (const Case& c : cases) {
        bridge_.status = 0;
        EXPECT_FALSE(c.call(bridge_)) << c.what;
        EXPECT_EQ(bridge_.status, c.status) << c.what;
    }
    // A set tells which of its attributes was refused.
    EXPECT_FALSE(bridge_.call_set(widget1, {"count", "label", "size"},
                                  {"JavaInteger", "JavaString", "JavaInteger"},
                                  {{"6"}, {"x"}, {"1"}}));
    EXPECT_EQ(bridge_.status, 19);
    EXPECT_EQ(bridge_.failed_at, 2);
    EXPECT_FALSE(bridge_.call_create(DataUnit("qxtest:pkg.Widget.id=77"), DataUnit("pkg.Widget"),
                                     {"label", "count"}, {"JavaString", "JavaInteger"},
                                     {{"x"}, {"many"}}));
    EXPECT_EQ(bridge_.status, 20);
    EXPECT_EQ(bridge_.failed_at, 1);
    EXPECT_FALSE(bridge_.call_delete(missing));
    EXPECT_EQ(bridge_.failed_at, -1);
    ASSERT_TRUE(bridge_.call_set(widget1, {"count"}, {"JavaInteger"}, {{"5"}}));
    // None of them broke the connection or changed the object.
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"});
}

TEST_F(AgentTest, CreatesActsOnAndDeletesObjects) {
    const DataUnit third("qxtest:pkg.Widget.id=3");
    ASSERT_TRUE(bridge_.call_create(third, DataUnit("pkg.Widget"), {"count", "label"},
                                    {"JavaInteger", "JavaString"}, {{"11"}, {"third"}}))
        << bridge_.status;
    TextList names;
    ASSERT_TRUE(bridge_.get_objects_by_oc("pkg.Widget", "qxtest", names));
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(get1(bridge_, third, "label", "JavaString"), TextList{"third"});

    TextList result;
    ASSERT_TRUE(bridge_.call_action(third, DataUnit("add"), {"4"}, DataUnit("JavaInteger"),
                                    DataUnit("JavaInteger"), result))
        << bridge_.status;
    EXPECT_EQ(result, TextList{"15"});
    result = {"stale"};
    ASSERT_TRUE(bridge_.call_action(third, DataUnit("reset"), {}, {}, {}, result));
    EXPECT_TRUE(result.empty()) << "a method without a result gives no texts";
    EXPECT_EQ(get1(bridge_, third, "count", "JavaInteger"), TextList{"0"});

    ASSERT_TRUE(bridge_.call_delete(third));
    bool ok = true;
    get1(bridge_, third, "count", "JavaInteger", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bridge_.status, 15);

    // An object whose initial value is refused is not left behind.
    const DataUnit fourth("qxtest:pkg.Widget.id=4");
    EXPECT_FALSE(
        bridge_.call_create(fourth, DataUnit("pkg.Widget"), {"count"}, {"JavaInteger"}, {{"-1"}}));
    EXPECT_EQ(bridge_.status, 24);
    names.clear();
    ASSERT_TRUE(bridge_.call_get_all_objects(domain, names));
    EXPECT_EQ(names,
              (TextList{"qxtest:pkg.Gauge", "qxtest:pkg.Widget.id=1", "qxtest:pkg.Widget.id=2"}));
}

// The bridge remembers the form each attribute of a class was found under; an object of the
// same class key that names its attributes otherwise is still read.
TEST_F(AgentTest, ReadsObjectsOfOneClassKeyThatNameTheirAttributesOtherwise) {
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"});
    const DataUnit plain("qxtest:pkg.Widget.id=plain");
    ASSERT_TRUE(bridge_.call_create(plain, DataUnit("pkg.Plain"), {}, {}, {})) << bridge_.status;
    EXPECT_EQ(get1(bridge_, plain, "count", "JavaInteger"), TextList{"11"});
    EXPECT_EQ(get1(bridge_, plain, "Count", "JavaInteger"), TextList{});
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"});
    EXPECT_EQ(get1(bridge_, plain, "count", "JavaInteger"), TextList{"11"});
    EXPECT_TRUE(bridge_.call_delete(plain));
}

TEST_F(AgentTest, ConnectFailuresSayConnectFailed) {
    ToJava b;
    const DataUnit local("127.0.0.1");
    EXPECT_FALSE(b.connect(local, e2e::free_port(), rmi, client)) << "nothing listens there";
    EXPECT_EQ(b.status, ToJava::CONNECT_FAILED);
    TextList names;
    EXPECT_FALSE(b.call_get_all_objects(domain, names));
    EXPECT_EQ(b.status, ToJava::CONNECT_FAILED);
    EXPECT_FALSE(b.connect(local, agent_->port(), DataUnit("nosuchadaptor"), client));
    EXPECT_EQ(b.status, ToJava::CONNECT_FAILED);
    // The same object then reaches the agent at its address.
    EXPECT_TRUE(b.connect(local, agent_->port(), DataUnit("RMI"), client)) << b.status;
    EXPECT_TRUE(b.call_get_all_objects(domain, names)) << b.status;
    EXPECT_EQ(names.size(), 3u);
}

// A connect while connected answers at once only for the same address: another one is asked.
TEST_F(AgentTest, AConnectToAnotherAddressIsMadeWhileConnected) {
    const DataUnit local("127.0.0.1");
    ASSERT_TRUE(connect(bridge_)) << bridge_.status;
    EXPECT_FALSE(bridge_.connect(local, e2e::free_port(), rmi, client)) << "another port";
    EXPECT_EQ(bridge_.status, ToJava::CONNECT_FAILED);
    ASSERT_TRUE(connect(bridge_)) << bridge_.status;
    EXPECT_FALSE(bridge_.connect(local, agent_->port(), DataUnit("nosuchadaptor"), client));
    EXPECT_EQ(bridge_.status, ToJava::CONNECT_FAILED);
    ASSERT_TRUE(connect(bridge_)) << bridge_.status;
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"});
}

TEST_F(AgentTest, ALostConnectionIsReportedAndReconnected) {
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"});

    // The connector renews a connection that its agent dropped while it stays up.
    ASSERT_TRUE(agent_->tell("drop", "dropped"));
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"}) << bridge_.status;

    // With the connector down the loss is reported and reconnecting gives up.
    bool ok = true;
    ASSERT_TRUE(agent_->tell("down", "down"));
    get1(bridge_, widget1, "count", "JavaInteger", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bridge_.status, ToJava::CONNECTION_LOST);
    EXPECT_FALSE(bridge_.reconnect());
    EXPECT_FALSE(connect(bridge_));
    EXPECT_EQ(bridge_.status, ToJava::CONNECT_FAILED);
    ASSERT_TRUE(agent_->tell("up", "up"));
    ASSERT_TRUE(bridge_.reconnect()) << bridge_.status;
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"});

    // The connect made before every call opens a new connection once the old one was lost.
    ASSERT_TRUE(agent_->tell("down", "down"));
    get1(bridge_, widget1, "count", "JavaInteger", &ok);
    EXPECT_EQ(bridge_.status, ToJava::CONNECTION_LOST);
    ASSERT_TRUE(agent_->tell("up", "up"));
    ASSERT_TRUE(connect(bridge_)) << bridge_.status;
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"});

    // A refusal by the agent is passed on and is not taken for a lost connection.
    ASSERT_TRUE(agent_->tell("refuse on", "refusing"));
    get1(bridge_, widget1, "count", "JavaInteger", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bridge_.status, 16);
    ASSERT_TRUE(agent_->tell("refuse off", "accepting"));
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"});
    // A refusal of one object leaves the others and the listing alone.
    ASSERT_TRUE(agent_->tell("refuse qxtest:pkg.Widget.id=2", "refusing"));
    get1(bridge_, DataUnit("qxtest:pkg.Widget.id=2"), "count", "JavaInteger", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bridge_.status, 16);
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"});
    TextList names;
    EXPECT_TRUE(bridge_.call_get_all_objects(domain, names));
    EXPECT_EQ(names.size(), 3u);
}

TEST_F(AgentTest, AnAgentThatEndsIsReachedAgainWhenANewOneRuns) {
    ASSERT_TRUE(bridge_.call_set(widget1, {"count"}, {"JavaInteger"}, {{"6"}}));
    const int port = agent_->port();
    agent_->kill();
    bool ok = true;
    get1(bridge_, widget1, "count", "JavaInteger", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bridge_.status, ToJava::CONNECTION_LOST);
    EXPECT_FALSE(bridge_.reconnect());

    agent_ = std::make_unique<Agent>(dir_, port);
    ASSERT_TRUE(agent_->ready());
    ASSERT_TRUE(bridge_.reconnect()) << bridge_.status;
    EXPECT_EQ(get1(bridge_, widget1, "count", "JavaInteger"), TextList{"5"}) << "the new agent's";

    // A closed connection is opened again by the next connect only.
    bridge_.disconnect();
    TextList names;
    EXPECT_FALSE(bridge_.call_get_all_objects(domain, names));
    EXPECT_EQ(bridge_.status, ToJava::CONNECT_FAILED);
    ASSERT_TRUE(connect(bridge_));
    EXPECT_TRUE(bridge_.call_get_all_objects(domain, names));
}

// A peer that accepts and never answers holds a call no longer than its bound: the connect with
// its handshake, and each call, end with their own codes, and the next connect opens anew.
TEST_F(AgentTest, ConnectsAndCallsEndAtTheirBounds) {
    ToJava::set_timeouts(1000, 1000);
    struct Restore {
        ~Restore() { ToJava::set_timeouts(20000, 60000); }
    } restore;
    const auto took = [](const std::function<bool()>& call, bool& result) {
        const auto t0 = std::chrono::steady_clock::now();
        result = call();
        return std::chrono::steady_clock::now() - t0;
    };
    // A socket that listens and is never read: the kernel accepts, the handshake gets nothing.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&at), len), 0);
    ASSERT_EQ(::listen(silent, 16), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&at), &len), 0);
    ToJava b;
    bool ok = true;
    auto spent =
        took([&] { return b.connect(DataUnit("127.0.0.1"), ntohs(at.sin_port), rmi, client); }, ok);
    ::close(silent);
    EXPECT_FALSE(ok);
    EXPECT_EQ(b.status, ToJava::CONNECT_FAILED);
    EXPECT_LT(spent, std::chrono::seconds(10));

    // Connected, then the agent holds every call without an answer.
    ASSERT_TRUE(connect(b)) << b.status;
    ASSERT_TRUE(agent_->tell("stall on", "stalling"));
    TextLists values;
    spent = took([&] { return b.call_get(widget1, {}, {"count"}, {"JavaInteger"}, values); }, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(b.status, ToJava::CALL_TIMED_OUT);
    EXPECT_LT(spent, std::chrono::seconds(10));
    // The connection was dropped: no call goes out on it, the next connect opens a new one.
    EXPECT_FALSE(b.call_get(widget1, {}, {"count"}, {"JavaInteger"}, values));
    EXPECT_EQ(b.status, ToJava::CONNECT_FAILED);
    ASSERT_TRUE(agent_->tell("stall off", "serving"));
    ASSERT_TRUE(connect(b)) << b.status;
    EXPECT_EQ(get1(b, widget1, "count", "JavaInteger"), TextList{"5"});
}

// One bridge object per thread, as the gateway's workers have them: a call blocked in the agent
// holds up only its own thread.
TEST_F(AgentTest, ThreadsCallAtOnceWithABridgeEach) {
    auto held = std::async(std::launch::async, [&] {
        ToJava b;
        TextList r;
        return connect(b) && b.call_action(widget1, DataUnit("hold"), {}, {}, {}, r);
    });
    ASSERT_TRUE(agent_->wait_for("holding"));

    constexpr int threads = 4, rounds = 25;
    std::vector<std::future<std::string>> workers;
    for (int t = 0; t < threads; ++t)
        workers.push_back(std::async(std::launch::async, [&, t]() -> std::string {
            ToJava b;
            const DataUnit name("qxtest:pkg.Widget.id=" + std::to_string(10 + t));
            if (!connect(b) || !b.call_create(name, DataUnit("pkg.Widget"), {}, {}, {}))
                return "create " + std::to_string(b.status);
            for (int i = 0; i < rounds; ++i) {
                const std::string v = std::to_string(t * 1000 + i);
                TextLists got;
                // connect before every call, as the gateway does, keeps the connection.
                if (!connect(b) || !b.call_set(name, {"count"}, {"JavaInteger"}, {{v}}) ||
                    !b.call_get(name, {}, {"count"}, {"JavaInteger"}, got))
                    return "round " + std::to_string(i) + ": " + std::to_string(b.status);
                if (got != TextLists{{v}})
                    return "round " + std::to_string(i) + ": another value";
            }
            return b.call_delete(name) ? "" : "delete " + std::to_string(b.status);
        }));
    bool finished = true;
    for (auto& w : workers) {
        if (w.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            finished = false;
            continue;
        }
        EXPECT_EQ(w.get(), "");
    }
    EXPECT_TRUE(finished) << "a blocked call held up the other threads";
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the held call returned before it was released";
    ASSERT_TRUE(agent_->tell("release", "released"));
    EXPECT_TRUE(held.get());
}

} // namespace
