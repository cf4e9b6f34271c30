// What the application framework uses of the shared GUI utilities: the help-viewer client and
// the busy cursor.
#pragma once

#include "guikit/XtHelp.h"
#include "guikit/busy_cursor.h"
