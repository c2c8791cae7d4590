// The names of the temporary files that previews and thumbnails extract found files into. Every
// name lies in one folder of this process that only its user can enter (mode 0700), so no other
// user can plant a file or a link under a name before the writer creates it. Only names handed out
// here are ever deleted, each by the one who got it; what is left goes at exit with the folder.
#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <set>

class CTempPathNameSignle {
public:
    static constexpr const char* kPrefix = "~@!";

    static CTempPathNameSignle& GetInstance();
    virtual ~CTempPathNameSignle();

    // A full path that no file has yet, recorded; empty when the private folder cannot be made.
    QString MakeTempFileName();
    // Deletes the file of a recorded name (a link is removed itself, never followed) and forgets
    // the name; a name that was not handed out here is left alone. False when nothing was deleted.
    bool DeleteTempFile(const QString& name);
    // The private folder; empty when it could not be made.
    QString Folder() const;

    CTempPathNameSignle();

private:
    mutable std::mutex m_lock;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::set<QString> m_names;
    unsigned long long m_next = 0;
};
