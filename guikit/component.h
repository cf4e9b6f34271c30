// BaseComponent and Component: an object that owns one widget (the root of a small widget
// tree) and has a name; Component adds the status-bar hint and the destroy handler.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

class BaseComponent {
public:
    explicit BaseComponent(const char* name);
    BaseComponent(const BaseComponent&) = delete;
    BaseComponent& operator=(const BaseComponent&) = delete;
    // Destroys the widget when it is still set.
    virtual ~BaseComponent();
    virtual void manage();
    virtual void unmanage();

    const char* getName() const { return name_.c_str(); }
    Widget baseWidget() const { return widget_; }

protected:
    void* unused_ = nullptr;
    std::string name_;
    Widget widget_ = nullptr;
};

class Component : public BaseComponent {
public:
    explicit Component(const char* name);
    ~Component() override;

    virtual void installDestroyHandler();
    // Called when the widget is destroyed from outside, before the component forgets it.
    virtual void widgetDestroy() {}
    virtual const char* getClassName() const { return "COMPONENT"; }

    // The hint of this component shows in label each time the pointer enters the widget; no
    // handler is installed while the message is empty.
    void setStatusBar(Widget label);
    // Sets the hint and its label; installs the entry handler even for an empty text.
    void setMessage(Widget label, const char* text);
    const std::string& getMessage() const { return message_; }
    Widget getStatusBar() const { return statusBar_; }

    // Reads application resources of w whose offsets are relative to this object.
    void getResources(Widget w, XtResource* resources, int count, Arg* args, int argCount);
    // Installs the lines (NULL-terminated) as "*<name>*<line>" below the user's resources.
    void setDefaultResources(Widget w, const char** lines);

    // The offset of a field of this object, for resource tables read with getResources.
    Cardinal offsetOf(const void* field) const {
        return static_cast<Cardinal>(static_cast<const char*>(field) -
                                     reinterpret_cast<const char*>(this));
    }

protected:
    void removeDestroyHandler();
    static void widgetDestroyedCB(Widget, XtPointer clientData, XtPointer);
    static void enterCB(Widget, XtPointer clientData, XEvent*, Boolean*);

    Widget statusBar_ = nullptr;
    std::string message_;
};
