// The framework under a private X server: start-up and flags, components and default
// resources, commands bound to buttons and toggles, menus, popup windows and message boxes.
// gtest first: Xlib defines None and Bool as macros.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <Xm/CascadeB.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/ToggleB.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "guikit/app_seams.h"
#include "guikit/cmd_interface.h"
#include "guikit/dialog_manager.h"
#include "guikit/message_table.h"
#include "guikit/popup_manager.h"
#include "guikit/widget_utils.h"
#include "test_app.h"
#include "xvfb_session.h"

namespace {

// A label's whole text, its lines joined with newlines.
std::string labelOf(Widget w) {
    // Motif returns a copy of the compound string here, so this function owns s and has to free it
    // at the end.
    XmString s = nullptr;
    XtVaGetValues(w, XmNlabelString, &s, nullptr);
    std::string out;
    XmStringContext context = nullptr;
    if (s != nullptr && XmStringInitContext(&context, s)) {
        for (;;) {
            unsigned int length = 0;
            XtPointer value = nullptr;
            // Each call steps to the next component and allocates its value, which is freed at the
            // bottom of the loop. A separator has no value, and XtFree accepts the null pointer it
            // leaves. The end component breaks out before that, with nothing to free.
            XmStringComponentType type = XmStringGetNextTriple(context, &length, &value);
            if (type == XmSTRING_COMPONENT_END) {
                break;
            }
            // Text is appended by its length, not as a C string. Other components, such as tags
            // and directions, are skipped, so "Second question" compares equal whatever font tag
            // it carries.
            if (type == XmSTRING_COMPONENT_TEXT || type == XmSTRING_COMPONENT_LOCALE_TEXT) {
                out.append(static_cast<char*>(value), length);
            } else if (type == XmSTRING_COMPONENT_SEPARATOR) {
                out += "\n";
            }
            XtFree(static_cast<char*>(value));
        }
        XmStringFreeContext(context);
    }
    XmStringFree(s);
    return out;
}

// Xt combines the widget's own flag with those of its ancestors, so this is also false for an
// active button inside an insensitive parent.
bool sensitive(Widget w) {
    return XtIsSensitive(w) != False;
}

// Asks the toggle widget, not the command behind it, so that a test can tell whether a command's
// state has reached the screen. The argument has to be a toggle button.
bool isSet(Widget w) {
    return XmToggleButtonGetState(w) != False;
}

// A plain name matches direct children only, normal or popup, and a name that is not found gives
// null. Tests use that null to prove that an entry was not made.
Widget child(Widget parent, const char* name) {
    return XtNameToWidget(parent, name);
}

// Clicks the middle of a widget.
void clickCentre(Widget w, int count = 1) {
    // XtVaGetValues writes through these addresses with the resource's own size, so the variables
    // have to be Dimension and not int. A widget of 120 by 60 is clicked at 60, 30.
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    xvfb::click(w, width / 2, height / 2, 1, count);
}

bool mapped(Widget w) {
    // Accepts null and unrealised widgets because tests poll this while a dialog may still be
    // unbuilt; without a window there is nothing to ask the server about.
    if (w == nullptr || !XtIsRealized(w)) {
        return false;
    }
    XWindowAttributes a;
    // IsViewable requires the window and its ancestors to be mapped. A managed message box inside
    // a hidden dialog shell therefore counts as not mapped, which is why tests pass the shell,
    // XtParent of the box.
    return XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) && a.map_state == IsViewable;
}

// Fetches the application from theTestApp() before each test. Tests work on its commands, status
// line and main form, and on global dialogs, so several of them put back a state or title that
// they changed, and counts are best compared with a value read beforehand.
class AppFramework : public ::testing::Test {
protected:
    void SetUp() override { app = &theTestApp(); }
    TestApp* app = nullptr;
};

TEST_F(AppFramework, StartsWithItsFlagsAndItsMessageTable) {
    ASSERT_TRUE(XtIsRealized(app->getShell()));
    EXPECT_EQ(app->workAreas, 1);
    EXPECT_STREQ(app->getClassName(), "APPLICATION");
    EXPECT_EQ(theApplication_g, app);
    // Xt took the -xrm options; the framework's parser sees the rest.
    ASSERT_FALSE(app->cmdLine->error);
    // Flattens each flag to its name followed by its values, so one vector comparison checks
    // names, values and order. "-agent" with two values becomes "-agent router-1 router-2".
    std::vector<std::string> flags;
    for (const auto& f : app->cmdLine->flags) {
        std::string text = f->getName();
        for (int i = 0; i < f->entries(); ++i) {
            text += std::string(" ") + f->getValue(i);
        }
        flags.push_back(text);
    }
    // "-1" is a flag of its own.
    EXPECT_EQ(flags, (std::vector<std::string>{"-host mis1", "-agent router-1 router-2", "-tree",
                                               "-fd", "-1"}));
    // Index 2 is "-tree", which was given without values.
    EXPECT_TRUE(app->cmdLine->flags[2]->isNull());

    const char* const* table = app->getMessageTable();
    ASSERT_NE(table, nullptr);
    // The first popup manager made creates the shared table, which answers from the resource.
    struct Empty : PopupManager {
        Empty() : PopupManager("empty", 0, 1, nullptr, 0) {}
        // Pure virtual in the base, so it needs a body, but it is not called here: the window is
        // constructed and never posted. Construction alone is enough to create the message table.
        Widget buildArea() override { return nullptr; }
    } popup;
    ASSERT_NE(theMessageTable_g, nullptr);
    EXPECT_STREQ(theMessageTable_g->getMessage("bye"), "Good bye");
    // An unknown name gives a text that contains the name instead of null, so a caller can display
    // the result without a check.
    EXPECT_STREQ(theMessageTable_g->getMessage("hello"), "Message hello Not Found!");
}

// Stops at initAppSpecific: nothing realised, no work area.
class RefusingApp : public Application {
public:
    RefusingApp() : Application("QX_refusing") {}
    bool initAppSpecific(int*, char**) override { return false; }
    Widget createWorkArea() override {
        ++workAreas;
        return nullptr;
    }
    int workAreas = 0;
};

TEST_F(AppFramework, StartUpStopsWhenTheProgramRefuses) {
    auto* refusing = new RefusingApp;
    // A writable array, because argv holds char* and start-up may rearrange it. The list ends with
    // the usual null entry, which argc does not count.
    char a0[] = "refusing";
    char* argv[] = {a0, nullptr};
    int argc = 1;
    refusing->initialize(&argc, argv);
    // The shell is made before initAppSpecific is asked, so after a refusal it exists but has no
    // window, and createWorkArea has not run.
    EXPECT_NE(refusing->getShell(), nullptr);
    EXPECT_FALSE(XtIsRealized(refusing->getShell()));
    EXPECT_EQ(refusing->workAreas, 0);

    // The application deletes the main windows still registered with it.
    struct Window : MainWindow {
        // Keeps a reference to the test's counter, which is still readable after the window itself
        // has been deleted.
        Window(const char* name, int& deleted) : MainWindow(name), deleted(deleted) {}
        ~Window() override { ++deleted; }
        int& deleted;
    };
    int deleted = 0;
    auto* kept = new Window("kept", deleted);
    auto* taken = new Window("taken", deleted);
    refusing->registerWindow(kept);
    refusing->registerWindow(taken);
    // Unregistering hands ownership back to the test. Deleting the application then destroys
    // "kept" alone, so the counter reads 1, and "taken" has to be deleted by hand below. Were it
    // still registered, that would be a second deletion.
    refusing->unregisterWindow(taken);
    delete refusing;
    EXPECT_EQ(deleted, 1);
    delete taken;
    // The test program stays the process's application for the other tests.
    theApplication_g = app;
}

TEST_F(AppFramework, ComponentsForgetWidgetsTheirParentDestroyed) {
    Widget holder = XtVaCreateManagedWidget("holder", xmFormWidgetClass, app->mainForm, nullptr);
    auto* label = new LabelInterface(holder, "note", 1);
    // A label made from a name alone still has a command behind it, an inactive one called
    // "dummy", so getCmd() can be used without a null check.
    EXPECT_STREQ(label->getCmd()->getName(), "dummy");
    EXPECT_FALSE(label->getCmd()->isActive());
    // Destroys the parent and not the component, so the component learns of the loss only through
    // its widget's destruction.
    XtDestroyWidget(holder);
    xvfb::pumpFor(appContext(), 0.05);
    EXPECT_EQ(label->baseWidget(), nullptr);
    // With baseWidget() null, these calls and the destructor have no widget left to act on and
    // must simply return. Using the old pointer would touch freed memory.
    label->manage();
    label->unmanage();
    delete label;
}

TEST_F(AppFramework, HintsFollowThePointerOnlyWithAMessageOrThroughSetMessage) {
    Widget holder = XtVaCreateManagedWidget("hintRow", xmRowColumnWidgetClass, app->mainForm,
                                            XmNorientation, XmHORIZONTAL, XmNbottomAttachment,
                                            XmATTACH_WIDGET, XmNbottomWidget, app->status, nullptr);
    // Three labels for three cases: a status bar without a text, an empty text set through
    // setMessage, and a real text.
    LabelInterface silent(holder, "silent", 1);
    LabelInterface empty(holder, "emptyHint", 1);
    LabelInterface hinted(holder, "hinted", 1);
    silent.setStatusBar(app->status); // empty message: no handler
    // An empty text set this way still counts as a message: when the pointer enters this label the
    // status line is blanked, unlike with the label above.
    empty.setMessage(app->status, "");
    hinted.setMessage(app->status, "Hint of the third label");
    ASSERT_TRUE(waitViewable(hinted.baseWidget()));

    // A marker text: if it is still there after the pointer has been on the silent label, nothing
    // wrote to the status line.
    widgetTitle(app->status, "before");
    clickCentre(silent.baseWidget());
    // That something does not happen cannot be polled for, so the test dispatches events for a
    // fixed time and then looks. Expected changes use pumpUntil, which can return as soon as they
    // occur.
    xvfb::pumpFor(appContext(), 0.2);
    EXPECT_EQ(labelOf(app->status), "before");
    xvfb::xdotool(
        {"mousemove", "--window", std::to_string(XtWindow(hinted.baseWidget())), "3", "3"});
    EXPECT_TRUE(xvfb::pumpUntil(appContext(),
                                [&] { return labelOf(app->status) == "Hint of the third label"; }));
    xvfb::xdotool(
        {"mousemove", "--window", std::to_string(XtWindow(empty.baseWidget())), "3", "3"});
    // The line still holds the third label's hint at this point, so finding it empty proves that
    // the empty message was written and not just ignored.
    EXPECT_TRUE(xvfb::pumpUntil(appContext(), [&] { return labelOf(app->status).empty(); }));
    // Moves the pointer away and dispatches the resulting events while the three label objects
    // still exist; they go out of scope right after this.
    xvfb::xdotool({"mousemove", "0", "0"});
    xvfb::pumpFor(appContext(), 0.05);
}

TEST_F(AppFramework, DefaultResourcesGiveWayToTheUsers) {
    // The component's name is what ties the defaults to the widgets: a line such as
    // "alpha.labelString" applies to alpha inside a widget called "hinted", so the form below has
    // to bear the same name.
    Component hinted("hinted");
    const char* lines[] = {"alpha.labelString: from default", "beta.labelString: from default",
                           nullptr};
    // Has to come before the widgets are created, because Xt reads the resource database at
    // creation and later additions would not change them.
    hinted.setDefaultResources(app->getShell(), lines);
    Widget form = XtVaCreateWidget("hinted", xmFormWidgetClass, app->mainForm, nullptr);
    Widget alpha = XtVaCreateWidget("alpha", xmLabelWidgetClass, form, nullptr);
    Widget beta = XtVaCreateWidget("beta", xmLabelWidgetClass, form, nullptr);
    EXPECT_EQ(labelOf(alpha), "from default");
    // Both lines were offered in the same way, but beta already has a value from the user's
    // resources, and that one wins.
    EXPECT_EQ(labelOf(beta), "from user");
    XtDestroyWidget(form);
}

TEST_F(AppFramework, CommandsDriveTheSensitivityOfEveryInterface) {
    // The save command starts inactive: its menu entry and tool-bar button are insensitive.
    Widget toolSave = child(app->toolBar, "save");
    ASSERT_NE(toolSave, nullptr);
    EXPECT_FALSE(sensitive(toolSave));
    ASSERT_EQ(app->saveCmd->interfaces().size(), 2u);
    // Goes through the command's own list instead of looking widgets up, so an interface that
    // failed to follow the command is reported by its class name.
    for (CmdInterface* ci : app->saveCmd->interfaces()) {
        EXPECT_FALSE(sensitive(ci->baseWidget())) << ci->getClassName();
    }
    // Xt does not deliver button events to an insensitive widget, so this click must not reach the
    // command. The fixed wait gives a wrong run time to show up.
    clickCentre(toolSave);
    xvfb::pumpFor(appContext(), 0.2);
    EXPECT_EQ(app->saveCmd->runs, 0);

    app->saveCmd->activate();
    for (CmdInterface* ci : app->saveCmd->interfaces()) {
        EXPECT_TRUE(sensitive(ci->baseWidget())) << ci->getClassName();
    }
    clickCentre(toolSave);
    EXPECT_TRUE(xvfb::pumpUntil(appContext(), [&] { return app->saveCmd->runs == 1; }));
    app->saveCmd->deactivate();
    // Calls the command directly, past the widgets. The count stays at 1, so the active flag is
    // checked by the command itself and not only by the greyed button.
    app->saveCmd->execute();
    EXPECT_EQ(app->saveCmd->runs, 1);
}

TEST_F(AppFramework, TogglesShowAndSetTheCheckCommandsState) {
    // Both toggles belong to one command. The inverse one gets the command's name with "_alt"
    // added, and it is set exactly when the command's state is 0.
    Widget normal = child(app->toolBar, "showLines");
    Widget inverse = child(app->toolBar, "showLines_alt");
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(inverse, nullptr);
    EXPECT_TRUE(isSet(normal));
    EXPECT_FALSE(isSet(inverse));
    // The list records each run of the command. Clearing it lets the test count from zero: the two
    // clicks on the inverse toggle give 0 and then 1, and the later click on the normal one adds a
    // third entry.
    app->linesCmd->states.clear();

    // The inverse toggle sets the state to 0 and turns the normal one off; clicking it again
    // takes that back.
    clickCentre(inverse);
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return app->linesCmd->states.size() == 1; }));
    EXPECT_EQ(app->linesCmd->getState(), 0);
    EXPECT_FALSE(isSet(normal));
    EXPECT_TRUE(isSet(inverse));
    clickCentre(inverse);
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return app->linesCmd->states.size() == 2; }));
    EXPECT_EQ(app->linesCmd->states, (std::vector<int>{0, 1}));
    EXPECT_TRUE(isSet(normal));

    // The program sets the state of an inactive command: every toggle follows, doit does not run.
    app->linesCmd->deactivate();
    EXPECT_FALSE(sensitive(normal));
    app->linesCmd->setState(0);
    EXPECT_FALSE(isSet(normal));
    EXPECT_TRUE(isSet(inverse));
    // Goes back to 1 while the command is still inactive, so this change is not recorded either.
    // Activating afterwards must not make up for the skipped runs, hence the size is still 2.
    app->linesCmd->setState(1);
    app->linesCmd->activate();
    EXPECT_EQ(app->linesCmd->states.size(), 2u);
    EXPECT_TRUE(isSet(normal));

    // The View menu's entry of the same command shows the state the tool bar set.
    Widget viewPane = nullptr;
    // The pull-down pane is not a child of the cascade button, so it is reached through the
    // button's XmNsubMenuId resource.
    XtVaGetValues(app->menuBar->findCell("View")->cascade, XmNsubMenuId, &viewPane, nullptr);
    Widget menuToggle = child(viewPane, "showLines");
    EXPECT_TRUE(isSet(menuToggle));
    clickCentre(normal);
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return app->linesCmd->states.size() == 3; }));
    // The click was on the tool bar, yet the menu's toggle changes too, although the menu has not
    // been opened: the state travels through the command to its other interfaces.
    EXPECT_FALSE(isSet(menuToggle));
    EXPECT_TRUE(isSet(inverse));
    // Puts back state 1, which this test expects to find when it starts.
    app->linesCmd->setState(1);
}

TEST_F(AppFramework, IconInterfacesShowTheirPixmaps) {
    Widget row = XtVaCreateWidget("icons", xmRowColumnWidgetClass, app->mainForm, XmNbackground,
                                  colorWhite_g, nullptr);
    Display* d = XtDisplay(row);
    // Created with the screen's default depth, since a label can only copy a pixmap whose depth
    // matches its window.
    Pixmap normal = XCreatePixmap(d, DefaultRootWindow(d), 16, 16,
                                  static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
    Pixmap greyed = XCreatePixmap(d, DefaultRootWindow(d), 16, 16,
                                  static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
    CountCmd cmd("iconCmd", 0);
    // Not deleted in this test: a command deletes the interfaces it still has, so the button goes
    // when cmd leaves scope. The command starts inactive, which is why the button is expected to
    // be insensitive.
    auto* button = new IconBtnInterface(row, &cmd, normal, greyed, 1);
    // XmNlabelType is an unsigned char resource; a wider variable would be filled only in part.
    unsigned char type = 0;
    Pixmap shown = 0, insensitive = 0;
    XtVaGetValues(button->baseWidget(), XmNlabelType, &type, XmNlabelPixmap, &shown,
                  XmNlabelInsensitivePixmap, &insensitive, nullptr);
    EXPECT_EQ(type, XmPIXMAP);
    EXPECT_EQ(shown, normal);
    EXPECT_EQ(insensitive, greyed);
    EXPECT_TRUE(XtIsManaged(button->baseWidget()));
    EXPECT_FALSE(sensitive(button->baseWidget()));
    EXPECT_STREQ(button->getClassName(), "ICONBTNINTERFACE");

    // The last argument is 0 here and 1 for the button above, and it decides whether the widget is
    // managed. The white background checked below is that of the row.
    IconLabelInterface label(row, "logo", normal, 0);
    Pixel background = 0;
    XtVaGetValues(label.baseWidget(), XmNbackground, &background, XmNlabelPixmap, &shown, nullptr);
    EXPECT_EQ(background, colorWhite_g);
    EXPECT_EQ(shown, normal);
    EXPECT_FALSE(XtIsManaged(label.baseWidget()));
    EXPECT_STREQ(label.getClassName(), "LABELICONINTERFACE");
    XtDestroyWidget(row);
    xvfb::pumpFor(appContext(), 0.05);
    // Motif does not free pixmaps that a program supplies, so the test does, and only after the
    // widgets showing them have been destroyed.
    XFreePixmap(d, normal);
    XFreePixmap(d, greyed);
}

TEST_F(AppFramework, SeparatorBoxesFrameTheirWidget) {
    Widget form = XtVaCreateManagedWidget("boxed", xmFormWidgetClass, app->mainForm,
                                          XmNbottomAttachment, XmATTACH_FORM, XmNrightAttachment,
                                          XmATTACH_FORM, XmNwidth, 120, XmNheight, 60, nullptr);
    // The offsets of 20 leave room inside the form for the lines, which lie outside the label's
    // own edges.
    Widget label = XtVaCreateManagedWidget(
        "framedLabel", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 20,
        XmNleftAttachment, XmATTACH_FORM, XmNleftOffset, 20, nullptr);
    createSeparatorLabel(label);
    ASSERT_TRUE(waitViewable(label));
    xvfb::pumpFor(appContext(), 0.1);
    // Xt returns a pointer to the form's own child list, not a copy. It must not be freed, and it
    // may go stale once children are added or removed.
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(form, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    // The label itself and four lines. The lines become children of the label's parent, so they
    // share its coordinates and can be compared with it directly.
    ASSERT_EQ(count, 5u);
    auto geometry = [](Widget w) {
        Position x = 0, y = 0;
        Dimension width = 0, height = 0;
        XtVaGetValues(w, XmNx, &x, XmNy, &y, XmNwidth, &width, XmNheight, &height, nullptr);
        return std::vector<int>{x, y, width, height};
    };
    std::vector<int> l = geometry(label);
    // Top, bottom, left and right lines in creation order.
    std::vector<int> top = geometry(children[1]), bottom = geometry(children[2]);
    std::vector<int> left = geometry(children[3]), right = geometry(children[4]);
    // For a label at 20, 20 that is 70 wide and 17 high, the top line is at 18, 18 and the bottom
    // one at 18, 38, both 74 wide and 2 thick. The right line has to end at 92, and the left one
    // runs from 18 down to 40, the bottom line's lower edge, so the corners close.
    EXPECT_EQ(top, (std::vector<int>{l[0] - 2, l[1] - 2, l[2] + 4, 2}));
    EXPECT_EQ(bottom, (std::vector<int>{l[0] - 2, l[1] + l[3] + 1, l[2] + 4, 2}));
    EXPECT_EQ(left[0], l[0] - 2);
    EXPECT_EQ(right[0] + right[2], l[0] + l[2] + 2);
    EXPECT_EQ(left[1], top[1]);
    EXPECT_EQ(left[1] + left[3], bottom[1] + bottom[3]);
    XtDestroyWidget(form);
}

TEST_F(AppFramework, CommandsAndInterfacesDeleteEachOtherOnce) {
    Widget row = XtVaCreateWidget("scratch", xmRowColumnWidgetClass, app->mainForm, nullptr);
    auto* cmd = new CountCmd("scratchCmd", 0);
    auto* first = new PushBtnInterface(row, cmd, 1);
    // Made with 0 as its last argument, so it is not managed. The interface takes its widget's
    // name from the command.
    auto* arrow = new ArrowBtnInterface(row, cmd, 0);
    EXPECT_FALSE(sensitive(first->baseWidget()));
    EXPECT_FALSE(XtIsManaged(arrow->baseWidget()));
    EXPECT_STREQ(XtName(arrow->baseWidget()), "scratchCmd");
    // An interface takes itself out of its command's list when deleted, so the command will not
    // delete it a second time.
    delete first;
    ASSERT_EQ(cmd->interfaces().size(), 1u);
    EXPECT_EQ(cmd->interfaces()[0], arrow);
    // Saved now because the arrow object dies with the command. Afterwards the pointer is only
    // compared with the row's children, never followed.
    Widget arrowWidget = arrow->baseWidget();
    delete cmd; // deletes the arrow, and its widget
    xvfb::pumpFor(appContext(), 0.05);
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(row, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i) {
        EXPECT_NE(children[i], arrowWidget);
    }
    XtDestroyWidget(row);

    // A menu destroyed before its commands takes its entries out of them, and the reverse.
    {
        CountCmd kept("kept", 1);
        auto* gone = new CountCmd("gone", 1);
        {
            Widget bar = XtVaCreateWidget("bar2", xmFormWidgetClass, app->mainForm, nullptr);
            MenuBar menu(bar, "scratchMenu");
            MenuItemList list;
            list.addItem(&kept, PUSH_ITEM);
            list.addItem(gone, PUSH_ITEM);
            menu.addItemList(&list, "Scratch");
            EXPECT_EQ(menu.interfaces().size(), 2u);
            // Deleting one command while the menu is alive removes just its own entry: the menu
            // goes from two interfaces to one, and the other command keeps its single interface.
            delete gone;
            EXPECT_EQ(menu.interfaces().size(), 1u);
            EXPECT_EQ(kept.interfaces().size(), 1u);
        }
        // The menu went out of scope first and took its entry out of the command. A pointer left
        // in this list would be deleted again when the command itself is destroyed.
        EXPECT_TRUE(kept.interfaces().empty());
    }
}

TEST_F(AppFramework, MenusAreBuiltFromCommandLists) {
    Widget bar = app->menuBar->baseWidget();
    MenuCell* file = app->menuBar->findCell("File");
    ASSERT_NE(file, nullptr);
    // Titles are looked up with regard to case.
    EXPECT_EQ(app->menuBar->findCell("file"), nullptr);
    Widget pane = nullptr;
    XtVaGetValues(file->cascade, XmNsubMenuId, &pane, nullptr);
    ASSERT_NE(pane, nullptr);
    EXPECT_NE(child(pane, "open"), nullptr);
    EXPECT_NE(child(pane, "sep"), nullptr);
    // Fails only if the entry is sensitive while its command is inactive. Either state of the
    // command is accepted, so the result does not depend on which tests ran before.
    EXPECT_FALSE(sensitive(child(pane, "save")) && !app->saveCmd->isActive());

    Widget helpCascade = nullptr;
    XtVaGetValues(bar, XmNmenuHelpWidget, &helpCascade, nullptr);
    EXPECT_EQ(helpCascade, app->menuBar->findCell("Help")->cascade);

    // View: a toggle, a one-of-many toggle and the inverse one-of-many toggle of one command.
    Widget viewPane = nullptr;
    XtVaGetValues(app->menuBar->findCell("View")->cascade, XmNsubMenuId, &viewPane, nullptr);
    unsigned char indicator = 0;
    XtVaGetValues(child(viewPane, "showLines"), XmNindicatorType, &indicator, nullptr);
    EXPECT_EQ(indicator, XmN_OF_MANY);
    XtVaGetValues(child(viewPane, "sortByName"), XmNindicatorType, &indicator, nullptr);
    EXPECT_EQ(indicator, XmONE_OF_MANY);
    // The two toggles show one command, so exactly one of them is set: the state is 0 here, which
    // leaves the plain one off and the inverse one on.
    EXPECT_FALSE(isSet(child(viewPane, "sortByName")));
    EXPECT_TRUE(isSet(child(viewPane, "sortByName_alt")));

    // Open the File menu and choose "open" as a user would.
    int before = app->openCmd->runs;
    clickCentre(file->cascade);
    // The pane appears only after the click has gone through the server, and a click on the entry
    // before that would miss it.
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return mapped(child(pane, "open")); }));
    xvfb::screenshot(XtWindow(XtParent(pane)), "menu_file");
    clickCentre(child(pane, "open"));
    EXPECT_TRUE(xvfb::pumpUntil(appContext(), [&] { return app->openCmd->runs == before + 1; }));
}

TEST_F(AppFramework, EmptyListsGiveInsensitivePullDownsUntilFilled) {
    Widget holder =
        XtVaCreateManagedWidget("menuHolder", xmFormWidgetClass, app->mainForm, nullptr);
    MenuBar menu(holder, "second");
    MenuItemList empty;
    menu.addItemList(&empty, "Tools");
    MenuItemList notHelp;
    // The trailing space makes this an ordinary title. "HELP" below is taken as the help menu in
    // spite of its capitals, so that comparison ignores case, while findCell does not.
    menu.addItemList(&notHelp, "Help ");
    MenuItemList upper;
    menu.addItemList(&upper, "HELP");
    Widget tools = menu.findCell("Tools")->cascade;
    EXPECT_FALSE(sensitive(tools));
    Widget helpWidget = nullptr;
    XtVaGetValues(menu.baseWidget(), XmNmenuHelpWidget, &helpWidget, nullptr);
    EXPECT_EQ(helpWidget, menu.findCell("HELP")->cascade);

    // Declared after the menu, so these commands are destroyed before it and take their entries
    // out while the menu still exists.
    CountCmd a("first", 1), b("second", 1);
    MenuItemList more;
    more.addItem(&a, PUSH_ITEM);
    MenuItemList sub;
    sub.addItem(&b, PUSH_ITEM);
    more.addItem(&sub, "nested");
    // A title that is already there is filled, not added again: the cascade found earlier is the
    // same widget and turns sensitive once its pane has entries.
    menu.addItemList(&more, "Tools");
    EXPECT_TRUE(sensitive(tools));
    Widget pane = nullptr;
    XtVaGetValues(tools, XmNsubMenuId, &pane, nullptr);
    EXPECT_NE(child(pane, "first"), nullptr);
    // The sub-list becomes a cascade with its own pull-down.
    Widget nested = child(pane, "nested");
    ASSERT_NE(nested, nullptr);
    Widget nestedPane = nullptr;
    XtVaGetValues(nested, XmNsubMenuId, &nestedPane, nullptr);
    ASSERT_NE(nestedPane, nullptr);
    EXPECT_NE(child(nestedPane, "second"), nullptr);
    menu.deactivate("Tools");
    EXPECT_FALSE(sensitive(tools));
    // An unknown title is ignored.
    menu.deactivate("nothing");
}

TEST_F(AppFramework, OptionAndPopupMenusTakeTheirStyles) {
    Widget holder =
        XtVaCreateManagedWidget("optionHolder", xmFormWidgetClass, app->mainForm, nullptr);
    // "three" goes into no list on purpose, to try setHistory with a command that the menu does
    // not have.
    CountCmd one("one", 1), two("two", 1), three("three", 1), sub("subEntry", 1);
    StateCmd flag("flag", 1, 1);
    EmptyCmd line("line", 0);
    OptionMenu option(holder, "choice");
    MenuItemList list;
    list.addItem(&one, PUSH_ITEM);
    list.addItem(&line, SEPARATOR_ITEM);
    list.addItem(&two, PUSH_ITEM);
    list.addItem(&flag, INVERSE_TOGGLE_ITEM); // not an option-menu style
    option.addItemList(&list, "ignored");
    // Four items went in and three interfaces come out: two push entries and the separator. The
    // toggle is left out without an error.
    EXPECT_EQ(option.interfaces().size(), 3u);
    option.setHistory(&two);
    Widget shown = nullptr;
    XtVaGetValues(option.baseWidget(), XmNmenuHistory, &shown, nullptr);
    EXPECT_STREQ(XtName(shown), "two");
    option.setHistory(&three); // no entry: unchanged
    XtVaGetValues(option.baseWidget(), XmNmenuHistory, &shown, nullptr);
    EXPECT_STREQ(XtName(shown), "two");

    PopupMenu popup(holder, "popup");
    MenuItemList items;
    items.addItem(&one, PUSH_ITEM);
    items.addItem(&flag, TOGGLE_ITEM);
    MenuItemList subList;
    subList.addItem(&sub, PUSH_ITEM);
    subList.addItem(&line, SEPARATOR_ITEM); // a cascade takes push and toggle entries only
    items.addItem(&subList, "more");
    popup.addItemList(&items, "");
    Widget more = child(popup.baseWidget(), "more");
    ASSERT_NE(more, nullptr);
    Widget pane = nullptr;
    XtVaGetValues(more, XmNsubMenuId, &pane, nullptr);
    ASSERT_NE(pane, nullptr);
    // The cascade carries the sub-list's title, while its pane has the fixed name "pulldown".
    EXPECT_STREQ(XtName(pane), "pulldown");
    EXPECT_NE(child(pane, "subEntry"), nullptr);
    EXPECT_EQ(child(pane, "line"), nullptr);
    // The command was created with state 1, and a new toggle takes up the state its command
    // already has.
    EXPECT_TRUE(isSet(child(popup.baseWidget(), "flag")));
}

// A window with a label work area, two command buttons and a status line.
class PropertyWindow : public PopupManager {
public:
    // ownShell is the opposite of the base's useFormDialog, so true is passed on as 0 and gives
    // the window a top-level shell of its own. The commands are kept as plain pointers and not
    // deleted by this class, so a caller has to keep them alive.
    PropertyWindow(const char* name, unsigned short buttons, XtHelp* help, int topic,
                   std::vector<Cmd*> commands, bool status, bool ownShell = false)
        : PopupManager(name, buttons, ownShell ? 0 : 1, help, topic),
          commands_(std::move(commands)), status_(status) {}
    // Runs while the window is being built, when widget_ is already the manager's form and can
    // serve as parent. Counting the calls lets a test prove that posting again does not build
    // again.
    Widget buildArea() override {
        ++builds;
        Widget area = XtVaCreateManagedWidget("workArea", xmLabelWidgetClass, widget_, XmNwidth,
                                              600, XmNheight, 120, nullptr);
        widgetTitle(area, "Agent: router-1\nCommunity: (hidden)\nPolling every 30 s");
        // Added from here, the command buttons come before the standard ones in the row. The list
        // may be empty, which adds none.
        addCommands(commands_);
        if (status_) {
            Widget s = addStatusForm();
            XtVaCreateManagedWidget("statusText", xmLabelWidgetClass, s, nullptr);
        }
        return area;
    }
    void apply() override { ++applies; }
    int builds = 0;
    int applies = 0;

private:
    std::vector<Cmd*> commands_;
    bool status_;
};

// Waits until an exposure has spread the row's buttons (each then hangs on the form's left;
// a lone first button always does, so the spreading is then run once more here).
bool rowSpread(PopupManager& p) {
    // An empty row passes at once, since no button can fail the check.
    bool spread = xvfb::pumpUntil(appContext(), [&] {
        for (Widget b : p.getRowButtons()) {
            unsigned char attachment = 0;
            XtVaGetValues(b, XmNleftAttachment, &attachment, nullptr);
            if (attachment != XmATTACH_FORM) {
                return false;
            }
        }
        return true;
    });
    p.geometry();
    xvfb::pumpFor(appContext(), 0.1);
    // Reports whether the exposure did the spreading; the extra call to geometry() above does not
    // affect the answer.
    return spread;
}

// Widget names in row order, left to right. The names of standard buttons follow their labels, so
// this also shows the effect of a message catalogue.
std::vector<std::string> rowNames(const PopupManager& p) {
    std::vector<std::string> out;
    for (Widget w : p.getRowButtons()) {
        out.emplace_back(XtName(w));
    }
    return out;
}

// Imitates a window manager closing the window, following the usual X convention: a WM_PROTOCOLS
// client message whose first value is the WM_DELETE_WINDOW atom.
void sendDeleteWindow(Widget shell) {
    Display* d = XtDisplay(shell);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = XtWindow(shell);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, which is this program, so it comes back through the normal event loop.
    XSendEvent(d, XtWindow(shell), False, NoEventMask, &e);
    // Xlib buffers requests; without the flush the message could stay in the buffer while the test
    // waits for its effect.
    XFlush(d);
}

TEST_F(AppFramework, PopupWindowsPostWithTheirButtonRow) {
    // Declared before the window, as are the two commands, so all of them outlive the window that
    // holds pointers to them.
    XtHelp help;
    ASSERT_EQ(help.initialize(app->getShell(), nullptr, nullptr), 0);
    // Set before Help is pressed: the last step relies on the help file not being found.
    setenv("HHPATH", "/nonexistent", 1);
    CountCmd reset("Reset", 1), poll("Poll now", 1);
    PropertyWindow window("Agent Properties",
                          PopupManager::OK_BUTTON | PopupManager::APPLY_BUTTON |
                              PopupManager::CLOSE_BUTTON,
                          &help, 1850, {&reset, &poll}, true);
    // The mask passed in is 2 + 4 + 8 = 14, and the help client adds 16, which makes 30.
    EXPECT_EQ(window.getButtons(), 2 | 4 | 8 | 16);
    Widget form = window.postPopup();
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(waitViewable(window.getShell()));
    EXPECT_EQ(rowNames(window),
              (std::vector<std::string>{"Reset", "Poll now", "OK", "Apply", "Close", "Help"}));
    EXPECT_NE(window.getStatusForm(), nullptr);

    // The buttons share one width and equal gaps across the row, spread on exposure.
    ASSERT_TRUE(rowSpread(window));
    xvfb::pumpFor(appContext(), 0.2);
    Dimension rowWidth = 0;
    XtVaGetValues(window.getButtonForm(), XmNwidth, &rowWidth, nullptr);
    std::vector<int> lefts;
    Dimension common = 0;
    for (Widget b : window.getRowButtons()) {
        Position x = 0;
        Dimension w = 0;
        XtVaGetValues(b, XmNx, &x, XmNwidth, &w, nullptr);
        lefts.push_back(x);
        if (common == 0) {
            common = w;
        }
        EXPECT_EQ(w, common) << XtName(b);
    }
    // The space before the first button is the reference. With a gap of 10 and buttons 100 wide,
    // the left edges are 10, 120 and 230, and 120 - 10 - 100 gives 10 again.
    int gap = lefts[0];
    for (size_t i = 1; i < lefts.size(); ++i) {
        // The form may place the last button a pixel off the offset it was given.
        EXPECT_NEAR(lefts[i] - lefts[i - 1] - common, gap, 1) << i << " of row " << rowWidth;
    }
    // Gaps are whole pixels, so what does not divide evenly can collect after the last button. Six
    // buttons have seven gaps around them, and up to seven extra pixels are accepted here.
    EXPECT_LE(rowWidth - (lefts.back() + common) - gap, static_cast<int>(lefts.size()) + 1);
    xvfb::screenshot(XtWindow(window.getShell()), "popup_window");

    // Command buttons run their commands; OK applies and hides.
    clickCentre(window.getRowButtons()[1]);
    EXPECT_TRUE(xvfb::pumpUntil(appContext(), [&] { return poll.runs == 1; }));
    clickCentre(window.getRowButtons()[2]);
    EXPECT_TRUE(xvfb::pumpUntil(appContext(), [&] { return !mapped(window.getShell()); }));
    EXPECT_EQ(window.applies, 1);

    // Posting again shows the same window; posting while shown raises it, never rebuilds.
    EXPECT_EQ(window.postPopup(), form);
    ASSERT_TRUE(waitViewable(window.getShell()));
    EXPECT_EQ(window.postPopup(), form);
    EXPECT_EQ(window.builds, 1);

    // The window manager's close acts as Close.
    sendDeleteWindow(window.getShell());
    EXPECT_TRUE(xvfb::pumpUntil(appContext(), [&] { return !mapped(window.getShell()); }));
    // Still 1: closing from the window manager hides the window without applying. The form must
    // survive as well, because the window is posted again below.
    EXPECT_EQ(window.applies, 1);
    ASSERT_NE(window.baseWidget(), nullptr);

    // Help without a help file found reports in the error dialog.
    window.postPopup();
    ASSERT_TRUE(waitViewable(window.getShell()));
    clickCentre(window.getRowButtons()[5]);
    Widget err = nullptr;
    // The error dialog may not have been built before the click, so its widget is fetched again on
    // each turn and may be null at first.
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] {
        err = theErrDialogManager_g->baseWidget();
        return err != nullptr && mapped(XtParent(err));
    }));
    EXPECT_EQ(labelOf(XmMessageBoxGetChild(err, XmDIALOG_MESSAGE_LABEL)),
              "Set Help topic failed!\nCan't find help file qx_manual.hlp");
    // The error box is modal for the whole application, so left up it would keep input from the
    // other windows and from later tests.
    XtUnmanageChild(err);
    window.cancel();
}

TEST_F(AppFramework, PopupRowsFollowTheMask) {
    struct Case {
        unsigned short mask;
        bool help;
        int topic;
        std::vector<std::string> row;
    };
    // Each row lists the buttons expected from a mask and a help topic. Apply with a help client
    // gives 4 + 16 = 20 and topic 7, hence "Apply" and "Help".
    const Case cases[] = {
        {0, false, 0, {}},
        {PopupManager::CLOSE_BUTTON, false, 0, {"Close"}},
        // A help client sets the Help bit, but topic 0 makes no Help button.
        {PopupManager::OK_BUTTON, true, 0, {"OK"}},
        {PopupManager::APPLY_BUTTON, true, 7, {"Apply", "Help"}},
    };
    XtHelp help;
    help.initialize(app->getShell(), nullptr, nullptr);
    int n = 0;
    for (const Case& c : cases) {
        // Gives each window its own name, mask0 to mask3.
        std::string name = "mask" + std::to_string(n++);
        PropertyWindow window(name.c_str(), c.mask, c.help ? &help : nullptr, c.topic, {}, false);
        window.postPopup();
        ASSERT_TRUE(waitViewable(window.getShell()));
        EXPECT_EQ(rowNames(window), c.row) << c.mask;
        Widget separator = child(window.baseWidget(), "popupSepar");
        if (c.mask == 0) {
            // The work area fills the form: no separator, no row.
            EXPECT_EQ(separator, nullptr);
            EXPECT_EQ(window.getButtonForm(), nullptr);
            unsigned char bottom = 0;
            int offset = 0;
            XtVaGetValues(window.getWorkArea(), XmNbottomAttachment, &bottom, XmNbottomOffset,
                          &offset, nullptr);
            EXPECT_EQ(bottom, XmATTACH_FORM);
            EXPECT_EQ(offset, 2);
        }
        if (c.row.size() == 1) {
            // A single button sits in the middle of the row.
            xvfb::pumpFor(appContext(), 0.2);
            Position x = 0;
            Dimension w = 0, rowWidth = 0;
            XtVaGetValues(window.getRowButtons()[0], XmNx, &x, XmNwidth, &w, nullptr);
            XtVaGetValues(window.getButtonForm(), XmNwidth, &rowWidth, nullptr);
            // One button leaves two equal gaps: in a row of 604 a button of 60 starts at 272, and
            // its middle 272 + 30 is 302, half the row. The tolerance covers rounding to whole
            // pixels.
            EXPECT_NEAR(x + w / 2.0, rowWidth / 2.0, 1.5) << c.mask;
        }
    }
}

TEST_F(AppFramework, APopupWithItsOwnShellShowsAndHidesTheShell) {
    Widget shell = nullptr;
    {
        PropertyWindow window("Own Shell", PopupManager::CLOSE_BUTTON, nullptr, 0, {}, false, true);
        window.manage(); // not built yet: nothing
        window.postPopup();
        // Copied because the waits below follow the shell itself: in this mode it is the shell
        // that is shown and hidden, not just the form.
        shell = window.getShell();
        ASSERT_TRUE(XtIsTopLevelShell(shell));
        EXPECT_FALSE(XmIsDialogShell(shell));
        ASSERT_TRUE(waitViewable(shell));
        // The button moves when the first exposure spreads the row: click it after that.
        ASSERT_TRUE(rowSpread(window));
        clickCentre(window.getRowButtons()[0]);
        EXPECT_TRUE(xvfb::pumpUntil(appContext(), [&] { return !mapped(shell); }));
        window.postPopup();
        EXPECT_TRUE(waitViewable(shell));
        sendDeleteWindow(shell);
        EXPECT_TRUE(xvfb::pumpUntil(appContext(), [&] { return !mapped(shell); }));
        // The window manager's close only hid the window; its widgets stay until the manager is
        // deleted at the end of this block.
        EXPECT_NE(window.baseWidget(), nullptr);
    }
    // Deleting the manager took its shell with it.
    xvfb::pumpFor(appContext(), 0.05);
    // Searched by name, since the saved pointer must not be used once the widget is destroyed.
    // XtNameToWidget looks among popup children too.
    EXPECT_EQ(XtNameToWidget(app->getShell(), "Own Shell"), nullptr);
}

// The client data handed to the message boxes. Each answer function adds its own word, so the log
// shows which functions ran and in what order.
struct Answers {
    std::vector<std::string> log;
};
void okFirst(void* a) {
    static_cast<Answers*>(a)->log.push_back("ok1");
}
void okSecond(void* a) {
    static_cast<Answers*>(a)->log.push_back("ok2");
}
void applied(void* a) {
    static_cast<Answers*>(a)->log.push_back("apply");
}
void cancelled(void* a) {
    static_cast<Answers*>(a)->log.push_back("cancel");
}

TEST_F(AppFramework, MessageBoxesAnswerOnlyTheLatestPost) {
    Answers answers;
    // After the text come the client data and the functions for OK, Apply and Cancel, where null
    // means no function. Both posts use the same dialog, so the second replaces the text and
    // functions of the first and returns the same widget.
    Widget q =
        theQuestDialogManager_g->post("First question", &answers, okFirst, nullptr, cancelled);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(
        theQuestDialogManager_g->post("Second question", &answers, okSecond, applied, cancelled),
        q);
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return mapped(XtParent(q)); }));
    char* title = nullptr;
    // The string belongs to the shell and is not freed here. It has to be read again after
    // setTitle, which replaces it.
    XtVaGetValues(XtParent(q), XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Question Manager");
    // The box's Help button serves as Apply: it is relabelled, and it is shown only when a post
    // brings an Apply function.
    Widget applyButton = XmMessageBoxGetChild(q, XmDIALOG_HELP_BUTTON);
    EXPECT_TRUE(XtIsManaged(applyButton));
    EXPECT_EQ(labelOf(applyButton), "Apply");
    EXPECT_EQ(labelOf(XmMessageBoxGetChild(q, XmDIALOG_CANCEL_BUTTON)), "Close");
    EXPECT_EQ(labelOf(XmMessageBoxGetChild(q, XmDIALOG_MESSAGE_LABEL)), "Second question");
    xvfb::screenshot(XtWindow(XtParent(q)), "question_dialog");

    // Apply answers and leaves the dialog up; OK answers the second post only.
    clickCentre(applyButton);
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return answers.log.size() == 1; }));
    EXPECT_TRUE(mapped(XtParent(q)));
    clickCentre(XmMessageBoxGetChild(q, XmDIALOG_OK_BUTTON));
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return !mapped(XtParent(q)); }));
    // A little longer, so that a late answer to the first post would still be logged and make the
    // comparison fail.
    xvfb::pumpFor(appContext(), 0.1);
    EXPECT_EQ(answers.log, (std::vector<std::string>{"apply", "ok2"}));

    // Without an Apply function the Help button goes; a later post with one shows it again.
    theQuestDialogManager_g->post("No apply", &answers, okFirst, nullptr, nullptr);
    EXPECT_FALSE(XtIsManaged(applyButton));
    theQuestDialogManager_g->setTitle("Confirm");
    XtVaGetValues(XtParent(q), XmNtitle, &title, nullptr);
    EXPECT_STREQ(title, "Confirm");
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return mapped(XtParent(q)); }));
    clickCentre(XmMessageBoxGetChild(q, XmDIALOG_CANCEL_BUTTON));
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return !mapped(XtParent(q)); }));
    // This post had no cancel function, so Close hides the dialog and the log keeps its two
    // entries.
    EXPECT_EQ(answers.log.size(), 2u);
    theQuestDialogManager_g->post("With apply", &answers, okFirst, applied, nullptr);
    EXPECT_TRUE(XtIsManaged(applyButton));
    XtUnmanageChild(q);
    // The dialog is shared by the whole program and keeps a title once set, so the default checked
    // above is put back.
    theQuestDialogManager_g->setTitle("Question Manager");

    // The error box is modal and has no Cancel button.
    Widget e = theErrDialogManager_g->post("Broken", nullptr, nullptr, nullptr, nullptr);
    unsigned char style = 0;
    XtVaGetValues(e, XmNdialogStyle, &style, nullptr);
    EXPECT_EQ(style, XmDIALOG_FULL_APPLICATION_MODAL);
    EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(e, XmDIALOG_CANCEL_BUTTON)));
    XtUnmanageChild(e);
}

TEST_F(AppFramework, QuitAsksFirstAndCloseContinues) {
    QuitCmd quit("quit", 1, app, 1);
    EXPECT_STREQ(quit.getClassName(), "QUITCMD");
    // Executing posts the question and returns; quitting is left to the OK answer, which this test
    // must therefore not give.
    quit.execute();
    Widget q = theQuestDialogManager_g->baseWidget();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(labelOf(XmMessageBoxGetChild(q, XmDIALOG_MESSAGE_LABEL)), "Are you sure to quit ?");
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return mapped(XtParent(q)); }));
    clickCentre(XmMessageBoxGetChild(q, XmDIALOG_CANCEL_BUTTON));
    ASSERT_TRUE(xvfb::pumpUntil(appContext(), [&] { return !mapped(XtParent(q)); }));
    // Still running: the OK answer would have ended the process.
    SUCCEED();
}

TEST_F(AppFramework, PostAndCancelCommandsDriveTheirPopup) {
    PropertyWindow window("Polling", PopupManager::CLOSE_BUTTON, nullptr, 0, {}, false);
    // The commands only hold a pointer to the window, which is declared first and so outlives
    // them.
    PostCmd post("post", 1, &window);
    CancelPopupCmd cancel("cancel", 1, &window);
    PostCmd none("none", 1, nullptr);
    // A command without a popup does nothing when executed.
    none.execute();
    post.execute();
    ASSERT_TRUE(waitViewable(window.getShell()));
    cancel.execute();
    EXPECT_TRUE(xvfb::pumpUntil(appContext(), [&] { return !mapped(window.getShell()); }));
}

TEST_F(AppFramework, UtilitiesConvertStringsAndFindGlyphs) {
    XmString text = XmStringCreateLocalized(const_cast<char*>("sysDescr"));
    // The text comes back in an array from new[], so the caller frees it with delete[]. A string
    // with no text component gives null, as the separator shows below.
    char* s = getCharFromXmString(text);
    EXPECT_STREQ(s, "sysDescr");
    delete[] s;
    XmStringFree(text);
    XmString separatorOnly = XmStringSeparatorCreate();
    EXPECT_EQ(getCharFromXmString(separatorOnly), nullptr);
    XmStringFree(separatorOnly);

    // mkdtemp writes the chosen name over the six X's, so this has to be an array and not a
    // literal.
    char dir[] = "/tmp/qx_glyphsXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string glyphs = std::string(dir) + "/glyphs";
    mkdir(glyphs.c_str(), 0755);
    // A small valid pixmap: two by two pixels, two colours, one character per pixel, with the
    // blank transparent and the dot black.
    std::ofstream(glyphs + "/dot.pm") << "/* XPM */\nstatic char *dot[] = {\n\"2 2 2 1\",\n"
                                         "\"  c None\",\n\". c #000000\",\n\". \",\n\" .\"};\n";
    setenv("QX_HOME", dir, 1);
    EXPECT_NE(getQxPixmap(app->status, "dot.pm"), XmUNSPECIFIED_PIXMAP);
    EXPECT_EQ(getQxPixmap(app->status, "missing.pm"), XmUNSPECIFIED_PIXMAP);
    // Without QX_HOME the glyph is looked for under the installation default only.
    unsetenv("QX_HOME");
    // A different name from before, so that a result kept for "dot.pm" could not answer this call.
    EXPECT_EQ(getQxPixmap(app->status, "dot2.pm"), XmUNSPECIFIED_PIXMAP);
    // The file goes first and then the directories from the inside out, because rmdir removes only
    // empty ones.
    std::remove((glyphs + "/dot.pm").c_str());
    rmdir(glyphs.c_str());
    rmdir(dir);

    // Outline black on the colour, the mask's set bits in the fill; white repainted.
    Display* d = XtDisplay(app->getShell());
    // Plain pixel values, compared as numbers below; on a TrueColor visual with the usual masks
    // they are red and green.
    Pixel red = 0xff0000;
    Pixel green = 0x00ff00;
    // Bitmap data has one byte per row here, with the lowest bit leftmost: 0x01 sets x = 0 and
    // 0x02 sets x = 1, and the second byte is the row below.
    const char outline[] = {0x01, 0x00}; // 2x2: (0,0) set
    const char mask[] = {0x02, 0x00};    // (1,0) outside the shape
    Pixmap p = buildPixmap(2, 2, outline, mask, green, red);
    ASSERT_NE(p, 0u);
    XImage* img = XGetImage(d, p, 0, 0, 2, 2, AllPlanes, ZPixmap);
    // One pixel for each case: (0,0) is set in the outline and turns black, (1,0) is set in the
    // mask and gets green, the fifth argument, and (0,1) is in neither and gets red, the sixth.
    EXPECT_EQ(XGetPixel(img, 0, 0), colorBlack_g);
    EXPECT_EQ(XGetPixel(img, 1, 0), green);
    EXPECT_EQ(XGetPixel(img, 0, 1), red);
    XDestroyImage(img);
    Pixmap w = XCreatePixmapFromBitmapData(
        d, DefaultRootWindow(d), const_cast<char*>(outline), 2, 2, colorBlack_g, colorWhite_g,
        static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
    // Here (0,0) is black and the other three pixels are white. Only the white ones are repainted,
    // so (1,1) becomes red and (0,0) stays black.
    convertPixmap(w, 2, red);
    img = XGetImage(d, w, 0, 0, 2, 2, AllPlanes, ZPixmap);
    EXPECT_EQ(XGetPixel(img, 0, 0), colorBlack_g);
    EXPECT_EQ(XGetPixel(img, 1, 1), red);
    XDestroyImage(img);
    XFreePixmap(d, p);
    XFreePixmap(d, w);
}

TEST_F(AppFramework, ButtonLabelsComeFromTheProgramsCatalogueSet) {
    // Opened under the tools' name for it, read under the framework's.
    catd = catopen(QX_APP_TEST_CATALOG, 0);
    // catopen reports failure with -1 and not with null.
    ASSERT_NE(theCatd_g, reinterpret_cast<nl_catd>(-1));
    PropertyWindow window("Labelled",
                          PopupManager::OK_BUTTON | PopupManager::APPLY_BUTTON |
                              PopupManager::CLOSE_BUTTON,
                          nullptr, 0, {}, false);
    window.postPopup();
    // Numbers the catalogue lacks keep their built-in labels.
    EXPECT_EQ(rowNames(window), (std::vector<std::string>{"Accept", "Apply", "Dismiss"}));
    Widget info = theInfoDialogManager_g->post("Saved", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(labelOf(XmMessageBoxGetChild(info, XmDIALOG_OK_BUTTON)), "Accept");
    EXPECT_EQ(labelOf(XmMessageBoxGetChild(info, XmDIALOG_CANCEL_BUTTON)), "Dismiss");
    XtUnmanageChild(info);
    catclose(catd);
    // Once the catalogue is closed its descriptor must not be used again, so it is set back to the
    // value for "none open". The check after it shows that both names stand for one variable.
    theCatd_g = reinterpret_cast<nl_catd>(-1);
    EXPECT_EQ(catd, reinterpret_cast<nl_catd>(-1));
}


} // namespace
