// FILE records of the NTFS master file table: update-sequence fix-ups, validation, the attribute
// walk, the attributes the readers use, the system-file table and the volume label.
//
// Every function takes the record buffer and its length; nothing is read outside [record,
// record + length). Attribute walks stop at offset 1016 of the record (records are read as 1024
// bytes throughout) or at the end of the buffer, whichever comes first.
#pragma once

#include <string>

#include "platform/Types.h"

class IStorageDevice;
class CNTFSDBR;

// Attribute types.
enum : u32 {
    kNtfsAttrStandardInformation = 0x10,
    kNtfsAttrAttributeList = 0x20,
    kNtfsAttrFileName = 0x30,
    kNtfsAttrVolumeName = 0x60,
    kNtfsAttrData = 0x80,
    kNtfsAttrIndexRoot = 0x90,
    kNtfsAttrIndexAllocation = 0xA0,
    kNtfsAttrLoggedUtilityStream = 0x100,
    kNtfsAttrEnd = 0xFFFFFFFF,
};

// Attribute flags (u16 at 12).
enum : u16 { kNtfsAttrFlagCompressed = 0x0001, kNtfsAttrFlagEncrypted = 0x4000 };

// The attribute walk never goes past this offset of a record.
constexpr u32 kNtfsAttributeWalkEnd = 1016;
// The largest FILE record these readers take.
constexpr u32 kNtfsMaxRecordSize = 4096;

// Header fields.
bool CheckFileRecordHeader(const u8* record, u32 length);
// 1 when every protected sector ends in the sequence number (a count of 0 or 1 passes).
int VerifyUpdateSequence(const u8* record, u32 length);
// Puts the saved words back at the sector ends when the sequence verifies; else 0, unchanged.
int RemoveUpdateSequence(u8* record, u32 length);
// Saves each protected sector's last word into the array and writes the sequence number there.
void ApplyUpdateSequence(u8* record, u32 length);

// Header check, then the attributes judged with the fix-ups removed when they verify (as the
// record stands when they do not). The buffer is handed back exactly as it came in.
int IsValidFileRecord(u8* record, u32 length);
int CheckAttributes(const u8* record, u32 length);
int IsAttributeSane(const u8* attribute, u64 bytesLeft);
int IsValidFileNameAttribute(const u8* attribute, u64 bytesLeft);
bool IsValidFileNameChars(const u8* utf16Name, u32 chars);

// The n-th attribute (from 0) of the type, or null. Only attributes that lie wholly inside the
// buffer are returned.
const u8* FindAttribute(const u8* record, u32 length, u32 type, int n);
int CountAttributes(const u8* record, u32 length, u32 type);

bool IsExtensionFileRecord(const u8* record);
u64 GetFileRecordLsn(const u8* record);
bool HasXpFileRecordHeader(const u8* record);
// The record's own number from the longer header, or -1 without one.
i64 GetFileRecordNumber(const u8* record);
inline bool IsRecordInUse(const u8* record) { return (LoadLE16(record + 22) & 0x01) != 0; }
inline bool IsDirectoryRecord(const u8* record) { return (LoadLE16(record + 22) & 0x02) != 0; }

// Attribute header accessors (the attribute is known to lie inside its record).
inline u32 AttrType(const u8* a) { return LoadLE32(a); }
inline u32 AttrLength(const u8* a) { return LoadLE32(a + 4); }
inline bool AttrIsNonResident(const u8* a) { return a[8] != 0; }
inline u8 AttrNameLength(const u8* a) { return a[9]; }
inline u16 AttrFlags(const u8* a) { return LoadLE16(a + 12); }
inline u64 AttrFirstVcn(const u8* a) { return LoadLE64(a + 16); }
inline u64 AttrLastVcn(const u8* a) { return LoadLE64(a + 24); }
inline u16 AttrPairsOffset(const u8* a) { return LoadLE16(a + 32); }
inline u64 AttrAllocatedSize(const u8* a) { return LoadLE64(a + 40); }
inline u64 AttrRealSize(const u8* a) { return LoadLE64(a + 48); }
inline u64 AttrInitializedSize(const u8* a) { return LoadLE64(a + 56); }
// Content of a resident attribute that lies inside the attribute's length; null otherwise.
const u8* ResidentContent(const u8* attribute, u32* contentLength);
// The mapping pairs of a non-resident attribute and their byte count; null when malformed.
const u8* MappingPairs(const u8* attribute, u32* pairsLength);

// $FILE_NAME as the readers use it.
struct NtfsFileName {
    u64 parent = 0;      // 48-bit record number
    u16 parentSeq = 0;
    u64 creation = 0, modification = 0, mftChange = 0, access = 0;
    u64 allocatedSize = 0, realSize = 0;
    u32 flags = 0;       // 0x10000000 marks a directory
    u8 nameLength = 0;   // characters
    u8 nameSpace = 0;    // 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS; taken as at most 4
    const u8* name = nullptr;  // UTF-16LE, nameLength characters
};
bool ReadFileName(const u8* attribute, NtfsFileName* out);

struct NtfsStandardInfo {
    u64 creation = 0, modification = 0, mftChange = 0, access = 0;
    u32 attributes = 0;  // 0x02 hidden, 0x04 system
};
bool ReadStandardInformation(const u8* attribute, NtfsStandardInfo* out);

// UTF-16LE to UTF-8: an unpaired surrogate becomes "_", a 0 character ends the text.
std::string Utf16LeToUtf8(const u8* text, u32 chars);

// System records.
i64 GetSystemFileNumber(const u8* record, u32 length);
int IsSystemFileRecord(const u8* record, u32 length, const char* name);
int IsMftFileRecord(const u8* record, u32 length);
int IsMftMirrFileRecord(const u8* record, u32 length);
int IsBitmapFileRecord(const u8* record, u32 length);
int IsHiddenSystemFileRecord(const u8* record, u32 length);
// Buffer tests: the buffer is checked and judged on a private copy with the fix-ups removed.
// Buffers shorter than 1024 bytes never count.
int IsSystemRecordBuffer(const u8* buffer, u32 length, const char* name);
int IsVolumeRecordBuffer(const u8* buffer, u32 length);
int IsMftRecordBuffer(const u8* buffer, u32 length);
int IsMftMirrRecordBuffer(const u8* buffer, u32 length);
int IsLogFileRecordBuffer(const u8* buffer, u32 length);
int IsAttrDefRecordBuffer(const u8* buffer, u32 length);
int IsUpCaseRecordBuffer(const u8* buffer, u32 length);
int IsHiddenSystemRecordBuffer(const u8* buffer, u32 length);
int IsIndexedFolderRecord(const u8* record, u32 length);

// The $VOLUME_NAME of the hidden system record "$Volume" (judged as a 1024-byte record) as UTF-8
// into at most 80 bytes of out, cut at a character boundary and not terminated (the caller passes
// a zeroed buffer). 1 when a label was found.
int ReadVolumeNameAttribute(const u8* record, char* out);
// Reads the $Volume record (record 3) of the volume through its boot sector.
int ReadNtfsVolumeLabel(IStorageDevice* device, u64 volumeStart, const CNTFSDBR& dbr, char* out);

// A FILE record buffer with its fix-ups removed while it is attached.
class CNTFSFileRecord {
public:
    CNTFSFileRecord(u8* buffer, u32 length, bool copy);
    ~CNTFSFileRecord();
    CNTFSFileRecord(const CNTFSFileRecord&) = delete;
    CNTFSFileRecord& operator=(const CNTFSFileRecord&) = delete;

    bool IsValid() const { return m_record != nullptr; }
    const u8* GetRecord() const { return m_record; }
    u32 GetLength() const { return m_length; }
    const u8* FindAttribute(u32 type, int n) const;
    bool IsExtensionRecord() const;
    u64 GetLsn() const;

private:
    u8* m_record = nullptr;
    u32 m_length = 0;
    bool m_owns = false;
    bool m_fixupsRemoved = false;
};
