// qx_e2e_recorder LOG ARGV0 ARGS...: stands in for a program a tool starts. It appends one
// record of how it was started to LOG and exits 0: each argument, and for an argument naming a
// regular file, that file's mode and bytes (a hand-off file may be gone by the time the test
// looks). Records are length-counted, so any byte may stand in an argument.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A file is copied into the record up to this size.
constexpr off_t max_copy = 1 << 20;

void field(std::string& record, const char* tag, const std::string& bytes) {
    record += tag;
    record += ' ' + std::to_string(bytes.size()) + '\n' + bytes + '\n';
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    std::string record = "call\n";
    for (int i = 2; i < argc; ++i) {
        field(record, "arg", argv[i]);
        struct stat st {};
        if (i > 2 && ::stat(argv[i], &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_copy) {
            std::ifstream in(argv[i], std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            field(record, "mode", mode);
            field(record, "file", bytes);
        }
    }
    record += "end\n";
    int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return 2;
    // One write: records of starts at the same moment do not interleave.
    const bool ok =
        ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    ::close(fd);
    return ok ? 0 : 2;
}
