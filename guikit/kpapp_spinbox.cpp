// Numeric spin boxes over the kit's spin box. The copies box is a numeric spin box whose
// arrows Motif steps with wrapping; the verify callback lets only the arrows' (and the
// keyboard's) next and previous requests through.
#include "kpapp_spinbox.h"

#include "kits/spin_combo.h"

#include <Xm/SSpinB.h>
#include <Xm/TextF.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// A decimal number, blanks around it allowed; false for anything else.
bool parse_number(const char *text, long *out) {
    // On failure *out is left untouched. "12 " gives 12, while "12a", "" and a number too large
    // for long are refused.
    if (text == nullptr)
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise make a good number fail.
    errno = 0;
    char *end = nullptr;
    long n = std::strtol(text, &end, 10);
    // No digits were consumed when end still equals text; strtol has already skipped the leading
    // blanks itself.
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    *out = n;
    return true;
}

} // namespace

CSpinBox_KPapp::CSpinBox_KPapp(Widget spinBox, int min, int max, int increment) {
    if (!kits::is_spin_box(spinBox) || max <= min || increment <= 0)
        return;
    // From here on spin_ is set. After an early return it stays null and initialized_ false, which
    // makes the setter and getter return 0 and the destructor do nothing.
    spin_ = spinBox;
    min_ = min;
    max_ = max;
    increment_ = increment;
    text_ = kits::spin_box_text_field(spin_);
    // The position of a numeric spin box is its value.
    XtVaSetValues(spin_, XmNspinBoxChildType, XmNUMERIC, XmNpositionType, XmPOSITION_VALUE,
                  XmNminimumValue, min_, XmNmaximumValue, max_, XmNincrementValue, increment_,
                  XmNwrap, True, XmNposition, min_, nullptr);
    // The callbacks carry this as client data, so the object must outlive them: the destructor
    // removes them, and destruction of the widget makes the object forget it.
    XtAddCallback(spin_, XmNmodifyVerifyCallback, &CSpinBox_KPapp::verify_thunk, this);
    XtAddCallback(spin_, XmNdestroyCallback, &CSpinBox_KPapp::destroyed_thunk, this);
    Boolean editable = False;
    XtVaGetValues(spin_, XmNeditable, &editable, nullptr);
    // Typed input is followed only if the box is editable at this moment; making it editable later
    // does not add the callback.
    if (editable && text_ != nullptr)
        XtAddCallback(text_, XmNvalueChangedCallback, &CSpinBox_KPapp::changed_thunk, this);
    initialized_ = true;
}

// Removal needs the same procedure and client data as the registration. When the widget has been
// destroyed first, forget() has cleared spin_ and no dead widget is touched. Removing the text
// callback is harmless if it was not added.
CSpinBox_KPapp::~CSpinBox_KPapp() {
    if (spin_ == nullptr)
        return;
    XtRemoveCallback(spin_, XmNmodifyVerifyCallback, &CSpinBox_KPapp::verify_thunk, this);
    XtRemoveCallback(spin_, XmNdestroyCallback, &CSpinBox_KPapp::destroyed_thunk, this);
    if (text_ != nullptr)
        XtRemoveCallback(text_, XmNvalueChangedCallback, &CSpinBox_KPapp::changed_thunk, this);
}

// Runs from the widget's destroy callback; afterwards the object acts as if uninitialised.
void CSpinBox_KPapp::forget() {
    spin_ = nullptr;
    text_ = nullptr;
    initialized_ = false;
}

void CSpinBox_KPapp::show(int value) {
    // Values between the steps snap down to a step, as the spin box only shows steps.
    XtVaSetValues(spin_, XmNposition, min_ + (value - min_) / increment_ * increment_, nullptr);
}

// The result reports clamping only, not snapping. With minimum 1, maximum 20 and increment 5,
// setting 13 shows 1 + 12 / 5 * 5 = 11 and returns 0; setting 25 is clamped to 20, shows 16 and
// returns 1. Clamping comes first so that show() gets no value below the minimum.
int CSpinBox_KPapp::spinbox_set_value(int value) {
    if (!initialized_)
        return 0;
    int clamped = value < min_ ? min_ : value > max_ ? max_ : value;
    show(clamped);
    return clamped != value ? 1 : 0;
}

// The position can be returned as it is because the constructor chose XmPOSITION_VALUE. The 0 of
// an uninitialised object can also be a real value, so callers that must tell them apart ask
// is_initialized().
int CSpinBox_KPapp::spinbox_get_value() {
    if (!initialized_)
        return 0;
    int position = 0;
    XtVaGetValues(spin_, XmNposition, &position, nullptr);
    return position;
}

void CSpinBox_KPapp::spinbox_verify_cb(Widget, void *call_data) {
    auto *cb = static_cast<XmSpinBoxCallbackStruct *>(call_data);
    if (cb == nullptr)
        return;
    // The arrows and the arrow keys ask for the next or previous value; Motif wraps at the
    // ends. The first and last values (Home and End) are refused like every other change.
    cb->doit = cb->reason == XmCR_SPIN_NEXT || cb->reason == XmCR_SPIN_PRIOR;
}

void CSpinBox_KPapp::spinbox_value_changed_cb(Widget w, void *call_data) {
    auto *cb = static_cast<XmAnyCallbackStruct *>(call_data);
    if (cb == nullptr || cb->event == nullptr) // only what the user typed
        return;
    // The text field hands out an allocated copy, which is freed as soon as it is parsed.
    // Unfinished input such as "" or "-" is no number and leaves the value alone.
    char *text = XmTextFieldGetString(w);
    long n = 0;
    bool number = parse_number(text, &n);
    XtFree(text);
    if (!number)
        return;
    // Setting the value can rewrite the text and move the cursor, so its place is read beforehand.
    XmTextPosition cursor = XmTextFieldGetInsertionPosition(w);
    // long may be wider than int, so a huge number is first cut to the int range and then clamped
    // to the maximum or minimum, instead of wrapping to an unrelated value.
    int value = n < INT_MIN ? INT_MIN : n > INT_MAX ? INT_MAX : static_cast<int>(n);
    spinbox_set_value(value);
    // The new text may be shorter: with maximum 50 and increment 1 from 0, typing "500" leaves
    // "50", and the cursor goes from 3 back to 2.
    XmTextPosition last = XmTextFieldGetLastPosition(w);
    XmTextFieldSetInsertionPosition(w, cursor < last ? cursor : last);
}

// Xt calls plain functions, so the thunks recover the object from the client data and pass on to
// the virtual methods, which a subclass may override.
void CSpinBox_KPapp::verify_thunk(Widget w, XtPointer client, XtPointer call) {
    static_cast<CSpinBox_KPapp *>(client)->spinbox_verify_cb(w, call);
}

void CSpinBox_KPapp::changed_thunk(Widget w, XtPointer client, XtPointer call) {
    static_cast<CSpinBox_KPapp *>(client)->spinbox_value_changed_cb(w, call);
}

void CSpinBox_KPapp::destroyed_thunk(Widget, XtPointer client, XtPointer) {
    static_cast<CSpinBox_KPapp *>(client)->forget();
}

namespace {

// The unparsed text is allocated by Motif and freed here after copying; a null result becomes an
// empty string, which parse_number refuses.
std::string item_text(XmString s) {
    char *text = static_cast<char *>(
        XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text != nullptr ? text : "";
    XtFree(text);
    return out;
}

} // namespace

// Unlike in the class above, the position here is an index into the list of items, not the number
// shown.
int kpapp_set_spinbox_value_range(Widget spin, int min, int max, int increment) {
    if (!kits::is_spin_box(spin) || increment <= 0 || max < min)
        return 0;
    // Widening before the subtraction keeps a range such as INT_MIN to INT_MAX from overflowing
    // int. For 1 to 10 by 4 the count is 9 / 4 + 1 = 3, giving 1, 5 and 9; the maximum appears
    // only when a step lands on it.
    long count = (static_cast<long>(max) - min) / increment + 1;
    if (count > 10000) // a list, not a numeric range: keep it to what a user can step through
        return 0;
    auto *items = reinterpret_cast<XmStringTable>(XtMalloc(sizeof(XmString) * count));
    for (long i = 0; i < count; ++i)
        items[i] = XmStringCreateLocalized(
            const_cast<char *>(std::to_string(min + i * increment).c_str()));
    // Items, their count and the position are set in one call, so the old index is not applied to
    // the new list; the first item becomes current.
    XtVaSetValues(spin, XmNspinBoxChildType, XmSTRING, XmNvalues, items, XmNnumValues,
                  static_cast<int>(count), XmNposition, 0, nullptr);
    // The strings and the table are needed only until the call above returns, so both are released
    // here.
    for (long i = 0; i < count; ++i)
        XmStringFree(items[i]);
    XtFree(reinterpret_cast<char *>(items));
    return 1;
}

// Items are compared as text, so 5 matches "5" but not "05". Without a match the current item
// stays and 0 is returned.
int kpapp_set_spinbox_position(Widget spin, int value) {
    if (!kits::is_spin_box(spin))
        return 0;
    XmStringTable items = nullptr;
    int count = 0;
    XtVaGetValues(spin, XmNvalues, &items, XmNnumValues, &count, nullptr);
    std::string wanted = std::to_string(value);
    for (int i = 0; i < count; ++i)
        if (item_text(items[i]) == wanted) {
            XtVaSetValues(spin, XmNposition, i, nullptr);
            return 1;
        }
    return 0;
}

int kpapp_get_spinbox_value(Widget spin, int *value) {
    if (!kits::is_spin_box(spin) || value == nullptr)
        return 0;
    XmStringTable items = nullptr;
    // Starting at -1 makes a position that was not filled in count as no current item; an empty
    // list fails the range check too.
    int count = 0, position = -1;
    XtVaGetValues(spin, XmNvalues, &items, XmNnumValues, &count, XmNposition, &position, nullptr);
    if (position < 0 || position >= count)
        return 0;
    long n = 0;
    // *value is written only after the text has parsed and fits an int, so a caller's default
    // survives failure.
    if (!parse_number(item_text(items[position]).c_str(), &n) || n < INT_MIN || n > INT_MAX)
        return 0;
    *value = static_cast<int>(n);
    return 1;
}

// The spin box itself travels as client data, because the callback receives only the text field as
// its widget.
void kpapp_setup_spinbox_text_cb(Widget spin) {
    Widget text = kits::spin_box_text_field(spin);
    if (text != nullptr)
        XtAddCallback(text, XmNactivateCallback, kpapp_spinbox_text_cb, spin);
}

// Typing " 12 " selects the item "12". A number that is not in the list, or text that is no
// number, leaves the selection unchanged.
void kpapp_spinbox_text_cb(Widget text, XtPointer spin, XtPointer) {
    char *typed = XmTextFieldGetString(text);
    long n = 0;
    bool number = parse_number(typed, &n);
    XtFree(typed);
    if (number && n >= INT_MIN && n <= INT_MAX)
        kpapp_set_spinbox_position(static_cast<Widget>(spin), static_cast<int>(n));
}
