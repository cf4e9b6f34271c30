/*
 * Exercises HashImpl, a table of untyped key and value pointers whose hash the caller works out
 * and passes in with each call. The fixture's table deletes what it holds through a counting
 * deleter, so ownership can be checked by the number of strings destroyed. Tables built without
 * deleters take pointers to locals instead. Walks start with iterate() and then call next() until
 * it returns false.
 */
#include "qxutil/hash_impl.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Zero means equal and unequal strings are not ordered, so the table gets an equality test and
// nothing more.
int cmp_strings(const std::string& a, const std::string& b) { return a == b ? 0 : 1; }
unsigned long hash_string(const std::string& s) { return std::hash<std::string>{}(s); }

int destroyed = 0;
// Serves as deleter for keys and values alike, so one pair counts as two. Both must be strings
// made with new.
void count_delete(void* p) {
    ++destroyed;
    delete static_cast<std::string*>(p);
}

struct OwningTable : ::testing::Test {
    void SetUp() override { destroyed = 0; }
    HashImpl table{hash_compare<std::string, cmp_strings>, count_delete, count_delete};

    void put(const std::string& k, const std::string& v) {
        table.store(new std::string(k), hash_string(k), new std::string(v));
    }
    std::string get(const std::string& k) {
        void* v = table.fetch(&k, hash_string(k));
        return v ? *static_cast<std::string*>(v) : "<none>";
    }
};

TEST_F(OwningTable, StoreFetchReplaceRemove) {
    put("a", "1");
    put("b", "2");
    EXPECT_EQ(get("a"), "1");
    EXPECT_EQ(get("b"), "2");
    EXPECT_EQ(get("c"), "<none>");

    put("a", "3"); // replaces key and value; the old pair is destroyed
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(get("a"), "3");
    EXPECT_EQ(table.entries(), 2u);

    std::string b = "b";
    EXPECT_TRUE(table.remove(&b, hash_string(b)));
    EXPECT_FALSE(table.remove(&b, hash_string(b)));
    // Removing b destroyed its key and value, 2 + 2 = 4; the failed second removal added nothing.
    EXPECT_EQ(destroyed, 4);
    EXPECT_EQ(get("b"), "<none>");

    table.destroy();
    // Only the pair under a was left, so 4 + 2 = 6.
    EXPECT_EQ(destroyed, 6);
    EXPECT_TRUE(table.empty());
}

TEST_F(OwningTable, KeysWithEqualHashAreToldApartByTheComparison) {
    HashImpl same(hash_compare<std::string, cmp_strings>);
    std::string k1 = "x", k2 = "y", v1 = "1", v2 = "2";
    same.store(&k1, 7, &v1);
    same.store(&k2, 7, &v2);
    std::string q = "y";
    EXPECT_EQ(same.fetch(&q, 7), &v2);
    // The hash is the caller's: another hash does not find the key.
    EXPECT_EQ(same.fetch(&q, 8), nullptr);
}

TEST_F(OwningTable, WalkVisitsEveryEntryOnceInStoringOrderAcrossGrowth) {
    HashImpl small(hash_compare<std::string, cmp_strings>, count_delete, count_delete, 8);
    for (int i = 0; i < 200; ++i) {
        std::string k = "k" + std::to_string(i);
        small.store(new std::string(k), hash_string(k), new std::string(std::to_string(i)));
    }
    small.iterate();
    void *k, *v;
    unsigned long h;
    int expect = 0;
    // Values were stored as the loop numbers, so comparing each with expect checks order and
    // completeness together.
    while (small.next(k, v, h)) {
        EXPECT_EQ(*static_cast<std::string*>(v), std::to_string(expect));
        EXPECT_EQ(h, hash_string(*static_cast<std::string*>(k)));
        ++expect;
    }
    EXPECT_EQ(expect, 200);
    EXPECT_FALSE(small.next(k, v, h)); // stays ended
}

TEST_F(OwningTable, RemovingDuringAWalkIsSafe) {
    for (int i = 0; i < 10; ++i)
        put(std::to_string(i), std::to_string(i));
    table.iterate();
    void *k, *v;
    unsigned long h;
    std::set<std::string> seen;
    while (table.next(k, v, h)) {
        // The key is copied because remove() deletes the stored string that k points to.
        std::string key = *static_cast<std::string*>(k);
        seen.insert(key);
        // Remove the entry in hand, and the next one when the key is even.
        table.remove(&key, h);
        if (std::stoi(key) % 2 == 0) {
            std::string nk = std::to_string(std::stoi(key) + 1);
            table.remove(&nk, hash_string(nk));
        }
    }
    // With 0 in hand, 0 and 1 are removed and the walk moves on to 2, so no odd key is handed out.
    EXPECT_EQ(seen, (std::set<std::string>{"0", "2", "4", "6", "8"}));
    EXPECT_TRUE(table.empty());
}

TEST(HashImplInts, NullValueIsToldApartFromMissing) {
    auto cmp = [](const void* a, const void* b) {
        return *static_cast<const long*>(a) == *static_cast<const long*>(b) ? 0 : 1;
    };
    HashImpl t(cmp);
    long key = -5; // a negative id hashes as its unsigned form
    // In C++ -5 % 32 is -5, and the cast wraps it to ULONG_MAX - 4.
    t.store(&key, static_cast<unsigned long>(key % 32), nullptr);
    // Starting from a non-null pointer shows that fetch() itself wrote the null.
    void* value = &key;
    EXPECT_TRUE(t.fetch(&key, static_cast<unsigned long>(key % 32), value));
    EXPECT_EQ(value, nullptr);
    long other = 6;
    EXPECT_FALSE(t.fetch(&other, 6, value));
}

} // namespace
