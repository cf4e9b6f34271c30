// What the seven topology classes share: the attribute table of each class, the attribute
// records built from it and the metadata at start-up, the get and set of any class, the filter
// callbacks and the fixed refusal of an operation a class does not carry out.
#pragma once

#include "cmis_topology_container.h"

class TopoObject;

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One attribute of a class's table; the table ends with an entry whose identifier is null.
struct AttrTableEntry {
    const char* attr_oid;
    AttrGetter getter;
    AttrSetter setter;
    std::int32_t change_bit;
};

// The per-class state: built once, kept for the life of the process.
class TopoClassInfo {
public:
    TopoClassInfo(const char* class_oid, const char* name_binding_oid,
                  const AttrTableEntry* table, const char* source_unit);

    // Builds the records from the metadata's attributes of the class and the table; runs once.
    void initialize();
    // Empties every value slot, then fills objectClass and nameBinding.
    void reset_values();
    TopoAttrReposit* find(const Oid& attribute);
    TopoAttrReposit* find_by_bit(std::int32_t change_bit);
    const Asn1Value& object_class_value();

    Oid class_oid;
    Oid name_binding_oid;
    const AttrTableEntry* table;
    const char* source_unit;
    bool initialized = false;
    std::int16_t num_of_attrs = 0;
    // In the metadata's order; the map indexes them by the identifier's octets.
    std::vector<std::unique_ptr<TopoAttrReposit>> records;

private:
    std::unordered_map<std::string, TopoAttrReposit*> by_oid_;
    std::unordered_map<std::int32_t, TopoAttrReposit*> by_bit_;
};

// The shared operations. Each answers as a start operation does: true when the instance has
// been answered, false with a pending error (or none) for the request engine.
namespace topo_class {

// The read once the object is found; `make_oi` rebuilds the reply's instance (may be null).
bool get(CMISTopologyContainer* wrapper, TopoClassInfo& info, const Asn1Value& attr_list,
         bool (*make_oi)(CMISTopologyContainer* wrapper));
// The write once the object is found.
bool set(CMISTopologyContainer* wrapper, TopoClassInfo& info, const Asn1Value& modifications,
         bool (*make_oi)(CMISTopologyContainer* wrapper));
// The filter test shared by reads and writes: 1 go on, 0 answered (not selected), -1 failed.
int test_filter(CMISTopologyContainer* wrapper);
char need_type(CMISTopologyContainer* wrapper, TopoClassInfo& info, const Asn1Value& id);
char need_value(CMISTopologyContainer* wrapper, TopoClassInfo& info, const Asn1Value& id);
// The create of a settings object (node, type or view database): the naming value and the
// given values into the value slots, `make_object` makes the singleton, the setters apply the
// values and defaults, and the create reply is handed over. `callback` is entered around the
// commit so that it reports the creation.
bool create_settings(CMISTopologyContainer* wrapper, TopoClassInfo& info,
                     const Asn1Value& attr_list, const Oid& naming_attr,
                     bool (*make_object)(CMISTopologyContainer* wrapper),
                     void (*callback)(const TopoObject&, void*));
// Fills the value slots from the request's instance name (into `naming_attr`, null: none) and
// attribute list; false with a pending error, or true with `conflict` set after the type-20
// reply has been sent.
bool fill_create_slots(CMISTopologyContainer* wrapper, TopoClassInfo& info,
                       const Asn1Value& attr_list, const Oid* naming_attr, bool& conflict);
// The fixed reply of an operation the class does not carry out: message type 38, no change.
bool refuse(CMISTopologyContainer* wrapper);
// A direct error reply to the request; the changes made so far are dropped, so that no later
// commit writes them.
void error_reply(CMISTopologyContainer* wrapper, MessType type, const Asn1Value& first);
// "system / <database id> NULL" and below it one more relative name.
bool make_db_child_oi(Asn1Value& oi, const Oid& db_id, const Oid& id, const Asn1Value& value);

} // namespace topo_class
