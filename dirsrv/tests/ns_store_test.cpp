// The name server's store under the client library: the cache, the record store behind the
// persistent entries, lists and suffix matching.
#include "ns_globals.h"
#include "nsaettab.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <unistd.h>

namespace {

// A record store in memory that can be told to refuse writes, counting what reaches it.
class MemoryBlobs : public BlobStore {
public:
    bool fetch(const DataUnit& key, DataUnit& record) override {
        ++fetches;
        auto it = records.find(key.str());
        if (it == records.end())
            return false;
        record = DataUnit(it->second);
        return true;
    }
    int store(const DataUnit& key, const DataUnit& record, int) override {
        if (refuse)
            return -1;
        records[key.str()] = record.str();
        return 0;
    }
    int remove(const DataUnit& key) override {
        if (refuse)
            return -1;
        records.erase(key.str());
        return 0;
    }
    bool keys(std::vector<DataUnit>& out, std::size_t limit) override {
        out.clear();
        for (const auto& [k, v] : records)
            if (out.size() < limit)
                out.emplace_back(k);
        return true;
    }
    std::string error() const override { return "refused"; }

    std::map<std::string, std::string> records;
    int fetches = 0;
    bool refuse = false;
};

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        blobs = std::make_shared<MemoryBlobs>();
        store = std::make_unique<AETStoreImpl>(DataUnit("/nonexistent/NSdata"), DataUnit("h"));
        store->use_blob_store(blobs);
        ASSERT_TRUE(store->init());
        names.set_impl(store.get());
        // Every test starts from an empty cache.
        while (AETCache::p_cache && !AETCache::p_cache->empty())
            delete AETCache::p_cache->begin()->second;
    }

    bool put(const Oid& t, const char* v, AETNames::PersistType type, char replace = 0) {
        return store->store_raw(t, DataUnit(v), type, replace, result);
    }

    std::shared_ptr<MemoryBlobs> blobs;
    std::unique_ptr<AETStoreImpl> store;
    AETNames names;
    AETNames::NS_Result result = 0;
    const Oid a{"1.3.5.7"}, b{"1.3.5.8"}, c{"1.3.6"};
};

TEST_F(Store, FetchByTypeFromTheCacheAndTheRecordStore) {
    blobs->records[a.octets().str()] = "stored";
    DataUnit v;
    AETNames::PersistType type = AETNames::t_volatile;
    // Volatile asked: the record store is not consulted.
    ASSERT_TRUE(store->fetch_raw(a, result, v, &type, nullptr));
    EXPECT_EQ(result, AETNames::r_not_found);
    EXPECT_EQ(blobs->fetches, 0);
    // Any type: found there and cached as persistent.
    type = AETNames::t_any;
    ASSERT_TRUE(store->fetch_raw(a, result, v, &type, nullptr));
    EXPECT_EQ(result, AETNames::r_found);
    EXPECT_EQ(type, AETNames::t_persistent);
    EXPECT_EQ(v, DataUnit("stored"));
    ASSERT_NE(AETCache::find(a), nullptr);

    // A cached volatile entry asked for as persistent: not found, its type and value told.
    ASSERT_TRUE(put(b, "vol", AETNames::t_volatile));
    type = AETNames::t_persistent;
    AETCache* entry = nullptr;
    ASSERT_TRUE(store->fetch_raw(b, result, v, &type, &entry));
    EXPECT_EQ(result, AETNames::r_not_found);
    EXPECT_EQ(type, AETNames::t_volatile);
    EXPECT_EQ(v, DataUnit("vol"));
    EXPECT_EQ(entry, nullptr);
}

TEST_F(Store, AddAndReplaceKeepTheirRules) {
    ASSERT_TRUE(put(a, "one", AETNames::t_persistent));
    EXPECT_FALSE(put(a, "two", AETNames::t_persistent)); // add of a present title
    EXPECT_EQ(result, AETNames::r_present);
    EXPECT_EQ(AETCache::find(a)->value(), DataUnit("one"));
    EXPECT_FALSE(put(b, "x", AETNames::t_persistent, 1)); // replace of an absent one
    EXPECT_EQ(result, AETNames::r_not_stored);
    EXPECT_EQ(AETCache::find(b), nullptr);
    EXPECT_EQ(blobs->records.count(b.octets().str()), 0u);
    // Volatile entries never reach the record store.
    ASSERT_TRUE(put(c, "v", AETNames::t_volatile));
    EXPECT_EQ(blobs->records.count(c.octets().str()), 0u);
    EXPECT_EQ(blobs->records.at(a.octets().str()), "one");
}

TEST_F(Store, ARefusedWriteKeepsTheEntryThatWasThere) {
    ASSERT_TRUE(put(a, "old", AETNames::t_persistent));
    blobs->refuse = true;
    EXPECT_FALSE(put(a, "new", AETNames::t_persistent, 1));
    EXPECT_EQ(result, AETNames::r_not_stored);
    ASSERT_NE(AETCache::find(a), nullptr);
    EXPECT_EQ(AETCache::find(a)->value(), DataUnit("old"));
    // Nor does a refused removal lose it.
    EXPECT_FALSE(store->remove(a, result));
    EXPECT_NE(AETCache::find(a), nullptr);
}

TEST_F(Store, ARemovedPersistentTitleDoesNotComeBack) {
    ASSERT_TRUE(put(a, "p", AETNames::t_persistent));
    ASSERT_TRUE(store->remove(a, result));
    EXPECT_EQ(result, AETNames::r_done);
    DataUnit v;
    AETNames::PersistType type = AETNames::t_any;
    ASSERT_TRUE(store->fetch_raw(a, result, v, &type, nullptr));
    EXPECT_EQ(result, AETNames::r_not_found);
    // A persistent title replaced by a volatile one leaves nothing behind either.
    ASSERT_TRUE(put(b, "p", AETNames::t_persistent));
    ASSERT_TRUE(put(b, "v", AETNames::t_volatile, 1));
    EXPECT_EQ(blobs->records.count(b.octets().str()), 0u);
}

TEST_F(Store, StoredTitlesAreListedAndRemovedEvenWhenNotCachedAsPersistent) {
    blobs->records[a.octets().str()] = "stored"; // an earlier run's, not fetched since
    ASSERT_TRUE(put(b, "v", AETNames::t_volatile));
    OidArray got;
    ASSERT_TRUE(store->list(Oid("1.3.5"), result, got, AETNames::s_initial));
    EXPECT_EQ(std::vector<Oid>(got.begin(), got.end()), (std::vector<Oid>{b, a}));
    // A mirror stands over the record and leaves it; without the mirror the record is back.
    ASSERT_TRUE(store->mirror(a, DataUnit("mirror")));
    EXPECT_EQ(AETCache::find(a)->type(), AETNames::t_volatile);
    EXPECT_EQ(blobs->records.at(a.octets().str()), "stored");
    store->unmirror(a);
    DataUnit v;
    AETNames::PersistType type = AETNames::t_any;
    ASSERT_TRUE(store->fetch_raw(a, result, v, &type, nullptr));
    EXPECT_EQ(v, DataUnit("stored"));
    // A removal takes the record whatever the cached entry is.
    ASSERT_TRUE(store->mirror(a, DataUnit("mirror")));
    ASSERT_TRUE(store->remove(a, result));
    EXPECT_EQ(blobs->records.count(a.octets().str()), 0u);
}

TEST_F(Store, WithoutARecordStoreEveryMissAndWriteFails) {
    AETStoreImpl bare(DataUnit(""), DataUnit(""));
    DataUnit v;
    AETNames::PersistType type = AETNames::t_any;
    EXPECT_FALSE(bare.fetch_raw(a, result, v, &type, nullptr));
    EXPECT_EQ(result, AETNames::r_no_store);
    EXPECT_FALSE(bare.store_raw(a, DataUnit("x"), 1, 0, result));
    EXPECT_EQ(result, AETNames::r_no_store);
}

TEST_F(Store, ListsByPrefixSuffixAndArcCount) {
    for (const Oid& t : {a, b, c})
        ASSERT_TRUE(put(t, "x", AETNames::t_volatile));
    const Oid deep("1.3.5.7.9");
    ASSERT_TRUE(put(deep, "x", AETNames::t_volatile));
    struct Case {
        Oid pattern;
        AETNames::SubstringType type;
        std::vector<Oid> titles;
    };
    const Case cases[] = {
        {Oid(), AETNames::s_initial, {a, deep, b, c}}, // empty pattern: everything
        {Oid("1.3.5"), AETNames::s_initial, {a, deep, b}},
        {Oid("1.3.5.7"), AETNames::s_initial, {a, deep}},
        {Oid("2.40.7"), AETNames::s_final, {a}}, // 2.40 stands for "the last arcs"
        {Oid("2.40.5.8"), AETNames::s_final, {b}},
        {Oid("1.3.5.8"), AETNames::s_any, {a, deep, b}}, // any: just enough arcs
    };
    for (const Case& k : cases) {
        OidArray got;
        ASSERT_TRUE(store->list(k.pattern, result, got, k.type));
        EXPECT_EQ(result, AETNames::r_done);
        std::vector<Oid> v(got.begin(), got.end());
        EXPECT_EQ(v, k.titles) << k.pattern.dotted() << " type " << k.type;
    }
}

TEST_F(Store, AListStopsAtItsLimit) {
    for (std::uint32_t i = 0; i < AETStoreImpl::max_list + 5; ++i)
        new AETCache(Oid(std::vector<std::uint32_t>{1, 9, i}), DataUnit("x"), 1);
    OidArray got;
    ASSERT_TRUE(store->list(Oid("1.9"), result, got, AETNames::s_initial));
    EXPECT_EQ(got.size(), AETStoreImpl::max_list);
}

TEST(SameSuffix, SkipsTheLeading240AndComparesTheTails) {
    struct Case {
        const char *x, *y;
        bool same;
    } cases[] = {
        {"2.40.5.7", "1.9.5.7", true}, {"1.3.5.7", "1.3.5.8", false},
        {"1.9.5.7", "2.40.5.7", true}, {"2.40", "1.2.3", true}, // nothing to compare
        {"1.2.5.7", "2.5.7", true},
    };
    for (const Case& c : cases) {
        auto x = Oid::parse(c.x), y = Oid::parse(c.y);
        if (!x || !y)
            continue; // an identifier the encoding cannot hold
        EXPECT_EQ(Oid_is_same_suffix(*x, *y), c.same) << c.x << " " << c.y;
    }
}

TEST(DefaultAdapter, OnlyAnEmptyAddressTakesTheDefault) {
    AETStoreImpl store;
    Address out;
    AETStoreImpl::convert_null_addr_to_def_mpa(Address(3, 8, DataUnit("{,,,a:1}")), out);
    EXPECT_EQ(out.value(), DataUnit("{,,,a:1}"));
    AETStoreImpl::convert_null_addr_to_def_mpa(Address(), out);
    EXPECT_EQ(out.form(), 8u);
    EXPECT_EQ(out.value(), AETStoreImpl::def_cmip_mpa_addr);
    EXPECT_EQ(out.value().str().rfind("{,,,", 0), 0u);
}

} // namespace
