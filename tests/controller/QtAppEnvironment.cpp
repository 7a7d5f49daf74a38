// The poll timer is a platform timer, which needs the Qt application object
// of the process; one is made for the whole test program.
#include <QCoreApplication>
#include <memory>

#include <gtest/gtest.h>

namespace {

class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "fmodmusic_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const g_qtApp = ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace
