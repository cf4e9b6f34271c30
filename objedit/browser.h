// The object browser: part of the MIS's object tree below one root name, shown as an outline
// whose nodes are derived on demand through albums that keep following the objects created
// and deleted under them, with one current selection that the agent dialogs take.
#pragma once

// The management API first: Xlib defines Status as a macro.
#include "vqa/album.h"

#include <X11/Intrinsic.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Browser : public std::enable_shared_from_this<Browser> {
public:
    explicit Browser(const char* name = nullptr);
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // 0 derived, 1 not started or failed at once, 2 interrupted (the entry left the tree or
    // CurrentCookie moved while the MIS was awaited): the caller then abandons its work.
    int derive(int depth, const char* filter);
    void display(int depth);
    void outline_form(int depth);
    Browser* find_next_displayed_sibling();
    static Widget CreateNode(Widget outline, Widget parent, Widget before, const char* name,
                             int state);

    // By object name, byte by byte; an entry without a name neither equals nor precedes one.
    bool operator<(const Browser& other) const;
    bool operator==(const Browser& other) const;

    std::string object_name;
    bool has_name = false;
    std::string parent_name;
    Widget node = nullptr;
    int child_count = -1;
    bool selected = false;
    std::unique_ptr<Album> album;
    int node_state = 0;
    unsigned busy = 0; // bit 0 deriving, bit 1 album assigned, bit 4 displaying, bit 5 children
    int derive_state = 0;
    // Out of the tree (destroyed or deleted) while a wait kept it alive: freed when that ends.
    bool detached = false;
    // What a drag of the node carries: never a pointer, only this number, looked up again.
    std::uint32_t serial = 0;

    // Every entry in name order; the list owns them (a wait holds one more reference).
    static std::vector<std::shared_ptr<Browser>> object_list;
    static std::vector<Browser*> selected_list;
};

extern Browser* current_selected;
extern bool derive_in_progress;
extern const int default_scope;
extern Widget mw_navigator;
extern int CurrentCookie;
extern std::string browser_parent;
extern int browser_type;

void create_browser_window(Widget parent);
void build_tree(const char* prefix);
void destroy_tree(const char* unused);
Browser* find_album_object(const char* name);
Browser* find_object(Widget w);
// The entry a drag carried, by its serial; none when it has left the tree.
Browser* find_serial(std::uint32_t serial);
void object_selected(Widget w, XtPointer client, XtPointer call);
void select(Browser* entry);
void deselect(Browser* entry);
void node_state_cb(Widget w, XtPointer client, XtPointer call);
void object_included_cb(void* cookie, void* event);
void object_excluded_cb(void* cookie, void* event);
// `image`: the album image of the event (an Image*), which names the parent's album.
void add_object(void* image, char* name);
void remove_object(void* unused, char* name);

// The pieces with rules of their own, for the tests.
// The derivation of a name's direct subordinates, with an optional filter.
std::string browser_derivation(const std::string& name, const char* filter);
// A node's label: the last relative name, '/' inside double quotes not counting.
std::string browser_node_label(const std::string& name);

// With QX_OBJEDIT_TRACE set, one line on standard output per change of the tree ("node+ NAME",
// "node- NAME", "closed NAME"), per derivation begun and abandoned ("deriving NAME",
// "abandoned NAME"), per drag begun ("drag NAME") and per path taken ("path TEXT"), for the
// end-to-end tests.
void browser_trace(const std::string& what, const std::string& text);
