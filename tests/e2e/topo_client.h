// The topology client library in this process, logged in to the emulator as the object
// configuration tool, for the tests that make and read a map's types and nodes beside the
// programs they run.
#pragma once

#include "mis_login.h"

#include "graphapi/qx_topo_node.h"
#include "graphapi/qx_topo_platform.h"
#include "graphapi/qx_topo_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace e2e {

// Logs in to `mis` as qx_objedit and initialises the library on it in `mode`; the MIS's system
// name in `system`.
inline void start_topology(const Emulator& mis, std::string& system, int mode = 1) {
    TestPassword source; // kept while the library starts, as the tools keep their login
    ASSERT_TRUE(connect_platform(mis.port(), "qx_objedit"))
        << Platform::def_platform.get_error_string();
    QXStatus s = QXTopoPlatform::instance()->initialize(Platform::def_platform, mode);
    ASSERT_TRUE(s) << s;
    system = QXTopoPlatform::instance().local_system_name();
}

// A fixture on a running qx_netmapd (Base: NetmapdFixture or one derived from it) with the
// library started on its MIS once Base is set up: types and nodes made through the library,
// each refusal shown with the server's output; the library logs out before the server stops.
template <class Base> class TopoClient : public Base {
protected:
    using Base::Base;

    void SetUp() override {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(start_topology(this->mis, system));
    }
    void TearDown() override {
        Platform::def_platform.disconnect();
        Base::TearDown();
    }

    void make_type(const std::string& name, const std::vector<std::string>& bases,
                   const std::vector<std::string>& children = {},
                   const std::vector<std::string>& user_data = {}) {
        QXTopoType type(QXTopoTypeDn(system, name));
        ASSERT_TRUE(type.set_derived_from(bases));
        if (!children.empty()) {
            ASSERT_TRUE(type.set_legal_children(children));
        }
        if (!user_data.empty()) {
            QXStatus s = type.set_user_data_attribute_names(user_data);
            ASSERT_TRUE(s) << s;
        }
        QXStatus s = type.create_with_all_attributes();
        ASSERT_TRUE(s) << name << ": " << s << "\n" << this->server_output();
    }
    QXTopoNodeDn make(const std::string& name, const std::string& type,
                      const std::vector<QXTopoNodeDn>& parents) {
        QXTopoNode node;
        EXPECT_TRUE(node.set_name(name));
        EXPECT_TRUE(node.set_type_name(type));
        EXPECT_TRUE(node.set_parents(parents));
        QXStatus s = node.create_with_all_attributes();
        EXPECT_TRUE(s) << name << ": " << s << "\n" << this->server_output();
        return node.get_dn();
    }

    std::string system; // the MIS's system name, as the library gives it
};

} // namespace e2e
