// HierarTree: a tree of records drawn by hand into a drawing area in a scrolled window: folder
// and leaf icons, plus and minus boxes, dotted lines, one row per shown record. Clicks on a
// folder's icon open or close it, clicks on a text select it; single and double clicks are told
// apart by a 300 ms timer; the middle button on an icon starts a drag.
#pragma once

#include <X11/Intrinsic.h>

#include "guikit/component.h"
#include "guikit/tree_record.h"

class HierarTree : public Component {
public:
    using SelectCB = void (*)(void* client, GUITreeRecord* record, char doubleClick);
    using DragCB = void (*)(Widget drawingArea, XEvent* event, void* client, GUITreeRecord* record);

    static constexpr unsigned long clickInterval = 300; // ms

    // Reads the tree resources from parent with args, then builds the widgets.
    HierarTree(Widget parent, const char* name, Arg* args, int argCount);
    ~HierarTree() override;

    virtual void drawRecord(GUITreeRecord* record);

    // top becomes the top and the current record; with hideFirst it is opened.
    void setTopTree(GUITreeRecord* top);
    void setUserSelectCB(void* client, SelectCB cb);
    void setUserFolderCB(void* client, SelectCB cb);
    void setUserDragCB(void* client, DragCB cb);
    // Selects record, calling the select callback only when notify is set.
    void select(GUITreeRecord* record, char notify);
    // Clears the drawing area and draws the tree.
    void repaint();
    void sizes();

    GUITreeRecord* getCurrent() const { return current_; }
    GUITreeRecord* getTopTree() const { return topTree_; }
    Widget getDrawingArea() const { return drawingArea_; }
    Widget getScrolled() const { return scrolled_; }
    int getLineHeight() const { return lineHeight_; }
    int getTotalHeight() const { return totalHeight_; }
    bool hideFirst() const { return res_.hideFirst; }

protected:
    struct Resources {
        XFontStruct* font;
        Boolean hideFirst;
        Boolean showLine;
        Boolean showIcon;
        Boolean reverseSelection;
        Boolean showSelected;
        Pixel folderColor;
        Pixel regularColor;
    };

    void getTreeResources(Widget w, Arg* args, int argCount);
    void createStandardPixmaps();
    void exposeTree();
    void drawItem(GUITreeRecord* record);
    void drawFrame(GUITreeRecord* record);
    bool drawOneRecord(GUITreeRecord* record, GUITreeRecord* target);
    void selectRecord(char doubleClick, char noNotify);
    // What the click timer decides once it fires.
    void select();
    void selectTree(XButtonEvent* event);
    GUITreeRecord* recordAtY(int y) const;
    void clearWindow();
    void resetDrawing();

    static void exposeTreeCB(Widget, XtPointer clientData, XtPointer callData);
    static void selectTreeCB(Widget, XtPointer clientData, XEvent* event, Boolean*);
    static void releaseTreeCB(Widget, XtPointer clientData, XEvent* event, Boolean*);
    static void timerCB(XtPointer clientData, XtIntervalId*);
    static void destroyCB(Widget, XtPointer clientData, XtPointer);

    Widget scrolled_ = nullptr;
    Widget drawingArea_ = nullptr;
    int totalHeight_ = 0;
    int lineHeight_ = 0;
    int width_ = 0;
    int lastWidth_ = 0;
    int itemCount_ = 0;
    Resources res_{};
    GC gc_ = nullptr;
    Pixmap openFolder_ = 0;
    Pixmap openFolderSelected_ = 0;
    Pixmap closedFolder_ = 0;
    Pixmap closedFolderSelected_ = 0;
    Pixmap leaf_ = 0;
    Pixmap plusBox_ = 0;
    Pixmap minusBox_ = 0;
    Pixel foreground_ = 0;
    Pixel background_ = 0;
    int clickCount_ = 0;
    int releaseCount_ = 0;
    XtIntervalId timer_ = 0;
    int level_ = 0;
    int visibleTop_ = 0;
    int visibleBottom_ = 0;
    int y_ = 0;
    int clickX_ = 0;
    GUITreeRecord* topTree_ = nullptr;
    GUITreeRecord* current_ = nullptr;
    GUITreeRecord* previous_ = nullptr;
    SelectCB selectCB_ = nullptr;
    void* selectClient_ = nullptr;
    DragCB dragCB_ = nullptr;
    void* dragClient_ = nullptr;
    SelectCB folderCB_ = nullptr;
    void* folderClient_ = nullptr;
    bool firstExpose_ = true;
};
