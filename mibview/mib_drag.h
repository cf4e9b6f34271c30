// The MIB tree as a drag source: the middle button on an attribute's or a class's icon drags
// its item string (target ATTR_LIST or CLASSALL_LIST) to a table viewer. The item strings are
// backspace-separated texts; every field ends with a backspace, the last one included.
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "mib_browser.h"

#include <string>

class AttrRecord;
class MibClassRecord;

// At most this many attribute groups go into a class item string.
inline constexpr int max_class_attributes = 512;

// naming path, class, then the attribute's group: full name, index name or NONE, position or
// -1, label colour, True or False.
void formAttributeString(std::string& out, const AttrRecord* attribute);
// naming path, class, then the group of every shown child in the tree's order; reads the
// class's attributes first when it has none.
void formClassString(std::string& out, MibClassRecord* cls, MibBrowser* browser);

// Registers the drag callback with the browser's tree.
void installMibDragSource(MibBrowser* browser);
