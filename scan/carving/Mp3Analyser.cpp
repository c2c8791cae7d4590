// MP3: an ID3 version 2 tag, MPEG audio frames, and an optional 128-byte ID3 version 1 block
// ("TAG") at the end. Frame lengths follow the MPEG audio standards (MPEG-1 and MPEG-2, with the
// common MPEG-2.5 extension for the low sample rates), layers I to III.
#include <cstring>

#include "scan/carving/MediaAnalysers.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawTypeTable.h"

namespace {

// Kilobits per second by [MPEG-1 or not][layer I, II, III][bitrate index]; indices 0 ("free")
// and 15 are not frame headers.
const u16 kBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};

// Hertz by version bits (00 MPEG-2.5, 01 reserved, 10 MPEG-2, 11 MPEG-1) and sample-rate index.
const u32 kSampleRates[4][3] = {
    {11025, 12000, 8000},
    {0, 0, 0},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
};

constexpr u32 kTagPaddingLimit = 512;

}  // namespace

u32 MpegAudioFrameLength(u32 header) {
    if (header <= 0xFFDFFFFFu) return 0;  // the 11 sync bits
    const u32 version = (header >> 19) & 3;
    const u32 layerBits = (header >> 17) & 3;
    const u32 bitrateIndex = (header >> 12) & 15;
    const u32 rateIndex = (header >> 10) & 3;
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
    const u32 layer = 4 - layerBits;  // 1, 2 or 3
    const bool mpeg1 = version == 3;
    const u32 bitrate = kBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex] * 1000u;
    const u32 rate = kSampleRates[version][rateIndex];
    const u32 padding = (header >> 9) & 1;
    if (layer == 1) return (12 * bitrate / rate + padding) * 4;
    if (layer == 3 && !mpeg1) return 72 * bitrate / rate + padding;
    return 144 * bitrate / rate + padding;
}

void FileMP3Analyser::GetFirstBytes(std::bitset<256>& out) const { out.set('I'); }

int FileMP3Analyser::CheckHeader(const u8* sector, CRawFileInfo* record) {
    if (std::memcmp(sector, "ID3", 3) != 0) return 0;
    record->m_dwTypeId = RawTypeId("MP3");
    return 1;
}

int FileMP3Analyser::ComputeLength(CRawFileInfo* record, IStorageDevice* device) {
    RawSectorWindow window(device, record->m_u64StartSector);
    const u8* tag = window.Lookup(0, 10);
    if (tag == nullptr) return 0;
    // Tags of versions 2.2, 2.3 and 2.4 share the header and its size field.
    const u8 version = tag[3];
    if ((version != 2 && version != 3 && version != 4) || tag[4] != 0) return 0;
    u64 tagSize = 0;
    for (int i = 6; i < 10; ++i) {
        if (tag[i] >= 0x80) return 0;
        tagSize = (tagSize << 7) | tag[i];
    }
    u64 position = tagSize + 10;
    if (version == 4 && (tag[5] & 0x10) != 0) position += 10;  // a footer repeats the header

    for (u32 skipped = 0; skipped < kTagPaddingLimit; ++skipped, ++position) {
        const u8* p = window.Lookup(position);
        if (p == nullptr) return 0;
        if (*p != 0) break;
    }

    const u64 maximum = MaxCarvedSize();
    const u8* p = window.Lookup(position, 4);
    u32 frame = p != nullptr ? MpegAudioFrameLength(LoadBE32(p)) : 0;
    while (frame != 0) {
        position += frame;
        if (position > maximum) break;
        // The frames end where no header follows, even one byte on; also where the device ends,
        // so that a file filling the device to its last byte keeps its length.
        p = window.Lookup(position, 4);
        frame = p != nullptr ? MpegAudioFrameLength(LoadBE32(p)) : 0;
        if (frame == 0 && p != nullptr) {
            p = window.Lookup(position + 1, 4);
            frame = p != nullptr ? MpegAudioFrameLength(LoadBE32(p)) : 0;
            if (frame != 0) position += 1;
        }
    }

    u64 length = position;
    for (u64 shift = 0; shift < 3; ++shift) {
        const u8* t = window.Lookup(position + shift, 3);
        if (t != nullptr && std::memcmp(t, "TAG", 3) == 0) {
            length = position + shift + 128;
            break;
        }
    }
    record->m_u64Length = length;
    return 1;
}
