// TopoTypeMenu: the topology types as the buttons of a Motif pulldown menu. Each button is
// labelled and named with its type's unique name; activating it calls the given Xt callback with
// that name (a NUL-terminated text the menu owns) as client data. The menu keeps the names, so
// it must live as long as its buttons.
#pragma once

#include "graphapi/qx_status.h"

// The Xt types as <X11/Intrinsic.h> declares them, without its macros (Xlib's Status would
// break the management API's headers included after this one).
typedef struct _WidgetRec* Widget;
typedef void* XtPointer;
typedef void (*XtCallbackProc)(Widget, XtPointer, XtPointer);

#include <list>
#include <string>
#include <vector>

class TopoTypeMenu {
public:
    // Reads the types from the topology library (initialized and connected) and creates the
    // buttons in `pulldown`. `cascade`, when given, is the cascade button that posts it; it gets
    // `title` as its label when `title` is given. `flags` is reserved (0).
    TopoTypeMenu(Widget pulldown, Widget cascade, XtCallbackProc callback, const char* title,
                 int flags);
    ~TopoTypeMenu() = default;
    TopoTypeMenu(const TopoTypeMenu&) = delete;
    TopoTypeMenu& operator=(const TopoTypeMenu&) = delete;

    // The outcome of reading the types; a failure leaves the pulldown empty.
    const QXStatus& status() const { return status_; }
    // The buttons, in the order the types came.
    const std::vector<Widget>& buttons() const { return buttons_; }

private:
    QXStatus status_;
    std::list<std::string> names_; // stable addresses: the buttons' client data
    std::vector<Widget> buttons_;
};
