// Saved table definitions on the windows' side: the viewer's Save Table Definition... writes
// its columns to a file, and the browser's Open Table... reads one into a new viewer, checking
// on the current device that each column's object is there.
#include "mib_viewer.h"

#include "data_sheet.h"
#include "gui_mis_viewer_app.h"
#include "mib_browser.h"
#include "mib_commands.h"
#include "mib_text.h"
#include "mibview_trace.h"
#include "saved_table.h"
#include "viewer_commands.h"

#include "guikit/XtHelp.h"
#include "guikit/application.h"
#include "guikit/dialog_manager.h"
#include "guikit/fchooser.h"
#include "vqa/platform.h"

#include <cstdlib>
#include <fstream>

namespace {

// Saves a viewer's table definition to a file and loads one into a new viewer, with the file
// chooser in front of both. Each command's doit gives the chooser a static callback and the
// command itself as its data; the callback takes the chosen name and passes it on by path. Loading
// runs through tabledef::read, which works on the application by calling the functions put into a
// Reader. A file that cannot be opened ends either direction with a traced dialog.
void postError(const std::string& text, const char* number) {
    mibview_trace_line(std::string("dialog ") + number);
    mibview_trace_line("error: " + text);
    theErrDialogManager_g->post(mibtext::wrapLines(text).c_str());
}

} // namespace

bool MibViewer::saveCannedDisplay(const char* path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        postError(tabledef::fill(kp_appMessage(260, "Could not open file %s."), path, ""), "260");
        return false;
    }
    // Kept only once the file has opened, so a failed save leaves the earlier path for the
    // overload without an argument.
    definitionFile = path;
    sheet->save(out);
    // Closed before the trace line, so that "saved" is written after the stream has been flushed.
    out.close();
    mibview_trace_line(std::string("saved ") + path);
    return true;
}

bool MibViewer::saveCannedDisplay() {
    std::ofstream out(definitionFile, std::ios::out | std::ios::trunc);
    if (!out) {
        postError(tabledef::fill(kp_appMessage(260, "Could not open file %s."), definitionFile, ""),
                  "260");
        return false;
    }
    sheet->save(out);
    return true;
}

// The leading :: picks the global function; without it the member would call itself without end.
void MibViewer::exit_app_cb(void* data) {
    ::exit_app_cb(data);
}

void ViewerSaveAsCmd::doit() {
    set_fchooser_title(const_cast<char*>(kp_appMessage(236, "Save File")));
    fchooser_addhelpdata(help);
    // The chooser keeps `this` for the callback, so the command must still exist when a file is
    // picked.
    fchooser_setup(SAVE_FILE, save, this);
}

int ViewerSaveAsCmd::save(void*, void* command) {
    // The chooser opened the file and closes it: the definition is written by name.
    char* name = fchooser_file_name();
    fchooser_unmanage();
    if (name != nullptr)
        static_cast<ViewerSaveAsCmd*>(command)->save(name);
    return 0;
}

void ViewerSaveAsCmd::save(char* fileName) {
    viewer_->saveCannedDisplay(fileName);
}

bool GUIMisViewerApp::validSyntax(const std::string& line) {
    return tabledef::validSyntax(line);
}

void GUIMisViewerApp::loadCannedDisplay(const char* path) {
    std::ifstream in(path);
    if (!in) {
        postError(tabledef::fill(kp_appMessage(260, "Could not open file%s."), path, ""), "260");
        return;
    }
    definitionFile = path;
    // Both members are set before reading starts, because newViewer and applyAttribute run from
    // inside it.
    openingDefinition = true;
    loadCannedDisplay(in);
}

void GUIMisViewerApp::loadCannedDisplay(std::istream& in) {
    tabledef::Reader reader;
    reader.newViewer = [this] { newViewer(); };
    reader.holds = [this](const std::string& parent) {
        Image image(DataUnit(mibtext::proxyAgentObjectName(misSystem, device) + parent), DataUnit(),
                    Platform::def_platform);
        if (image.boot() == 1 && image.exists())
            return true;
        // A failed look-up is an ordinary answer here, so its error is cleared and the result is
        // just false.
        image.reset_error();
        return false;
    };
    reader.addColumn = [this](const std::string& spec) { applyAttribute(spec.c_str()); };
    reader.syntaxError = [this] {
        postError(kp_appMessage(280, "Syntax Error in file"), "280");
        openingDefinition = false;
    };
    reader.unsupported = [](const std::string& text) { postError(text, "270"); };
    reader.unsupportedFormat = kp_appMessage(270, "Device \"%s\" does not support attribute %s");
    reader.device = device;
    bool opened = false;
    tabledef::read(in, reader, opened);
    // Covers a definition that ended before any viewer opened; a syntax error has already cleared
    // the flag in its own callback.
    if (!opened)
        openingDefinition = false;
}

void ViewerOpenCmd::doit() {
    set_fchooser_title(const_cast<char*>(kp_appMessage(235, "Load From File")));
    fchooser_addhelpdata(help);
    fchooser_setup(READ_FILE, load, this);
}

int ViewerOpenCmd::load(void*, void* command) {
    // The definition is read by name; the chooser closes the file it opened.
    char* name = fchooser_file_name();
    fchooser_unmanage();
    if (name != nullptr) {
        // Copied first, so the path no longer depends on the chooser's buffer while the load opens
        // viewers and dialogs.
        const std::string path = name;
        static_cast<ViewerOpenCmd*>(command)->app_->loadCannedDisplay(path.c_str());
    }
    return 0;
}
