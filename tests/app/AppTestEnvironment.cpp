// One application object for the whole test program, as in the real program: it is made before
// the first test and lives until the last one ends.
#include <gtest/gtest.h>

#include "app/App.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/OffscreenApplication.h"

namespace {

using AppEnvironment = OffscreenApplication<CQMTApp>;
const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new AppEnvironment("sv_app_tests"));

}  // namespace

CQMTApp& TestApp() { return *AppEnvironment::Instance(); }
