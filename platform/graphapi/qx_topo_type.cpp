// Topology types over the type objects of the topology server.
#include "graphapi/qx_topo_type.h"

#include "graphapi/qx_topo_platform.h"
#include "vqa/image.h"
#include "vqa/syntax.h"

namespace {

// Reads and writes the attributes of one type object through QXObject and answers kind questions
// by type name. The getters decode values the object holds, and the setters encode lists of names
// as text sets for put(). After a load or a write, remember() copies the lists into the type cache
// of QXTopoPlatform, and a successful destroy() takes the type out again. The static kind tests
// ask that same cache, so they follow changes made through this class.
const char* const L_TYPE_ID = "topoTypeId";
const char* const L_DERIVED = "topoTypeDerivedFrom";
const char* const L_CHILDREN = "topoTypeLegalChildren";
const char* const L_ARCS = "topoTypeLegalArcs";
const char* const L_USER_DATA = "topoTypeUserDataAttrs";

QXTopoPlatform::TypeClass class_of(const std::string& name) {
    return QXTopoPlatform::instance().type_class(name);
}

} // namespace

QXTopoType::QXTopoType(const QXTopoTypeDn& dn) : QXObject("topoType"), type_dn_(dn) {
    set_dn(dn);
}

bool QXTopoType::is_view(const std::string& type_name) {
    // A plain bus is no view, though a bus container is one. An unknown type answers false here,
    // as in the other class tests.
    switch (class_of(type_name)) {
    case QXTopoPlatform::TYPE_CONTAINER:
    case QXTopoPlatform::TYPE_ARRAY:
    case QXTopoPlatform::TYPE_MONITOR:
    case QXTopoPlatform::TYPE_BUS_CONTAINER:
        return true;
    default:
        return false;
    }
}

bool QXTopoType::is_container(const std::string& type_name) {
    return class_of(type_name) == QXTopoPlatform::TYPE_CONTAINER;
}

bool QXTopoType::is_monitor(const std::string& type_name) {
    return class_of(type_name) == QXTopoPlatform::TYPE_MONITOR;
}

bool QXTopoType::is_array(const std::string& type_name) {
    return class_of(type_name) == QXTopoPlatform::TYPE_ARRAY;
}

bool QXTopoType::is_bus(const std::string& type_name) {
    const auto c = class_of(type_name);
    return c == QXTopoPlatform::TYPE_BUS || c == QXTopoPlatform::TYPE_BUS_CONTAINER;
}

bool QXTopoType::is_link(const std::string& type_name) {
    QXTopoPlatform& p = QXTopoPlatform::instance();
    // The class cannot tell a link: "Link" itself is a TYPE_NODE and "LinkContainer" a
    // TYPE_CONTAINER. So the base types are searched by name.
    return p.derives_from(type_name, "Link") || p.derives_from(type_name, "LinkContainer");
}

bool QXTopoType::is_device(const std::string& type_name) {
    return class_of(type_name) == QXTopoPlatform::TYPE_NODE && !is_link(type_name);
}

std::vector<std::string> QXTopoType::all_labels() const {
    return {L_TYPE_ID, L_DERIVED, L_CHILDREN, L_ARCS, L_USER_DATA};
}

QXStatus QXTopoType::list_of(const std::string& label, std::vector<std::string>& out) const {
    // Cleared first, so a missing value leaves an empty list and not the caller's old entries.
    out.clear();
    QXStatus s;
    const Asn1Value* v = value(label, s);
    if (!v)
        return s;
    if (!qx_values::read_text_list(*v, out))
        return {QX_BAD_VALUE, "The value of " + label + " does not decode"};
    return s;
}

QXStatus QXTopoType::get_derived_from(std::vector<std::string>& bases) const {
    return list_of(L_DERIVED, bases);
}

QXStatus QXTopoType::set_derived_from(const std::vector<std::string>& bases) {
    return put(L_DERIVED, qx_values::text_set(bases));
}

QXStatus QXTopoType::get_legal_children(std::vector<std::string>& types) const {
    return list_of(L_CHILDREN, types);
}

QXStatus QXTopoType::set_legal_children(const std::vector<std::string>& types) {
    return put(L_CHILDREN, qx_values::text_set(types));
}

QXStatus QXTopoType::get_legal_arcs(std::vector<std::string>& types) const {
    return list_of(L_ARCS, types);
}

QXStatus QXTopoType::set_legal_arcs(const std::vector<std::string>& types) {
    return put(L_ARCS, qx_values::text_set(types));
}

// Does not go through list_of(), because a NULL value counts here as an empty list and not as one
// that fails to decode.
QXStatus QXTopoType::get_user_data_attribute_names(std::vector<std::string>& names) const {
    names.clear();
    QXStatus s;
    const Asn1Value* v = value(L_USER_DATA, s);
    if (!v)
        return s;
    // A type nobody gave user-data attributes holds an empty set (or NULL).
    if (v->tag() == TAG_NULL)
        return s;
    if (!qx_values::read_text_list(*v, names))
        return {QX_BAD_VALUE,
                "The user data attributes of " + type_dn_.unique_name() + " do not decode"};
    return s;
}

QXStatus QXTopoType::set_user_data_attribute_names(const std::vector<std::string>& names) {
    // The labels are checked before put(), so a single unknown one refuses the whole list and the
    // value held so far stays.
    for (const auto& n : names) {
        Syntax syntax(DataUnit(n), platform());
        if (!syntax.valid())
            return {QX_BAD_VALUE,
                    "The attribute " + n + " is not known: " + syntax.get_error_string()};
    }
    return put(L_USER_DATA, qx_values::text_set(names));
}

void QXTopoType::remember() {
    QXTopoPlatform::TypeInfo info;
    // Starts from what is already known, since a partial load may hold only some of the lists. The
    // getters below replace a list only when they succeed; for a type not yet cached, type_info()
    // may read the MIS.
    if (const auto* known = QXTopoPlatform::instance().type_info(type_dn_.unique_name()))
        info = *known;
    std::vector<std::string> list;
    if (get_derived_from(list))
        info.derived_from = list;
    if (get_legal_children(list))
        info.legal_children = list;
    if (get_user_data_attribute_names(list))
        info.user_data_attributes = list;
    QXTopoPlatform::instance().remember_type(type_dn_.unique_name(), info);
}

QXStatus QXTopoType::after_load(const QXIntegerSet*) {
    remember();
    return {};
}

QXStatus QXTopoType::before_write(bool creating) {
    // A new type without bases is sent with an explicit empty set. Bases the caller has set are
    // kept, and a write to an existing type adds nothing.
    if (creating && !has(L_DERIVED))
        put(L_DERIVED, qx_values::text_set({}));
    return {};
}

QXStatus QXTopoType::after_write(bool, Image&) {
    remember();
    return {};
}

QXStatus QXTopoType::destroy() {
    QXStatus s = QXObject::destroy();
    // Forgotten only when the delete succeeded; after a failure the kind tests go on answering
    // from the cached entry.
    if (s)
        QXTopoPlatform::instance().forget_type(type_dn_.unique_name());
    return s;
}
