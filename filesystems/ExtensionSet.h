// Extension sets: the photo, graphics and media extensions that decide which files the FAT and NTFS
// trees keep, and the helpers that cut an extension out of a name.
#pragma once

#include <map>

#include "platform/Types.h"

constexpr size_t kMaxExtensionKeyLength = 5;

// Ordered map from an extension of at most five UTF-16 characters to a u16 index. Look-ups fold
// ASCII case only (no locale); inserting an extension that is already there keeps the first index.
class ExtensionIndexMap {
public:
    // false (nothing inserted) when the extension is already there or longer than five characters.
    bool Insert(u8 length, const char16_t* extension, u16 index);
    // The index, or -1 when the extension is not in the map.
    int Find(u8 length, const char16_t* extension) const;
    size_t Size() const { return m_map.size(); }
    bool Empty() const { return m_map.empty(); }

private:
    struct Key {
        u8 length = 0;
        char16_t text[kMaxExtensionKeyLength + 1] = {};
    };
    struct KeyLess {
        bool operator()(const Key& a, const Key& b) const;
    };
    std::map<Key, u16, KeyLess> m_map;
};

// The two global sets; both start empty.
extern ExtensionIndexMap PhotoExtensionSet;
extern ExtensionIndexMap RawTypeNameMap;

// The 40 records of the photo and media table, in order (index = position; a repeated extension
// keeps its first index, so the set holds 38 keys). Every short and long spelling is there:
// jpg/jpeg, aif/aiff and tif/tiff.
constexpr size_t kPhotoExtensionRecordCount = 40;
extern const char kPhotoExtensionRecords[kPhotoExtensionRecordCount][5];

// Inserts the records into PhotoExtensionSet. Both calls fill the set once per run, whichever comes
// first, and are safe to make from several threads.
void LoadPhotoExtensions();
void EnsurePhotoExtensionsLoaded();

// 1 when the extension (any case) is in PhotoExtensionSet, else 0.
int IsPhotoExtension(u8 length, const char16_t* extension);

// Cuts the extension out of a name: 0 when the name or the output is missing, the name is 2 bytes
// or shorter, it has no ".", the last "." is its first character, or more than 4 characters follow
// that dot. Otherwise writes the characters after the dot to out (at most 4, widened to 16 bits,
// not terminated), their count to *outLength (0 for a name ending in "."), and answers 1. The name
// length is the full length: long UTF-8 names are not cut short by a byte-wide count.
int GetNameExtensionA(u32 nameLength, char16_t* out, const char* name, u8* outLength);
int GetNameExtensionW(u32 nameLength, char16_t* out, const char16_t* name, u8* outLength);
