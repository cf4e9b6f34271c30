// MibViewerDrop: a table viewer's drop icon. An attribute (ATTR_LIST), a device's proxy-agent
// name (OBJECT_LIST) or a whole class (CLASSALL_LIST) dropped on it reaches the viewer 400 ms
// after its data has arrived, as addColumn, addRow or addColumns.
#pragma once

#include "guikit/component.h"

#include <X11/Intrinsic.h>

#include <chrono>
#include <memory>
#include <string>

class IconLabelInterface;
class MibViewer;

class MibViewerDrop : public Component {
public:
    enum Kind { attributeList = 0, objectList = 1, classAllList = 2 };
    static constexpr unsigned long delay_ms = 400;

    MibViewerDrop(Widget parent, const char* name, MibViewer* viewer);
    ~MibViewerDrop() override;
    const char* getClassName() const override { return "MibViewerDrop"; }

    static void dropHandleCB(Widget w, XtPointer, XtPointer call);
    static void transferCB(Widget, XtPointer closure, Atom* selection, Atom* type, XtPointer value,
                           unsigned long* length, int* format);
    void transfer(const std::string& text);
    static void timerCB(XtPointer site, XtIntervalId*);
    // Traces where the icon is in its window once it shows, for the tests that drop on it.
    static void mapCB(Widget w, XtPointer site, XEvent* event, Boolean*);
    void transferComplete();
    // Run first in transferComplete; nothing here.
    virtual void dropSpecial() {}

    int dropKind = -1;
    std::string dropText;
    static Pixmap dropPixmap_c;

private:
    std::unique_ptr<IconLabelInterface> icon_;
    MibViewer* viewer_;
    Atom targets_[3] = {0, 0, 0};
    // The pending completion, removed when the site goes or a newer drop replaces it.
    XtIntervalId timer_ = 0;
    std::chrono::steady_clock::time_point received_;
};
