// One 32-byte FAT directory entry, short form or long-name piece, and the checks that decide
// whether 32 bytes found on a disk can be a directory entry at all.
#pragma once

#include <string>

#include "platform/Types.h"

constexpr u32 kFatDirEntrySize = 32;

// Attribute bits of a short entry; 0x0F exactly marks a long-name piece.
enum : u8 {
    FAT_ATTR_READ_ONLY = 0x01,
    FAT_ATTR_HIDDEN = 0x02,
    FAT_ATTR_SYSTEM = 0x04,
    FAT_ATTR_VOLUME_LABEL = 0x08,
    FAT_ATTR_DIRECTORY = 0x10,
    FAT_ATTR_ARCHIVE = 0x20,
    FAT_ATTR_LONG_NAME = 0x0F,
    FAT_ATTR_NEVER_VALID = 0x40,
};

// A wrapper over a borrowed 32-byte entry.
class CFATDirEntry {
public:
    CFATDirEntry() = default;
    explicit CFATDirEntry(const u8* entry) : m_entry(entry) {}

    void Attach(const u8* entry) { m_entry = entry; }
    const u8* Data() const { return m_entry; }

    bool IsDeleted() const { return m_entry[0] == 0xE5; }
    bool IsEndOfDirectory() const { return m_entry[0] == 0; }
    bool IsDirectory() const { return (Attributes() & FAT_ATTR_DIRECTORY) != 0; }
    bool IsLongNameEntry() const { return Attributes() == FAT_ATTR_LONG_NAME; }
    bool IsVolumeLabel() const { return Attributes() == FAT_ATTR_VOLUME_LABEL; }

    u8 Attributes() const { return m_entry[11]; }
    u16 CreationTime() const { return LoadLE16(m_entry + 14); }
    u16 CreationDate() const { return LoadLE16(m_entry + 16); }
    u16 LastAccessDate() const { return LoadLE16(m_entry + 18); }
    u16 ClusterHigh() const { return LoadLE16(m_entry + 20); }
    u16 LastWriteTime() const { return LoadLE16(m_entry + 22); }
    u16 LastWriteDate() const { return LoadLE16(m_entry + 24); }
    u32 GetFileSize() const { return LoadLE32(m_entry + 28); }
    // Always (high word << 16) | low word: FAT12 and FAT16 keep 0 in the high word.
    u32 GetFirstCluster() const {
        return (static_cast<u32>(ClusterHigh()) << 16) | LoadLE16(m_entry + 26);
    }

    // "BASE.EXT" (or "BASEEXT" with noDot) without the blank padding; a deleted entry shows '#'
    // for its first byte. Bytes above 0x7F are taken as code page 437 and returned in UTF-8.
    std::string GetShortName(bool noDot) const;
    // The 13 UTF-16 units of a long-name piece up to the first 0 unit, in UTF-8 (a surrogate
    // without its partner becomes '_'). Returns 0 when the piece cannot be converted.
    int GetLongNamePart(std::string& out) const;
    bool HasName(const char name8[8], const char ext3[3]) const;

    // Whether the entry may be real; the date and time checks follow the scan options.
    bool IsPlausible(int checkClusterAndSize) const;
    bool IsPlausible(int checkClusterAndSize, bool checkDate, bool checkTime) const;
    bool AttachAndCheck(const u8* entry) {
        Attach(entry);
        return IsPlausible(0);
    }

private:
    const u8* m_entry = nullptr;
};

bool IsDotEntry(const u8* entry);
bool IsDotDotEntry(const u8* entry);
bool IsZeroDirEntry(const u8* entry);
// The 11 name bytes: the first is not a blank and none is below 0x1A, 0xFF or one of "*/:<>?\|.
bool IsValidShortName(const u8* entry);
int IsValidFileNameChar(char c);
int IsValidFileName(const char* text);
