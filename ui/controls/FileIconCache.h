// The small icon of a file by its name, from the icon theme: the icon of the MIME type its
// extension matches, else that type's generic icon, else "text-x-generic". One look-up per
// extension; later names with the same extension share the icon.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

class FileIconCache {
public:
    QIcon IconForName(const QString& fileName);
    int CachedCount() const { return static_cast<int>(m_icons.size()); }
    void Clear() { m_icons.clear(); }

private:
    QHash<QString, QIcon> m_icons;  // by lower-cased extension; "" for names without one
};

// The cache the lists share. It is emptied when the application object goes away.
FileIconCache& SharedFileIconCache();
