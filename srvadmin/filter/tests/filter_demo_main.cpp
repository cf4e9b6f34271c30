// qx_srvadmin_filter_demo: the filter editor on its own, as the main window will open it, for
// the end-to-end test. It logs in to the MIS through the login window (the schema search asks
// the MIS's repository), shows a window "Filter Demo" with a discriminator text and a Create
// button that opens the editor on that text, and follows commands read from the pipe named by
// -cmd, each answered on standard output:
//   where NAME      the root position and size of the widget NAME ("at X Y W H")
//   node N          the same for the N-th node widget of the outline, in pre-order, and its label
//   entry COMBO I   the same for the I-th entry of a drop-down list's shown list
//   items COMBO     the entries of a drop-down list, tab-separated, and the selected one
//   shown NAME      "shown 1" when the shell of the widget NAME is mapped
//   sensitive NAME  "sensitive 0" or "sensitive 1"
//   focus NAME      "focus 1" when NAME holds the keyboard focus of its shell
//   drags           "drags STARTED LEFT": drags begun so far, and drag contexts and drop
//                   transfers not yet ended (a drop is over when LEFT is 0 again)
//   field NAME      the text of the text field NAME
//   text, filter    the discriminator text and the editor's printed text (newlines as \n)
//   quit
// The editor's OK fills the discriminator text.
// The management API first: Xlib defines Status as a macro.
#include "password_gui.h"

#include "cmis_filter_dialog.h"
#include "form_helpers.h"

#include "XtHelp.h"
#include "kits/outline.h"
#include "kits/spin_combo.h"
#include "xtpump/xtpump.h"

#include "evloop/evloop.h"

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/ComboBox.h>
#include <Xm/Display.h>
#include <Xm/DragC.h>
#include <Xm/DropTrans.h>
#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

Platform platform;
Widget shell = nullptr;
Widget discriminator = nullptr;
CMISFilterDialog* editor = nullptr;
int cmd_fd = -1;
std::string pending;
int drags_started = 0;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

void quit() {
    delete help;
    help = nullptr;
    XSync(XtDisplay(shell), False);
    say("bye");
    std::exit(0);
}

Widget find(const std::string& name) {
    if (name == "cf_dialog_shell" && editor)
        return editor->xd_rootwidget();
    return XtNameToWidget(shell, ("*" + name).c_str());
}

std::string geometry(Widget w) {
    if (!w || !XtIsRealized(w))
        return "none";
    Position x = 0, y = 0;
    XtTranslateCoords(w, 0, 0, &x, &y);
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    return std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
           std::to_string(height);
}

void preorder(Widget node, std::vector<Widget>& out) {
    out.push_back(node);
    for (Widget child : kits::outline_child_nodes(node))
        preorder(child, out);
}

// Motif makes each drag context and drop transfer a child of the display object and
// destroys it once the drop is over.
int drags_left() {
    Widget display = XmGetXmDisplay(XtDisplay(shell));
    WidgetList children = nullptr;
    Cardinal count = 0;
    if (display)
        XtVaGetValues(display, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    int left = 0;
    for (Cardinal i = 0; i < count; ++i) {
        Widget child = children[i];
        left += !child->core.being_destroyed && (XtIsSubclass(child, xmDragContextClass) ||
                                                 XtIsSubclass(child, xmDropTransferObjectClass));
    }
    return left;
}

std::vector<Widget> nodes() {
    std::vector<Widget> out;
    if (!editor || !editor->outline())
        return out;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(editor->outline(), XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i)
        if (!children[i]->core.being_destroyed && std::string(XtName(children[i])) == "cf_node" &&
            !kits::outline_parent_node(children[i]))
            preorder(children[i], out);
    return out;
}

void run_command(const std::string& line) {
    const std::size_t space = line.find(' ');
    const std::string cmd = line.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
    if (cmd == "where") {
        say("at " + geometry(find(arg)));
    } else if (cmd == "node") {
        const std::vector<Widget> all = nodes();
        const std::size_t n = static_cast<std::size_t>(std::atoi(arg.c_str()));
        if (n >= all.size()) {
            say("at none");
            return;
        }
        XmString label = nullptr;
        XtVaGetValues(all[n], XmNlabelString, &label, nullptr);
        say("at " + geometry(all[n]) + " " + escaped(srvfilter::text_of(label)));
    } else if (cmd == "nodes") {
        say("nodes " + std::to_string(nodes().size()));
    } else if (cmd == "entry") {
        const std::size_t sp = arg.find(' ');
        Widget combo = find(arg.substr(0, sp));
        Widget list = nullptr;
        if (combo)
            XtVaGetValues(combo, XmNlist, &list, nullptr);
        Position x = 0, y = 0;
        Dimension w = 0, h = 0;
        const int position = std::atoi(arg.substr(sp + 1).c_str()) + 1;
        Widget list_shell = list;
        while (list_shell && !XtIsShell(list_shell))
            list_shell = XtParent(list_shell);
        XWindowAttributes shown{};
        // Only a list that is popped up can be clicked.
        if (!list || !list_shell || !XtIsRealized(list_shell) ||
            !XGetWindowAttributes(XtDisplay(list), XtWindow(list_shell), &shown) ||
            shown.map_state != IsViewable || !XmListPosToBounds(list, position, &x, &y, &w, &h)) {
            say("at none");
            return;
        }
        XmListSetBottomPos(list, position);
        XmListPosToBounds(list, position, &x, &y, &w, &h);
        Position rx = 0, ry = 0;
        XtTranslateCoords(list, x, y, &rx, &ry);
        say("at " + std::to_string(rx) + " " + std::to_string(ry) + " " + std::to_string(w) + " " +
            std::to_string(h));
    } else if (cmd == "items") {
        Widget combo = find(arg);
        std::string all;
        for (const std::string& item : kits::combo_box_items(combo))
            all += (all.empty() ? "" : "\t") + item;
        say("items " + all + " selected " + kits::combo_box_selected(combo));
    } else if (cmd == "shown") {
        Widget w = find(arg);
        while (w && !XtIsShell(w))
            w = XtParent(w);
        XWindowAttributes a{};
        const bool shown = w && XtIsRealized(w) &&
                           XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) &&
                           a.map_state == IsViewable;
        say(std::string("shown ") + (shown ? "1" : "0"));
    } else if (cmd == "sensitive") {
        Widget w = find(arg);
        say(std::string("sensitive ") + (w && XtIsSensitive(w) ? "1" : "0"));
    } else if (cmd == "focus") {
        Widget w = find(arg);
        say(std::string("focus ") + (w && XmGetFocusWidget(w) == w ? "1" : "0"));
    } else if (cmd == "drags") {
        say("drags " + std::to_string(drags_started) + " " + std::to_string(drags_left()));
    } else if (cmd == "field") {
        Widget w = find(arg);
        char* text = w ? XmTextFieldGetString(w) : nullptr;
        say("field " + escaped(text ? text : ""));
        XtFree(text);
    } else if (cmd == "text") {
        char* text = XmTextGetString(discriminator);
        say("text " + escaped(text ? text : ""));
        XtFree(text);
    } else if (cmd == "message") {
        // What a message box says, to tell one refusal from another.
        Widget w = find(arg);
        XmString text = nullptr;
        if (w)
            XtVaGetValues(w, XmNmessageString, &text, nullptr);
        say("message " + escaped(text ? srvfilter::text_of(text) : ""));
        if (text)
            XmStringFree(text);
    } else if (cmd == "filter") {
        std::string text;
        editor->get_cmis_filter_text(text);
        say("filter " + escaped(text));
    } else if (cmd == "quit") {
        quit();
    }
}

void on_command(void*, void*) {
    char buf[256];
    ssize_t n = ::read(cmd_fd, buf, sizeof buf);
    if (n > 0) {
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string cmd = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            run_command(cmd);
        }
    }
    post_fd_read_callback(cmd_fd, on_command, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    int fd = -1;
    std::string host = "localhost", cmd_path;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "-fd")
            fd = std::atoi(argv[i + 1]);
        else if (a == "-host")
            host = argv[i + 1];
        else if (a == "-cmd")
            cmd_path = argv[i + 1];
    }
    fd = kp_launcher_fd(fd);
    XtAppContext app;
    int xargc = 1;
    shell = XtVaOpenApplication(&app, "QX_srvadmin", nullptr, 0, &xargc, argv, nullptr,
                                applicationShellWidgetClass, XmNtitle, "Filter Demo",
                                XmNallowShellResize, True, nullptr);
    set_app_context(app);
    XtVaSetValues(shell, XmNdeleteResponse, XmDO_NOTHING, nullptr);
    XmAddWMProtocolCallback(
        shell, XmInternAtom(XtDisplay(shell), "WM_DELETE_WINDOW", False),
        [](Widget, XtPointer, XtPointer) { quit(); }, nullptr);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell, XmNmarginWidth, 8,
                                          XmNmarginHeight, 8, nullptr);
    Widget create =
        XtVaCreateManagedWidget("sv_create_bt", xmPushButtonWidgetClass, form, XmNtopAttachment,
                                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    Arg text_args[] = {{XmNeditMode, XmMULTI_LINE_EDIT},
                       {XmNrows, 8},
                       {XmNcolumns, 40},
                       {XmNtopAttachment, XmATTACH_FORM},
                       {XmNleftAttachment, XmATTACH_FORM},
                       {XmNbottomAttachment, XmATTACH_FORM},
                       {XmNrightAttachment, XmATTACH_WIDGET},
                       {XmNrightWidget, reinterpret_cast<XtArgVal>(create)},
                       {XmNrightOffset, 8}};
    discriminator = XmCreateScrolledText(form, const_cast<char*>("sv_discriminator_text"),
                                         text_args, XtNumber(text_args));
    XtManageChild(discriminator);
    XtRealizeWidget(shell);

    {
        PasswordGui source(shell, app);
        if (!platform_connect_gui(platform, DataUnit(host), DataUnit("qx_srvadmin"), shell, app,
                                  5)) {
            say("login failed");
            return 0;
        }
    }
    say("connected");

    XtAddCallback(
        XmGetXmDisplay(XtDisplay(shell)), XmNdragStartCallback,
        [](Widget, XtPointer, XtPointer) { ++drags_started; }, nullptr);
    help = new XtHelp;
    help->initialize(shell, nullptr, nullptr);
    // As the main window holds it: made once, hidden and shown again; OK fills the field.
    editor = new CMISFilterDialog(shell, discriminator, &help);
    XtAddCallback(
        create, XmNactivateCallback,
        [](Widget, XtPointer, XtPointer) {
            char* text = XmTextGetString(discriminator);
            editor->manage(text);
            XtFree(text);
        },
        nullptr);
    XmString label = XmStringCreateLocalized(const_cast<char*>("Create"));
    XtVaSetValues(create, XmNlabelString, label, nullptr);
    XmStringFree(label);

    if (!cmd_path.empty()) {
        cmd_fd = ::open(cmd_path.c_str(), O_RDWR | O_CLOEXEC);
        if (cmd_fd >= 0)
            post_fd_read_callback(cmd_fd, on_command, nullptr);
    }
    kp_panel_response(fd, argv[0]);
    say("ready");
    XtAppMainLoop(app);
    return 0;
}
