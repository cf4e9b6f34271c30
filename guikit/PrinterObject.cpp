// Printer objects. Every outside program (the spooler, the file copy, the text converter) is
// started from an argument vector, never through a shell, and print files are private
// temporary files.
#include "PrinterObject.h"

#include "Table.h"
#include "kp_messages.h"

#include "kits/grid_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// One message shared by all printer objects, null until something is set. A successful print does
// not clear it, so it is worth reading only after a call has returned 0. The string is heap memory
// owned by set_error_message: readers must not free it or keep the pointer past the next call.
char *error_message_g = nullptr;

// Passing null clears the message. The old string is freed before the new one is copied, so text
// must not point into the current message.
void set_error_message(const char *text) {
    std::free(error_message_g);
    error_message_g = text != nullptr ? strdup(text) : nullptr;
}

namespace {

const char *const default_converter = "/usr/xdesk/bin/lochpr";
const char *const fallback_converter = "/usr/bin/enscript";

// access takes the name as a path and does not search PATH, so a bare command name is looked for
// in the current directory.
bool executable(const std::string &path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// Plain locales print text as it is; any other LANG has it converted first. A codeset or
// modifier does not make a locale foreign ("en_US.UTF-8" is plain).
bool foreign_locale() {
    const char *lang = std::getenv("LANG");
    if (lang == nullptr || *lang == '\0')
        return false;
    // Cuts the name at the first dot or at sign: "C.UTF-8" becomes "C" and is plain, while
    // "de_DE@euro" becomes "de_DE" and is foreign.
    std::string base(lang, std::strcspn(lang, ".@"));
    return base != "C" && base != "en_US" && base != "en_UK";
}

// Starts argv with the given standard input and output descriptors (-1 keeps the caller's).
pid_t spawn(const std::vector<std::string> &argv, int in_fd, int out_fd) {
    // The pointers borrow the strings in argv. They stay valid in the child because fork gives it
    // a copy of the caller's memory.
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // A failed fork returns -1, which goes back to the caller and is turned into a failure by
    // succeeded.
    pid_t pid = fork();
    if (pid == 0) {
        if (in_fd >= 0)
            dup2(in_fd, 0);
        if (out_fd >= 0)
            dup2(out_fd, 1);
        // execvp searches PATH for a name without a slash, such as "lp", and returns only when it
        // fails.
        execvp(args[0], args.data());
        _exit(127); // a program that cannot be started ends at once
    }
    return pid;
}

// Blocks until the child has ended and reaps it. Only a normal exit with status 0 counts: death by
// a signal, or the 127 from spawn, is a failure.
bool succeeded(pid_t pid) {
    if (pid < 0)
        return false;
    int status = 0;
    // A signal handled by the caller can interrupt the wait, which is then simply started again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// mkstemp creates the file as well as the name, so the name stays taken after the close and a
// rename can later replace the empty file. Returns an empty string on failure.
std::string new_temp_name() {
    char name[] = "/tmp/qx_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return {};
    close(fd);
    return name;
}

} // namespace

PrinterObjectBase::PrinterObjectBase() = default;

PrinterObjectBase::~PrinterObjectBase() = default;

// Returns an open descriptor that the caller must close, or -1. The path is left in file_ for the
// later copy or print.
int PrinterObjectBase::open_print_file() {
    // A fresh file for every print, the last one removed if the dialog has not done so.
    if (!file_.empty())
        unlink(file_.c_str());
    char name[] = "/tmp/qx_XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        return -1;
    file_ = name;
    return fd;
}

void PrinterObjectBase::remove_file() {
    if (!file_.empty())
        unlink(file_.c_str());
}

// Null and "default" both become an empty name, for which print_to_printer leaves out -d so that
// lp picks its own default destination.
void PrinterObjectBase::set_printer(const char *name) {
    printer_ = name != nullptr && std::strcmp(name, "default") != 0 ? name : "";
}

void PrinterObjectBase::set_title(const char *title) { title_ = title != nullptr ? title : ""; }

// 0 is text and 1 is PostScript; any other value leaves the current type unchanged.
void PrinterObjectBase::set_print_type(int type) {
    if (type == 0 || type == 1)
        print_type_ = type;
}

int PrinterObjectBase::copy_file(const char *source, const char *destination) {
    if (destination == nullptr) {
        set_error_message(kp_message(300, "The file you specify is not writable."));
        return 0;
    }
    // A file copied onto itself already holds what it should; opening it for writing first
    // would empty it.
    struct stat from {}, to {};
    // Comparing device and inode also catches the same file reached through a link or another
    // spelling of its path. A destination that does not exist yet fails stat and goes on to the
    // copy.
    if (source != nullptr && stat(source, &from) == 0 && stat(destination, &to) == 0 &&
        from.st_dev == to.st_dev && from.st_ino == to.st_ino)
        return 1;
    // Opened only to tell an unwritable destination apart from a failed copy. It creates or
    // empties the file, so a later failure leaves an empty destination behind.
    int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) {
        set_error_message(kp_message(300, "The file you specify is not writable."));
        return 0;
    }
    close(out);
    int in = source != nullptr ? open(source, O_RDONLY) : -1;
    if (in < 0) {
        set_error_message(kp_message(301, "Temporary file is not readable."));
        return 0;
    }
    close(in);
    // "--" so that a name the user typed is never taken for an option.
    if (!succeeded(spawn({"cp", "--", source, destination}, -1, -1))) {
        set_error_message(kp_message(302, "Unable to copy file."));
        return 0;
    }
    return 1;
}

int PrinterObjectBase::print_to_file(char *path) {
    // The create step leaves its output path in file_, so it must succeed before the copy reads
    // that name.
    if ((print_type_ == 1 ? create_ps_file() : create_text_file()) == 0)
        return 0;
    return copy_file(file_.c_str(), path);
}

int PrinterObjectBase::print_to_printer(char *) {
    if ((print_type_ == 1 ? create_ps_file() : create_text_file()) == 0)
        return 0;
    if (file_.empty()) {
        set_error_message("_filename is NULL.");
        return 0;
    }
    // With -c lp makes its own copy, so the print file can be removed once lp has returned. Two
    // copies titled "My report" on laser give: lp -s -c -n2 -dlaser "-tMy report", the title
    // staying one argument despite its space.
    std::vector<std::string> lp = {"lp", "-s", "-c", "-n" + std::to_string(copies_)};
    if (!printer_.empty())
        lp.push_back("-d" + printer_);
    if (!title_.empty())
        lp.push_back("-t" + title_);

    // PostScript output skips the conversion and goes straight to lp.
    if (print_type_ == 0 && foreign_locale()) {
        const char *setting = std::getenv("QX_TEXT_TO_PS");
        std::string converter = setting != nullptr && *setting != '\0' ? setting : default_converter;
        std::vector<std::string> convert = {converter, file_};
        // The fallback is tried only when the variable is unset, so a converter the user named is
        // never silently replaced by another. "-p -" makes enscript write to standard output,
        // which the pipe needs.
        if (!executable(converter) && setting == nullptr && executable(fallback_converter))
            convert = {fallback_converter, "-q", "-p", "-", file_};
        if (!executable(convert[0])) {
            // The output is kept where the dialog's removal of the print file cannot reach
            // it; a user's own file already is, and stays where it is.
            std::string saved = file_;
            if (own_print_file_) {
                std::string moved = new_temp_name();
                if (!moved.empty() && rename(file_.c_str(), moved.c_str()) == 0)
                    saved = moved;
                // Forgetting the name keeps remove_file and the next open_print_file from deleting
                // the saved output.
                file_.clear();
            }
            std::string text = std::string(kp_message(306, "Unable to run ")) + converter +
                               ".\n" + kp_message(307, "The output has been saved to ") + saved;
            set_error_message(text.c_str());
            return 0;
        }
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) {
            set_error_message(kp_message(303, "Print failed."));
            return 0;
        }
        pid_t from = spawn(convert, -1, pipe_fds[1]);
        // Closed before lp is started, so neither this process nor lp holds the write end.
        // Otherwise lp would never see the end of its input.
        close(pipe_fds[1]);
        // No file name has been added to lp here, so it prints its standard input.
        pid_t to = spawn(lp, pipe_fds[0], -1);
        close(pipe_fds[0]);
        // Waiting begins only once both programs run, as the converter can block on a full pipe
        // until lp reads. Both results are stored before the test so that both children are reaped
        // even if the first failed.
        bool converted = succeeded(from);
        bool printed = succeeded(to);
        if (!converted || !printed) {
            set_error_message(kp_message(303, "Print failed."));
            return 0;
        }
        return 1;
    }
    lp.push_back(file_);
    if (!succeeded(spawn(lp, -1, -1))) {
        set_error_message(kp_message(303, "Print failed."));
        return 0;
    }
    return 1;
}

// Marks the file as the user's own, so print_to_printer does not move it when no converter can be
// run.
PrinterObjectFile::PrinterObjectFile() { own_print_file_ = false; }

PrinterObjectFile::PrinterObjectFile(const char *path) {
    own_print_file_ = false;
    set_file(path);
}

void PrinterObjectFile::set_file(const char *path) { file_ = path != nullptr ? path : ""; }

PrinterObjectTable::PrinterObjectTable(Table &table) : table_(table.get_table()) {}

void PrinterObjectTable::set_table(Table &table) { table_ = table.get_table(); }

// Returns an open stream with grid set, which the caller must close, or null with the error
// message already set.
std::FILE *PrinterObjectTable::open_table_file(kits::GridTable *&grid) {
    int fd = open_print_file();
    // After fdopen succeeds, fclose closes the descriptor too; if it fails, the descriptor still
    // has to be closed by hand.
    std::FILE *out = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (out == nullptr) {
        if (fd >= 0)
            close(fd);
        set_error_message(kp_message(304, "Print Failed. Unable to open temporary file."));
        return nullptr;
    }
    grid = kits::GridTable::from_widget(table_);
    if (grid == nullptr) {
        set_error_message(kp_message(305, "Table is NULL."));
        std::fclose(out);
        return nullptr;
    }
    return out;
}

int PrinterObjectTable::create_ps_file() {
    kits::GridTable *grid = nullptr;
    std::FILE *out = open_table_file(grid);
    if (out == nullptr)
        return 0;
    bool written = grid->print_postscript(out, {{kits::ps_font_size, 12}, {kits::ps_labels, 1},
                                                {kits::ps_margin, 18}});
    // fclose comes first in the test so that the stream is closed even when writing failed. It
    // also flushes, so a full disk may show up only here.
    if (std::fclose(out) != 0 || !written) {
        set_error_message(kp_message(304, "Print Failed. Unable to open temporary file."));
        return 0;
    }
    return 1;
}

int PrinterObjectTable::create_text_file() {
    kits::GridTable *grid = nullptr;
    std::FILE *out = open_table_file(grid);
    if (out == nullptr)
        return 0;
    auto [rows, columns] = grid->value_extent();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            if (!grid->has_value(r, c))
                continue;
            std::string text = grid->value(r, c);
            // Quotes keep a value containing blanks together as one field. A row with New York and
            // 12 is written as "New York", a tab, 12, a tab and the newline.
            if (text.find_first_of(" \t") != std::string::npos)
                std::fprintf(out, "\"%s\"\t", text.c_str());
            else
                std::fprintf(out, "%s\t", text.c_str());
        }
        std::fputc('\n', out);
    }
    if (std::fclose(out) != 0) {
        set_error_message(kp_message(304, "Print Failed. Unable to open temporary file."));
        return 0;
    }
    return 1;
}
