// Member drag and drop between the hidden and shown lists of a monitor and of an array.
// The management API first (through the globals): Xlib defines Status as a macro.
#include "main_callbacks.h"

#include "member_dnd.h"

#include "drag_serial.h"

#include "forms/form_util.h"
#include "pages.h"
#include "property_commands.h"

#include <Xm/DragDrop.h>
#include <Xm/List.h>
#include <Xm/Xm.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One of the four moves: the target's name, the list it moves from and the list it moves to.
struct Move {
    // Turned into an X atom that the drag exports and the drop site imports, which is how a drag
    // is matched to the one list it may go to.
    const char* target;
    // A pointer to member lets the table be constant although the widgets are created later;
    // list_of looks the widget up at each use.
    Widget ObjectConfig::*from;
    Widget ObjectConfig::*to;
    bool limited; // the monitor's shown list holds at most the maximum visible
};
// Each of the four lists stands once as `from` and once as `to`, so either the source or the
// destination widget is enough to find the move. A new row must keep this.
const Move moves[] = {
    {"MEMBER_HIDE_TYPE", &ObjectConfig::show_members_list, &ObjectConfig::hide_members_list, false},
    {"MEMBER_SHOW_TYPE", &ObjectConfig::hide_members_list, &ObjectConfig::show_members_list, true},
    {"ARRAY_HIDE_TYPE", &ObjectConfig::array_show_list, &ObjectConfig::array_hide_list, false},
    {"ARRAY_SHOW_TYPE", &ObjectConfig::array_hide_list, &ObjectConfig::array_show_list, false},
};

Widget list_of(Widget ObjectConfig::*member) {
    return object_config_tool.*member;
}

// The drag this process has under way: its serial number, what it moves and the item it took.
struct MemberDrag {
    // 0 means that no drag can be dropped; transfer_data refuses it.
    std::uint32_t serial = 0;
    const Move* move = nullptr;
    // Motif list positions count from 1.
    int position = 0;
    // The text is kept beside the position, because the position alone may point at another member
    // once the list has changed.
    std::string item;
};
// There is one record for the whole process: a new drag overwrites it, and drag_finish clears it.
MemberDrag current_drag;
// Incremented before use, so the first drag gets 1 and 0 stays free to mean none.
std::uint32_t next_serial = 0;

// Called when the drop site asks for the data. It answers only for the drag now recorded and hands
// out its serial number, not the member's name.
Boolean convert_member(Widget dc, Atom* selection, Atom* target, Atom* type_return,
                       XtPointer* value_return, unsigned long* length_return, int* format_return) {
    if (*selection != drag_atom(dc, "_MOTIF_DROP") || !current_drag.move ||
        *target != drag_atom(dc, current_drag.move->target))
        return False;
    std::string item;
    // If the item is no longer at its position, the conversion fails and the drop gets no serial
    // number.
    if (!item_at(list_of(current_drag.move->from), current_drag.position, item) ||
        item != current_drag.item)
        return False;
    return give_drag_serial(current_drag.serial, *target, type_return, value_return,
                            length_return, format_return);
}

void drag_finish(Widget dc, XtPointer, XtPointer) {
    destroy_drag_icon(dc);
    // Clears the serial and the move, so a request that still refers to this drag is refused.
    current_drag = MemberDrag();
}

void start_member_drag(Widget w, XEvent* event, String*, Cardinal*) {
    if (!event || event->type != ButtonPress)
        return;
    // Without the right to change display settings the Show and Hide buttons are off too.
    if (!create_node && !modify_desc_agent_type_status_access)
        return;
    const Move* move = nullptr;
    // The widget that was pressed decides the move; a list that is no source in the table starts
    // no drag.
    for (const Move& m : moves)
        if (list_of(m.from) == w)
            move = &m;
    if (!move)
        return;
    const int position = XmListYToPos(w, static_cast<Position>(event->xbutton.y));
    std::string item;
    if (!item_at(w, position, item))
        return;
    // Recorded before XmDragStart, because convert_member answers from this record.
    current_drag = {++next_serial, move, position, item};

    Pixel fg = 0, bg = 0;
    XtVaGetValues(w, XmNforeground, &fg, XmNbackground, &bg, nullptr);
    Widget icon = nullptr;
    const Pixmap pixmap = get_icon(w, "member.pm");
    // Without a usable pixmap `icon` stays null and the drag runs with Motif's default cursor.
    if (pixmap != None && pixmap != XmUNSPECIFIED_PIXMAP) {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        // The drag icon needs the pixmap's size, which only the X server can tell.
        XGetGeometry(XtDisplay(w), pixmap, &root, &x, &y, &width, &height, &border, &depth);
        Arg args[4];
        XtSetArg(args[0], XmNpixmap, pixmap);
        XtSetArg(args[1], XmNwidth, width);
        XtSetArg(args[2], XmNheight, height);
        // Matches the depth-1 pixmap that get_icon makes.
        XtSetArg(args[3], XmNdepth, 1);
        icon = XmCreateDragIcon(w, const_cast<char*>("drag_icon"), args, 4);
    }
    Atom targets[] = {drag_atom(w, move->target)};
    Arg args[8];
    Cardinal n = 0;
    XtSetArg(args[n], XmNexportTargets, targets);
    ++n;
    XtSetArg(args[n], XmNnumExportTargets, 1);
    ++n;
    // Only a copy is offered although the member moves: transfer_data itself deletes the item from
    // the source list, so Motif's own move protocol is not needed.
    XtSetArg(args[n], XmNdragOperations, XmDROP_COPY);
    ++n;
    XtSetArg(args[n], XmNconvertProc, convert_member);
    ++n;
    XtSetArg(args[n], XmNcursorBackground, bg);
    ++n;
    XtSetArg(args[n], XmNcursorForeground, fg);
    ++n;
    if (icon) {
        XtSetArg(args[n], XmNsourceCursorIcon, icon);
        ++n;
    }
    Widget dc = XmDragStart(w, event, args, n);
    if (dc)
        XtAddCallback(dc, XmNdragDropFinishCallback, drag_finish, nullptr);
    else
        current_drag = MemberDrag();
}

// The move a site accepts: the one whose list it is.
const Move* move_into(Widget site) {
    for (const Move& m : moves)
        if (list_of(m.to) == site)
            return &m;
    return nullptr;
}

// Carries the limit from transfer_data to report_limit, which runs from a timer after
// transfer_data has returned.
long refused_max = 0;

void report_limit(XtPointer, XtIntervalId*) {
    std::string text = oe_message(201, "Can only show %d");
    if (const auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(refused_max));
    error_dialog(object_config_tool.objedit_dialog, text.c_str(), cancel_error, cancel_error);
}

// Receives what convert_member sent. The value proves only which drag this is; the position and
// the item come from current_drag.
void transfer_data(Widget, XtPointer closure, Atom*, Atom* type, XtPointer value,
                   unsigned long* length, int* format) {
    auto* site = static_cast<Widget>(closure);
    const Move* move = move_into(site);
    std::uint32_t serial = 0;
    const bool ours = move && *type == drag_atom(site, move->target) &&
                      read_drag_serial(value, *length, *format, serial);
    // The transfer procedure owns the value and must free it. This comes before the first return,
    // and the serial has been copied out by then.
    XtFree(static_cast<char*>(value));
    // Turns away foreign data, a drag whose drop was already done (its serial is 0) and a drop on
    // a list that does not belong to the recorded move.
    if (!ours || serial == 0 || serial != current_drag.serial || current_drag.move != move)
        return;
    // The lists may have changed while the drag went on: the item must still be where it was.
    Widget from = list_of(move->from);
    Widget to = list_of(move->to);
    std::string item;
    // If position 3 held "a" when the drag began and holds "b" now, nothing is moved.
    const bool still_there =
        item_at(from, current_drag.position, item) && item == current_drag.item;
    if (display_page)
        display_page->changed = 1;
    if (!still_there)
        return;
    if (move->limited && display_page) {
        int shown = 0;
        XtVaGetValues(to, XmNitemCount, &shown, nullptr);
        const long max = display_page->get_max_visible();
        // With a maximum of 5, a fifth member is still taken when 4 are shown, and a sixth is
        // refused when 5 are.
        if (shown >= max) {
            // Reported once the drop transfer has ended: the report waits in its own loop.
            refused_max = max;
            XtAppAddTimeOut(XtWidgetToApplicationContext(site), 0, report_limit, nullptr);
            return;
        }
    }
    XmString s = XmStringCreateLocalized(const_cast<char*>(item.c_str()));
    // Position 0 appends at the end of the list.
    XmListAddItemUnselected(to, s, 0);
    XmStringFree(s);
    // Deleting by position removes the very item dragged even if its text occurs twice. The append
    // above went to the other list, so the position still holds.
    XmListDeletePos(from, current_drag.position);
    current_drag.serial = 0; // one drop per drag
}

// Every path ends in one XmDropTransferStart, which Motif needs to finish the drag, also when the
// drop is refused.
void handle_drop(Widget site, XtPointer, XtPointer call) {
    auto* drop = static_cast<XmDropProcCallbackStruct*>(call);
    const Move* move = move_into(site);
    Atom* exported = nullptr;
    Cardinal count = 0;
    XtVaGetValues(drop->dragContext, XmNexportTargets, &exported, XmNnumExportTargets, &count,
                  nullptr);
    bool offered = false;
    const Atom wanted = move ? drag_atom(site, move->target) : None;
    for (Cardinal i = 0; move && i < count; ++i)
        offered = offered || exported[i] == wanted;
    Arg args[4];
    Cardinal n = 0;
    if (offered && drop->dropAction == XmDROP && drop->operation == XmDROP_COPY) {
        // The site travels as client data and comes back as transfer_data's closure.
        XmDropTransferEntryRec entry = {static_cast<XtPointer>(site), wanted};
        XtSetArg(args[n], XmNdropTransfers, &entry);
        ++n;
        XtSetArg(args[n], XmNnumDropTransfers, 1);
        ++n;
        XtSetArg(args[n], XmNtransferProc, transfer_data);
        ++n;
        XmDropTransferStart(drop->dragContext, args, n);
        return;
    }
    if (offered) {
        std::fputs("Can't transfer data\n", stdout);
        std::fflush(stdout);
    }
    // A failure status with no transfers tells the source that the drop was refused.
    XtSetArg(args[n], XmNtransferStatus, XmTRANSFER_FAILURE);
    ++n;
    XtSetArg(args[n], XmNnumDropTransfers, 0);
    ++n;
    XmDropTransferStart(drop->dragContext, args, n);
}

void register_site(Widget list, const char* target) {
    if (!list)
        return;
    // A list may already be a drop site of its own (text): it takes only its member target.
    if (XmDropSiteRegistered(list))
        XmDropSiteUnregister(list);
    Atom targets[] = {drag_atom(list, target)};
    Arg args[4];
    Cardinal n = 0;
    XtSetArg(args[n], XmNimportTargets, targets);
    ++n;
    XtSetArg(args[n], XmNnumImportTargets, 1);
    ++n;
    // Must share an operation with the drag, which offers only a copy.
    XtSetArg(args[n], XmNdropSiteOperations, XmDROP_COPY);
    ++n;
    XtSetArg(args[n], XmNdropProc, handle_drop);
    ++n;
    XmDropSiteRegister(list, args, n);
}

} // namespace

// The lists must exist before this call, since one that is still null is skipped and gets no drag.
void init_member_drag_actions() {
    static XtActionsRec actions[] = {{const_cast<char*>("start_member_drag"), start_member_drag}};
    XtAppAddActions(app_context, actions, XtNumber(actions));
    // Overriding replaces only a list's existing binding for this event; its other translations
    // stay.
    XtTranslations translations = XtParseTranslationTable("<Btn2Down>: start_member_drag()");
    for (Widget list : {object_config_tool.show_members_list, object_config_tool.hide_members_list,
                        object_config_tool.array_show_list, object_config_tool.array_hide_list})
        if (list)
            XtOverrideTranslations(list, translations);
}

void register_member_hide_drop_site(Widget list) {
    register_site(list, "MEMBER_HIDE_TYPE");
}
void register_member_show_drop_site(Widget list) {
    register_site(list, "MEMBER_SHOW_TYPE");
}
void register_array_hide_drop_site(Widget list) {
    register_site(list, "ARRAY_HIDE_TYPE");
}
void register_array_show_drop_site(Widget list) {
    register_site(list, "ARRAY_SHOW_TYPE");
}

Pixmap get_icon(Widget w, const char* file) {
    const char* home = std::getenv("QX_HOME");
    const std::string path =
        (home ? std::string(home) + "/glyphs/" : std::string("/opt/DOVEvozu/qx/glyphs/")) + file;
    // A missing file or a directory gives None without asking Motif for a pixmap.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return None;
    // Foreground 1 and background 0 at depth 1 give a bitmap whose set bits are the drawing.
    const Pixmap p = XmGetPixmapByDepth(XtScreen(w), const_cast<char*>(path.c_str()), 1, 0, 1);
    return p == XmUNSPECIFIED_PIXMAP ? None : p;
}
