// The numeric spin boxes of the tools' dialogs: CSpinBox_KPapp keeps one number between a
// minimum and a maximum that the arrows step through (wrapping at the ends) and that the user
// may type; the kpapp_ functions serve spin boxes whose items are a list of numbers.
#pragma once

#include <X11/Intrinsic.h>

class CSpinBox_KPapp {
public:
    // Stays uninitialised (no widget) unless `spinBox` is a spin box, max > min and
    // increment > 0; the value then starts at the minimum.
    CSpinBox_KPapp(Widget spinBox, int min, int max, int increment);
    virtual ~CSpinBox_KPapp();
    CSpinBox_KPapp(const CSpinBox_KPapp &) = delete;
    CSpinBox_KPapp &operator=(const CSpinBox_KPapp &) = delete;

    virtual void spinbox_verify_cb(Widget w, void *call_data);
    virtual void spinbox_value_changed_cb(Widget w, void *call_data);

    int is_initialized() const { return initialized_ ? 1 : 0; }
    Widget widget() const { return spin_; }
    // Clamps into minimum..maximum; 1 when the value had to be clamped.
    int spinbox_set_value(int value);
    int spinbox_get_value();

private:
    static void verify_thunk(Widget, XtPointer, XtPointer);
    static void changed_thunk(Widget, XtPointer, XtPointer);
    static void destroyed_thunk(Widget, XtPointer, XtPointer);
    void show(int value);
    void forget();

    bool initialized_ = false;
    Widget spin_ = nullptr;
    Widget text_ = nullptr;
    int min_ = 0;
    int max_ = 0;
    int increment_ = 1;
};

// Items min, min + increment, ... up to max; 0 when increment <= 0, max < min or the widget is
// not a spin box, else 1.
int kpapp_set_spinbox_value_range(Widget spin, int min, int max, int increment);
// Selects the item that reads `value`; 1 when there is one.
int kpapp_set_spinbox_position(Widget spin, int value);
// The current item as a number; 0 when there is no current item or it is not a number.
int kpapp_get_spinbox_value(Widget spin, int *value);
// Return in the spin box's text field selects the item typed.
void kpapp_setup_spinbox_text_cb(Widget spin);
void kpapp_spinbox_text_cb(Widget text, XtPointer spin, XtPointer call_data);
