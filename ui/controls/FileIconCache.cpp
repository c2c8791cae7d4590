/*
 * Finds theme icons by lower-case extension and keeps each answer, so that the mime database and
 * the theme are asked once per extension; callers can share one instance.
 */
#include "ui/controls/FileIconCache.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeDatabase>

#include "resources/Pictures.h"

QIcon FileIconCache::IconForName(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    auto it = m_icons.constFind(suffix);
    if (it != m_icons.constEnd()) return *it;
    EnsureIconTheme();
    const QMimeDatabase db;
    // Only the name is matched, so no file has to exist: "A.PDF" is looked up as "x.pdf".
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    m_icons.insert(suffix, icon);
    return icon;
}

namespace {

FileIconCache* g_shared = nullptr;

void DropShared() {
    delete g_shared;
    g_shared = nullptr;
}

}  // namespace

FileIconCache& SharedFileIconCache() {
    if (g_shared == nullptr) {
        g_shared = new FileIconCache;
        // Qt runs this when the application object is destroyed, so the icons do not outlast it.
        qAddPostRoutine(DropShared);
    }
    return *g_shared;
}
