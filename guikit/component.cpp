// Components: widget ownership, the destroy handler, hints and default resources.
#include "guikit/component.h"

#include <X11/Xresource.h>

#include "guikit/widget_utils.h"

// Keeps an object and its widget from outliving each other badly: whichever goes first, the other
// is told. Deleting the component removes its destroy callback and then destroys the widget;
// destroying the widget from outside runs that callback, which clears the pointer. The same object
// feeds its hint to a status label on pointer entry and reads or installs X resources under its
// name.
BaseComponent::BaseComponent(const char* name) : name_(name ? name : "") {}

BaseComponent::~BaseComponent() {
    if (widget_ != nullptr) {
        XtDestroyWidget(widget_);
        widget_ = nullptr;
    }
}

void BaseComponent::manage() {
    if (widget_ != nullptr) {
        XtManageChild(widget_);
    }
}

void BaseComponent::unmanage() {
    if (widget_ != nullptr) {
        XtUnmanageChild(widget_);
    }
}

Component::Component(const char* name) : BaseComponent(name) {}

Component::~Component() {
    removeDestroyHandler();
}

void Component::removeDestroyHandler() {
    // Xt matches both the function and the client data. Left in place, the callback would run on
    // an object already being destroyed when the base destructor destroys the widget.
    if (widget_ != nullptr) {
        XtRemoveCallback(widget_, XtNdestroyCallback, widgetDestroyedCB, this);
    }
}

void Component::installDestroyHandler() {
    if (widget_ != nullptr) {
        XtAddCallback(widget_, XtNdestroyCallback, widgetDestroyedCB, this);
    }
}

void Component::widgetDestroyedCB(Widget, XtPointer clientData, XtPointer) {
    auto* self = static_cast<Component*>(clientData);
    // The hook runs while widget_ is still set. An override must not delete the component, since
    // the next line still writes to it.
    self->widgetDestroy();
    self->widget_ = nullptr;
}

void Component::setStatusBar(Widget label) {
    statusBar_ = label;
    // Xt merges a second registration of the same handler and client, so repeated calls
    // never stack handlers.
    if (widget_ != nullptr && label != nullptr && !message_.empty()) {
        XtAddEventHandler(widget_, EnterWindowMask, False, enterCB, this);
    }
}

void Component::setMessage(Widget label, const char* text) {
    message_ = text ? text : "";
    statusBar_ = label;
    if (widget_ != nullptr) {
        // The handler reads message_ on each entry, so a later text needs no new handler. Without
        // a widget only the text and label are kept.
        XtAddEventHandler(widget_, EnterWindowMask, False, enterCB, this);
    }
}

void Component::enterCB(Widget, XtPointer clientData, XEvent*, Boolean*) {
    auto* self = static_cast<Component*>(clientData);
    if (self->statusBar_ != nullptr) {
        widgetTitle(self->statusBar_, self->message_.c_str());
    }
}

void Component::getResources(Widget w, XtResource* resources, int count, Arg* args, int argCount) {
    // The offsets in the table count from this Component pointer, the same base that offsetOf()
    // uses.
    XtGetApplicationResources(w, this, resources, static_cast<Cardinal>(count), args,
                              static_cast<Cardinal>(argCount));
}

void Component::setDefaultResources(Widget w, const char** lines) {
    if (w == nullptr || lines == nullptr) {
        return;
    }
    XrmDatabase db = XrmGetStringDatabase("");
    if (db == nullptr) {
        return;
    }
    // For a component named "viewer", the line "background: gray" becomes "*viewer*background:
    // gray".
    for (const char** line = lines; *line != nullptr; ++line) {
        // Built as a string: a line of any length is installed whole.
        std::string spec = "*" + name_ + "*" + *line;
        XrmPutLineResource(&db, spec.c_str());
    }
    Display* display = XtDisplay(w);
    // The user's entries replace the defaults where both name the same resource.
    XrmMergeDatabases(XrmGetDatabase(display), &db);
    // The merge destroys the display's former database, so the merged one must take its place.
    // Widgets read their resources when created, so defaults have to be installed before the
    // widgets they are meant for.
    XrmSetDatabase(display, db);
}
