// Dragging a node of the object browser with mouse button 2 onto the "Object Path:" field of
// the SNMP, RPC or MIS dialog, which then takes the node as the Object Browser's Add does.
// The drag stays inside the tool: it carries the entry's serial (4 bytes), never a pointer, and
// a drop whose drag this process did not start is refused.
#pragma once

#include <X11/Intrinsic.h>

#include <cstdint>
#include <string>

// The drag translation of a browser node (<Btn2Down>).
void init_browser_drag_actions(Widget node);
// Makes a text field a drop site that imports BROWSER_TYPE only (no text drops).
void register_config_drop_site(Widget field);

// What a drop carried, checked: the entry's serial when the bytes are one BROWSER_TYPE value
// (4 bytes of format 8), else nothing.
bool browser_drop_serial(const std::string& type, const void* value, unsigned long length,
                         int format, std::uint32_t& serial);
