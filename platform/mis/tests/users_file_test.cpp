// The users file: hashes written and checked, features read, malformed files refused.
#include "mis/users_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace mis {
namespace {

class UsersFileTest : public ::testing::Test {
protected:
    void SetUp() override {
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
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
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
    EXPECT_EQ(users.check("bob", std::string_view("pw-two\0x", 8)), nullptr);
}

TEST_F(UsersFileTest, RefusesBadInput) {
    std::string error;
    EXPECT_FALSE(UsersFile::add_user(path, "bad name", "pw", {}, error));
    EXPECT_FALSE(UsersFile::add_user(path, "alice", "", {}, error));
    EXPECT_FALSE(UsersFile::add_user(path, "alice", "pw", {"Get,Set"}, error));

    UsersFile users;
    EXPECT_FALSE(users.load(dir + "/missing", error));
    std::ofstream(path) << "# comment\nalice:plaintext:Get\n";
    EXPECT_FALSE(users.load(path, error));
    EXPECT_NE(error.find(":2:"), std::string::npos) << error;
}

} // namespace
} // namespace mis
