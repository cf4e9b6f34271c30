// The shipped modules and labels, loaded afresh for a test (other tests clear the registry).
#pragma once

#include "vqa/asn1_type.h"

#include <gtest/gtest.h>

inline void load_shipped_modules() {
    std::string error;
    ASSERT_TRUE(Asn1Type::load_modules(Asn1Type::default_module_dir(), &error)) << error;
}

class ShippedModulesTest : public ::testing::Test {
protected:
    void SetUp() override { load_shipped_modules(); }
};
