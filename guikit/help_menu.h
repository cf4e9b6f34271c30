// The tools' standard Help menu: help-file topics shown in the help viewer, an optional entry
// that starts a web browser on the product's home page, the about box and an optional
// "How To" submenu of the tool's own topics.
#pragma once

#include <Xm/Xm.h>

#include <string>
#include <vector>

class XtHelp;

// Special topics of a menu node.
enum : int {
    HELP_INDEX = -1, // index search; also the topic of nodes that only hold children
    HELP_ON_HELP = -2,
    HELP_WWW = -3,
    HELP_ABOUT = -4,
};

// One node of a menu description; an empty label is a separator, a node with children a
// cascade. A node does not own the nodes its list points to.
class MenuNode {
public:
    MenuNode(const std::string &label, const char mnemonic, const int topic)
        : label(label), mnemonic(mnemonic), topic(topic) {}

    std::string label;
    char mnemonic;
    int topic;
    std::vector<MenuNode *> children;
};

// The home page used when QX_WWW_HOMEPAGE is not set.
extern const char *const kp_default_homepage;

// Builds the standard menu into `menuBar` as its help cascade. `help` is read only when an
// entry is chosen.
void create_help_menu(Widget menuBar, XtHelp **help, char withWebEntry,
                      const std::vector<MenuNode *> &howTo);
// The cascade button made for `node` under `parent`.
Widget build_help_menu(Widget parent, MenuNode *node, XtHelp **help);

void menu_help_cb(Widget w, XtPointer help, XtPointer call_data);
void launch_www_window(Widget w, XtPointer parent, XtPointer call_data);
void about_dialog_callback(Widget w, XtPointer parent, XtPointer call_data);
