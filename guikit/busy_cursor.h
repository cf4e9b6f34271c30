// The hourglass over a tool's windows while it waits: a cursor defined on one widget's window,
// or input-only windows over a shell and its popups that also swallow pointer and key input.
#pragma once

#include <X11/Intrinsic.h>

#include <vector>

void set_busy_cursor(Widget w);
void reset_busy_cursor(Widget w);

// Creates the hourglass into `cursor` unless it already holds one.
void kpapp_createCursor(Widget w, unsigned long &cursor);
void kpapp_createBusyWindows(Widget shell);
void kpapp_setBusyCursor(Widget shell);
void kpapp_resetBusyCursor(Widget shell);

// The busy windows created and not yet destroyed, in order of creation.
extern std::vector<Window> kpapp_busyWindowList;
