// What the tool's generated forms are built from: catalogue labels of set 23, and one maker per
// widget kind that names the widget, sets its label from the catalogue and releases the label
// string once the widget holds its own copy.
#pragma once

#include <X11/Intrinsic.h>

#include <initializer_list>
#include <string>
#include <utility>

// Message `number` of set 23 of "qx.cat", or `default_text` when the catalogue or the message is
// missing.
const char* oe_message(int number, const char* default_text);

namespace oe_form {

// Further resources of a widget, as (name, value) pairs.
using Res = std::initializer_list<std::pair<const char*, XtArgVal>>;

// Every maker creates the widget managed, except where it says otherwise.
Widget widget(WidgetClass cls, const char* name, Widget parent, Res res = {});
Widget form(Widget parent, const char* name, Res res = {});
Widget frame(Widget parent, const char* name, Res res = {});
// The label that titles a frame.
Widget frame_title(Widget frame, const char* name, int number, const char* text);
Widget label(Widget parent, const char* name, int number, const char* text, Res res = {});
Widget push_button(Widget parent, const char* name, int number, const char* text, Res res = {});
Widget toggle_gadget(Widget parent, const char* name, int number, const char* text, Res res = {});
Widget toggle_button(Widget parent, const char* name, int number, const char* text, Res res = {});
Widget text_field(Widget parent, const char* name, Res res = {});
Widget row_column(Widget parent, const char* name, Res res = {});
Widget radio_box(Widget parent, const char* name, Res res = {});
// A list in a scrolled window of its own; `res` goes to the list, `window` to the scrolled
// window (the list's parent, the widget that takes a place in its form).
Widget scrolled_list(Widget parent, const char* name, Res res = {}, Res window = {});
Widget scrolled_window(Widget parent, const char* name, Res res = {});
// The work area of an automatic scrolled window made as wide as the window shows, whenever
// that changes: a page's frames and tables then fill the page and only its height scrolls.
void fill_width(Widget scrolled_window);
Widget pulldown_menu(Widget parent, const char* name);
// Without a text (null) the option menu has no label of its own.
Widget option_menu(Widget parent, const char* name, int number, const char* text, Widget menu);
// A message box used as a template, its automatic unmanaging off; created unmanaged.
Widget template_box(Widget parent, const char* name, Res res = {});
Widget aligner(Widget parent, const char* name, Res res = {});
Widget tab_manager(Widget parent, const char* name, Res res = {});
Widget tab_button(Widget manager, const char* name, int number, const char* text);
Widget pick_combo(Widget parent, const char* name, Res res = {});

// A path put into a field narrower than it: its end shows, the part that tells it from its
// siblings; the insertion point there, so that the keys move back to its start.
void show_path(Widget field, const std::string& path);

// Sets a widget's label string from the catalogue.
void set_label(Widget w, int number, const char* text);

// Attachments of a form child: each side to the form, to a widget or left alone (null side).
void attach(Widget w, Res res);

} // namespace oe_form
