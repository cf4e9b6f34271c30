// The table viewer's drop icon: a Motif drop site for the MIB tree's drags and for a device's
// proxy-agent name, which hands the dropped text to its viewer 400 ms later.
#include "mib_viewer.h"

#include "mib_text.h"
#include "mibview_trace.h"
#include "viewer_drop.h"

#include "guikit/application.h"
#include "guikit/cmd_interface.h"
#include "guikit/dialog_manager.h"
#include "guikit/widget_utils.h"

#include <Xm/DragDrop.h>
#include <Xm/Xm.h>

#include <cstring>

// Carries a drop from Motif to the viewer in stages, all run from the Xt event loop. dropHandleCB
// picks the target and starts the transfer, transferCB turns the received bytes into a string,
// transfer stores it and starts a timer, and transferComplete makes the viewer call that fits the
// kind. Between the stages the state lives in dropKind, dropText and timer_. The label's
// XmNuserData leads the drop callback back to its object, and the destructor clears it.
Pixmap MibViewerDrop::dropPixmap_c = XmUNSPECIFIED_PIXMAP;

namespace {

// The order must match the Kind enum: an index here is stored as dropKind and later selects the
// case in transferComplete. OBJECT_LIST, for example, is index 1, objectList.
const char* const target_names[3] = {"ATTR_LIST", "OBJECT_LIST", "CLASSALL_LIST"};

// Interning a name again on the same display gives the same atom, so the atoms dropHandleCB gets
// here equal those the constructor registered.
void internTargets(Display* display, Atom (&atoms)[3]) {
    for (int i = 0; i < 3; ++i)
        atoms[i] = XInternAtom(display, target_names[i], False);
}

} // namespace

MibViewerDrop::MibViewerDrop(Widget parent, const char* name, MibViewer* viewer)
    : Component(name), viewer_(viewer) {
    internTargets(XtDisplay(parent), targets_);
    // Loaded by the first site and shared by later ones through the static member.
    if (dropPixmap_c == XmUNSPECIFIED_PIXMAP)
        dropPixmap_c = getQxPixmap(parent, "qx_dropside.pm");
    icon_ = std::make_unique<IconLabelInterface>(parent, "dragNode", dropPixmap_c, 1);
    Widget label = icon_->baseWidget();
    XtVaSetValues(label, XmNuserData, this, XmNlabelInsensitivePixmap, dropPixmap_c, nullptr);
    widget_ = label;
    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNimportTargets, targets_), ++n;
    XtSetArg(args[n], XmNnumImportTargets, 3), ++n;
    XtSetArg(args[n], XmNdropSiteOperations, XmDROP_COPY), ++n;
    XtSetArg(args[n], XmNdropProc, dropHandleCB), ++n;
    XmDropSiteRegister(label, args, n);
    // StructureNotifyMask is what makes X deliver the MapNotify that mapCB waits for.
    XtAddEventHandler(label, StructureNotifyMask, False, mapCB, this);
}

void MibViewerDrop::mapCB(Widget w, XtPointer, XEvent* event, Boolean*) {
    if (event->type != MapNotify || !mibview_trace.is_on())
        return;
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    int x = 0, y = 0;
    Window child = 0;
    Widget shell = w;
    while (shell != nullptr && !XtIsShell(shell))
        shell = XtParent(shell);
    if (shell == nullptr || !XtIsRealized(shell))
        return;
    // Translates the icon's centre into the shell's coordinates: a 40 by 30 icon is reported at
    // its own point 20, 15.
    XTranslateCoordinates(XtDisplay(w), XtWindow(w), XtWindow(shell), width / 2, height / 2, &x, &y,
                          &child);
    mibview_trace_line("drop site " + std::to_string(x) + " " + std::to_string(y));
}

MibViewerDrop::~MibViewerDrop() {
    // A timer left running would call timerCB with a deleted object.
    if (timer_ != 0)
        XtRemoveTimeOut(timer_);
    // The label is the icon's, and goes with the viewer's form, not on its own (Motif fails in
    // the destruction otherwise): the icon is deleted once Xt has destroyed the label, and a
    // drop meanwhile finds no site.
    widget_ = nullptr;
    // Without a label widget there is nothing to wait for, and icon_ deletes the icon as an
    // ordinary member.
    if (icon_ && icon_->baseWidget() != nullptr) {
        Widget label = icon_->baseWidget();
        // dropHandleCB then reads a null site, its search loop does not run, and the drop is
        // refused.
        XtVaSetValues(label, XmNuserData, nullptr, nullptr);
        // release() hands ownership to the callback, so the icon is deleted there and not a second
        // time by icon_.
        XtAddCallback(
            label, XtNdestroyCallback,
            [](Widget, XtPointer icon, XtPointer) {
                delete static_cast<IconLabelInterface*>(icon);
            },
            icon_.release());
    }
}

void MibViewerDrop::dropHandleCB(Widget w, XtPointer, XtPointer call) {
    auto* drop = static_cast<XmDropProcCallbackStruct*>(call);
    Atom atoms[3];
    internTargets(XtDisplay(w), atoms);
    XtPointer data = nullptr;
    XtVaGetValues(w, XmNuserData, &data, nullptr);
    auto* site = static_cast<MibViewerDrop*>(data);
    Atom* exported = nullptr;
    Cardinal count = 0;
    XtVaGetValues(drop->dragContext, XmNexportTargets, &exported, XmNnumExportTargets, &count,
                  nullptr);
    // The drag's order of targets decides, not the site's.
    Atom chosen = None;
    // With CLASSALL_LIST exported ahead of ATTR_LIST, the first pass matches k = 2, sets dropKind
    // to 2 and ends both loops.
    for (Cardinal i = 0; i < count && chosen == None && site != nullptr; ++i) {
        for (int k = 0; k < 3; ++k) {
            if (exported[i] == atoms[k]) {
                site->dropKind = k;
                chosen = atoms[k];
                break;
            }
        }
    }
    Arg args[4];
    Cardinal n = 0;
    // The site itself is the client data, which transferCB receives as `closure`.
    XmDropTransferEntryRec entry = {reinterpret_cast<XtPointer>(site), chosen};
    // The drop procedure is also called for a help request, where dropAction is not XmDROP and no
    // data may be fetched.
    if (chosen != None && drop->dropAction == XmDROP) {
        XtSetArg(args[n], XmNdropTransfers, &entry), ++n;
        XtSetArg(args[n], XmNnumDropTransfers, 1), ++n;
        XtSetArg(args[n], XmNtransferProc, transferCB), ++n;
    } else {
        XtSetArg(args[n], XmNtransferStatus, XmTRANSFER_FAILURE), ++n;
        XtSetArg(args[n], XmNnumDropTransfers, 0), ++n;
        mibview_trace_line("drop refused");
    }
    // Both branches end here, since Motif waits for this call to finish the drag even when nothing
    // is transferred.
    XmDropTransferStart(drop->dragContext, args, n);
}

void MibViewerDrop::transferCB(Widget, XtPointer closure, Atom*, Atom* type, XtPointer value,
                               unsigned long* length, int*) {
    // A failed conversion or no value is no drop; a text ends at its length or its first NUL.
    if (value == nullptr || closure == nullptr || (type != nullptr && *type == XT_CONVERT_FAIL)) {
        if (value != nullptr)
            XtFree(static_cast<char*>(value));
        mibview_trace_line("drop empty");
        return;
    }
    const char* bytes = static_cast<const char*>(value);
    const std::size_t max = length != nullptr ? *length : 0;
    // The search is bounded by the length because the value need not hold a NUL. Six bytes with a
    // NUL at index 5 give a text of 5; with none, all 6 are kept.
    const void* nul = std::memchr(bytes, '\0', max);
    const std::size_t size = nul ? std::size_t(static_cast<const char*>(nul) - bytes) : max;
    std::string text(bytes, size);
    // The value belongs to this procedure; `text` has copied the bytes by now.
    XtFree(static_cast<char*>(value));
    static_cast<MibViewerDrop*>(closure)->transfer(text);
}

void MibViewerDrop::transfer(const std::string& text) {
    dropText = text;
    // A newer drop replaces the pending one: one completion, 400 ms after the last data.
    if (timer_ != 0)
        XtRemoveTimeOut(timer_);
    timer_ = XtAppAddTimeOut(XtWidgetToApplicationContext(widget_), delay_ms, timerCB, this);
    received_ = std::chrono::steady_clock::now();
    mibview_trace_line("drop " + std::to_string(dropKind) + " received");
}

void MibViewerDrop::timerCB(XtPointer site, XtIntervalId*) {
    auto* self = static_cast<MibViewerDrop*>(site);
    // An Xt timeout fires once and its id is then spent. Zero keeps transfer and the destructor
    // from removing it again.
    self->timer_ = 0;
    self->transferComplete();
}

// The wait is measured from received_, set when the data came, and goes only into the trace. A
// dropKind still at -1 matches no case and does nothing.
void MibViewerDrop::transferComplete() {
    dropSpecial();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - received_);
    mibview_trace_line("drop " + std::to_string(dropKind) + " handed over after " +
                       std::to_string(waited.count()) + " ms");
    switch (dropKind) {
    case attributeList:
        viewer_->addColumn(dropText);
        break;
    case objectList:
        // Any X client can offer a name: one that cannot stand in an MIS name is refused.
        if (!mibtext::quotable(dropText) || dropText.empty()) {
            // An empty name gets the same dialog, and addRow is not called.
            mibview_trace_line("dialog 600");
            theErrDialogManager_g->post(
                kp_appMessage(600, "The device name holds a double quote, a backslash or a control "
                                   "character,\nwhich the name of an MIS object cannot carry."));
            break;
        }
        viewer_->addRow(dropText);
        break;
    case classAllList:
        viewer_->addColumns(dropText);
        break;
    default:
        break;
    }
}

// The caller owns the site, which keeps a plain pointer to this viewer.
std::unique_ptr<Component> MibViewer::makeDropSite(Widget parent) {
    return std::make_unique<MibViewerDrop>(parent, "dragNode", this);
}
