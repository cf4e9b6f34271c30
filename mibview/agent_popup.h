// AgentPopup: a table viewer's "Add Device" dialog: a device and a read community, turned into
// the proxy agent's name and handed to the viewer as a new agent row.
#pragma once

#include "guikit/popup_manager.h"

#include <string>

class MibViewer;

class AgentPopup : public PopupManager {
public:
    AgentPopup(const char* title, MibViewer* viewer, XtHelp* help, int helpTopic);
    ~AgentPopup() override;
    const char* getClassName() const override { return "AgentPopup"; }

    Widget buildArea() override;
    // Places the dialog near the middle of the viewer's window and shows it.
    void manage() override;
    // Adds the device typed so far; the device field is emptied, the community kept.
    void apply() override;
    static void newhostCB(Widget, XtPointer popup, XtPointer);

    // The read community assumed when none is given (the browser's resource).
    static const std::string& defaultCommunity();

private:
    MibViewer* viewer_;
    Widget device_ = nullptr;
    Widget community_ = nullptr;
};
