// TopoType: the type dictionary, the hierarchy and its closures, the implementor rule and the
// change tracking of types. The rows are read and written in topo_type_persist.cpp.
#include "model/topo_type.h"

#include "model/topo_db.h"
#include "model/topo_debug.h"
#include "model/topo_exception.h"
#include "model/topo_transaction.h"
#include "probe/probe.h"

#include <algorithm>
#include <iostream>
#include <sstream>

// Types are objects linked by raw pointers and found by name; a type missing from the dictionary
// is loaded from the database when it is first asked for. Methods that change a type save its old
// state first, then change the field, set the attribute's bit and enlist the type in the running
// transaction. The closure queries walk the direct lists recursively and collect a set. A deleted
// type leaves the dictionary through forget() and dies later in destroy_forgotten(), so that
// abort_changes() can still bring it back in between.
std::unordered_map<std::string, TopoType*> TopoType::_cache;
// Types already out of the dictionary that wait for destroy_forgotten().
std::vector<TopoType*> TopoType::_forgotten;
std::vector<std::unique_ptr<TopoType>> TopoType::_retired;

namespace {

// Ties a type name to its implementing class. A type whose own name is not in the table gets its
// class from its bases or its legal children.
struct BuiltIn {
    const char* name;
    TopoObject::Class implementor;
};

// Compared exactly, in this order.
constexpr BuiltIn built_in_types[] = {
    {"Array", TopoObject::TOPO_ARRAY},
    {"Monitor", TopoObject::TOPO_MONITOR},
    {"BusContainer", TopoObject::TOPO_BUS_CONTAINER},
    {"Bus", TopoObject::TOPO_BUS},
    {"Container", TopoObject::TOPO_CONTAINER},
    {"LinkContainer", TopoObject::TOPO_CONTAINER},
    {"Brannock", TopoObject::TOPO_NODE},
    {"Device", TopoObject::TOPO_NODE},
    {"Link", TopoObject::TOPO_NODE},
};

// Returns a pointer into the static table, or null for a name that is not listed. Case counts:
// "bus" does not match "Bus".
const BuiltIn* find_built_in(const std::string& name) {
    for (const BuiltIn& b : built_in_types)
        if (name == b.name)
            return &b;
    return nullptr;
}

void debug_line(const char* operation, const std::string& argument) {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << operation << ": " << argument.c_str() << "\n";
}

void debug_names(const char* operation, const TopoType::NameList& names) {
    if (!TopoDebug::BEHAVIOR)
        return;
    TopoDebug::BEHAVIOR << operation << ": ";
    for (const std::string& n : names)
        TopoDebug::BEHAVIOR << n.c_str() << " ";
    TopoDebug::BEHAVIOR << "\n";
}

void debug_number(const char* operation, int value) {
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << operation << ": " << value << "\n";
}

TopoType::NameList names_of(const std::vector<TopoType*>& list) {
    TopoType::NameList names;
    for (const TopoType* t : list)
        names.push_back(t->name);
    return names;
}

// The set is keyed by pointer, so the names come out in no defined order.
TopoType::NameList names_of(const TopoType::TypeSet& set) {
    TopoType::NameList names;
    for (const TopoType* t : set)
        names.push_back(t->name);
    return names;
}

// Compares names rather than pointers, so an entry that still points to an object replaced by
// update_instance() matches too.
bool set_has_name(const TopoType::TypeSet& set, const std::string& name) {
    for (const TopoType* t : set)
        if (t->name == name)
            return true;
    return false;
}

// Removes at most one entry, found by identity; a type that is not listed changes nothing.
void erase_first(std::vector<TopoType*>& list, const TopoType* t) {
    auto it = std::find(list.begin(), list.end(), t);
    if (it != list.end())
        list.erase(it);
}

// Matches by name, so the caller needs no loaded object for the type it takes out.
void erase_first_named(std::vector<TopoType*>& list, const std::string& name) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const TopoType* t) { return t->name == name; });
    if (it != list.end())
        list.erase(it);
}

} // namespace

TopoType::TopoType() : TopoPersist(TOPO_TYPE), _changed_bits(NUM_ATTRS, false) {}

TopoType::TopoType(const std::string& name) : TopoType() {
    this->name = name;
}

TopoType::TopoType(const TopoType& other) : TopoPersist(other) {
    copy_attributes(other);
}

TopoType& TopoType::operator=(const TopoType& other) {
    if (this == &other)
        return *this;
    TopoPersist::operator=(other);
    copy_attributes(other);
    return *this;
}

TopoType::~TopoType() = default;

// Copies the lists as pointers, so both objects refer to the same related types. The pending
// operation, _new_id and the before-image are left out.
void TopoType::copy_attributes(const TopoType& other) {
    name = other.name;
    default_layer = other.default_layer;
    max_topo_level = other.max_topo_level;
    max_visible_level = other.max_visible_level;
    draw_method = other.draw_method;
    derived_from = other.derived_from;
    base_of = other.base_of;
    legal_arcs = other.legal_arcs;
    legal_children = other.legal_children;
    user_data = other.user_data;
    _changed_bits = other._changed_bits;
}

// With the before-image gone, the next change saves a new one. A zero _new_id makes id_for_write()
// ask for a fresh id if the type is pending CREATE again.
void TopoType::reset() {
    TopoObject::reset();
    _new_id = 0;
    _before_image.reset();
    _changed_bits.assign(NUM_ATTRS, false);
}

// Must run before a field is changed. Only the first call since reset() copies, so a level going
// from 1 to 2 and then to 3 still leaves 1 in the image.
void TopoType::take_before_image() {
    if (!_before_image) {
        _before_image = std::make_unique<TopoType>(*this);
        _before_image->_operation = _operation;
    }
}

// Records which attribute changed, under the same bit numbers that store() and restore() test, and
// enlists the type.
void TopoType::changed(Attr bit) {
    _changed_bits[bit] = true;
    TopoTransaction::add_type(*this);
}

// ---- dictionary ----

void TopoType::initialize() {
    NameList names = get_all_types();
    BitVec own = all_bits(NUM_ATTRS);
    // The first pass leaves the lists out, because resolving them calls find_instance(), which
    // would load related types recursively. Once the names have their entries, the second pass has
    // only to link existing objects.
    for (Attr a : {DERIVED_FROM, BASE_OF, LEGAL_ARCS, LEGAL_CHILDREN})
        own[a] = false;
    for (const std::string& n : names) {
        if (_cache.count(n))
            continue;
        auto* t = new TopoType(n);
        try {
            t->restore(own);
        } catch (const TopoException& e) {
            std::cerr << "TopoType::initialize() - " << e.to_string();
        }
        // Entered even after a TopoException, so one bad row does not stop the others and lists
        // that name this type still resolve.
        _cache[n] = t;
    }
    BitVec lists = bits_of(NUM_ATTRS, {DERIVED_FROM, BASE_OF, LEGAL_ARCS, LEGAL_CHILDREN});
    // Restoring a list can make find_instance() insert into _cache and invalidate its iterators,
    // so the loop runs over a copy of the pointers.
    std::vector<TopoType*> all;
    for (auto& [n, t] : _cache)
        all.push_back(t);
    for (TopoType* t : all) {
        try {
            t->restore(lists);
        } catch (const TopoException& e) {
            std::cerr << "TopoType::initialize() - " << e.to_string();
        }
    }
}

// Returns the cached object or loads it, together with the types its lists lead to, since
// read_id_list() calls back here for each related name. A failed load throws and leaves no entry
// for the name. The caller must not delete the result.
TopoType* TopoType::find_instance(const std::string& name) {
    debug_line("TopoType::find_instance", name);
    auto it = _cache.find(name);
    if (it != _cache.end())
        return it->second;
    auto t = std::make_unique<TopoType>(name);
    // Entered before its lists are resolved, so that a list naming this type back finds it.
    _cache[name] = t.get();
    try {
        t->restore(all_bits(NUM_ATTRS));
    } catch (...) {
        // The unique_ptr destroys the object when the exception leaves this function, so no entry
        // or list may keep pointing to it.
        _cache.erase(name);
        // Types loaded on the way may already name the half-built one.
        for (auto& [n, other] : _cache)
            for (auto* list : {&other->derived_from, &other->base_of, &other->legal_arcs,
                               &other->legal_children})
                list->erase(std::remove(list->begin(), list->end(), t.get()), list->end());
        throw;
    }
    return t.release();
}

// Makes a type pending CREATE and links it with its bases in both directions. It throws if the
// name is already in the dictionary, or if find_instance() cannot load one of the bases.
TopoType* TopoType::create_instance(const std::string& name, const NameList& base_names) {
    if (TopoDebug::BEHAVIOR) {
        TopoDebug::BEHAVIOR << "TopoType::create_instance: " << name.c_str() << " ";
        for (const std::string& n : base_names)
            TopoDebug::BEHAVIOR << n.c_str() << " ";
        TopoDebug::BEHAVIOR << "\n";
    }
    if (_cache.count(name))
        throw TopoException("TopoType", "create_instance", "Duplicate topo type name: " + name);
    auto t = std::make_unique<TopoType>(name);
    t->set_operation(CREATE);
    // Enlisted at once so that an abort drops it even when a base name fails below.
    _cache[name] = t.get();
    TopoTransaction::add_type(*t);
    TopoType* type = t.release();
    type->set_derived_from_names(base_names);
    return type;
}

// Puts a copy of the given type, pending UPDATE, in place of the dictionary entry. The copy
// carries the argument's change bits but no before-image. Callers must go on with the returned
// object, since a pointer fetched earlier refers to the replaced one.
TopoType* TopoType::update_instance(const TopoType& type) {
    debug_line("TopoType::update_instance", type.name);
    auto* copy = new TopoType(type);
    copy->set_operation(UPDATE);
    TopoTransaction::add_type(*copy);
    auto it = _cache.find(type.name);
    if (it != _cache.end()) {
        // Other types' lists may still name the replaced object: it stays alive to the end.
        _retired.emplace_back(it->second);
        it->second = copy;
    }
    return copy;
}

// Refuses while nodes of the type or types derived from it exist. The object stays in the
// dictionary until remove() calls forget(), which is why remove_legal_arc_name() can still find it
// by name further down.
void TopoType::delete_instance(const std::string& name) {
    debug_line("TopoType::delete_instance", name);
    auto it = _cache.find(name);
    if (it == _cache.end())
        throw TopoException("TopoType", "delete_instance", name + " not found");
    TopoType* type = it->second;
    type->set_operation(DELETE);
    TopoTransaction::add_type(*type);
    TopoDB* db = TopoDB::get_instance();
    if (db->any_nodes_of_type(name))
        throw TopoException("TopoType", "delete_instance", "nodes with type " + name + " exist");
    if (db->any_types_with_ancestor_of_type(name))
        throw TopoException("TopoType", "delete_instance",
                            "other types derived from " + name + " exist");
    NameList names;
    db->get_types_having_legal_child(names, name);
    for (const std::string& n : names)
        if (auto f = _cache.find(n); f != _cache.end())
            f->second->remove_legal_child_name(name);
    names.clear();
    db->get_types_having_legal_arc(names, name);
    for (const std::string& n : names)
        if (auto f = _cache.find(n); f != _cache.end())
            f->second->remove_legal_arc_name(name);
    // Only the lists of its bases are left to adjust: a type derived from this one would have
    // stopped the deletion above, so no derived_from list is searched.
    names.clear();
    db->get_types_having_descendent(names, name);
    for (const std::string& n : names)
        if (auto f = _cache.find(n); f != _cache.end())
            f->second->remove_base_of_name(name);
}

// Erases the entry only if it is this very object, because update_instance() may have put a copy
// under the same name. The second test keeps a type from being queued twice, which would make
// destroy_forgotten() delete it twice.
void TopoType::forget(TopoType* type) {
    auto it = _cache.find(type->name);
    if (it != _cache.end() && it->second == type)
        _cache.erase(it);
    if (std::find(_forgotten.begin(), _forgotten.end(), type) == _forgotten.end())
        _forgotten.push_back(type);
}

// Must not run while abort_changes() may still be called on a queued type, since a type destroyed
// here cannot return to the dictionary.
void TopoType::destroy_forgotten() {
    std::vector<TopoType*> gone;
    gone.swap(_forgotten);
    if (gone.empty())
        return;
    // Lists changed in memory in the same unit of work may still name a type that goes.
    auto going = [&](TopoType* t) { return std::find(gone.begin(), gone.end(), t) != gone.end(); };
    for (auto& [n, other] : _cache)
        for (auto* list :
             {&other->derived_from, &other->base_of, &other->legal_arcs, &other->legal_children})
            list->erase(std::remove_if(list->begin(), list->end(), going), list->end());
    for (TopoType* t : gone)
        delete t;
}

void TopoType::abort_changes() {
    if (_before_image) {
        // Lists and values as before the transaction; the pending operation is reset later.
        Operation op = _operation;
        copy_attributes(*_before_image);
        _operation = op;
    }
    // A missing name means that remove() has already called forget(). The type must also leave the
    // queue, or destroy_forgotten() would delete an object that is in use again.
    if (_cache.find(name) == _cache.end()) {
        _cache[name] = this;
        erase_first(_forgotten, this);
    }
}

// ---- implementor ----

TopoObject::Class TopoType::get_implementor(const std::string& name) {
    // Looks at the name alone and not at the hierarchy: a name outside the table gives
    // TOPO_OBJECT, even where a type of that name would find a class through its bases.
    const BuiltIn* b = find_built_in(name);
    return b ? b->implementor : TOPO_OBJECT;
}

// The first step with an answer wins: the type's own name, the names of its direct bases in list
// order, the answer of its first base, and without bases its legal children. With bases {A, Bus},
// where A is derived from Container, the scan of direct bases returns TOPO_BUS before A's own base
// is looked at.
TopoObject::Class TopoType::get_implementor() const {
    if (const BuiltIn* b = find_built_in(name)) {
        QX_PROBE2(TopoType_get_implementor_found, "TopoType behavior implementor", name.c_str(),
                  static_cast<int>(b->implementor));
        return b->implementor;
    }
    for (const TopoType* base : derived_from) {
        if (const BuiltIn* b = find_built_in(base->name)) {
            QX_PROBE2(TopoType_get_implementor_parent, "TopoType behavior implementor",
                      name.c_str(), static_cast<int>(b->implementor));
            return b->implementor;
        }
    }
    // Only the first base is followed, so the order of derived_from matters. If the chain ends at
    // a type that has no bases and no built-in name, the legal children of that ancestor decide,
    // not those of this type.
    if (!derived_from.empty()) {
        Class c = derived_from.front()->get_implementor();
        QX_PROBE2(TopoType_get_implementor_recursive, "TopoType behavior implementor", name.c_str(),
                  static_cast<int>(c));
        return c;
    }
    Class c = legal_children.empty() ? TOPO_NODE : TOPO_CONTAINER;
    QX_PROBE2(TopoType_get_implementor_generic, "TopoType behavior implementor", name.c_str(),
              static_cast<int>(c));
    return c;
}

// ---- scalar setters ----

void TopoType::set_default_layer(const std::string& layer) {
    debug_line("TopoType::set_default_layer", layer);
    take_before_image();
    default_layer = layer;
    // The type is marked and enlisted even when the new value equals the old one; the other scalar
    // setters do the same.
    changed(DEFAULT_LAYER);
}

void TopoType::set_max_topology_level(short level) {
    debug_number("TopoType::set_max_topology_level", level);
    take_before_image();
    max_topo_level = level;
    changed(MAX_TOPO_LEVEL);
}

void TopoType::set_max_visible_level(short level) {
    debug_number("TopoType::set_max_visible_level", level);
    take_before_image();
    max_visible_level = level;
    changed(MAX_VISIBLE_LEVEL);
}

void TopoType::set_draw_method(DrawMethod method) {
    debug_number("TopoType::set_draw_method", static_cast<int>(method));
    take_before_image();
    draw_method = method;
    changed(DRAW_METHOD);
}

void TopoType::set_user_data(const TopoBlob& data) {
    // The trace shows the address of the data, not its content.
    if (TopoDebug::BEHAVIOR)
        TopoDebug::BEHAVIOR << "TopoType::set_user_data " << static_cast<const void*>(data.data())
                            << "\n";
    take_before_image();
    user_data = data;
    changed(USER_DATA);
}

// ---- lists and closures ----

TopoType::NameList TopoType::get_derived_from_names() const {
    return names_of(derived_from);
}
TopoType::NameList TopoType::get_base_of_names() const {
    return names_of(base_of);
}
TopoType::NameList TopoType::get_legal_arcs_names() const {
    return names_of(legal_arcs);
}
TopoType::NameList TopoType::get_legal_children_names() const {
    return names_of(legal_children);
}

// Collects the ancestors without the type itself. A base reached by two paths is entered once but
// walked twice. Nothing here stops a loop, so the hierarchy must be free of cycles.
void TopoType::get_all_derived_from(TypeSet& set) const {
    for (TopoType* b : derived_from) {
        set.insert(b);
        b->get_all_derived_from(set);
    }
}

// Goes down through base_of and does not consult derived_from, so a derivation entered on the
// derived side alone is not seen here.
void TopoType::get_all_base_of(TypeSet& set) const {
    for (TopoType* d : base_of) {
        set.insert(d);
        d->get_all_base_of(set);
    }
}

// Joins the listed arcs, the types derived from them, and whatever the bases allow by the same
// rule. A derived type can therefore add arcs but cannot withdraw an inherited one.
void TopoType::get_all_legal_arcs(TypeSet& set) const {
    for (TopoType* l : legal_arcs) {
        set.insert(l);
        for (TopoType* u : l->base_of) {
            set.insert(u);
            u->get_all_base_of(set);
        }
    }
    for (TopoType* b : derived_from)
        b->get_all_legal_arcs(set);
}

// Works like get_all_legal_arcs(). If this type lists Device, Device has Router in base_of, and a
// base of this type lists Link, which has no derived types, the set is Device, Router and Link.
void TopoType::get_all_legal_children(TypeSet& set) const {
    for (TopoType* l : legal_children) {
        set.insert(l);
        for (TopoType* u : l->base_of) {
            set.insert(u);
            u->get_all_base_of(set);
        }
    }
    for (TopoType* b : derived_from)
        b->get_all_legal_children(set);
}

TopoType::NameList TopoType::get_all_derived_from_names() const {
    TypeSet set;
    get_all_derived_from(set);
    return names_of(set);
}

TopoType::NameList TopoType::get_all_base_of_names() const {
    TypeSet set;
    get_all_base_of(set);
    return names_of(set);
}

TopoType::NameList TopoType::get_all_legal_arcs_names() const {
    TypeSet set;
    get_all_legal_arcs(set);
    return names_of(set);
}

TopoType::NameList TopoType::get_all_legal_children_names() const {
    TypeSet set;
    get_all_legal_children(set);
    return names_of(set);
}

// Covers the whole chain of bases, not only the direct ones. A type does not count as derived from
// itself.
bool TopoType::is_derived_from(const std::string& n) const {
    TypeSet set;
    get_all_derived_from(set);
    return set_has_name(set, n);
}

bool TopoType::is_base_of(const std::string& n) const {
    TypeSet set;
    get_all_base_of(set);
    return set_has_name(set, n);
}

// The closure is built anew for each question, so a change to a list along the way shows at once
// and there is no stored result to invalidate.
bool TopoType::is_legal_arc(const std::string& n) const {
    TypeSet set;
    get_all_legal_arcs(set);
    return set_has_name(set, n);
}

bool TopoType::is_legal_child(const std::string& n) const {
    TypeSet set;
    get_all_legal_children(set);
    return set_has_name(set, n);
}

// Enters each link on both sides, so every named base is marked and enlisted as well. An unknown
// name makes find_instance() throw, with the names before it already linked.
void TopoType::set_derived_from_names(const NameList& names) {
    debug_names("TopoType::set_derived_from_names", names);
    take_before_image();
    derived_from.clear();
    // Marked before the loop, so that an empty list of names counts as a change too.
    changed(DERIVED_FROM);
    for (const std::string& n : names) {
        TopoType* t = find_instance(n);
        add_derived_from(*t);
        t->add_base_of(*this);
    }
}

void TopoType::set_base_of_names(const NameList& names) {
    debug_names("TopoType::set_base_of_names", names);
    take_before_image();
    base_of.clear();
    changed(BASE_OF);
    for (const std::string& n : names) {
        TopoType* t = find_instance(n);
        add_base_of(*t);
        t->add_derived_from(*this);
    }
}

// The resulting list can be shorter than the names given, because add_legal_arc() leaves out a
// type that a listed arc already covers. The order of the names therefore matters.
void TopoType::set_legal_arcs_names(const NameList& names) {
    debug_names("TopoType::set_legal_arcs_names", names);
    take_before_image();
    legal_arcs.clear();
    changed(LEGAL_ARCS);
    for (const std::string& n : names)
        add_legal_arc(*find_instance(n));
}

// Unlike arcs, legal children are one-sided: the child types are loaded but neither changed nor
// enlisted.
void TopoType::set_legal_children_names(const NameList& names) {
    debug_names("TopoType::set_legal_children_names", names);
    take_before_image();
    legal_children.clear();
    changed(LEGAL_CHILDREN);
    for (const std::string& n : names)
        add_legal_child(*find_instance(n));
}

// Writes this side only. The caller must call add_base_of() on the other type, or the walks up and
// down the hierarchy disagree.
void TopoType::add_derived_from(TopoType& type) {
    take_before_image();
    derived_from.push_back(&type);
    changed(DERIVED_FROM);
}

void TopoType::add_base_of(TopoType& type) {
    take_before_image();
    base_of.push_back(&type);
    changed(BASE_OF);
}

// Links both types. With Link listed, adding a FastLink derived from it changes neither list;
// adding FastLink first and Link second lists both, since Link is not derived from FastLink.
void TopoType::add_legal_arc(TopoType& type) {
    take_before_image();
    // An arc to a base already listed covers every type derived from it.
    for (const TopoType* listed : legal_arcs)
        if (type.is_derived_from(listed->name))
            return;
    // The other type's list is changed directly below, so its image has to be taken here.
    type.take_before_image();
    legal_arcs.push_back(&type);
    // A direct push, because calling add_legal_arc() on the other type would call back here
    // without end.
    type.legal_arcs.push_back(this);
    changed(LEGAL_ARCS);
    type.changed(LEGAL_ARCS);
}

void TopoType::add_legal_child(TopoType& type) {
    take_before_image();
    legal_children.push_back(&type);
    changed(LEGAL_CHILDREN);
}

void TopoType::add_legal_arc_name(const std::string& n) {
    debug_line("TopoType::add_legal_arc_name", n);
    take_before_image();
    add_legal_arc(*find_instance(n));
}

void TopoType::add_legal_child_name(const std::string& n) {
    debug_line("TopoType::add_legal_child_name", n);
    take_before_image();
    add_legal_child(*find_instance(n));
}

// Undoes the link on both sides. It needs the other type's object, so a name that cannot be loaded
// throws. If the two are not linked, the lists stay as they are but both types are still marked as
// changed.
void TopoType::remove_legal_arc_name(const std::string& n) {
    debug_line("TopoType::remove_legal_arc_name", n);
    take_before_image();
    TopoType* t = find_instance(n);
    t->take_before_image();
    erase_first(legal_arcs, t);
    erase_first(t->legal_arcs, this);
    changed(LEGAL_ARCS);
    t->changed(LEGAL_ARCS);
}

// Works by name without loading the type, so a name that is not listed is no error.
void TopoType::remove_legal_child_name(const std::string& n) {
    debug_line("TopoType::remove_legal_child_name", n);
    take_before_image();
    erase_first_named(legal_children, n);
    changed(LEGAL_CHILDREN);
}

// Leaves the derived_from list of the named type alone. delete_instance() calls it on the bases of
// a type that is going away, where that side no longer matters.
void TopoType::remove_base_of_name(const std::string& n) {
    debug_line("TopoType::remove_base_of_name", n);
    take_before_image();
    erase_first_named(base_of, n);
    changed(BASE_OF);
}

// Shows the direct lists only, and user data by address, so the dumps of two types with equal
// content can differ.
std::string TopoType::to_string() const {
    std::ostringstream out;
    out << "\nname: " << name << "\ndefault_layer: " << default_layer
        << "\nmax_topo_level: " << max_topo_level << "\nmax_visible_level: " << max_visible_level
        << "\ndraw_method: " << static_cast<int>(draw_method) << "\nderived_from: ";
    for (const TopoType* t : derived_from)
        out << t->name << " ";
    out << "\nbase_of: ";
    for (const TopoType* t : base_of)
        out << t->name << " ";
    out << "\nlegal_arcs: ";
    for (const TopoType* t : legal_arcs)
        out << t->name << " ";
    out << "\nlegal_children: ";
    for (const TopoType* t : legal_children)
        out << t->name << " ";
    out << "\nuser_data: " << static_cast<const void*>(user_data.data()) << std::endl;
    return out.str();
}
