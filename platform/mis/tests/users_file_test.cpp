// The users file: hashes written and checked, features read, malformed files refused.
#include "mis/users_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mis {
namespace {

// Each test works on its own new directory. SetUp only makes the name of the users file, so the
// first add_user of a test has to cope with a file that does not exist yet.
class UsersFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so the template must be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/qx_users.XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        dir = tmpl;
        path = dir + "/users";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
    std::string path;
};

TEST_F(UsersFileTest, AddedUsersLogInWithTheirPasswordOnly) {
    std::string error;
    ASSERT_TRUE(UsersFile::add_user(path, "alice", "pw-one", {"Get", "Set"}, error)) << error;
    ASSERT_TRUE(UsersFile::add_user(path, "bob", "pw-two", {}, error)) << error;
    // Replacing alice's line keeps one line for her.
    ASSERT_TRUE(UsersFile::add_user(path, "alice", "pw-new", {"Get"}, error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode. What remains must be read and write for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The three passwords all start with "pw-", so this one search shows that none of them stands
    // in the file as plain text.
    EXPECT_EQ(text.find("pw-"), std::string::npos);

    UsersFile users;
    ASSERT_TRUE(users.load(path, error)) << error;
    EXPECT_EQ(users.check("alice", "pw-one"), nullptr);
    const UserEntry *alice = users.check("alice", "pw-new");
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->features, std::vector<std::string>{"Get"});
    EXPECT_NE(users.check("bob", "pw-two"), nullptr);
    EXPECT_EQ(users.check("bob", ""), nullptr);
    EXPECT_EQ(users.check("carol", "pw-two"), nullptr);
    // The view is 8 bytes long: six of "pw-two", the NUL and the x. A check that stopped at the
    // NUL would take it for bob's real password.
    EXPECT_EQ(users.check("bob", std::string_view("pw-two\0x", 8)), nullptr);
}

TEST_F(UsersFileTest, RefusesBadInput) {
    std::string error;
    EXPECT_FALSE(UsersFile::add_user(path, "bad name", "pw", {}, error));
    EXPECT_FALSE(UsersFile::add_user(path, "alice", "", {}, error));
    EXPECT_FALSE(UsersFile::add_user(path, "alice", "pw", {"Get,Set"}, error));

    UsersFile users;
    EXPECT_FALSE(users.load(dir + "/missing", error));
    struct Case {
        const char *what;
        std::string text;
        mode_t mode;
        const char *error; // a part of the error text
    };
    // The first case expects ":2:" because the comment line counts when lines are numbered.
    const Case cases[] = {
        {"a line without keys", "# comment\nalice:plaintext:Get\n", 0600, ":2: malformed keys"},
        {"an older release's hash", "bob:$6$salt$hash:Get,Set\n", 0600,
         "-adduser bob -features Get,Set"},
        {"a file others may read", "", 0644, "chmod 600"},
        {"a file over the limit", std::string(max_users_file + 1, '#'), 0600, "longer than"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // load reads it.
        std::ofstream(path) << c.text;
        ::chmod(path.c_str(), c.mode);
        EXPECT_FALSE(users.load(path, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // Adding a user to a file with an old line keeps that line for its own re-adding.
    std::filesystem::remove(path);
    std::ofstream(path) << "bob:$6$salt$hash:Get\n";
    ::chmod(path.c_str(), 0600);
    // load refuses a line of this form, but add_user must accept the file. The load below succeeds
    // because bob's old line has been replaced.
    ASSERT_TRUE(UsersFile::add_user(path, "bob", "pw", {"Get"}, error)) << error;
    ASSERT_TRUE(users.load(path, error)) << error;
    EXPECT_NE(users.check("bob", "pw"), nullptr);
}

} // namespace
} // namespace mis
