// Titles, entry records, the cache and the DBM store of the name-service client library.
#include "dirclnt/aet_names.h"
#include "dirclnt/blob_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks the client library without a running name server. The title tests build titles from
// names, instances and hosts and compare them as prefixes or for equality; the record and cache
// tests work in memory. The store tests write through one BlobStore, destroy it and read through a
// second one, so that what they see comes from the disk. Each of them works in a fresh temporary
// directory that it removes at the end.
TEST(Titles, InstancesShareTheirApplicationsPatternAndNoOther) {
    Oid pattern, first, second, again, other, prefixed;
    // Instance -1 yields the bare prefix that the titles of instances 1 and 2 must begin with.
    ASSERT_TRUE(AETGlobals::make_up_aetitle("qx_evdist", -1, pattern));
    ASSERT_TRUE(AETGlobals::make_up_aetitle("qx_evdist", 1, first));
    ASSERT_TRUE(AETGlobals::make_up_aetitle("qx_evdist", 2, second));
    ASSERT_TRUE(AETGlobals::make_up_aetitle("qx_evdist", 1, again));
    ASSERT_TRUE(AETGlobals::make_up_aetitle("qx_evdis", 0, other));
    ASSERT_TRUE(AETGlobals::make_up_aetitle("qx_evdistX", 0, prefixed));
    EXPECT_EQ(first, again);
    EXPECT_NE(first, second);
    EXPECT_TRUE(pattern.is_prefix_of(first));
    EXPECT_TRUE(pattern.is_prefix_of(second));
    // A shorter or longer name is another application, even when one spells the start of the
    // other.
    EXPECT_FALSE(pattern.is_prefix_of(other));
    // "qx_evdistX" starts with the same letters as "qx_evdist", so this fails if a title spells
    // out the name without marking where it ends or how long it is.
    EXPECT_FALSE(pattern.is_prefix_of(prefixed));
}

TEST(Titles, RefusesWhatCannotBeATitle) {
    Oid t;
    EXPECT_FALSE(AETGlobals::make_up_aetitle("", 0, t));
    EXPECT_FALSE(AETGlobals::make_up_aetitle(nullptr, 0, t));
    // -1 is still valid as the pattern form, which makes -2 the first refused instance.
    EXPECT_FALSE(AETGlobals::make_up_aetitle("a", -2, t));
    EXPECT_FALSE(AETGlobals::make_up_aetitle(std::string(256, 'a').c_str(), 0, t));
    // With the line above this pins the limit: 255 bytes pass, 256 do not.
    EXPECT_TRUE(AETGlobals::make_up_aetitle(std::string(255, 'a').c_str(), 0, t));
}

TEST(Records, CarryBothAddressesAndTheListBack) {
    // The 16 bytes are 8 of address text, a zero byte and 7 of trailer; a codec that stopped at
    // the zero byte would lose the tail and fail the value comparison below.
    const Address entity(3, 24, DataUnit(std::string("{,,,h:1}\0trailer", 16)));
    const Address mpa(3, 8, DataUnit("{,,,m:2}"));
    const DataUnit record = AETCache::encode(entity, mpa, {DataUnit("x"), DataUnit()});
    Address e, m;
    std::vector<DataUnit> list;
    ASSERT_TRUE(AETCache::decode(record, e, m, &list));
    EXPECT_EQ(e.word1(), 3u);
    EXPECT_EQ(e.form(), 24u);
    EXPECT_EQ(e.value(), entity.value());
    EXPECT_EQ(m.form(), 8u);
    EXPECT_EQ(m.value(), mpa.value());
    // The empty second item must come back as an item of its own, not be dropped.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], DataUnit("x"));
    // Bytes that are no record are refused, not misread.
    for (const DataUnit& bad : {DataUnit(), DataUnit("\xc0\xff\xee"), DataUnit("\x30\x00")})
        EXPECT_FALSE(AETCache::decode(bad, e, m));
}

TEST(Cache, OneEntryPerTitle) {
    const Oid key("1.2.777.1");
    auto* first = new AETCache(key, DataUnit("a"), AETNames::t_volatile);
    EXPECT_EQ(AETCache::find(key), first);
    auto* second = new AETCache(key, DataUnit("b"), AETNames::t_persistent); // replaces first
    EXPECT_EQ(AETCache::find(key), second);
    EXPECT_EQ(AETCache::find(key)->value(), DataUnit("b"));
    // Destroying the entry is what takes it out of the table, so the next lookup answers null.
    delete second;
    EXPECT_EQ(AETCache::find(key), nullptr);
}

// Gives each DBM test its own directory and a path in it where no file exists yet, so a test
// decides through its open flags whether the store is created.
class DbmStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/dirclnt-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/NSdata";
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::unique_ptr<BlobStore> open(int flags) {
        std::string why;
        std::unique_ptr<BlobStore> s(
            BlobDBM_alloc(path.c_str(), flags, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP, &why));
        // A failed expectation does not stop the test, so callers still assert the pointer before
        // using it.
        EXPECT_TRUE(s) << why;
        return s;
    }
    std::string dir, path;
};

TEST_F(DbmStore, KeepsReplacesAndRemovesRecordsAcrossOpenings) {
    {
        // The inner block destroys this store before the file is opened again; GDBM locks the
        // file, and a writer still holding it would keep the reader out.
        auto s = open(O_RDWR | O_CREAT);
        ASSERT_TRUE(s);
        // Both need an explicit length for the binary case: the value begins with a zero byte, at
        // which a plain C string would end.
        const DataUnit key("\x2a\x03", 2), binary(std::string("\0\1\2", 3));
        EXPECT_EQ(s->store(key, DataUnit("one"), 1), 0);
        EXPECT_EQ(s->store(key, DataUnit("two"), 0), 1); // kept: mode 0 does not replace
        EXPECT_EQ(s->store(DataUnit("k2"), binary, 1), 0);
        EXPECT_EQ(s->store(DataUnit("k3"), DataUnit("three"), 1), 0);
        EXPECT_EQ(s->remove(DataUnit("k3")), 0);
        // Removing a key that never existed answers 0 as well, because the result wanted is only
        // that no record remains.
        EXPECT_EQ(s->remove(DataUnit("never there")), 0);
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A umask can only clear permission bits, so this holds under any umask: 0660 with umask 022
    // gives 0640, and 0640 & 0007 is 0.
    EXPECT_EQ(st.st_mode & 0007, 0u) << std::oct << st.st_mode; // 0660 asked: none for others
    auto s = open(O_RDONLY);
    ASSERT_TRUE(s);
    DataUnit r;
    ASSERT_TRUE(s->fetch(DataUnit("\x2a\x03", 2), r));
    // Still the first value, so the refused mode 0 store left the record untouched.
    EXPECT_EQ(r, DataUnit("one"));
    ASSERT_TRUE(s->fetch(DataUnit("k2"), r));
    EXPECT_EQ(r.length(), 3u);
    EXPECT_FALSE(s->fetch(DataUnit("k3"), r));
}

TEST_F(DbmStore, AMissingFileIsNotCreatedWithoutTheCreateFlag) {
    std::string why;
    // O_RDWR alone opens as GDBM_WRITER, which does not create the file.
    EXPECT_EQ(BlobDBM_alloc(path.c_str(), O_RDWR, 0600, &why), nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(DbtoolsStore, KeepsRecordsInATableOfTheDatabase) {
    char tmpl[] = "/tmp/dirclnt-db-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/NSdata";
    ::unsetenv("QX_DB_SERVER_TYPE");
    {
        std::string why;
        std::unique_ptr<BlobStore> s(
            Blobdbtools_alloc(path.c_str(), O_RDWR | O_CREAT, 0660, "host", &why));
        ASSERT_TRUE(s) << why;
        EXPECT_EQ(s->store(DataUnit("k"), DataUnit("v1"), 1), 0);
        // The key is present by now, so this store takes the update branch where the one before it
        // took the insert.
        EXPECT_EQ(s->store(DataUnit("k"), DataUnit("v2"), 1), 0);
        EXPECT_EQ(s->store(DataUnit("gone"), DataUnit("x"), 1), 0);
        EXPECT_EQ(s->remove(DataUnit("gone")), 0);
    }
    // Opened without O_CREAT, this succeeds only because the first store left its table in the
    // database.
    std::unique_ptr<BlobStore> s(Blobdbtools_alloc(path.c_str(), O_RDWR, 0660, "host"));
    ASSERT_TRUE(s);
    DataUnit r;
    ASSERT_TRUE(s->fetch(DataUnit("k"), r));
    EXPECT_EQ(r, DataUnit("v2"));
    EXPECT_FALSE(s->fetch(DataUnit("gone"), r));
    std::system(("rm -rf '" + std::string(tmpl) + "'").c_str());
}

} // namespace

TEST(AETitles, TheHostFormTitlesEachHostApart) {
    Oid plain, l, l_upper, r, here, named_here;
    ASSERT_TRUE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, 0, plain));
    ASSERT_TRUE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, "mis-l", l, 0, nullptr));
    ASSERT_TRUE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, "MIS-L", l_upper, 0, "1.0"));
    ASSERT_TRUE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, "mis-r", r, 0, "2.1"));
    EXPECT_TRUE(plain.is_prefix_of(l));
    // The two calls differ in letter case and in version, so equality shows that neither affects
    // the title.
    EXPECT_EQ(l, l_upper);
    EXPECT_FALSE(l == r);
    std::string error;
    ASSERT_TRUE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, 0, here, &error)) << error;
    // The array is zeroed and its last byte withheld from gethostname, so the name is terminated
    // even if it is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    ASSERT_TRUE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, host, named_here, 0, nullptr));
    EXPECT_EQ(here, named_here);
    Oid t;
    EXPECT_FALSE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, "", t, 0, nullptr));
    EXPECT_FALSE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, nullptr, t, 0, nullptr));
    // The host form has no pattern variant: instance -1, valid in the plain form, is refused here.
    EXPECT_FALSE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, "h", t, -1, nullptr));
    EXPECT_FALSE(AETGlobals::make_up_aetitle(AETGlobals::AET_MIS, std::string(256, 'h').c_str(), t,
                                             0, nullptr));
    // Made-up titles are long enough to be taken as they are.
    EXPECT_GE(("{ " + l.blank_text() + " }").size(), AETGlobals::qx_min_instance_oid_len);
}

TEST(AETNamesHandle, AStartWithoutASessionFails) {
    AETNames names;
    // A null access point is refused before the shared implementation and handle are set up.
    EXPECT_FALSE(names.init(nullptr));
}
