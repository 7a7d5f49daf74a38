// The main function of the test programs that need the platform's
// application object (windows, controls, timers, dialogs): it is made and
// initialised once, before the first test runs (not when the tests are only
// listed), and kept until the program ends, as in the program itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Application.h"

namespace {

class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static TApplication application;  // sets the global Application
        Application->Initialize();
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
    return RUN_ALL_TESTS();
}
