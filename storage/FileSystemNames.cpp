/*
 * Stateless lookups that turn a numeric file-system kind into its display name and an MBR
 * partition type byte into a kind; a value outside the tables gives UNKNOWN or FS_NONE, not an
 * error.
 */
#include "storage/FileSystemNames.h"

#include <cstring>

const char* FileSystemNameText(u32 type) {
    switch (type) {
        case FS_FAT12: return "FAT12";
        case FS_FAT16: return "FAT16";
        case FS_FAT32: return "FAT32";
        case FS_NTFS: return "NTFS";
        case FS_EXT2: return "EXT2";
        case FS_EXT3: return "EXT3";
        // FS_RAW and FS_NONE end up here as well.
        default: return "UNKNOWN";
    }
}

void GetFileSystemName(u32 type, char* out) {
    if (out) std::strcpy(out, FileSystemNameText(type));
}

FileSystemType MbrTypeToFileSystem(u8 t) {
    switch (t) {
        case 0x01: case 0x11:
            return FS_FAT12;
        case 0x04: case 0x06: case 0x0E: case 0x14: case 0x16: case 0x1E:
            return FS_FAT16;
        case 0x0B: case 0x0C: case 0x1B:
            return FS_FAT32;
        case 0x07: case 0x17:
            return FS_NTFS;
        // Type 0x83 is shared by ext2 and ext3, so the byte alone cannot yield FS_EXT3.
        case 0x82: case 0x83: case 0x85: case 0x8E: case 0x92: case 0x93:
            return FS_EXT2;
        default:
            return FS_NONE;
    }
}
