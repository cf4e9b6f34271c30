// The framework's value classes: command-line flags, the message table, argument lists and the
// record tree's counting, finding and sorting. No X server is needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guikit/arg_obj.h"
#include "guikit/message_table.h"
#include "guikit/parse_cmd_line.h"
#include "guikit/tree_record.h"

namespace {

// Turns strings into a writable, C style argument array. The pointers lead into the strings' own
// buffers, so words must not change after construction.
struct Argv {
    explicit Argv(std::vector<std::string> words) : words(std::move(words)) {
        // The parameter hides the member and has already been moved from, hence this->.
        for (auto& w : this->words) {
            ptrs.push_back(w.data());
        }
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
    char** argv() { return ptrs.data(); }
    std::vector<std::string> words;
    std::vector<char*> ptrs;
};

// Flags as "name=v1,v2" for compact expectations.
std::vector<std::string> flagsOf(const ParseCmdLine& p) {
    // A flag without values still leaves its equals sign, so "-help" alone becomes "-help=", and
    // "-b two three" becomes "-b=two,three".
    std::vector<std::string> out;
    for (const auto& f : p.flags) {
        std::string s = std::string(f->getName()) + "=";
        for (int i = 0; i < f->entries(); ++i) {
            s += (i ? "," : "") + std::string(f->getValue(i));
        }
        out.push_back(s);
    }
    return out;
}

TEST(ParseCmdLine, TurnsArgumentsIntoFlagsWithValues) {
    struct Case {
        std::vector<std::string> args;
        bool error;
        std::vector<std::string> flags;
    };
    // A word before the first flag is an error and leaves no flags, even though a good flag
    // follows it. A lone dash counts as a flag and takes values.
    const Case cases[] = {
        {{"prog"}, false, {}},
        {{"prog", "-a", "one", "-b", "two", "three"}, false, {"-a=one", "-b=two,three"}},
        {{"prog", "stray", "-a", "x"}, true, {}},
        // A negative number starts a flag of its own; a flag given twice is listed twice.
        {{"prog", "-id", "-5", "-id", "7"}, false, {"-id=", "-5=", "-id=7"}},
        {{"prog", "-help"}, false, {"-help="}},
        {{"prog", "-a", "x", "-", "y"}, false, {"-a=x", "-=y"}},
    };
    for (const Case& c : cases) {
        Argv a(c.args);
        ParseCmdLine p(a.argc(), a.argv());
        // The argument count is printed on failure to help tell which case broke.
        EXPECT_EQ(p.error, c.error) << c.args.size();
        EXPECT_EQ(flagsOf(p), c.flags);
    }
}

TEST(ParseCmdLine, FlagWithoutValuesIsNullAndOutOfRangeValueIsNull) {
    Argv a({"prog", "-verbose"});
    ParseCmdLine p(a.argc(), a.argv());
    // Must be an ASSERT, since the lines below index the first flag.
    ASSERT_EQ(p.flags.size(), 1u);
    EXPECT_TRUE(p.flags[0]->isNull());
    EXPECT_EQ(p.flags[0]->entries(), 0);
    EXPECT_EQ(p.flags[0]->getValue(0), nullptr);
}

TEST(MessageTable, FindsKeysAndNamesTheMissingOnes) {
    MessageTable empty(nullptr);
    EXPECT_STREQ(empty.getMessage("k1"), "Message k1 Not Found!");

    // Keys and texts alternate, and a null key ends the table. Here "cut" has a null text in the
    // middle, with one more pair behind it.
    const char* table[] = {"greet", "Hello", "bye", "Good bye", "cut",
                           nullptr, "after", "x",   nullptr};
    MessageTable t(nullptr);
    t.setTable(table);
    EXPECT_STREQ(t.getMessage("bye"), "Good bye");
    EXPECT_STREQ(t.getMessage("greet"), "Hello");
    // The walk stops at a key without text: later pairs are not reached.
    EXPECT_STREQ(t.getMessage("after"), "Message after Not Found!");
    // Lookup is case sensitive: "greet" is there, "Greet" is not.
    EXPECT_STREQ(t.getMessage("Greet"), "Message Greet Not Found!");
    // A long key is never cut.
    std::string longKey(5000, 'k');
    // At 5000 characters the key would show up any fixed buffer used to build the message.
    EXPECT_EQ(std::string(t.getMessage(longKey.c_str())), "Message " + longKey + " Not Found!");
}

TEST(ArgObj, ComparesNodesByNameTextAndGrowsBy64) {
    // Two arrays with the same text at different addresses, so comparing name pointers instead of
    // text would fail the first check.
    char name1[] = "width";
    char name2[] = "width";
    Arg a1{name1, 10};
    Arg a2{name2, 10};
    Arg a3{name2, 11};
    EXPECT_TRUE(ArgNode(a1) == ArgNode(a2));
    EXPECT_FALSE(ArgNode(a1) == ArgNode(a3));

    ArgObj list;
    EXPECT_EQ(list.capacity(), 64u);
    // The first 64 nodes fill the initial capacity, and the 65th makes it grow to 128.
    for (int i = 0; i < 65; ++i) {
        list.insert(ArgNode(Arg{name1, i}));
    }
    EXPECT_EQ(list.entries(), 65);
    EXPECT_EQ(list.capacity(), 128u);
    Arg* first = list.args();
    Arg* second = list.args();
    EXPECT_NE(first, second);
    // An earlier array stays valid after a later one is built.
    EXPECT_EQ(first[64].value, 64);
    EXPECT_EQ(second[3].value, 3);

    // The copy is taken before clear() and read after it, which shows that it has storage of its
    // own. Clearing also brings the capacity back to 64.
    ArgObj copy(list);
    EXPECT_EQ(copy.entries(), 65);
    list.clear();
    EXPECT_EQ(list.entries(), 0);
    EXPECT_EQ(list.capacity(), 64u);
    EXPECT_EQ(copy.args()[10].value, 10);
}

TEST(ArgObj, FindsCountsAndRemovesEqualNodes) {
    char n[] = "x";
    char m[] = "y";
    ArgObj list;
    // The list becomes x=1, x=2, x=1, x=3, x=1, y=1. Removing the first x=1 puts the next one at
    // index 1. Removing the other two leaves x=2, x=3, y=1, so y=1 ends at index 2. It is never
    // counted as x=1, because the names differ.
    for (XtArgVal v : {1, 2, 1, 3, 1}) {
        list.insert(ArgNode(Arg{n, v}));
    }
    list.insert(ArgNode(Arg{m, 1}));
    ArgNode one(Arg{n, 1});
    EXPECT_EQ(list.index(one), 0);
    EXPECT_EQ(list.occurrencesOf(one), 3);
    EXPECT_TRUE(list.remove(one));
    EXPECT_EQ(list.index(one), 1);
    EXPECT_EQ(list.removeAll(one), 2);
    EXPECT_FALSE(list.remove(one));
    EXPECT_EQ(list.index(ArgNode(Arg{m, 1})), 2);
    EXPECT_EQ(list.index(ArgNode(Arg{n, 9})), -1);
}

// a (b (d e) c) with b open.
struct SmallTree {
    SmallTree() {
        // The member initializers below have already created all five records when this body runs.
        a->appendChild(b);
        a->appendChild(c);
        b->appendChild(d);
        b->appendChild(e);
    }
    ~SmallTree() { delete a; }
    GUITreeRecord* a = new GUITreeRecord("a", 0, 0, nullptr);
    GUITreeRecord* b = new GUITreeRecord("b", 0, 1, nullptr);
    GUITreeRecord* c = new GUITreeRecord("c", 0, 2, nullptr);
    GUITreeRecord* d = new GUITreeRecord("d", 0, 3, nullptr);
    GUITreeRecord* e = new GUITreeRecord("e", 0, 4, nullptr);
};

TEST(TreeRecord, CountsAndFindsOnlyShownRecords) {
    SmallTree t;
    EXPECT_TRUE(t.a->hasChildren);
    EXPECT_FALSE(t.c->hasChildren);
    // countItem includes records inside closed folders, while openItemCount stops at them: 1 with
    // a closed, 3 once a shows b and c, 5 once b shows d and e.
    EXPECT_EQ(t.a->countItem(), 5);
    EXPECT_EQ(t.a->openItemCount(), 1);
    t.a->setOpen();
    EXPECT_EQ(t.a->openItemCount(), 3);
    t.b->setOpen();
    EXPECT_EQ(t.a->openItemCount(), 5);

    auto at = [&](int index) {
        // Each lookup starts with a new counter at 0, as findRecord takes it by pointer.
        int counter = 0;
        GUITreeRecord* r = t.a->findRecord(index, &counter);
        return r ? std::string(r->getName()) : std::string("-");
    };
    // Rows are numbered depth first, a b d e c, and index 5 is past the end, so it gives null,
    // shown as a dash.
    EXPECT_EQ(at(0) + at(1) + at(2) + at(3) + at(4) + at(5), "abdec-");

    // Hiding b takes its whole subtree out of both counts although b stays open, which leaves a
    // and c, with c moving up to index 1.
    t.b->hidden = true;
    EXPECT_EQ(t.a->countItem(), 2);
    EXPECT_EQ(t.a->openItemCount(), 2);
    EXPECT_EQ(at(1), "c");
    t.b->hidden = false;

    t.a->recursiveClose();
    EXPECT_FALSE(t.b->open);
    t.a->recursiveOpen();
    // recursiveOpen marks leaves as open too, so d is open without having children.
    EXPECT_TRUE(t.b->open && t.d->open);
    // Unlike recursiveClose, this leaves the record it is called on open.
    t.a->closeDownChildren();
    EXPECT_TRUE(t.a->open);
    EXPECT_FALSE(t.b->open);
    EXPECT_FALSE(t.c->open);
}

TEST(TreeRecord, IconAndTextHitsFollowTheDrawnPositions) {
    GUITreeRecord r("r", 0, 0, nullptr);
    EXPECT_EQ(r.boxX, -1);
    r.boxX = 16;
    r.iconX = 34;
    r.textX = 59;
    struct Case {
        int x;
        bool icon;
        bool text;
    };
    // The left edges are exclusive: 34 misses the icon and 59 misses the text, while 60 hits the
    // text. A hit on the box at 17 counts as an icon hit.
    for (Case c : {Case{17, true, false}, Case{34, false, false}, Case{40, true, false},
                   Case{59, false, false}, Case{60, false, true}, Case{10, false, false}}) {
        EXPECT_EQ(r.isInIcon(c.x), c.icon) << c.x;
        EXPECT_EQ(r.isSelectString(c.x), c.text) << c.x;
    }
    r.boxX = -1; // not drawn with a box: only the icon counts
    EXPECT_FALSE(r.isInIcon(17));
}

// Sorts by the second number in the alternative order, as a program's subclass may.
class NumberRecord : public GUITreeRecord {
public:
    using GUITreeRecord::GUITreeRecord;
    // Reorders the array of pointers in place, lowest number2 first.
    void alternativeShuffle(TreeRecord** records, int count) override {
        std::sort(records, records + count,
                  [](TreeRecord* x, TreeRecord* y) { return x->number2 < y->number2; });
    }
};

// Walks the sibling links and puts each record's children in brackets, so one string shows the
// order at every level. No children gives an empty string.
std::string childNames(TreeRecord* r) {
    std::string s;
    for (TreeRecord* c = r->firstChild; c; c = c->nextSibling) {
        s += c->getName();
        if (c->firstChild) {
            s += "(" + childNames(c) + ")";
        }
    }
    return s;
}

TEST(TreeRecord, SortsChildrenAtEveryLevel) {
    NumberRecord top("top", 0, 0, nullptr);
    const char* names[] = {"b", "a", "C", "c"};
    // Counts down as the records are added: b gets 4, a 3, C 2 and c 1, so number order is the
    // reverse of insertion order.
    int n2 = 4;
    for (const char* n : names) {
        top.appendChild(new NumberRecord(n, 0, n2--, nullptr));
    }
    // Taken before sorting, since firstChild changes with the order. The two children give b a
    // second level to sort.
    TreeRecord* first = top.firstChild; // "b"
    first->appendChild(new NumberRecord("z", 0, 1, nullptr));
    first->appendChild(new NumberRecord("y", 0, 2, nullptr));
    top.primarySortChildren();
    // Byte order: upper case first.
    EXPECT_EQ(childNames(&top), "Cab(yz)c");
    top.alternativeSortChildren();
    // By number2 the top level runs c 1, C 2, a 3, b 4, and under b z 1 comes before y 2.
    EXPECT_EQ(childNames(&top), "cCab(zy)");

    // A single child must come through the sort still linked.
    TreeRecord single("s", 0, 0, nullptr);
    single.appendChild(new TreeRecord("only", 0, 0, nullptr));
    single.primarySortChildren();
    EXPECT_EQ(childNames(&single), "only");
}

} // namespace
