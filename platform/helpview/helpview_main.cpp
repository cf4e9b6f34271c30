// qx_helpview: the help viewer the tools start (installed as bin/hyperhelp under the
// installation root). It takes over the first record of its client key in the root window's
// help property whose viewer window is unset or gone, writes its own window there, shows the
// topic named on its command line, and then the command of its record each time a client
// message with the key arrives.
//
// Help files are text: a line ".topic N Title" starts topic N; the lines after it are its text.
// With QX_HELPVIEW_LOG set, each command handled is appended to that file as one line.
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/Xatom.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A Motif window shows help topics on command from other X clients, with a property on the root
// window as the shared mailbox. The property is an array of fixed-size records, each with a client
// key, a viewer window and a command text. At start the viewer claims a record by writing its
// window into it and runs the command from its own arguments; after that, each client message with
// its key makes it read the record again and run what stands there. One global object holds the
// display, the widgets, the key and the current help file.
constexpr int record_size = 1056;
constexpr int window_offset = 8;
// The key is at offset 0. The command fills the rest of the record: 1056 - 32 = 1024 bytes.
constexpr int command_offset = 32;
// One atom serves as the property's name, as its type and as the type of the client messages.
constexpr const char *atom_name = "HyperHelpAtomV40";

struct Viewer {
    Display *dpy = nullptr;
    Widget shell = nullptr;
    Widget title = nullptr;
    Widget text = nullptr;
    Atom atom = None;
    // Set by the -d argument; stays 0 without it.
    std::int32_t key = 0;
    std::string file; // the help file last opened
};
Viewer v;

// Copies the bytes because a record in a byte buffer need not be aligned. The X server does not
// swap 8-bit property data, so the number is in the byte order of whoever wrote it.
std::int32_t read_int(const unsigned char *p) {
    std::int32_t x;
    std::memcpy(&x, p, sizeof x);
    return x;
}

void log_command(const std::string &command) {
    if (const char *path = std::getenv("QX_HELPVIEW_LOG")) {
        if (FILE *f = std::fopen(path, "a")) {
            // The process id tells several viewers apart in a shared log.
            std::fprintf(f, "%ld %s\n", static_cast<long>(::getpid()), command.c_str());
            std::fclose(f);
        }
    }
}

std::vector<unsigned char> read_records() {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    std::vector<unsigned char> out;
    Window root = DefaultRootWindow(v.dpy);
    // The length is counted in 32-bit units, so 61440 allows 245760 bytes.
    if (XGetWindowProperty(v.dpy, root, v.atom, 0, 61440, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        data && format == 8)
        out.assign(data, data + (n / record_size) * record_size);
    // Xlib can return a buffer even when the format is not the wanted one, so it is freed on every
    // path.
    if (data)
        XFree(data);
    return out;
}

int x_error = 0;
// Xlib's default handler ends the program on an error such as a bad window; this one only notes
// it.
int note_error(Display *, XErrorEvent *) {
    x_error = 1;
    return 0;
}

bool window_exists(Window w) {
    XWindowAttributes a;
    // Flushes out errors of earlier requests while the old handler is still in place, so that they
    // are not taken for this window's.
    XSync(v.dpy, False);
    x_error = 0;
    XErrorHandler old = XSetErrorHandler(note_error);
    Status ok = XGetWindowAttributes(v.dpy, w, &a);
    XSync(v.dpy, False);
    XSetErrorHandler(old);
    return ok && !x_error;
}

// Writes this viewer's window into the first free record of its key.
void claim_record() {
    std::vector<unsigned char> records = read_records();
    for (std::size_t i = 0; i + record_size <= records.size(); i += record_size) {
        unsigned char *r = &records[i];
        if (read_int(r) != v.key)
            continue;
        // Goes through an unsigned 32-bit type so that a window id with its top bit set is not
        // sign-extended into a wider Window.
        Window w = static_cast<Window>(static_cast<std::uint32_t>(read_int(r + window_offset)));
        // A record held by a living viewer is passed over; one whose window is gone can be taken
        // again.
        if (w != 0 && window_exists(w))
            continue;
        auto mine = static_cast<std::uint32_t>(XtWindow(v.shell));
        std::memcpy(r + window_offset, &mine, sizeof mine);
        // The property is written back whole, with only the four window bytes changed. The size is
        // in bytes because the format is 8.
        XChangeProperty(v.dpy, DefaultRootWindow(v.dpy), v.atom, v.atom, 8, PropModeReplace,
                        records.data(), static_cast<int>(records.size()));
        XSync(v.dpy, False);
        return;
    }
}

// Topics of a help file: number, title and text.
struct Topic {
    int number;
    std::string title, body;
};

// ".topic 12 Printing a map" gives number 12 and title "Printing a map". Lines before the first
// topic are dropped, a number that cannot be read becomes 0, and a file that cannot be opened
// gives no topics.
std::vector<Topic> read_topics(const std::string &path) {
    std::vector<Topic> topics;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(".topic ", 0) == 0) {
            std::istringstream ls(line.substr(7));
            Topic t{0, {}, {}};
            ls >> t.number;
            std::getline(ls >> std::ws, t.title);
            topics.push_back(t);
        } else if (!topics.empty()) {
            topics.back().body += line + "\n";
        }
    }
    return topics;
}

void show(const std::string &title, const std::string &body) {
    XmString s = XmStringCreateLocalized(const_cast<char *>(title.c_str()));
    XtVaSetValues(v.title, XmNlabelString, s, nullptr);
    // The label keeps its own copy of the string, so this one can be freed here.
    XmStringFree(s);
    XmTextSetString(v.text, const_cast<char *>(body.c_str()));
    std::string shell_title = "Help: " + title;
    XtVaSetValues(v.shell, XmNtitle, shell_title.c_str(), nullptr);
    XSync(v.dpy, False);
}

std::string contents(const std::vector<Topic> &topics) {
    std::string body;
    for (const Topic &t : topics)
        body += std::to_string(t.number) + "  " + t.title + "\n";
    return body;
}

// Runs one command given as words.
void run(const std::vector<std::string> &w) {
    std::string joined;
    for (const std::string &s : w)
        joined += (joined.empty() ? "" : " ") + s;
    // Logged before it is examined, so empty and unknown commands show up in the log too.
    log_command(joined);
    if (w.empty())
        return;
    if (w[0] == "-q") {
        std::exit(0);
    } else if (w[0] == "-c" && w.size() >= 3) {
        v.file = w[2];
        int n = std::atoi(w[1].c_str());
        // The file is read afresh for each command, so edits to it show the next time.
        for (const Topic &t : read_topics(v.file))
            if (t.number == n) {
                show(t.title, t.body);
                return;
            }
        show("Topic " + w[1] + " not found", "The help file " + v.file + " has no such topic.\n");
    } else if (w[0] == "-i" && w.size() >= 2) {
        v.file = w[1];
        show("Contents", contents(read_topics(v.file)));
    } else if (w[0] == "-m" && w.size() >= 2 && w[1] == "search()") {
        // Without a file name the index is that of the file last opened.
        if (w.size() >= 3)
            v.file = w[2];
        show("Index", contents(read_topics(v.file)));
    } else if (w[0] == "-m" && w.size() >= 2 && w[1] == "helpon()") {
        show("Using Help", "Choose a topic from the Help menu of a tool; the viewer shows it here.\n");
    }
}

// Splits at white space with no quoting, so a file name in a command cannot hold blanks.
std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

void on_client_message(Widget, XtPointer, XEvent *event, Boolean *) {
    if (event->type != ClientMessage || event->xclient.message_type != v.atom)
        return;
    char key[21] = {};
    // The message carries 20 bytes holding the key as decimal text; the 21st byte of the zeroed
    // array ends it even when all are used.
    std::memcpy(key, event->xclient.data.b, 20);
    if (std::atoi(key) != v.key)
        return;
    std::vector<unsigned char> records = read_records();
    auto mine = static_cast<std::uint32_t>(XtWindow(v.shell));
    for (std::size_t i = 0; i + record_size <= records.size(); i += record_size) {
        const unsigned char *r = &records[i];
        // Viewers with the same key can run side by side, so the window has to match as well.
        if (read_int(r) == v.key &&
            static_cast<std::uint32_t>(read_int(r + window_offset)) == mine) {
            // Reads at most 1056 - 32 - 1 = 1023 characters, so a text without an end stays inside
            // its record.
            std::string command(reinterpret_cast<const char *>(r + command_offset),
                                strnlen(reinterpret_cast<const char *>(r + command_offset),
                                        record_size - command_offset - 1));
            run(split(command));
            return;
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // These options take a value, which must not end up among the command words. The scan runs
        // before Xt opens the display, because Xt removes the options it knows from argv.
        if ((a == "-d" || a == "-s" || a == "-display") && i + 1 < argc) {
            if (a == "-d")
                v.key = std::atoi(argv[i + 1]);
            ++i;
        } else {
            command.push_back(a);
        }
    }
    XtAppContext app;
    v.shell = XtVaOpenApplication(&app, "QX_helpview", nullptr, 0, &argc, argv, nullptr,
                                  applicationShellWidgetClass, XmNwidth, 420, XmNheight, 300,
                                  nullptr);
    v.dpy = XtDisplay(v.shell);
    v.atom = XInternAtom(v.dpy, atom_name, False);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, v.shell, nullptr);
    v.title = XtVaCreateManagedWidget("title", xmLabelWidgetClass, form, XmNtopAttachment,
                                      XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                      XmNrightAttachment, XmATTACH_FORM, XmNmarginHeight, 6,
                                      nullptr);
    // Lines wrap at the window's width, so there is no horizontal scroll bar.
    Arg args[5];
    XtSetArg(args[0], XmNeditMode, XmMULTI_LINE_EDIT);
    XtSetArg(args[1], XmNeditable, False);
    XtSetArg(args[2], XmNwordWrap, True);
    XtSetArg(args[3], XmNscrollHorizontal, False);
    XtSetArg(args[4], XmNcursorPositionVisible, False);
    v.text = XmCreateScrolledText(form, const_cast<char *>("text"), args, 5);
    // XmCreateScrolledText returns the text widget, but the form's child is the scrolled window
    // around it, so the attachments go on the parent.
    XtVaSetValues(XtParent(v.text), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, v.title,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM,
                  XmNbottomAttachment, XmATTACH_FORM, XmNleftOffset, 4, XmNrightOffset, 4,
                  XmNbottomOffset, 4, nullptr);
    XtManageChild(v.text);
    // Client messages have no event mask, so they are asked for with the nonmaskable flag. The
    // handler then sees other such events too and sorts them out itself.
    XtAddEventHandler(v.shell, NoEventMask, True, on_client_message, nullptr);
    XtRealizeWidget(v.shell);
    // The window exists only once the shell is realized, so the claim has to follow that. The
    // handler is already in place, and a message sent right after the claim waits in the queue for
    // the main loop.
    claim_record();
    run(command);
    XtAppMainLoop(app);
    return 0;
}
