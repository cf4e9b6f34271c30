// QX-config read and rewritten: the value rules, the lines kept, the new file, and the files and
// values refused.
#include "system_parameters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Gives each test a directory of its own and a path in it. The file does not exist until a test
// calls write or saves to it, so a test can also start without one.
class SystemParametersFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp puts the real name over the X characters, so this must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/sysparams-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/QX-config";
    }
    void TearDown() override {
        const std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    void write(const std::string& text, mode_t mode = 0640) const {
        // The unnamed stream is closed at the end of this statement, so the text is on file before
        // the mode changes. The chmod then sets the exact mode whatever the umask is.
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
    }
    // A file that can't be opened reads as an empty string, the same as an empty file.
    std::string read() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir, path;
};

TEST_F(SystemParametersFile, LoadTakesTheKnownKeysAndSaveRewritesOnlyThem) {
    // Long enough to show that a line is neither cut nor split, both as a comment alone and as one
    // behind a value.
    const std::string long_comment = "# " + std::string(1500, 'x');
    // The last line has no line feed; the saved file ends with one.
    write("# header\n"
          "QX_NN_MPA_DEFAULT_HOST:LocalHost\n"
          "QX_NN_MPA_DEFAULT_PORT:  6000   # port\n"
          "qx_nn_mpa_default_port: 7000\n"
          "QX_RUN_NN_MPA : false\n"
          "QX_ACCESS_PASSWORD_CONTROL: no\n"
          "#QX_MIS_TO_MPA_REQ_TIMEOUT: 5\n"
          "QX_MIS_TO_MPA_REQ_TIMEOUT:\t90\n"
          "QX_MIS_TO_MPA_ASSOC_TIMEOUT: 12x\n"
          "OTHER_KEY: kept as it is\n"
          "no colon here\n" +
              long_comment + "\n" + "QX_NN_MPA_DEFAULT_PORT: 6001 " + long_comment,
          0640);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    SystemParameters p("mis-l");
    p.alarms_per_response = 9; // not in the file: kept
    ASSERT_TRUE(p.load(path)) << p.error_message();
    // LocalHost stands for the name given to the constructor, in whatever case it is written.
    EXPECT_EQ(p.nn_mpa_host, "mis-l");
    EXPECT_EQ(p.nn_mpa_port, 6001); // the later line wins
    EXPECT_EQ(p.run_nn_mpa, 0);
    // The word no is neither true nor false, so it leaves the value p started with. The 12x of the
    // association timeout is passed over in the same way and leaves 300.
    EXPECT_EQ(p.password_control, 1);
    EXPECT_EQ(p.req_timeout, 90);
    EXPECT_EQ(p.assoc_timeout, 300);
    EXPECT_EQ(p.alarms_per_response, 9);

    p.nn_mpa_port = 6100;
    p.req_timeout = 0;
    p.password_control = 0;
    ASSERT_TRUE(p.save(path)) << p.error_message();
    // A known key is written as colon, blank, tab, value and two blanks, then its comment if it
    // had one. Both port lines get 6100, so the value no longer depends on which line wins. Keys
    // in another case, commented lines and unknown keys stay as they were, and the alarms key,
    // absent from the file, is not added.
    EXPECT_EQ(read(), "# header\n"
                      "QX_NN_MPA_DEFAULT_HOST: \tmis-l  \n"
                      "QX_NN_MPA_DEFAULT_PORT: \t6100  # port\n"
                      "qx_nn_mpa_default_port: 7000\n"
                      "QX_RUN_NN_MPA: \tFALSE  \n"
                      "QX_ACCESS_PASSWORD_CONTROL: \tFALSE  \n"
                      "#QX_MIS_TO_MPA_REQ_TIMEOUT: 5\n"
                      "QX_MIS_TO_MPA_REQ_TIMEOUT: \t0  \n"
                      "QX_MIS_TO_MPA_ASSOC_TIMEOUT: \t300  \n"
                      "OTHER_KEY: kept as it is\n"
                      "no colon here\n" +
                          long_comment + "\n" + "QX_NN_MPA_DEFAULT_PORT: \t6100  " + long_comment +
                          "\n");
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // a new file took the name
    // Since the file is a new one, its mode and owner have to be carried over from the old.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);

    // No temporary file is left beside it.
    const std::string count = "test $(ls -A '" + dir + "' | wc -l) -eq 1";
    EXPECT_EQ(std::system(count.c_str()), 0);
}

TEST_F(SystemParametersFile, WithoutAFileSaveWritesTheWholeDefaultFile) {
    SystemParameters p("mis-l");
    EXPECT_FALSE(p.load(path));
    EXPECT_EQ(p.error_message(),
              "Unable to open file " + path + "\nPlease check if QX_RUNTIME is set correctly");
    // Zero is a valid timeout and must not be mistaken for an unset one.
    p.set("QX_MIS_TO_MPA_ASSOC_TIMEOUT", "0");
    ASSERT_TRUE(p.save(path)) << p.error_message();
    const std::string text = read();
    // These are the last 23 of the 25 lines counted below. The two before them are checked only by
    // their number and by the # that opens the first.
    const std::string expected_tail = "#\n"
                                      "#\n"
                                      "QX_NN_MPA_DEFAULT_HOST: mis-l\n"
                                      "QX_NN_MPA_DEFAULT_PORT: 5594\n"
                                      "QX_RUN_NN_MPA: TRUE\n"
                                      "\n"
                                      "# MIS to MPA Request timer\n"
                                      "QX_MIS_TO_MPA_REQ_TIMEOUT: 60\n"
                                      "\n"
                                      "# MIS to MPA  Association timer\n"
                                      "QX_MIS_TO_MPA_ASSOC_TIMEOUT: 0\n"
                                      "\n"
                                      "\n"
                                      "#\n"
                                      "# Access Control runtime variables\n"
                                      "#\n"
                                      "QX_ACCESS_PASSWORD_CONTROL: TRUE\n"
                                      "\n"
                                      "#\n"
                                      "# This defines number of alarm records per response on "
                                      "alarm manager\n"
                                      "#startup action request.\n"
                                      "#\n"
                                      "QX_ALARMS_PER_RESPONSE: 5\n";
    // Without this check the subtraction below could wrap around, and substr would throw instead
    // of the test failing plainly.
    ASSERT_GT(text.size(), expected_tail.size());
    EXPECT_EQ(text.substr(text.size() - expected_tail.size()), expected_tail);
    int lines = 0;
    for (const char c : text)
        lines += c == '\n';
    EXPECT_EQ(lines, 25);
    EXPECT_EQ(text.compare(0, 1, "#"), 0);

    // What was written reads back as it was.
    SystemParameters again("other");
    ASSERT_TRUE(again.load(path));
    EXPECT_EQ(again.nn_mpa_host, "mis-l");
    EXPECT_EQ(again.assoc_timeout, 0);
}

TEST(SystemParameters, ValuesFollowTheReadingRules) {
    SystemParameters p("mis-l");
    // The refused values come first, while the port still holds its initial 5594. The last of them
    // is too large for a 32-bit int. 0042 is read as decimal 42, not as octal.
    const std::pair<const char*, int> counts[] = {
        {"", 5594}, {"-3", 5594}, {"12a", 5594}, {"99999999999", 5594}, {"0042", 42}};
    for (const auto& [value, expected] : counts) {
        p.set("QX_NN_MPA_DEFAULT_PORT", value);
        EXPECT_EQ(p.nn_mpa_port, expected) << value;
    }
    p.set("QX_ALARMS_PER_RESPONSE", "-3");
    EXPECT_EQ(p.alarms_per_response, 5);
    p.set("QX_RUN_NN_MPA", "false");
    EXPECT_EQ(p.run_nn_mpa, 0);
    // The earlier false stays in force: a word that is not understood changes nothing and does not
    // bring back the default.
    p.set("QX_RUN_NN_MPA", "no");
    EXPECT_EQ(p.run_nn_mpa, 0);
    p.set("QX_RUN_NN_MPA", "True");
    EXPECT_EQ(p.run_nn_mpa, 1);
    std::string value = "untouched";
    // An unknown key returns false and leaves the output alone. Keys are compared with their case,
    // so one with a small nn is unknown.
    EXPECT_FALSE(p.get("", value));
    EXPECT_FALSE(p.get("QX_RUN_nn_MPA", value));
    EXPECT_EQ(value, "untouched");
    ASSERT_TRUE(p.get("QX_RUN_NN_MPA", value));
    EXPECT_EQ(value, "TRUE");
    std::string blanks = " \t a b \t";
    // Works in place on blanks and tabs at both ends. Those inside stay, and a text of nothing
    // else becomes empty.
    SystemParameters::strip(blanks);
    EXPECT_EQ(blanks, "a b");
    blanks = " \t ";
    SystemParameters::strip(blanks);
    EXPECT_EQ(blanks, "");
}

TEST_F(SystemParametersFile, BadValuesAreRefusedAndNothingIsWritten) {
    write("QX_NN_MPA_DEFAULT_PORT: 6000\n");
    const std::string original = read();
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*change)(SystemParameters&);
    };
    // A # in the host would read back as the start of a comment, and a line feed would begin a new
    // line of the file. The numbers lie just outside their ranges: a day has 86400 seconds, so
    // 86401 is the first timeout refused.
    const Case cases[] = {
        {"host with #", [](SystemParameters& p) { p.nn_mpa_host = "a#b"; }},
        {"host with a blank", [](SystemParameters& p) { p.nn_mpa_host = "a b"; }},
        {"host with a line feed", [](SystemParameters& p) { p.nn_mpa_host = "a\nb"; }},
        {"empty host", [](SystemParameters& p) { p.nn_mpa_host.clear(); }},
        {"port 0", [](SystemParameters& p) { p.nn_mpa_port = 0; }},
        {"port 65536", [](SystemParameters& p) { p.nn_mpa_port = 65536; }},
        {"timeout -1", [](SystemParameters& p) { p.req_timeout = -1; }},
        {"timeout beyond a day", [](SystemParameters& p) { p.assoc_timeout = 86401; }},
        {"alarms 101", [](SystemParameters& p) { p.alarms_per_response = 101; }},
    };
    for (const auto& c : cases) {
        // A fresh object for each case keeps a bad value from causing the next refusal.
        SystemParameters p("mis-l");
        c.change(p);
        EXPECT_FALSE(p.save(path)) << c.what;
        EXPECT_FALSE(p.error_message().empty()) << c.what;
        EXPECT_EQ(read(), original) << c.what;
    }
    // Colons are allowed in a host even though one also ends the key, so an IPv6 address can be
    // saved.
    SystemParameters fine("fe80::1");
    EXPECT_TRUE(fine.save(path)) << fine.error_message();
}

TEST_F(SystemParametersFile, UntrustedFilesAreRefused) {
    const std::string target = dir + "/elsewhere";
    // The target holds a valid line, so only the link can be the reason for the refusals.
    std::ofstream(target) << "QX_NN_MPA_DEFAULT_PORT: 6000\n";
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    SystemParameters p("mis-l");
    EXPECT_FALSE(p.load(path));
    EXPECT_EQ(p.nn_mpa_port, 5594);
    EXPECT_FALSE(p.save(path));
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and could not tell whether save had
    // replaced it.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ::unlink(path.c_str());

    // Mode 0646 lets others write to the file, which is enough to refuse it both ways.
    write("QX_NN_MPA_DEFAULT_PORT: 6000\n", 0646);
    EXPECT_FALSE(p.save(path));
    EXPECT_FALSE(p.load(path));
    ::chmod(path.c_str(), 0644);
    ::chmod(dir.c_str(), 0777);
    // The file's own mode is acceptable again here, so this refusal comes from the directory,
    // which is open to all.
    EXPECT_FALSE(p.save(path));
    EXPECT_NE(p.error_message().find(dir), std::string::npos) << p.error_message();
    ::chmod(dir.c_str(), 0700);
    EXPECT_TRUE(p.load(path)) << p.error_message();
    // Only root can give a file away, so this part is passed over for other users. Root could
    // still write to the file, so the refusal comes from its owner and not from a failed open.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(p.save(path));
        EXPECT_EQ(read(), "QX_NN_MPA_DEFAULT_PORT: 6000\n");
    }
}

// A file too large to be the parameters is refused for that reason, on load and on save, and
// left as it was; QX_RUNTIME is named only when there is no file.
TEST_F(SystemParametersFile, AFileOverOneMibIsRefusedAsTooLarge) {
    // The port line takes 29 bytes, and the comment adds its two opening characters and a line
    // feed to the 1048576 of x, which makes 32 bytes over 1 MiB.
    const std::string large = "QX_NN_MPA_DEFAULT_PORT: 6000\n# " + std::string(1 << 20, 'x') + "\n";
    write(large);
    SystemParameters p("mis-l");
    const std::string why =
        "Unable to open file " + path + "\nlarger than 1 MiB, which no parameters file is";
    EXPECT_FALSE(p.load(path));
    EXPECT_EQ(p.error_message(), why);
    // The valid port line at the front must not be taken from a file that is refused.
    EXPECT_EQ(p.nn_mpa_port, 5594);
    EXPECT_FALSE(p.save(path));
    EXPECT_EQ(p.error_message(), why);
    EXPECT_EQ(read(), large);
}

} // namespace
