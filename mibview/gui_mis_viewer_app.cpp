// The MIB browser's application object: rights, title and device after the login, the main
// window's frame, and the device and community of the proxy agent the tree shows.
#include "gui_mis_viewer_app.h"
#include "agent_view.h"

#include "configuration_cmd.h"
#include "mib_browser.h"
#include "mib_commands.h"
#include "mib_drag.h"
#include "mib_records.h"
#include "mib_text.h"
#include "mib_viewer_popup.h"
#include "mibview_trace.h"
#include "topo_drop.h"
#include "topo_node.h"

#include "guikit/AppsDialogBox.h"
#include "guikit/XtHelp.h"
#include "guikit/busy_cursor.h"
#include "guikit/cmd_interface.h"
#include "guikit/dialog_manager.h"
#include "guikit/fchooser.h"
#include "guikit/help_menu.h"
#include "guikit/menu_bar.h"
#include "guikit/password_gui.h"
#include "guikit/widget_utils.h"

#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PanedW.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>
#include <Xm/Text.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

#include "icons/qx_mibview_icon.xpm"

// Runs the MIB browser's main window: it builds the widgets and commands, holds the device,
// community and MIS system on show, and manages the table viewers. createWorkArea builds the
// window from the rights and options; getMisInfo, which needs that window, loads the tree, lets
// initViewer check the connection and rights, and passes the device to newAgent. A tree selection
// is kept in selected_ and goes to the attribute pane through showSelection or into a table
// through applyToViewer. viewers, viewerCmds and viewerNumbers run in parallel, one index per
// viewer, while busy holds off new selections until snmpDone.
GUIMisViewerApp* theMisViewerApp_g = nullptr;
int theDepth_g = 0;

namespace {

// Below the user's own resources: labels, mnemonics and accelerators of the main window and
// the table viewers.
const char* fallbackResources[] = {
    "menuBrowser.labelString: File",
    "menuBrowser.mnemonic: F",
    "menuBrowser.accelerator: Ctrl<Key>F",
    "menuBrowser.acceleratorText: Ctrl+F",
    "menuView.labelString: View",
    "menuView.mnemonic: V",
    "menuView.accelerator: Ctrl<Key>V",
    "menuView.acceleratorText: Ctrl+V",
    "menuTools.labelString: Tools",
    "menuTools.mnemonic: T",
    "menuTools.accelerator: Ctrl<Key>T",
    "menuTools.acceleratorText: Ctrl+T",
    "menuConfiguration.labelString: Configuration...",
    "menuConfiguration.mnemonic: C",
    "menuConfiguration.accelerator: Ctrl<Key>C",
    "menuConfiguration.acceleratorText: Ctrl+C",
    "menuOpen.labelString: Open Table...",
    "menuOpen.mnemonic: O",
    "menuOpen.accelerator: Ctrl<Key>O",
    "menuOpen.acceleratorText: Ctrl+O",
    "menuSaveAs.labelString: Save Table Definition...",
    "menuSaveAs.mnemonic: T",
    "menuSaveAs.accelerator: Ctrl<Key>S",
    "menuSaveAs.acceleratorText: Ctrl+S",
    "menuPrint.labelString: Print...",
    "menuPrint.mnemonic: P",
    "menuPrint.accelerator: Ctrl<Key>P",
    "menuPrint.acceleratorText: Ctrl+P",
    "menuCancel.labelString: Exit",
    "menuCancel.mnemonic: x",
    "menuQuit.labelString: Quit",
    "menuQuit.mnemonic: Q",
    "menuQuit.accelerator: Ctrl<Key>Q",
    "menuQuit.acceleratorText: Ctrl+Q",
    "mainMenu*newviewer.labelString: Create Table...",
    "mainMenu*newviewer.mnemonic: C",
    "mainMenu*newviewer.accelerator: Ctrl<Key>R",
    "mainMenu*newviewer.acceleratorText: Ctrl+R",
    "docMis.labelString: Supported MIBs Only",
    "docMis.mnemonic: M",
    "docMis.accelerator: Ctrl<Key>M",
    "docMis.acceleratorText: Ctrl+M",
    "trace.labelString: Show Attribute Data",
    "trace.accelerator: Ctrl<Key>A",
    "trace.acceleratorText: Ctrl+A",
    "traceCmd.labelString: Show Attribute Data",
    "traceCmd.accelerator: Ctrl<Key>A",
    "traceCmd.acceleratorText: Ctrl+A",
    "sortAlpha.labelString: Sort by Names",
    "sortAlpha.accelerator: Ctrl<Key>N",
    "sortAlpha.acceleratorText: Ctrl+N",
    "sortOid.labelString: Sort by Oids",
    "sortOid.accelerator: Ctrl<Key>O",
    "sortOid.acceleratorText: Ctrl+O",
    "tonew.labelString: New Table",
    "addToViewer.labelString: Add Selected to",
    "community.labelString: SNMP Read Community:",
    "Select.labelString: Select All",
    "Select.mnemonic: S",
    "Select.accelerator: Ctrl<Key>slash",
    "Select.acceleratorText: Ctrl+/",
    "UnSelect.labelString: Deselect All",
    "UnSelect.mnemonic: l",
    "UnSelect.accelerator: Ctrl<Key>backslash",
    "UnSelect.acceleratorText: Ctrl+\\\\",
    "Addagent.labelString: Add Device...",
    "Addagent.mnemonic: A",
    "Addagent.accelerator: Ctrl<Key>E",
    "Addagent.acceleratorText: Ctrl+E",
    "Remove.labelString: Delete Selected",
    "Remove.mnemonic: S",
    "RemoveColumn.labelString: Delete All Columns",
    "RemoveColumn.mnemonic: C",
    "RemoveRow.labelString: Delete All Rows",
    "RemoveRow.mnemonic: w",
    "addEntry.labelString: Add Row",
    "addEntry.mnemonic: A",
    "delEntry.labelString: Delete Row",
    "delEntry.mnemonic: D",
    "create.labelString: Create Row",
    "create.mnemonic: C",
    "PollSetup.labelString: Poll...",
    "shiftup.labelString: Move Row Up",
    "shiftup.mnemonic: U",
    "shiftdown.labelString: Move Row Down",
    "shiftdown.mnemonic: D",
    "shiftleft.labelString: Move Column Left",
    "shiftleft.mnemonic: L",
    "shiftright.labelString: Move Column Right",
    "shiftright.mnemonic: R",
    "Exit.mnemonic: x",
    "File.mnemonic: F",
    "Tools.mnemonic: T",
    "View.mnemonic: V",
    "Edit.mnemonic: E",
    "mibForm.width: 560",
    "mibForm.height: 700",
    "XmText.marginHeight: 1",
    "XmText.highlightThickness: 1",
    "XmText.shadowThickness: 2",
    nullptr,
};

// XmTextGetString hands over allocated memory, so the text is copied into the string before XtFree
// releases it. A null result becomes an empty text, and XtFree accepts null.
std::string textOf(Widget w) {
    char* t = XmTextGetString(w);
    std::string s = t ? t : "";
    XtFree(t);
    return s;
}

// The Text widget keeps its own copy, so a temporary string may be passed. A null widget is
// ignored.
void setText(Widget w, const std::string& s) {
    if (w != nullptr) {
        XmTextSetString(w, const_cast<char*>(s.c_str()));
    }
}

// No labelString is set here: a Motif label without one shows its widget name, so the message text
// passed as `name` is what the user reads, unless a resource overrides it.
Widget label(const char* name, Widget parent) {
    return XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, nullptr);
}

} // namespace

GUIMisViewerApp::GUIMisViewerApp(const char* name) : GUIMisApp(name) {
    theMisViewerApp_g = this;
}

// The lists are emptied in the destructor's body, while the other members still exist, because
// viewers and commands were built with a pointer to this object. The global is cleared after them,
// and only if it still points here, so that a second application object would keep its own entry.
GUIMisViewerApp::~GUIMisViewerApp() {
    viewerCmds.clear();
    viewers.clear();
    if (theMisViewerApp_g == this) {
        theMisViewerApp_g = nullptr;
    }
}

// Each pair is a message number, kept as text and converted with atoi, and its English wording.
// The call ends in exit(1) and never returns, which getFlagValue relies on when an option lacks
// its value.
void GUIMisViewerApp::usage() {
    const char* lines[][2] = {
        {"68", "\nPurpose: Browse SNMP MIBs. Provide get, set, poll operations for \n\t MIB "
               "groups or individual  attrubutes."},
        {"69", "\nUsage: qx_mibview [-host <host>] [-help]\n \t[-agent <agent>] [-id "
               "[<system>:]<topoid>] [-community <community>]\n"},
        {"70", "\n-host <host>\t\t\t: MIS name, \n\t\t\t\t: localhost is used if flag is omitted."},
        {"71", "\n-help \t\t\t\t: This message."},
        {"72", "\n-agent \t\t\t\t: Default agent name ,\n\t\t\t\t: MIS host is used if flag is "
               "omitted."},
        {"73", "\n-community \t\t\t: Default community string\n "},
        {"74", "\t\t\t\t: \"vintor\" if community flag is omitted."},
        {"75", "\n-id \t\t\t\t: Topo Node id agent name, MIS host is used if flag is omitted.\n\n"},
    };
    for (const auto& l : lines) {
        std::fputs(kp_appMessage(std::atoi(l[0]), l[1]), stderr);
    }
    std::fflush(stderr);
    std::exit(1);
}

// The catalogue is opened and the default community read before the base class runs, because the
// base class parses the options and may end in usage(), which already needs the message texts. The
// shell and display must exist by now.
bool GUIMisViewerApp::initAppSpecific(int* argc, char** argv) {
    theCatd_g = catopen("qx.cat", 0);
    // The read community the browser assumes when none is given.
    struct {
        String community;
    } settings{};
    XtResource resources[] = {
        {const_cast<char*>("defaultCommunity"), const_cast<char*>("DefaultCommunity"),
         const_cast<char*>(XtRString), sizeof(String), 0, const_cast<char*>(XtRString),
         const_cast<char*>(mibtext::default_community)},
    };
    // The resource is written at offset 0 of `settings`, which is where `community` lies. A member
    // put in front of it would need the offset changed too.
    XtGetApplicationResources(shell_, &settings, resources, 1, nullptr, 0);
    // A resource set to an empty text is ignored and leaves defaultCommunity_ as it was.
    if (settings.community != nullptr && *settings.community != '\0') {
        defaultCommunity_ = settings.community;
    }
    theDepth_g = DefaultDepth(display_, 0);
    return GUIMisApp::initAppSpecific(argc, argv);
}

// When the platform returns no features, both flags keep their values and nothing is reported.
// initViewer asks again later and posts the dialog for that case.
void GUIMisViewerApp::readRights() {
    AuthFeatures features;
    if (platform.get_authorized_features(features)) {
        canGet = AuthPriv::is_authorized(features, "Get");
        canSet = AuthPriv::is_authorized(features, "Set");
    }
}

// Builds the whole window and returns its form. The order of creation matters: an attachment names
// a sibling widget, which must already exist, and the menus take plain pointers to commands, which
// must be made first. The rights are read near the top because they decide whether the options are
// applied and the fields answer.
Widget GUIMisViewerApp::createWorkArea() {
    theErrDialogManager_g->setTitle(kp_appMessage(76, "SNMP Data - Error"));
    theWarningDialogManager_g->setTitle(kp_appMessage(78, "SNMP Data - Warning"));
    // Xt reads resources while it creates a widget, so the fallback labels and accelerators have
    // to be in place before the first widget below.
    setDefaultResources(shell_, fallbackResources);
    readRights();
    XtVaSetValues(shell_, XmNallowShellResize, True, nullptr);

    // The form, its commands and the menus.
    Widget form = XtVaCreateWidget("mibForm", xmFormWidgetClass, shell_, XmNrubberPositioning,
                                   False, XmNallowOverlap, False, nullptr);
    // The menus only point to these commands, while the members own them, so the commands must
    // live as long as the menus. newViewerCmd is activated by initViewer once the Get right is
    // confirmed, and addViewerCmd by the selection of a class or an attribute.
    newViewerCmd = std::make_unique<DataViewerCmd>(kp_appMessage(50, "newviewer"), 0, this);
    toNewCmd = std::make_unique<ToNewViewerCmd>(kp_appMessage(51, "tonew"), 1, this);
    openCmd = std::make_unique<ViewerOpenCmd>(kp_appMessage(207, "menuOpen"), 1, this);
    quitCmd = std::make_unique<QuitCmd>(kp_appMessage(52, "Exit"), 1, this, 0);
    configCmd = std::make_unique<ConfigurationCmd>(kp_appMessage(81, "menuConfiguration"), 1, this);
    docAllCmd = std::make_unique<DocAllCmd>(kp_appMessage(54, "docAll"), 1, this, 0);
    docMisCmd = std::make_unique<DocMisCmd>(kp_appMessage(55, "docMis"), 1, this, 1);
    sortAlphaCmd = std::make_unique<SortAlphabetCmd>(kp_appMessage(450, "sortAlpha"), 1, this, 0);
    sortOidCmd = std::make_unique<SortOidCmd>(kp_appMessage(451, "sortOid"), 1, this, 1);
    addViewerCmd = std::make_unique<AddViewerCmd>(kp_appMessage(63, "addToViewer"), 0, this, 0);
    traceCmd = std::make_unique<AgentTraceCmd>(kp_appMessage(60, "traceCmd"), 1, this, 1);
    // One dummy command stands behind every separator entry of the menus built here.
    EmptyCmd* separator = kp_dummyCmd();

    mainMenu = std::make_unique<MenuBar>(form, "mainMenu");
    {
        MenuItemList file;
        file.addItem(newViewerCmd.get(), PUSH_ITEM);
        file.addItem(openCmd.get(), PUSH_ITEM);
        file.addItem(separator, SEPARATOR_ITEM);
        file.addItem(quitCmd.get(), PUSH_ITEM);
        mainMenu->addItemList(&file, kp_appMessage(53, "menuBrowser"));
    }
    {
        MenuItemList tools;
        tools.addItem(configCmd.get(), PUSH_ITEM);
        mainMenu->addItemList(&tools, kp_appMessage(80, "menuTools"));
    }
    // An XtHelp that is already there is used again. A failed initialize only posts a dialog: the
    // window is still built and the help menu still created.
    if (help == nullptr) {
        help = new XtHelp;
        if (help->initialize(mainMenu->baseWidget(), nullptr, nullptr) == -1) {
            mibview_trace_line("dialog 56");
            theErrDialogManager_g->post(kp_appMessage(56, "Help initialize failed!"));
        }
    }
    create_help_menu(mainMenu->baseWidget(), &help, 1, {});
    XtVaSetValues(mainMenu->baseWidget(), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 2,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNrightAttachment,
                  XmATTACH_FORM, XmNrightOffset, 2, nullptr);
    mainMenu->manage();

    // The device and community rows.
    Widget menuWidget = mainMenu->baseWidget();
    // The community row lies below the device row but is made first, because the device label and
    // field align their edges with it. Both rows hang from the menu bar, the device label 5 pixels
    // below it and the community label 42, so a change of one offset does not move the other row.
    communityLabel = label(kp_appMessage(59, "SNMP Read Community:"), form);
    XtVaSetValues(communityLabel, XmNalignment, XmALIGNMENT_END, XmNtopAttachment, XmATTACH_WIDGET,
                  XmNtopWidget, menuWidget, XmNtopOffset, 42, XmNleftAttachment, XmATTACH_FORM,
                  XmNleftOffset, 10, nullptr);
    communityText = XtVaCreateManagedWidget(
        "community", xmTextWidgetClass, form, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
        XmNtopWidget, communityLabel, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
        communityLabel, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    deviceLabel = label(kp_appMessage(58, "Device:"), form);
    XtVaSetValues(deviceLabel, XmNalignment, XmALIGNMENT_END, XmNtopAttachment, XmATTACH_WIDGET,
                  XmNtopWidget, menuWidget, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM,
                  XmNleftOffset, 10, XmNrightAttachment, XmATTACH_OPPOSITE_WIDGET, XmNrightWidget,
                  communityLabel, nullptr);
    deviceText = XtVaCreateManagedWidget(
        "agentname", xmTextWidgetClass, form, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
        XmNtopWidget, deviceLabel, XmNleftAttachment, XmATTACH_OPPOSITE_WIDGET, XmNleftWidget,
        communityText, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 5, nullptr);
    // The rows start insensitive; getMisInfo switches them on once the tree is loaded.
    for (Widget w : {communityLabel, communityText, deviceLabel, deviceText}) {
        XtSetSensitive(w, False);
    }
    register_drop_site(deviceText, this);

    // The starting values are the MIS of the login and the default community; the options below
    // may replace them.
    misSystem = misName;
    community = defaultCommunity_;
    // Without the Get right the options are not applied, and the fields get no callbacks, so
    // Return in them starts nothing.
    if (canGet) {
        if (const char* a = getFlagValue("-agent")) {
            device = mibtext::stripQuotes(mibtext::firstWord(a));
        }
        if (const char* c = getFlagValue("-community")) {
            community = mibtext::firstWord(c);
        }
        // -id comes last because it overrules the other two: for a node with one agent or none,
        // applyNodeOption replaces or clears the device and community they gave. With several
        // agents their values stay.
        if (const char* id = getFlagValue("-id")) {
            applyNodeOption(id);
        }
        setText(deviceText, device);
        setText(communityText, community);
        // Return in either field calls newAgentCB, which reads both, so device and community are
        // applied together.
        XtAddCallback(deviceText, XmNactivateCallback, newAgentCB, this);
        XtAddCallback(communityText, XmNactivateCallback, newAgentCB, this);
    }

    hintLabel =
        label(kp_appMessage(410, "Click once: on folder to open - on text to get data"), form);
    XtVaSetValues(hintLabel, XmNalignment, XmALIGNMENT_CENTER, XmNtopAttachment, XmATTACH_WIDGET,
                  XmNtopWidget, communityLabel, XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM,
                  XmNleftOffset, 10, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10,
                  XmNsensitive, False, nullptr);

    create_file_chooser_shell(shell_);

    // The paned window: the tree pane and the attribute pane.
    mibPane = XtVaCreateWidget("mibPane", xmPanedWindowWidgetClass, form, XmNtopAttachment,
                               XmATTACH_WIDGET, XmNtopWidget, communityText, XmNtopOffset, 25,
                               XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2,
                               XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 2,
                               XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 60, nullptr);
    Widget browserForm = XtVaCreateWidget("browserForm", xmFormWidgetClass, mibPane, XmNheight, 300,
                                          XmNpaneMinimum, 100, nullptr);
    browser = std::make_unique<MibBrowser>(browserForm, "mibBrowser", this);
    browser->registerSelectCB(this, selectBrowserCB);

    // The row under the tree hangs from the form's bottom and the tree stands on the row: a
    // row hung from the tree while the tree is tied to the form's bottom leaves the form no
    // height that fits a row taller than the space kept for it.
    addButton = new PushBtnInterface(browserForm, addViewerCmd.get(), 1);
    XtVaSetValues(addButton->baseWidget(), XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 6,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 10, nullptr);
    // The menu starts with the entry for a new table; newViewer appends one entry for each viewer
    // it opens.
    optionMenu = std::make_unique<OptionMenu>(browserForm, "option");
    {
        MenuItemList viewers;
        viewers.addItem(toNewCmd.get(), PUSH_ITEM);
        viewers.addItem(separator, SEPARATOR_ITEM);
        optionMenu->addItemList(&viewers, "option");
    }
    XtVaSetValues(optionMenu->baseWidget(), XmNmarginHeight, 0, XmNmarginWidth, 0,
                  XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset, 2, XmNleftAttachment,
                  XmATTACH_WIDGET, XmNleftWidget, addButton->baseWidget(), nullptr);
    optionMenu->manage();
    traceToggle = new ToggleBtnInterface(browserForm, traceCmd.get(), 1);
    XtVaSetValues(traceToggle->baseWidget(), XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset,
                  8, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 10, nullptr);
    // A blank between the option menu and the toggle, tied on its left only, so that a narrow
    // window cannot ask it for a negative width.
    Widget dummy = XtVaCreateManagedWidget(
        "dummyLabel", xmLabelWidgetClass, browserForm, XmNbottomAttachment, XmATTACH_FORM,
        XmNbottomOffset, 8, XmNleftAttachment, XmATTACH_WIDGET, XmNleftWidget,
        optionMenu->baseWidget(), nullptr);
    widgetTitle(dummy, " ");
    XtVaSetValues(browser->baseWidget(), XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 2,
                  XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 2, XmNrightAttachment,
                  XmATTACH_FORM, XmNrightOffset, 2, XmNbottomAttachment, XmATTACH_WIDGET,
                  XmNbottomWidget, optionMenu->baseWidget(), XmNbottomOffset, 2, nullptr);

    // The attribute pane.
    agentView = std::make_unique<AgentView>(mibPane, "AgentView", this);
    agentPane = agentView->baseWidget();

    {
        MenuItemList view;
        // The same command also drives the toggle under the tree, so the menu entry and the toggle
        // share one state.
        view.addItem(traceCmd.get(), TOGGLE_ITEM);
        view.addItem(separator, SEPARATOR_ITEM);
        view.addItem(docMisCmd.get(), TOGGLE_ITEM);
        view.addItem(separator, SEPARATOR_ITEM);
        view.addItem(sortAlphaCmd.get(), ONE_OF_MANY_ITEM);
        view.addItem(sortOidCmd.get(), ONE_OF_MANY_ITEM);
        mainMenu->addItemList(&view, kp_appMessage(61, "menuView"));
    }

    // The title and the icon.
    const std::string title =
        std::string(kp_appMessage(62, "Lumarin QX ")) + kp_appMessage(67, "- SNMP Data ");
    // This title serves until initViewer sets the one that names the MIS.
    XtVaSetValues(shell_, XmNtitle, title.c_str(), nullptr);
    kp_setupIconPixmap(const_cast<char**>(qx_mibview_icon), shell_, const_cast<char*>("SNMP Data"),
                       48, 48);

    // The bottom row: progress and status.
    progressLabel = XtVaCreateManagedWidget("done100", xmLabelWidgetClass, form, XmNtopAttachment,
                                            XmATTACH_WIDGET, XmNtopWidget, mibPane, XmNtopOffset,
                                            35, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset,
                                            4, XmNheight, 20, XmNrecomputeSize, False, nullptr);
    widgetTitle(progressLabel, "100 %");
    Widget doneLabel = XtVaCreateManagedWidget(
        kp_appMessage(246, "Done:"), xmLabelWidgetClass, form, XmNtopAttachment,
        XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, progressLabel, XmNrightAttachment, XmATTACH_WIDGET,
        XmNrightWidget, progressLabel, XmNrightOffset, 2, XmNheight, 20, XmNrecomputeSize, False,
        nullptr);
    // The status text takes the width left between the window's edge and the "Done:" label, and
    // its size stays fixed as the text changes. The browser gets this widget to write its messages
    // into.
    statusLabel = XtVaCreateManagedWidget(
        "statusLabel", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET,
        XmNtopWidget, progressLabel, XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 6,
        XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, doneLabel, XmNrightOffset, 10,
        XmNheight, 20, XmNalignment, XmALIGNMENT_BEGINNING, XmNrecomputeSize, False, nullptr);
    widgetTitle(statusLabel, " ");
    browser->setStatusLabel(statusLabel);
    XtVaCreateManagedWidget(
        "frameSeparator", xmSeparatorWidgetClass, form, XmNorientation, XmHORIZONTAL, XmNheight, 2,
        XmNseparatorType, XmSHADOW_ETCHED_IN, XmNbottomAttachment, XmATTACH_OPPOSITE_WIDGET,
        XmNbottomWidget, progressLabel, XmNbottomOffset, 22, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 1, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 1, nullptr);
    XtVaCreateManagedWidget("frameSeparator", xmSeparatorWidgetClass, form, XmNorientation,
                            XmVERTICAL, XmNwidth, 2, XmNseparatorType, XmSHADOW_ETCHED_IN,
                            XmNtopAttachment, XmATTACH_OPPOSITE_WIDGET, XmNtopWidget, progressLabel,
                            XmNtopOffset, -2, XmNbottomAttachment, XmATTACH_FORM, XmNbottomOffset,
                            3, XmNrightAttachment, XmATTACH_WIDGET, XmNrightWidget, doneLabel,
                            XmNrightOffset, 5, nullptr);
    // Created unmanaged, because trace() shows and hides it together with the attribute pane.
    paneSeparator = XtVaCreateWidget(
        "paneSeparator", xmSeparatorWidgetClass, form, XmNorientation, XmHORIZONTAL, XmNheight, 2,
        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, mibPane, XmNleftAttachment, XmATTACH_FORM,
        XmNleftOffset, 2, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 2, nullptr);

    // The buttons row under the panes, each at a fraction of the form's width.
    stopCmd = std::make_unique<StopViewerSnmpCmd>(kp_appMessage(221, "Stop"), 0, this);
    // The base of 100 turns the positions 25, 50 and 75 into percentages: at the fallback width of
    // 560 the buttons start at 140, 280 and 420 pixels.
    XtVaSetValues(form, XmNfractionBase, 100, nullptr);
    // Get and Set start insensitive; snmpDone is what makes them sensitive, after a request has
    // ended.
    getButton = XtVaCreateManagedWidget(kp_appMessage(200, "Get"), xmPushButtonWidgetClass, form,
                                        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, mibPane,
                                        XmNtopOffset, 5, XmNleftAttachment, XmATTACH_POSITION,
                                        XmNleftPosition, 25, XmNsensitive, False, nullptr);
    XtAddCallback(getButton, XmNactivateCallback, &GUIMisViewerApp::getMibInfoCB, this);
    setButton = XtVaCreateManagedWidget(kp_appMessage(201, "Set"), xmPushButtonWidgetClass, form,
                                        XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, mibPane,
                                        XmNtopOffset, 5, XmNleftAttachment, XmATTACH_POSITION,
                                        XmNleftPosition, 50, XmNsensitive, False, nullptr);
    XtAddCallback(setButton, XmNactivateCallback, &GUIMisViewerApp::setMibInfoCB, this);
    stopButton = new PushBtnInterface(form, stopCmd.get(), 1);
    XtVaSetValues(stopButton->baseWidget(), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                  mibPane, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition,
                  75, nullptr);

    // Children are managed before their parents and the form last, so the layout is worked out
    // once for the complete set and not again for each child.
    XtManageChild(browserForm);
    XtManageChild(agentPane);
    XtManageChild(paneSeparator);
    XtManageChild(mibPane);
    // Without the Get right the pane has nothing to show. The state is set before the command
    // runs, since trace() takes paneShown from it.
    if (!canGet) {
        traceCmd->setState(0);
        traceCmd->execute();
    }
    XtManageChild(form);
    // The application's own widget is the shell, although the caller receives the form.
    widget_ = shell_;
    return form;
}

// Reads "[system:]topoid" and finds the agents of that node. "mis2:17" gives the system "mis2",
// which is then put in quotes, and the id 17; a plain "17" keeps the MIS of the login. A second
// colon ends the id, so "mis2:17:x" also gives 17.
void GUIMisViewerApp::applyNodeOption(const char* value) {
    const std::string text = value;
    const std::size_t colon = text.find(':');
    std::string system = misName;
    std::string idText = text;
    if (colon != std::string::npos) {
        system = text.substr(0, colon);
        const std::size_t next = text.find(':', colon + 1);
        idText = text.substr(colon + 1, next == std::string::npos ? next : next - colon - 1);
        // Quotes are added only on the side where they are missing, because misSystem carries them
        // as misName does: mis2 and "mis2" end up the same.
        if (system.empty() || system.front() != '"') {
            system.insert(system.begin(), '"');
        }
        // The size test keeps a single quote from counting as both the opening and the closing
        // one.
        if (system.size() < 2 || system.back() != '"') {
            system += '"';
        }
        misSystem = system;
    }
    // strtol stops at the first character that is not a digit, and a text without a number gives
    // the id 0.
    const int id = static_cast<int>(std::strtol(idText.c_str(), nullptr, 10));
    std::vector<std::string> agents;
    std::vector<std::string> classes;
    if (!mibview::TopoNode(id, system.c_str()).getInfo(agents, classes, objectList)) {
        // The dialog's OK ends the program; until then the window comes up empty.
        connected = false;
    }
    // With one agent or none, singleAgent tells initViewer to hide the attribute pane. With
    // several it is left alone, and initViewer opens a table viewer for the node instead.
    if (agents.size() <= 1) {
        device.clear();
        community.clear();
        singleAgent = true;
    }
    if (agents.size() != 1) {
        return;
    }
    const std::string& agent = agents.front();
    device = agent;
    community = defaultCommunity_;
    std::string get;
    // The name is split only if it contains "_", the proxy's read community could be fetched, and
    // that community differs from the default. Otherwise the whole name is the device and the
    // default community applies.
    if (agent.find('_') != std::string::npos &&
        getAttributeFromProxy(misSystem, agent, "snmpGetCommunityString", get) &&
        get != defaultCommunity_) {
        // The agent's name ends with "_" and its read community.
        const std::size_t n = get.size();
        // The size is tested first, because the index after it is unsigned and would wrap for a
        // short name. For "router1_ops" with the community "ops", n is 3, the character at 11 - 3
        // - 1 = 7 is "_" and the rest matches, so the device is "router1". On a mismatch the
        // dialog is posted and the whole name stays the device.
        if (agent.size() <= n || agent[agent.size() - n - 1] != '_' ||
            agent.compare(agent.size() - n, n, get) != 0) {
            mibview_trace_line("dialog 155");
            theErrDialogManager_g->post(
                kp_appMessage(155, "Names of Get Community String and SNMP Proxy Agent \n are "
                                   "inconsistent  in the Platform !"));
        } else {
            device = agent.substr(0, agent.size() - n - 1);
            community = get;
        }
    }
    // The entry ties device and community to the system they came from. newAgentCB resets
    // misSystem to the MIS of the login, and newAgent finds this system again when the user enters
    // the same pair.
    history.emplace_back(device, community, misSystem);
    // Only the first class is kept; getMisInfo selects it in the tree after the device has been
    // shown.
    if (!classes.empty()) {
        defaultClass = classes.front();
    }
}

// Locks or frees the device and community rows and the hint together. Widgets not yet created are
// skipped, and any value other than zero means sensitive.
void GUIMisViewerApp::activeAgentText(char sensitive) {
    for (Widget w : {deviceText, deviceLabel, communityText, communityLabel, hintLabel}) {
        if (w != nullptr) {
            XtSetSensitive(w, sensitive ? True : False);
        }
    }
}

// Second stage of the start, after createWorkArea. The fields are locked while the tree loads, so
// no new device can be entered halfway through. initViewer comes before newAgent because its -id
// branch switches the trace command off, and newAgent switches it on again if the device has MIBs
// to show.
void GUIMisViewerApp::getMisInfo() {
    activeAgentText(0);
    browser->getMisInfo();
    activeAgentText(1);
    if (!canGet) {
        // Without Get the fields take no input.
        XtSetSensitive(deviceText, False);
        XtSetSensitive(communityText, False);
    }
    initViewer();
    // An error posted during the start may lie behind the windows opened since, so it is brought
    // to the front.
    raiseErrorDialog();
    if (!device.empty()) {
        newAgent(device.c_str(), community.c_str());
    } else if (getFlag("-id") == nullptr) {
        // A node named by -id gave the device, or opened a viewer of its agents: no warning.
        mibview_trace_line("dialog 158");
        theWarningDialogManager_g->post(
            kp_appMessage(158, "A target device has not been provided.\n\nEnter a device name in "
                               "the Device field or\nuse the Open Table option on the File "
                               "menu\nto use a saved configuration."));
    }
    // Selected after newAgent, which changes the MIBs the tree shows.
    if (!defaultClass.empty()) {
        browser->selectDefaultClass(defaultClass);
    }
    traceState("ready");
}

// The window to raise is that of the dialog's parent, its shell. The managed and realized tests
// come first because an unrealized shell has no X window to pass to XRaiseWindow.
void GUIMisViewerApp::raiseErrorDialog() {
    if (Widget d = theErrDialogManager_g->getDialog()) {
        if (XtIsManaged(d) && XtIsRealized(XtParent(d))) {
            XRaiseWindow(XtDisplay(d), XtWindow(XtParent(d)));
        }
    }
}

// The pointer travels through void*, so it must be cast back to the type that was passed in.
// initViewer passes a GUIMisViewerApp*, hence this version beside the base class's.
void GUIMisViewerApp::connectFailCB(void* app) {
    if (app != nullptr) {
        static_cast<GUIMisViewerApp*>(app)->quit();
    }
}

// Checks connection and rights and opens what the options ask for. Both early failures post a
// dialog that quits on its callback and return at once, leaving newViewerCmd inactive, so no table
// can be created from the menu meanwhile.
void GUIMisViewerApp::initViewer() {
    if (!connected) {
        mibview_trace_line("dialog 64");
        theErrDialogManager_g->post(kp_appMessage(64, "Connection to MIS failed!"), this,
                                    connectFailCB);
        return;
    }
    // An "or" over no terms is false for every event, so the discriminator lets none through.
    platform.replace_discriminator(DataUnit("or : {} "));
    AuthFeatures features;
    if (!platform.get_authorized_features(features)) {
        mibview_trace_line("dialog 65");
        theErrDialogManager_g->post(kp_appMessage(65, "Not authorized to run  SNMP Data!"), this,
                                    connectFailCB);
        return;
    }
    const std::string title = std::string(kp_appMessage(62, "Lumarin QX ")) +
                              kp_appMessage(66, "- SNMP Data [") + mibtext::stripQuotes(misName) +
                              "]";
    XtVaSetValues(shell_, XmNtitle, title.c_str(), nullptr);
    // Set again from the features just read, since readRights may have failed silently.
    canGet = AuthPriv::is_authorized(features, "Get");
    canSet = AuthPriv::is_authorized(features, "Set");
    if (canGet) {
        newViewerCmd->activate();
        // getFlagValue, unlike getFlag, ends in usage() if -id came without a value. For a single
        // agent the pane is hidden and its command switched off until newAgent finds MIBs for the
        // device.
        if (const char* id = getFlagValue("-id"); id != nullptr && singleAgent) {
            traceCmd->setState(0);
            traceCmd->execute();
            traceCmd->deactivate();
        } else if (id != nullptr) {
            // A node with several proxy agents: a viewer of them all.
            newViewer();
            if (activeViewer != nullptr) {
                activeViewer->applyTopo(id);
            }
        }
    } else {
        mibview_trace_line("dialog 253");
        // Held by a member, because managing the box does not wait for the user and the box must
        // outlive this call.
        noGetBox = std::make_unique<ErrDialogBox>(
            shell_, const_cast<char*>(kp_appMessage(253, "not authorized to do a get")));
        noGetBox->manage();
    }
}

// The names are placed between double quotes in MIS object names, where a quote inside would end
// the name early. newAgent therefore sends both the proxy name and the system through here before
// it queries the tree.
bool GUIMisViewerApp::checkName(const std::string& name) {
    if (mibtext::quotable(name)) {
        return true;
    }
    mibview_trace_line("dialog 600");
    theErrDialogManager_g->post(
        kp_appMessage(600, "The device name holds a double quote, a backslash or a control "
                           "character,\nwhich the name of an MIS object cannot carry."));
    return false;
}

// Runs on Return in the device or community field. Both texts are read before anything changes,
// and the fields stay locked until newAgent returns, because the name lookup and the query can
// take a while.
void GUIMisViewerApp::newAgentCB(Widget, XtPointer clientData, XtPointer) {
    auto* app = static_cast<GUIMisViewerApp*>(clientData);
    const std::string typed = textOf(app->deviceText);
    const std::string typedCommunity = textOf(app->communityText);
    app->activeAgentText(0);
    // Back to the MIS of the login, so that a system left by an earlier device does not carry
    // over; newAgent replaces it if its history knows the pair.
    app->misSystem = app->misName;
    bool done = false;
    if (mibtext::looksLikeAddress(typed)) {
        // inet_addr returns the address in network byte order, as gethostbyaddr expects, and 4 is
        // the length of an IPv4 address. If no host name is found, `done` stays false and the
        // address is used as typed.
        const in_addr_t address = inet_addr(typed.c_str());
        if (const hostent* h = gethostbyaddr(&address, 4, AF_INET); h && h->h_name) {
            // Copied at once, because gethostbyaddr returns static storage that a later lookup
            // overwrites.
            const std::string name = h->h_name;
            setText(app->deviceText, name);
            mibview_trace_line("device: " + name);
            app->newAgent(name.c_str(), typedCommunity.c_str());
            done = true;
        }
    }
    if (!done) {
        app->newAgent(typed.c_str(), typedCommunity.c_str());
    }
    // Adding to a table has to wait for a fresh selection in the tree.
    app->addViewerCmd->deactivate();
    app->activeAgentText(1);
}

// Makes the pair the current device and updates tree, pane and buttons. A null device counts as
// empty, and a null or empty community becomes the default one.
void GUIMisViewerApp::newAgent(const char* d, const char* c) {
    device = d ? d : "";
    community = (c && *c) ? c : defaultCommunity_;
    // A device without a word in it hides the pane and returns before any query; tree and buttons
    // stay as they are.
    if (!mibtext::hasWord(device)) {
        traceCmd->setState(0);
        traceCmd->execute();
        traceCmd->deactivate();
        return;
    }
    // The first entry in which both device and community match supplies the system. Without a
    // match misSystem stays as the caller left it.
    for (const HistoryEntity& h : history) {
        if (h.device == device && h.community == community) {
            misSystem = h.system;
            break;
        }
    }
    const std::string proxy = mibtext::proxyAgentName(device, community, defaultCommunity_);
    // The proxy name can contain the community, so the trace is given a second form with "****" in
    // its place, before the name is used below. The default community is left readable.
    mibview_trace_mask(proxy,
                       mibtext::proxyAgentName(
                           device, community == defaultCommunity_ ? community : std::string("****"),
                           defaultCommunity_));
    bool shown = false;
    // misSystem carries its own double quotes, so they are stripped before the test. The second
    // check is skipped when the first fails, so at most one dialog appears.
    if (checkName(proxy) && checkName(mibtext::stripQuotes(misSystem))) {
        shown = browser->showSupportedMibs(proxy.c_str());
    }
    if (shown) {
        traceCmd->activate();
        traceCmd->setState(1);
        traceCmd->execute();
        // Device and community are set before setNewAgent, so the pane has the new pair when it is
        // told of the change.
        agentView->setDevice(device.c_str());
        agentView->setCommunity(community.c_str());
        agentView->setNewAgent();
    } else {
        traceCmd->setState(0);
        traceCmd->execute();
        traceCmd->deactivate();
    }
    // Whatever the outcome, both buttons wait for the next request, whose snmpDone makes them
    // sensitive again.
    XtSetSensitive(setButton, False);
    XtSetSensitive(getButton, False);
    traceState("device");
}

// Takes the command's state as the truth and brings the widgets into line with it. Callers
// therefore set the state first and then execute the command. paneShown is also what
// selectBrowser, getMibInfo and setMibInfo test before they act.
void GUIMisViewerApp::trace() {
    paneShown = traceCmd->getState() != 0;
    // The pane's buttons go with it: they would act on a pane the user no longer sees.
    const Widget stop = stopButton != nullptr ? stopButton->baseWidget() : nullptr;
    for (Widget w : {agentPane, paneSeparator, getButton, setButton, stop}) {
        if (w != nullptr) {
            if (paneShown) {
                XtManageChild(w);
            } else {
                XtUnmanageChild(w);
            }
        }
    }
    // Where the buttons are, for the tests that look at the window itself.
    if (mibview_trace.is_on() && getButton != nullptr && stop != nullptr && XtIsRealized(getButton)) {
        std::string line = std::string("pane buttons ") + (paneShown ? "shown" : "hidden");
        for (Widget w : {getButton, setButton, stop}) {
            Position x = 0, y = 0;
            // The point (5, 5) inside each button is converted to root window coordinates, so the
            // line holds window id, x and y for each of the three buttons.
            XtTranslateCoords(w, 5, 5, &x, &y);
            line += " " + std::to_string(XtWindow(w)) + " " + std::to_string(x) + " " +
                    std::to_string(y);
        }
        mibview_trace_line(line);
    }
}

void GUIMisViewerApp::traceState(const char* when) {
    if (!mibview_trace.is_on()) {
        return;
    }
    mibview_trace_line(std::string("state ") + when +
                       ": newviewer=" + (newViewerCmd->isActive() ? "active" : "inactive") +
                       " pane=" + (paneShown ? "shown" : "hidden") +
                       " traceCmd=" + (traceCmd->isActive() ? "active" : "inactive"));
}

// The two sort commands exclude each other, so both states are set here, however the call was
// made. Any value other than zero sorts by name.
void GUIMisViewerApp::doAlphabetSorting(char byName) {
    sortOidCmd->setState(byName ? 0 : 1);
    sortAlphaCmd->setState(byName ? 1 : 0);
    browser->doAlphabetSorting(byName != 0);
}

// The supported-only command is reset because the two views exclude each other, and adding to a
// table waits for a selection in the new view.
void GUIMisViewerApp::showAllDocuments() {
    browser->showAllDocuments();
    docMisCmd->setState(0);
    addViewerCmd->deactivate();
}

// The counterpart of showAllDocuments: here the all-documents command is the one reset.
void GUIMisViewerApp::showSupportedMibs(char* mibs) {
    browser->showSupportedMibs(mibs);
    docAllCmd->setState(0);
    addViewerCmd->deactivate();
}

void GUIMisViewerApp::unmapDocuments() {
    browser->unmapDocuments();
}

// Opens a table viewer, makes it the active one and adds its entry to the option menu. The number
// 0 marks a viewer named after a definition file.
void GUIMisViewerApp::newViewer() {
    std::string name = kp_appMessage(45, "Table");
    int number = 0;
    // Only the part after the last slash goes into the name: "tables/net.def" gives "Table net.def
    // ". The flag holds for one viewer and is cleared, so the next one is numbered again.
    if (openingDefinition) {
        const std::size_t slash = definitionFile.rfind('/');
        name += " " +
                (slash == std::string::npos ? definitionFile : definitionFile.substr(slash + 1)) +
                " ";
        openingDefinition = false;
    } else {
        const auto free = freeNumbers.begin();
        // A number given back by deleteViewer is used before a new one: with nextNumber at 4 and
        // only 2 free, this viewer is 2 and the next one 4.
        if (free != freeNumbers.end() && *free < nextNumber) {
            number = *free;
            freeNumbers.erase(free);
        } else {
            number = nextNumber++;
        }
        name += " " + std::to_string(number);
    }
    const std::string title = std::string(kp_appMessage(67, "SNMP Data - ")) + name;
    // The other viewers are made inactive before the new one exists, so that two are never active
    // together.
    prepareForNew();
    viewers.push_back(std::make_unique<MibViewerPopup>(title.c_str(), this));
    MibViewerPopup* viewer = viewers.back().get();
    viewer->postPopup();
    activeViewer = viewer;
    viewer->setActive();
    // Viewer, command and number are each appended at the end, which gives them the same index.
    // deleteViewer and both setActiveViewer versions depend on that.
    viewerCmds.push_back(std::make_unique<DefaultViewerCmd>(name.c_str(), 1, this));
    viewerNumbers.push_back(number);
    {
        MenuItemList entry;
        entry.addItem(viewerCmds.back().get(), PUSH_ITEM);
        optionMenu->addItemList(&entry, "option");
    }
    // Called only after the command has been appended, because the loop in there reads viewerCmds
    // at the index of each viewer. It also turns the option menu to the new entry.
    setActiveViewer(activeViewer);
    mibview_trace_line("viewer opened " + title);
}

// Leaves no viewer active and all commands available, so that any table can be chosen from the
// option menu again.
void GUIMisViewerApp::prepareForNew() {
    for (const auto& v : viewers) {
        v->setInactive();
    }
    for (const auto& c : viewerCmds) {
        c->activate();
    }
    activeViewer = nullptr;
    mibview_trace_line("viewer none active");
}

// Turns the option menu to the given viewer and makes the others inactive. It does not call
// setActive on the viewer itself, which newViewer has done before. A null viewer matches none, so
// all become inactive.
void GUIMisViewerApp::setActiveViewer(MibViewerPopup* viewer) {
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        if (viewers[i].get() == viewer) {
            optionMenu->setHistory(viewerCmds[i].get());
        } else {
            viewers[i]->setInactive();
            viewerCmds[i]->activate();
        }
    }
    activeViewer = viewer;
}

// The version that starts from a menu entry: it finds the viewer by the command's index and calls
// setActive on it. The option menu is not touched.
void GUIMisViewerApp::setActiveViewer(DefaultViewerCmd* command) {
    for (std::size_t i = 0; i < viewerCmds.size(); ++i) {
        if (viewerCmds[i].get() == command) {
            viewers[i]->setActive();
            activeViewer = viewers[i].get();
        } else {
            viewers[i]->setInactive();
            viewerCmds[i]->activate();
        }
    }
}

void GUIMisViewerApp::deleteViewer(MibViewerPopup* viewer) {
    for (std::size_t i = 0; i < viewers.size(); ++i) {
        if (viewers[i].get() != viewer) {
            continue;
        }
        // A viewer of a saved definition took no number and gives none back.
        if (viewerNumbers[i] > 0) {
            freeNumbers.insert(viewerNumbers[i]);
        }
        // The viewer is moved out first and lives in `gone` until the function returns. By the
        // time it is destroyed the three lists agree again and activeViewer no longer points to
        // it, and its name can still be read for the trace.
        std::unique_ptr<MibViewerPopup> gone = std::move(viewers[i]);
        viewers.erase(viewers.begin() + static_cast<std::ptrdiff_t>(i));
        viewerCmds.erase(viewerCmds.begin() + static_cast<std::ptrdiff_t>(i));
        viewerNumbers.erase(viewerNumbers.begin() + static_cast<std::ptrdiff_t>(i));
        if (activeViewer == viewer) {
            activeViewer = nullptr;
        }
        mibview_trace_line("viewer deleted " + std::string(gone->getName()));
        return;
    }
}

// Sends the tree's selection to a table. After newViewer has run for intoNew, activeViewer is set
// and the second test opens no further one. Without a selection the viewer opens but receives
// nothing.
void GUIMisViewerApp::applyToViewer(char intoNew) {
    if (intoNew) {
        newViewer();
    }
    if (activeViewer == nullptr) {
        newViewer();
    }
    if (selected_ == nullptr) {
        return;
    }
    std::string text;
    // selectBrowser sets selectionIsClass together with selected_, so the flag tells which type
    // the pointer may be cast to. An ExtIndexAttribute takes the attribute branch.
    if (selectionIsClass) {
        formClassString(text, static_cast<MibClassRecord*>(selected_), browser.get());
        applyClass(text.c_str());
    } else {
        formAttributeString(text, static_cast<AttrRecord*>(selected_));
        applyAttribute(text.c_str());
    }
}

void GUIMisViewerApp::applyAttribute(const char* text) {
    // The tests run in this order so that XtIsManaged never gets a null widget. A viewer that
    // exists but is not managed does not count as open: the text then goes into a new one.
    if (activeViewer == nullptr || activeViewer->baseWidget() == nullptr ||
        !XtIsManaged(activeViewer->baseWidget())) {
        newViewer();
    }
    activeViewer->applyAttribute(text);
}

void GUIMisViewerApp::applyClass(const char* text) {
    // The same rule as for an attribute: a class goes only into a viewer that is on the screen,
    // and otherwise into a new one.
    if (activeViewer == nullptr || activeViewer->baseWidget() == nullptr ||
        !XtIsManaged(activeViewer->baseWidget())) {
        newViewer();
    }
    activeViewer->applyClass(text);
}

void GUIMisViewerApp::selectBrowserCB(void* app, GUITreeRecord* record) {
    static_cast<GUIMisViewerApp*>(app)->selectBrowser(record);
}

// Remembers the record for Get and for the tables, and shows it if the pane is open. While a
// request runs the click is dropped, so selected_ does not change under it.
void GUIMisViewerApp::selectBrowser(GUITreeRecord* record) {
    if (busy || record == nullptr) {
        return;
    }
    const std::string kind = record->getClassName();
    mibview_trace_line("selected " + kind + " " + record->getName());
    // Any other kind of record, such as a folder, holds no data to fetch: the selection is cleared
    // and the buttons and the add command go off.
    if (kind != "MibClassRecord" && kind != "AttrRecord" && kind != "ExtIndexAttribute") {
        addViewerCmd->deactivate();
        XtSetSensitive(setButton, False);
        XtSetSensitive(getButton, False);
        selected_ = nullptr;
        return;
    }
    addViewerCmd->activate();
    selectionIsClass = kind == "MibClassRecord";
    selected_ = record;
    // With the pane hidden the record can still be added to a table, but no request is started for
    // it.
    if (!paneShown) {
        return;
    }
    // Both the flag and the cursor stay set when this method returns; snmpDone clears them. A path
    // through showSelection that never reaches snmpDone would leave the tree deaf to clicks.
    busy = true;
    set_busy_cursor(shell_);
    showSelection();
}

void GUIMisViewerApp::showSelection() {
    if (selectionIsClass && !objectList.empty()) {
        // The object names found through -id serve the first class shown and no other. The
        // explicit clear is needed because a moved-from vector is not guaranteed to be empty, and
        // a leftover would be used again for the next class.
        const std::vector<std::string> names = std::move(objectList);
        objectList.clear();
        agentView->showClass(static_cast<MibClassRecord*>(selected_), names);
    } else if (selectionIsClass) {
        agentView->showClass(static_cast<MibClassRecord*>(selected_));
    } else {
        agentView->showAttribute(static_cast<AttrRecord*>(selected_));
    }
}

void GUIMisViewerApp::getMibInfoCB(Widget, XtPointer app, XtPointer) {
    static_cast<GUIMisViewerApp*>(app)->getMibInfo();
}

void GUIMisViewerApp::setMibInfoCB(Widget, XtPointer app, XtPointer) {
    static_cast<GUIMisViewerApp*>(app)->setMibInfo();
}

// Get repeats the request for the record last selected. selected_ is null before the first
// selection and after a click on any record that is neither class nor attribute, and then nothing
// happens.
void GUIMisViewerApp::getMibInfo() {
    if (busy || !paneShown || selected_ == nullptr) {
        return;
    }
    set_busy_cursor(shell_);
    showSelection();
}

void GUIMisViewerApp::setMibInfo() {
    // Cells edited before the pane was hidden are not written behind the user's back.
    if (busy || !paneShown || !canSet || agentView->running()) {
        return;
    }
    // Here the cursor is put back as soon as the call returns, and not left to snmpDone as with
    // Get.
    set_busy_cursor(shell_);
    agentView->setMibInfo();
    reset_busy_cursor(shell_);
}

// Marks the start of a request: Stop becomes available and Get and Set do not, until snmpDone
// reverses it.
void GUIMisViewerApp::snmpStart() {
    stopCmd->activate();
    XtSetSensitive(setButton, False);
    XtSetSensitive(getButton, False);
    traceButtons("request");
}

void GUIMisViewerApp::traceButtons(const char* when) {
    if (!mibview_trace.is_on()) {
        return;
    }
    auto state = [](bool on) { return on ? "sensitive" : "insensitive"; };
    mibview_trace_line(std::string("buttons ") + when + ": get=" + state(XtIsSensitive(getButton)) +
                       " set=" + state(XtIsSensitive(setButton)) +
                       " stop=" + (stopCmd->isActive() ? "active" : "inactive"));
}

// The one place that ends a request: it turns the buttons back, clears busy so that selections
// count again, and restores the cursor set by selectBrowser or getMibInfo.
void GUIMisViewerApp::snmpDone() {
    stopCmd->deactivate();
    // Set needs the user's right to set.
    XtSetSensitive(setButton, canSet ? True : False);
    XtSetSensitive(getButton, True);
    busy = false;
    reset_busy_cursor(shell_);
    traceButtons("done");
}

void GUIMisViewerApp::displayDone(int percent) {
    const std::string text = std::to_string(percent) + " %";
    widgetTitle(progressLabel, text.c_str());
    mibview_trace_line("progress " + text);
}

// Only passes the wish to the pane; the buttons and busy are left to snmpDone.
void GUIMisViewerApp::stopSnmpRequest() {
    agentView->stopSnmp();
}

// Reads one attribute of a proxy agent's object. `value` is written only on success. On false a
// dialog has been posted, and applyNodeOption goes on with the unsplit name and the default
// community.
bool getAttributeFromProxy(const std::string& system, const std::string& proxy,
                           const std::string& attribute, std::string& value) {
    Image image(DataUnit(mibtext::proxyAgentObjectName(system, proxy)), DataUnit(),
                Platform::def_platform);
    // Any result other than 1 counts as a failure, and the image's error is reset before
    // returning.
    if (image.boot() != 1) {
        theErrDialogManager_g->post(kp_appMessage(150, "Could not boot an image !"));
        image.reset_error();
        return false;
    }
    // A boot can succeed for an object that is not there, so existence is tested separately and
    // has its own message.
    if (!image.exists()) {
        theErrDialogManager_g->post(
            kp_appMessage(156, "Device is not configured with an SNMP agent"));
        return false;
    }
    value = image.get_raw(DataUnit(attribute)).get_str(0).str();
    return true;
}
