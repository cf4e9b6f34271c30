/*
 * Turns a 32-bit serial into the bytes of an Xt selection value and back, refusing any value of
 * another shape, and destroys a drag's icon widget.
 */
#include "drag_serial.h"

#include <Xm/DragDrop.h>
#include <Xm/Xm.h>

#include <cstring>

Atom drag_atom(Widget w, const char* name) {
    return XInternAtom(XtDisplay(w), name, False);
}

Boolean give_drag_serial(std::uint32_t serial, Atom target, Atom* type, XtPointer* value,
                         unsigned long* length, int* format) {
    // Allocated with XtMalloc because Xt releases a converted value with XtFree when the convert
    // procedure was registered without a done procedure.
    auto* bytes = reinterpret_cast<std::uint32_t*>(XtMalloc(sizeof(std::uint32_t)));
    *bytes = serial;
    *value = reinterpret_cast<XtPointer>(bytes);
    *type = target;
    *length = sizeof(std::uint32_t);
    *format = 8;
    return True;
}

bool read_drag_serial(const void* value, unsigned long length, int format, std::uint32_t& serial) {
    if (value == nullptr || format != 8 || length != sizeof(std::uint32_t))
        return false;
    std::memcpy(&serial, value, sizeof serial);
    return true;
}

void destroy_drag_icon(Widget drag_context) {
    Widget icon = nullptr;
    XtVaGetValues(drag_context, XmNsourceCursorIcon, &icon, nullptr);
    if (icon != nullptr)
        XtDestroyWidget(icon);
}
