// One application object for the whole test program, as in the real program: it is made before
// the first test and lives until the last one ends.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/App.h"
#include "tests/app/AppTestSupport.h"

namespace {

int g_argc = 1;
char g_name[] = "sv_app_tests";
char* g_argv[] = {g_name, nullptr};
CQMTApp* g_app = nullptr;

class AppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        g_app = new CQMTApp(g_argc, g_argv);
    }
    void TearDown() override {
        delete g_app;
        g_app = nullptr;
    }
};

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

CQMTApp& TestApp() { return *g_app; }
