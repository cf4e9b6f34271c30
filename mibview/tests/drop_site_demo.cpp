// A drop site for the end-to-end tests of the MIB tree's drags: a window that takes ATTR_LIST,
// CLASSALL_LIST and OBJECT_LIST and prints, for each drop, "got <target> <length> <hex bytes>"
// of exactly what it received.
#include <Xm/DragDrop.h>
#include <Xm/Label.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <string>

namespace {

// The accepted targets, used both as the site's import list and in dropProc's choice. Atoms are
// numbers given out by the X server, so main fills them in at run time, before the site is
// registered.
Atom targets_g[3];

Display* display_g = nullptr;

// Runs when the dropped data has arrived. Two bytes 41 and 08 sent as ATTR_LIST print "got
// ATTR_LIST 2 4108".
void received(Widget, XtPointer, Atom*, Atom* type, XtPointer value, unsigned long* length, int*) {
    char* name = XGetAtomName(display_g, *type);
    std::printf("got %s %lu ", name ? name : "?", *length);
    const auto* bytes = static_cast<const unsigned char*>(value);
    // A null value prints no bytes, but the line still appears with its target and length.
    for (unsigned long i = 0; bytes != nullptr && i < *length; ++i)
        std::printf("%02x", bytes[i]);
    std::printf("\n");
    std::fflush(stdout);
    if (name)
        XFree(name);
    // The receiver owns the transferred value and has to free it.
    XtFree(static_cast<char*>(value));
}

void dropProc(Widget w, XtPointer, XtPointer call) {
    auto* drop = static_cast<XmDropProcCallbackStruct*>(call);
    Atom* exported = nullptr;
    Cardinal count = 0;
    XtVaGetValues(drop->dragContext, XmNexportTargets, &exported, XmNnumExportTargets, &count,
                  nullptr);
    Atom chosen = None;
    // The order of the drag source decides: if it exports OBJECT_LIST before ATTR_LIST,
    // OBJECT_LIST is taken, although targets_g lists it last.
    for (Cardinal i = 0; i < count && chosen == None; ++i)
        for (Atom t : targets_g)
            if (exported[i] == t)
                chosen = t;
    Arg args[4];
    int n = 0;
    XmDropTransferEntryRec entry = {w, chosen};
    // A refused drop must also start a transfer, with failure status and no entries, because that
    // is what ends the drag. received is then not called and nothing is printed.
    if (chosen == None || drop->dropAction != XmDROP) {
        XtSetArg(args[n], XmNtransferStatus, XmTRANSFER_FAILURE), ++n;
        XtSetArg(args[n], XmNnumDropTransfers, 0), ++n;
    } else {
        XtSetArg(args[n], XmNdropTransfers, &entry), ++n;
        XtSetArg(args[n], XmNnumDropTransfers, 1), ++n;
        XtSetArg(args[n], XmNtransferProc, received), ++n;
    }
    XmDropTransferStart(drop->dragContext, args, Cardinal(n));
}

} // namespace

int main(int argc, char** argv) {
    XtAppContext app;
    Widget top = XtVaAppInitialize(&app, "DropSiteDemo", nullptr, 0, &argc, argv, nullptr, XmNtitle,
                                   "Drop Site Demo", nullptr);
    display_g = XtDisplay(top);
    // False creates the atom if it does not exist yet, so the demo may start before the program
    // that drags.
    targets_g[0] = XInternAtom(display_g, "ATTR_LIST", False);
    targets_g[1] = XInternAtom(display_g, "CLASSALL_LIST", False);
    targets_g[2] = XInternAtom(display_g, "OBJECT_LIST", False);
    // Without XmNrecomputeSize off, the label could shrink to fit its text and leave a smaller
    // target than 200 by 200.
    Widget site = XtVaCreateManagedWidget("site", xmLabelWidgetClass, top, XmNwidth, 200, XmNheight,
                                          200, XmNrecomputeSize, False, nullptr);
    Arg args[5];
    int n = 0;
    XtSetArg(args[n], XmNimportTargets, targets_g), ++n;
    XtSetArg(args[n], XmNnumImportTargets, 3), ++n;
    XtSetArg(args[n], XmNdropSiteOperations, XmDROP_COPY), ++n;
    XtSetArg(args[n], XmNdropProc, dropProc), ++n;
    XmDropSiteRegister(site, args, Cardinal(n));
    XtRealizeWidget(top);
    std::printf("ready\n");
    std::fflush(stdout);
    XtAppMainLoop(app);
}
