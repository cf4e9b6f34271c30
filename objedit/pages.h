// The property pages: coordinates, display settings and the stored data (user data). Each
// knows its section's widgets, shows what Node reads, hands back what the user typed and
// records whether anything changed.
#pragma once

#include "graphapi/qx_topo_node.h"
#include "node.h"

#include <X11/Intrinsic.h>

#include <memory>
#include <string>
#include <vector>

class ObjectConfig;
class UserData;

class Page {
public:
    Widget page_form = nullptr;
    char changed = 0;
};

class CoordPage : public Page {
public:
    explicit CoordPage(ObjectConfig* window);
    void set_coord(const QXTopoNode::Location& location);
    void set_coord(const QXTopoNode::GeoLocation& geo);
    QXTopoNode::Location get_coord() const;
    QXTopoNode::GeoLocation get_geo() const;
    void coord_changed();
    // Why what is typed cannot be written (a number out of range, a latitude beyond 90
    // degrees, 60 minutes): one line per field; empty when it can.
    std::string refusal() const;
    const QXTopoNode::Location& shown_location() const { return location_; }
    const QXTopoNode::GeoLocation& shown_geo() const { return geo_; }

private:
    ObjectConfig* w_;
    QXTopoNode::Location location_;
    QXTopoNode::GeoLocation geo_;
};

class DisplayPage : public Page {
public:
    explicit DisplayPage(ObjectConfig* window);
    void set_propagate(char on);
    char get_propagate() const;
    void set_monitor(const std::vector<std::string>& visible,
                     const std::vector<std::string>& hidden, long max_visible, long rotation);
    void get_monitor(std::vector<std::string>& visible, std::vector<std::string>& hidden,
                     long& rotation) const;
    long get_max_visible() const { return max_visible_; }
    void set_array(const std::vector<std::string>& visible, const std::vector<std::string>& hidden,
                   QXTopoNode::ArrayOrientation orientation, unsigned long columns,
                   const QXTopoNode::ArrayCellSize& cell);
    void get_array(std::vector<std::string>& visible, std::vector<std::string>& hidden,
                   QXTopoNode::ArrayOrientation& orientation, unsigned long& columns,
                   QXTopoNode::ArrayCellSize& cell);
    void set_array_defaults();
    void set_background(const std::string& image, const std::string& map);
    void get_background(std::string& image, std::string& map) const;
    // Hides the sections a type of no such kind has (monitor, array, background rows).
    void hide_sections(bool monitor, bool array, bool view);
    // Everything Node read of the display settings.
    void show(const NodeDisplay& display);

private:
    ObjectConfig* w_;
    long max_visible_ = 0;
};

class ObjectPage : public Page {
public:
    explicit ObjectPage(ObjectConfig* window);
    ~ObjectPage();
    void add_user_data(const std::string& name, const std::vector<std::string>& member_names,
                       const std::vector<std::string>& values, int groups, char is_set);
    void clear_page();
    const std::vector<std::unique_ptr<UserData>>& editors() const { return editors_; }
    // Each editor's title and values, for writing the node.
    std::vector<UserDataEdit> edits() const;
    // The node's own user data could not be read: Apply must leave them alone.
    bool unreadable = false;

private:
    ObjectConfig* w_;
    std::vector<std::unique_ptr<UserData>> editors_;
};

extern std::unique_ptr<CoordPage> coord_page;
extern std::unique_ptr<DisplayPage> display_page;
extern std::unique_ptr<ObjectPage> object_page;

// The pages for the first node: its coordinates, display settings, user data and background,
// read as the header's current type decides; the user data only `with_object_desc`.
void show_node(Node& node, bool with_object_desc = true);
// With tracing on, what the pages show once a node is shown, one line per page and per
// user-data editor: "coordinates X Y DD MM SS.SS N|S DD MM SS.SS E|W", "display ...",
// "user-data FRAME: CAPTION=VALUE; ...".
void trace_pages();
