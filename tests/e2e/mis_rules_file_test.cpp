// The emulator's access-rules file is looked at again only when its folder says it changed:
// each way of changing it is seen by the next request.
#include "harness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using e2e::Emulator;
using e2e::TempDir;

// One emulator serves all the steps, and each step starts from the file the one before left. The
// expected results alternate between refused and accepted, so rules kept from the previous step
// would fail the next check.
TEST(MisRulesFile, EachWayOfChangingTheFileHoldsFromTheNextRequest) {
    TempDir dir;
    const std::string rules = dir.file("access_rules");
    Emulator mis{dir, "testhost", 10, {{"QX_ACCESS_RULES", rules}}};
    ASSERT_TRUE(mis.started()) << e2e::read_file(dir.file("mgmtsrv.err"));
    std::string out;
    // The log is the parent of every record created below, and is made while no rules file exists.
    ASSERT_EQ(mis.misctl({"create", "logId=1", "log"}, &out), 0) << out;
    const char *deny = "deny op=create class=2.9.3.2.3.1\n";
    // Denies a different class from the alarm record's, so a create succeeds although the file
    // still holds a rule.
    const char *other = "deny op=create class=2.9.3.2.3.6\n";
    struct Step {
        const char *what;
        // A plain function pointer: the lambdas capture nothing and get the path and text as
        // arguments.
        void (*change)(const std::string &path, const char *text);
        // Null only for the removal, which ignores it.
        const char *text;
        bool refused;
    };
    const Step steps[] = {
        {"written where none was",
         [](const std::string &p, const char *t) { std::ofstream(p) << t; }, deny, true},
        {"rewritten in place",
         [](const std::string &p, const char *t) { std::ofstream(p) << t; }, other, false},
        {"replaced by a rename",
         [](const std::string &p, const char *t) {
             // The temporary stream closes at the end of this statement, so the text is complete
             // before the rename.
             std::ofstream(p + ".new") << t;
             // A failure here leaves only the lambda; the loop still goes on to the create.
             ASSERT_EQ(std::rename((p + ".new").c_str(), p.c_str()), 0);
         },
         deny, true},
        {"removed", [](const std::string &p, const char *) { std::remove(p.c_str()); }, nullptr,
         false},
    };
    int record = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change(rules, step.text);
        // A fresh number for each step, 1 to 4, keeps an accepted create from making a later one
        // fail as a duplicate.
        const std::string name = "logId=1/logRecordId=" + std::to_string(++record);
        const int status =
            mis.misctl({"create", name, "alarmRecord", "perceivedSeverity=major"}, &out);
        EXPECT_EQ(status != 0, step.refused) << out;
        // Files beside it changing are no reason to read it, nor to miss a change.
        std::ofstream(dir.file("beside")) << record;
    }
    EXPECT_EQ(mis.stop(), 0);
}

// The steps build on each other's folders, so their order matters.
TEST(MisRulesFile, AFileWhoseFolderIsMadeAfterTheStartHoldsFromTheNextRequest) {
    namespace fs = std::filesystem;
    TempDir dir;
    // Apart from the emulator's own files, which change with every request.
    const fs::path root = fs::path(dir.path()) / "etc";
    // Only etc exists when the emulator starts; conf and qx, both above the file, are still
    // absent.
    fs::create_directory(root);
    const fs::path rules = root / "conf" / "qx" / "access_rules";
    Emulator mis{dir, "testhost", 10, {{"QX_ACCESS_RULES", rules.string()}}};
    ASSERT_TRUE(mis.started()) << e2e::read_file(dir.file("mgmtsrv.err"));
    std::string out;
    ASSERT_EQ(mis.misctl({"create", "logId=1", "log"}, &out), 0) << out;
    const char *deny = "deny op=create class=2.9.3.2.3.1\n";
    struct Step {
        const char *what;
        void (*change)(const fs::path &rules, const char *deny);
        bool refused;
    };
    const Step steps[] = {
        {"no folder yet", [](const fs::path &, const char *) {}, false},
        {"the folder above made", [](const fs::path &r, const char *) {
             // Makes etc/conf alone, since create_directory adds one level; the next step needs it
             // as the parent of qx.
             fs::create_directory(r.parent_path().parent_path());
         }, false},
        {"the folder and the file made", [](const fs::path &r, const char *d) {
             fs::create_directory(r.parent_path());
             std::ofstream(r) << d;
         }, true},
        {"the folder removed with the file", [](const fs::path &r, const char *) {
             // Takes qx and the file but leaves conf, where the last step works.
             fs::remove_all(r.parent_path());
         }, false},
        {"both made again at once, by a rename", [](const fs::path &r, const char *d) {
             // A sibling of qx, filled before the rename, so that qx appears with the file already
             // in it. The name is free because the previous step removed the folder.
             const fs::path made = r.parent_path().parent_path() / "made";
             fs::create_directory(made);
             std::ofstream(made / r.filename()) << d;
             fs::rename(made, r.parent_path());
         }, true},
    };
    int record = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change(rules, deny);
        const std::string name = "logId=1/logRecordId=" + std::to_string(++record);
        const int status =
            mis.misctl({"create", name, "alarmRecord", "perceivedSeverity=major"}, &out);
        // Any nonzero status counts as a refusal; the output is shown on a mismatch.
        EXPECT_EQ(status != 0, step.refused) << out;
    }
    EXPECT_EQ(mis.stop(), 0);
}

} // namespace
