// The emulator's managed-object tree: objects named by their relative names below the root,
// each with a class and attribute values, and the CMIS operations over a scope of them.
#pragma once

#include "mis/cmis_request.h"
#include "vqa/asn1_value.h"
#include "vqa/oid.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mis {

struct MoAttribute {
    Oid id;
    Asn1Value value;
};

class ManagedObject;

// What an action handler answers: a reply (type ACTION_RES with its information) or an error.
struct ActionOutcome {
    int type = ACTION_RES;
    Asn1Value reply;  // reply information (ACTION_RES) or the error's `first` value
    Asn1Value second; // the error's `second` value
};
using ActionHandler =
    std::function<ActionOutcome(ManagedObject &object, const Oid &action, const Asn1Value &info)>;

// What the tree knows of a class, from the metadata: the attributes it has (empty: any), their
// defaults, and whether creation is allowed.
struct MoClassInfo {
    std::vector<Oid> attributes;
    std::vector<MoAttribute> defaults;
    bool creatable = true;
};
using ClassInfoSource = std::function<const MoClassInfo *(const Oid &cls)>;

// A change the tree reports: objectCreation, objectDeletion or attributeValueChange.
struct MoEvent {
    Oid event_type;
    Oid cls;
    Asn1Value oi; // [2] full name
    Asn1Value
        info; // SEQ { SET OF attribute }, or for changes SEQ { SET OF SEQ{id,[1] old,[2] new} }
    const ManagedObject *object = nullptr; // the object itself, while the handlers run
};

extern const Oid object_class_oid; // X.721 objectClass
// X.721 managedObjectClass: filters may name the class by it too.
extern const Oid managed_object_class_oid;
extern const Oid object_creation_oid; // X.721 objectCreation
extern const Oid object_deletion_oid; // X.721 objectDeletion
extern const Oid attribute_value_change_oid;

class ManagedObject {
public:
    ManagedObject(Oid cls, std::vector<Asn1Value> rdns, ManagedObject *parent)
        : cls_(std::move(cls)), rdns_(std::move(rdns)), parent_(parent) {}

    const Oid &cls() const { return cls_; }
    const std::vector<Asn1Value> &rdns() const { return rdns_; }
    Asn1Value oi() const; // [2] full name
    ManagedObject *parent() const { return parent_; }
    const std::list<std::unique_ptr<ManagedObject>> &children() const { return children_; }

    // Counts every change of any object's attributes and of any tree's shape: what was looked
    // up in a tree still holds while the count stays the same.
    static std::uint64_t changes() { return changes_; }

    const std::vector<MoAttribute> &attributes() const { return attrs_; }
    const Asn1Value *find(const Oid &id) const;
    void put(const Oid &id, const Asn1Value &value); // replaces or appends
    void put(const Oid &id, Asn1Value &&value);
    bool remove(const Oid &id);

    // Objects the emulator needs (the system, the kernel, the metadata repository) refuse
    // deletion.
    bool deletable = true;
    // Answers this object's actions; the tree's class handlers are asked when unset.
    ActionHandler on_action;

private:
    friend class MoTree;
    static inline std::uint64_t changes_ = 0;
    Oid cls_;
    std::vector<Asn1Value> rdns_;
    ManagedObject *parent_;
    std::vector<MoAttribute> attrs_;
    // A list, so that removing one of many subordinates (a log's records) costs the same
    // whatever their number; `self_` is this object's place in its superior's list.
    std::list<std::unique_ptr<ManagedObject>> children_;
    std::list<std::unique_ptr<ManagedObject>>::iterator self_;
    std::uint64_t seq_ = 0; // order of creation, for the index by class
    // The subordinates by the key of their relative name (mo_index.h): a log may hold many.
    std::unordered_map<std::string, ManagedObject *> index_;
};

class MoTree {
public:
    MoTree();

    // The object of an instance ([2], [4] or text forms that read the same), or null.
    ManagedObject *find(const Asn1Value &oi) const;
    ManagedObject *find_rdns(const std::vector<Asn1Value> &rdns) const;
    // Adds an object whose superior exists; its naming attribute joins its attributes. Null
    // when the name is unreadable, the superior is missing or the object exists.
    ManagedObject *add(const Oid &cls, const Asn1Value &oi, std::vector<MoAttribute> attrs = {});
    // Reports the creation of an object added with add (objectCreation with its attributes).
    void report_creation(const ManagedObject &object);
    bool erase(ManagedObject *object); // with its subordinates

    // Objects the scope selects from `base`, superiors before their subordinates.
    std::vector<ManagedObject *> select(ManagedObject *base, int scope_kind, int level) const;

    // Whether the party asking may act on one object.
    using ObjectCheck = std::function<bool(const ManagedObject &object)>;

    // Runs a request: the replies in the order they go out. A scoped request gets one linked
    // reply per selected object, then its empty final reply (or a processing failure when an
    // object failed); an atomic one changes nothing unless every object succeeds. `admit`
    // judges each object the request reaches (a delete, also each subordinate it takes along):
    // one it refuses is passed over as if the filter had left it out, and a request on its base
    // alone that it refuses is answered access denied.
    std::vector<CmisReply> perform(const CmisRequest &request, const ObjectCheck &admit = {});

    void set_class_info(ClassInfoSource source) { class_info_ = std::move(source); }
    void set_class_action(const Oid &cls, ActionHandler handler);
    void set_event_sink(std::function<void(const MoEvent &)> sink) { sink_ = std::move(sink); }

    // An attribute that no get, filter or notification gives out (a write community): creates
    // and sets still take it, and the object keeps it.
    void withhold(const Oid &attr) { withheld_.push_back(attr); }

    std::size_t size() const { return count_; }
    // Every object, superiors before their subordinates.
    std::vector<ManagedObject *> all() const;
    // The objects of one class, in the order they were added: what routing and event
    // forwarding look through, without visiting every object.
    std::vector<ManagedObject *> of_class(const Oid &cls) const;

private:
    std::vector<CmisReply> perform_create(const CmisRequest &request);
    // The object of these relative names below `superior`, its name checked new.
    ManagedObject *attach(const Oid &cls, std::vector<Asn1Value> rdns, ManagedObject *superior,
                          std::vector<MoAttribute> attrs);
    // The object of the first `n` relative names.
    ManagedObject *find_rdns(const std::vector<Asn1Value> &rdns, std::size_t n) const;
    // One object's answer to a get, set, action or delete; `dry` checks without changing.
    CmisReply get_one(const CmisRequest &request, ManagedObject &mo) const;
    CmisReply set_one(const CmisRequest &request, ManagedObject &mo, bool dry);
    CmisReply action_one(const CmisRequest &request, ManagedObject &mo);
    CmisReply delete_one(const CmisRequest &request, ManagedObject &mo, bool dry);
    void emit(const Oid &type, const ManagedObject &mo, const Asn1Value &info);
    bool withheld(const Oid &attr) const;
    std::vector<MoAttribute> shown(const std::vector<MoAttribute> &attrs) const;
    const MoClassInfo *class_info(const Oid &cls) const;

    std::unique_ptr<ManagedObject> root_;
    std::size_t count_ = 0;
    std::uint64_t next_seq_ = 0;
    std::vector<Oid> withheld_;
    std::unordered_map<std::string, std::map<std::uint64_t, ManagedObject *>> by_class_;
    ClassInfoSource class_info_;
    std::vector<std::pair<Oid, ActionHandler>> class_actions_;
    std::function<void(const MoEvent &)> sink_;
};

// Value equality as filters and modifications use it: character strings by content, SETs in
// any order, an OID equal to the same OID under a context tag (ObjectClass choices).
bool attr_value_equal(const Asn1Value &a, const Asn1Value &b);

} // namespace mis
