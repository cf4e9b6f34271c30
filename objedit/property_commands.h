// The property window's commands: Apply and OK, the name list, the member lists, the array
// layout, the background files and the coordinate filter (the ObjectConfig callbacks).
#pragma once

// OK ends the tool only when the Apply it ran left this set.
extern int exit_objedit;
// The names dialog was answered.
extern bool answer;
// The object browser is reading a subtree from the MIS: Apply waits for it.
extern bool derive_in_progress;

// The file chooser's results for the background image and the map file.
int bitmap_text_set(void* file);
int geo_text_set(void* file);
