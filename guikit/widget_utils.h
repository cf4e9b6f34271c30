// Small widget helpers shared by the framework and the tools: label texts, etched frames from
// separators, two-colour icons from bitmaps, glyph files and the busy cursor on a shell.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

// Sets a label's text; a newline starts a new line.
void widgetTitle(Widget label, const char* text);
// An etched frame around framed with label set into its top line.
void createSeparatorFrame(Widget label, Widget framed);
// A box of four separators around w.
void createSeparatorLabel(Widget w);
// A pixmap at the top-level widget's depth: outline in black on colour, the mask's set bits in
// fill.
Pixmap buildPixmap(int width, int height, const char* outline, const char* mask, Pixel fill,
                   Pixel colour);
// The first text component of s as a new array the caller frees with delete[]; NULL when s
// holds no text.
char* getCharFromXmString(XmString s);
// An image by name from Motif's image cache, else from $QX_HOME/glyphs/<name>
// (/opt/DOVEvozu/qx when QX_HOME is unset or empty); XmUNSPECIFIED_PIXMAP when neither exists.
Pixmap getQxPixmap(Widget w, const char* name);
// Repaints every colorWhite_g pixel of the size x size pixmap in colour.
void convertPixmap(Pixmap p, int size, Pixel colour);
// The busy cursor on (or off) the shell that holds w.
void setBusyCursor(Widget w);
void resetBusyCursor(Widget w);

// The nearest shell at or above w; NULL for NULL.
Widget kp_findShell(Widget w);
