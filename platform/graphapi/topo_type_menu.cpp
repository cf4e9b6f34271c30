// One push button per topology type in a pulldown.
#include "graphapi/topo_type_menu.h"

#include "graphapi/qx_topo_platform.h"

#include <Xm/PushB.h>
#include <Xm/Xm.h>

// Titles the cascade button, reads the types from the MIS and puts one push button per type into
// the pulldown, leaving the outcome in status_.
TopoTypeMenu::TopoTypeMenu(Widget pulldown, Widget cascade, XtCallbackProc callback,
                           const char* title, int) {
    if (cascade && title) {
        XmString label = XmStringCreateLocalized(const_cast<char*>(title));
        XtVaSetValues(cascade, XmNlabelString, label, nullptr);
        // The widget keeps its own copy of the label, so this one is freed here.
        XmStringFree(label);
    }
    if (!pulldown) {
        status_ = QXStatus(QX_BAD_VALUE, "No pulldown menu for the topology types");
        return;
    }
    std::vector<QXTopoTypeDn> types;
    status_ = QXTopoPlatform::instance()->find_all_types(types);
    if (!status_)
        return;
    for (const auto& type : types) {
        // The callback's client data points into this string, so names_ must neither move nor drop
        // it while the button can still be pressed.
        const std::string& name = names_.emplace_back(type.unique_name());
        XmString label = XmStringCreateLocalized(const_cast<char*>(name.c_str()));
        Widget button = XtVaCreateManagedWidget(name.c_str(), xmPushButtonWidgetClass, pulldown,
                                                XmNlabelString, label, nullptr);
        XmStringFree(label);
        if (callback)
            XtAddCallback(button, XmNactivateCallback, callback, const_cast<char*>(name.c_str()));
        buttons_.push_back(button);
    }
}
