// SystemParameters: QX-config read by key, rewritten in place through a renamed new file.
#include "system_parameters.h"

#include "host_utils.h"
#include "srvadmin_globals.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

namespace {

// Reads seven settings out of a "key: value" text and puts changed values back without disturbing
// the rest of it. Loading checks the path, reads the whole text, cuts each line at '#' and hands
// the key and value to set(), which ignores keys it doesn't know. Saving checks the values first,
// then the path, rebuilds the text line by line with get() as the judge of which lines to replace,
// and hands the result to write_file(). A step that fails leaves its reason in error_msg, which
// success doesn't clear, so the message means something only after a false return.
constexpr const char* key_host = "QX_NN_MPA_DEFAULT_HOST";
constexpr const char* key_port = "QX_NN_MPA_DEFAULT_PORT";
constexpr const char* key_run = "QX_RUN_NN_MPA";
constexpr const char* key_req = "QX_MIS_TO_MPA_REQ_TIMEOUT";
constexpr const char* key_assoc = "QX_MIS_TO_MPA_ASSOC_TIMEOUT";
constexpr const char* key_password = "QX_ACCESS_PASSWORD_CONTROL";
constexpr const char* key_alarms = "QX_ALARMS_PER_RESPONSE";

// The file is a few lines; anything far larger is not it.
constexpr off_t max_file_size = 1 << 20;

// Digits alone that fit an int; `fallback` for anything else.
int count_or(const std::string& value, int fallback) {
    // The length limit comes before strtol: ten digits can still exceed an int, so the result is
    // compared with INT_MAX as well. "5594" gives 5594; "2147483648" has ten digits but is one
    // above INT_MAX and gives the fallback.
    if (!is_a_integer(value.c_str()) || value.size() > 10)
        return fallback;
    const long n = std::strtol(value.c_str(), nullptr, 10);
    return n > INT_MAX ? fallback : static_cast<int>(n);
}

// "TRUE" or "FALSE" in any case sets the flag; other text leaves it.
void flag_from(const std::string& value, int& flag) {
    if (::strcasecmp(value.c_str(), "TRUE") == 0)
        flag = 1;
    else if (::strcasecmp(value.c_str(), "FALSE") == 0)
        flag = 0;
}

// Gives the directory in which the temporary file is made and whose owner and mode are checked:
// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".", the current directory.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Splits a setting text at its first ':' into stripped key and value; false without a ':'.
bool split_setting(const std::string& text, std::string& key, std::string& value) {
    // Just the first ':' separates, so a value may hold more of them: "QX_NN_MPA_DEFAULT_HOST:
    // ::1" gives the value "::1".
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    key = text.substr(0, colon);
    value = text.substr(colon + 1);
    SystemParameters::strip(key);
    SystemParameters::strip(value);
    return true;
}

// write() may take fewer bytes than offered, so the loop goes on from `done` until the text is
// out. An interrupted call is repeated; any other error, or a write of zero bytes, ends it with
// false and part of the text written.
bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// The name must be in place before the body runs, because set_to_default() copies it into
// nn_mpa_host.
SystemParameters::SystemParameters(std::string name) : local_mis_name(std::move(name)) {
    set_to_default();
}

// load() doesn't call this: a key that its text lacks keeps the value the object already holds.
void SystemParameters::set_to_default() {
    nn_mpa_port = default_nn_mpa_port;
    run_nn_mpa = 1;
    req_timeout = default_req_timeout;
    assoc_timeout = default_assoc_timeout;
    password_control = 1;
    alarms_per_response = default_alarms_per_response;
    nn_mpa_host = local_mis_name;
}

std::string SystemParameters::default_path() {
    // An unset QX_RUNTIME is the one case that leads to the installed path; the variable's text is
    // otherwise used as it stands.
    const char* runtime = std::getenv("QX_RUNTIME");
    if (runtime)
        return std::string(runtime) + "/conf/QX-config";
    return "/var/opt/DOVEvozu/qx/conf/QX-config";
}

void SystemParameters::strip(std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone has no first character to keep; without this exit substr() would be
    // given npos and throw.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // For "  5594\t" the first kept index is 2 and the last is 5, so 5 - 2 + 1 = 4 characters
    // remain.
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Stores without checking ranges, which is left to check_values(). A count that can't be read
// becomes its default, while a flag that is neither TRUE nor FALSE keeps its present value.
// "localhost" in any case is replaced by the local MIS name, so get() gives that name back and not
// the word.
void SystemParameters::set(const std::string& key, const std::string& value) {
    if (key == key_host)
        nn_mpa_host = ::strcasecmp(value.c_str(), "localhost") == 0 ? local_mis_name : value;
    else if (key == key_port)
        nn_mpa_port = count_or(value, default_nn_mpa_port);
    else if (key == key_run)
        flag_from(value, run_nn_mpa);
    else if (key == key_req)
        req_timeout = count_or(value, default_req_timeout);
    else if (key == key_assoc)
        assoc_timeout = count_or(value, default_assoc_timeout);
    else if (key == key_password)
        flag_from(value, password_control);
    else if (key == key_alarms)
        alarms_per_response = count_or(value, default_alarms_per_response);
}

// The inverse of set(), in the form the file uses. An unknown key returns false and leaves `value`
// untouched; save() relies on that false to copy foreign lines unchanged.
bool SystemParameters::get(const std::string& key, std::string& value) const {
    auto flag = [](int f) { return std::string(f ? "TRUE" : "FALSE"); };
    if (key == key_host)
        value = nn_mpa_host;
    else if (key == key_port)
        value = std::to_string(nn_mpa_port);
    else if (key == key_run)
        value = flag(run_nn_mpa);
    else if (key == key_req)
        value = std::to_string(req_timeout);
    else if (key == key_assoc)
        value = std::to_string(assoc_timeout);
    else if (key == key_password)
        value = flag(password_control);
    else if (key == key_alarms)
        value = std::to_string(alarms_per_response);
    else
        return false;
    return true;
}

// save() calls this before it touches the disk, so a refused value changes nothing there. The
// checks stop at the first failure, and error_msg names that one alone. The fields are public and
// set() takes large counts, hence the test of both ends of each range.
bool SystemParameters::check_values() {
    // The host goes into the file as it is: a name or an address, nothing that could end the
    // value or open a comment.
    bool host_ok = !nn_mpa_host.empty() && nn_mpa_host.size() <= 255;
    // The cast matters: isalnum() is undefined for a negative char, which a byte above 127 can be.
    // A '#' must fail here because load() would cut the host at it.
    for (const char c : nn_mpa_host)
        host_ok = host_ok &&
                  (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == ':');
    if (!host_ok) {
        error_msg = sv_text(806, "The host may hold only letters, digits, '-', '.' and ':'.");
        return false;
    }
    if (nn_mpa_port < 1 || nn_mpa_port > 65535) {
        error_msg = sv_text(807, "The port must be a number from 1 to 65535.");
        return false;
    }
    if (req_timeout < 0 || req_timeout > max_timeout || assoc_timeout < 0 ||
        assoc_timeout > max_timeout) {
        error_msg = sv_text(808, "A timeout must be a number of seconds from 0 to 86400.");
        return false;
    }
    if (alarms_per_response < 0 || alarms_per_response > max_alarms_per_response) {
        error_msg = sv_text(809, "Alarms per response must be a number from 0 to 100.");
        return false;
    }
    return true;
}

bool SystemParameters::check_trusted(const std::string& path, bool must_exist) {
    // Returns false in every case, so that a caller can return its result directly. The text names
    // `what`, either the directory or the file, whichever failed.
    auto refuse = [&](int number, const char* text, const std::string& what) {
        error_msg = std::string(sv_text(800, "Unable to open file")) + " " + what + "\n" +
                    sv_text(number, text);
        return false;
    };
    auto trusted = [](const struct stat& st) {
        const bool owner_ok = st.st_uid == 0 || st.st_uid == ::geteuid();
        // Group write is tolerated when the group is 0: mode 0664 passes with gid 0 and fails with
        // gid 100. Write permission for others fails whatever the group.
        const bool others_write = (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid);
        return owner_ok && !others_write;
    };
    const std::string dir = directory_of(path);
    struct stat st {};
    // A missing file is tested before the directory, so a wrong QX_RUNTIME gives the hint about
    // that variable and not "not a directory".
    if (must_exist && ::lstat(path.c_str(), &st) != 0) {
        error_msg = std::string(sv_text(800, "Unable to open file")) + " " + path + "\n" +
                    sv_text(801, "Please check if QX_RUNTIME is set correctly");
        return false;
    }
    // The directory is examined with stat(), which follows a link, while the file below is
    // examined with lstat(), which shows the link itself and so lets S_ISREG refuse it.
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse(805, "not a directory", dir);
    if (!trusted(st))
        return refuse(803, "writable by others or not owned by root", dir);
    if (::lstat(path.c_str(), &st) != 0)
        return true; // a new file is made
    if (!S_ISREG(st.st_mode))
        return refuse(802, "not a regular file (a link or other kind)", path);
    if (!trusted(st))
        return refuse(803, "writable by others or not owned by root", path);
    return true;
}

bool SystemParameters::read_file(const std::string& path, std::string& content) {
    // Each refusal says its own reason: a missing file points at QX_RUNTIME, nothing else does.
    auto refuse_for = [&](const std::string& reason) {
        error_msg = std::string(sv_text(800, "Unable to open file")) + " " + path + "\n" + reason;
        return false;
    };
    auto refuse = [&](int number, const char* text) { return refuse_for(sv_text(number, text)); };
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOFOLLOW makes a
    // link at the last component fail with ELOOP. The type is then taken from the open descriptor,
    // so it describes the very file that is read, even if the name has changed hands since
    // check_trusted().
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            return refuse(802, "not a regular file (a link or other kind)");
        if (errno == ENOENT || errno == ENOTDIR)
            return refuse(801, "Please check if QX_RUNTIME is set correctly");
        return refuse_for(std::strerror(errno));
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!regular || st.st_size > max_file_size) {
        ::close(fd);
        return regular ? refuse(810, "larger than 1 MiB, which no parameters file is")
                       : refuse(802, "not a regular file (a link or other kind)");
    }
    content.clear();
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        // The limit is tested again on each block because the file may grow after fstat(). Exactly
        // 1048576 bytes are accepted. A negative n ends the condition at its first half, so it is
        // never cast to an unsigned size.
        if (n <= 0 || content.size() + static_cast<std::size_t>(n) > max_file_size) {
            // errno is saved because close() may overwrite it before the message is built.
            const int error = errno;
            ::close(fd);
            if (n == 0)
                return true;
            // Grown past the limit while being read, or a read error.
            return n > 0 ? refuse(810, "larger than 1 MiB, which no parameters file is")
                         : refuse_for(std::strerror(error));
        }
        content.append(block, static_cast<std::size_t>(n));
    }
}

// Fields change only after the whole content has been read, so a failed load leaves them as they
// were. Lines without a ':' are passed over, and if a key occurs twice the later line wins.
bool SystemParameters::load(const std::string& path) {
    std::string content;
    if (!check_trusted(path, true) || !read_file(path, content))
        return false;
    // Whole lines: a line longer than any real setting is taken as one line, not cut.
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        // A last line without a line feed still counts; `at` then becomes size + 1, which ends the
        // loop.
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(at, end - at);
        at = end + 1;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::string key, value;
        if (split_setting(line, key, value))
            set(key, value);
    }
    return true;
}

// Used when there is no file to rewrite. The keys are spelled out here and must match the
// constants at the top, or load() would ignore the lines this writes.
std::string SystemParameters::new_file_text() const {
    auto flag = [](int f) { return f ? "TRUE" : "FALSE"; };
    std::string t;
    t += "# Copyright (c) Lumarin. All Rights Reserved.\n";
    t += "# @(#)QX-config 1.1 2026/12/27\n";
    t += "#\n#\n";
    t += std::string("QX_NN_MPA_DEFAULT_HOST: ") + nn_mpa_host + "\n";
    t += "QX_NN_MPA_DEFAULT_PORT: " + std::to_string(nn_mpa_port) + "\n";
    t += std::string("QX_RUN_NN_MPA: ") + flag(run_nn_mpa) + "\n";
    t += "\n# MIS to MPA Request timer\n";
    t += "QX_MIS_TO_MPA_REQ_TIMEOUT: " + std::to_string(req_timeout) + "\n";
    // Two blanks before "Association", as the file has always had them.
    t += "\n# MIS to MPA  Association timer\n";
    t += "QX_MIS_TO_MPA_ASSOC_TIMEOUT: " + std::to_string(assoc_timeout) + "\n";
    t += "\n\n#\n# Access Control runtime variables\n#\n";
    t += std::string("QX_ACCESS_PASSWORD_CONTROL: ") + flag(password_control) + "\n";
    t += "\n#\n# This defines number of alarm records per response on alarm manager\n";
    t += "#startup action request.\n#\n";
    t += "QX_ALARMS_PER_RESPONSE: " + std::to_string(alarms_per_response) + "\n";
    return t;
}

bool SystemParameters::write_file(const std::string& path, const std::string& content) {
    struct stat old {};
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    const std::string dir = directory_of(path);
    std::string temp;
    int fd = -1;
    // Six random bytes become twelve hex digits, 0xa7 giving "a7". O_EXCL makes the open fail if
    // the name is taken, and that failure alone leads to another attempt, at most 16 in all. The
    // temporary file lies in the target's directory because rename() can't cross file systems.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        unsigned char bytes[6];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
            break;
        static const char digits[] = "0123456789abcdef";
        temp = dir + "/.QX-config.";
        for (const unsigned char b : bytes) {
            temp += digits[b >> 4];
            temp += digits[b & 15];
        }
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    const std::string failed = std::string(sv_text(800, "Unable to open file")) + " " + path;
    if (fd < 0) {
        error_msg = failed;
        return false;
    }
    // The new file takes the old one's mode and owner before it takes its name.
    const mode_t mode = exists ? (old.st_mode & 07777) : 0644;
    // fchmod() sets the mode exactly, whereas the mode given to open() is narrowed by the umask.
    // Until this point the new file is 0600, so nobody else reads a half-written text.
    bool ok = write_all(fd, content) && ::fchmod(fd, mode) == 0;
    if (ok && exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()))
        ok = ::fchown(fd, old.st_uid, old.st_gid) == 0;
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an empty or partial file.
    ok = ok && ::fsync(fd) == 0;
    // close() stands on the left so that it runs even after an earlier failure; its own error
    // counts too.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        error_msg = failed;
        return false;
    }
    // Syncing the directory makes the rename itself durable. Its result is ignored, since the new
    // content already has its name by then.
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// An existing file is rebuilt rather than replaced by the standard text, which keeps its unknown
// keys, comments and line order. Nothing is written until the full new text is in memory.
bool SystemParameters::save(const std::string& path) {
    if (!check_values() || !check_trusted(path, false))
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return write_file(path, new_file_text());
    std::string content;
    if (!read_file(path, content))
        return false;
    std::string out;
    std::size_t at = 0;
    while (at < content.size()) {
        std::size_t end = content.find('\n', at);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = content.substr(at, end - at);
        at = end + 1;
        const std::size_t hash = line.find('#');
        // The comment is kept from its '#' on, and the two blanks put before it are stripped at
        // the next reading, so repeated saves don't widen the line.
        const std::string comment = hash == std::string::npos ? "" : line.substr(hash);
        std::string key, value;
        // get() overwrites the value just split from the line. With port 5594,
        // "QX_NN_MPA_DEFAULT_PORT: 5000 # x" comes out with 5594 after the tab and "# x" after two
        // blanks.
        if (split_setting(line.substr(0, hash), key, value) && get(key, value))
            out += key + ": \t" + value + "  " + comment; // the separator the file's readers
                                                          // have always been given
        else
            out += line;
        out += "\n";
    }
    return write_file(path, out);
}
