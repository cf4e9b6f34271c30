/*
 * Checks how Config parses lines and loads files, and how Installation chooses between the
 * environment and a settings file. The Config tests load a text or a file, then look at what fetch
 * returns and which error the object has kept. The Installation test drives everything through
 * process-wide environment variables, so its steps depend on their order: the file is written,
 * named in QX_INSTALLATION_FILE, read, rewritten and read again, and the variables it set are
 * removed at the end.
 */
#include "vqa/config.h"
#include "vqa/installation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Owns a fresh directory; the destructor removes it with its contents, so a path returned by write
// is usable only while this object lives.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qx_config_XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside the buffer it is given, so it needs the writable data
        // of tmpl rather than a constant string.
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) {
        fs::path p = path / name;
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before the path is returned. Writing to a name again replaces the old contents.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
};

TEST(Config, LineForms) {
    struct Case {
        const char* line;
        const char* key;
        const char* value; // null: absent
    } cases[] = {
        {"QX_MIS_DEFAULT_HOST mis1", "QX_MIS_DEFAULT_HOST", "mis1"},
        {"PORT=5557", "PORT", "5557"},
        {"PORT = 5557  ", "PORT", "5557"},
        {"PORT: 5557", "PORT", "5557"},
        {"\tPORT :5557\r", "PORT", "5557"},
        {"NAME two words here", "NAME", "two words here"},
        {"URL=http://h:80/x", "URL", "http://h:80/x"},
        {"EMPTY", "EMPTY", ""},
        {"EMPTY=", "EMPTY", ""},
        {"# PORT 1", "PORT", nullptr},
        {"   # PORT 1", "PORT", nullptr},
        {"", "PORT", nullptr},
    };
    // A new Config for each case keeps a key from an earlier line from answering for a later one.
    for (const Case& c : cases) {
        Config cfg;
        EXPECT_TRUE(cfg.load_text(c.line)) << c.line;
        // The null default separates an absent key from an empty value: "EMPTY=" must give "",
        // while "# PORT 1" must give null.
        const char* v = cfg.fetch(c.key, 0);
        if (c.value)
            EXPECT_STREQ(v, c.value) << c.line;
        else
            EXPECT_EQ(v, nullptr) << c.line;
    }
}

TEST(Config, FileWithCommentsRepeatsAndDefaults) {
    TempDir dir;
    std::string path = dir.write("netmapd_config", "# topology server\n\n"
                                                   "QX_MIS_DEFAULT_HOST misbox\n"
                                                   "QX_TOPO_SERVER_DEFAULT_PORT=5590\n"
                                                   "QX_TOPO_SERVER_DEFAULT_PORT=5591\n");
    Config cfg;
    ASSERT_TRUE(cfg.load(path.c_str())) << cfg.get_error_string();
    EXPECT_STREQ(cfg.fetch("QX_MIS_DEFAULT_HOST"), "misbox");
    // The later of two repeated keys wins: 5590 is read first and 5591 replaces it.
    EXPECT_STREQ(cfg.fetch("QX_TOPO_SERVER_DEFAULT_PORT"), "5591");
    EXPECT_EQ(cfg.fetch("QX_TOPO_SERVER_LOG_FILE"), nullptr);
    EXPECT_STREQ(cfg.fetch("QX_TOPO_SERVER_LOG_FILE", "dflt"), "dflt");
    EXPECT_EQ(cfg.get_error_type(), 0);
}

TEST(Config, Errors) {
    TempDir dir;
    Config cfg;
    std::string missing = (dir.path / "none").string();
    EXPECT_FALSE(cfg.load(missing.c_str()));
    EXPECT_EQ(cfg.get_error_type(), Config::UNREADABLE);
    EXPECT_NE(std::string(cfg.get_error_string()).find(missing), std::string::npos);
    EXPECT_NE(std::string(cfg.get_error_string()).find("No such file"), std::string::npos);

    // A directory exists but cannot be read as a file, and must give the same error type as a
    // missing path.
    EXPECT_FALSE(cfg.load(dir.path.c_str()));
    EXPECT_EQ(cfg.get_error_type(), Config::UNREADABLE);

    // One byte over the limit is the smallest size that has to be refused.
    std::string big = dir.write("big", std::string(Config::max_file_size + 1, 'a'));
    EXPECT_FALSE(cfg.load(big.c_str()));
    EXPECT_EQ(cfg.get_error_type(), Config::TOO_LARGE);

    // A line without a key is reported; the good lines still count.
    std::string bad = dir.write("bad", "A 1\n= 2\nB 3\n");
    EXPECT_FALSE(cfg.load(bad.c_str()));
    EXPECT_EQ(cfg.get_error_type(), Config::MALFORMED);
    EXPECT_NE(std::string(cfg.get_error_string()).find("line 2"), std::string::npos);
    EXPECT_STREQ(cfg.fetch("B"), "3");

    cfg.reset_error();
    EXPECT_EQ(cfg.get_error_type(), 0);
    EXPECT_STREQ(cfg.get_error_string(), "");
}

TEST(Installation, EnvironmentFirstThenSettingsFile) {
    TempDir dir;
    std::string file = dir.write("installation", "QX_RUNTIME /var/qx\nQX_TEST_BOTH file\n");
    setenv("QX_INSTALLATION_FILE", file.c_str(), 1);
    setenv("QX_TEST_BOTH", "environment", 1);
    // With the variable unset, the value found below can come only from the file.
    unsetenv("QX_RUNTIME");
    EXPECT_STREQ(Installation::settings_file(), file.c_str());
    EXPECT_STREQ(Installation::getenv("QX_RUNTIME"), "/var/qx");
    EXPECT_STREQ(Installation::getenv("QX_TEST_BOTH"), "environment");
    EXPECT_EQ(Installation::getenv("QX_TEST_NOWHERE"), nullptr);
    const char* kept = Installation::getenv("QX_RUNTIME");

    // A changed file is read again; texts handed out before stay valid.
    dir.write("installation", "QX_RUNTIME /srv/qx/longer\n");
    // The rewrite may fall in the same timestamp tick as the first write; moving the time on by
    // two seconds makes the change visible to a comparison of modification times.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(2));
    EXPECT_STREQ(Installation::getenv("QX_RUNTIME"), "/srv/qx/longer");
    EXPECT_STREQ(kept, "/var/qx");

    // A missing file holds no settings.
    setenv("QX_INSTALLATION_FILE", (dir.path / "none").c_str(), 1);
    EXPECT_EQ(Installation::getenv("QX_RUNTIME"), nullptr);
    unsetenv("QX_INSTALLATION_FILE");
    unsetenv("QX_TEST_BOTH");
    EXPECT_STREQ(Installation::settings_file(), Installation::default_file);
}

} // namespace
