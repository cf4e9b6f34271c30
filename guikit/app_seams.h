// What the application framework uses of the shared GUI utilities built beside it (the
// help-viewer client and the busy cursor). Only these declarations are relied on here.
#pragma once

#include <X11/Intrinsic.h>

class XtHelpNotify;
class XtHelpError;

class XtHelp {
public:
    int initialize(Widget parent, XtHelpNotify* notify, XtHelpError* error);
    // 0 on success, -1 on failure with the text in getMessage().
    int setHelpFile(const char* name);
    int showHelpOnTopic(int topic);
    const char* getMessage() const;
};

void set_busy_cursor(Widget w);
void reset_busy_cursor(Widget w);
