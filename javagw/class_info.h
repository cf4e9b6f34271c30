// ClassInfo: what the gateway knows of the classes of the objects inside Java agents, read from
// the MIS's metadata repository: each class's GDMO label, short name and Java class name, its
// identifier and name binding, and for each attribute and action its identifier, Java name and
// Java type names. Everything runs on the main thread; entries are complete when they enter the
// cache and never change, so a worker may read the entry its operation holds without a lock.
//
// Name forms: the GDMO label "\"QX TORQ pkg.sub\":widget" (or "\"QX TORQ\":widget" without a
// package), the short name widget and the Java class name pkg.sub.Widget.
#pragma once

#include "vqa/asn1_value.h"
#include "vqa/data_unit.h"
#include "vqa/oid.h"

#include <memory>
#include <string>
#include <vector>

class MT_BaseOC;

namespace javagw {

class ClassInfo {
public:
    // Loads every class that can lie inside a Java agent (below the agent class's name
    // bindings, at any depth). False only when the repository client left an error pending.
    static bool init();
    // Reloads when a reload was asked for (check_for_refresh) and no started request is
    // pending; the requests queued meanwhile are then started. Always true.
    static bool refresh();
    // Asks for a reload when a class of `classes` (an agent's supportedClasses: Java class
    // names as text, or object class values) is not in the cache. False when the list cannot
    // be read.
    static bool check_for_refresh(const Asn1Value& classes);
    // Enters the class of the toolkit's entry `oc` with the name binding `nb` (empty: none),
    // unless it is in the cache already. Always true.
    static bool add_to_hash(MT_BaseOC* oc, const Oid& nb);

    // Lookups; the entries belong to the cache. A name is a GDMO label or a Java class name.
    static ClassInfo* get_class_info(const std::string& name);
    static ClassInfo* get_class_info(const char* name) { return get_class_info(std::string(name)); }
    static ClassInfo* get_class_info(const DataUnit& name);
    static ClassInfo* get_class_info(const Oid& class_oid);
    // A CMIS object class value (the global form, [0] OID, or a plain OBJECT IDENTIFIER).
    static ClassInfo* get_class_info(const Asn1Value& object_class);
    // By the naming attribute of the instance's last relative name ("...":widgetId).
    static ClassInfo* get_class_info_by_oi(const Asn1Value& instance);

    // Reads this entry's actions from the repository; an entry keeps none when it cannot.
    bool get_actions();
    static bool remove_from_hash(const std::string& name);
    void print() const;
    // Prints the keys and empties the cache.
    static void dump();

    // Test hooks: enters a complete entry directly (false when one of its Java name is
    // there), and the number of entries.
    static bool enter(std::unique_ptr<ClassInfo> entry);
    static std::size_t size();
    // True while a reload runs (its nested dispatch passes must start no request); tests set
    // it to hold the queue as a running reload does.
    static bool reloading();
    static void set_reloading(bool on);

    std::string long_name;
    std::string short_name;
    std::string java_name;
    std::string nb_name;
    Oid class_oid;
    Asn1Value class_value;
    Asn1Value nb_value;
    std::vector<std::string> attr_names;
    std::vector<std::string> attr_types;
    std::vector<Oid> attr_oids;
    std::vector<std::string> action_names;
    std::vector<std::string> action_info_types;
    std::vector<std::string> action_reply_types;
    std::vector<Oid> action_oids;
};

// The name rules: a GDMO label or a Java class name to the other forms.
std::string get_long_name(const std::string& name);
std::string get_java_name(const std::string& name);
std::string get_short_name(const std::string& name);

// The Java attribute name of the attribute labelled `label` in the class `short_name`
// (widget-count in widget gives count; other labels stay whole).
std::string java_attr_name(const std::string& label, const std::string& short_name);

} // namespace javagw
