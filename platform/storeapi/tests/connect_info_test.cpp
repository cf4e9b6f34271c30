// QXDBConnectInfo: settings files per service, defaults, and the password file check.
#include "storeapi/qx_db_connect_info.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Points both environment variables at values of the test's own. The directory name joins the
// process id and the test name, so tests running side by side do not share files. /opt/rt need not
// exist, as it is compared only as text.
class ConnectInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("qx-store-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        ::setenv("QX_STORE_CONFIG", dir.c_str(), 1);
        ::setenv("QX_RUNTIME", "/opt/rt", 1);
    }
    void TearDown() override {
        ::unsetenv("QX_STORE_CONFIG");
        ::unsetenv("QX_RUNTIME");
        std::filesystem::remove_all(dir);
    }
    // The mode is set by chmod() after writing because the umask narrows the mode of a new file
    // and rewriting leaves an old mode as it was. The stream is a temporary, so it is closed by
    // then.
    void write(const std::string& file, const std::string& text, mode_t mode) {
        std::string path = (dir / file).string();
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }
    std::filesystem::path dir;
};

TEST_F(ConnectInfoTest, DefaultsWithoutAFile) {
    // No file was written, so open() fails with ENOENT and load() fills in only the type and the
    // database.
    QXDBConnectInfo topo(QXDBConnectInfo::TOPO_DB);
    EXPECT_FALSE(topo.from_file());
    EXPECT_EQ(topo.settings_path(), (dir / "qx_store_topology.conf").string());
    EXPECT_EQ(topo.server_type(), "sqlite");
    EXPECT_EQ(topo.database(), "/opt/rt/data/qx_topology.db");
    EXPECT_EQ(topo.server(), "");
    EXPECT_EQ(topo.user(), "");
    EXPECT_EQ(topo.password(), "");
    EXPECT_EQ(topo.properties(), "");
    EXPECT_EQ(QXDBConnectInfo("mishost", 0).database(), "/opt/rt/data/qx_agents.db");
    EXPECT_EQ(QXDBConnectInfo("mishost", 0).host(), "mishost");
    EXPECT_EQ(QXDBConnectInfo(1).database(), "/opt/rt/data/qx_log.db");
    // A number without a name of its own gets "service" followed by the number.
    EXPECT_EQ(QXDBConnectInfo(9).database(), "/opt/rt/data/qx_service9.db");

    ::unsetenv("QX_RUNTIME");
    ::unsetenv("QX_STORE_CONFIG");
    // Both functions read the environment on each call, so unsetting the variables takes effect at
    // once.
    EXPECT_EQ(QXDBConnectInfo::settings_path_for(2),
              "/etc/opt/DOVEvozu/qx/conf/qx_store_topology.conf");
    EXPECT_EQ(QXDBConnectInfo::runtime_dir(), "/var/opt/DOVEvozu/qx");
}

TEST_F(ConnectInfoTest, FileGivesTheSixTexts) {
    // The text covers a comment, a padded line, a blank line and values that hold '=' themselves.
    // Since a password is present, the file must be closed to group and others to be accepted.
    write("qx_store_topology.conf",
          "# topology store\n"
          "server_type = postgres\n"
          "  server=db.example:5433  \n"
          "\n"
          "user = qx\n"
          "password = s3cret = with equals\n"
          "database = topo\n"
          "properties = sslmode=disable connect_timeout=3\n",
          0600);
    QXDBConnectInfo info(2);
    EXPECT_TRUE(info.from_file());
    EXPECT_EQ(info.texts(), (std::array<std::string, 6>{"postgres", "db.example:5433", "qx",
                                                        "s3cret = with equals", "topo",
                                                        "sslmode=disable connect_timeout=3"}));
}

TEST_F(ConnectInfoTest, ServerWithoutDatabaseNameGetsTheServiceName) {
    write("qx_store_log.conf", "server_type = postgresql\nserver = /run/postgresql\n", 0644);
    QXDBConnectInfo info(1);
    // A type outside the SQLite list counts as a server, so the default is a bare name and not a
    // path.
    EXPECT_EQ(info.database(), "qx_log");
    // A legacy kind means the default backend: a file under the runtime directory.
    write("qx_store_agents.conf", "server_type = informix\n", 0644);
    EXPECT_EQ(QXDBConnectInfo(0).database(), "/opt/rt/data/qx_agents.db");
    // Only the default path follows the SQLite rule; the type is returned as written.
    EXPECT_EQ(QXDBConnectInfo(0).server_type(), "informix");
}

TEST_F(ConnectInfoTest, PasswordInAFileOthersCanReadIsRefused) {
    // Each mode gives group or others at least one bit: 0640 & 077 is 040, and 0604 & 077 is 04.
    for (mode_t mode : {0640, 0604, 0660, 0606}) {
        write("qx_store_topology.conf", "server_type = postgres\npassword = pw\n", mode);
        try {
            QXDBConnectInfo info(2);
            // Reached only when the constructor did not throw.
            ADD_FAILURE() << "accepted mode " << std::oct << mode;
        } catch (const storeapi::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("pw\n"), std::string::npos);
        }
    }
    write("qx_store_topology.conf", "server_type = postgres\npassword = pw\n", 0600);
    EXPECT_EQ(QXDBConnectInfo(2).password(), "pw");
    write("qx_store_topology.conf", "server_type = postgres\npassword = pw\n", 0400);
    EXPECT_EQ(QXDBConnectInfo(2).password(), "pw");
    // Without a password the mode does not matter.
    write("qx_store_topology.conf", "server_type = postgres\npassword =\n", 0644);
    EXPECT_EQ(QXDBConnectInfo(2).password(), "");
}

TEST_F(ConnectInfoTest, MalformedFilesAreRefusedWithTheLine) {
    struct Case {
        const char* text;
        const char* expect;
    };
    // Good lines count too, so the bad second line of the first text is reported as 2. Each
    // expected text starts at the colon that follows the path.
    for (const Case& c : {Case{"server_type = sqlite\njust words\n", ":2: expected"},
                          Case{"colour = blue\n", ":1: unknown key \"colour\""}}) {
        write("qx_store_topology.conf", c.text, 0600);
        try {
            QXDBConnectInfo info(2);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const storeapi::SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
    // The file has to go before a directory can take its name. A directory can be opened for
    // reading, so it is the check for a regular file that refuses it.
    std::filesystem::remove(dir / "qx_store_topology.conf");
    std::filesystem::create_directory(dir / "qx_store_topology.conf");
    EXPECT_THROW(QXDBConnectInfo(2), storeapi::SettingsError);
}

} // namespace
