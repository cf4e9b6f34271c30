// The pieces of qx_objedit that every other part leans on: the modal error report, the ends of
// the tool, the window manager's close request, the agent tables' selection rules, the names
// dialog's filling, and the agent-name combo boxes and CMIP agent list kept up to date.
#pragma once

#include "objedit_globals.h"

#include <X11/Intrinsic.h>

#include <string>
#include <vector>

// A report's text with every line longer than `columns` broken: after its last blank within
// them, else after its last '/', ',' or ':' there (a distinguished name keeps whole parts), else
// at `columns`. The blanks a line is broken at go.
std::string wrap_report(const std::string& text, std::size_t columns);

// A modal error report on `parent`: its own box and done flag, answered by `ok_proc` or
// `cancel_proc` (cancel_error or exit_no_save), which get the report as client data. Returns
// once the report has been answered; events of the other windows (expose, timers, MIS input)
// are still processed meanwhile, and a report raised then opens on top with its own wait.
void error_dialog(Widget parent, const char* message, XtCallbackProc ok_proc,
                  XtCallbackProc cancel_proc);
// Closes the report and ends its wait.
void cancel_error(Widget, XtPointer client, XtPointer call);
// Closes the report and ends the tool with status 0.
void exit_no_save(Widget, XtPointer client, XtPointer call);
// A null client: ends the tool at once with status 0. Otherwise reports the lost MIS
// connection; its OK ends the tool with status 0.
void exit_callback(Widget widget, XtPointer client);
// The connection's DISCONNECTED event.
void qx_disc_cb(void*, void*);
// The window manager's close request of `shell` runs only `cb` with `client`.
void close_callback(Widget shell, XtCallbackProc cb, XtPointer client);
void table_selected_cb(Widget, XtPointer, XtPointer);
void rpc_table_selected_cb(Widget, XtPointer, XtPointer);
// A name picked in the CMIP (kind CMIP) or MIS name combo box.
void combo_selected_cb(Widget combo, XtPointer call, ProtocolType kind);
// Offers path names in the names dialog, each once.
void display_pathnames(const std::vector<std::string>& names);
// A new entry of the MIS's CMIP agent table.
void agent_added_cb(void*, void* event);
// The help viewer on a topic of the tool's manual; failures go to standard error.
void show_help(int topic);
