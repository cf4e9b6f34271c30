// The application object: Xt start-up, the message-table resource and the main loop.
#include "guikit/application.h"

#include <X11/StringDefs.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guikit/dialog_manager.h"

// Brings up Xt, creates the top-level shell and runs the event loop, with hooks through which a
// derived class does its own start-up and builds its windows. initialize must run before
// handleEvents, as it creates the context and shell. The globals here are shared across the
// framework; the constructor publishes the object in theApplication_g and the destructor withdraws
// it. Registered windows belong to the application and are deleted with it.
Application* theApplication_g = nullptr;
Widget toplevelWidget_g = nullptr;
Display* theDisplay_g = nullptr;
Pixel colorBlack_g = 0;
Pixel colorWhite_g = 0;
nl_catd theCatd_g = reinterpret_cast<nl_catd>(-1);
nl_catd& catd = theCatd_g;
int appsNumber_g = 0;

// With no catalogue open, catgets is not called at all. The result may be def itself, so def must
// live as long as the returned pointer is used.
const char* kp_appMessage(int number, const char* def) {
    if (theCatd_g == reinterpret_cast<nl_catd>(-1)) {
        return def;
    }
    return catgets(theCatd_g, appsNumber_g, number, def);
}

namespace {

// Xt has no converter from a string to a string table: the resource's lines become the
// table's entries (alternating keys and texts); an empty string gives an empty table.
Boolean cvtStringToStringTable(Display* display, XrmValue*, Cardinal*, XrmValue* from, XrmValue* to,
                               XtPointer*) {
    static String* result;
    const char* text = static_cast<const char*>(static_cast<void*>(from->addr));
    std::vector<std::string> lines;
    if (text != nullptr) {
        std::string all(text);
        size_t start = 0;
        // "a\n\nb" gives three entries, the middle one empty, while a newline at the very end adds
        // no entry.
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) {
                end = all.size();
            }
            lines.push_back(all.substr(start, end - start));
            start = end + 1;
        }
    }
    auto* table = reinterpret_cast<String*>(
        XtMalloc(static_cast<Cardinal>(sizeof(String) * (lines.size() + 1))));
    for (size_t i = 0; i < lines.size(); ++i) {
        table[i] = XtNewString(lines[i].c_str());
    }
    table[lines.size()] = nullptr;
    if (to->addr != nullptr) {
        // Xt's converter protocol: when the caller's space is too small, report the size needed
        // and fail.
        if (to->size < sizeof(String*)) {
            to->size = sizeof(String*);
            return False;
        }
        *reinterpret_cast<String**>(to->addr) = table;
    } else {
        // The caller gave no space, so it gets the address of static storage, which the next such
        // conversion overwrites.
        result = table;
        to->addr = reinterpret_cast<XPointer>(&result);
    }
    to->size = sizeof(String*);
    (void)display;
    return True;
}

} // namespace

Application::Application(const char* applicationClass) : Component(applicationClass) {
    theApplication_g = this;
}

Application::~Application() {
    std::vector<MainWindow*> windows;
    // The list is emptied before the deletes, so an unregisterWindow call made while a window is
    // destroyed cannot alter the vector being walked.
    windows.swap(windows_);
    for (MainWindow* w : windows) {
        delete w;
    }
    if (theApplication_g == this) {
        theApplication_g = nullptr;
    }
}

void Application::initialize(int* argc, char** argv) {
    // Must precede XtAppInitialize, which opens the display and calls the language procedure.
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    shell_ =
        XtAppInitialize(&appContext_, name_.c_str(), nullptr, 0, argc, argv, nullptr, nullptr, 0);
    widget_ = shell_;
    display_ = XtDisplay(shell_);
    // Registered before getResources, which needs it to turn the resource's string into a table.
    // The default "" yields a table holding only the final null.
    XtAppSetTypeConverter(appContext_, XtRString, XtRStringTable, cvtStringToStringTable, nullptr,
                          0, XtCacheNone, nullptr);

    XtResource resources[] = {
        {const_cast<char*>("messageTable"), const_cast<char*>("MessageTable"),
         const_cast<char*>(XtRStringTable), sizeof(String*), offsetOf(&messageTable_),
         const_cast<char*>(XtRString), const_cast<char*>("")},
    };
    getResources(shell_, resources, 1, nullptr, 0);
    installDestroyHandler();

    // On false the shell stays unrealized and nothing is returned to tell the caller.
    if (!initAppSpecific(argc, argv)) {
        return;
    }
    createWorkArea();
    // Realized last, so the shell takes its size from the work area already built.
    XtRealizeWidget(shell_);
}

void Application::handleEvents() {
    XtAppMainLoop(appContext_);
}

// exit runs static destructors but does not unwind the stack, so an Application held in a local
// variable is not destroyed.
void Application::quit() {
    std::exit(0);
}

// The dialog hands back the pointer given by postQuitMessage; the call is virtual, so a derived
// quit takes effect.
void Application::quitCB(void* app) {
    if (app != nullptr) {
        static_cast<Application*>(app)->quit();
    }
}

void Application::postQuitMessage() {
    theQuestDialogManager_g->post("Are you sure to quit ?", this, quitCB, nullptr, nullptr);
}

int Application::getDepth() const {
    return display_ ? DefaultDepth(display_, 0) : 0;
}

// Register a window once only, because the destructor deletes every entry.
void Application::registerWindow(MainWindow* window) {
    if (window != nullptr) {
        windows_.push_back(window);
    }
}

// A window deleted elsewhere must be taken out first; an unknown one is ignored.
void Application::unregisterWindow(MainWindow* window) {
    auto it = std::find(windows_.begin(), windows_.end(), window);
    if (it != windows_.end()) {
        windows_.erase(it);
    }
}
