// The tree's built-in icons in X bitmap form (least significant bit first, rows padded to
// whole bytes): 20x16 folders and leaf (outline and mask), 9x9 plus and minus boxes.
#pragma once

namespace tree_icons {

// Holds the bit tables from which the tree's folder, leaf and box images are made. Each folder or
// leaf comes as a pair, an outline and a mask that marks the pixels to paint over in a second
// colour, which is the input buildPixmap takes. The tables don't carry their own width and height,
// so the caller has to pass the matching size: 20 pixels need 3 bytes a row, and 16 rows give the
// 48 bytes here. Being inline, each table exists once in the program however many sources include
// the header.
inline const char closedFolderBits[48] = {
    '\xc0', '\x3f', '\x00', '\x20', '\x40', '\x00', '\x20', '\x40', '\x00', '\xf0', '\xff', '\x03',
    '\x10', '\x00', '\x04', '\x10', '\x00', '\x04', '\x10', '\x00', '\x04', '\x10', '\x00', '\x04',
    '\x10', '\x00', '\x04', '\x10', '\x00', '\x04', '\x10', '\x00', '\x04', '\x10', '\x00', '\x04',
    '\x10', '\x00', '\x04', '\xe0', '\xff', '\x07', '\x00', '\x00', '\x00', '\x00', '\x00', '\x00',
};
// buildPixmap applies the mask after the outline, so a pixel set in both tables ends up in the
// fill colour. It reads both with one width and height, so the two tables of a pair must keep the
// same size.
inline const char closedFolderMask[48] = {
    '\x3f', '\xc0', '\x0f', '\x1f', '\x80', '\x0f', '\x1f', '\x80', '\x0f', '\x0f', '\x00', '\x0c',
    '\x0f', '\x00', '\x08', '\x0f', '\x00', '\x08', '\x0f', '\x00', '\x08', '\x0f', '\x00', '\x08',
    '\x0f', '\x00', '\x08', '\x0f', '\x00', '\x08', '\x0f', '\x00', '\x08', '\x0f', '\x00', '\x08',
    '\x0f', '\x00', '\x08', '\x0f', '\x00', '\x08', '\x1f', '\x00', '\x08', '\xff', '\xff', '\x0f',
};
// The entries need to stay char literals: where char is signed, an int such as 0xf8 inside the
// braces is a narrowing error.
inline const char openFolderBits[48] = {
    '\x00', '\x00', '\x00', '\xf8', '\x0f', '\x00', '\x04', '\x10', '\x00', '\x04', '\x10', '\x00',
    '\x02', '\x60', '\x00', '\x02', '\x80', '\x00', '\x02', '\x80', '\x00', '\xe2', '\xff', '\x07',
    '\x22', '\x00', '\x04', '\x12', '\x00', '\x04', '\x12', '\x00', '\x02', '\x0a', '\x00', '\x02',
    '\x0a', '\x00', '\x01', '\x06', '\x00', '\x01', '\xfc', '\xff', '\x00', '\x00', '\x00', '\x00',
};
inline const char openFolderMask[48] = {
    '\xff', '\xff', '\x0f', '\x07', '\xf0', '\x0f', '\x03', '\xe0', '\x0f', '\x03', '\xe0', '\x0f',
    '\x01', '\x80', '\x0f', '\x01', '\x00', '\x0f', '\x01', '\x00', '\x0f', '\x01', '\x00', '\x08',
    '\x01', '\x00', '\x08', '\x01', '\x00', '\x08', '\x01', '\x00', '\x0c', '\x01', '\x00', '\x0c',
    '\x01', '\x00', '\x0e', '\x01', '\x00', '\x0e', '\x03', '\x00', '\x0f', '\xff', '\xff', '\x0f',
};
inline const char leafBits[48] = {
    '\x00', '\x00', '\x00', '\xe0', '\xff', '\x00', '\xe0', '\xff', '\x00', '\x60', '\xc0', '\x00',
    '\x60', '\xc0', '\x00', '\x60', '\xc0', '\x00', '\x60', '\xc0', '\x00', '\x60', '\xc0', '\x00',
    '\x60', '\xc0', '\x00', '\x60', '\xc0', '\x00', '\xe0', '\xff', '\x00', '\xe0', '\xff', '\x00',
    '\x40', '\x55', '\x00', '\xf0', '\xff', '\x01', '\x58', '\x55', '\x03', '\xf8', '\xff', '\x03',
};
inline const char leafMask[48] = {
    '\xff', '\xff', '\x0f', '\x1f', '\x00', '\x0f', '\x1f', '\x00', '\x0f', '\x1f', '\x00', '\x0f',
    '\x1f', '\x00', '\x0f', '\x1f', '\x00', '\x0f', '\x1f', '\x00', '\x0f', '\x1f', '\x00', '\x0f',
    '\x1f', '\x00', '\x0f', '\x1f', '\x00', '\x0f', '\x1f', '\x00', '\x0f', '\x1f', '\x00', '\x0f',
    '\x1f', '\x00', '\x0f', '\x0f', '\x00', '\x0e', '\x07', '\x00', '\x0c', '\x07', '\x00', '\x0c',
};
// A row of 9 pixels takes 2 bytes, the second with 7 bits of padding, so 9 rows give 18 bytes. The
// boxes have no mask table; buildPixmap accepts a null mask and then returns the outline alone.
inline const char plusBits[18] = {
    '\xff', '\x01', '\x01', '\x01', '\x11', '\x01', '\x11', '\x01', '\x7d',
    '\x01', '\x11', '\x01', '\x11', '\x01', '\x01', '\x01', '\xff', '\x01',
};
inline const char minusBits[18] = {
    '\xff', '\x01', '\x01', '\x01', '\x01', '\x01', '\x01', '\x01', '\x7d',
    '\x01', '\x01', '\x01', '\x01', '\x01', '\x01', '\x01', '\xff', '\x01',
};

} // namespace tree_icons
