// Labels, buttons and combo boxes of the filter editor's forms.
#include "form_helpers.h"

#include "kits/spin_combo.h"
#include "kp_messages.h"

#include "KwCaption.h"

#include <Xm/ComboBox.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/TextF.h>

#include <string>

namespace srvfilter {

// Makes Motif widgets with captions from the message catalogue, and fills and reads their text. A
// Label holds its XmString just for the length of one create call, since the new widget keeps its
// own copy. combo makes the read-only list, and set_combo_items fills it later or refills it.
Label::Label(int number, const char* text)
    : s_(XmStringCreateLocalized(const_cast<char*>(kp_message(number, text)))) {}

Label::~Label() {
    XmStringFree(s_);
}

Widget button(Widget parent, const char* name, int number, const char* text) {
    Label l(number, text);
    return XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, parent, XmNlabelString,
                                   static_cast<XmString>(l), nullptr);
}

Widget label(Widget parent, const char* name, int number, const char* text) {
    Label l(number, text);
    return XtVaCreateManagedWidget(name, xmLabelWidgetClass, parent, XmNlabelString,
                                   static_cast<XmString>(l), nullptr);
}

Widget combo(Widget parent, const char* name) {
    // The stretch resource is passed at creation, the text field's settings afterwards, because
    // the field is a child that exists once the combo box has been made.
    Arg args[] = {{KwNstretchHorizontal, True}};
    Widget c = kits::create_combo_box(parent, name, args, XtNumber(args));
    Widget text = nullptr;
    XtVaGetValues(c, XmNtextField, &text, nullptr);
    if (text)
        XtVaSetValues(text, XmNeditable, False, XmNcursorPositionVisible, False, XmNtraversalOn,
                      False, nullptr);
    XtManageChild(c);
    return c;
}

std::string text_of(XmString s) {
    if (!s)
        return {};
    // XmStringUnparse hands over allocated memory, so it is copied and then released with XtFree,
    // which accepts null.
    char* text = static_cast<char*>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text ? text : "";
    XtFree(text);
    return out;
}

} // namespace srvfilter

#include "XtHelp.h"

#include <Xm/ComboBox.h>

#include <cstdio>

namespace srvfilter {

void show_help_topic(XtHelp** help, int topic) {
    // Both the outer pointer and the client it points to may be null; either ends here.
    XtHelp* client = help ? *help : nullptr;
    if (!client) {
        std::fputs(kp_message(900, "XtHelp is not initialized.\n"), stderr);
        return;
    }
    // The file must be set before a topic can be shown from it, so a failure ends the call.
    if (client->setHelpFile("qx_manual.hlp") == -1) {
        std::fprintf(stderr, kp_format_message(113, "setHelpFile failed: %s"),
                     client->getMessage() ? client->getMessage() : "");
        return;
    }
    if (client->showHelpOnTopic(topic) == -1)
        std::fprintf(stderr, kp_format_message(114, "showHelpOnTopic failed: %s\n"),
                     client->getMessage() ? client->getMessage() : "");
}

void set_combo_items(Widget combo, const std::vector<std::string>& items) {
    kits::combo_box_clear(combo);
    for (const std::string& item : items) {
        XmString s = XmStringCreateLocalized(const_cast<char*>(item.c_str()));
        // Position 0 appends at the end, which keeps the order; False lets repeats in. The list
        // copies the string, so it is freed at once.
        XmComboBoxAddItem(combo, s, 0, False);
        XmStringFree(s);
    }
    if (!items.empty()) {
        kits::combo_box_select(combo, 0);
        return;
    }
    // An empty list shows an empty field; XmComboBoxSetItem would warn of an item not present.
    Widget field = nullptr;
    XtVaGetValues(combo, XmNtextField, &field, nullptr);
    if (field)
        XmTextFieldSetString(field, const_cast<char*>(""));
}

} // namespace srvfilter
