// Clipboard and drag-and-drop names of filter subtrees.
#include "cmis_filter_transfer.h"

#include "cmis_filter_stream.h"

#include <Xm/CutPaste.h>
#include <Xm/Xm.h>

#include <cstdio>
#include <memory>

// Moves filter subtrees through X: four atoms name the node kinds for drag and drop, and the Motif
// clipboard carries packed bytes under a format name that tells the root's kind. The atoms are
// globals that stay None until intern_filter_atoms runs, and until then both atom lookups fail.
// Reading asks for the first format's name, then its length, then its bytes, and hands those back
// unparsed.
Atom ATOM_ITEM = None;
Atom ATOM_AND = None;
Atom ATOM_OR = None;
Atom ATOM_NOT = None;

void intern_filter_atoms(Display* display) {
    // False makes the server create an atom that does not exist yet. Atom numbers belong to one X
    // server, so the globals suit the display of the latest call.
    ATOM_ITEM = XInternAtom(display, "ITEM", False);
    ATOM_AND = XInternAtom(display, "AND", False);
    ATOM_OR = XInternAtom(display, "OR", False);
    ATOM_NOT = XInternAtom(display, "NOT", False);
}

bool get_type_from_atom(Atom atom, CMISFilterTreeNodeType& kind) {
    // Without this test None would match ATOM_ITEM before the atoms are interned.
    if (atom == None)
        return false;
    if (atom == ATOM_ITEM)
        kind = CMISFILTER_ITEM;
    else if (atom == ATOM_AND)
        kind = CMISFILTER_AND;
    else if (atom == ATOM_OR)
        kind = CMISFILTER_OR;
    else if (atom == ATOM_NOT)
        kind = CMISFILTER_NOT;
    else
        return false;
    return true;
}

bool get_atom_from_type(CMISFilterTreeNodeType kind, Atom& atom) {
    Atom a = None;
    switch (kind) {
    case CMISFILTER_ITEM:
        a = ATOM_ITEM;
        break;
    case CMISFILTER_AND:
        a = ATOM_AND;
        break;
    case CMISFILTER_OR:
        a = ATOM_OR;
        break;
    case CMISFILTER_NOT:
        a = ATOM_NOT;
        break;
    }
    // Covers atoms not yet interned as well as a kind outside the four; `atom` is left unchanged.
    if (a == None)
        return false;
    atom = a;
    return true;
}

namespace {

// A clipboard call repeated while another client holds the clipboard's lock.
template <class Call> int while_locked(Call call) {
    // Starting as locked makes the first call happen. After 1000 tries without a pause the locked
    // status is returned, which callers treat as failure.
    int status = ClipboardLocked;
    for (int tries = 0; tries < 1000 && status == ClipboardLocked; ++tries)
        status = call();
    return status;
}

} // namespace

// The widget must be realized, because the clipboard calls need its window. Packing comes first,
// so a failure there leaves the clipboard untouched.
bool copy_to_clip_board(Widget widget, CMISFilterTreeNode* node) {
    if (!widget || !node || !XtWindow(widget))
        return false;
    Display* d = XtDisplay(widget);
    Window w = XtWindow(widget);
    BitStream stream;
    if (!pack(stream, node))
        return false;
    XmString label = XmStringCreateLocalized(const_cast<char*>(CMISFILTER_CLIPBOARD_LABEL));
    long item = 0;
    const Time now = XtLastTimestampProcessed(d);
    // The null callback means the data is not supplied later by name; the bytes are handed over in
    // the copy call below.
    int status = while_locked(
        [&] { return XmClipboardStartCopy(d, w, label, now, widget, nullptr, &item); });
    XmStringFree(label);
    if (status != ClipboardSuccess)
        return false;
    const std::string format = node->get_clipboard_format();
    status = while_locked([&] {
        return XmClipboardCopy(d, w, item, const_cast<char*>(format.c_str()),
                               const_cast<char*>(stream.data()),
                               static_cast<unsigned long>(stream.length()), 0, nullptr);
    });
    // Runs even when the copy failed, so the item opened by XmClipboardStartCopy is closed.
    // Success needs both calls.
    const int end = while_locked([&] { return XmClipboardEndCopy(d, w, item); });
    return status == ClipboardSuccess && end == ClipboardSuccess;
}

namespace {

bool first_format(Widget widget, std::string& name) {
    if (!widget || !XtWindow(widget))
        return false;
    char buffer[256];
    unsigned long copied = 0;
    const int status = while_locked([&] {
        // Motif numbers the formats from 1.
        return XmClipboardInquireFormat(XtDisplay(widget), XtWindow(widget), 1, buffer,
                                        sizeof buffer, &copied);
    });
    // A name that fills the buffer may have been cut: none of ours is that long.
    if (status != ClipboardSuccess || copied == 0 || copied >= sizeof buffer)
        return false;
    name.assign(buffer, copied);
    return true;
}

} // namespace

// Asks for the name alone, so it can be called without fetching the data.
bool clipboard_kind(Widget widget, CMISFilterTreeNodeType& kind) {
    std::string name;
    return first_format(widget, name) && get_type_from_clipboard_format(name.c_str(), kind);
}

// `out` changes only on success, but `kind` may already be set when a later step fails.
bool read_clipboard(Widget widget, std::string& out, CMISFilterTreeNodeType& kind) {
    std::string name;
    if (!first_format(widget, name) || !get_type_from_clipboard_format(name.c_str(), kind))
        return false;
    Display* d = XtDisplay(widget);
    Window w = XtWindow(widget);
    unsigned long length = 0;
    int status = while_locked(
        [&] { return XmClipboardInquireLength(d, w, const_cast<char*>(name.c_str()), &length); });
    // Checked before allocating: a length of exactly 1048576 bytes is still accepted.
    if (status != ClipboardSuccess || length == 0 || length > CMISFILTER_MAX_TRANSFER)
        return false;
    std::unique_ptr<char[]> buffer(new char[length]);
    unsigned long received = 0;
    long private_id = 0;
    status = while_locked([&] {
        return XmClipboardRetrieve(d, w, const_cast<char*>(name.c_str()), buffer.get(), length,
                                   &received, &private_id);
    });
    // Both the status and the byte count must agree with the length asked for earlier, since these
    // are separate calls and a partial subtree is of no use.
    if (status != ClipboardSuccess || received != length) {
        std::fputs("Failed to receive all clipboard data.\n", stdout);
        return false;
    }
    out.assign(buffer.get(), length);
    return true;
}
