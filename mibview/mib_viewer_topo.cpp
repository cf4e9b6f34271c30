// A topology node in a table viewer: one agent row per SNMP proxy agent among the node's
// managed objects, and the columns of the classes of the objects below them.
#include "mib_viewer.h"

#include "gui_mis_viewer_app.h"
#include "mib_browser.h"
#include "mib_drag.h"
#include "topo_node.h"

#include "guikit/widget_utils.h"

void MibViewer::addTopoNode(int id, const char* system) {
    std::string sys = system != nullptr ? system : "";
    if (sys.empty() && getApp() != nullptr) {
        sys = getApp()->getMisName();
    }
    setBusyCursor(baseWidget());
    std::vector<std::string> agents;
    std::vector<std::string> classes;
    std::vector<std::string> objects;
    // A failure has posted its dialog, whose OK ends the program; what was found is shown.
    mibview::TopoNode(id, sys.c_str()).getInfo(agents, classes, objects);
    for (const std::string& agent : agents) {
        addRow(agent);
    }
    if (theMibBrowser_g != nullptr) {
        theMibBrowser_g->loadClassList(classes, this);
    }
    resetBusyCursor(baseWidget());
}

// The browser's side of the hand-over, here so that the browser's own unit needs no viewer.
void MibBrowser::loadClassList(const std::vector<std::string>& classes, MibViewer* viewer) {
    for (const std::string& entry : classes) {
        // "\"document\":class"
        const std::size_t open = entry.find('"');
        const std::size_t close = open == std::string::npos ? open : entry.find('"', open + 1);
        const std::size_t colon = entry.find(':', close == std::string::npos ? 0 : close);
        if (close == std::string::npos || colon == std::string::npos) {
            continue;
        }
        const std::string document = entry.substr(open + 1, close - open - 1);
        const std::string className = entry.substr(colon + 1);
        if (document.find("VEZU") == std::string::npos) {
            continue;
        }
        DocRecord* doc = nullptr;
        for (DocRecord* d : documents()) {
            if (doc == nullptr && document.find(d->name) != std::string::npos) {
                doc = d;
            }
        }
        if (doc == nullptr) {
            continue;
        }
        selectDoc(doc, 0);
        MibClassRecord* record = findClassRecord(document, className);
        if (record == nullptr) {
            continue;
        }
        std::string item;
        formClassString(item, record, this);
        viewer->addColumns(item);
    }
}
