// The table viewer: its window parts, its columns and rows, the lookups of its row entries and
// the states of its commands.
#include "mib_viewer.h"

#include "data_sheet.h"
#include "gui_mis_viewer_app.h"
#include "mib_text.h"
#include "mib_viewer_popup.h"
#include "mibview_trace.h"
#include "viewer_commands.h"
#include "viewer_icons.h"

#include "guikit/XtHelp.h"
#include "guikit/application.h"
#include "guikit/busy_cursor.h"
#include "guikit/cmd_interface.h"
#include "guikit/dialog_manager.h"
#include "guikit/help_menu.h"
#include "guikit/menu_bar.h"
#include "guikit/popup_manager.h"
#include "guikit/widget_utils.h"

#include <X11/xpm.h>
#include <Xbae/Matrix.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Separator.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Shared by all viewers: the first one fills it and later ones take the pixmaps as they are,
// including the background colour the first one gave them.
std::vector<Pixmap> MibViewer::iconBtnPixmap_i;
int MibViewer::instanceId_i = 0;

namespace {

const char* msg(int number, const char* text) {
    return kp_appMessage(number, text);
}

// The number is traced before the dialog is posted, so the trace shows which message came up
// whatever its translated text is.
void postNumbered(int number, const char* text) {
    mibview_trace_line("dialog " + std::to_string(number));
    theErrDialogManager_g->post(msg(number, text));
}

// The fields between separators, empty ones kept (a trailing empty field is not one).
std::vector<std::string> fields(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::string field;
    for (char c : text) {
        if (c == separator) {
            out.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.empty()) {
        out.push_back(field);
    }
    return out;
}

} // namespace

// Builds the window from the top down: form, commands, menus, drop site with tool row, sheet,
// status line. The order follows the pointers: menus and buttons take commands, commands take
// popups, and the parts further down attach to widgets above them. The device's first row comes
// last because addRow needs all of it.
MibViewer::MibViewer(Widget parent, const char* name, MibViewerPopup* window)
    : Component(name), window(window) {
    XtResource resources[] = {
        {const_cast<char*>("color0"), const_cast<char*>("Color0"), XtRPixel, sizeof(Pixel),
         offsetOf(&colors[0]), XtRString, const_cast<char*>("grey50")},
        {const_cast<char*>("color1"), const_cast<char*>("Color1"), XtRPixel, sizeof(Pixel),
         offsetOf(&colors[1]), XtRString, const_cast<char*>("grey60")},
        {const_cast<char*>("color2"), const_cast<char*>("Color2"), XtRPixel, sizeof(Pixel),
         offsetOf(&colors[2]), XtRString, const_cast<char*>("grey70")},
        {const_cast<char*>("color3"), const_cast<char*>("Color3"), XtRPixel, sizeof(Pixel),
         offsetOf(&colors[3]), XtRString, const_cast<char*>("grey80")},
        {const_cast<char*>("color4"), const_cast<char*>("Color4"), XtRPixel, sizeof(Pixel),
         offsetOf(&colors[4]), XtRString, const_cast<char*>("white")},
    };
    // Fills the five colours through their offsets. It reads from the parent because the viewer's
    // own form does not exist yet.
    getResources(parent, resources, XtNumber(resources), nullptr, 0);

    // The parent's background is taken once and given to the form, the drop site, the hint and the
    // icons, so that they look like one surface.
    Pixel background = 0;
    XtVaGetValues(parent, XmNbackground, &background, nullptr);
    widget_ = XtVaCreateManagedWidget(name, xmFormWidgetClass, parent, XmNresizePolicy,
                                      XmRESIZE_NONE, XmNbackground, background, nullptr);
    installDestroyHandler();

    if (iconBtnPixmap_i.empty()) {
        Display* display = XtDisplay(parent);
        const Window root = RootWindowOfScreen(XtScreen(parent));
        for (const char** picture : viewer_icons::pictures) {
            Pixmap pixmap = 0;
            Pixmap mask = 0;
            if (XpmCreatePixmapFromData(display, root, const_cast<char**>(picture), &pixmap, &mask,
                                        nullptr) != XpmSuccess) {
                // A picture that cannot be made still takes its place in the list. The tool row
                // finds its pictures by position, and a skipped one would shift those after it.
                pixmap = XmUNSPECIFIED_PIXMAP;
            } else {
                convertPixmap(pixmap, 24, background);
            }
            // The mask is not used further, so it is given back to the server whether or not the
            // picture was made.
            if (mask != 0) {
                XFreePixmap(display, mask);
            }
            iconBtnPixmap_i.push_back(pixmap);
        }
    }
    // Structure events also report moves and size changes, so mapCB can be called many times;
    // firstMap lets it act once.
    XtAddEventHandler(widget_, StructureNotifyMask, False, &MibViewer::mapCB, this);

    // The commands and the menus.
    menuBar = std::make_unique<MenuBar>(widget_, "viewerMenu");
    getCmd = std::make_unique<DataQueryCmd>(msg(200, "Get"), 0, this);
    setCmd = std::make_unique<DataSetCmd>(msg(201, "Set"), 0, this);
    removeCmd = std::make_unique<DataDeleteCmd>(msg(202, "Remove"), 1, this);
    removeColumnCmd = std::make_unique<DataDeleteColumnCmd>(msg(203, "RemoveColumn"), 1, this);
    removeRowCmd = std::make_unique<DataDeleteRowCmd>(msg(204, "RemoveRow"), 1, this);
    saveAsCmd = std::make_unique<ViewerSaveAsCmd>(msg(209, "menuSaveAs"), 1, this);
    printCmd = std::make_unique<ViewerPrintCmd>(msg(205, "menuPrint"), 1, this);
    cancelCmd = std::make_unique<ViewerQuitCmd>(msg(206, "menuCancel"), 1, window);
    separatorCmd = std::make_unique<EmptyCmd>("dummy", 1);
    selectAllCmd = std::make_unique<SelectViewerCmd>(msg(209, "Select"), 1, this);
    unselectAllCmd = std::make_unique<UnselectViewerCmd>(msg(210, "UnSelect"), 1, this);
    // Made before addDeviceCmd, which takes the plain pointer to it; pollPopup and pollSetupCmd
    // below follow the same order.
    agentPopup = makeAgentPopup();
    addDeviceCmd = std::make_unique<PostCmd>(msg(212, "Addagent"), 1, agentPopup.get());
    // The order is fixed by use: the position becomes the ViewerShift value of the command,
    // selectRow and selectColumnCB index moveCmds with those values, and the tool row takes
    // picture i and picture 4 + i for button i.
    const char* shiftNames[4][2] = {
        {"222", "shiftleft"}, {"223", "shiftright"}, {"224", "shiftdown"}, {"225", "shiftup"}};
    for (int i = 0; i < 4; ++i) {
        moveCmds.push_back(
            std::make_unique<ViewerShiftCmd>(msg(std::atoi(shiftNames[i][0]), shiftNames[i][1]), 0,
                                             this, static_cast<ViewerShift>(i)));
    }
    pollPopup = makePollPopup();
    pollSetupCmd = std::make_unique<PostCmd>(msg(213, "PollSetup"), 1, pollPopup.get());
    collectionCmd = std::make_unique<DataCollectionCmd>(msg(280, "Data Collection..."), 0, this);
    addEntryCmd = std::make_unique<ViewerAddRowCmd>(msg(214, "addEntry"), 0, this);
    delEntryCmd = std::make_unique<ViewerDelRowCmd>(msg(215, "delEntry"), 0, this);
    createCmd = std::make_unique<ViewerCreateCmd>(msg(216, "create"), 0, this);
    startPollCmd = std::make_unique<ViewerStartPollCmd>(msg(220, "Start"), 0, this);
    stopPollCmd = std::make_unique<ViewerStopPollCmd>(msg(221, "Stop"), 0, this);

    {
        // The item list lives for this block, while the commands it points to belong to the viewer
        // and last as long as the menu. The one separator command serves each menu that needs a
        // line.
        MenuItemList file;
        file.addItem(saveAsCmd.get(), PUSH_ITEM);
        file.addItem(printCmd.get(), PUSH_ITEM);
        file.addItem(separatorCmd.get(), SEPARATOR_ITEM);
        file.addItem(cancelCmd.get(), PUSH_ITEM);
        menuBar->addItemList(&file, msg(207, "File"));
    }
    {
        MenuItemList edit;
        edit.addItem(selectAllCmd.get(), PUSH_ITEM);
        edit.addItem(unselectAllCmd.get(), PUSH_ITEM);
        menuBar->addItemList(&edit, msg(217, "Edit"));
    }
    {
        MenuItemList view;
        view.addItem(removeCmd.get(), PUSH_ITEM);
        view.addItem(removeColumnCmd.get(), PUSH_ITEM);
        view.addItem(removeRowCmd.get(), PUSH_ITEM);
        view.addItem(separatorCmd.get(), SEPARATOR_ITEM);
        for (const auto& c : moveCmds) {
            view.addItem(c.get(), PUSH_ITEM);
        }
        view.addItem(separatorCmd.get(), SEPARATOR_ITEM);
        view.addItem(addDeviceCmd.get(), PUSH_ITEM);
        menuBar->addItemList(&view, msg(208, "View"));
    }
    {
        MenuItemList agent;
        agent.addItem(addEntryCmd.get(), PUSH_ITEM);
        agent.addItem(delEntryCmd.get(), PUSH_ITEM);
        agent.addItem(separatorCmd.get(), SEPARATOR_ITEM);
        agent.addItem(createCmd.get(), PUSH_ITEM);
        menuBar->addItemList(&agent, msg(218, "Agent"));
    }
    if (help == nullptr) {
        // A help system that fails to start gives a message, and the window is built all the same.
        help = new XtHelp;
        if (help->initialize(menuBar->baseWidget(), nullptr, nullptr) == -1) {
            postNumbered(56, "Help initialize failed!");
        }
    }
    create_help_menu(menuBar->baseWidget(), &help, 1, {});
    XtVaSetValues(menuBar->baseWidget(), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                  XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    menuBar->manage();

    // The drop site and the tool row.
    dropSite = makeDropSite(widget_);
    dropWidget = dropSite ? dropSite->baseWidget() : nullptr;
    // Without a drop site an empty label of 44 by 44 takes its place, because the tool row and the
    // sheet attach to dropWidget.
    if (dropWidget == nullptr) {
        dropWidget = XtVaCreateManagedWidget("dragNode", xmLabelWidgetClass, widget_, XmNwidth, 44,
                                             XmNheight, 44, XmNrecomputeSize, False, nullptr);
        widgetTitle(dropWidget, " ");
    }
    XtVaSetValues(dropWidget, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  menuBar->baseWidget(), XmNtopOffset, 2, XmNleftAttachment, XmATTACH_FORM,
                  XmNleftOffset, 10, XmNborderWidth, 2, XmNbackground, background, nullptr);
    // Each button attaches to the one before it. The first stands 10 pixels from the drop icon and
    // the others follow without a gap.
    Widget left = dropWidget;
    for (std::size_t i = 0; i < moveCmds.size(); ++i) {
        auto* button = new IconBtnInterface(widget_, moveCmds[i].get(), iconBtnPixmap_i[i],
                                            iconBtnPixmap_i[4 + i], 1);
        XtVaSetValues(button->baseWidget(), XmNwidth, 26, XmNheight, 26, XmNrecomputeSize, False,
                      XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, menuBar->baseWidget(),
                      XmNtopOffset, 4, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget, left,
                      XmNleftOffset, i == 0 ? 10 : 0, nullptr);
        toolButtons.push_back(button);
        left = button->baseWidget();
    }

    // The sheet and its hint.
    sheet = std::make_unique<DataSheet>(widget_, "dataSheet", nullptr, 0);
    XtVaSetValues(sheet->baseWidget(), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, dropWidget,
                  XmNtopOffset, 22, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10,
                  XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, XmNbottomAttachment,
                  XmATTACH_FORM, XmNbottomOffset, 2, XmNborderWidth, 1, nullptr);
    // The sheet hands the client pointer back to the static functions, which turn it into the
    // viewer again.
    sheet->registerColumnSelectionCB(&MibViewer::selectColumnCB, this);
    sheet->registerRowSelectionCB(&MibViewer::selectRowCB, this);
    sheet->registerModifyCB(&MibViewer::modifyCellCB, this);
    // The hint sits in the gap between the drop icon's foot and the sheet, below the move
    // buttons, which end higher than the icon.
    hintLabel = XtVaCreateManagedWidget(
        msg(411, "<-Drop Here: Folder or Sheet Icon (middle mouse button)"), xmLabelWidgetClass,
        widget_, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 70, XmNbottomAttachment,
        XmATTACH_WIDGET, XmNbottomWidget, sheet->baseWidget(), XmNbottomOffset, 2, XmNbackground,
        background, nullptr);

    // The window's status line.
    if (Widget status = window != nullptr ? window->addStatusForm() : nullptr) {
        // Chains the status parts from left to right: without a widget before it the part attaches
        // to the form, otherwise to that widget, with the offset as the gap.
        auto place = [status](Widget w, Widget after, int offset) {
            XtVaSetValues(w, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                          XmNleftAttachment, after ? XmATTACH_WIDGET : XmATTACH_FORM, XmNleftWidget,
                          after, XmNleftOffset, offset, nullptr);
            (void)status;
        };
        auto separator = [status]() {
            return XtVaCreateManagedWidget("frameSeparator", xmSeparatorWidgetClass, status,
                                           XmNorientation, XmVERTICAL, XmNwidth, 2, nullptr);
        };
        // A fixed width with XmNrecomputeSize off keeps the parts to the right in place when the
        // text changes.
        statusPoll = XtVaCreateManagedWidget("statusPoll", xmLabelWidgetClass, status,
                                             XmNrecomputeSize, False, XmNwidth, 130, XmNalignment,
                                             XmALIGNMENT_BEGINNING, nullptr);
        widgetTitle(statusPoll, msg(231, "Poll: Stopped"));
        place(statusPoll, nullptr, 4);
        Widget s1 = separator();
        place(s1, statusPoll, 4);
        Widget done =
            XtVaCreateManagedWidget(msg(246, "Done:"), xmLabelWidgetClass, status, nullptr);
        place(done, s1, 4);
        progressLabel =
            XtVaCreateManagedWidget("done100", xmLabelWidgetClass, status, XmNrecomputeSize, False,
                                    XmNwidth, 48, XmNalignment, XmALIGNMENT_END, nullptr);
        widgetTitle(progressLabel, "100 %");
        place(progressLabel, done, 2);
        Widget s2 = separator();
        place(s2, progressLabel, 4);
        statusColumn = XtVaCreateManagedWidget("statusColumn", xmLabelWidgetClass, status,
                                               XmNrecomputeSize, False, XmNwidth, 190, XmNalignment,
                                               XmALIGNMENT_BEGINNING, nullptr);
        place(statusColumn, s2, 6);
        statusRow = XtVaCreateManagedWidget("statusRow", xmLabelWidgetClass, status,
                                            XmNrecomputeSize, False, XmNwidth, 170, XmNalignment,
                                            XmALIGNMENT_BEGINNING, nullptr);
        place(statusRow, statusColumn, 6);
        setColumnInfo();
        setRowInfo();
    }

    const std::string system = window != nullptr ? window->getMisSystem() : std::string();
    // The system name goes in as the window gives it; no quotes are added here.
    systemPrefix = "/systemId=name:" + system + "/";
    // Ends on the equals sign, ready for a proxy agent's name to follow it.
    proxyPrefix = systemPrefix + "internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/"
                                 "cmipsnmpProxyAgentId=";

    // A device given to the application becomes the first agent row. Its name comes from device
    // and community: "router" with community "lab" gives router_lab, unless "lab" is the default
    // community.
    if (GUIMisViewerApp* app = getApp(); app != nullptr && !app->device.empty()) {
        addRow(mibtext::proxyAgentName(app->device, app->community, app->defaultCommunity()));
    }
}

// Takes things down in order: the timer, the row entries and waiting actions, the sheet, then the
// commands.
MibViewer::~MibViewer() {
    if (pollTimer != 0) {
        // A timer left running would fire with a viewer that no longer exists.
        XtRemoveTimeOut(pollTimer);
        pollTimer = 0;
    }
    rows.clear();
    delayActions.clear();
    // The table kit's widget must go with the viewer's form, not on its own (Motif fails in
    // the destruction otherwise): the sheet is deleted once Xt has destroyed its widget.
    if (sheet && sheet->baseWidget() != nullptr) {
        // release() passes the ownership to the destroy callback, so the unique_ptr does not
        // delete the sheet a second time. A sheet without a widget stays with the unique_ptr.
        DataSheet* gone = sheet.release();
        XtAddCallback(
            gone->baseWidget(), XtNdestroyCallback,
            [](Widget, XtPointer client, XtPointer) { delete static_cast<DataSheet*>(client); },
            gone);
    }
    // The commands take their buttons and menu entries with them, before the menu bar goes.
    moveCmds.clear();
    // These pointers are just forgotten: the buttons went with their commands in the line before.
    toolButtons.clear();
}

void MibViewer::mapCB(Widget, XtPointer client, XEvent*, Boolean*) {
    auto* self = static_cast<MibViewer*>(client);
    if (self->firstMap == 0) {
        return;
    }
    // Cleared before the layout call, since a size change made there can bring another structure
    // event.
    self->firstMap = 0;
    if (self->sheet) {
        // The right offset goes from the constructor's 10 to 9; the other values repeat those
        // given there.
        XtVaSetValues(self->sheet->baseWidget(), XmNleftAttachment, XmATTACH_FORM, XmNleftOffset,
                      10, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 9, nullptr);
    }
}

// A viewer made without a window falls back to the global application. The result can be null, and
// the callers test it.
GUIMisViewerApp* MibViewer::getApp() const {
    return window != nullptr ? window->getApp() : theMisViewerApp_g;
}

Widget MibViewer::getTableWidget() const {
    return sheet ? sheet->baseWidget() : nullptr;
}

void MibViewer::busyOn() {
    set_busy_cursor(widget_);
}

void MibViewer::busyOff() {
    reset_busy_cursor(widget_);
}

// Called after changes of rows or columns to bring the commands in line with the sheet. An
// application that is missing counts as having no right to set.
void MibViewer::checkActions() {
    const GUIMisViewerApp* app = getApp();
    const bool canSet = app != nullptr && app->canSet;
    // A cell needs both: a sheet with 3 rows and no column has nothing to get, so Get is off
    // there.
    if (sheet->getNumRows() > 0 && sheet->getNumColumns() > 0) {
        getCmd->activate();
        // Writing needs the user's right to set; the MIS checks it again.
        if (canSet) {
            setCmd->activate();
        } else {
            setCmd->deactivate();
        }
        startPollCmd->activate();
        collectionCmd->activate();
    } else {
        getCmd->deactivate();
        setCmd->deactivate();
        stopPollCmd->deactivate();
        collectionCmd->deactivate();
        if (isPolling()) {
            poll();
        }
    }
    const bool prototype =
        std::any_of(rows.begin(), rows.end(), [](const auto& q) { return q->newRow != 0; });
    // Creating writes to the device: the right to set is needed as for Set.
    if (prototype && canSet) {
        createCmd->activate();
    } else {
        createCmd->deactivate();
    }
    if (mibview_trace.is_on()) {
        mibview_trace_line(std::string("viewer actions: get=") +
                           (getCmd->isActive() ? "active" : "inactive") +
                           " set=" + (setCmd->isActive() ? "active" : "inactive"));
    }
}

// Columns and rows.

void MibViewer::addColumn(const std::string& spec) {
    if (sheet->isAttributeExist(spec)) {
        postNumbered(227, "Duplicate attribute name, Ignored!");
        return;
    }
    // While other work holds running, the request is put aside as a DelayAction, so that the sheet
    // does not change under that work. The second argument tells the kind: 0 for one column, 1 for
    // a group of columns, 2 for an agent row.
    if (running) {
        insertToDelayList(std::make_unique<DelayAction>(spec, 0));
        return;
    }
    RunningGuard guard(running);
    busyOn();
    // Taken before the column is added, so it is the index the new column gets: -1 appends at the
    // end.
    const int n = sheet->getNumColumns();
    sheet->addColumns({spec}, -1);
    // addCell can lead to a discovery that brings new entries, so the loop runs over a copy of the
    // list. The plain pointers hold because the delete functions return while running is set.
    std::vector<MisQuery*> snapshot;
    for (const auto& q : rows) {
        snapshot.push_back(q.get());
    }
    // The row is read from the entry at each step, not copied beforehand, so an entry moved by
    // shiftObjects is found at its new row. A nonzero stop ends the loop, and the cells done so
    // far stay.
    for (std::size_t k = 0; k < snapshot.size() && stop == 0; ++k) {
        addCell(snapshot[k]->row, n, 1);
        // Redraws at entries 0, 20, 40 and so on, since no drawing is done by the event loop while
        // this loop has control.
        if (k % 20 == 0) {
            XmUpdateDisplay(widget_);
        }
        // Four entries show 0, 25, 50 and 75 percent; the 100 comes from the call after the loop.
        displayDone(static_cast<int>(k * 100 / snapshot.size()));
    }
    checkActions();
    displayDone(100);
    busyOff();
    sheetChanged();
}

// Adds several attributes of one class. The text starts with two fields common to all columns,
// followed by five fields for each column.
void MibViewer::addColumns(const std::string& classText) {
    if (running) {
        insertToDelayList(std::make_unique<DelayAction>(classText, 1));
        return;
    }
    // Every field, empty ones too: an empty first field of a group ends the list.
    const std::vector<std::string> f = fields(classText, '\b');
    if (f.size() < 2) {
        return;
    }
    const int n = sheet->getNumColumns();
    int added = 0;
    // A group has to be complete: 12 fields give the groups at 2 and 7, while with 11 fields the
    // second one would need index 11 and is left out.
    for (std::size_t g = 2; g + 4 < f.size() && !f[g].empty(); g += 5) {
        // Rebuilds the form addColumn takes: the two common fields and the five of this group,
        // each ended by a backspace.
        std::string spec = f[0] + '\b' + f[1] + '\b';
        for (std::size_t i = 0; i < 5; ++i) {
            spec += f[g + i] + '\b';
        }
        if (sheet->isAttributeExist(spec)) {
            postNumbered(227, "Duplicate attribute name, Ignored!");
            // A duplicate drops out alone and is not counted, so the new columns stay next to each
            // other from n on.
            continue;
        }
        sheet->addColumns({spec}, -1);
        ++added;
    }
    // With nothing added the cells need no work, and the progress display and the cursor are left
    // as they are.
    if (added == 0) {
        return;
    }
    RunningGuard guard(running);
    busyOn();
    std::vector<MisQuery*> snapshot;
    for (const auto& q : rows) {
        snapshot.push_back(q.get());
    }
    for (std::size_t k = 0; k < snapshot.size() && stop == 0; ++k) {
        // One call covers the whole block of new columns. They share the class, so one lookup or
        // discovery per entry serves them all.
        addCell(snapshot[k]->row, n, added);
        if (k % 20 == 0) {
            XmUpdateDisplay(widget_);
        }
        displayDone(static_cast<int>(k * 100 / snapshot.size()));
    }
    checkActions();
    displayDone(100);
    busyOff();
    sheetChanged();
}

// Adds a row for an agent and then asks for each column what the agent has for it. Rows of table
// instances come into the sheet through addCell, not here.
void MibViewer::addRow(const std::string& agent) {
    if (running) {
        insertToDelayList(std::make_unique<DelayAction>(agent, 2));
        return;
    }
    for (const auto& q : rows) {
        // Only agent rows are compared; the instance entries of an agent carry the same agent
        // name.
        if (q->agentRow && q->agent == agent) {
            postNumbered(228, "Duplicate agent name, Ignored!");
            return;
        }
    }
    RunningGuard guard(running);
    // The row count before the insertion is the index of the new row, and the entry made below
    // keeps it.
    const int r = sheet->getNumRows();
    sheet->addRows({agent}, -1);
    rows.push_back(
        std::make_unique<MisQuery>(this, agent, "", "", nullptr, r, -1, 0, char(1), char(0)));
    // The columns go one by one because they can belong to different classes. Where an earlier
    // column has brought entries of the same class, addCell finds those and needs no further
    // discovery.
    for (int c = 0; c < sheet->getNumColumns() && stop == 0; ++c) {
        addCell(r, c, 1);
    }
    checkActions();
    setRowInfo();
    sheetChanged();
}

// Inserts rows titled agent, slash and suffix into the sheet alone; no entries are made and none
// are moved here. A negative count is taken as 0, as it would otherwise become a huge vector size.
void MibViewer::addRows(const std::string& agent, const std::string& suffix, int after, int count) {
    sheet->addRows(std::vector<std::string>(std::size_t(std::max(count, 0)), agent + "/" + suffix),
                   after);
}

// Uses the column's class name as the suffix of the titles.
void MibViewer::addRows(const std::string& agent, int after, int count, int column) {
    addRows(agent, sheet->getAttrClassName(column), after, count);
}

// Fills count columns from column on for the agent of the given row. If the agent already has
// entries of the column's class, they get the cells. If not, the agent's own row starts a
// discovery on the device, which reports new entries in created.
void MibViewer::addCell(int row, int column, int count) {
    if (column < 0 || column >= sheet->getNumColumns() || count <= 0) {
        return;
    }
    std::string parent;
    std::string full;
    // Splits the column's attribute OID into the name of the parent and the full name, which the
    // discovery below needs.
    MisQuery::buildObjectName(getAttributeOid(column), parent, full);
    std::string className;
    getMibClassName(className, column);
    std::vector<MisQuery*> found;
    lookupObject(found, row, className);
    if (!found.empty()) {
        // The search goes by agent, not by row, so each of the agent's rows leads to the same
        // entries. When addColumn walks over all entries, MisQuery::addCell can therefore get the
        // same column more than once.
        for (MisQuery* q : found) {
            q->addCell(column, count);
            // An entry without an image has no value to show. A new row is left out because it is
            // a prototype that does not exist on the device yet.
            if (!q->image && q->newRow == 0) {
                sheet->setCellUnknown(q->row, column);
            }
        }
        return;
    }
    // An instance row whose agent has no entry of this class ends here. An agent with ten instance
    // rows thus causes one discovery for a column, not eleven.
    if (!isRowMajor(row)) {
        return;
    }
    busyOn();
    std::vector<MisQuery*> created;
    int result = 0;
    {
        // The inner block ends the guard before the cursor is reset and the result is looked at.
        RunningGuard guard(running);
        result = discovery(full, parent, row, column, count, created);
    }
    busyOff();
    // A failed discovery may still have made entries; their cells in this column are marked as
    // unknown.
    if (result < 0) {
        for (MisQuery* q : created) {
            sheet->setCellUnknown(q->row, column);
        }
    }
}

// The rows and their entries stay. The cells go first because each names its column by index, and
// those indexes end with the sheet's columns.
void MibViewer::deleteAllColumns() {
    if (running) {
        return;
    }
    for (const auto& q : rows) {
        q->cells.clear();
    }
    sheet->removeAllColumns();
    checkActions();
    setColumnInfo();
    sheetChanged();
}

void MibViewer::deleteAllRows() {
    // The loops over entries hold plain pointers into rows while running is set, so nothing may be
    // deleted then.
    if (running) {
        return;
    }
    rows.clear();
    sheet->removeAllRows();
    checkActions();
    setRowInfo();
    sheetChanged();
}

void MibViewer::deleteSelected() {
    if (running) {
        return;
    }
    // The selection is read again on each round, because a removal changes the row numbers. The
    // loop ends because removeRow takes the row out of the selection as well.
    while (!sheet->selectedRows().empty()) {
        const int r = sheet->selectedRows().front();
        rows.erase(
            std::remove_if(rows.begin(), rows.end(), [r](const auto& q) { return q->row == r; }),
            rows.end());
        // The entry of the row is gone by now, and the entries below it move up: after row 2 goes,
        // the entry at 5 stands at 4. The sheet follows in the next line, so both agree again.
        shiftObjects(r, -1);
        sheet->removeRow(r);
    }
    while (!sheet->selectedColumns().empty()) {
        const int c = sheet->selectedColumns().front();
        // Entries get the column number before the sheet drops the column, while it still means
        // the same to both.
        for (const auto& q : rows) {
            q->deletePosition(c);
        }
        sheet->removeColumn(c);
    }
    sheet->repaint();
    checkActions();
    setRowInfo();
    setColumnInfo();
    sheetChanged();
}

// Entries strictly below the given row move. shiftObjects(3, 2) takes row 4 to row 6 and leaves
// row 3, which makes room for two rows after it; -1 closes the gap of a deleted row.
void MibViewer::shiftObjects(int after, int delta) {
    for (const auto& q : rows) {
        if (q->row > after) {
            q->row += delta;
        }
    }
}

// Lookups.

void MibViewer::lookupObject(std::vector<MisQuery*>& out, int row, const std::string& className) {
    const MisQuery* first = isRowExist(row);
    if (first == nullptr) {
        return;
    }
    const std::string agent = first->agent;
    for (const auto& q : rows) {
        if (q->agent == agent && q->className == className) {
            out.push_back(q.get());
        }
    }
}

// Compares the full object names of the entries, not the titles shown in the sheet.
bool MibViewer::isObjectExist(const std::string& name) const {
    return std::any_of(rows.begin(), rows.end(),
                       [&name](const auto& q) { return q->objectName == name; });
}

// Returns the first entry at that row, or null for a row without one. The entry still belongs to
// rows, so the pointer ends with it.
MisQuery* MibViewer::isRowExist(int row) const {
    for (const auto& q : rows) {
        if (q->row == row) {
            return q.get();
        }
    }
    return nullptr;
}

// True for an agent's own row and false for the rows of its instances or for a row without an
// entry.
bool MibViewer::isRowMajor(int row) const {
    return std::any_of(rows.begin(), rows.end(),
                       [row](const auto& q) { return q->agentRow != 0 && q->row == row; });
}

// Forwarders to the sheet.

std::string MibViewer::getAttributeOid(int column) const {
    return sheet->getAttributeOid(column);
}

std::string MibViewer::getAttribute(int column) const {
    return sheet->getAttribute(column);
}

void MibViewer::getMibClassName(std::string& out, int column) const {
    sheet->getMibClassName(out, column);
}

bool MibViewer::isColumnEditable(int column) const {
    return sheet->isColumnEditable(column);
}

std::string MibViewer::getValue(int row, int column) const {
    return sheet->getValue(row, column);
}

void MibViewer::setValue(int row, int column, const char* text, Image* image) {
    // Entries and cells always name rows and columns of the sheet; a stale one is skipped.
    if (row < 0 || row >= sheet->getNumRows() || column < 0 || column >= sheet->getNumColumns()) {
        return;
    }
    sheet->setValue(row, column, text, image);
}

// Has the same range test as setValue, but a stale cell gives false here, the same answer as a
// text that is refused.
bool MibViewer::convertValue(int row, int column, Image* image) {
    if (row < 0 || row >= sheet->getNumRows() || column < 0 || column >= sheet->getNumColumns()) {
        return false;
    }
    return sheet->convertValue(row, column, image);
}

bool MibViewer::isRowSelected(int row) const {
    return sheet->isRowSelected(row);
}

void MibViewer::selectAll() {
    sheet->selectAll();
}

void MibViewer::unselectAll() {
    sheet->unselectAll();
}

void MibViewer::setCellUnknown(int row, int column) {
    sheet->setCellUnknown(row, column);
}

MisColumn* MibViewer::getColumn(int column) const {
    return sheet->getColumn(column);
}

void MibViewer::changeRowTitle(int row, const std::string& title) {
    sheet->changeRowTitle(row, title);
}

void MibViewer::restoreAccessToRow(int row) {
    sheet->restoreAccessToRow(row);
}

// The sheet's callbacks and the status line.

void MibViewer::selectRowCB(void* client, char anySelected) {
    static_cast<MibViewer*>(client)->selectRow(anySelected);
}

// Sets the commands that work on rows. Those for entries depend on the row selected last, not on
// the whole selection.
void MibViewer::selectRow(char anySelected) {
    if (anySelected) {
        removeCmd->activate();
        moveCmds[SHIFT_DOWN]->activate();
        moveCmds[SHIFT_UP]->activate();
        // Without a last row the two entry commands keep the state they had.
        if (sheet->lastRow() >= 0) {
            const MisQuery* q = isRowExist(sheet->lastRow());
            const GUIMisViewerApp* app = getApp();
            // Adding, creating and deleting an entry lead to writes on the device.
            const bool canSet = app != nullptr && app->canSet;
            // An instance row that is on the device can serve as a model for a new entry and can
            // be deleted. A prototype row allows neither.
            if (q != nullptr && q->agentRow == 0 && q->newRow == 0 && canSet) {
                addEntryCmd->activate();
                delEntryCmd->activate();
            } else if (q != nullptr && q->agentRow != 0 && canSet) {
                // An agent's row stands for no table itself, so a new entry is offered while the
                // sheet holds a single table and the choice is clear. The agent's row is not an
                // entry that could be deleted.
                if (sheet->getNumberTables() == 1) {
                    addEntryCmd->activate();
                } else {
                    addEntryCmd->deactivate();
                }
                delEntryCmd->deactivate();
            } else {
                addEntryCmd->deactivate();
                delEntryCmd->deactivate();
            }
        }
    } else {
        removeCmd->deactivate();
        moveCmds[SHIFT_DOWN]->deactivate();
        moveCmds[SHIFT_UP]->deactivate();
        addEntryCmd->deactivate();
        delEntryCmd->deactivate();
    }
    setRowInfo();
    mibview_trace_line("viewer selected rows " + std::to_string(sheet->selectedRows().size()));
}

void MibViewer::selectColumnCB(void* client, char anySelected) {
    auto* self = static_cast<MibViewer*>(client);
    if (anySelected) {
        self->removeCmd->activate();
        self->moveCmds[SHIFT_LEFT]->activate();
        self->moveCmds[SHIFT_RIGHT]->activate();
    } else {
        self->removeCmd->deactivate();
        self->moveCmds[SHIFT_LEFT]->deactivate();
        self->moveCmds[SHIFT_RIGHT]->deactivate();
    }
    self->setColumnInfo();
}

void MibViewer::modifyCellCB(void* client, int row, int column) {
    static_cast<MibViewer*>(client)->modifyCell(row, column);
}

// Marks the cell of the entry at that row as changed by the user. The search goes on past an entry
// that has no cell in the column, and without a match nothing is marked.
void MibViewer::modifyCell(int row, int column) {
    for (const auto& q : rows) {
        if (q->row != row) {
            continue;
        }
        for (const auto& c : q->cells) {
            if (c->column == column) {
                c->modified = 1;
                mibview_trace_line("viewer edited " + std::to_string(row) + " " +
                                   std::to_string(column));
                return;
            }
        }
    }
}

void MibViewer::setRowInfo() {
    if (statusRow == nullptr) {
        return;
    }
    char text[96];
    // The format comes from the message catalogue: a translation has to keep two %d, the total
    // first and the selection second. snprintf cuts a text longer than the buffer.
    std::snprintf(text, sizeof text, msg(233, "Rows: Total %d Selected %d"), sheet->getNumRows(),
                  static_cast<int>(sheet->selectedRows().size()));
    widgetTitle(statusRow, text);
}

void MibViewer::setColumnInfo() {
    if (statusColumn == nullptr) {
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, msg(234, "Columns: Total %d Selected %d"),
                  sheet->getNumColumns(), static_cast<int>(sheet->selectedColumns().size()));
    widgetTitle(statusColumn, text);
}

void MibViewer::displayDone(int percent) {
    if (progressLabel == nullptr) {
        return;
    }
    char text[32];
    // The percent sign is passed as a character, so the format needs no escape for it.
    std::snprintf(text, sizeof text, "%d %c", percent, '%');
    widgetTitle(progressLabel, text);
}

// The columns are fitted before the trace is written, so that the traced widths are those on the
// screen.
void MibViewer::sheetChanged() {
    sheet->fitColumns();
    traceSheet();
}

void MibViewer::traceSheet() const {
    // Returns before any text is put together, because the loops below visit each cell.
    if (!mibview_trace.is_on()) {
        return;
    }
    const std::string name = window != nullptr ? window->getName() : getName();
    mibview_trace_line("viewer sheet " + name + ": " + std::to_string(sheet->getNumRows()) +
                       " rows " + std::to_string(sheet->getNumColumns()) + " columns");
    Widget matrix = sheet->table() != nullptr ? sheet->table()->widget() : nullptr;
    for (int r = 0; r < sheet->getNumRows(); ++r) {
        std::string line = "viewer row " + std::to_string(r) + " " + sheet->getRowTitle(r);
        for (int c = 0; c < sheet->getNumColumns(); ++c) {
            line += " | " + sheet->getValue(r, c);
        }
        mibview_trace_line(line);
    }
    // The rows of the entries in the order of the list, which the data collector's hand-off
    // follows.
    std::string order = "viewer order";
    for (const auto& q : rows) {
        order += " " + std::to_string(q->row);
    }
    mibview_trace_line(order);
    // What the screen shows of the values and labels it cuts: row -1 is a column's label,
    // column -1 a row's title.
    if (kits::GridTable* t = sheet->table()) {
        for (int r = -1; r < sheet->getNumRows(); ++r) {
            // The header row starts at column 0, since the corner at -1, -1 holds neither a title
            // nor a label.
            for (int c = r < 0 ? 0 : -1; c < sheet->getNumColumns(); ++c) {
                // A cell's text as the matrix has it to draw.
                String drawn = r >= 0 && c >= 0 ? XbaeMatrixGetCell(t->widget(), r, c) : nullptr;
                const std::string shown = drawn != nullptr ? drawn : t->shown_value(r, c);
                // Only texts that differ from the full value are traced; a sheet without cut texts
                // gives no such line.
                if (shown != t->value(r, c)) {
                    mibview_trace_line("viewer cut " + std::to_string(r) + " " +
                                       std::to_string(c) + " " + shown);
                }
            }
        }
    }
    // The widths on the screen: the row labels', then each column's.
    if (kits::GridTable* t = sheet->table()) {
        std::string widths = "viewer widths " + std::to_string(t->row_label_width());
        for (int c = 0; c < sheet->getNumColumns(); ++c) {
            widths += " " + std::to_string(t->pixel_width(c));
        }
        mibview_trace_line(widths);
    }
    // Where the first row's cells are on the screen, for the tests that click into them.
    if (matrix != nullptr && XtIsRealized(matrix) && sheet->getNumRows() > 0) {
        for (int c = 0; c < sheet->getNumColumns(); ++c) {
            int x = 0;
            int y = 0;
            Window child = 0;
            int rx = 0;
            int ry = 0;
            // The cell position is used relative to the matrix's "clip" child, so the translation
            // starts from that window. Adding 5 to both moves the point from the cell's corner to
            // its inside.
            Widget clip = XtNameToWidget(matrix, "clip");
            if (clip != nullptr && XbaeMatrixRowColToXY(matrix, 0, c, &x, &y) &&
                XTranslateCoordinates(XtDisplay(clip), XtWindow(clip),
                                      RootWindowOfScreen(XtScreen(clip)), x + 5, y + 5, &rx, &ry,
                                      &child)) {
                mibview_trace_line("viewer place " + std::to_string(c) + " " + std::to_string(rx) +
                                   " " + std::to_string(ry));
            }
        }
    }
}
