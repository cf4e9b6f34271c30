// libxtpump: runs the event dispatcher (libevloop) inside the Xt main loop.
//
// After set_app_context, every descriptor the dispatcher waits on is an Xt input source and its
// earliest timer an Xt timeout of the context, so MIS messages and dispatcher timers are served
// by XtAppMainLoop and by the local loops of modal dialogs (XtAppNextEvent/XtDispatchEvent).
// A nested dispatcher pass (dispatch_recursive, run while a reply is awaited) processes Xt
// events in turn, so windows keep being redrawn while a tool waits for the MIS.
#pragma once

#include <X11/Intrinsic.h>

// Joins the dispatcher to `app`; null detaches it again (the dispatcher polls on its own).
void set_app_context(XtAppContext app);
// The context joined, or null.
XtAppContext get_app_context();
