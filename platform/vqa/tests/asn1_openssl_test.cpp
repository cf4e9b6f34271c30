// Cross-checks our encodings with an independent BER reader (openssl asn1parse).
#include "vqa/asn1_value.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Writes encoded values to a temporary file, has `openssl asn1parse` list them, and searches the
// listing for expected fragments. The fixture owns a fresh directory per test; `parse` stores the
// value there, calls `run` to capture the child's output and exit status, and returns the listing
// to `expect_lines`. A value that openssl refuses fails the test inside `parse`, before the
// fragments are looked at.
extern char **environ;

namespace {

// Runs `argv` with stdout and stderr into one pipe; the exit status in `status`.
bool run(const std::vector<std::string> &args, std::string &output, int &status) {
    // Returns false when the pipe or the spawn fails, and `status` is then left as the caller set
    // it.
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The pointers lead into the strings of `args`, so `args` must outlive the spawn call; the
    // trailing null ends the vector as the exec family requires.
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up its write end before reading; while it stayed open, `read` would never
    // report end of file and the loop below would hang.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[4096];
    ssize_t n;
    // The pipe is drained before `waitpid`, because a child with more output than the pipe holds
    // would block on writing and never exit. An interrupted read is simply tried again.
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            output.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

class OpensslReader : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ::testing::TempDir() + "asn1.XXXXXX";
        // `mkdtemp` replaces the X's in place, so `dir_` holds the real directory name from here
        // on.
        ASSERT_NE(mkdtemp(dir_.data()), nullptr);
    }
    void TearDown() override {
        // `rmdir` removes empty directories only, so the file goes first.
        std::remove((dir_ + "/value.der").c_str());
        rmdir(dir_.c_str());
    }

    // openssl's listing of the value; fails the test when openssl refuses it.
    std::string parse(const Asn1Value &v) {
        std::string path = dir_ + "/value.der";
        {
            // The inner block closes the stream, which flushes the octets to disk before openssl
            // opens the file.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(v.encoding().data()),
                      static_cast<std::streamsize>(v.size()));
        }
        std::string output;
        int status = -1;
        EXPECT_TRUE(run({"openssl", "asn1parse", "-inform", "DER", "-in", path}, output, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output.substr(0, 2000);
        return output;
    }

    std::string dir_;
};

// Each part is searched from the start of the output, so neither the order of the parts nor their
// position in the listing is checked.
void expect_lines(const std::string &output, std::initializer_list<const char *> parts) {
    for (const char *part : parts)
        EXPECT_NE(output.find(part), std::string::npos) << "missing \"" << part << "\" in\n"
                                                        << output.substr(0, 2000);
}

TEST_F(OpensslReader, ReadsEveryUniversalType) {
    Asn1Value seq, v;
    ASSERT_TRUE(seq.start_construct(TAG_SEQ));
    // The argument is evaluated before the body runs, so `v` already holds the new encoding when
    // it is added. A failed assertion leaves just the lambda; the test goes on with the next
    // value.
    auto add = [&](bool ok) {
        ASSERT_TRUE(ok);
        ASSERT_TRUE(seq.add_component(v));
    };
    add(v.encode_int(-128));
    add(v.encode_unsigned(TAG_INT, 4294967295u));
    add(v.encode_int(INT32_MIN));
    add(v.encode_boolean(TAG_BOOL, true));
    add(v.encode_null());
    add(v.encode_oid(TAG_OID, Oid("1.3.6.1.4.1.32473.2.2.2.40.7.5")));
    add(v.encode_real(TAG_REAL, 51.5));
    add(v.encode_enum(TAG_ENUM, 3));
    add(v.encode_string(TAG_GRAPHSTR, "topo host"));
    add(v.encode_string(TAG_PRINTSTR, "Printable"));
    add(v.encode_string(TAG_IA5STR, "ia5"));
    add(v.encode_string(TAG_UTF8STR, "utf8"));
    add(v.encode_string(TAG_VISIBLESTR, "visible"));
    add(v.encode_octets(TAG_OCTSTR, DataUnit("\x01\x02", 2)));
    // 90061 seconds after the epoch is one day, one hour, one minute and one second:
    // 19700102010101.
    add(v.encode_gentime(TAG_GENTIME, 86400 + 3661));
    std::string out = parse(seq);
    expect_lines(out,
                 {"d=0", "cons: SEQUENCE", "INTEGER           :-80", "INTEGER           :FFFFFFFF",
                  "INTEGER           :-80000000", "BOOLEAN           :255", "NULL",
                  ":1.3.6.1.4.1.32473.2.2.2.40.7.5", "REAL", "ENUMERATED        :03",
                  "l=   9 prim: GRAPHICSTRING", "PRINTABLESTRING   :Printable",
                  "IA5STRING         :ia5", "UTF8STRING        :utf8", "VISIBLESTRING     :visible",
                  "OCTET STRING      [HEX DUMP]:0102", "GENERALIZEDTIME   :19700102010101.0Z"});
}

TEST_F(OpensslReader, ReadsNestingContextTagsAndLongLengths) {
    Asn1Value set, seq, id, val, big, tagged;
    ASSERT_TRUE(set.start_construct(TAG_SET));
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(seq.start_construct(TAG_SEQ));
        ASSERT_TRUE(id.encode_oid(TAG_CONT(0), Oid("2.9.3.2.7.4")));
        ASSERT_TRUE(val.encode_string(TAG_GRAPHSTR, "h"));
        ASSERT_TRUE(seq.add_component(id) && seq.add_component(val) && set.add_component(seq));
    }
    ASSERT_TRUE(tagged.encode_int(TAG_CONT(201), 7));
    ASSERT_TRUE(set.add_component(tagged));
    ASSERT_TRUE(tagged.encode_int(5) && tagged.make_explicit_tagged(TAG_CONT(31)));
    ASSERT_TRUE(set.add_component(tagged));
    ASSERT_TRUE(big.encode_octets(TAG_OCTSTR, DataUnit(std::vector<std::uint8_t>(65536, 0x41))));
    ASSERT_TRUE(set.add_component(big));
    ASSERT_TRUE(big.encode_octets(TAG_OCTSTR, DataUnit(std::vector<std::uint8_t>(128, 0x42))));
    ASSERT_TRUE(set.add_component(big));
    std::string out = parse(set);
    // The header lengths follow from the values: tag 201 needs two octets after the leading one,
    // plus one for the length, so hl=4. 128 octets need the long form 81 80, so hl=3, and 65536
    // needs 83 01 00 00, so hl=5. Each inner sequence is 7 octets of identifier plus 3 of string,
    // l=10.
    expect_lines(out, {"cons: SET", "d=1  hl=2 l=  10 cons: SEQUENCE",
                       "d=2  hl=2 l=   5 prim: cont [ 0 ]", "d=2  hl=2 l=   1 prim: GRAPHICSTRING",
                       "hl=4 l=   1 prim: cont [ 201 ]", "hl=3 l=   3 cons: cont [ 31 ]",
                       "d=2  hl=2 l=   1 prim: INTEGER           :05",
                       "hl=5 l=65536 prim: OCTET STRING", "hl=3 l= 128 prim: OCTET STRING"});
}

} // namespace
