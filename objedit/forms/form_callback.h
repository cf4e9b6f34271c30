// A form's callback: the virtual member operation that holds the tool's logic, and the static
// trampoline of the same name that Xt calls with the form object as client data.
#pragma once

#include <X11/Intrinsic.h>

// NOLINTBEGIN(bugprone-macro-parentheses)
#define OE_FORM_CALLBACK(Class, name)                                                              \
    virtual void name(Widget, XtPointer);                                                          \
    static void name(Widget w, XtPointer client, XtPointer call) {                                 \
        static_cast<Class*>(client)->name(w, call);                                                \
    }
// NOLINTEND(bugprone-macro-parentheses)

// A widget as a resource value.
inline XtArgVal oe_w(Widget w) {
    return reinterpret_cast<XtArgVal>(w);
}
