// TopoType: a topology node type: its implementing class, its place in the multiple-inheritance
// hierarchy, its legal arcs and legal children, display settings and opaque user data. Every
// known type lives in one process-wide dictionary by name.
#pragma once

#include "model/topo_blob.h"
#include "model/topo_object.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class TopoType : public TopoPersist {
public:
    // Stored and returned, never interpreted by the model.
    enum DrawMethod : std::int32_t { DRAW_DEFAULT = 0 };

    // Attribute bits of a type.
    enum Attr {
        TYPE_RECORD = 0,
        DEFAULT_LAYER = 1,
        MAX_TOPO_LEVEL = 2,
        MAX_VISIBLE_LEVEL = 3,
        DRAW_METHOD = 4,
        DERIVED_FROM = 5,
        BASE_OF = 6,
        LEGAL_ARCS = 7,
        LEGAL_CHILDREN = 8,
        USER_DATA = 9,
    };
    static constexpr std::size_t NUM_ATTRS = 10;

    using TypeSet = std::unordered_set<TopoType*>;
    using NameList = std::list<std::string>;

    TopoType();
    explicit TopoType(const std::string& name);
    // All attributes, the pending operation and the change bits; no before-image.
    TopoType(const TopoType& other);
    // The pending operation as TopoObject assigns it, then the attributes and change bits.
    TopoType& operator=(const TopoType& other);
    ~TopoType() override;

    const BitVec& changed_bits() const override { return _changed_bits; }
    void reset() override;
    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;

    static void initialize();
    static TopoType* find_instance(const std::string& name);
    static TopoType* create_instance(const std::string& name, const NameList& base_names);
    static TopoType* update_instance(const TopoType& type);
    static void delete_instance(const std::string& name);
    static TopoObject::Class get_implementor(const std::string& name);
    static NameList get_all_types();

    TopoObject::Class get_implementor() const;

    void set_default_layer(const std::string& layer);
    void set_max_topology_level(short level);
    void set_max_visible_level(short level);
    void set_draw_method(DrawMethod method);
    void set_user_data(const TopoBlob& data);

    const std::string& get_name() const { return name; }
    const std::string& get_default_layer() const { return default_layer; }
    short get_max_topology_level() const { return max_topo_level; }
    short get_max_visible_level() const { return max_visible_level; }
    DrawMethod get_draw_method() const { return draw_method; }
    const TopoBlob& get_user_data() const { return user_data; }
    const TopoType* get_before_image() const { return _before_image.get(); }

    NameList get_derived_from_names() const;
    NameList get_base_of_names() const;
    NameList get_legal_arcs_names() const;
    NameList get_legal_children_names() const;

    void get_all_derived_from(TypeSet& set) const;
    void get_all_base_of(TypeSet& set) const;
    void get_all_legal_arcs(TypeSet& set) const;
    void get_all_legal_children(TypeSet& set) const;
    NameList get_all_derived_from_names() const;
    NameList get_all_base_of_names() const;
    NameList get_all_legal_arcs_names() const;
    NameList get_all_legal_children_names() const;

    bool is_derived_from(const std::string& name) const;
    bool is_base_of(const std::string& name) const;
    bool is_legal_arc(const std::string& name) const;
    bool is_legal_child(const std::string& name) const;

    void set_derived_from_names(const NameList& names);
    void set_base_of_names(const NameList& names);
    void set_legal_arcs_names(const NameList& names);
    void set_legal_children_names(const NameList& names);

    void add_derived_from(TopoType& type);
    void add_base_of(TopoType& type);
    void add_legal_arc(TopoType& type);
    void add_legal_child(TopoType& type);
    void add_legal_arc_name(const std::string& name);
    void add_legal_child_name(const std::string& name);
    void remove_legal_arc_name(const std::string& name);
    void remove_legal_child_name(const std::string& name);
    void remove_base_of_name(const std::string& name);

    std::string to_string() const;

    // Aborted unit of work: the type takes its values from before the transaction back, and a
    // type whose deletion was written returns to the dictionary.
    void abort_changes();
    // Takes a type out of the dictionary; it is destroyed at the end of the unit of work.
    static void forget(TopoType* type);
    static void destroy_forgotten();

    // The id that a node of the named type writes; a type created in the running unit of work
    // gets its id now, so that nodes of it can be written before the type's own row.
    static unsigned int id_for_node(const std::string& name);

    // The type dictionary by name. It does not own its types at exit.
    static std::unordered_map<std::string, TopoType*> _cache;

    std::string name;
    std::string default_layer;
    std::int16_t max_topo_level = 0;
    std::int16_t max_visible_level = 0;
    DrawMethod draw_method = DRAW_DEFAULT;
    std::vector<TopoType*> derived_from;
    std::vector<TopoType*> base_of;
    std::vector<TopoType*> legal_arcs;
    std::vector<TopoType*> legal_children;
    TopoBlob user_data;
    BitVec _changed_bits;
    std::unique_ptr<TopoType> _before_image;

private:
    void take_before_image();
    void changed(Attr bit);
    void copy_attributes(const TopoType& other);
    void read_id_list(const BitVec& bits, Attr bit, std::vector<TopoType*>& list);
    void write_id_list(unsigned int id, Attr bit, const std::vector<TopoType*>& list);
    static unsigned int id_for_write(TopoType& type);

    // The id handed out for a type pending CREATE, once asked for; 0 before.
    unsigned int _new_id = 0;

    static std::vector<TopoType*> _forgotten;
    static std::vector<std::unique_ptr<TopoType>> _retired;
};
