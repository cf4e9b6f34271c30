// The object browser's drag source and the agent dialogs' BROWSER_TYPE drop sites.
// The management API first (through the browser): Xlib defines Status as a macro.
#include "browser.h"

#include "browser_commands.h"
#include "browser_dnd.h"
#include "drag_serial.h"

#include <Xm/DragDrop.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The drag's export list, the drop site's import list and the check of the received type all use
// this one string; they have to agree for a drop to be accepted.
constexpr const char* browser_target = "BROWSER_TYPE";

// The drag this process started and has not finished: a drop of any other is refused.
Widget active_drag = nullptr;
// Noted when the drag starts and compared with the number that arrives, so a transfer carrying
// another serial is refused.
std::uint32_t active_serial = 0;

// An unset or empty QX_HOME falls back to the fixed directory. The pixmap is asked for at depth 1,
// with 1 and 0 as its foreground and background, and a file that can't be loaded gives
// XmUNSPECIFIED_PIXMAP.
Pixmap browser_icon(Widget w) {
    const char* home = std::getenv("QX_HOME");
    const std::string path =
        std::string(home != nullptr && *home != '\0' ? home : "/opt/DOVEvozu/qx") +
        "/glyphs/object.pm";
    return XmGetPixmapByDepth(XtScreen(w), const_cast<char*>(path.c_str()), 1, 0, 1);
}

// Runs when the receiver asks for the data, which may be well after the button press. Here w is
// the drag context, and its client data is the node widget. The entry is looked up from that
// widget again instead of being remembered, so a node that has left the tree meanwhile makes the
// conversion fail.
Boolean convert_proc(Widget w, Atom* selection, Atom* target, Atom* type, XtPointer* value,
                     unsigned long* length, int* format) {
    if (*selection != drag_atom(w, "_MOTIF_DROP") || *target != drag_atom(w, browser_target))
        return False;
    Widget node = nullptr;
    XtVaGetValues(w, XmNclientData, &node, nullptr);
    Browser* entry = node != nullptr ? find_object(node) : nullptr;
    if (entry == nullptr)
        return False;
    return give_drag_serial(entry->serial, *target, type, value, length, format);
}

void drag_finished(Widget w, XtPointer, XtPointer) {
    destroy_drag_icon(w);
    // Only the drag on record is cleared; the end of another one leaves a newer drag's values
    // alone.
    if (w == active_drag) {
        active_drag = nullptr;
        active_serial = 0;
    }
    // The loop relies on deselect taking the entry off selected_list. The last element is read
    // afresh on each pass, so no iterator is held while the list shrinks.
    while (!Browser::selected_list.empty())
        deselect(Browser::selected_list.back());
    current_selected = nullptr;
}

void start_browser_drag(Widget w, XEvent* event, String*, Cardinal*) {
    Browser* entry = find_object(w);
    // XmDragStart needs the button press that began the drag, so a call from another event, or on
    // a widget with no entry, does nothing.
    if (event == nullptr || event->type != ButtonPress || entry == nullptr)
        return;
    Pixel fg = 0, bg = 0;
    XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
    // The dragged node becomes the current selection, and the former one is released first so that
    // it doesn't stay highlighted beside it.
    if (current_selected != nullptr && current_selected != entry)
        deselect(current_selected);
    if (!entry->selected)
        select(entry);
    current_selected = entry;
    Widget icon = nullptr;
    // The icon takes its size from the pixmap itself. Without a pixmap icon stays null, the source
    // icon argument is left out below and Motif uses its default.
    if (Pixmap p = browser_icon(w); p != XmUNSPECIFIED_PIXMAP) {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(XtDisplay(w), p, &root, &x, &y, &width, &height, &border, &depth);
        Arg icon_args[4];
        Cardinal k = 0;
        XtSetArg(icon_args[k], XmNpixmap, p), ++k;
        XtSetArg(icon_args[k], XmNwidth, width), ++k;
        XtSetArg(icon_args[k], XmNheight, height), ++k;
        XtSetArg(icon_args[k], XmNdepth, 1), ++k;
        icon = XmCreateDragIcon(w, const_cast<char*>("drag_icon"), icon_args, k);
    }
    Atom targets[] = {drag_atom(w, browser_target)};
    Arg args[8];
    Cardinal n = 0;
    XtSetArg(args[n], XmNcursorBackground, bg), ++n;
    XtSetArg(args[n], XmNcursorForeground, fg), ++n;
    if (icon != nullptr)
        XtSetArg(args[n], XmNsourceCursorIcon, icon), ++n;
    XtSetArg(args[n], XmNexportTargets, targets), ++n;
    XtSetArg(args[n], XmNnumExportTargets, 1), ++n;
    XtSetArg(args[n], XmNdragOperations, XmDROP_COPY), ++n;
    XtSetArg(args[n], XmNconvertProc, convert_proc), ++n;
    // This is the widget that convert_proc reads back to find the entry.
    XtSetArg(args[n], XmNclientData, w), ++n;
    Widget dc = XmDragStart(w, event, args, n);
    // No drag context means no finish callback, so the icon has to be destroyed here. The
    // selection made above stays.
    if (dc == nullptr) {
        if (icon != nullptr)
            XtDestroyWidget(icon);
        return;
    }
    active_drag = dc;
    active_serial = entry->serial;
    XtAddCallback(dc, XmNdragDropFinishCallback, drag_finished, nullptr);
    browser_trace("drag", entry->object_name);
}

// Receives the converted value after handle_drop has started the transfer. The serial is copied
// out before the value is freed, and the freeing happens for accepted and refused data alike
// because the receiver owns the buffer.
void transfer_data(Widget, XtPointer, Atom*, Atom* type, XtPointer value, unsigned long* length,
                   int* format) {
    std::uint32_t serial = 0;
    char* name = nullptr;
    // The display comes from the active drag. With none on record name stays null, which makes ok
    // false and refuses the data.
    Display* dpy = active_drag != nullptr ? XtDisplay(active_drag) : nullptr;
    if (dpy != nullptr && type != nullptr)
        name = XGetAtomName(dpy, *type);
    const bool ok = name != nullptr && length != nullptr && format != nullptr &&
                    browser_drop_serial(name, value, *length, *format, serial) &&
                    serial == active_serial;
    if (name != nullptr)
        XFree(name);
    if (value != nullptr)
        XtFree(static_cast<char*>(value));
    // A valid serial can still find nothing when its object was deleted during the drag.
    Browser* entry = ok ? find_serial(serial) : nullptr;
    if (entry == nullptr) {
        std::fputs("qx_objedit: the dropped object is no longer in the browser\n", stderr);
        return;
    }
    // object_browser_add takes its object from current_selected, so this has to be set first.
    current_selected = entry;
    object_browser_add();
}

// Each way out calls XmDropTransferStart, refusals with a failure status and zero transfers,
// because Motif expects the drop procedure to answer so that the drag can end.
void handle_drop(Widget site, XtPointer, XtPointer call) {
    auto* drop = static_cast<XmDropProcCallbackStruct*>(call);
    Atom* targets = nullptr;
    Cardinal count = 0;
    XtVaGetValues(drop->dragContext, XmNexportTargets, &targets, XmNnumExportTargets, &count,
                  nullptr);
    const Atom wanted = drag_atom(site, browser_target);
    bool offered = false;
    for (Cardinal i = 0; i < count && targets != nullptr; ++i)
        offered = offered || targets[i] == wanted;
    Arg args[4];
    Cardinal n = 0;
    // Only this process's own drag names an entry: a drag of another program is refused
    // before any byte of it is read.
    const bool ours = drop->dragContext == active_drag && active_drag != nullptr;
    if (!offered || !ours) {
        if (offered)
            std::fputs("qx_objedit: a browser object dropped by another program is refused\n",
                       stderr);
        XtSetArg(args[n], XmNtransferStatus, XmTRANSFER_FAILURE), ++n;
        XtSetArg(args[n], XmNnumDropTransfers, 0), ++n;
        XmDropTransferStart(drop->dragContext, args, n);
        return;
    }
    // Rejects a help request as well as any operation but copy, the only one that the drag and the
    // drop site offer.
    if (drop->dropAction != XmDROP || drop->operation != XmDROP_COPY) {
        std::printf("Can't transfer data\n");
        std::fflush(stdout);
        XtSetArg(args[n], XmNtransferStatus, XmTRANSFER_FAILURE), ++n;
        XtSetArg(args[n], XmNnumDropTransfers, 0), ++n;
        XmDropTransferStart(drop->dragContext, args, n);
        return;
    }
    // Static, so the record outlives this handler: the transfer goes on after it returns. Each
    // accepted drop fills it in again.
    static XmDropTransferEntryRec entries[1];
    entries[0].target = wanted;
    entries[0].client_data = reinterpret_cast<XtPointer>(site);
    XtSetArg(args[n], XmNdropTransfers, entries), ++n;
    XtSetArg(args[n], XmNnumDropTransfers, 1), ++n;
    XtSetArg(args[n], XmNtransferProc, transfer_data), ++n;
    XmDropTransferStart(drop->dragContext, args, n);
}

} // namespace

// The type is compared first, so the bytes of a value with another type are not read.
bool browser_drop_serial(const std::string& type, const void* value, unsigned long length,
                         int format, std::uint32_t& serial) {
    return type == browser_target && read_drag_serial(value, length, format, serial);
}

// Registers the action by name with the application context, then binds it to the second mouse
// button. Overriding replaces just that binding and keeps the node's other translations.
void init_browser_drag_actions(Widget node) {
    static XtActionsRec actions[] = {{const_cast<char*>("start_browser_drag"), start_browser_drag}};
    XtAppAddActions(XtWidgetToApplicationContext(node), actions, 1);
    XtOverrideTranslations(node, XtParseTranslationTable("<Btn2Down>: start_browser_drag()"));
}

// A Motif text field is already a drop site of its own, and a widget can be registered only once,
// so that registration is removed first. Afterwards the field takes browser objects in place of
// ordinary text drops.
void register_config_drop_site(Widget field) {
    XmDropSiteUnregister(field);
    Atom targets[] = {drag_atom(field, browser_target)};
    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNimportTargets, targets), ++n;
    XtSetArg(args[n], XmNnumImportTargets, 1), ++n;
    XtSetArg(args[n], XmNdropSiteOperations, XmDROP_COPY), ++n;
    XtSetArg(args[n], XmNdropProc, handle_drop), ++n;
    XmDropSiteRegister(field, args, n);
}
