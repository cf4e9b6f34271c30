// TopoViewDB: the view database's settings (automatic positioning of new view children), one
// object per process, stored as the row with id 0 of topo_view_db.
#pragma once

#include "model/topo_object.h"

#include <memory>

class TopoViewDB : public TopoPersist {
public:
    enum Attr { AUTO_POSITION = 0 };
    static constexpr std::size_t NUM_ATTRS = 1;

    TopoViewDB();
    TopoViewDB(const TopoViewDB& other);
    TopoViewDB& operator=(const TopoViewDB& other);
    ~TopoViewDB() override;

    const BitVec& changed_bits() const override { return _changed_bits; }
    void reset() override;
    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;

    static TopoViewDB* find_instance();
    static TopoViewDB* create_instance();

    void set_viewnode_auto_position(int on);
    int get_viewnode_auto_position() const { return _auto_position; }
    const TopoViewDB* get_before_image() const { return _before_image.get(); }

    static TopoViewDB* abort_changes(TopoViewDB* db);
    static void drop_instance();

    static TopoViewDB* _tvdb;

    int _auto_position = 1;
    BitVec _changed_bits;
    std::unique_ptr<TopoViewDB> _before_image;

private:
    bool _made_by_create = false;
};
