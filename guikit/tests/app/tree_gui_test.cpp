// The drawn record tree under a private X server: rows and sizes, single and double clicks
// told apart by the click timer, folder opening, drag, programmatic selection, the boxes.
#include <gtest/gtest.h>

#include <Xm/Form.h>

#include <string>
#include <vector>

#include "guikit/hierar_tree.h"
#include "test_app.h"
#include "xvfb_session.h"

namespace {

struct Event {
    std::string kind; // "select", "folder", "drag"
    std::string record;
    int doubleClick;
};

std::vector<Event>& events() {
    static std::vector<Event> e;
    return e;
}

void onSelect(void*, GUITreeRecord* r, char dc) {
    events().push_back({"select", r ? r->getName() : "", dc});
}
void onFolder(void*, GUITreeRecord* r, char dc) {
    events().push_back({"folder", r ? r->getName() : "", dc});
}
void onDrag(Widget, XEvent*, void*, GUITreeRecord* r) {
    events().push_back({"drag", r ? r->getName() : "", 0});
}

class RecordTree : public ::testing::Test {
protected:
    void SetUp() override {
        app = &theTestApp();
        tree = app->tree.get();
        // MIB (hidden top) > system (sysDescr, sysUpTime), interfaces (ifTable (ifEntry)), ip
        auto* top = new GUITreeRecord("MIB", 0, 0, nullptr);
        system = new GUITreeRecord("system", 0, 1, nullptr);
        interfaces = new GUITreeRecord("interfaces", 0, 1, nullptr);
        ifTable = new GUITreeRecord("ifTable", 0, 1, nullptr);
        ip = new GUITreeRecord("ip", 0, 2, nullptr);
        top->appendChild(system);
        top->appendChild(interfaces);
        top->appendChild(ip);
        system->appendChild(new GUITreeRecord("sysDescr", 0, 2, nullptr));
        system->appendChild(new GUITreeRecord("sysUpTime", 0, 2, nullptr));
        interfaces->appendChild(ifTable);
        ifTable->appendChild(new GUITreeRecord("ifEntry", 0, 2, nullptr));
        app->top.reset(top);
        tree->setUserSelectCB(nullptr, onSelect);
        tree->setUserFolderCB(nullptr, onFolder);
        tree->setUserDragCB(nullptr, onDrag);
        tree->setTopTree(top);
        ASSERT_TRUE(waitViewable(tree->getDrawingArea()));
        xvfb::pumpFor(appContext(), 0.1);
        events().clear();
    }
    void TearDown() override {
        tree->setTopTree(nullptr);
        app->top.reset();
    }

    // The middle of row r's text, and of its icon.
    int rowY(int r) const { return r * tree->getLineHeight() + tree->getLineHeight() / 2; }
    void clickText(int row, int count = 1) {
        xvfb::click(tree->getDrawingArea(), 200, rowY(row), 1, count);
    }
    void clickIcon(GUITreeRecord* r, int row, int count = 1) {
        xvfb::click(tree->getDrawingArea(), r->iconX + 10, rowY(row), 1, count);
    }
    bool waitEvents(size_t n) {
        bool got = xvfb::pumpUntil(appContext(), [&] { return events().size() >= n; });
        // Long enough for a timer that should not add anything to have fired.
        xvfb::pumpFor(appContext(), 0.5);
        return got;
    }

    TestApp* app = nullptr;
    HierarTree* tree = nullptr;
    GUITreeRecord* system = nullptr;
    GUITreeRecord* interfaces = nullptr;
    GUITreeRecord* ifTable = nullptr;
    GUITreeRecord* ip = nullptr;
};

TEST_F(RecordTree, HidesTheTopRecordAndSizesToTheShownRows) {
    ASSERT_TRUE(tree->hideFirst());
    EXPECT_TRUE(app->top->open);
    EXPECT_GE(tree->getLineHeight(), 20);
    EXPECT_EQ(tree->getTotalHeight(), 3 * tree->getLineHeight());
    EXPECT_EQ(tree->getCurrent(), app->top.get());

    // A click in the first row selects the first child.
    clickText(0);
    ASSERT_TRUE(waitEvents(1));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].kind, "select");
    EXPECT_EQ(events()[0].record, "system");
    EXPECT_EQ(events()[0].doubleClick, 0);
    EXPECT_EQ(tree->getCurrent(), system);

    // Below the last shown row nothing is selected.
    events().clear();
    xvfb::click(tree->getDrawingArea(), 100, rowY(3) + 2);
    xvfb::pumpFor(appContext(), 0.6);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(tree->getCurrent(), system);
}

TEST_F(RecordTree, SingleClickOnAFolderIconOpensItAndKeepsTheSelection) {
    tree->select(ip, 0);
    EXPECT_TRUE(events().empty()); // no callback without notify
    EXPECT_EQ(tree->getCurrent(), ip);
    clickIcon(system, 0);
    ASSERT_TRUE(waitEvents(1));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].kind, "folder");
    EXPECT_EQ(events()[0].record, "system");
    EXPECT_EQ(events()[0].doubleClick, 0);
    EXPECT_TRUE(system->open);
    EXPECT_EQ(tree->getCurrent(), ip);
    EXPECT_EQ(tree->getTotalHeight(), 5 * tree->getLineHeight());
    xvfb::screenshot(XtWindow(app->getShell()), "tree_window");

    // And closes it again.
    clickIcon(system, 0);
    ASSERT_TRUE(waitEvents(2));
    EXPECT_FALSE(system->open);
    EXPECT_EQ(tree->getTotalHeight(), 3 * tree->getLineHeight());
}

TEST_F(RecordTree, DoubleClicksAreReportedOnceAsDouble) {
    clickText(2, 2);
    ASSERT_TRUE(waitEvents(1));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].kind, "select");
    EXPECT_EQ(events()[0].record, "ip");
    EXPECT_EQ(events()[0].doubleClick, 1);

    // On a folder's icon a double click opens its whole subtree.
    events().clear();
    clickIcon(interfaces, 1, 2);
    ASSERT_TRUE(waitEvents(1));
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].kind, "folder");
    EXPECT_EQ(events()[0].doubleClick, 1);
    EXPECT_TRUE(interfaces->open);
    EXPECT_TRUE(ifTable->open);
    EXPECT_EQ(tree->getCurrent(), interfaces);
    EXPECT_EQ(tree->getTotalHeight(), 5 * tree->getLineHeight());
    xvfb::screenshot(XtWindow(app->getShell()), "tree_opened");
}

TEST_F(RecordTree, APressHeldPastTheTimerIsNoClick) {
    Widget area = tree->getDrawingArea();
    xvfb::xdotool({"mousemove", "--window", std::to_string(XtWindow(area)), "200",
                   std::to_string(rowY(1)), "mousedown", "1"});
    // Well past the click interval before the release.
    xvfb::pumpFor(appContext(), 0.8);
    xvfb::xdotool({"mouseup", "1"});
    xvfb::pumpFor(appContext(), 0.6);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(tree->getCurrent(), app->top.get());
    // The next click is a fresh first click.
    clickText(1);
    ASSERT_TRUE(waitEvents(1));
    EXPECT_EQ(events()[0].record, "interfaces");
    EXPECT_EQ(events()[0].doubleClick, 0);
}

TEST_F(RecordTree, MiddleButtonOnAnIconStartsADrag) {
    xvfb::click(tree->getDrawingArea(), ip->iconX + 10, rowY(2), 2);
    ASSERT_TRUE(waitEvents(1));
    EXPECT_EQ(events()[0].kind, "drag");
    EXPECT_EQ(events()[0].record, "ip");
    events().clear();
    xvfb::click(tree->getDrawingArea(), 250, rowY(2), 2); // on the text: no drag
    xvfb::pumpFor(appContext(), 0.4);
    EXPECT_TRUE(events().empty());
}

TEST_F(RecordTree, ClosedFoldersShowThePlusBoxAndOpenOnesTheMinus) {
    Widget area = tree->getDrawingArea();
    Display* d = XtDisplay(area);
    // The plus box's vertical stroke crosses its centre column two rows below the top edge.
    auto strokePixel = [&] {
        xvfb::pumpFor(appContext(), 0.1);
        XImage* img = XGetImage(d, XtWindow(area), system->boxX + 4,
                                tree->getLineHeight() / 2 - 4 + 2, 1, 1, AllPlanes, ZPixmap);
        unsigned long p = XGetPixel(img, 0, 0);
        XDestroyImage(img);
        return p;
    };
    ASSERT_GE(system->boxX, 1);
    EXPECT_EQ(strokePixel(), colorBlack_g);
    system->setOpen();
    tree->sizes();
    tree->repaint();
    EXPECT_NE(strokePixel(), colorBlack_g);
}

// A second tree given its resources in the argument list: the top record shown, no inverted
// selection, so the selected row keeps its background and gets the dashed frame.
TEST_F(RecordTree, ResourcesFromTheArgumentListChangeTheDrawing) {
    Widget holder = XtVaCreateManagedWidget("plainHolder", xmFormWidgetClass, app->mainForm,
                                            XmNwidth, 200, XmNheight, 120, nullptr);
    Arg args[] = {
        {const_cast<char*>("hideFirst"), False},
        {const_cast<char*>("ReverseSelection"), False},
    };
    HierarTree plain(holder, "plainTree", args, 2);
    EXPECT_FALSE(plain.hideFirst());
    GUITreeRecord top("top", 0, 0, nullptr);
    auto* leaf = new GUITreeRecord("leaf", 0, 0, nullptr);
    top.appendChild(leaf);
    plain.setTopTree(&top);
    EXPECT_FALSE(top.open);
    EXPECT_EQ(plain.getTotalHeight(), plain.getLineHeight());
    ASSERT_TRUE(waitViewable(plain.getDrawingArea()));
    xvfb::pumpFor(appContext(), 0.1);
    Widget area = plain.getDrawingArea();
    Pixel background = 0;
    XtVaGetValues(area, XmNbackground, &background, nullptr);
    // The selected row is inverted, and left of the row's fill the frame's dashed top edge
    // runs one pixel below the row's top.
    XImage* img =
        XGetImage(XtDisplay(area), XtWindow(area), top.textX - 2, 5, 1, 1, AllPlanes, ZPixmap);
    EXPECT_NE(XGetPixel(img, 0, 0), background);
    XDestroyImage(img);
    bool frame = false;
    for (int x = 2; x < 10 && !frame; ++x) {
        img = XGetImage(XtDisplay(area), XtWindow(area), x, 1, 1, 1, AllPlanes, ZPixmap);
        frame = XGetPixel(img, 0, 0) != background;
        XDestroyImage(img);
    }
    EXPECT_TRUE(frame);
    plain.setTopTree(nullptr);
    XtDestroyWidget(holder);
    xvfb::pumpFor(appContext(), 0.05);
    EXPECT_EQ(plain.baseWidget(), nullptr);
}

} // namespace
