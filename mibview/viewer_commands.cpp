// The viewer's commands: each forwards to its viewer.
#include "viewer_commands.h"

#include "mib_viewer.h"

// Turns the running of a command into one call on the viewer it was built with, which must
// therefore outlive the command.
void DataQueryCmd::doit() {
    viewer_->query();
}

void DataSetCmd::doit() {
    viewer_->setMib();
}

void DataDeleteCmd::doit() {
    viewer_->deleteSelected();
}

void DataDeleteColumnCmd::doit() {
    viewer_->deleteAllColumns();
}

void DataDeleteRowCmd::doit() {
    viewer_->deleteAllRows();
}

void DataCollectionCmd::doit() {
    viewer_->setupCollection();
}

void ViewerStartPollCmd::doit() {
    viewer_->poll();
}

// The same call as for starting: the viewer, not the command, settles which way polling goes.
void ViewerStopPollCmd::doit() {
    viewer_->poll();
}

void UnselectViewerCmd::doit() {
    viewer_->unselectAll();
}

// Overrides the inherited doit, which would unselect.
void SelectViewerCmd::doit() {
    viewer_->selectAll();
}

void ViewerShiftCmd::doit() {
    viewer_->shift(direction_);
}

void ViewerAddRowCmd::doit() {
    viewer_->createRow();
}

void ViewerDelRowCmd::doit() {
    viewer_->deleteObject();
}

void ViewerCreateCmd::doit() {
    viewer_->createObjects();
}
