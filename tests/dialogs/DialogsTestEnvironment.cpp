// One application object for the dialog tests, driven offscreen. Every Qt warning fails the test
// that caused it: a widget touched from a worker thread, for one, makes Qt warn.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "tests/support/OffscreenApplication.h"

namespace {

void FailOnWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    // The offscreen platform says so about window calls it has no use for.
    if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
    std::fprintf(stderr, "Qt: %s\n", message.toLocal8Bit().constData());
    ADD_FAILURE() << "Qt warned: " << message.toStdString();
}

void InstallWarningCheck() { qInstallMessageHandler(FailOnWarnings); }
void RemoveWarningCheck() { qInstallMessageHandler(nullptr); }

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(
    new OffscreenApplication<QApplication>("sv_dialogs_tests", InstallWarningCheck, RemoveWarningCheck));

}  // namespace
