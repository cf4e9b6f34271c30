// The MIS connection of the browser's application object.
#include "gui_mis_app.h"

#include "mibview_trace.h"
#include "topo_drop.h"

#include "guikit/dialog_manager.h"
#include "guikit/password_gui.h"
#include "xtpump/xtpump.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>

#include "qxutil/tokenizer.h"

// Parses the command line, logs in to the MIS and ends the program when the connection is lost.
// initAppSpecific fills the toolkit globals, then cmdLine, since getFlag and getFlagValue find
// nothing before the options are parsed, and only then connects. After the login it registers
// disconnectCB with this object as client data; a disconnect posts a dialog whose callback,
// connectFailCB, quits the application.
GUIMisApp::GUIMisApp(const char* name) : Application(name), platform(DataUnit("QX"), DataUnit()) {}

GUIMisApp::~GUIMisApp() = default;

const FlagName* GUIMisApp::getFlag(const char* option) const {
    if (!cmdLine) {
        return nullptr;
    }
    for (const auto& f : cmdLine->flags) {
        const char* typed = f->getName();
        // Only as many characters as were typed are compared, so "-ho" matches "-host" but not
        // "-help".
        if (std::strncmp(option, typed, std::strlen(typed)) == 0) {
            return f.get();
        }
    }
    return nullptr;
}

const char* GUIMisApp::getFlagValue(const char* option) {
    const FlagName* f = getFlag(option);
    if (f == nullptr) {
        return nullptr;
    }
    // usage() does not return, so getValue(0) is reached only when there is a value.
    if (f->isNull()) {
        usage();
    }
    return f->getValue(0);
}

bool GUIMisApp::initAppSpecific(int* argc, char** argv) {
    set_app_context(appContext_);
    theDisplay_g = display_;
    colorBlack_g = BlackPixel(display_, 0);
    colorWhite_g = WhitePixel(display_, 0);
    toplevelWidget_g = shell_;
    appsNumber_g = 9;

    std::string host = "localhost";
    if (const char* server = std::getenv("QX_SERVER")) {
        host = server;
    }
    cmdLine = std::make_unique<ParseCmdLine>(*argc, argv);
    if (getFlag("-help") != nullptr) {
        usage();
    }
    if (const char* h = getFlagValue("-host")) {
        host = h;
    }

    {
        PasswordGui source(shell_, appContext_);
        if (!platform_connect_gui(platform, DataUnit(host), DataUnit("qx_mibview"), shell_,
                                  appContext_, 5)) {
            // When the login returns false the program ends here with status 0; the code below can
            // count on a connected platform.
            std::exit(0);
        }
    }

    // "/systemId=name:" and the host name in double quotes: the second piece.
    Tokenizer t(platform.get_prop(DataUnit("PLATFORM_OBJNAME")).str());
    t.next(":\n");
    misName = t.next(":\n");
    connected = true;
    platform.when(DataUnit(Platform::DISCONNECTED), disconnectCB, this);
    init_topo(platform);
    mibview_trace_line("connected: " + misName);
    return connected;
}

void GUIMisApp::disconnectCB(void* clientData, void*) {
    mibview_trace_line("dialog 401");
    theErrDialogManager_g->post(kp_appMessage(401, "Platform has disconnected!"), clientData,
                                connectFailCB);
}

void GUIMisApp::connectFailCB(void* app) {
    if (app != nullptr) {
        static_cast<GUIMisApp*>(app)->quit();
    }
}
