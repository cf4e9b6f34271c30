// QXTopoType: one type of the topology server: its base types, legal children and the labels of
// its user-data attributes (attributes of the metadata repository, whose syntaxes give the
// values). The kind tests answer by type name from what the library has read of the types.
#pragma once

#include "graphapi/qx_names.h"
#include "graphapi/qx_object.h"

#include <string>
#include <vector>

class QXTopoType : public QXObject {
public:
    QXTopoType() : QXObject("topoType") {}
    explicit QXTopoType(const QXTopoTypeDn& dn);

    const QXTopoTypeDn& get_dn() const { return type_dn_; }
    // Deletes the type and forgets it for the kind tests.
    QXStatus destroy();

    // Nodes of the type are views (containers, monitors, arrays, bus containers).
    static bool is_view(const std::string& type_name);
    // Plain containers.
    static bool is_container(const std::string& type_name);
    static bool is_monitor(const std::string& type_name);
    // Plain nodes that are not links.
    static bool is_device(const std::string& type_name);
    // "Link", "LinkContainer" and the types derived from them.
    static bool is_link(const std::string& type_name);
    static bool is_array(const std::string& type_name);
    // Buses and bus containers.
    static bool is_bus(const std::string& type_name);

    // Base types: given once, when the type is created.
    QXStatus get_derived_from(std::vector<std::string>& bases) const;
    QXStatus set_derived_from(const std::vector<std::string>& bases);
    QXStatus get_legal_children(std::vector<std::string>& types) const;
    QXStatus set_legal_children(const std::vector<std::string>& types);
    QXStatus get_legal_arcs(std::vector<std::string>& types) const;
    QXStatus set_legal_arcs(const std::vector<std::string>& types);
    // Attribute labels ("\"Some Document\":location") whose syntaxes the metadata repository
    // holds; a label the client does not know is refused.
    QXStatus get_user_data_attribute_names(std::vector<std::string>& names) const;
    QXStatus set_user_data_attribute_names(const std::vector<std::string>& names);

protected:
    std::vector<std::string> all_labels() const override;
    QXStatus after_load(const QXIntegerSet* attributes) override;
    QXStatus before_write(bool creating) override;
    QXStatus after_write(bool creating, Image& image) override;

private:
    QXStatus list_of(const std::string& label, std::vector<std::string>& out) const;
    void remember();

    QXTopoTypeDn type_dn_;
};
