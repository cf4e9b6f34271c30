// The GoogleTest fixture of the model's tests: each test on a fresh topology database of the
// backend it is instantiated for (PostgreSQL from the private test server).
#pragma once

#include "model_fixture.h"

#include <gtest/gtest.h>

class ModelTest : public ::testing::TestWithParam<TopoBackend> {
protected:
    void SetUp() override {
        QX_REQUIRE_BACKEND(GetParam());
        std::string reason;
        if (!database.open(GetParam(), reason))
            GTEST_SKIP() << reason;
    }
    void TearDown() override { close_model(); }

    TopoTestDatabase database;
};

inline std::string backend_param_name(const ::testing::TestParamInfo<TopoBackend>& info) {
    return dbkit::testing::backend_name(info.param);
}

#define INSTANTIATE_MODEL_TEST(fixture)                                                            \
    INSTANTIATE_TEST_SUITE_P(Backends, fixture,                                                    \
                             ::testing::Values(TopoBackend::sqlite, TopoBackend::postgres),        \
                             backend_param_name)
