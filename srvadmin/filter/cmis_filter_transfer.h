// The filter editor's X side of subtree transfer: the drag-and-drop target atoms, and writing
// a subtree to and reading one from the Motif clipboard.
#pragma once

#include "bit_stream.h"
#include "cmis_filter_tree.h"

#include <X11/Intrinsic.h>

#include <string>

// NOLINTBEGIN(readability-identifier-naming)
extern Atom ATOM_ITEM;
extern Atom ATOM_AND;
extern Atom ATOM_OR;
extern Atom ATOM_NOT;
// NOLINTEND(readability-identifier-naming)

// Interns "ITEM", "AND", "OR", "NOT" on the display.
void intern_filter_atoms(Display* display);
bool get_type_from_atom(Atom atom, CMISFilterTreeNodeType& kind);
bool get_atom_from_type(CMISFilterTreeNodeType kind, Atom& atom);

// The most a pasted or dropped subtree may take; larger offers are refused unread.
inline constexpr unsigned long CMISFILTER_MAX_TRANSFER = 1UL << 20;

// Puts the node's subtree on the clipboard under its root's format; false when the clipboard
// refused it.
bool copy_to_clip_board(Widget widget, CMISFilterTreeNode* node);
// The kind named by the clipboard's first format; false when it names none of the four.
bool clipboard_kind(Widget widget, CMISFilterTreeNodeType& kind);
// The bytes under the clipboard's first format into `out`; false (with the message for an
// incomplete transfer) when there are none or they did not all come.
bool read_clipboard(Widget widget, std::string& out, CMISFilterTreeNodeType& kind);
