// Reads back what a file's data runs cannot give: the resident content of a small file's unnamed
// $DATA and the $EFS key stream ($LOGGED_UTILITY_STREAM) of an encrypted file. The FILE record is
// found again through the sector and extension records kept on the file's properties.
#pragma once

#include <memory>

#include "platform/Types.h"

class CFileNode;
class CNTFSFileRecordSet;
class IStorageDevice;

constexpr u32 kNtfsResidentDataCapacity = 4096;
constexpr u32 kNtfsEfsStreamCapacity = 65536;

// The resident unnamed $DATA content into buffer (which holds kNtfsResidentDataCapacity bytes).
// 0 for a root, a directory, other properties, an unreadable or invalid FILE record, a missing or
// non-resident $DATA or a content larger than the buffer.
int ReadNtfsAttributeData(IStorageDevice* device, CFileNode* node, u64* length, u8* buffer);

// The $LOGGED_UTILITY_STREAM content into buffer (which holds kNtfsEfsStreamCapacity bytes). The
// stream must be read whole and state its own size in its first bytes, else 0.
int ReadNtfsEfsStream(u8* buffer, CFileNode* node, IStorageDevice* device, u64* length);

// The file's FILE record set over a buffer that the set owns, or null.
std::unique_ptr<CNTFSFileRecordSet> OpenFileRecordSet(CFileNode* node, IStorageDevice* device);
const u8* FindUnnamedData(CNTFSFileRecordSet& set);
// An attribute's content into buffer (kNtfsEfsStreamCapacity bytes). 0 when the content does not
// fit, the runs do not parse, or any byte of the length passed out could not be read.
int ReadAttributeContent(const u8* attribute, u64* length, u8* buffer, u64 volumeStart,
                         u32 sectorsPerCluster, IStorageDevice* device);
int CopyResidentContent(const u8* attribute, u8* buffer, u32 capacity, u64* length);
