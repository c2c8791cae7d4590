// What is known about one found file or folder: name (UTF-8), size, attributes, three times, state
// bits, check state, data runs and which of these are valid. One implementation per source. Each
// saves itself into the scan-state stream, so the Save/Load sequences are a stored format; the
// in-memory layouts are not, and are ordered for size because trees hold a million of them.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "filesystems/DataRuns.h"
#include "filesystems/FileTime.h"
#include "platform/Types.h"

class IRSData;

// Attribute bits. Encrypted is 0x40 here, not the operating system's 0x4000.
enum FileAttributeBits : u16 {
    FILE_ATTR_READONLY = 0x01,
    FILE_ATTR_HIDDEN = 0x02,
    FILE_ATTR_SYSTEM = 0x04,
    FILE_ATTR_VOLUME_LABEL = 0x08,
    FILE_ATTR_DIRECTORY = 0x10,
    FILE_ATTR_ARCHIVE = 0x20,
    FILE_ATTR_ENCRYPTED = 0x40,
    FILE_ATTR_SPARSE = 0x200,
    FILE_ATTR_REPARSE_POINT = 0x400,
    FILE_ATTR_COMPRESSED = 0x800,
};

enum FileStateBits : u8 {
    FILE_STATE_DELETED = 0x01,
    FILE_STATE_LOST = 0x02,
    FILE_STATE_CROSS_LINKED = 0x04,
    FILE_STATE_TEMPORARY = 0x08,      // folders a builder invents
    FILE_STATE_CARVED_FOLDER = 0x10,  // the carved-file root and its type folders
};

enum ValidFieldBits : u32 {
    VALID_ATTRIBUTES = 0x04,
    VALID_CREATION_TIME = 0x08,
    VALID_MODIFICATION_TIME = 0x10,
    VALID_ACCESS_TIME = 0x20,
    VALID_STATE = 0x40,
};

enum CheckState : u8 { CHECK_NONE = 0, CHECK_PARTLY = 1, CHECK_ALL = 2 };

enum FilePropertiesType : u32 {
    PROPERTIES_NTFS = 0,
    PROPERTIES_FAT = 1,
    PROPERTIES_EXT2 = 2,
    PROPERTIES_RAW = 3,
    PROPERTIES_MY = 4,
};

class IFileProperties {
public:
    virtual ~IFileProperties() = default;
    // NTFS, FAT, EXT2: bytes without the NUL; RAW: bytes including the NUL.
    virtual u32 GetNameLength() const = 0;
    // The name as UTF-8, NUL-terminated; "" when there is none (never null).
    virtual const char* GetName() const = 0;
    virtual u64 GetSize() const = 0;
    virtual u16 GetAttributes() const = 0;
    virtual void GetCreationTime(FILETIME* out) const = 0;
    virtual void GetModificationTime(FILETIME* out) const = 0;
    virtual void GetAccessTime(FILETIME* out) const = 0;
    virtual u8 GetState() const = 0;
    virtual u8 GetCheckState() const = 0;
    virtual void SetCheckState(u8 state) = 0;
    // A new list rebuilt from the packed runs, owned by the caller; null when there are none.
    virtual std::unique_ptr<IDataRunList> CreateDataRunList() const = 0;
    virtual u32 GetValidFields() const = 0;
    virtual u8 GetMark() const = 0;
    // NTFS, EXT2 and CMyFileProperties answer the old mark, FAT and RAW answer 1.
    virtual int SetMark(int value) = 0;
    // Writes the stored record; 1 (CMyFileProperties writes nothing and answers 0).
    virtual int Save(IRSData* stream) const = 0;
    virtual u32 GetPropertiesType() const = 0;
    // Reads what Save wrote; 1. Check state and mark come back 0. Stream failures are thrown on as
    // the stream's IRSException.
    virtual int Load(IRSData* stream) = 0;
};

// Heap copy of a UTF-8 name; the pointer is null when there is no name.
using NameBuffer = std::unique_ptr<char[]>;

// The sector and MFT reference of one extension FILE record named by an attribute list (16 bytes
// when saved: signed 64-bit sector, -1 until resolved; signed 64-bit MFT reference).
struct ExtensionRecordRef {
    i64 s64RecordSector = -1;
    i64 s64MftReference = 0;
};

// What NTFS and FAT entries share: the same fields, read the same way, and the same first fields
// of their stored records. The fields every tree walk reads come first, beside the object's table
// pointer, so a walk touches one cache line per file.
class CVolumeFileProperties : public IFileProperties {
public:
    u32 GetNameLength() const override { return m_wNameLength; }
    const char* GetName() const override { return m_pszName ? m_pszName.get() : ""; }
    u64 GetSize() const override { return m_u64Size; }
    u16 GetAttributes() const override { return m_wAttributes; }
    void GetCreationTime(FILETIME* out) const override { *out = m_ftCreation; }
    void GetModificationTime(FILETIME* out) const override { *out = m_ftModification; }
    void GetAccessTime(FILETIME* out) const override { *out = m_ftAccess; }
    u8 GetState() const override { return m_bState; }
    u8 GetCheckState() const override { return m_bCheckState; }
    void SetCheckState(u8 state) override { m_bCheckState = state; }
    std::unique_ptr<IDataRunList> CreateDataRunList() const override;
    u32 GetValidFields() const override { return 0xFF; }
    u8 GetMark() const override { return m_bMark; }

    // Replaces the name by a copy of length bytes (cut to 65,535 at a character boundary).
    void SetName(const char* name, size_t length);

    u16 m_wNameLength = 0;
    u16 m_wAttributes = 0;
    u8 m_bState = 0;
    u8 m_bCheckState = 0;
    u8 m_bMark = 0;
    u64 m_u64Size = 0;
    NameBuffer m_pszName;
    FILETIME m_ftCreation = 0;
    FILETIME m_ftModification = 0;
    FILETIME m_ftAccess = 0;
    PackedDataRunsPtr m_pPackedRuns;

protected:
    // Name, size, attributes, the three times and the state, as both stored records begin.
    void WriteLeadingFields(IRSData* stream) const;
    // Reads them and then extra (at most 16) bytes into fixed, which holds 35 + extra bytes; where
    // the extra bytes start in fixed, for the caller to take.
    const u8* ReadLeadingFields(IRSData* stream, u8* fixed, size_t extra);
};

class CNTFSFileProperties : public CVolumeFileProperties {
public:
    int SetMark(int value) override;
    int Save(IRSData* stream) const override;
    u32 GetPropertiesType() const override { return PROPERTIES_NTFS; }
    int Load(IRSData* stream) override;

    u64 m_u64RecordSector = 0;  // sector of the file's base FILE record
    std::unique_ptr<std::vector<ExtensionRecordRef>> m_pExtensionRecords;  // null: no attribute list
};

class CFATFileProperties : public CVolumeFileProperties {
public:
    int SetMark(int value) override;
    int Save(IRSData* stream) const override;
    u32 GetPropertiesType() const override { return PROPERTIES_FAT; }
    int Load(IRSData* stream) override;

    u32 m_dwFirstCluster = 0;
    u32 m_dwParentCluster = 0;  // first cluster of the directory holding the entry
};

// Carved files, carved-file folders and virtual folders. Times are not kept.
class CRAWFileProperties : public IFileProperties {
public:
    u32 GetNameLength() const override { return m_bNameLength; }
    const char* GetName() const override { return m_pszName ? m_pszName.get() : ""; }
    u64 GetSize() const override { return m_u64Size; }
    u16 GetAttributes() const override { return m_wAttributes; }
    void GetCreationTime(FILETIME* out) const override { *out = 0; }
    void GetModificationTime(FILETIME* out) const override { *out = 0; }
    void GetAccessTime(FILETIME* out) const override { *out = 0; }
    u8 GetState() const override { return m_bState; }
    u8 GetCheckState() const override { return m_bCheckState; }
    void SetCheckState(u8 state) override { m_bCheckState = state; }
    std::unique_ptr<IDataRunList> CreateDataRunList() const override;
    u32 GetValidFields() const override { return 0x1C7; }
    u8 GetMark() const override { return m_bMark; }
    int SetMark(int value) override;
    int Save(IRSData* stream) const override;
    u32 GetPropertiesType() const override { return PROPERTIES_RAW; }
    int Load(IRSData* stream) override;

    u16 m_wAttributes = 0;
    u8 m_bNameLength = 0;  // counts the NUL
    u8 m_bCheckState = 0;
    u8 m_bMark = 0;
    u8 m_bState = 0;
    u64 m_u64Size = 0;
    NameBuffer m_pszName;
    PackedDataRunsPtr m_pPackedRuns;
};

class CExt2FileProperties : public IFileProperties {
public:
    u32 GetNameLength() const override { return static_cast<u32>(m_strName.size()); }
    const char* GetName() const override { return m_strName.c_str(); }
    u64 GetSize() const override { return m_u64Size; }
    u16 GetAttributes() const override { return m_wAttributes; }
    void GetCreationTime(FILETIME* out) const override { *out = m_ftCreation; }
    void GetModificationTime(FILETIME* out) const override { *out = m_ftModification; }
    void GetAccessTime(FILETIME* out) const override { *out = m_ftAccess; }
    u8 GetState() const override { return m_bState; }
    u8 GetCheckState() const override { return m_bCheckState; }
    void SetCheckState(u8 state) override { m_bCheckState = state; }
    std::unique_ptr<IDataRunList> CreateDataRunList() const override;
    u32 GetValidFields() const override { return 0xFF; }
    u8 GetMark() const override { return m_bMark; }
    int SetMark(int value) override;
    int Save(IRSData* stream) const override;
    u32 GetPropertiesType() const override { return PROPERTIES_EXT2; }
    int Load(IRSData* stream) override;

    // The names of a directory's entries by inode, kept while the EXT2 tree is built; not saved.
    void SetChildName(u32 inode, const std::string& name);
    // The name, or an empty text when unknown.
    std::string GetChildName(u32 inode) const;

    std::string m_strName;  // at most 65,535 bytes, the saved length is a u16
    u64 m_u64Size = 0;
    FILETIME m_ftCreation = 0;
    FILETIME m_ftModification = 0;
    FILETIME m_ftAccess = 0;
    PackedDataRunsPtr m_pPackedRuns;
    std::unique_ptr<std::unordered_map<u32, std::string>> m_pChildNames;
    u16 m_wAttributes = 0;
    u8 m_bState = 0;
    u8 m_bCheckState = 0;
    u8 m_bMark = 0;  // 0 or 1
};

// A plain record for nodes the user interface makes (virtual roots). Not saved.
class CMyFileProperties : public IFileProperties {
public:
    u32 GetNameLength() const override { return m_dwNameLength; }
    const char* GetName() const override { return m_szName; }
    u64 GetSize() const override { return m_u64Size; }
    u16 GetAttributes() const override { return m_wAttributes; }
    void GetCreationTime(FILETIME* out) const override { *out = m_ftCreation; }
    void GetModificationTime(FILETIME* out) const override { *out = m_ftModification; }
    void GetAccessTime(FILETIME* out) const override { *out = m_ftAccess; }
    u8 GetState() const override { return static_cast<u8>(m_wState); }
    u8 GetCheckState() const override { return m_bCheckState; }
    void SetCheckState(u8 state) override { m_bCheckState = state; }
    std::unique_ptr<IDataRunList> CreateDataRunList() const override { return nullptr; }
    u32 GetValidFields() const override { return m_dwValidFields; }
    u8 GetMark() const override { return static_cast<u8>(m_dwMark); }
    int SetMark(int value) override;
    int Save(IRSData*) const override { return 0; }
    u32 GetPropertiesType() const override { return PROPERTIES_MY; }
    int Load(IRSData*) override { return 0; }

    // Copies at most 259 bytes (cut at a character boundary) and NUL-terminates.
    void SetName(const char* name);

    char m_szName[260] = {};
    u32 m_dwNameLength = 0;
    u64 m_u64Size = 0;
    u16 m_wAttributes = 0;
    FILETIME m_ftCreation = 0;
    FILETIME m_ftModification = 0;
    FILETIME m_ftAccess = 0;
    u16 m_wState = 0;
    u8 m_bCheckState = 0;
    u32 m_dwMark = 0;
    u32 m_dwValidFields = 0;
};

// Each returns a zeroed object: no name, no runs, times 0, state 0, check 0.
CNTFSFileProperties* CreateNTFSFileProperties();
CFATFileProperties* CreateFATFileProperties();
CExt2FileProperties* CreateExt2FileProperties();
CRAWFileProperties* CreateRAWFileProperties();
CMyFileProperties* CreateMyFileProperties();

// For NTFS and FAT properties: replaces the name by a copy (the length is the text's length).
// Other kinds are left alone.
void SetPropertiesName(const char* name, IFileProperties* properties);

// Converts an FAT directory-entry date and time into the creation or modification time; an
// impossible date or time gives 0. (Date first, then the properties, then the time.)
void SetFatCreationTime(u16 date, CFATFileProperties* properties, u16 time);
void SetFatModificationTime(u16 date, CFATFileProperties* properties, u16 time);

// Replaces the name; the length byte counts the NUL, so names are cut to 254 bytes (at a character
// boundary).
void SetRawFileName(const char* name, CRAWFileProperties* properties);

// Sets the size and one run of ceil(size / 512) sectors from the start sector (a RAW list). Virtual
// folders use start -1 and size 0, which gives one hole of 0 sectors.
void SetRawFileExtent(i64 startSector, u64 size, CRAWFileProperties* properties);

// Replaces the packed runs by the packed form of list and deletes the list.
void SetExt2DataRuns(IDataRunList* list, CExt2FileProperties* properties);
