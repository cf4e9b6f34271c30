// QXTopoNode: one node of the network map the topology server keeps: its own attributes on the
// node object, its position in each parent view on the placement objects, and, for a node whose
// type makes it a view, the background image and map file on its view object.
#pragma once

#include "graphapi/qx_integer_set.h"
#include "graphapi/qx_names.h"
#include "graphapi/qx_object.h"
#include "graphapi/qx_status.h"
#include "vqa/morf.h"

#include <map>
#include <string>
#include <vector>

class QXTopoNode : public QXObject {
public:
    // Attribute numbers of load_some_attributes.
    enum Attribute {
        NAME = 1,
        TYPE = 2,
        LINKS = 3,
        LOCATIONS = 4, // the positions in the parent views
        GEO_LOCATION = 5,
        PROPAGATION = 6,
        LAYER = 7,
        PARENTS = 8,
        MONITOR = 9,
        ARRAY = 10,
        BUS = 11,
        USER_DATA = 12,
        MANAGED_OBJECTS = 13,
        VIEW = 14, // background image and map file
        CHILDREN = 15,
        SEVERITY = 16,
        STATE = 17,
        PROPAGATION_PEERS = 18,
        DISPLAY_STATUS = 19,
        ALARM_COUNTS = 20,
        ID = 21,
    };
    static constexpr unsigned long NUM_ATTRIBUTES = 36;

    // A position in a view, and a bus point.
    struct Location {
        long x = 0, y = 0, z = 0;
        bool operator==(const Location&) const = default;
    };
    // The first value east-west, the second north-south, in degrees (negative: west, south).
    struct GeoLocation {
        double longitude = 0.0, latitude = 0.0;
        bool operator==(const GeoLocation&) const = default;
    };
    enum ArrayOrientation { ROWS = 0, COLUMNS = 1 };
    struct ArrayCellSize {
        long width = 0;   // characters; 0: as wide as the longest label
        long height = 25; // pixels
        bool operator==(const ArrayCellSize&) const = default;
    };
    // One user-data attribute: its attribute label and its value with the label's syntax.
    struct UserDatum {
        std::string name;
        Morf value;
    };

    // A node not yet created (on the local system), or an existing one.
    QXTopoNode();
    explicit QXTopoNode(const QXTopoNodeDn& dn);

    // The attributes that `operation` (0 read, 1 write) needs: `type` 0 every attribute the
    // object configuration tool shows, 1 the node's name and type only.
    static QXIntegerSet get_valid_attributes(int operation, int type);

    const QXTopoNodeDn& get_dn() const { return node_dn_; }

    QXStatus get_name(std::string& name) const;
    QXStatus set_name(const std::string& name);
    QXStatus get_type_name(std::string& type) const;
    // A change between a type whose nodes are views and one whose nodes are not is refused
    // (QX_REFUSED): a view cannot become a plain node or the reverse.
    QXStatus set_type_name(const std::string& type);
    QXStatus get_layer(std::string& layer) const;
    QXStatus set_layer(const std::string& layer);

    QXStatus get_parents(std::vector<QXTopoNodeDn>& parents) const;
    QXStatus set_parents(const std::vector<QXTopoNodeDn>& parents);
    QXStatus add_parent(const QXTopoNodeDn& parent);
    QXStatus remove_parent(const QXTopoNodeDn& parent);
    QXStatus get_links(std::vector<QXTopoNodeDn>& peers) const;
    QXStatus set_links(const std::vector<QXTopoNodeDn>& peers);
    QXStatus get_children(std::vector<QXTopoNodeDn>& children) const;

    // The position in one parent view.
    QXStatus get_location(const QXTopoNodeDn& view, Location& location) const;
    QXStatus set_location(const QXTopoNodeDn& view, const Location& location);
    // `present` is 1 when the node has a geographic location, 0 when it has none (the location
    // is then 0, 0). Set with `absent` 0 writes the location; non-zero removes it.
    QXStatus get_geo_location(GeoLocation& location, int& present) const;
    QXStatus set_geo_location(const GeoLocation& location, int absent);

    QXStatus get_propagation(int& propagate_up) const;
    QXStatus set_propagation(int propagate_up);
    QXStatus get_severity(long& severity) const;

    // A monitor's members: the visible ones, and the other children. The maximum number of
    // visible members is what the monitor allows: all its children; `speed` is always 0.
    QXStatus get_monitor_max_visible(long& count) const;
    QXStatus get_monitor_rotation(long& rotation, int& speed) const;
    QXStatus set_monitor_rotation(long rotation, int speed);
    QXStatus get_monitor_visible_children(std::vector<QXTopoNodeDn>& children) const;
    QXStatus get_monitor_hidden_children(std::vector<QXTopoNodeDn>& children) const;
    QXStatus set_monitor_visible_children(const std::vector<QXTopoNodeDn>& children);

    QXStatus get_array_visible_children(std::vector<QXTopoNodeDn>& children) const;
    QXStatus get_array_hidden_children(std::vector<QXTopoNodeDn>& children) const;
    QXStatus set_array_visible_children(const std::vector<QXTopoNodeDn>& children);
    QXStatus get_array_orientation(ArrayOrientation& orientation) const;
    QXStatus set_array_orientation(ArrayOrientation orientation);
    QXStatus get_array_num_columns(unsigned long& columns) const;
    QXStatus set_array_num_columns(unsigned long columns);
    QXStatus get_array_cell_size(ArrayCellSize& size) const;
    QXStatus set_array_cell_size(const ArrayCellSize& size);

    QXStatus get_bus_logical_locations(std::vector<Location>& points) const;
    QXStatus set_bus_logical_locations(const std::vector<Location>& points);

    QXStatus get_user_data(std::vector<UserDatum>& data) const;
    // Replaces the node's user data; every datum needs a name and a value.
    QXStatus set_user_data(const std::vector<UserDatum>& data);

    // Managed objects as distinguished-name texts in the platform's normal form.
    QXStatus get_managed_objects(std::vector<std::string>& objects) const;
    QXStatus set_managed_objects(const std::vector<std::string>& objects);

    // The view side of a node whose type makes it a view.
    QXStatus get_view_background_image(std::string& file) const;
    QXStatus set_view_background_image(const std::string& file);
    QXStatus get_view_map_configuration_file(std::string& file) const;
    QXStatus set_view_map_configuration_file(const std::string& file);

    // Every path from a node without parents down to this one: "/" and the names on the way,
    // joined by "/" ("/lab/r1"). Reads the ancestors from the MIS.
    QXStatus get_topology_pathnames(std::vector<std::string>& paths);

protected:
    std::vector<std::string> all_labels() const override;
    std::vector<std::string> labels_of(const QXIntegerSet& attributes) const override;
    QXStatus after_load(const QXIntegerSet* attributes) override;
    QXStatus before_write(bool creating) override;
    QXStatus after_write(bool creating, Image& image) override;
    std::string create_dn() const override;

private:
    QXStatus ids_of(const std::string& label, std::vector<long>& ids) const;
    QXStatus dns_of(const std::string& label, std::vector<QXTopoNodeDn>& dns) const;
    QXStatus put_dns(const std::string& label, const std::vector<QXTopoNodeDn>& dns);
    QXStatus text_of(const std::string& label, std::string& text) const;
    QXStatus load_locations();
    QXStatus load_view();
    QXStatus set_view_file(const std::string& label, const std::string& file);
    QXStatus write_locations_and_view();
    std::string view_dn() const;
    std::string placement_dn(long view) const;

    QXTopoNodeDn node_dn_;
    std::string loaded_type_; // the type as last read, for the type-change rule
    std::map<long, Location> locations_;
    std::vector<long> changed_locations_;
    std::map<std::string, std::string> view_;
    std::vector<std::string> changed_view_;
    bool view_loaded_ = false;
};
