// The main window's commands: each calls the application.
#include "mib_commands.h"

#include "gui_mis_viewer_app.h"

void DocAllCmd::doit() {
    if (state_) {
        app_->showAllDocuments();
    }
}

void DocMisCmd::doit() {
    // Both states act here: setting the check narrows the tree, and clearing it brings every
    // document back.
    if (state_) {
        app_->showSupportedMibs(nullptr);
    } else {
        app_->showAllDocuments();
    }
}

void SortAlphabetCmd::doit() {
    app_->doAlphabetSorting(state_);
}

void SortOidCmd::doit() {
    // This is SortAlphabetCmd's switch inverted: a set state passes false, so OID order means
    // alphabetic sorting is off.
    app_->doAlphabetSorting(!state_);
}

void AgentTraceCmd::doit() {
    app_->trace();
}

void DataViewerCmd::doit() {
    app_->newViewer();
}

void AddViewerCmd::doit() {
    app_->applyToViewer(intoNew_);
}

void ToNewViewerCmd::doit() {
    app_->prepareForNew();
}

void DefaultViewerCmd::doit() {
    deactivate();
    app_->setActiveViewer(this);
}
