// The views: nodes that place other nodes. TopoContainer holds the placements with the change
// lists that its store turns into family row writes; the monitor, the array and the bus
// container add their own attributes.
#pragma once

#include "model/topo_node.h"

// Keeps in memory what a view node holds beyond an ordinary node: the children it places and their
// positions, its background and map settings, and the extras of monitors, arrays and bus
// containers. TopoContainer keeps the placements beside lists of added, removed and moved ones,
// and the derived kinds reuse all of it through its protected constructor, which takes their class
// tag. Restore and store receive a bit mask over the attributes, and each kind overrides copy_attr
// to cover its own fields.
struct TopoSize {
    int width = 0, height = 0;
    TopoSize() = default;
    TopoSize(int w, int h) : width(w), height(h) {}
    bool operator==(const TopoSize& o) const { return width == o.width && height == o.height; }
};

// Equality covers the id and the location together, so child 7 at (1, 2, 0) differs from child 7
// at (5, 2, 0). To find a child whatever its position, compare the ids alone.
struct TopoViewNode {
    unsigned int id = 0;
    TopoLocation location;
    TopoViewNode() = default;
    TopoViewNode(unsigned int i, const TopoLocation& l) : id(i), location(l) {}
    TopoViewNode(unsigned int i, int x, int y, int z) : id(i), location(x, y, z) {}
    bool operator==(const TopoViewNode& o) const { return id == o.id && location == o.location; }
};

struct GeoArea {
    float center_longitude = 0;
    float center_latitude = 0;
    float width_in_km = 0;
    // The flag starts at 1 and takes part in equality: an area at 0/0 with width 0 and unset 0 is
    // therefore not equal to a default-constructed one.
    int unset = 1;
    // The floats are compared exactly, so a value that lost precision on its way counts as a
    // different area.
    bool operator==(const GeoArea& o) const {
        return center_longitude == o.center_longitude && center_latitude == o.center_latitude &&
               width_in_km == o.width_in_km && unset == o.unset;
    }
};

class TopoContainer : public TopoNode {
public:
    TopoContainer() : TopoContainer(TOPO_CONTAINER, NO_ID) {}
    explicit TopoContainer(unsigned int id) : TopoContainer(TOPO_CONTAINER, id) {}
    // The change lists are not copied.
    TopoContainer(const TopoContainer& other);

    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;
    void copy(const BitVec& bits);

    void add_child(TopoNode& child);
    // Virtual because the monitor and the array also keep a list of visible child ids; a call
    // through a TopoContainer reference must reach their overrides. The bus container has no such
    // list and keeps this version.
    virtual void remove_child_id(unsigned int id);
    void update_child(const TopoViewNode& placement);
    TopoViewNode get_child(unsigned int id) const;
    const std::vector<TopoViewNode>& get_children() const;
    // Most recently added first.
    IdList get_children_ids() const;
    void do_auto_position(unsigned int child_id);

    void set_background_image(const std::string& name);
    void set_map_config(const std::string& name);
    void set_initial_geo_area(const GeoArea& area);
    void set_view_config_data(const TopoBlob& data);
    const std::string& get_background_image() const;
    const std::string& get_map_config() const;
    const GeoArea& get_initial_geo_area() const;
    const TopoBlob& get_view_config_data() const;

    static std::list<unsigned int> get_all_views();

    std::vector<TopoViewNode> _children;
    std::vector<TopoViewNode> _added;
    std::vector<TopoViewNode> _removed;
    std::vector<TopoViewNode> _moved_new;
    std::vector<TopoViewNode> _moved_old;
    std::string _background;
    std::string _map_file;
    GeoArea _geo_area;
    TopoBlob _view_data;

protected:
    TopoContainer(Class c, unsigned int id);
    void copy_attr(const TopoNode& from, Attr a) override;
    void container_copy(const BitVec& bits, TopoContainer& from);
    void store_children(TopoContainer* cache);
};

class TopoMonitor : public TopoContainer {
public:
    TopoMonitor() : TopoContainer(TOPO_MONITOR, NO_ID) {}
    explicit TopoMonitor(unsigned int id) : TopoContainer(TOPO_MONITOR, id) {}
    // The defaulted copy runs TopoContainer's own copy constructor first, so the change lists stay
    // behind here too, while _visible and _rotation are copied member by member.
    TopoMonitor(const TopoMonitor& other) = default;

    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;
    void copy(const BitVec& bits);
    void remove_child_id(unsigned int id) override;

    void set_visible_children_ids(const IdList& ids);
    void set_rotation(int rotation);
    const IdList& get_visible_children_ids() const;
    int get_rotation() const;

    IdList _visible;
    // Starts at -1, which keeps a fresh object distinct from one whose rotation was set to 0.
    int _rotation = -1;

protected:
    void copy_attr(const TopoNode& from, Attr a) override;
};

class TopoArray : public TopoContainer {
public:
    TopoArray() : TopoContainer(TOPO_ARRAY, NO_ID) {}
    explicit TopoArray(unsigned int id) : TopoContainer(TOPO_ARRAY, id) {}
    TopoArray(const TopoArray& other) = default;

    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;
    void copy(const BitVec& bits);
    void remove_child_id(unsigned int id) override;

    void set_visible_children_ids(const IdList& ids);
    void set_cell_size(const TopoSize& size);
    void set_orientation(int orientation);
    void set_num_columns(int columns);
    const IdList& get_visible_children_ids() const;
    const TopoSize& get_cell_size() const;
    int get_orientation() const;
    int get_num_columns() const;

    IdList _visible;
    TopoSize _cell_size;
    // Orientation and column count start at -1 but the cell size starts at 0 by 0, so a test for a
    // fresh array has to use a different value for each.
    int _orientation = -1;
    int _num_columns = -1;

protected:
    void copy_attr(const TopoNode& from, Attr a) override;
};

class TopoBusContainer : public TopoContainer {
public:
    TopoBusContainer() : TopoContainer(TOPO_BUS_CONTAINER, NO_ID) {}
    explicit TopoBusContainer(unsigned int id) : TopoContainer(TOPO_BUS_CONTAINER, id) {}
    TopoBusContainer(const TopoBusContainer& other) = default;

    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;
    void copy(const BitVec& bits);

    void set_bus_points(const std::vector<TopoLocation>& points);
    const std::vector<TopoLocation>& get_bus_points() const;

    // The order of the elements matters: it is the order of the points along the line, which the
    // bus_info rows carry in their seq column.
    std::vector<TopoLocation> _bus_points;

protected:
    void copy_attr(const TopoNode& from, Attr a) override;
};
