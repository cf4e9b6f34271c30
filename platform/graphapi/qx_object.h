// QXObject: what nodes, types and agents share: one MIS object, read with a get of its
// attributes and written with a set (store) or a create of the attributes changed since the last
// read. The values are held here as the MIS encodes them; nothing is kept on disk.
#pragma once

#include "graphapi/qx_integer_set.h"
#include "graphapi/qx_names.h"
#include "graphapi/qx_status.h"
#include "vqa/asn1_value.h"

#include <map>
#include <string>
#include <vector>

class Error;
class Image;
class Platform;

class QXObject {
public:
    virtual ~QXObject() = default;

    // Asks the MIS whether the object is there (a get). False also when the MIS cannot be
    // asked; the status of that question is last_status().
    bool exists();
    // Reads every attribute the library knows of the object, or those of the numbered set
    // (numbers of the object's class; an empty set reads nothing).
    QXStatus load_all_attributes();
    QXStatus load_some_attributes(const QXIntegerSet& attributes);
    // Writes the attributes changed since they were read or set (an existing object).
    QXStatus store_all_attributes();
    // Creates the object with every attribute set on it.
    QXStatus create_with_all_attributes();
    QXStatus destroy();

    const std::string& dn_text() const { return dn_; }
    const QXStatus& last_status() const { return last_; }

protected:
    explicit QXObject(std::string class_label) : class_(std::move(class_label)) {}
    QXObject(const QXObject&) = default;
    QXObject& operator=(const QXObject&) = default;

    // Names the object; an invalid name makes every call fail with its reason.
    void set_dn(const QXDn& dn);

    // Attribute labels of the class, and those of a numbered set.
    virtual std::vector<std::string> all_labels() const = 0;
    virtual std::vector<std::string> labels_of(const QXIntegerSet& attributes) const;
    // Hooks around the requests; the default ones do nothing.
    virtual QXStatus after_load(const QXIntegerSet* attributes);
    virtual QXStatus before_write(bool creating);
    virtual QXStatus after_write(bool creating, Image& image);

    // The held value of an attribute; null (and the status QX_NOT_LOADED) when it was neither
    // read nor set.
    const Asn1Value* value(const std::string& label, QXStatus& status) const;
    bool has(const std::string& label) const { return attrs_.count(label) != 0; }
    // Sets the value and marks it for the next store or create.
    QXStatus put(const std::string& label, const Asn1Value& v);
    void forget(const std::string& label);
    bool changed(const std::string& label) const;

    // Ready for a request: library initialized, session up, name valid (for a create, the name
    // the create request carries).
    QXStatus ready(bool creating = false) const;
    // The name a create request carries; the object's own name unless the server chooses it.
    virtual std::string create_dn() const { return dn_; }
    // The status of a failed request of `error`'s object.
    static QXStatus mis_failure(const Error& error, const std::string& what);
    // Gets every attribute of another object of the same MIS (a view, a placement): QX_OK with
    // `exists` telling whether it is there.
    static QXStatus boot(Image& image, bool& exists);
    // Writes labelled values to an object (a set of existing values, or a create).
    static QXStatus write_values(const std::string& dn, const std::string& object_class,
                                 const std::vector<std::pair<std::string, Asn1Value>>& values,
                                 bool create, Image* created = nullptr);
    static Platform& platform();

    std::string class_;
    std::string dn_;
    std::string dn_why_;
    std::map<std::string, Asn1Value> attrs_;
    std::vector<std::string> changed_;
    QXStatus last_;

private:
    QXStatus take(const std::vector<std::string>& labels, const QXIntegerSet* which);
};

// Encodings shared by the classes: texts, integers, lists.
namespace qx_values {
Asn1Value text(const std::string& s);
Asn1Value integer(long v);
Asn1Value boolean(bool v);
Asn1Value int_set(const std::vector<long>& ids);
Asn1Value text_set(const std::vector<std::string>& texts);
bool read_text(const Asn1Value& v, std::string& out);
bool read_int(const Asn1Value& v, long& out);
// The items of a SET OF or SEQUENCE OF; an empty one has none.
bool read_list(const Asn1Value& v, std::vector<Asn1Value>& items);
bool read_int_list(const Asn1Value& v, std::vector<long>& out);
bool read_text_list(const Asn1Value& v, std::vector<std::string>& out);
} // namespace qx_values
