// What the seven topology classes share: the attribute table of each class, the attribute
// records built from it and the metadata at start-up, the get and set of any class, the filter
// callbacks, the steps of a create or delete and its commit, the fixed refusal of an operation
// a class does not carry out, and the frame of the three settings classes.
#pragma once

#include "cmis_topo_notify.h"
#include "cmis_topology_container.h"
#include "pending_request.h"
#include "model/topo_exception.h"
#include "model/topo_object.h"
#include "model/topo_transaction.h"
#include "vqa/arrays.h"
#include "vqa/except.h"

#include <cstdint>
#include <initializer_list>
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
    // objectClass and nameBinding, which every wrapper's reset fills: found once.
    TopoAttrReposit* object_class_ = nullptr;
    TopoAttrReposit* name_binding_ = nullptr;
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
// A get whose attribute list is present but names nothing, without a filter: it reads nothing,
// so the object need not be looked up.
bool reads_nothing(const CMISTopologyContainer* wrapper, const Asn1Value& attr_list);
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
// A reply of `type` with the request's class and the wrapper's instance, into `response`; false
// with a pending error.
bool store_reply(CMISTopologyContainer* wrapper, MessType type);
// A create's superior instance, when one is given, must name the database `db_id`; false with
// a pending error when it does not or cannot be read.
bool check_superior(const Asn1Value& superior, const Oid& db_id);
// The reply of a create: each value no setter applied (empty in `values`) read from the object
// or its slot, the attribute list, `make_oi` (may be null) naming the new object, and
// CREATE_RES with the request's class into `response`; false with a pending error.
bool store_create_reply(CMISTopologyContainer* wrapper, TopoClassInfo& info, const OidArray& ids,
                        Asn1ValueArray& values, bool (*make_oi)(CMISTopologyContainer* wrapper));
// The fixed reply of an operation the class does not carry out: message type 38, no change.
bool refuse(CMISTopologyContainer* wrapper);
// A direct error reply to the request; the changes made so far are dropped, so that no later
// commit writes them.
void error_reply(CMISTopologyContainer* wrapper, MessType type, const Asn1Value& first);
// "system / <database id> NULL" and below it one more relative name.
bool make_db_child_oi(Asn1Value& oi, const Oid& db_id, const Oid& id, const Asn1Value& value);
// A wrapper's construction: the class state built once (a failure stays pending), the value
// slots emptied and the instance taken from the request.
void prepare(CMISTopologyContainer* wrapper, TopoClassInfo& info);

// Enters object callbacks (null ones are passed over) for the client's commit and removes them
// when the operation ends, also when it throws, so that no other commit calls them.
class CommitCallbacks {
public:
    CommitCallbacks(std::initializer_list<TopoTransaction::ObjectCallback> callbacks,
                    CMISTopologyContainer* client);
    ~CommitCallbacks();
    CommitCallbacks(const CommitCallbacks&) = delete;
    CommitCallbacks& operator=(const CommitCallbacks&) = delete;

private:
    std::vector<TopoTransaction::ObjectCallback> callbacks_;
};

// The frame of the settings classes (node, type and view database), each wrapping the singleton
// `Model`: `Wrapper` gives the class state `info()`, the callbacks and the wrapped `object`.
template <class Wrapper, class Model> struct SettingsFrame {
    static CMISTopologyContainer* factory(PendingRequest* request) {
        return new Wrapper(request, nullptr);
    }

    static bool register_class(GDMOType type) {
        CMISTopologyContainer::register_class(type, factory, &Wrapper::initialize);
        return true;
    }

    // The settings object is read as the transaction holds it; a failed restore is no such
    // object.
    static bool find_object(Wrapper* wrapper) {
        try {
            wrapper->object = Model::find_instance();
            return wrapper->object != nullptr || raise_except<NoSuchX>();
        } catch (const TopoException&) {
            return raise_except<NoSuchX>();
        }
    }

    static char get(Wrapper* wrapper, const Asn1Value& attr_list) {
        if (!find_object(wrapper))
            return 0;
        return topo_class::get(wrapper, Wrapper::info(), attr_list, nullptr);
    }

    static char create(Wrapper* wrapper, const Asn1Value& attr_list, const Oid& naming_attr) {
        return create_settings(wrapper, Wrapper::info(), attr_list, naming_attr, make_object,
                               &Wrapper::obj_cr_del_cb);
    }

    static char set(Wrapper* wrapper, const Asn1Value& modifications) {
        if (!find_object(wrapper))
            return 0;
        // So that the change is reported to the operation's source.
        CommitCallbacks entered({&Wrapper::attr_val_change_cb}, wrapper);
        return topo_class::set(wrapper, Wrapper::info(), modifications, nullptr);
    }

    static void report_creation(TopoObject::Class kind, const TopoObject& object, void* client) {
        if (object.get_class() != kind)
            return;
        topo_notify::creation_or_deletion(object, static_cast<CMISTopologyContainer*>(client));
    }

    // The change bits of the class start at `offset`; the getters read the wrapped object or
    // the `singleton`, so both are pointed at each image and left at the current one.
    static void report_change(TopoObject::Class kind, std::int32_t offset, Model*& singleton,
                              const TopoObject& object, void* client) {
        if (object.get_class() != kind)
            return;
        auto* wrapper = static_cast<Wrapper*>(client);
        auto* current = static_cast<Model*>(const_cast<TopoObject*>(&object));
        const Model* before = current->get_before_image();
        auto* old_image = const_cast<Model*>(before ? before : current);
        auto point_at = [&](Model* image) {
            wrapper->object = image;
            singleton = image;
        };
        topo_notify::attribute_change(
            object, wrapper, Wrapper::info(), offset, wrapper->get_object_instance(),
            wrapper->request->orig_msg->oc(), [&] { point_at(old_image); },
            [&] { point_at(current); });
        point_at(current);
    }

private:
    static bool make_object(CMISTopologyContainer* wrapper) {
        static_cast<Wrapper*>(wrapper)->object = Model::create_instance();
        return true;
    }
};

} // namespace topo_class
