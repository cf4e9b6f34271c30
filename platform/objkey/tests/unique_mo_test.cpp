// UniqueMO on each backend: stable one-to-one ids, persistent, shared by processes.
#include "dbkit/testing/dbkit_testing.h"
#include "objkey/unique_mo.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using dbkit::testing::Backend;
using dbkit::testing::TestDatabase;

namespace {

// Each parameterised test has its own TestDatabase from SetUp and builds its UniqueMO objects
// through make, so several instances, or several processes, can open the same storage. What one
// instance wrote is read back through another, which shows that the mapping lives in the table and
// not in memory. The concurrent test forks children that report their ids as text through pipes,
// and the parent compares the reports. The last test stands outside the fixture and covers a
// database that cannot be opened.
class UniqueMOTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        QX_REQUIRE_BACKEND(GetParam());
        tdb = std::make_unique<TestDatabase>(GetParam());
    }
    std::unique_ptr<UniqueMO> make(int first_id = 0, int cache = 1000) const {
        const auto& t = tdb->texts();
        return std::make_unique<UniqueMO>(t[0], t[1], t[2], t[3], t[4], t[5], first_id, cache);
    }
    static dbkit::Blob name(const std::string& text) { return dbkit::Blob(text); }

    std::unique_ptr<TestDatabase> tdb;
};

TEST_P(UniqueMOTest, SameNameSameIdAndBack) {
    auto mo = make(0, 0); // no memory cache: every answer comes from the database
    ASSERT_TRUE(mo->is_valid());
    // The bytes hold a zero, a value above 0x7f, both quote marks and the LIKE wildcards, so a
    // name cut at the zero or pasted into SQL text would not come back whole.
    const char raw[] = "\x30\x0a\x31\x08\x00\xff'\"%_";
    // Subtracting 1 drops only the terminator: 10 bytes remain, where strlen would stop after 4.
    std::string bin(raw, sizeof raw - 1);
    int a = mo->get_unique_id(name("systemId=\"h\"/node=1"));
    int b = mo->get_unique_id(name(bin));
    int c = mo->get_unique_id(name(""));
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(mo->get_unique_id(name(bin)), b);
    EXPECT_EQ(mo->get_unique_id(name("systemId=\"h\"/node=1")), a);
    EXPECT_EQ(mo->get_moi(b), name(bin));
    EXPECT_EQ(mo->get_moi(a), name("systemId=\"h\"/node=1"));
    EXPECT_TRUE(mo->get_moi(77).empty());

    // Another instance on the same database (a later run) sees the same mapping.
    auto later = make(0, 1000);
    EXPECT_EQ(later->get_unique_id(name(bin)), b);
    EXPECT_EQ(later->get_moi(a), name("systemId=\"h\"/node=1"));
    // Ids 0 to 2 are taken, so the new name gets 3 although this instance also starts from 0.
    EXPECT_EQ(later->get_unique_id(name("new")), 3);
}

TEST_P(UniqueMOTest, FirstIdStartsTheSequence) {
    auto mo = make(1000);
    EXPECT_EQ(mo->get_unique_id(name("a")), 1000);
    EXPECT_EQ(mo->get_unique_id(name("b")), 1001);
}

TEST_P(UniqueMOTest, ProcessesAskingAtOnceGetTheSameIds) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("systemId=\"h\"/node=" + std::to_string(i));
    make().reset(); // create the table before the children race

    constexpr int children = 3;
    // Nothing is written to this pipe. Each child closes its copy of the write end and blocks in
    // read; when the parent closes the last write end, they all see end of file together.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<std::pair<pid_t, int>> kids;
    for (int k = 0; k < children; ++k) {
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it runs no destructors of the inherited fixture and
        // never returns into the test framework.
        if (pid == 0) {
            ::close(start[1]);
            ::close(out[0]);
            char go;
            (void)::read(start[0], &go, 1); // wait until every child is forked
            std::vector<std::string> order = names;
            // Seeding with k gives each child its own repeatable order, so they compete for ids
            // with different names as well as with the same one.
            std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(k)));
            auto mo = make();
            std::string report;
            for (const auto& n : order)
                report += n + "=" + std::to_string(mo->get_unique_id(name(n))) + "\n";
            (void)::write(out[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(out[1]);
        kids.emplace_back(pid, out[0]);
    }
    ::close(start[0]);
    ::close(start[1]); // go

    std::vector<std::map<std::string, int>> seen;
    for (auto [pid, fd] : kids) {
        std::string text;
        char buf[4096];
        ssize_t n;
        // Ends at the child's exit, because the parent closed its own out[1] before the next fork
        // and no later child inherited it.
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            text.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::map<std::string, int> ids;
        std::size_t pos = 0;
        while (pos < text.size()) {
            std::size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl - pos);
            // Names contain '=' themselves, so the split is at the last one:
            // systemId="h"/node=7=12 gives node 7 the id 12.
            std::size_t eq = line.rfind('=');
            ids[line.substr(0, eq)] = std::stoi(line.substr(eq + 1));
            pos = nl + 1;
        }
        seen.push_back(ids);
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(children));
    ASSERT_EQ(seen[0].size(), names.size());
    std::set<int> distinct;
    for (auto& [n, id] : seen[0]) {
        EXPECT_GE(id, 0) << n;
        distinct.insert(id);
    }
    EXPECT_EQ(distinct.size(), names.size()); // one-to-one
    for (int k = 1; k < children; ++k)
        EXPECT_EQ(seen[static_cast<std::size_t>(k)], seen[0]);
    // A new instance has empty maps, so these names are read from the table.
    auto mo = make();
    for (auto& [n, id] : seen[0])
        EXPECT_EQ(mo->get_moi(id), name(n));
}

INSTANTIATE_TEST_SUITE_P(Backends, UniqueMOTest,
                         ::testing::Values(Backend::sqlite, Backend::postgres),
                         dbkit::testing::ParamName());

TEST(UniqueMOErrors, UnopenableDatabaseReportsThroughTheHandler) {
    std::vector<dbkit::Status> errors;
    dbkit::Manager::set_error_handler([&](const dbkit::Status& s) { errors.push_back(s); });
    UniqueMO mo("sqlite", "", "", "", "/nonexistent-dir/x.db", "", 0, 10);
    // Cleared here because the handler refers to the local vector errors.
    dbkit::Manager::set_error_handler(nullptr);
    EXPECT_FALSE(mo.is_valid());
    EXPECT_FALSE(errors.empty());
    EXPECT_EQ(mo.get_unique_id(dbkit::Blob(std::string_view("a"))), -1);
    EXPECT_TRUE(mo.get_moi(0).empty());
}

} // namespace
