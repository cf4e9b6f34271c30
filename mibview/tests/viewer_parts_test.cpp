// The table viewer's parts that need no window: the saved definitions' line check and reading,
// the poll engine's counting and the delayed-action list on a bare Xt application context.
// gtest before the X headers, whose macros it would meet otherwise.
#include <gtest/gtest.h>

#include "delay_action.h"
#include "poll_clock.h"
#include "saved_table.h"

#include <sstream>
#include <vector>

namespace {

const std::string ifDescr = "ifTableId|ifEntryId\bifEntry\b\"VEZUIF-MIB\":ifDescr\bFalse\b";

TEST(SavedTableDefinition, ChecksEachLine) {
    struct Case {
        std::string line;
        bool valid;
    } cases[] = {
        {ifDescr, true},
        {"systemId\bsystem\b\"VEZUSNMPv2-MIB\":sysContact\bTrue\b", true},
        // The fourth field is not compared; more fields are ignored.
        {"a\bb\b\"d\":c\byes\b", true},
        {"a\bb\b\"d\":c\bFalse\bmore\b", true},
        // Three fields, no colon in the third.
        {"a\bb\b\"d\":c\b", false},
        {"a\bb\bc\bFalse\b", false},
        // A run of backspaces is one separator: an empty path shifts the fields.
        {"\bb\b\"d\":c\bFalse\b", false},
        // The naming path's tokens become parts of MIS names: labels only.
        {"a||b\bb\b\"d\":c\bFalse\b", false},
        {"a|\bb\b\"d\":c\bFalse\b", false},
        {"a=1/b\bb\b\"d\":c\bFalse\b", false},
        {"a\"b\bb\b\"d\":c\bFalse\b", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tabledef::validSyntax(c.line), c.valid) << c.line;
}

TEST(SavedTableDefinition, MakesTheColumnAndItsParentObject) {
    EXPECT_EQ(tabledef::columnSpec(ifDescr),
              "ifTableId|ifEntryId\bifEntry\b\"VEZUIF-MIB\":ifDescr\bNONE\b-1\b1\bFalse\b");
    EXPECT_EQ(tabledef::columnSpec("a\bb\b\"d\":c\bTrue\b"), "a\bb\b\"d\":c\bNONE\b-1\b1\bTrue\b");
    // Exact case only makes a column editable.
    EXPECT_EQ(tabledef::columnSpec("a\bb\b\"d\":c\btrue\b"), "a\bb\b\"d\":c\bNONE\b-1\b1\bFalse\b");
    EXPECT_EQ(tabledef::parentName(ifDescr), "/ifTableId=NULL");
    EXPECT_EQ(tabledef::parentName("x|y|z\bb\b\"d\":c\bTrue\b"), "/x=NULL/y=NULL");
    EXPECT_EQ(tabledef::parentName("systemId\bb\b\"d\":c\bTrue\b"), "");
    EXPECT_EQ(tabledef::fill("Device \"%s\" lacks %s, %s %d", "dev", "a"),
              "Device \"dev\" lacks a, %s %d");
}

// What a reading did, in order.
struct Log {
    std::vector<std::string> events;
    tabledef::Reader reader(std::vector<std::string> missing = {}) {
        tabledef::Reader r;
        r.newViewer = [this] { events.push_back("viewer"); };
        r.holds = [missing](const std::string& parent) {
            for (const std::string& m : missing)
                if (m == parent)
                    return false;
            return true;
        };
        r.addColumn = [this](const std::string& spec) { events.push_back("column " + spec); };
        r.syntaxError = [this] { events.push_back("syntax"); };
        r.unsupported = [this](const std::string& text) { events.push_back("missing " + text); };
        r.device = "dev";
        return r;
    }
};

TEST(SavedTableDefinition, ReadsColumnsUntilTheFirstBadLine) {
    const std::string a = "a\bA\b\"d\":a\bTrue\b", b = "b\bB\b\"d\":b\bFalse\b";
    struct Case {
        std::string file;
        bool ok, opened;
        std::vector<std::string> events;
    } cases[] = {
        {"", true, false, {}},
        {"\n \n\t\n", true, false, {}},
        // Blank lines and leading blanks are passed over.
        {"\n" + a + "\n\n  " + b + "\n",
         true,
         true,
         {"viewer", "column " + tabledef::columnSpec(a), "column " + tabledef::columnSpec(b)}},
        // A last line without its line end is not used.
        {a + "\n" + b, true, true, {"viewer", "column " + tabledef::columnSpec(a)}},
        {"a\bA\b\"d\":a\n", false, false, {"syntax"}},
        {a + "\n" + b + "\nbad\n" + a + "\n",
         false,
         true,
         {"viewer", "column " + tabledef::columnSpec(a), "column " + tabledef::columnSpec(b),
          "syntax"}},
    };
    for (const Case& c : cases) {
        Log log;
        std::istringstream in(c.file);
        bool opened = true;
        EXPECT_EQ(tabledef::read(in, log.reader(), opened), c.ok) << c.file;
        EXPECT_EQ(opened, c.opened) << c.file;
        EXPECT_EQ(log.events, c.events) << c.file;
    }
}

TEST(SavedTableDefinition, ListsEveryUnsupportedAttributeMetSoFar) {
    Log log;
    std::istringstream in(
        "x|a\bA\b\"d\":a\bTrue\b\nb\bB\b\"d\":b\bFalse\b\ny|c\bC\b\"d\":c\bFalse\b\n");
    bool opened = false;
    ASSERT_TRUE(tabledef::read(in, log.reader({"/x=NULL", "/y=NULL"}), opened));
    const std::string first = "Device \"dev\" does not support attribute \"d\":a\n";
    EXPECT_EQ(log.events,
              (std::vector<std::string>{
                  "viewer", "missing " + first,
                  "column " + tabledef::columnSpec("b\bB\b\"d\":b\bFalse\b"),
                  "missing " + first + "Device \"dev\" does not support attribute \"d\":c\n"}));
}

TEST(PollClock, PassesAreFloorOfTwoAndAHalfRatesPlusTwoTicksApart) {
    for (int rate : {1, 2, 3, 10, 1000}) {
        int counter = pollclock::start_count;
        ASSERT_TRUE(pollclock::due(counter, rate)) << "the first tick polls at once";
        std::vector<int> passes;
        for (int t = 1; passes.size() < 3; ++t)
            if (pollclock::due(counter, rate))
                passes.push_back(t);
        const int apart = int(2.5 * rate) + 2;
        EXPECT_EQ(passes, (std::vector<int>{apart, 2 * apart, 3 * apart})) << rate;
    }
    // A new rate counts from the ticks already made: the counter is not reset.
    int counter = pollclock::start_count;
    pollclock::due(counter, 10);
    for (int t = 0; t < 3; ++t)
        EXPECT_FALSE(pollclock::due(counter, 10));
    EXPECT_TRUE(pollclock::due(counter, 1));
}

TEST(PollClock, TheIndicatorRunsUpAndDownTheFiveColours) {
    int index = 0;
    char up = 1;
    std::vector<int> shown;
    for (int t = 0; t < 17; ++t)
        shown.push_back(pollclock::nextBlink(index, up));
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1, 0, 1}));
}

// The delayed actions on an application context without a display: its timers alone.
class DelayActions : public ::testing::Test {
protected:
    void SetUp() override {
        XtToolkitInitialize();
        app_ = XtCreateApplicationContext();
    }
    void TearDown() override { XtDestroyApplicationContext(app_); }
    std::unique_ptr<DelayActionList> make() {
        DelayActionList::Hooks hooks;
        hooks.running = [this] { return running_; };
        hooks.stopped = [this] { return stopped_; };
        hooks.run = [this](const DelayAction& a) {
            ran_.push_back(std::to_string(a.kind) + " " + a.text);
            if (onRun_)
                onRun_();
        };
        return std::make_unique<DelayActionList>(app_, hooks);
    }
    // Runs one timer of the context (each pending timer is 100 ms away at most).
    void tick() { XtAppProcessEvent(app_, XtIMTimer); }

    XtAppContext app_ = nullptr;
    bool running_ = false, stopped_ = false;
    std::vector<std::string> ran_;
    std::function<void()> onRun_;
};

TEST_F(DelayActions, RunOnePerTickInArrivalOrderOnceTheViewerIsIdle) {
    auto list = make();
    running_ = true;
    list->insert(std::make_unique<DelayAction>("c1", DelayAction::column));
    list->insert(std::make_unique<DelayAction>("k", DelayAction::classColumns));
    list->insert(std::make_unique<DelayAction>("dev", DelayAction::agentRow));
    // While the request runs the ticks come again and do nothing.
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_TRUE(ran_.empty());
    EXPECT_TRUE(list->timerPending());
    running_ = false;
    // An action queued while another runs goes behind it.
    onRun_ = [&] {
        onRun_ = nullptr;
        list->insert(std::make_unique<DelayAction>("c2", DelayAction::column));
    };
    tick();
    EXPECT_EQ(ran_, (std::vector<std::string>{"0 c1"}));
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ(ran_, (std::vector<std::string>{"0 c1", "1 k", "2 dev", "0 c2"}));
    EXPECT_EQ(list->size(), 0u);
    // One more tick finds the list empty and stops.
    tick();
    EXPECT_FALSE(list->timerPending());
    list->insert(std::make_unique<DelayAction>("c3", DelayAction::column));
    EXPECT_TRUE(list->timerPending());
    tick();
    EXPECT_EQ(ran_.back(), "0 c3");
}

TEST_F(DelayActions, AClosingViewerDropsThemAndAGoneListLeavesNoTick) {
    auto list = make();
    list->insert(std::make_unique<DelayAction>("c1", DelayAction::column));
    stopped_ = true;
    tick();
    EXPECT_TRUE(ran_.empty());
    EXPECT_FALSE(list->timerPending());
    EXPECT_EQ(list->size(), 0u);
    // A list going with its tick pending takes the tick with it.
    stopped_ = false;
    list->insert(std::make_unique<DelayAction>("c2", DelayAction::column));
    ASSERT_TRUE(list->timerPending());
    list.reset();
    EXPECT_EQ(XtAppPending(app_) & XtIMTimer, 0u);
    EXPECT_TRUE(ran_.empty());
}

} // namespace
