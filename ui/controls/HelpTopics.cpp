/*
 * Looks a help page up in the program's resources and shows it in one shared, reused browser
 * window.
 */
#include "ui/controls/HelpTopics.h"

#include <QFile>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

namespace {

// Closing the window deletes it (WA_DeleteOnClose); the QPointer then reads null, and the next
// topic makes a new one.
QPointer<QTextBrowser> g_window;

}  // namespace

QString HelpTopicPath(u32 topicId) {
    const QString path = QStringLiteral(":/help/%1.html").arg(topicId);
    return QFile::exists(path) ? path : QString();
}

QTextBrowser* ShowHelpTopic(u32 topicId) {
    const QString path = HelpTopicPath(topicId);
    if (path.isEmpty()) return nullptr;
    if (g_window.isNull()) {
        // No parent: the help stays usable while the main window is disabled by a long job.
        g_window = new QTextBrowser();
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        g_window->setObjectName(QStringLiteral("HelpWindow"));
        g_window->setOpenExternalLinks(false);
        g_window->setWindowTitle(QStringLiteral("SV Help"));
        g_window->resize(640, 480);
    }
    // ":/help/7.html" becomes "qrc:/help/7.html", the URL form of the same resource.
    g_window->setSource(QUrl(QStringLiteral("qrc") + path));
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window.data();
}
