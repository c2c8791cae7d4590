// The contents of two system files that every NTFS volume of today carries unchanged: the attribute
// definitions ($AttrDef) and the uppercase table ($UpCase). The searcher recognises their sectors
// on a disk; both images are made by this program's own code.
#pragma once

#include "platform/Types.h"

// The first 2560 bytes (five sectors) of the standard $AttrDef: 15 definitions of 160 bytes, from
// $STANDARD_INFORMATION to $LOGGED_UTILITY_STREAM, then a zero entry.
constexpr u32 kNtfsAttrDefImageSize = 2560;
const u8* StandardAttrDefImage();

// The 131,072 bytes (256 sectors) of the standard $UpCase table: one little-endian u16 per code
// point of the Basic Multilingual Plane.
constexpr u32 kNtfsUpcaseImageSize = 131072;
const u8* StandardUpcaseImage();
// The uppercase of one code point as the table gives it.
u16 StandardUpcase(u16 c);
