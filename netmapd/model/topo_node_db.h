// TopoNodeDB: the node database's settings (severity propagation, all status names, all layer
// names), one object per process, stored as the rows with id 0 of topo_node_db, db_all_status
// and db_all_layer.
#pragma once

#include "model/topo_object.h"

#include <list>
#include <memory>
#include <string>

class TopoNodeDB : public TopoPersist {
public:
    enum Attr { ALL_STATUS = 0, ALL_LAYER = 1, PROPAGATION = 2 };
    static constexpr std::size_t NUM_ATTRS = 3;
    using NameList = std::list<std::string>;

    TopoNodeDB();
    // The attributes and the class code; operation NONE, no change bits, no before-image.
    TopoNodeDB(const TopoNodeDB& other);
    // The attributes only.
    TopoNodeDB& operator=(const TopoNodeDB& other);
    ~TopoNodeDB() override;

    const BitVec& changed_bits() const override { return _changed_bits; }
    void reset() override;
    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;

    static TopoNodeDB* find_instance();
    static TopoNodeDB* create_instance();

    void set_propagation(int on);
    void set_all_status(const NameList& names);
    void add_to_all_status(const std::string& name);
    void remove_from_all_status(const std::string& name);
    void set_all_layer(const NameList& names);
    void add_to_all_layer(const std::string& name);
    void remove_from_all_layer(const std::string& name);

    const NameList& get_all_status() const { return _all_status; }
    const NameList& get_all_layer() const { return _all_layer; }
    int get_propagation() const { return _propagation; }
    const TopoNodeDB* get_before_image() const { return _before_image.get(); }

    // An aborted unit of work: values from before it come back; an object that the unit of
    // work brought into being is destroyed. Returns the object that remains, or null.
    static TopoNodeDB* abort_changes(TopoNodeDB* db);
    // After a committed deletion the object no longer exists.
    static void drop_instance();

    static TopoNodeDB* _tndb;

    NameList _all_status;
    NameList _all_layer;
    int _propagation = 1;
    BitVec _changed_bits;
    std::unique_ptr<TopoNodeDB> _before_image;

private:
    void changed(Attr bit);
    bool _made_by_create = false;
};
