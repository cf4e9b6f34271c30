// Reading and writing one MIS object through the management API's Image.
#include "graphapi/qx_object.h"

#include "graphapi/qx_topo_platform.h"
#include "vqa/image.h"
#include "vqa/morf.h"
#include "vqa/platform.h"

#include <algorithm>

namespace qx_values {

// Holds one object's attributes in memory and exchanges them with the MIS, with the encoders and
// decoders for their values ahead of it. Loading replaces held values by what a get returns; put()
// marks labels as changed, and a store or create sends just those labels. Derived classes join in
// through hooks run before and after the requests. Every label in changed_ must have a value in
// attrs_, because the store and create look it up with at(), which throws otherwise. Public
// requests leave their outcome in last_.
Asn1Value text(const std::string& s) {
    Asn1Value v;
    v.encode_string(TAG_GRAPHSTR, s);
    return v;
}

// Numbers from 0 to 4294967295 take the unsigned encoding, so 3000000000 does not have to fit a
// signed 32-bit number; a negative one such as -5 takes the signed encoding.
Asn1Value integer(long n) {
    Asn1Value v;
    if (n >= 0 && n <= 4294967295L)
        v.encode_unsigned(TAG_INT, static_cast<std::uint32_t>(n));
    else
        v.encode_int(TAG_INT, static_cast<std::int32_t>(n));
    return v;
}

Asn1Value boolean(bool b) {
    Asn1Value v;
    v.encode_boolean(TAG_BOOL, b);
    return v;
}

Asn1Value int_set(const std::vector<long>& ids) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (long id : ids)
        set.add_component(integer(id));
    return set;
}

Asn1Value text_set(const std::vector<std::string>& texts) {
    Asn1Value set;
    set.start_construct(TAG_SET);
    for (const auto& t : texts)
        set.add_component(text(t));
    return set;
}

bool read_text(const Asn1Value& v, std::string& out) {
    return !v.constructed() && is_string_tag(v.tag()) && v.decode_string(out);
}

bool read_int(const Asn1Value& v, long& out) {
    if (v.tag() != TAG_INT && v.tag() != TAG_ENUM)
        return false;
    // The unsigned reading comes first so that values above 2147483647, which no signed 32-bit
    // number holds, are still read.
    std::uint32_t u = 0;
    if (v.decode_unsigned(u)) {
        out = static_cast<long>(u);
        return true;
    }
    std::int32_t i = 0;
    if (v.decode_int(i)) {
        out = i;
        return true;
    }
    return false;
}

bool read_list(const Asn1Value& v, std::vector<Asn1Value>& items) {
    items.clear();
    // An empty list counts as read without asking components_of() for items.
    return v.constructed() && (v.num_comps() == 0 || components_of(v, items));
}

bool read_int_list(const Asn1Value& v, std::vector<long>& out) {
    out.clear();
    std::vector<Asn1Value> items;
    if (!read_list(v, items))
        return false;
    for (const auto& i : items) {
        long n = 0;
        // One item that is no integer fails the whole list; the numbers read before it stay in
        // `out`.
        if (!read_int(i, n))
            return false;
        out.push_back(n);
    }
    return true;
}

bool read_text_list(const Asn1Value& v, std::vector<std::string>& out) {
    out.clear();
    std::vector<Asn1Value> items;
    if (!read_list(v, items))
        return false;
    for (const auto& i : items) {
        std::string s;
        if (!read_text(i, s))
            return false;
        out.push_back(s);
    }
    return true;
}

} // namespace qx_values

Platform& QXObject::platform() {
    Platform* p = QXTopoPlatform::instance().platform();
    return p ? *p : Platform::def_platform;
}

// An invalid name leaves dn_ empty, which ready() turns into QX_BAD_NAME with the reason.
void QXObject::set_dn(const QXDn& dn) {
    dn_ = dn.text();
    dn_why_ = dn.valid() ? std::string() : dn.why();
}

QXStatus QXObject::ready(bool creating) const {
    if (!QXTopoPlatform::instance().initialized())
        return {QX_NOT_INITIALIZED, "The topology library has not been initialized"};
    if (!platform().connected())
        return {QX_NO_CONNECTION, "Not connected to the MIS"};
    // A create is judged by create_dn(), so an object without a name of its own yet can still be
    // created.
    if ((creating ? create_dn() : dn_).empty())
        return {QX_BAD_NAME, dn_why_.empty() ? "The object has no name" : dn_why_};
    return {};
}

QXStatus QXObject::mis_failure(const Error& error, const std::string& what) {
    std::string text = error.get_error_string();
    if (text.empty())
        text = "no reason given";
    // The session is looked at after the failure, to tell a lost connection from a request the MIS
    // refused.
    if (!platform().connected())
        return {QX_NO_CONNECTION, "The connection to the MIS is lost (" + what + "): " + text};
    return {QX_MIS_ERROR, text};
}

QXStatus QXObject::boot(Image& image, bool& exists) {
    exists = false;
    if (!image.boot())
        return mis_failure(image, "get");
    exists = image.exists();
    return {};
}

bool QXObject::exists() {
    last_ = ready();
    if (!last_)
        return false;
    Image image(DataUnit(dn_), DataUnit(class_), platform());
    bool there = false;
    last_ = boot(image, there);
    return last_ && there;
}

std::vector<std::string> QXObject::labels_of(const QXIntegerSet&) const {
    return all_labels();
}

QXStatus QXObject::after_load(const QXIntegerSet*) {
    return {};
}

QXStatus QXObject::before_write(bool) {
    return {};
}

QXStatus QXObject::after_write(bool, Image&) {
    return {};
}

// A null `which` means everything was asked for, and after_load() gets it unchanged.
QXStatus QXObject::take(const std::vector<std::string>& labels, const QXIntegerSet* which) {
    QXStatus s = ready();
    if (!s)
        return last_ = s;
    Image image(DataUnit(dn_), DataUnit(class_), platform());
    bool there = false;
    s = boot(image, there);
    if (!s)
        return last_ = s;
    if (!there)
        return last_ = QXStatus(QX_NO_SUCH_OBJECT, "No such object: " + dn_);
    for (const auto& label : labels) {
        Morf m = image.get_raw(DataUnit(label));
        if (m.has_value())
            attrs_[label] = m.get_value();
        else
            attrs_.erase(label);
        // Reading a label discards its unsaved change. This is also needed when the answer had no
        // value, since a label left in changed_ without a value would make the next store throw.
        changed_.erase(std::remove(changed_.begin(), changed_.end(), label), changed_.end());
    }
    return last_ = after_load(which);
}

QXStatus QXObject::load_all_attributes() {
    return take(all_labels(), nullptr);
}

QXStatus QXObject::load_some_attributes(const QXIntegerSet& attributes) {
    // An empty set still checks readiness, but sends nothing and leaves held values and changes
    // alone.
    if (attributes.empty())
        return last_ = ready();
    return take(labels_of(attributes), &attributes);
}

QXStatus QXObject::write_values(const std::string& dn, const std::string& object_class,
                                const std::vector<std::pair<std::string, Asn1Value>>& values,
                                bool create, Image* created) {
    Image image(DataUnit(dn), DataUnit(object_class), platform());
    // A value the Image refuses ends the call before create() or store() is reached.
    for (const auto& [label, v] : values)
        if (!image.set_raw(DataUnit(label), Morf(Syntax(), v)))
            return {QX_BAD_VALUE, image.get_error_string()};
    if (create) {
        if (!image.create())
            return mis_failure(image, "create");
        if (created)
            *created = image;
        return {};
    }
    // A set with nothing to write is a success without a request; a create is sent even with no
    // values.
    if (values.empty())
        return {};
    if (!image.store())
        return mis_failure(image, "set");
    return {};
}

QXStatus QXObject::store_all_attributes() {
    QXStatus s = ready();
    if (!s)
        return last_ = s;
    if (!(s = before_write(false)))
        return last_ = s;
    std::vector<std::pair<std::string, Asn1Value>> values;
    for (const auto& label : changed_)
        values.emplace_back(label, attrs_.at(label));
    if (!(s = write_values(dn_, class_, values, false)))
        return last_ = s;
    // Cleared only after the write succeeded, so a failed store can be repeated. It comes before
    // after_write(), whose failure therefore does not cause these attributes to be sent again.
    changed_.clear();
    Image none;
    return last_ = after_write(false, none);
}

QXStatus QXObject::create_with_all_attributes() {
    QXStatus s = ready(true);
    if (!s)
        return last_ = s;
    // Runs before the values are gathered, so that anything the hook puts is sent too.
    if (!(s = before_write(true)))
        return last_ = s;
    std::vector<std::pair<std::string, Asn1Value>> values;
    for (const auto& label : changed_)
        values.emplace_back(label, attrs_.at(label));
    Image created;
    if (!(s = write_values(create_dn(), class_, values, true, &created)))
        return last_ = s;
    changed_.clear();
    return last_ = after_write(true, created);
}

QXStatus QXObject::destroy() {
    QXStatus s = ready();
    if (!s)
        return last_ = s;
    Image image(DataUnit(dn_), DataUnit(class_), platform());
    if (!image.destroy())
        return last_ = mis_failure(image, "delete");
    return last_ = QXStatus();
}

const Asn1Value* QXObject::value(const std::string& label, QXStatus& status) const {
    auto it = attrs_.find(label);
    if (it == attrs_.end()) {
        status = QXStatus(QX_NOT_LOADED, "The attribute " + label + " has not been loaded");
        return nullptr;
    }
    status = QXStatus();
    // The pointer leads into attrs_ and dies when the label is forgotten or erased by a load.
    return &it->second;
}

QXStatus QXObject::put(const std::string& label, const Asn1Value& v) {
    if (v.empty())
        return {QX_BAD_VALUE, "No value for " + label};
    attrs_[label] = v;
    if (!changed(label))
        changed_.push_back(label);
    return {};
}

void QXObject::forget(const std::string& label) {
    attrs_.erase(label);
    // Value and mark go together, to keep changed_ free of labels without a value.
    changed_.erase(std::remove(changed_.begin(), changed_.end(), label), changed_.end());
}

bool QXObject::changed(const std::string& label) const {
    return std::find(changed_.begin(), changed_.end(), label) != changed_.end();
}
