// TopoNodeCache and TopoReverseCache: bounded least-recently-used order and ownership.
#include "model_test.h"
#include "stub_node.h"

#include "model/topo_cache.h"

namespace {

// The caches are built directly in each test, apart from those of TopoDB, and run with the SQLite
// backend only.
class TopoCacheTest : public ModelTest {};

TEST_P(TopoCacheTest, AFullNodeCacheEvictsExactlyTheLeastRecentlyUsed) {
    TopoNodeCache cache(3);
    // The counter runs for the whole process, so the test compares against its value at the start.
    const int destroyed = StubNode::destroyed();
    for (unsigned id : {1u, 2u, 3u})
        cache.add(new StubNode(id));
    // Look-ups leave the order alone; make_current moves 1 to the most recent end.
    EXPECT_TRUE(cache.contains(1));
    EXPECT_NE(cache.findValue(1), nullptr);
    EXPECT_EQ(cache.ids_in_order(), (std::vector<unsigned>{1, 2, 3}));
    cache.make_current(1);
    EXPECT_EQ(cache.ids_in_order(), (std::vector<unsigned>{2, 3, 1}));

    cache.add(new StubNode(4));
    EXPECT_EQ(cache.ids_in_order(), (std::vector<unsigned>{3, 1, 4})) << "2 was the victim";
    EXPECT_EQ(StubNode::destroyed(), destroyed + 1);
    EXPECT_EQ(cache.entries(), 3u);
    cache.add(new StubNode(5));
    EXPECT_EQ(cache.ids_in_order(), (std::vector<unsigned>{1, 4, 5}));

    // remove() hands the node to the caller, who must delete it; removeAndDestroy() deletes it
    // itself.
    TopoNode* taken = cache.remove(4);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->_id, 4u);
    EXPECT_FALSE(cache.contains(4));
    delete taken;
    cache.removeAndDestroy(1);
    EXPECT_EQ(cache.ids_in_order(), std::vector<unsigned>{5});
    // Four nodes are gone: 2 and 3 by eviction, 4 by the delete above and 1 by removeAndDestroy.
    EXPECT_EQ(StubNode::destroyed(), destroyed + 4);
}

TEST_P(TopoCacheTest, ResizingEvictsOnlyBelowTheCount) {
    TopoNodeCache cache(10);
    for (unsigned id = 1; id <= 6; ++id)
        cache.add(new StubNode(id));
    cache.set_max_size(8); // below the maximum, not below the count
    EXPECT_EQ(cache.entries(), 6u);
    // Six entries against a maximum of 4: the two oldest, 1 and 2, go at once and not at the next
    // add.
    cache.set_max_size(4);
    EXPECT_EQ(cache.ids_in_order(), (std::vector<unsigned>{3, 4, 5, 6}));
    cache.set_max_size(20);
    EXPECT_EQ(cache.entries(), 4u);
    // A maximum below 1 would leave the cache unbounded: it holds one entry instead.
    cache.set_max_size(-5);
    EXPECT_EQ(cache.ids_in_order(), std::vector<unsigned>{6});
    cache.add(new StubNode(7));
    EXPECT_EQ(cache.ids_in_order(), std::vector<unsigned>{7});
    cache.removeAndDestroyAll();
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(cache.max_size(), 1);
}

TEST_P(TopoCacheTest, ReverseCacheOwnsItsListsAndEvictsInOrder) {
    TopoReverseCache cache(2);
    cache.add(-1, new std::list<unsigned>{1, 2});
    cache.add(5, new std::list<unsigned>{});
    // Key -1 is the older entry. Making it current leaves 5 as the victim when 9 arrives.
    cache.make_current(-1);
    cache.find(-1)->push_back(3); // edited in place by the users
    cache.add(9, new std::list<unsigned>{4});
    EXPECT_EQ(cache.keys_in_order(), (std::vector<int>{-1, 9}));
    EXPECT_EQ(*cache.find(-1), (std::list<unsigned>{1, 2, 3}));
    // remove() gives up ownership of the list, so the unique_ptr has to free it.
    std::unique_ptr<std::list<unsigned>> back(cache.remove(9));
    EXPECT_EQ(*back, std::list<unsigned>{4});
    EXPECT_FALSE(cache.contains(9));

    // Two elements are equal when their keys match and their lists hold the same ids in any order,
    // repeats counted: b is a reversed, c has one more 2. The lists are locals, so the elements
    // must not free them.
    std::list<unsigned> a{1, 2}, b{2, 1}, c{1, 2, 2};
    TopoReverseCacheElem x, y;
    x._key = y._key = 3;
    x._ids = &a;
    y._ids = &b;
    EXPECT_TRUE(x == y);
    y._ids = &c;
    EXPECT_FALSE(x == y) << "same ids, other length";
    y._ids = &b;
    y._key = 4;
    EXPECT_FALSE(x == y);
}

INSTANTIATE_TEST_SUITE_P(Sqlite, TopoCacheTest, ::testing::Values(TopoBackend::sqlite),
                         backend_param_name);

} // namespace
