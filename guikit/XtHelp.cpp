// The help-viewer client: viewer environment, help-file lookup, starting the viewer and
// talking to a running one through the root-window property and a client message.
#include "XtHelp.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Turns help requests into short text commands and gets them to an external viewer process.
// showHelpOnTopic, showTableOfContents and terminate hand their command to sendEvent, which writes
// it into this client's record in a root-window property and messages the viewer's window. With no
// usable record or window, or when the message fails, startViewer forks a new viewer. initialize
// must come first, because it supplies the widget whose display is used, and setHelpFile must have
// found a file before a viewer can start. With the shared notify object, an Xt timer collects the
// ended child.
extern char **environ;

namespace {

constexpr const char *default_qxhome = "/opt/DOVEvozu/qx";
constexpr const char *viewer_name = "hyperhelp";
// Where the viewer's own libraries live; given to the viewer alone.
constexpr const char *viewer_lib_dir = "/usr/xdesk/lib";

// Environment variables belong to the whole process, so one client's successful set-up serves the
// later ones too.
bool initialized_once = false;
std::string qxhome;
XtDefaultHelpNotify *default_notify = nullptr;
XtAppContext reaper_app = nullptr;
bool reaper_armed = false;

// Strictly less than 1024 leaves room for the terminating null: 1023 characters fit a kp_path_max
// buffer, 1024 do not.
bool fits(const std::string &s) { return s.size() < static_cast<std::size_t>(kp_path_max); }

// Waits, without blocking, for the viewer the shared notify object knows; re-arms itself while
// that viewer runs.
void reap_viewer(XtPointer, XtIntervalId *) {
    // An Xt timeout fires once. The flag must drop before the early returns, or arm_reaper would
    // believe a timer is still pending and never add another.
    reaper_armed = false;
    if (!default_notify || default_notify->pid() <= 0)
        return;
    pid_t pid = static_cast<pid_t>(default_notify->pid());
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD means there is no such child left to wait for, so it counts as ended. A result of 0
    // means the viewer still runs, and control falls through to re-arm the timer.
    if (r == pid || (r < 0 && errno == ECHILD)) {
        default_notify->processExited(pid);
        return;
    }
    reaper_armed = true;
    XtAppAddTimeOut(reaper_app, 500, reap_viewer, nullptr);
}

// Keeps at most one timer pending however many viewers are started. The context is stored even
// when a timer is pending, so the next re-arm uses the latest one.
void arm_reaper(XtAppContext app) {
    reaper_app = app;
    if (reaper_armed)
        return;
    reaper_armed = true;
    XtAppAddTimeOut(app, 500, reap_viewer, nullptr);
}

// The first `count` blank-separated words of a command.
std::vector<std::string> words(const char *command, std::size_t count) {
    std::vector<std::string> out;
    std::string cur;
    // The loop body also runs for the terminator, so a last word without a trailing blank is still
    // stored. Runs of blanks leave cur empty and add nothing.
    for (const char *p = command;; ++p) {
        if (*p == '\0' || *p == ' ' || *p == '\t' || *p == '\n') {
            if (!cur.empty() && out.size() < count)
                out.push_back(cur);
            cur.clear();
            if (*p == '\0')
                break;
        } else {
            cur.push_back(*p);
        }
    }
    return out;
}

// The process's environment with the viewer's library directory after LD_LIBRARY_PATH; a value
// that would grow past the path limit is left as it is.
std::vector<std::string> viewer_environment() {
    // Works on copies, so the LD_LIBRARY_PATH of this process and of its other children stays
    // unchanged.
    std::vector<std::string> env;
    bool seen = false;
    for (char **e = environ; e && *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("LD_LIBRARY_PATH=", 0) == 0) {
            seen = true;
            std::string grown = entry + ":" + viewer_lib_dir;
            env.push_back(fits(grown) ? grown : entry);
        } else {
            env.push_back(entry);
        }
    }
    if (!seen)
        env.push_back(std::string("LD_LIBRARY_PATH=") + viewer_lib_dir);
    return env;
}

int x_error_seen = 0;
// Xlib's default handler ends the process on a protocol error. This one only records it, so
// sendEvent can notice that the viewer's window has vanished.
int note_x_error(Display *, XErrorEvent *) {
    x_error_seen = 1;
    return 0;
}

std::int32_t read_int(const unsigned char *p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v); // the record is an image of the client's memory
    return v;
}

} // namespace

XtHelp *help = nullptr;

XtHelpError::~XtHelpError() { XtFree(message_); }

// Keeps its own copy, so a caller may pass the text of a temporary string, as startViewer does
// when fork fails.
void XtHelpError::setMessage(const char *message) {
    XtFree(message_);
    message_ = message ? XtNewString(message) : nullptr;
}

void XtDefaultHelpNotify::processCreated(XtHelp *client, long pid) {
    pid_ = pid;
    client_ = client;
}

// A pid other than the one being watched is ignored. The client pointer is dropped after the call,
// so a client hears of an exit once.
void XtDefaultHelpNotify::processExited(long pid) {
    if (pid != pid_)
        return;
    pid_ = 0;
    if (client_) {
        client_->processExited();
        client_ = nullptr;
    }
}

XtHelp::~XtHelp() {
    if (parent_)
        terminate();
    if (default_notify && default_notify->pid() == pid_ && pid_ > 0)
        default_notify->processCreated(nullptr, pid_); // keep reaping, but forget this client
    XtFree(help_file_);
    if (own_error_)
        delete error_;
}

void XtHelp::fail(const char *message) {
    if (error_)
        error_->setMessage(message);
}

const char *XtHelp::getMessage() const { return error_ ? error_->getMessage() : nullptr; }

void XtHelp::processExited() { pid_ = 0; }

int XtHelp::initialize(Widget parent, XtHelpNotify *notify, XtHelpError *error) {
    if (!parent)
        return -1;
    parent_ = parent;
    if (error) {
        error_ = error;
    } else if (!error_) {
        error_ = new XtHelpError;
        own_error_ = true;
    }
    if (!initialized_once) {
        const char *home = std::getenv("QX_HOME");
        qxhome = home && *home ? home : default_qxhome;
        std::string help_dir = qxhome + "/help";
        if (!fits("HHHOME=" + help_dir) || ::setenv("HHHOME", help_dir.c_str(), 1) != 0 ||
            ::setenv("HHPATH", help_dir.c_str(), 1) != 0)
            return -1;
        // Reached only when both variables were set, so a failed initialize tries again on the
        // next call.
        initialized_once = true;
    }
    // Clients that bring no notify object share this one, and it is the object reap_viewer polls.
    if (!notify) {
        if (!default_notify)
            default_notify = new XtDefaultHelpNotify;
        notify = default_notify;
    }
    notify_ = notify;
    return 0;
}

// A name with a slash is checked as it stands, others are looked up along HHPATH. A name that is
// not found is kept with the valid flag at 0, so that showHelpOnTopic can quote it in its message;
// null just clears the file.
int XtHelp::setHelpFile(const char *name) {
    char found[kp_path_max];
    XtFree(help_file_);
    help_file_ = nullptr;
    help_file_valid_ = 0;
    if (!name)
        return 0;
    std::string copy = name;
    if (fits(copy)) {
        std::vector<char> n(copy.begin(), copy.end());
        n.push_back('\0');
        if (find_in_path("HHPATH", n.data(), S_IFREG | S_IRUSR, found) >= 0) {
            help_file_ = XtNewString(found);
            help_file_valid_ = 1;
            return 0;
        }
    }
    help_file_ = XtNewString(name);
    return 0;
}

// Topic 12 with the file /h/a.hlp becomes "-c 12 /h/a.hlp" plus a newline. Help on help names no
// file, yet it too is refused until a valid file is set.
int XtHelp::showHelpOnTopic(int topic) {
    if (!help_file_valid_) {
        std::string m = std::string("Can't find help file ") +
                        (help_file_ ? help_file_ : "(no file set)");
        fail(m.c_str());
        return -1;
    }
    std::string command;
    if (topic == -1)
        command = std::string("-m search() ") + help_file_ + "\n";
    else if (topic == -2)
        command = "-m helpon()\n";
    else
        command = "-c " + std::to_string(topic) + " " + help_file_ + "\n";
    std::vector<char> c(command.begin(), command.end());
    c.push_back('\0');
    return sendEvent(c.data());
}

int XtHelp::showTableOfContents() {
    if (!help_file_valid_) {
        fail("Can't find help file");
        return -1;
    }
    std::string command = std::string("-i ") + help_file_ + "\n";
    std::vector<char> c(command.begin(), command.end());
    c.push_back('\0');
    return sendEvent(c.data());
}

int XtHelp::terminate() {
    // pid_ is positive only while a viewer started by this client is not known to have ended, so a
    // viewer started by another program is not asked to quit here.
    if (pid_ <= 0)
        return 0;
    char command[32];
    std::snprintf(command, sizeof command, "-q %d\n", client_key);
    return sendEvent(command);
}

int XtHelp::sendEvent(char *command) {
    // The command area holds 1056 - 32 = 1024 bytes. The longest accepted command has 1023, which
    // leaves a zero byte after it.
    if (std::strlen(command) >= static_cast<std::size_t>(record_size - command_offset)) {
        fail("Help command too long");
        return -1;
    }
    Display *dpy = XtDisplay(parent_);
    Atom atom = XInternAtom(dpy, atom_name, False);
    if (atom == None) {
        fail("Can't talk to HyperHelp");
        return -1;
    }
    Window root = RootWindow(dpy, DefaultScreen(dpy));
    Atom type = None;
    int format = 0;
    unsigned long length = 0, after = 0;
    unsigned char *data = nullptr;
    int rc = XGetWindowProperty(dpy, root, atom, 0, 61440, False, AnyPropertyType, &type, &format,
                                &length, &after, &data);
    // A missing or empty property, or one not made of bytes, holds no record for this client, so
    // the new viewer is started with registration.
    if (rc != Success || type == None || length == 0 || format != 8) {
        if (data)
            XFree(data);
        return startViewer(command, 1);
    }
    // Counts whole records only: 2112 bytes make 2.
    std::size_t count = length / record_size;
    std::vector<unsigned char> records(data, data + count * record_size);
    XFree(data);
    unsigned char *mine = nullptr;
    for (std::size_t i = 0; i < count && !mine; ++i)
        if (read_int(&records[i * record_size]) == client_key)
            mine = &records[i * record_size];
    // A record whose window field is still zero, as setupCommunications writes it, gives no window
    // to send a message to.
    if (!mine || read_int(mine + window_offset) == 0)
        return startViewer(command, 1);
    // Going through the unsigned 32-bit type keeps a value with its top bit set from being
    // sign-extended into a wider Window.
    const Window viewer = static_cast<Window>(static_cast<std::uint32_t>(read_int(mine + window_offset)));

    // A running viewer searches the file it has open.
    char search[] = "-m search()\n";
    const char *text = std::strstr(command, "search()") ? search : command;
    // Clearing the area first removes the tail of a longer earlier command and supplies the
    // terminator that memcpy leaves out.
    std::memset(mine + command_offset, 0, record_size - command_offset);
    std::memcpy(mine + command_offset, text, std::strlen(text));
    // Replacing rewrites the entire property, so the records of the other clients are carried
    // along as they were read.
    XChangeProperty(dpy, root, atom, atom, 8, PropModeReplace, records.data(),
                    static_cast<int>(records.size()));

    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = viewer;
    ev.xclient.message_type = atom;
    ev.xclient.format = 8;
    std::snprintf(ev.xclient.data.b, sizeof ev.xclient.data.b, "%d", client_key);
    // Flushes out errors of earlier requests while the previous handler is still installed, so
    // that only the send below can set x_error_seen.
    XSync(dpy, False);
    x_error_seen = 0;
    XErrorHandler previous = XSetErrorHandler(note_x_error);
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected. The XSync after it brings any error back before the
    // handler is restored.
    XSendEvent(dpy, viewer, True, NoEventMask, &ev);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    if (x_error_seen)
        return startViewer(command, 0); // the viewer is gone: a new one serves the same record
    return 0;
}

// Appends, so records already in the property survive. All bytes after the key are zero, including
// the window field at offset 8.
int XtHelp::setupCommunications() {
    Display *dpy = XtDisplay(parent_);
    Atom atom = XInternAtom(dpy, atom_name, False);
    if (atom == None) {
        fail("Can't talk to HyperHelp");
        return -1;
    }
    unsigned char record[record_size] = {};
    const std::int32_t key = client_key;
    std::memcpy(record, &key, sizeof key);
    XChangeProperty(dpy, RootWindow(dpy, DefaultScreen(dpy)), atom, atom, 8, PropModeAppend, record,
                    record_size);
    XSync(dpy, False); // the viewer must find the record when it starts
    return 0;
}

int XtHelp::startViewer(const char *command, char registerClient) {
    if (!help_file_valid_) {
        fail("Can't find help file");
        return -1;
    }
    std::string program = qxhome + "/bin/" + viewer_name;
    struct stat st {};
    if (!fits(program) || ::stat(program.c_str(), &st) != 0) {
        fail("Can't find HyperHelp executable");
        return -1;
    }
    if (registerClient && setupCommunications() != 0)
        return -1;
    std::vector<std::string> args{viewer_name, "-d", std::to_string(client_key), "-s", "0",
                                  "-display", DisplayString(XtDisplay(parent_))};
    // Three words cover the longest form, "-c", topic and file. The trailing newline is a
    // separator here and does not reach the viewer.
    for (std::string &w : words(command, 3))
        args.push_back(std::move(w));
    // Everything is built before the fork, so the child only has to call execve. argv and envp
    // point into these strings, so args and env must not change once the pointers are taken.
    std::vector<std::string> env = viewer_environment();
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // The child leaves through _exit when execve fails, so it neither runs the parent's exit
    // handlers nor flushes its copied output buffers. The parent still returns 0 then and sees
    // only a child that ended.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0) {
        fail(("Can't fork program " + program).c_str());
        return -1;
    }
    pid_ = pid;
    if (notify_)
        notify_->processCreated(this, pid);
    // The timer watches the shared notify object alone; with a caller's own object, collecting the
    // child is left to that caller.
    if (notify_ == default_notify)
        arm_reaper(XtWidgetToApplicationContext(parent_));
    return 0;
}

// Follows symbolic links by rewriting path in place, so on success it holds the final target's
// name and info describes that file. The buffer must hold kp_path_max bytes.
int pstat(char *path, struct stat *info) {
    for (int links = 0; links <= 20; ++links) {
        if (::lstat(path, info) != 0)
            return -1;
        if (!S_ISLNK(info->st_mode))
            return 0;
        char target[kp_path_max];
        ssize_t n = ::readlink(path, target, sizeof target - 1);
        if (n < 0)
            return -1;
        target[n] = '\0';
        if (target[0] == '/') {
            std::strcpy(path, target);
        } else {
            const char *slash = std::strrchr(path, '/');
            // A relative target replaces only the last component: /usr/bin/vi linking to ../lib/vi
            // becomes /usr/bin/../lib/vi.
            std::size_t keep = slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
            if (keep + static_cast<std::size_t>(n) >= static_cast<std::size_t>(kp_path_max))
                return -1;
            std::memcpy(path + keep, target, static_cast<std::size_t>(n) + 1);
        }
    }
    return -1; // more than 20 links
}

namespace {

// All the permission bits of `mode`, and its file type when it names one.
bool mode_matches(const struct stat &st, int mode) {
    const mode_t m = static_cast<mode_t>(mode);
    // Without type bits in mode, any file type passes. S_IFREG | S_IRUSR accepts a regular file of
    // mode 0644, because 0644 & 0400 gives 0400.
    if ((m & S_IFMT) && (st.st_mode & S_IFMT) != (m & S_IFMT))
        return false;
    return (st.st_mode & m & ~S_IFMT) == (m & ~S_IFMT);
}

} // namespace

// Returns 0 for a name with a slash that matches as it stands, 1 for one found along the
// variable's list and -1 otherwise; set_env relies on the difference. result must hold kp_path_max
// bytes and is meaningful only on success, since each candidate overwrites it.
int find_in_path(const char *variable, char *name, int mode, char *result) {
    struct stat st {};
    if (!name || std::strlen(name) >= static_cast<std::size_t>(kp_path_max))
        return -1;
    if (std::strchr(name, '/')) {
        std::strcpy(result, name);
        return pstat(result, &st) == 0 && mode_matches(st, mode) ? 0 : -1;
    }
    const char *value = variable ? std::getenv(variable) : nullptr;
    if (!value)
        return -1;
    std::string list = value;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = list.find(':', start);
        std::string element = list.substr(start, colon == std::string::npos ? std::string::npos
                                                                            : colon - start);
        std::string candidate = element + "/" + name;
        if (fits(candidate)) {
            std::strcpy(result, candidate.c_str());
            if (pstat(result, &st) == 0 && mode_matches(st, mode))
                return 1;
        }
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return -1;
}

int which(char *name, int mode, char *result) { return find_in_path("PATH", name, mode, result); }

// /a/b with the name c becomes /a/c, and a path without a slash is replaced whole. When the
// outcome would not fit in kp_path_max bytes, path is returned unchanged.
char *modbasename(char *path, const char *name) {
    char *slash = std::strrchr(path, '/');
    std::size_t keep = slash ? static_cast<std::size_t>(slash - path) + 1 : 0;
    if (keep + std::strlen(name) < static_cast<std::size_t>(kp_path_max))
        std::strcpy(path + keep, name);
    return path;
}

int set_env(char *program) {
    char found[kp_path_max];
    int r = find_in_path("PATH", program, S_IFREG | S_IXUSR, found);
    if (r < 0)
        return -1;
    if (r == 1)
        return 0; // found along the path
    std::string dir = program;
    // The program was matched by a name with a slash, so rfind succeeds. For /tool the directory
    // part is empty and becomes "/".
    dir.resize(dir.rfind('/'));
    if (dir.empty())
        dir = "/";
    if (dir[0] != '/') {
        char cwd[kp_path_max];
        if (!::getcwd(cwd, sizeof cwd))
            return -1;
        dir = std::string(cwd) + "/" + dir;
    }
    const char *old = std::getenv("PATH");
    std::string value = dir + ":" + (old ? old : ".");
    if (!fits("PATH=" + value) || ::setenv("PATH", value.c_str(), 1) != 0)
        return -1;
    return 0;
}
