// Application: the component that owns the top-level shell, initialises Xt, reads the
// application resources and runs the event loop; and the process-wide values of the framework.
#pragma once

#include <X11/Intrinsic.h>
#include <nl_types.h>

#include <vector>

#include "guikit/component.h"

// A main window of the program; the application deletes those still registered.
class MainWindow : public Component {
public:
    using Component::Component;
    ~MainWindow() override = default;
};

class Application : public Component {
public:
    explicit Application(const char* applicationClass);
    ~Application() override;

    const char* getClassName() const override { return "APPLICATION"; }
    // Ends the process with status 0.
    virtual void quit();
    // Runs the Xt main loop; does not return.
    virtual void handleEvents();
    virtual void initialize(int* argc, char** argv);
    // The program's start-up before its windows are built; false stops initialize there.
    virtual bool initAppSpecific(int* argc, char** argv) = 0;
    virtual Widget createWorkArea() = 0;

    // Asks "Are you sure to quit ?"; OK quits, Close continues.
    void postQuitMessage();
    static void contCB(void*) {}
    static void quitCB(void* app);
    int getDepth() const;
    void registerWindow(MainWindow* window);
    void unregisterWindow(MainWindow* window);

    Widget getShell() const { return shell_; }
    Display* getDisplay() const { return display_; }
    XtAppContext getAppContext() const { return appContext_; }
    // The "messageTable" resource: alternating keys and texts, NULL-terminated.
    const char* const* getMessageTable() const { return messageTable_; }

protected:
    std::vector<MainWindow*> windows_;
    Widget shell_ = nullptr;
    Display* display_ = nullptr;
    String* messageTable_ = nullptr;
    XtAppContext appContext_ = nullptr;
};

extern Application* theApplication_g;
// Parent of all popup windows and dialogs; set by the program.
extern Widget toplevelWidget_g;
extern Display* theDisplay_g;
extern Pixel colorBlack_g;
extern Pixel colorWhite_g;
// The open message catalogue ((nl_catd)-1 while none is open) and this program's set in it.
extern nl_catd theCatd_g;
// The same catalogue under the name the tools' own code reads it by.
extern nl_catd& catd;
extern int appsNumber_g;

// Text number of the program's set, or def when the catalogue lacks it.
const char* kp_appMessage(int number, const char* def);
