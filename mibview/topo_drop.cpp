// A node dropped on the Device field becomes the device, committed as if typed. The drag data
// comes from another program: it is checked before any byte of it is used.
#include "topo_drop.h"

#include "gui_mis_viewer_app.h"
#include "mibview_trace.h"

#include "graphapi/qx_names.h"
#include "graphapi/qx_topo_node.h"
#include "graphapi/qx_topo_platform.h"
#include "guikit/application.h"
#include "guikit/dialog_manager.h"

#include <Xm/DragDrop.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

// Turns a topology node dragged from another X client into the browser's device.
// register_drop_site prepares the field, handle_drop accepts or refuses a drop and starts the
// transfer, and transfer_data runs later, when the bytes have arrived: readNodeType unpacks them,
// get_name looks the node up, and the name is written into the field and committed. The field's
// XmNuserData carries the app from registration to that last step, so nothing else may use that
// resource.
void init_topo(Platform& platform) {
    (void)QXTopoPlatform::instance().initialize(platform, 1);
}

std::string get_name(const char* systemName, long nodeId) {
    QXTopoNode node(QXTopoNodeDn(systemName ? systemName : "", nodeId));
    std::string name;
    (void)node.load_all_attributes();
    (void)node.get_name(name);
    return name;
}

// The layout is fixed: count in bytes 0 to 3, name in 4 to 35, id in 36 to 39. The NUL must lie
// within the 32 name bytes, so a name has at most 31 characters. `out` stays untouched unless
// every check passes.
bool readNodeType(const void* data, unsigned long length, NodeTypeData& out) {
    if (data == nullptr || length < node_type_size)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    std::int32_t count = 0, id = 0;
    // Copied, not read through a cast pointer, because the buffer need not be aligned for a 4-byte
    // integer. Both numbers are taken in this machine's byte order.
    std::memcpy(&count, bytes, 4);
    const char* name = bytes + 4;
    const void* nul = std::memchr(name, '\0', 32);
    std::memcpy(&id, bytes + 36, 4);
    if (count < 1 || nul == nullptr)
        return false;
    out.count = count;
    out.mis.assign(name, static_cast<const char*>(nul));
    out.id = id;
    return true;
}

namespace {

// The transfer procedure gets the drop-transfer object, which is no widget.
Atom nodeTypeAtom(Widget w) {
    return XInternAtom(XtDisplayOfObject(w), "NODE_TYPE", False);
}

void transfer_data(Widget w, XtPointer client, Atom*, Atom* type, XtPointer value,
                   unsigned long* length, int*) {
    auto* field = static_cast<Widget>(client);
    NodeTypeData node;
    const bool ours = *type == nodeTypeAtom(w);
    const bool read = ours && readNodeType(value, *length, node);
    // The transfer procedure owns the value, so it is freed here, ahead of every return; `node`
    // already holds its own copies.
    XtFree(static_cast<char*>(value));
    GUIMisViewerApp* app = nullptr;
    XtVaGetValues(field, XmNuserData, &app, nullptr);
    // Tested before `read`, which is false for a foreign type as well: such a value ends here
    // without the refusal trace.
    if (!ours || app == nullptr)
        return;
    if (!read) {
        mibview_trace_line("error: topology node data refused");
        return;
    }
    if (node.count > 1) {
        mibview_trace_line("dialog 252");
        theErrDialogManager_g->post(
            kp_appMessage(252, "Cannot drop multiple topology nodes on browser"));
        return;
    }
    const std::string name = get_name(node.mis.c_str(), node.id);
    XmTextSetString(field, const_cast<char*>(name.c_str()));
    // Setting the text from code runs no activate callback, so the commit is called directly.
    GUIMisViewerApp::newAgentCB(field, app, nullptr);
}

void handle_drop(Widget w, XtPointer, XtPointer call) {
    auto* drop = static_cast<XmDropProcCallbackStruct*>(call);
    Atom* exported = nullptr;
    Cardinal count = 0;
    XtVaGetValues(drop->dragContext, XmNexportTargets, &exported, XmNnumExportTargets, &count,
                  nullptr);
    bool offered = false;
    for (Cardinal i = 0; i < count; ++i)
        offered = offered || exported[i] == nodeTypeAtom(w);
    Arg args[4];
    int n = 0;
    // The field goes along as client data and comes back as `client` in transfer_data.
    XmDropTransferEntryRec entry = {w, nodeTypeAtom(w)};
    if (offered && drop->dropAction == XmDROP && drop->operation == XmDROP_COPY) {
        XtSetArg(args[n], XmNdropTransfers, &entry), ++n;
        XtSetArg(args[n], XmNnumDropTransfers, 1), ++n;
        XtSetArg(args[n], XmNtransferProc, transfer_data), ++n;
    } else {
        if (offered) {
            std::printf("%s\n", kp_appMessage(77, "Can't transfer data"));
            std::fflush(stdout);
        }
        XtSetArg(args[n], XmNtransferStatus, XmTRANSFER_FAILURE), ++n;
        XtSetArg(args[n], XmNnumDropTransfers, 0), ++n;
    }
    // Needed for a refusal too: Motif ends the drag through this call, then with a failure status
    // and zero transfers.
    XmDropTransferStart(drop->dragContext, args, Cardinal(n));
}

} // namespace

void register_drop_site(Widget field, GUIMisViewerApp* app) {
    XtVaSetValues(field, XmNuserData, app, nullptr);
    // A Motif text widget registers itself as a drop site, and a widget can be registered only
    // once, so that registration has to go first.
    XmDropSiteUnregister(field);
    Atom target = nodeTypeAtom(field);
    Arg args[4];
    int n = 0;
    XtSetArg(args[n], XmNimportTargets, &target), ++n;
    XtSetArg(args[n], XmNnumImportTargets, 1), ++n;
    XtSetArg(args[n], XmNdropSiteOperations, XmDROP_COPY), ++n;
    XtSetArg(args[n], XmNdropProc, handle_drop), ++n;
    XmDropSiteRegister(field, args, Cardinal(n));
}
