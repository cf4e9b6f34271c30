// The framework's test program.
#include "test_app.h"

#include <X11/Xlib.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/RowColumn.h>

#include <cstdlib>

#include "guikit/cmd_interface.h"
#include "xvfb_session.h"

// Copies the shell, the display and the screen's black and white pixels into globals, so shell_
// and display_ must be set before this runs. The result is false when the command line has a parse
// error, such as a stray word before the first flag.
bool TestApp::initAppSpecific(int* argc, char** argv) {
    toplevelWidget_g = shell_;
    theDisplay_g = display_;
    colorBlack_g = BlackPixel(display_, DefaultScreen(display_));
    colorWhite_g = WhitePixel(display_, DefaultScreen(display_));
    appsNumber_g = 9;
    cmdLine = std::make_unique<ParseCmdLine>(*argc, argv);
    return !cmdLine->error;
}

// Builds the window from the outside in. The order matters: commands come before the menus and
// buttons that point at them, and the tool bar and status line come before the tree holder that is
// attached to both.
Widget TestApp::createWorkArea() {
    ++workAreas;
    mainForm = XtVaCreateManagedWidget("mainForm", xmFormWidgetClass, shell_, XmNwidth, 460,
                                       XmNheight, 360, nullptr);

    // The members own the commands, while menus and buttons get raw pointers from get(). One
    // command can therefore stand behind several widgets.
    openCmd = std::make_unique<CountCmd>("open", 1);
    saveCmd = std::make_unique<CountCmd>("save", 0);
    printCmd = std::make_unique<CountCmd>("print", 1);
    sepCmd = std::make_unique<EmptyCmd>("sep", 0);
    linesCmd = std::make_unique<StateCmd>("showLines", 1, 1);
    sortCmd = std::make_unique<StateCmd>("sortByName", 1, 0);
    aboutCmd = std::make_unique<CountCmd>("about", 1);

    menuBar = std::make_unique<MenuBar>(mainForm, "menuBar");
    MenuItemList file;
    file.addItem(openCmd.get(), PUSH_ITEM);
    file.addItem(saveCmd.get(), PUSH_ITEM);
    file.addItem(sepCmd.get(), SEPARATOR_ITEM);
    file.addItem(printCmd.get(), PUSH_ITEM);
    menuBar->addItemList(&file, "File");
    MenuItemList view;
    view.addItem(linesCmd.get(), TOGGLE_ITEM);
    // The same command is added twice under different item kinds, so both items act on one state.
    view.addItem(sortCmd.get(), ONE_OF_MANY_ITEM);
    view.addItem(sortCmd.get(), INVERSE_TOGGLE_ITEM);
    menuBar->addItemList(&view, "View");
    MenuItemList help;
    help.addItem(aboutCmd.get(), PUSH_ITEM);
    menuBar->addItemList(&help, "Help");
    XtVaSetValues(menuBar->baseWidget(), XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
                  XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    menuBar->manage();

    // A form can attach a widget only to its siblings, so the tool bar, like the menu bar, is a
    // child of mainForm.
    toolBar =
        XtVaCreateManagedWidget("toolBar", xmRowColumnWidgetClass, mainForm, XmNorientation,
                                XmHORIZONTAL, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
                                menuBar->baseWidget(), XmNleftAttachment, XmATTACH_FORM, nullptr);
    new PushBtnInterface(toolBar, openCmd.get(), 1);
    new PushBtnInterface(toolBar, saveCmd.get(), 1);
    // With its View menu item, linesCmd now has three interfaces that share one state.
    new ToggleBtnInterface(toolBar, linesCmd.get(), 1);
    new ToggleBtnAltInterface(toolBar, linesCmd.get(), 1);

    // The status line keeps its height when emptied: otherwise what sits above it moves under
    // the pointer, and a hint shown on entering a widget can flicker on and off for good.
    status = XtVaCreateManagedWidget("status", xmLabelWidgetClass, mainForm, XmNalignment,
                                     XmALIGNMENT_BEGINNING, XmNrecomputeSize, False,
                                     XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                                     XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);

    // Top and bottom are tied to the tool bar and the status line, so the holder takes up whatever
    // height is left between them.
    Widget treeHolder = XtVaCreateManagedWidget(
        "treeHolder", xmFormWidgetClass, mainForm, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget,
        toolBar, XmNbottomAttachment, XmATTACH_WIDGET, XmNbottomWidget, status, XmNleftAttachment,
        XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    tree = std::make_unique<HierarTree>(treeHolder, "mibTree", nullptr, 0);
    XtVaSetValues(tree->baseWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
                  XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
                  XmATTACH_FORM, nullptr);
    tree->setMessage(status, "The MIB tree: click a folder to open it");
    return mainForm;
}

// The lambda runs on the first call only, and later calls return the same object. It is never
// deleted, so no widgets are torn down by static destruction at exit.
TestApp& theTestApp() {
    static TestApp* app = [] {
        // Comes before the application is created and initialized, because that needs a display to
        // connect to.
        xvfb::display();
        auto* a = new TestApp;
        // Static because argv points into these strings. The doubled backslashes leave a backslash
        // and an n in the resource text.
        static std::vector<std::string> words{
            "guikit_app_gui_tests",
            "-xrm",
            "QX_apptest.messageTable: greet\\nHello\\nbye\\nGood bye",
            "-xrm",
            "*hinted*beta.labelString: from user",
            "-host",
            "mis1",
            "-agent",
            "router-1",
            "router-2",
            "-tree",
            "-fd",
            "-1"};
        static std::vector<char*> argv;
        for (auto& w : words) {
            argv.push_back(w.data());
        }
        // The closing null is not counted: 13 words give argc 13 and 14 entries in argv.
        argv.push_back(nullptr);
        static int argc = static_cast<int>(words.size());
        a->initialize(&argc, argv.data());
        waitViewable(a->getShell());
        return a;
    }();
    return *app;
}

XtAppContext appContext() {
    return theTestApp().getAppContext();
}

// Handles X events while waiting, since the mapping cannot progress unless they are dispatched.
// IsViewable also requires every ancestor to be mapped, so a mapped child of an unmapped shell
// does not pass.
bool waitViewable(Widget w) {
    return xvfb::pumpUntil(XtWidgetToApplicationContext(w), [w] {
        // An unrealized widget has no window yet, and asking the server for its attributes would
        // raise an X error.
        if (!XtIsRealized(w)) {
            return false;
        }
        XWindowAttributes a;
        return XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) && a.map_state == IsViewable;
    });
}
