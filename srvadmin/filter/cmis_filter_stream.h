// A filter subtree as the bytes of the clipboard and of drag and drop: the kind, for an item
// its text and a NUL, the child count, then the children's records, in pre-order.
#pragma once

#include "bit_stream.h"
#include "cmis_filter_tree.h"

// The clipboard item's label; each subtree goes under its root's clipboard format.
inline constexpr const char* CMISFILTER_CLIPBOARD_LABEL = "CMISFILTER";

bool get_type_from_clipboard_format(const char* name, CMISFilterTreeNodeType& kind);

// Writes the node's subtree; a null node writes nothing. False when the buffer cannot grow.
bool pack(BitStream& stream, CMISFilterTreeNode* node);
// Reads one subtree and appends it as the parent's last child; its root, or null with the
// parent unchanged when the stream is not a whole subtree (it ends early, it nests deeper than
// the parser allows, a count exceeds what the bytes left can hold, a kind is unknown).
CMISFilterTreeNode* unpack(BitStream& stream, CMISFilterTreeNode* parent);
