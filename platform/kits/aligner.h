// The aligner of the tools' forms: a form whose children, taken in creation order, are label
// and control pairs laid out in rows, the labels in one column as wide as the widest label
// (each keeps its own alignment inside it) and the controls in a second column that stretches
// to the right edge. A last child without a partner is a label alone on its row.
#pragma once

#include <X11/Intrinsic.h>

namespace kits {

// Created unmanaged; the children are laid out once the program is next idle, or at once by
// aligner_layout.
Widget create_aligner(Widget parent, const char *name, ArgList args = nullptr,
                      Cardinal num_args = 0);
bool is_aligner(Widget w);
// Lays out the children present now (again after children were added or relabelled).
void aligner_layout(Widget aligner);

// Space between the label and the control column, and between rows.
constexpr int aligner_spacing = 6;

} // namespace kits
