// NTFS index buffers ("INDX"), the $INDEX_ROOT of a folder and log-file pages ("RCRD"), as the
// searchers use them to recognise folders and the log.
#pragma once

#include "platform/Types.h"

bool HasIndxSignature(const u8* buffer);
// "INDX"; allocated size within the buffer and at least the used size; entries inside it; an
// update-sequence count that matches the allocated size; the array offset 40..256.
bool CheckIndxHeader(const u8* buffer, u32 length);
// Header check, fix-ups verified, and every entry naming the first entry's parent. The buffer is
// handed back as it came in.
bool IsCleanIndxBuffer(u8* buffer, u32 length);
u64 GetIndxBufferLsn(const u8* buffer);
// Low 32 bits of the first entry's parent reference (0 when the buffer has no room for it).
u32 GetIndxFirstEntryParent(const u8* buffer, u32 length);
bool CheckIndxEntriesParent(const u8* buffer, u32 length);
// Entry with a $FILE_NAME key: allocated size at least the real size.
bool IsFileNameSizeValid(const u8* entry);
// The 48-bit parent reference that every entry of a resident $INDEX_ROOT names, or -1.
i64 GetIndexRootParentReference(const u8* attribute);

bool HasRcrdSignature(const u8* page);
// A log page is 8 sectors protected by 9 update-sequence words at offset 40.
bool VerifyRcrdUpdateSequence(const u8* page, u32 length);
bool IsValidRcrdPage(const u8* page, u32 length);
