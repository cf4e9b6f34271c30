// The property window's commands: Apply and OK, the name list, the member lists, the array
// layout, the background files and the coordinate filter (the ObjectConfig callbacks).
#pragma once

#include <X11/Intrinsic.h>

#include <string>

// OK ends the tool only when the Apply it ran left this set.
extern int exit_objedit;
// The names dialog was answered.
extern bool answer;
// The object browser is reading a subtree from the MIS: Apply waits for it.
extern bool derive_in_progress;

// The item at a 1-based position of a list; false when there is none.
bool item_at(Widget list, int position, std::string& text);

// The file chooser's results for the background image and the map file.
int bitmap_text_set(void* file);
int geo_text_set(void* file);
