/* XPM */
static char *Device[] = {
"4 4 2 1",
"  c None",
". c black",
"....",
".  .",
".  .",
"...."};
