/*
 * Turns the suffixes of the MIME database into the names and extension lists of a type map.
 * RegisteredFileTypeKeys supplies the keys, LoadFileTypesFrom filters them and asks a callback for
 * each kept key's name, and AddFileTypeEntry merges keys that share a name.
 */
#include "ui/controls/FileTypeNames.h"

#include <QMimeDatabase>
#include <algorithm>

#include "filesystems/ExtensionSet.h"

FileTypeMap& GetFileTypeMap() {
    static FileTypeMap map;
    return map;
}

void AddFileTypeEntry(FileTypeMap& map, const QString& name, const QString& extension) {
    // The lookup ignores case, so the spelling added first stays the key: "JPEG image" with .jpg,
    // then "JPEG Image" with .jpeg, gives one entry ".jpg;.jpeg".
    auto it = map.find(name);
    if (it == map.end())
        map.emplace(name, extension);
    else
        it->second += QLatin1Char(';') + extension;
}

void LoadFileTypesFrom(FileTypeMap& map, const std::vector<QString>& keys,
                       const std::function<QString(const QString& key)>& typeNameOf) {
    static const char* const kRefused[] = {"FOLDER File", "msrating.dll,-3000", "msrating.dll,-3001"};
    for (const QString& key : keys) {
        if (key == QLatin1String("*")) {
            // The leading dot and digits order these two entries ahead of names that start with a
            // letter; with an empty name from the callback the second is ".01File".
            AddFileTypeEntry(map, QStringLiteral(".00(All Files)"), QStringLiteral("*"));
            QString name = typeNameOf ? typeNameOf(key) : QString();
            if (name.isEmpty()) name = QStringLiteral("File");
            AddFileTypeEntry(map, QStringLiteral(".01") + name, QStringLiteral("*"));
            continue;
        }
        if (!key.startsWith(QLatin1Char('.')) || key.compare(QLatin1String(".Folder"), Qt::CaseInsensitive) == 0)
            continue;
        if (key.size() > static_cast<qsizetype>(kMaxExtensionKeyLength)) continue;
        const std::u16string extension = key.mid(1).toStdU16String();
        // The extension set has to be loaded before it is asked.
        EnsurePhotoExtensionsLoaded();
        if (!IsPhotoExtension(static_cast<u8>(extension.size()), extension.c_str())) continue;
        const QString name = typeNameOf ? typeNameOf(key) : QString();
        if (name.isEmpty()) continue;
        bool refused = false;
        for (const char* r : kRefused) refused = refused || name.compare(QLatin1String(r), Qt::CaseInsensitive) == 0;
        if (!refused) AddFileTypeEntry(map, name, key);
    }
}

std::vector<QString> RegisteredFileTypeKeys() {
    std::vector<QString> suffixes;
    const QMimeDatabase db;
    for (const QMimeType& type : db.allMimeTypes()) {
        for (const QString& suffix : type.suffixes()) {
            if (!suffix.isEmpty()) suffixes.push_back(QLatin1Char('.') + suffix);
        }
    }
    // Spellings that differ only in case are put in a fixed order, so unique, which keeps the
    // first of a run, turns .C and .c into .C.
    std::sort(suffixes.begin(), suffixes.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    suffixes.erase(std::unique(suffixes.begin(), suffixes.end(),
                               [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }),
                   suffixes.end());
    std::vector<QString> keys;
    keys.reserve(suffixes.size() + 1);
    keys.push_back(QStringLiteral("*"));
    keys.insert(keys.end(), suffixes.begin(), suffixes.end());
    return keys;
}

QString RegisteredTypeName(const QString& key) {
    if (key == QLatin1String("*")) return QString();
    const QMimeDatabase db;
    // Matching by extension alone needs no file on disk, so a made-up name serves; an unknown
    // suffix yields the default type and thus an empty name, which drops the key.
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("x") + key, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return QString();
    return type.comment();
}

void LoadRegisteredFileTypes(FileTypeMap& map) { LoadFileTypesFrom(map, RegisteredFileTypeKeys(), RegisteredTypeName); }
