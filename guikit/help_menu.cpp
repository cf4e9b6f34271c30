// The Help menu from its node tree.
#include "help_menu.h"

#include "AppsDialogBox.h"
#include "XtHelp.h"
#include "kp_messages.h"
#include "kp_version.h"

#include <Xm/CascadeBG.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/Separator.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// Describes the Help menu as a tree of nodes, turns that tree into Motif widgets and answers the
// chosen entries. create_help_menu lists the standard entries and hands the root to
// build_help_menu, which calls itself for each node that has children. The topic number travels
// from node to widget in XmNuserData, so the nodes are needed only during the build. The XtHelp
// pointer is looked up at click time through its address, which must therefore stay valid as long
// as the menu does.
const char *const kp_default_homepage = "https://support.lumarin.example/qx/";

namespace {

constexpr const char *help_file = "qx_manual.hlp";

struct Entry {
    int message;
    const char *text;
    char mnemonic;
    int topic;
};

// Owns the nodes of the standard menu while it is built.
class Tree {
public:
    // Each node has its own allocation, so the pointers handed out stay valid when the vector
    // grows and moves its elements.
    MenuNode *node(const Entry &e) {
        nodes_.push_back(std::make_unique<MenuNode>(kp_message(e.message, e.text), e.mnemonic,
                                                    e.topic));
        return nodes_.back().get();
    }
    MenuNode *separator() {
        nodes_.push_back(std::make_unique<MenuNode>("", 0, 0));
        return nodes_.back().get();
    }

private:
    std::vector<std::unique_ptr<MenuNode>> nodes_;
};

// An error box that lives until the user closes it or its parent goes.
class OwnedErrorBox final : public ErrDialogBox {
public:
    OwnedErrorBox(Widget parent, char *message) : ErrDialogBox(parent, message) {
        add_callback(OK_BUTTON, &OwnedErrorBox::closed, this);
        add_callback(4, &OwnedErrorBox::closed, this);
        // Covers the case where the parent is destroyed first: the box goes with it and gone()
        // deletes this object.
        XtAddCallback(box_, XmNdestroyCallback, &OwnedErrorBox::gone, this);
    }
    ~OwnedErrorBox() {
        // When gone() runs the delete, box_ is already null and nothing is removed; in a delete
        // while the widget lives, this keeps Xt from calling back into freed memory.
        if (box_ != nullptr)
            XtRemoveCallback(box_, XmNdestroyCallback, &OwnedErrorBox::gone, this);
    }
    OwnedErrorBox(const OwnedErrorBox &) = delete;
    OwnedErrorBox &operator=(const OwnedErrorBox &) = delete;

private:
    // The object goes with its widget, which Xt destroys once the callbacks have run.
    static void closed(Widget, XtPointer self, XtPointer) {
        auto *box = static_cast<OwnedErrorBox *>(self);
        // Destroying the dialog shell takes the message box with it, which fires gone() and so
        // frees the object.
        if (box->box_ != nullptr)
            XtDestroyWidget(XtParent(box->box_));
    }
    static void gone(Widget, XtPointer self, XtPointer) {
        auto *box = static_cast<OwnedErrorBox *>(self);
        // Must be cleared before the delete, because the destructor uses it to tell whether the
        // widget is still there.
        box->box_ = nullptr;
        delete box;
    }
};

// The pointer is not kept: the box deletes itself through its destroy callback.
void error_box(Widget parent, int number, const char *text) {
    auto *box = new OwnedErrorBox(parent, const_cast<char *>(kp_message(number, text)));
    box->manage();
}

} // namespace

void create_help_menu(Widget menuBar, XtHelp **help, char withWebEntry,
                      const std::vector<MenuNode *> &howTo) {
    // Frees all nodes made here on return, after the widgets have taken over labels and topics.
    // The howTo nodes stay the caller's and must live until this function returns.
    Tree tree;
    MenuNode *root = tree.node({545, "Help", 'H', HELP_INDEX});
    auto add = [&](const Entry &e) {
        MenuNode *n = tree.node(e);
        root->children.push_back(n);
        return n;
    };
    add({530, "Using Help", 'U', HELP_ON_HELP});
    root->children.push_back(tree.separator());
    MenuNode *using_lsk = add({531, "Using LSK", 'S', HELP_INDEX});
    // These go straight to using_lsk; add() would put them on the top level of the menu.
    for (const Entry &e : {Entry{532, "Overview", 'O', 3590}, Entry{533, "Windows and Dialogs", 'W', 20},
                           Entry{534, "Menus", 'M', 3800}, Entry{535, "Keyboard Commands", 'K', 7960},
                           Entry{536, "Related Publications", 'R', 3630}})
        using_lsk->children.push_back(tree.node(e));
    add({537, "Contents", 'C', 10});
    // Without children the node would become a push button for HELP_INDEX instead of a submenu, so
    // an empty list adds nothing.
    if (!howTo.empty()) {
        MenuNode *how = add({538, "How To", 'H', HELP_INDEX});
        how->children = howTo;
    }
    add({539, "Keyboard Commands", 'K', 7960});
    add({540, "Glossary", 'G', 3810});
    add({541, "Index...", 'I', HELP_INDEX});
    add({542, "Support", 'u', 3610});
    root->children.push_back(tree.separator());
    if (withWebEntry != 0)
        add({543, "Connect to Brannock", 'o', HELP_WWW});
    root->children.push_back(tree.separator());
    add({544, "About LSK...", 'A', HELP_ABOUT});

    Widget cascade = build_help_menu(menuBar, root, help);
    // Motif sets the cascade named here apart at the far end of the menu bar.
    XtVaSetValues(menuBar, XmNmenuHelpWidget, cascade, nullptr);
}

// Makes a pulldown and the cascade button that opens it, then fills the pulldown from the node's
// children. In a nested call the parent is the pulldown of the level above.
Widget build_help_menu(Widget parent, MenuNode *node, XtHelp **help) {
    Widget pulldown = XmCreatePulldownMenu(parent, const_cast<char *>("_pulldown"), nullptr, 0);
    XmString label = XmStringCreateLocalized(const_cast<char *>(node->label.c_str()));
    Widget cascade = XtVaCreateManagedWidget(node->label.c_str(), xmCascadeButtonGadgetClass,
                                             parent, XmNlabelString, label, XmNsubMenuId,
                                             pulldown, XmNmnemonic,
                                             static_cast<KeySym>(node->mnemonic), nullptr);
    XmStringFree(label);
    for (MenuNode *child : node->children) {
        Widget made = nullptr;
        // The order of the tests decides the kind of widget: children make a cascade even if the
        // label is empty, and only a childless node without a label becomes a separator.
        if (!child->children.empty()) {
            made = build_help_menu(pulldown, child, help);
        } else if (!child->label.empty()) {
            // The topic is stored by value, widened to long so that negative topics survive the
            // trip: HELP_ON_HELP goes in as -2 and menu_help_cb reads -2 back.
            made = XtVaCreateManagedWidget(child->label.c_str(), xmPushButtonWidgetClass,
                                           pulldown, XmNuserData,
                                           reinterpret_cast<XtPointer>(
                                               static_cast<long>(child->topic)),
                                           nullptr);
            // These two callbacks need a widget to hang their dialogs on, so their client data is
            // the parent; menu_help_cb gets the address of the help pointer.
            if (child->topic == HELP_ABOUT)
                XtAddCallback(made, XmNactivateCallback, about_dialog_callback, parent);
            else if (child->topic == HELP_WWW)
                XtAddCallback(made, XmNactivateCallback, launch_www_window, parent);
            else
                XtAddCallback(made, XmNactivateCallback, menu_help_cb, help);
        } else {
            made = XtVaCreateManagedWidget("_sep", xmSeparatorWidgetClass, pulldown, nullptr);
        }
        if (child->mnemonic != 0 && !child->label.empty())
            XtVaSetValues(made, XmNmnemonic, static_cast<KeySym>(child->mnemonic), nullptr);
    }
    return cascade;
}

void menu_help_cb(Widget w, XtPointer client, XtPointer) {
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    int topic = static_cast<int>(reinterpret_cast<long>(data));
    auto **help = static_cast<XtHelp **>(client);
    XtHelp *client_help = help != nullptr ? *help : nullptr;
    const char *format = kp_format_message(502, "showHelpOnTopic failed: %s\n");
    // Both a null address and a null pointer behind it end here, with a message on stderr and no
    // dialog.
    if (client_help == nullptr) {
        std::fprintf(stderr, format, "no help client");
        return;
    }
    client_help->setHelpFile(help_file);
    if (client_help->showHelpOnTopic(topic) == -1) {
        const char *m = client_help->getMessage();
        std::fprintf(stderr, format, m != nullptr ? m : "");
    }
}

void launch_www_window(Widget, XtPointer client, XtPointer) {
    auto parent = static_cast<Widget>(client);
    const char *browser = std::getenv("QX_WWW_BROWSER");
    // An empty value is treated like an unset one.
    if (browser == nullptr || *browser == '\0') {
        error_box(parent, 510, "Please specify a WWW browser using QX_WWW_BROWSER environment "
                               "variable");
        return;
    }
    const char *home = std::getenv("QX_WWW_HOMEPAGE");
    if (home == nullptr)
        home = kp_default_homepage;
    // Everything the child needs is ready before the fork.
    std::string program = browser, page = home;
    // No shell is involved, so the variable's whole value is one program name: "browser -new"
    // would be looked up as a file of that name.
    char *argv[] = {program.data(), page.data(), nullptr};
    pid_t child = fork();
    if (child < 0) {
        error_box(parent, 511, "Failed to fork a process");
        return;
    }
    if (child == 0) {
        // The browser runs in a grandchild, so that the tool never waits for it and no
        // zombie is left behind when it ends.
        if (fork() == 0) {
            // A session of its own detaches the browser from the tool's terminal and process
            // group.
            setsid();
            execvp(argv[0], argv);
        }
        // Reached by the middle process and by a grandchild whose execvp failed. _exit skips the
        // exit handlers and stdio buffers copied from the tool.
        _exit(0);
    }
    int status = 0;
    // The middle process exits right after its own fork, so this wait is short; a signal merely
    // restarts it.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void about_dialog_callback(Widget, XtPointer client, XtPointer) {
    auto parent = static_cast<Widget>(client);
    Widget about = XmCreateMessageDialog(parent, const_cast<char *>("about"), nullptr, 0);
    // The version comes from the one place that the login window's title takes it from too.
    const char *format = kp_format_message(550, "Lumarin QX\nVersion %s\n\n"
                                                "Network management platform.\n"
                                                "All rights reserved.");
    // The first call only measures. With the default text and a three-character version it gives
    // 73, and the second call gets 74 bytes to fit the terminator; a negative result leaves the
    // text empty.
    const int length = std::snprintf(nullptr, 0, format, kp_product_version);
    std::string about_text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        std::snprintf(about_text.data(), about_text.size() + 1, format, kp_product_version);
    // This constructor turns each newline into a line break of the compound string.
    XmString text = XmStringCreateLtoR(about_text.data(),
                                       const_cast<char *>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(about, XmNmessageString, text, nullptr);
    XmStringFree(text);
    // The title belongs to the dialog shell, the parent of the message box.
    XtVaSetValues(XtParent(about), XmNtitle, kp_message(555, "About Lumarin QX"), nullptr);
    XtUnmanageChild(XmMessageBoxGetChild(about, XmDIALOG_CANCEL_BUTTON));
    XtUnmanageChild(XmMessageBoxGetChild(about, XmDIALOG_HELP_BUTTON));
    XtManageChild(about);
    XtPopup(XtParent(about), XtGrabNone);
}
