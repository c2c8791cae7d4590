// The names of the registered file types, for the search dialog's type list: each name with the
// extensions registered under it, joined by ";". Only photo and media extensions of at most four
// characters are listed, and two entries for all files come first.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <vector>

// Names compare upper-cased.
struct FileTypeNameLess {
    bool operator()(const QString& a, const QString& b) const { return a.toUpper() < b.toUpper(); }
};
using FileTypeMap = std::map<QString, QString, FileTypeNameLess>;

// The process-wide map: empty until LoadRegisteredFileTypes fills it at start-up.
FileTypeMap& GetFileTypeMap();
// name -> extension, or ";" and the extension appended to the name's entry.
void AddFileTypeEntry(FileTypeMap& map, const QString& name, const QString& extension);

// Fills the map from registered keys in their order ("*" and ".ext" keys; others are skipped),
// asking typeNameOf for each kept extension's name.
void LoadFileTypesFrom(FileTypeMap& map, const std::vector<QString>& keys,
                       const std::function<QString(const QString& key)>& typeNameOf);
// The keys the system registers: "*", then every suffix of the MIME database as ".suffix", in
// case-blind alphabetical order, each once.
std::vector<QString> RegisteredFileTypeKeys();
// The name of a key's type: the comment of the MIME type its extension matches.
QString RegisteredTypeName(const QString& key);
// LoadFileTypesFrom over the MIME database.
void LoadRegisteredFileTypes(FileTypeMap& map);
