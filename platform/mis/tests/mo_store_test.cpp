// The created objects kept across a restart: what a second tree gets back from the database.
#include "mis/mis_guard.h"
#include "mis/mis_names.h"
#include "mis/mis_objects.h"
#include "mis/mo_store.h"
#include "vqa/dn_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace mis {
namespace {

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
    for (const ManagedObject *mo : first_.all())
        if (mo->cls() == names::agent_table_class && table.empty())
            table = oi2fdn(mo->oi());
    const Asn1Value entry = fdn2oi(table + "/agentId=\"a1\"");
    ManagedObject *agent = first_.add(names::cmip_agent_class, entry);
    ASSERT_NE(agent, nullptr);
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
    for (const ManagedObject *mo : first_.all())
        store.mark_dirty(mo->oi());
    store.flush(first_, guard_);

    // A change without a mark is not written.
    first_.erase(first_.find(fdn2oi("logId=number:1")));
    store.flush(first_, guard_);

    MoStore again(db(), logger_);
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
    again.mark_dirty(entry);
    second_.erase(second_.find(fdn2oi("logId=number:1")));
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

TEST_F(MoStoreTest, ADatabaseThatCannotBeOpenedLeavesTheTreeAsBuilt) {
    const auto before = names(first_);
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
