// What the filter editor's generated forms share: catalogue labels (set 8) and the buttons and
// labels made from them.
#pragma once

#include <Xm/Xm.h>

#include <string>
#include <utility>
#include <vector>

namespace srvfilter {

// A label string from the catalogue, freed after the widget has copied it.
class Label {
public:
    Label(int number, const char* text);
    ~Label();
    Label(const Label&) = delete;
    Label& operator=(const Label&) = delete;
    operator XmString() const { return s_; }

private:
    XmString s_;
};

Widget button(Widget parent, const char* name, int number, const char* text);
Widget label(Widget parent, const char* name, int number, const char* text);
// A drop-down list as the forms set theirs: left-aligned, its text part neither typed into
// nor traversed.
Widget combo(Widget parent, const char* name);
// The text of an XmString; empty for null.
std::string text_of(XmString s);

} // namespace srvfilter

class XtHelp;

namespace srvfilter {

// Shows a topic of the tools' help file, reporting failures on standard error with the help
// client's message.
void show_help_topic(XtHelp** help, int topic);
// Replaces a drop-down list's items, in order, repeats kept; selects the first.
void set_combo_items(Widget combo, const std::vector<std::string>& items);
// Calls the owner's OK functions in the order registered.
struct OkCallbacks {
    std::vector<std::pair<XtCallbackProc, XtPointer>> list;
    void add(XtCallbackProc fn, XtPointer client) {
        if (fn)
            list.emplace_back(fn, client);
    }
    void run(Widget w, XtPointer call) const {
        for (const auto& [fn, client] : list)
            fn(w, client, call);
    }
};

} // namespace srvfilter
