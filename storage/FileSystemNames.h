// Names of the file-system kinds, and the kind an MBR partition type suggests.
#pragma once

#include "storage/FileSystemType.h"

// "FAT12", "FAT16", "FAT32", "NTFS", "EXT2", "EXT3", any other value "UNKNOWN"; the caller's
// buffer must hold 8 bytes.
void GetFileSystemName(u32 type, char* out);
const char* FileSystemNameText(u32 type);
FileSystemType MbrTypeToFileSystem(u8 partitionType);
