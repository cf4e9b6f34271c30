// Dragging monitor and array members between their hidden and shown lists with mouse button 2.
// A drag carries the serial number of the drag, never a position or a pointer: the drop checks
// it against the drag this process started and the item against the source list again.
#pragma once

#include <X11/Intrinsic.h>

// The drag action on the four member lists ("<Btn2Down>: start_member_drag()").
void init_member_drag_actions();
// The four lists as drop sites, each importing the one target that moves a member into it.
void register_member_hide_drop_site(Widget list);
void register_member_show_drop_site(Widget list);
void register_array_hide_drop_site(Widget list);
void register_array_show_drop_site(Widget list);
// A depth-1 pixmap of $QX_HOME/glyphs/<file> (or the installed glyphs); None when unreadable.
Pixmap get_icon(Widget w, const char* file);
