// MibViewerPopup: the window of one table viewer; it owns its MibViewer and closes once the
// viewer has stopped. ViewerQuitCmd closes it from the viewer's File menu. MibPollPopup: the
// viewer's poll setup window (defined with the polling).
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "vqa/image.h"

#include "guikit/cmd.h"
#include "guikit/popup_manager.h"

#include <X11/Intrinsic.h>

#include <memory>
#include <string>
#include <vector>

class GUIMisViewerApp;
class MibViewer;
class XtHelp;

class MibViewerPopup : public PopupManager {
public:
    MibViewerPopup(const char* name, GUIMisViewerApp* app);
    ~MibViewerPopup() override;
    const char* getClassName() const override { return "MibViewerPopup"; }

    Widget buildArea() override;
    // The window manager's close closes the viewer as quit does.
    void cancel() override;

    void setActive();
    void setInactive();
    void applyAgent(const char* text);
    void applyAttribute(const char* text);
    void applyClass(const char* text);
    void applyTopo(const char* text);
    bool isRunning() const;
    // Closes now when idle, else once the viewer's request has ended.
    void quit();
    static void waitTimerCB(XtPointer popup, XtIntervalId*);
    std::string getMisSystem() const;

    MibViewer* getViewer() const { return viewer.get(); }
    GUIMisViewerApp* getApp() const { return app; }
    // True from the first close request on.
    bool isClosing() const { return closing_; }

private:
    std::unique_ptr<MibViewer> viewer;
    GUIMisViewerApp* app;
    XtIntervalId waitTimer_ = 0;
    bool closing_ = false;
};

class ViewerQuitCmd : public NoUndoCmd {
public:
    ViewerQuitCmd(const char* name, char active, MibViewerPopup* popup)
        : NoUndoCmd(name, active), popup_(popup) {}
    const char* getClassName() const override { return "ViewerQuitCmd"; }
    void doit() override;

private:
    MibViewerPopup* popup_;
};

class MibPollPopup : public PopupManager {
public:
    MibPollPopup(const char* name, MibViewer* viewer, XtHelp* help, int topic);
    ~MibPollPopup() override;
    const char* getClassName() const override { return "MibPollPopup"; }
    Widget buildArea() override;
    void apply() override;
    static void guiCB(Widget, XtPointer popup, XtPointer);

private:
    MibViewer* viewer_;
    std::vector<Widget> toggles_;
    Widget rateScale_ = nullptr;
};
