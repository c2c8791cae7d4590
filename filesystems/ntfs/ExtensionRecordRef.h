// One extension FILE record named by a file's $ATTRIBUTE_LIST. Stored with the file's properties
// (16 bytes in the saved layout: sector, then MFT reference).
#pragma once

#include "platform/Types.h"

struct ExtensionRecordRef {
    i64 sector = -1;        // sector of the extension record; -1 until resolved
    i64 mftReference = 0;   // 48-bit MFT record number from the attribute list
};
