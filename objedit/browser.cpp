// The object browser's entries, their derivations and nodes, and the album events that keep
// the tree in step with the MIS.
#include "browser.h"

#include "browser_dnd.h"
#include "forms/form_util.h"
#include "objedit_globals.h"

#include "kits/outline.h"

#include <Xm/Hierarchy.h>
#include <Xm/PushB.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Keeps a sorted list of entries for MIS objects and shows them as nodes of an outline widget.
// derive() fills an entry's album with its subordinates and can add entries for them, and
// display() then creates the nodes. Building the tree, opening a node and album events all lead to
// these two. The wait inside derive() can let other callbacks run and change the tree, so code
// around it holds entries by shared pointer and looks at the cookie and the detached mark again
// afterwards. The lists of selected entries hold plain pointers and must be cleared before an
// entry goes.
std::vector<std::shared_ptr<Browser>> Browser::object_list;
std::vector<Browser*> Browser::selected_list;
Browser* current_selected = nullptr;
bool derive_in_progress = false;
const int default_scope = 1;
Widget mw_navigator = nullptr;
// Marks the current tree. Album callbacks and derivations remember the value they started with and
// give up when it has changed.
int CurrentCookie = 0;
std::string browser_parent;
int browser_type = 0;

namespace {

// The low four bits of busy belong to derive() and the high four to display(), so each can clear
// its own without touching the other's.
constexpr unsigned derive_bits = 0x0F;
constexpr unsigned display_bits = 0xF0;

// Gives each entry its own number, by which a timer can find it later without holding a pointer.
std::uint32_t next_serial = 0;

void* cookie_data(int cookie) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(cookie));
}

int cookie_of(void* data) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(data));
}

// The entry's place in the list, or the end.
std::vector<std::shared_ptr<Browser>>::iterator position_of(const Browser* entry) {
    auto& list = Browser::object_list;
    return std::find_if(list.begin(), list.end(),
                        [entry](const auto& e) { return e.get() == entry; });
}

Browser* insert_entry(std::shared_ptr<Browser> entry) {
    auto& list = Browser::object_list;
    // The list stays ordered by name, so a superior stands before its subordinates and siblings
    // appear in the outline in name order.
    auto at = std::lower_bound(list.begin(), list.end(), entry,
                               [](const auto& a, const auto& b) { return *a < *b; });
    // Taken before the move, which leaves entry empty.
    Browser* raw = entry.get();
    list.insert(at, std::move(entry));
    return raw;
}

std::shared_ptr<Browser> make_entry(const std::string& name, const std::string& parent) {
    auto entry = std::make_shared<Browser>(name.c_str());
    entry->parent_name = parent;
    return entry;
}

void forget_selection(Browser* entry) {
    auto& sel = Browser::selected_list;
    sel.erase(std::remove(sel.begin(), sel.end(), entry), sel.end());
    if (current_selected == entry)
        current_selected = nullptr;
}

// Takes an entry out of the tree; it is freed now, or when the wait holding it ends.
void drop_entry(Browser* entry) {
    forget_selection(entry);
    if (entry->node != nullptr) {
        XtDestroyWidget(entry->node);
        entry->node = nullptr;
        browser_trace("node-", entry->object_name);
    }
    // Tells a derive() still waiting on this entry that its result is no longer wanted.
    entry->detached = true;
    auto at = position_of(entry);
    // Erased last: this can release the final reference, after which entry must not be used.
    if (at != Browser::object_list.end())
        Browser::object_list.erase(at);
}

void swap_colours(Widget node) {
    if (node == nullptr)
        return;
    Pixel fg = 0, bg = 0;
    XtVaGetValues(node, XmNforeground, &fg, XmNbackground, &bg, nullptr);
    XtVaSetValues(node, XmNforeground, bg, XmNbackground, fg, nullptr);
}

std::string image_name(const Image& image) {
    return image.get_objname().str();
}

} // namespace

void browser_trace(const std::string& what, const std::string& text) {
    objedit_trace(what, text);
}

Browser::Browser(const char* name) : has_name(name != nullptr), serial(++next_serial) {
    if (name != nullptr)
        object_name = name;
}

Browser::~Browser() {
    if (node != nullptr)
        XtDestroyWidget(node);
}

bool Browser::operator<(const Browser& other) const {
    // An entry without a name is neither less than nor equal to another, not even itself.
    return has_name && other.has_name && object_name < other.object_name;
}

bool Browser::operator==(const Browser& other) const {
    return has_name && other.has_name && object_name == other.object_name;
}

std::string browser_derivation(const std::string& name, const char* filter) {
    std::string text = name.empty() || name.back() != '/' ? name + "/*" : name + "*";
    if (filter != nullptr && *filter != '\0')
        text += "/CMISFilter(" + std::string(filter) + ")";
    return text;
}

std::string browser_node_label(const std::string& name) {
    // Only a '/' outside quotes separates relative names: /systemId=name:"a/b"/x=1 is labelled
    // x=1, and /systemId=name:"a/b" keeps its quoted slash in the label.
    std::size_t last = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '"')
            quoted = !quoted;
        else if (name[i] == '/' && !quoted)
            last = i;
    }
    if (last == std::string::npos)
        return name;
    // A name ending in its only '/' outside quotes shows whole, unless a quoted '/' stands
    // before it: that name's label is empty.
    if (last + 1 == name.size()) {
        bool inner = false;
        quoted = false;
        for (char c : name) {
            if (c == '"')
                quoted = !quoted;
            else if (c == '/' && quoted)
                inner = true;
        }
        return inner ? std::string() : name;
    }
    return name.substr(last + 1);
}

// Returns 0 when derived, 1 when it could not start or is already running, and 2 when the tree
// changed during the wait and the result was given up. After a 2 callers stop working on the tree.
int Browser::derive(int depth, const char* filter) {
    if (busy & 1u)
        return 1;
    // The entry lives until this returns, whatever the wait does to the tree.
    const std::shared_ptr<Browser> keep = shared_from_this();
    const int cookie = CurrentCookie;
    const std::string text = browser_derivation(object_name, filter);
    // The cookie is part of the name, so albums made for different trees are named apart.
    const std::string album_name = object_name + ".XXVARGYY." + std::to_string(cookie);
    busy |= 1u;
    // An error left by earlier work would otherwise be taken for a failure to make this album.
    Platform::def_platform.reset_error();
    auto a = std::make_unique<Album>(DataUnit(album_name), Platform::def_platform);
    if (a->get_error_type() != 0) {
        busy &= ~derive_bits;
        return 1;
    }
    a->set_prop(DataUnit("TRACKMODE"), DataUnit("TRACK"));
    // Both callbacks are registered before the derivation starts and carry the cookie, so events
    // for an older tree can be told apart.
    a->when(DataUnit(Album::OBJECT_DESTROYED),
            Callback(SchedContext::current, object_excluded_cb, cookie_data(cookie)));
    a->when(DataUnit(Album::OBJECT_CREATED),
            Callback(SchedContext::current, object_included_cb, cookie_data(cookie)));
    if (!a->set_derivation(DataUnit(text))) {
        std::fprintf(stderr, "qx_objedit: %s\n", a->get_error_string());
        busy &= ~derive_bits;
        return 1;
    }
    // State 1 means the wait is running; node_state_cb() then leaves the entry alone. State 2
    // means it is over.
    derive_state = 1;
    browser_trace("deriving", object_name);
    // A time-out or a refusal leaves what came: the entry counts as derived.
    a->derive(300.0);
    derive_state = 2;
    // The wait may have let the tree be torn down. The new album is then released on return and
    // never reaches the entry.
    if (CurrentCookie != cookie || detached) {
        busy &= ~derive_bits;
        browser_trace("abandoned", object_name);
        return 2;
    }
    busy |= 2u;
    // add_object() finds a parent by its album, so objects announced before this line find none.
    // They are picked up from the album itself, in the loop below or when the node is opened.
    album = std::move(a);
    child_count = album->num_images();
    // At depth 0 the subordinates are only counted; their entries are made when the node is
    // opened.
    if (depth < 1) {
        busy &= ~derive_bits;
        return 0;
    }
    for (AlbumImage* i = album ? album->first_image() : nullptr; i != nullptr;
         i = i->next_image()) {
        const std::string name = image_name(*i);
        // Deriving a child waits as well, so the check is repeated on each round before the list
        // is touched.
        if (CurrentCookie != cookie || detached)
            return 2;
        // An object that already has an entry keeps it, so no name is listed twice.
        if (name.empty() || find_album_object(name.c_str()) != nullptr)
            continue;
        std::shared_ptr<Browser> child = make_entry(name, object_name);
        insert_entry(child);
        if (depth > 1) {
            const int r = child->derive(depth - 1, filter);
            // The child's answer is passed up at once, since the change concerns the whole tree
            // and not just this branch.
            if (r == 2)
                return 2;
            if (CurrentCookie != cookie || detached) {
                std::printf("DEBUG : Browser::derive() : Invalid stack %s\n", name.c_str());
                return 2;
            }
        }
    }
    busy &= ~derive_bits;
    return 0;
}

void Browser::display(int depth) {
    busy |= 0x10u;
    // The entry's own node comes first, because the children's nodes are created under it.
    outline_form(depth);
    if (depth >= 1 && child_count >= 1 && album) {
        busy |= 0x20u;
        for (AlbumImage* i = album->first_image(); i != nullptr; i = i->next_image()) {
            const std::string name = image_name(*i);
            if (Browser* child = name.empty() ? nullptr : find_album_object(name.c_str()))
                if (child->node == nullptr)
                    child->display(depth - 1);
        }
    }
    busy &= ~display_bits;
}

void Browser::outline_form(int depth) {
    if (node != nullptr || mw_navigator == nullptr)
        return;
    // The new node is inserted before the next sibling already shown, which keeps the outline in
    // the list's order. Without one, before is null.
    Browser* next = find_next_displayed_sibling();
    Widget before = next != nullptr ? next->node : nullptr;
    Browser* parent = parent_name.empty() ? nullptr : find_album_object(parent_name.c_str());
    Widget parent_node = parent != nullptr ? parent->node : nullptr;
    // An entry shown with its children starts open and others start closed, so opening them later
    // triggers node_state_cb().
    const int state = depth >= 1 ? kits::outline_open : kits::outline_closed;
    node = CreateNode(mw_navigator, parent_node, before, object_name.c_str(), state);
    node_state = state;
    browser_trace("node+", object_name);
}

Browser* Browser::find_next_displayed_sibling() {
    auto& list = object_list;
    auto at = position_of(this);
    if (at == list.end()) {
        std::printf("DEBUG : find_next_displayed_sibling() POS ERROR \n");
        return nullptr;
    }
    // The list is sorted, so the first later entry with the same parent and a node is the nearest
    // sibling. Those in between may be subordinates or not shown yet.
    for (++at; at != list.end(); ++at)
        if ((*at)->node != nullptr && (*at)->parent_name == parent_name)
            return at->get();
    return nullptr;
}

Widget Browser::CreateNode(Widget outline, Widget parent, Widget before, const char* name,
                           int state) {
    const std::string label = browser_node_label(name);
    XmString text = XmStringCreateLocalized(const_cast<char*>(label.c_str()));
    // The widget is named by the full object name, while the label shows only the last part.
    Widget node =
        XtVaCreateManagedWidget(name, xmPushButtonWidgetClass, outline, XmNlabelString, text,
                                XmNnodeState, state, XmNshadowThickness, 0, XmNhighlightThickness,
                                0, XmNparentNode, parent, XmNinsertBefore, before, nullptr);
    // The button keeps its own copy of the label, so this one is freed here.
    XmStringFree(text);
    XtAddCallback(node, XmNactivateCallback, object_selected, nullptr);
    init_browser_drag_actions(node);
    return node;
}

void create_browser_window(Widget parent) {
    mw_navigator = kits::create_outline(parent, "mw_navigator");
    XtAddCallback(mw_navigator, XmNnodeStateCallback, node_state_cb, nullptr);
    XtVaSetValues(mw_navigator, XmNautoClose, False, nullptr);
    XtManageChild(mw_navigator);
}

void build_tree(const char* prefix) {
    // Held here as well, because the tree may be destroyed while the root is being derived.
    std::shared_ptr<Browser> root = make_entry(prefix != nullptr ? prefix : "", "");
    insert_entry(root);
    derive_in_progress = true;
    // A derivation that fails with 1 still shows the root, without children; only an abandoned or
    // removed one is not displayed.
    if (root->derive(default_scope, nullptr) != 2 && !root->detached)
        root->display(default_scope);
    // An abandoned root derivation clears the flag too: nothing else would, and every agent
    // dialog would refuse to browse from then on.
    derive_in_progress = false;
}

void destroy_tree(const char*) {
    auto& list = Browser::object_list;
    if (list.empty())
        return;
    // Subordinates first: a name sorts after its superior's, so the list backwards.
    std::vector<std::shared_ptr<Browser>> all(list.rbegin(), list.rend());
    // The copied pointers keep each entry alive while drop_entry() takes it out of the real list.
    for (const auto& entry : all)
        drop_entry(entry.get());
    Browser::selected_list.clear();
    current_selected = nullptr;
    if (object_browser.browser_template != nullptr)
        XtUnmanageChild(object_browser.browser_template);
    browser_parent.clear();
    browser_type = 0;
}

Browser* find_album_object(const char* name) {
    if (name == nullptr)
        return nullptr;
    // The pointer found is good only while the entry stays in the list; callers that may wait take
    // a shared pointer from it.
    for (const auto& e : Browser::object_list)
        if (e->has_name && e->object_name == name)
            return e.get();
    return nullptr;
}

Browser* find_object(Widget w) {
    // Entries not shown have a null node, so a null widget must not match them.
    for (const auto& e : Browser::object_list)
        if (e->node == w && w != nullptr)
            return e.get();
    return nullptr;
}

Browser* find_serial(std::uint32_t serial) {
    for (const auto& e : Browser::object_list)
        if (e->serial == serial)
            return e.get();
    return nullptr;
}

void select(Browser* entry) {
    // An entry already selected is passed over, since swapping the colours twice would make it
    // look unselected.
    if (entry == nullptr || entry->selected)
        return;
    swap_colours(entry->node);
    Browser::selected_list.push_back(entry);
    entry->selected = true;
}

void deselect(Browser* entry) {
    if (entry == nullptr || !entry->selected)
        return;
    swap_colours(entry->node);
    auto& sel = Browser::selected_list;
    sel.erase(std::remove(sel.begin(), sel.end(), entry), sel.end());
    entry->selected = false;
}

void object_selected(Widget w, XtPointer, XtPointer) {
    Browser* entry = find_object(w);
    if (entry == nullptr)
        return;
    Browser* was = current_selected;
    // The old selection is cleared first whichever node was clicked, so clicks leave at most one
    // node selected.
    if (was != nullptr)
        deselect(was);
    if (was == entry) {
        // A second click on the selected node leaves it unselected.
        current_selected = nullptr;
        return;
    }
    select(entry);
    current_selected = entry;
}

void node_state_cb(Widget, XtPointer, XtPointer call) {
    const auto* data = static_cast<const kits::OutlineNodeStateData*>(call);
    if (data == nullptr)
        return;
    const int cookie = CurrentCookie;
    std::string name;
    if (Browser* e = find_object(data->widget)) {
        name = e->object_name;
    } else if (data->widget != nullptr) {
        XmString label = nullptr;
        XtVaGetValues(data->widget, XmNlabelString, &label, nullptr);
        char* text = nullptr;
        if (label != nullptr && XmStringGetLtoR(label, XmFONTLIST_DEFAULT_TAG, &text) &&
            text != nullptr) {
            name = text;
            XtFree(text);
        }
        // XtVaGetValues hands out a copy of the label, which the caller has to free.
        XmStringFree(label);
    }
    if (data->state != kits::outline_open)
        return;
    Browser* found = find_album_object(name.c_str());
    if (found == nullptr) {
        std::printf("%s%s\n", oe_message(700, "ERROR opening object: "), name.c_str());
        return;
    }
    // derive() below can wait, and the entry may be taken out of the tree meanwhile.
    const std::shared_ptr<Browser> entry = found->shared_from_this();
    entry->node_state = kits::outline_open;
    if (entry->derive_state == 1)
        return;
    // Depth 0 fetches the album without making entries, because the loop below makes and shows
    // them in one go. A derivation that fails leaves no album and ends at the next check.
    if (entry->derive_state != 2 && entry->derive(0, nullptr) == 2)
        return;
    if (entry->child_count < 1 || !entry->album || entry->detached)
        return;
    // Names first: displaying may not run the MIS, but the album is read in one pass.
    std::vector<std::string> names;
    for (AlbumImage* i = entry->album->first_image(); i != nullptr; i = i->next_image())
        names.push_back(image_name(*i));
    for (const std::string& child : names) {
        if (child.empty())
            continue;
        if (Browser* e = find_album_object(child.c_str())) {
            // A child that is already shown keeps its node; one that has only an entry gets its
            // node now.
            if (e->node == nullptr)
                e->display(0);
            continue;
        }
        Browser* e = insert_entry(make_entry(child, entry->object_name));
        if (CurrentCookie != cookie)
            std::printf("DEBUG : Browser::derive() : Invalid stack node_state %s\n", child.c_str());
        e->display(0);
    }
}

namespace {
void album_event(void* cookie, void* event, bool included) {
    // An event registered for an earlier tree must not change the present one.
    if (cookie_of(cookie) != CurrentCookie)
        return;
    CurrentEvent ev(event);
    if (included)
        ev.do_something();
    const std::string name = ev.get_objname().str();
    if (name.empty())
        return;
    // add_object() and remove_object() take over the name and release it with free(), so it has to
    // come from malloc().
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    if (copy == nullptr)
        return;
    std::copy(name.begin(), name.end(), copy);
    copy[name.size()] = '\0';
    // The image the album took in names the album, and so the parent: names read back from
    // their text need not give the same instance again.
    if (included)
        add_object(ev.get_image(0), copy);
    else
        remove_object(nullptr, copy);
}
} // namespace

void object_included_cb(void* cookie, void* event) {
    album_event(cookie, event, true);
}

void object_excluded_cb(void* cookie, void* event) {
    album_event(cookie, event, false);
}

namespace {
void derive_added(XtPointer client, XtIntervalId*) {
    const auto serial = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(client));
    // The entry may have been removed, or derived by opening its node, before the timer runs. The
    // serial finds nothing in the first case, and the state is no longer 0 in the second.
    if (Browser* e = find_serial(serial); e != nullptr && e->derive_state == 0)
        e->derive(0, nullptr);
}
} // namespace

void add_object(void* image, char* name_in) {
    if (name_in == nullptr)
        return;
    // The name is copied and the caller's buffer freed before any of the later returns, so none of
    // them leaks it.
    const std::string name = name_in;
    std::free(name_in);
    const int cookie = CurrentCookie;
    // The parent is the entry whose album took the object in, found by the album itself.
    const auto* taken = dynamic_cast<const AlbumImage*>(static_cast<Image*>(image));
    // Without an album image no entry matches, and the object is left out of the tree.
    Browser* parent = nullptr;
    for (const auto& e : Browser::object_list)
        if (taken != nullptr && e->album && e->album.get() == taken->album())
            parent = e.get();
    if (parent == nullptr || find_album_object(name.c_str()) != nullptr)
        return;
    // A negative count is treated as none, so the first child always makes it 1.
    parent->child_count = std::max(parent->child_count, 0) + 1;
    std::shared_ptr<Browser> entry = make_entry(name, parent->object_name);
    insert_entry(entry);
    // Under a parent that is not shown the entry is only listed; display() gives it a node later.
    if (CurrentCookie == cookie && parent->node != nullptr)
        entry->display(0);
    // Its own album is derived from the main loop: a wait here, inside the delivery of the
    // album's event, would hold that delivery until the wait timed out.
    XtAppAddTimeOut(app_context, 0, derive_added,
                    reinterpret_cast<XtPointer>(static_cast<std::uintptr_t>(entry->serial)));
}

void remove_object(void*, char* name_in) {
    if (name_in == nullptr)
        return;
    const std::string name = name_in;
    std::free(name_in);
    Browser* found = find_album_object(name.c_str());
    if (found == nullptr)
        return;
    // Keeps the entry alive to the end of the call, although drop_entry() takes it out of the
    // list.
    const std::shared_ptr<Browser> entry = found->shared_from_this();
    if (entry->node != nullptr) {
        XtDestroyWidget(entry->node);
        entry->node = nullptr;
        browser_trace("node-", name);
    }
    Browser* parent = find_album_object(entry->parent_name.c_str());
    if (parent == nullptr) {
        std::printf("%s%s\n", oe_message(702, "deleted parent "), name.c_str());
        return;
    }
    parent->child_count -= 1;
    // When the last child goes, the count falls from 1 to 0 and the parent's node is closed, as
    // nothing is left to show under it.
    if (parent->child_count <= 0) {
        parent->child_count = 0;
        if (parent->node != nullptr) {
            kits::outline_set_node_state(parent->node, kits::outline_closed);
            parent->node_state = kits::outline_closed;
            browser_trace("closed", parent->object_name);
        } else {
            std::printf("DEBUG : Widget is NULL !!!\n");
        }
    }
    // What the tree still shows below it goes with it.
    std::vector<Browser*> below;
    // Collected first, because each removal below erases from object_list and would upset a loop
    // running over it.
    for (const auto& e : Browser::object_list)
        if (e->parent_name == name)
            below.push_back(e.get());
    for (Browser* e : below) {
        std::string copy = e->object_name;
        char* owned = static_cast<char*>(std::malloc(copy.size() + 1));
        if (owned == nullptr)
            continue;
        std::copy(copy.begin(), copy.end(), owned);
        owned[copy.size()] = '\0';
        // Removes the child together with its own subordinates, so the whole branch goes depth
        // first. The buffer is freed by the call.
        remove_object(nullptr, owned);
    }
    // Dropped last, so that the children removed above still find this entry as their parent.
    drop_entry(entry.get());
}
