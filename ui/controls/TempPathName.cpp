/*
 * Hands out temporary file names in one private folder and deletes their files again, with one
 * mutex guarding folder, names and counter, so that threads can share the instance; the folder is
 * made at the first request for a name.
 */
#include "ui/controls/TempPathName.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

CTempPathNameSignle& CTempPathNameSignle::GetInstance() {
    static CTempPathNameSignle holder;
    return holder;
}

CTempPathNameSignle::CTempPathNameSignle() = default;

CTempPathNameSignle::~CTempPathNameSignle() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const QString& name : m_names) ::unlink(QFile::encodeName(name).constData());
    m_names.clear();
    m_folder.reset();  // removes the folder with anything left in it
}

QString CTempPathNameSignle::MakeTempFileName() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_folder) {
        auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kPrefix) +
                                                      QStringLiteral("XXXXXX"));
        // m_folder stays empty on failure, so the next request tries again.
        if (!folder->isValid()) return {};
        ::chmod(QFile::encodeName(folder->path()).constData(), 0700);
        m_folder = std::move(folder);
    }
    // The counter only grows, so a deleted name does not come back. It is written in hexadecimal:
    // number 10 gives A.tmp after the prefix. lstat also counts a dangling link as taken.
    for (;;) {
        const QString name = m_folder->path() + QLatin1Char('/') + QLatin1String(kPrefix) +
                             QString::number(++m_next, 16).toUpper() + QStringLiteral(".tmp");
        struct stat st {};
        if (::lstat(QFile::encodeName(name).constData(), &st) == 0) continue;  // taken: the next one
        m_names.insert(name);
        return name;
    }
}

bool CTempPathNameSignle::DeleteTempFile(const QString& name) {
    if (name.isEmpty()) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    // The name is forgotten even if the unlink below fails.
    if (m_names.erase(name) == 0) return false;
    return ::unlink(QFile::encodeName(name).constData()) == 0;
}

QString CTempPathNameSignle::Folder() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_folder ? m_folder->path() : QString();
}
