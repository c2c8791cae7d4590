// One application object for the whole test program, driven offscreen.
#include <QApplication>

#include "tests/support/OffscreenApplication.h"

namespace {

const auto* const g_registered =
    ::testing::AddGlobalTestEnvironment(new OffscreenApplication<QApplication>("sv_ui_tools_tests"));

}  // namespace
