// What this tool's drags carry: a 4-byte serial number of the drag, never a pointer.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>

Atom drag_atom(Widget w, const char* name);

// Hands `serial` over as the value of a conversion to `target` (the drag's convert procedure).
Boolean give_drag_serial(std::uint32_t serial, Atom target, Atom* type, XtPointer* value,
                         unsigned long* length, int* format);

// The serial a transfer brought, when the value has a serial's form.
bool read_drag_serial(const void* value, unsigned long length, int format, std::uint32_t& serial);

// Destroys the source icon a drag was started with, once the drag has finished.
void destroy_drag_icon(Widget drag_context);
