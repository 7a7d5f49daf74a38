// One application object, initialised once, for the whole test program.
#include <gtest/gtest.h>

#include "Application.h"

namespace {

class PlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        app_ = new TApplication;
        app_->Initialize();
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    TApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_platform =
    ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

}  // namespace
