// The created objects kept across a restart: what a second tree gets back from the database.
#include "mis/mis_guard.h"
#include "mis/mis_names.h"
#include "mis/mis_objects.h"
#include "mis/mo_store.h"
#include "dbkit/dbkit.h"
#include "vqa/dn_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace mis {
namespace {

// Checks what MoStore writes to its database and what another tree gets back from it. The fixture
// builds two trees with the same standing objects: a test fills first_, marks names with
// mark_dirty, calls flush, then opens a new store on the same path and restores into second_,
// which plays the restarted process. Each of the two has its own guard, since owners pass through
// the store too. SetUp makes only the temporary directory, so the mis directory below it has to
// come from the store. Messages the stores log gather in errors_.
class MoStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/mo_store_testXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        dn_set_local_system("h");
        names::register_labels();
        build_mis_objects(first_);
        build_mis_objects(second_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string db() const { return dir_ + "/mis/objects.db"; }
    static Asn1Value text(const char *s) {
        Asn1Value v;
        v.encode_string(TAG_GRAPHSTR, s);
        return v;
    }
    std::vector<std::string> names(const MoTree &tree) const {
        std::vector<std::string> out;
        for (const ManagedObject *mo : tree.all())
            if (mo->parent())
                out.push_back(oi2fdn(mo->oi()));
        return out;
    }
    std::string dir_;
    MoTree first_, second_;
    MisGuard guard_, guard_again_;
    std::vector<std::string> errors_;
    MoStore::Logger logger_ = [this](const std::string &e) { errors_.push_back(e); };
};

TEST_F(MoStoreTest, AnotherTreeGetsBackTheCreatedObjectsWithOwnersButNoSessions) {
    MoStore store(db(), logger_);
    EXPECT_EQ(store.restore(first_, guard_), 0u);
    std::string table;
    // The new agent needs a superior that build_mis_objects made; the first agent table met is
    // taken.
    for (const ManagedObject *mo : first_.all())
        if (mo->cls() == names::agent_table_class && table.empty())
            table = oi2fdn(mo->oi());
    const Asn1Value entry = fdn2oi(table + "/agentId=\"a1\"");
    ManagedObject *agent = first_.add(names::cmip_agent_class, entry);
    ASSERT_NE(agent, nullptr);
    // What counts is that the encoding comes back byte for byte, which is compared after the
    // restore.
    agent->put(names::fdn_entries, text("any value, as it stands"));
    guard_.set_owner(entry, "alice");
    ASSERT_NE(first_.add(Oid("2.9.3.2.3.6"), fdn2oi("logId=number:1")), nullptr);
    ASSERT_NE(first_.add(Oid("1.3.6.1.4.1.32473.2.2.2.16.3.1"),
                         fdn2oi("logId=number:1/logRecordId=number:5")),
              nullptr);
    ASSERT_NE(first_.add(names::application_instance_class, application_instance_name(3)),
              nullptr);
    ManagedObject *fdn = first_.find(fdn_table_name());
    ASSERT_NE(fdn, nullptr);
    fdn->put(names::fdn_entries, text("registered"));
    // The standing objects and the application instance are marked as well, so it is the store
    // that has to pick what belongs in the database.
    for (const ManagedObject *mo : first_.all())
        store.mark_dirty(mo->oi());
    store.flush(first_, guard_);

    // A change without a mark is not written.
    first_.erase(first_.find(fdn2oi("logId=number:1")));
    store.flush(first_, guard_);

    MoStore again(db(), logger_);
    // The three are the agent, the log and its record. The application instance is not kept, and
    // the FDN table, which second_ already has, gets its entries back without being counted.
    EXPECT_EQ(again.restore(second_, guard_again_), 3u);
    EXPECT_EQ(second_.find(application_instance_name(3)), nullptr);
    ASSERT_NE(second_.find(fdn2oi("logId=number:1/logRecordId=number:5")), nullptr);
    const ManagedObject *back = second_.find(entry);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->cls(), names::cmip_agent_class);
    ASSERT_NE(back->find(names::fdn_entries), nullptr);
    EXPECT_EQ(back->find(names::fdn_entries)->encoding(),
              text("any value, as it stands").encoding());
    ASSERT_NE(guard_again_.owner(entry), nullptr);
    EXPECT_EQ(*guard_again_.owner(entry), "alice");
    const Asn1Value *entries = second_.find(fdn_table_name())->find(names::fdn_entries);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->encoding(), text("registered").encoding());

    // A deleted object goes at the next write; so do, at the next start, the subordinates of
    // a deleted one.
    second_.erase(second_.find(entry));
    // The mark carries only the name. That the name is no longer in the tree at the flush is what
    // makes this a deletion.
    again.mark_dirty(entry);
    second_.erase(second_.find(fdn2oi("logId=number:1")));
    // Only the log is marked, so its record's row can outlast this flush. The next restore must
    // leave that record out, as its superior is gone, and must log no error for it.
    again.mark_dirty(fdn2oi("logId=number:1"));
    again.flush(second_, guard_again_);
    MoTree third;
    build_mis_objects(third);
    MisGuard guard_third;
    MoStore last(db(), logger_);
    EXPECT_EQ(last.restore(third, guard_third), 0u);
    EXPECT_EQ(third.find(entry), nullptr);
    EXPECT_EQ(third.find(fdn2oi("logId=number:1/logRecordId=number:5")), nullptr);
    EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// The attribute lists the database holds under one name: one row, or none, whatever created,
// deleted and created the name again before a write, or a write that failed in between.
std::vector<std::string> rows_named(const std::string &db, const Asn1Value &oi) {
    // A separate connection shows what has reached the database, whatever the store still holds in
    // memory.
    dbkit::Database d = dbkit::Manager::database("sqlite", "", "", "", db);
    dbkit::Table t = d.table("mis_object");
    dbkit::Selector sel = d.selector();
    sel << t["attrs"];
    // Rows are matched on the encoded bytes of the name, not on an equivalent form of it.
    sel.where(t["oi"] == dbkit::Blob(oi.encoding().data(), oi.encoding().length()));
    dbkit::Reader r = sel.reader();
    std::vector<std::string> out;
    while (r()) {
        dbkit::Blob b;
        r >> b;
        out.emplace_back(reinterpret_cast<const char *>(b.data()), b.size());
    }
    return out;
}

TEST_F(MoStoreTest, ANameKeepsOneRowThroughCreatesDeletesAndAFailedWrite) {
    MoStore store(db(), logger_);
    store.restore(first_, guard_);
    const Asn1Value log = fdn2oi("logId=number:1");
    const Asn1Value rec = fdn2oi("logId=number:1/logRecordId=number:5");
    const Oid record_class("1.3.6.1.4.1.32473.2.2.2.16.3.1");
    // Makes the record anew with `severity` and marks it, as a create does.
    auto create_record = [&](const char *severity) {
        EXPECT_NE(first_.add(record_class, rec, {{names::perceived_severity, text(severity)}}),
                  nullptr);
        // The second argument is passed for a name just created; the deletion below marks the same
        // name without it.
        store.mark_dirty(rec, true);
    };
    auto erase_record = [&] {
        first_.erase(first_.find(rec));
        store.mark_dirty(rec);
    };
    // Checks how many rows the record has and returns the attributes of the first, or an empty
    // string if there is none.
    auto stored_attrs = [&](std::size_t rows) {
        const auto found = rows_named(db(), rec);
        EXPECT_EQ(found.size(), rows);
        return found.empty() ? std::string() : found.front();
    };
    ASSERT_NE(first_.add(Oid("2.9.3.2.3.6"), log), nullptr);
    store.mark_dirty(log, true);
    create_record("first");
    ASSERT_TRUE(store.flush(first_, guard_));
    const std::string first = stored_attrs(1);

    // Deleted and made again in one pass: the new values replace the row.
    erase_record();
    create_record("second");
    ASSERT_TRUE(store.flush(first_, guard_));
    const std::string second = stored_attrs(1);
    // The severity text went from "first" to "second", so equal lists would mean that the old row
    // was kept.
    EXPECT_NE(second, first);

    // Deleted in one pass, made again in the next.
    erase_record();
    ASSERT_TRUE(store.flush(first_, guard_));
    stored_attrs(0);
    create_record("third");
    ASSERT_TRUE(store.flush(first_, guard_));
    stored_attrs(1);

    // A deletion whose write fails (another writer holds the next row numbers) leaves the row;
    // the create after it still replaces it rather than adding a second.
    {
        dbkit::Database other = dbkit::Manager::database("sqlite", "", "", "", db());
        dbkit::Table t = other.table("mis_object");
        for (std::int32_t seq = 1; seq <= 100; ++seq) {
            dbkit::Inserter ins(t);
            // Numbers the store's own rows already use are refused here, so the result is ignored;
            // the others block the numbers the store would take next. The class 1.2.3 is what the
            // cleanup below finds these rows by.
            ins << seq << std::int32_t{9} << std::string("1.2.3") << dbkit::Blob(std::string("x"))
                << std::string() << dbkit::Blob(std::string("y"));
            (void)ins.execute();
        }
    }
    erase_record();
    // The deletion needs no new row number, but this second record does, and that makes the flush
    // fail. The deletion must then be undone with it, which is why one row is still expected.
    ASSERT_NE(first_.add(record_class, fdn2oi("logId=number:1/logRecordId=number:6")), nullptr);
    store.mark_dirty(fdn2oi("logId=number:1/logRecordId=number:6"), true);
    EXPECT_FALSE(store.flush(first_, guard_));
    stored_attrs(1);
    {
        dbkit::Database other = dbkit::Manager::database("sqlite", "", "", "", db());
        dbkit::Table t = other.table("mis_object");
        ASSERT_TRUE(dbkit::Deleter(t).where(t["cls"] == std::string("1.2.3")).execute().is_valid());
    }
    // Record 6 is not marked again here. Its mark has to survive the failed flush, or the restore
    // at the end would give two objects, the log and this record, instead of three.
    create_record("fourth");
    ASSERT_TRUE(store.flush(first_, guard_));
    stored_attrs(1);

    MoStore again(db(), logger_);
    EXPECT_EQ(again.restore(second_, guard_again_), 3u);
    const ManagedObject *back = second_.find(rec);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->find(names::perceived_severity), nullptr);
    EXPECT_EQ(back->find(names::perceived_severity)->encoding(), text("fourth").encoding());
    EXPECT_NE(second_.find(fdn2oi("logId=number:1/logRecordId=number:6")), nullptr);
}

TEST_F(MoStoreTest, ADatabaseThatCannotBeOpenedLeavesTheTreeAsBuilt) {
    const auto before = names(first_);
    // No directory can be made under /proc, so opening fails. The mark and the flush after it must
    // still be accepted and leave the tree's names as they were.
    MoStore store("/proc/no/such/place/objects.db", logger_);
    EXPECT_EQ(store.restore(first_, guard_), 0u);
    store.mark_dirty(fdn_table_name());
    store.flush(first_, guard_);
    EXPECT_EQ(names(first_), before);
    EXPECT_FALSE(errors_.empty());

    MoStore none("", logger_);
    EXPECT_EQ(none.restore(second_, guard_again_), 0u);
}

} // namespace
} // namespace mis
