/*
 * Adapts the NTFS attribute reader to two calls that answer true or false, or makes both fail when
 * its header is absent at build time.
 */
#include "filesystems/RecoveryNtfsData.h"

#if __has_include("filesystems/ntfs/NtfsAttributeReader.h")
#include "filesystems/ntfs/NtfsAttributeReader.h"

bool ReadResidentData(IStorageDevice* device, CFileNode* node, u8* buffer, u64* length) {
    return ReadNtfsAttributeData(device, node, length, buffer) != 0;
}

bool ReadEncryptedKeyStream(IStorageDevice* device, CFileNode* node, u8* buffer, u64* length) {
    return ReadNtfsEfsStream(buffer, node, device, length) != 0;
}
#else
// These stubs leave buffer and length untouched.
bool ReadResidentData(IStorageDevice*, CFileNode*, u8*, u64*) { return false; }
bool ReadEncryptedKeyStream(IStorageDevice*, CFileNode*, u8*, u64*) { return false; }
#endif
