// qx_mibview, the SNMP MIB browser: the program's entry.
#include "gui_mis_viewer_app.h"
#include "mibview_trace.h"

#include "guikit/password_gui.h"

#include <cstdlib>

int main(int argc, char** argv) {
    mibview_trace_from_environment();
    auto* app = new GUIMisViewerApp("QX_mibview");
    app->initialize(&argc, argv);
    if (app->connected) {
        app->getMisInfo();
    } else {
        // A topology node that could not be read: its dialog, posted before the window came
        // up, must not stay hidden behind it.
        app->raiseErrorDialog();
    }
    if (const FlagName* fd = app->getFlag("-fd"); fd != nullptr && !fd->isNull()) {
        kp_panel_response(std::atoi(fd->getValue(0)), argv[0]);
    }
    app->handleEvents();
    return 0;
}
