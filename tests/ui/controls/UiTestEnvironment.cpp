// One application object for the whole test program, made before the first test and kept until
// the last one ends. Widgets are driven offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

namespace {

int g_argc = 1;
char g_name[] = "sv_ui_controls_tests";
char* g_argv[] = {g_name, nullptr};
QApplication* g_app = nullptr;

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        g_app = new QApplication(g_argc, g_argv);
    }
    void TearDown() override {
        delete g_app;
        g_app = nullptr;
    }
};

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace
