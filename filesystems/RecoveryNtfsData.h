// What the recovery writer reads from a file's FILE record rather than from its data runs: the
// resident content of a small file's unnamed $DATA, and the $EFS key stream of an encrypted file.
#pragma once

#include "platform/Types.h"

class CFileNode;
class IStorageDevice;

// Copies the resident unnamed $DATA (at most 4096 bytes) into buffer; false when there is none.
bool ReadResidentData(IStorageDevice* device, CFileNode* node, u8* buffer, u64* length);

// Copies the $EFS key stream (at most 64 KiB) into buffer; false when it cannot be read.
bool ReadEncryptedKeyStream(IStorageDevice* device, CFileNode* node, u8* buffer, u64* length);
