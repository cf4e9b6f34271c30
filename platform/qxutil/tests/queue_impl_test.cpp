/*
 * Checks QueueImpl by the order a walk yields after each change, and GenInt and QXException in one
 * short test each. The elements live on the stack or in unique_ptrs, since the queue links them
 * without owning them.
 */
#include "qxutil/gen_int.h"
#include "qxutil/queue_impl.h"
#include "qxutil/qx_exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Item : QueueElem {
    explicit Item(int n) : n(n) {}
    int n;
};

// Every element in q must be an Item, because the downcast is unchecked.
std::vector<int> walk(const QueueImpl& q) {
    std::vector<int> out;
    for (QueueElem* e = q.first(); e; e = q.next(e))
        out.push_back(static_cast<Item*>(e)->n);
    return out;
}

TEST(QueueImpl, EnqDeqExqPrq) {
    QueueImpl q;
    // Declared after q, the items are destroyed first, and those still queued unlink themselves
    // while the ring exists.
    Item a(1), b(2), c(3), d(4);
    EXPECT_TRUE(q.empty());
    EXPECT_EQ(q.deq(), nullptr);
    q.enq(&a);
    q.enq(&b);
    q.enq(&c);
    EXPECT_EQ(walk(q), (std::vector<int>{1, 2, 3}));
    q.prq(&d);
    EXPECT_EQ(walk(q), (std::vector<int>{4, 1, 2, 3}));
    EXPECT_TRUE(q.exq(&b));
    // b is in no queue by now, so a second removal reports false and leaves the others in place.
    EXPECT_FALSE(q.exq(&b));
    EXPECT_EQ(walk(q), (std::vector<int>{4, 1, 3}));
    EXPECT_EQ(q.deq(), &d);
    EXPECT_EQ(q.last(), &c);
    EXPECT_EQ(q.size(), 2u);
}

TEST(QueueImpl, AsAStackPushAndPopAtTheHead) {
    QueueImpl stack;
    Item a(1), b(2), c(3);
    stack.prq(&a);
    stack.prq(&b);
    stack.prq(&c);
    EXPECT_EQ(static_cast<Item*>(stack.deq())->n, 3);
    EXPECT_EQ(static_cast<Item*>(stack.deq())->n, 2);
    EXPECT_EQ(static_cast<Item*>(stack.deq())->n, 1);
    EXPECT_TRUE(stack.empty());
}

TEST(QueueImpl, WalkThatRemovesTheElementInHand) {
    QueueImpl q;
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 6; ++i) {
        items.push_back(std::make_unique<Item>(i));
        q.enq(items.back().get());
    }
    std::vector<int> visited;
    for (QueueElem* e = q.first(); e;) {
        // The successor is fetched before exq() can unlink e, which is why the loop header has no
        // step.
        QueueElem* next = q.next(e);
        visited.push_back(static_cast<Item*>(e)->n);
        if (static_cast<Item*>(e)->n % 2)
            q.exq(e);
        e = next;
    }
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(walk(q), (std::vector<int>{0, 2, 4}));
}

TEST(QueueImpl, DestroyedElementLeavesItsQueueAndQueueLetsElementsGo) {
    QueueImpl q;
    Item a(1);
    {
        Item b(2);
        q.enq(&a);
        q.enq(&b);
    }
    // b went out of scope while queued and unlinked itself, which leaves a alone.
    EXPECT_EQ(walk(q), (std::vector<int>{1}));
    Item moved(a); // a copy is in no queue
    EXPECT_FALSE(moved.queued());
    {
        // When other ends it releases a without destroying it, so a can still be asked afterwards.
        QueueImpl other;
        other.enq(&a); // moves from q to other
        EXPECT_TRUE(q.empty());
    }
    EXPECT_FALSE(a.queued());
}

TEST(GenInt, YieldsConsecutiveIntegers) {
    GenInt g(5);
    EXPECT_EQ(g.next(), 5);
    EXPECT_EQ(g.next(), 6);
    // next() gave 5 and 6, so the number waiting is 7.
    EXPECT_EQ(g.peek(), 7);
}

TEST(QXException, CarriesItsText) {
    try {
        throw QXException("access refused");
    } catch (const std::exception& e) {
        // Caught as the base class, the exception still yields its own text because what() is
        // virtual.
        EXPECT_STREQ(e.what(), "access refused");
    }
}

} // namespace
