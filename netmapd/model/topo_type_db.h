// TopoTypeDB: the type database's settings object; it has no attributes of its own, and its
// row with id 0 in topo_type_db is what makes the type database exist.
#pragma once

#include "model/topo_object.h"

#include <memory>

class TopoTypeDB : public TopoPersist {
public:
    static constexpr std::size_t NUM_ATTRS = 0;

    TopoTypeDB();
    TopoTypeDB(const TopoTypeDB& other);
    TopoTypeDB& operator=(const TopoTypeDB& other);
    ~TopoTypeDB() override;

    const BitVec& changed_bits() const override { return _changed_bits; }
    void reset() override;
    void create() override;
    void remove() override;
    void restore(const BitVec& bits) override;
    void store(const BitVec& bits) override;

    static TopoTypeDB* find_instance();
    static TopoTypeDB* create_instance();

    static TopoTypeDB* abort_changes(TopoTypeDB* db);
    static void drop_instance();

    static TopoTypeDB* _ttdb;

    BitVec _changed_bits;
    std::unique_ptr<TopoTypeDB> _before_image;

private:
    bool _made_by_create = false;
};
