/*
 * Checks that a file reads as a compound file, copies it under a readable name into a fresh folder
 * open to its owner only, and starts a viewer on the copy; a failed step returns false before the
 * next begins.
 */
#include "ui/controls/DocumentViewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "ui/controls/CompoundFile.h"
#include "ui/controls/TempPathName.h"

QString ViewerCopyName(const QString& path, const QString& title) {
    // A title of "a/b/report.doc" gives "report.doc"; one that ends in '/' gives an empty part and
    // becomes "document", with the extension of path if there is one.
    QString name = title.section(QLatin1Char('/'), -1);
    name.remove(QChar(u'\0'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        const QString suffix = QFileInfo(path).suffix();
        name = suffix.isEmpty() ? QStringLiteral("document") : QStringLiteral("document.") + suffix;
    }
    return name;
}

bool OpenWithDocPeek(const QString& path, const QString& title, const QString& viewer, QString* copy) {
    QStringList streams;
    if (!ReadCompoundRootStreams(path, &streams)) return false;
    // A folder of its own for each copy, so that two documents of one name never meet.
    const QString folder = CTempPathNameSignle::GetInstance().MakeTempFileName();
    if (folder.isEmpty() || !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    const QString target = folder + QLatin1Char('/') + ViewerCopyName(path, title);
    if (!QFile::copy(path, target)) return false;
    if (copy != nullptr) *copy = target;
    const QString program = viewer.isEmpty() ? QString::fromLatin1(kDesktopOpener) : viewer;
    return QProcess::startDetached(program, QStringList{target});
}
