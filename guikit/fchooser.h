// The tool's one file chooser: a file selection box in its own dialog shell that asks for a
// file, checks it, asks before overwriting, opens it and hands it (or its name) to a handler.
#pragma once

#include <Xm/Xm.h>

class XtHelp;

enum { READ_FILE = 0, SAVE_FILE = 1, GET_FILENAME_ONLY = 2 };

// Handlers get a FILE* (READ_FILE, SAVE_FILE) or the file name as char* (GET_FILENAME_ONLY),
// and answer 0 on success.
typedef int (*AppFileOp)(void *file);
typedef int (*PF2)(void *file, void *clientData);

int create_file_chooser_shell(Widget parent); // 0
void destroy_file_chooser_shell();
void fchooser_setup(int mode, int (*handler)(void *));
void fchooser_setup(int mode, int (*handler)(void *, void *), void *clientData);
void fchooser_default_file(char *directory, char *file);
void set_fchooser_title(char *title);
void fchooser_addhelpdata(XtHelp *help);
void fchooser_unmanage();
Widget *fchooser_getwidget();
char *fchooser_file_name();

void show_error_dialog(char *text);
void show_warning_dialog(char *text);

// Manages the dialog and raises its shell's window.
void kp_win_show(Widget dialog);

void fchooser_ok_callback(Widget, XtPointer, XtPointer);
void fchooser_help_callback(Widget, XtPointer, XtPointer);

