// Stand-ins for the help-viewer client and the busy cursor, linked into the framework's tests
// only while the shared utilities are not built beside it. They answer as the real ones do
// when no help viewer is installed, and record the busy cursor's shells.
#include <string>

#include "guikit/app_seams.h"
#include "seam_record.h"

namespace {
std::string& lastMessage() {
    static std::string message;
    return message;
}
std::string& helpFile() {
    static std::string file;
    return file;
}
} // namespace

int XtHelp::initialize(Widget parent, XtHelpNotify*, XtHelpError*) {
    return parent ? 0 : -1;
}

int XtHelp::setHelpFile(const char* name) {
    helpFile() = name ? name : "";
    return 0;
}

int XtHelp::showHelpOnTopic(int) {
    lastMessage() = "Can't find help file " + (helpFile().empty() ? "(no file set)" : helpFile());
    return -1;
}

const char* XtHelp::getMessage() const {
    return lastMessage().c_str();
}

std::vector<std::pair<Widget, bool>>& seam_busy_calls() {
    static std::vector<std::pair<Widget, bool>> calls;
    return calls;
}

void set_busy_cursor(Widget w) {
    seam_busy_calls().emplace_back(w, true);
}
void reset_busy_cursor(Widget w) {
    seam_busy_calls().emplace_back(w, false);
}
