// One application object for the dialog tests, driven offscreen. Every Qt warning fails the test
// that caused it: a widget touched from a worker thread, for one, makes Qt warn.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <cstdio>

namespace {

int g_argc = 1;
char g_name[] = "sv_dialogs_tests";
char* g_argv[] = {g_name, nullptr};
QApplication* g_app = nullptr;

void FailOnWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    // The offscreen platform says so about window calls it has no use for.
    if (message.startsWith(QStringLiteral("This plugin does not support"))) return;
    std::fprintf(stderr, "Qt: %s\n", message.toLocal8Bit().constData());
    ADD_FAILURE() << "Qt warned: " << message.toStdString();
}

class DialogsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        g_app = new QApplication(g_argc, g_argv);
        qInstallMessageHandler(FailOnWarnings);
    }
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        delete g_app;
        g_app = nullptr;
    }
};

const auto* const g_registered = ::testing::AddGlobalTestEnvironment(new DialogsEnvironment);

}  // namespace
