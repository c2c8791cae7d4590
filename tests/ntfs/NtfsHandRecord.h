// FILE records built by hand for the cases no tool makes: records of chosen attributes with the
// update sequence applied, and an in-memory device to place them on.
#pragma once

#include <string>
#include <vector>

#include "filesystems/ntfs/NtfsFileRecord.h"
#include "storage/StorageDevice.h"

namespace ntfs_test {

// A record of the given length: header, attributes after the update-sequence array (from 56 with
// the usual 3 words), end marker, fix-ups applied.
inline std::vector<u8> HandRecord(const std::vector<std::vector<u8>>& attributes, bool endMarker = true,
                                  u32 length = 1024, u16 usaCount = 3) {
    std::vector<u8> r(length, 0);
    std::memcpy(r.data(), "FILE", 4);
    StoreLE16(r.data() + 4, 48);
    // The count includes the sequence number itself: 3 words are that number and one saved word
    // for each of the two sectors of a 1024-byte record.
    StoreLE16(r.data() + 6, usaCount);
    // Rounded up to a multiple of 8: 3 words end at 54, which gives 56; 17 words end at 82, which
    // gives 88.
    const u16 first = static_cast<u16>((48 + 2 * usaCount + 7) & ~7);  // after the update-sequence array
    StoreLE16(r.data() + 20, first);
    StoreLE16(r.data() + 22, 1);
    // The sequence number has to be in place before the fix-ups are applied, since it is the value
    // that goes to the sector ends.
    StoreLE16(r.data() + 48, 0x1234);
    size_t off = first;
    for (const auto& a : attributes) {
        // An attribute that does not fit is left out without an error, and so are those after it.
        // With 1000 bytes of content one takes 1024 bytes, too many for a default record.
        if (off + a.size() > r.size()) break;
        std::memcpy(r.data() + off, a.data(), a.size());
        off += a.size();
    }
    if (endMarker && off + 4 <= r.size()) StoreLE32(r.data() + off, 0xFFFFFFFF);
    // This comes last: a later write over the final two bytes of a sector would destroy the fix-up
    // there.
    ApplyUpdateSequence(r.data(), length);
    return r;
}

inline std::vector<u8> ResidentAttr(u32 type, const std::vector<u8>& content) {
    // A 24-byte header and the content, padded to 8 bytes: 300 bytes of content make an attribute
    // of 328. The exact 300 goes to offset 16, so readers do not take the padding for data.
    std::vector<u8> a((24 + content.size() + 7) & ~size_t{7}, 0);
    StoreLE32(a.data(), type);
    StoreLE32(a.data() + 4, static_cast<u32>(a.size()));
    StoreLE32(a.data() + 16, static_cast<u32>(content.size()));
    StoreLE16(a.data() + 20, 24);
    std::copy(content.begin(), content.end(), a.begin() + 24);
    return a;
}

inline std::vector<u8> FileNameAttr(const std::u16string& name, u64 parent, u8 ns = 1, u32 flags = 0) {
    std::vector<u8> c(66 + 2 * name.size(), 0);
    // The low 48 bits are the parent's record number and the top 16 its sequence number. A plain
    // 5, the root folder, leaves the sequence number 0.
    StoreLE64(c.data(), parent);
    StoreLE32(c.data() + 56, flags);
    // The length is counted in UTF-16 units and held in one byte, so a name may have at most 255.
    c[64] = static_cast<u8>(name.size());
    c[65] = ns;
    for (size_t i = 0; i < name.size(); ++i) StoreLE16(c.data() + 66 + 2 * i, name[i]);
    return ResidentAttr(kNtfsAttrFileName, c);
}

inline std::vector<u8> NonResidentAttr(u32 type, const std::vector<u8>& pairs, u64 realSize, u64 lastVcn,
                                       u16 flags = 0) {
    std::vector<u8> a((64 + pairs.size() + 7) & ~size_t{7}, 0);
    StoreLE32(a.data(), type);
    StoreLE32(a.data() + 4, static_cast<u32>(a.size()));
    a[8] = 1;
    StoreLE16(a.data() + 12, flags);
    // The last cluster number is inclusive and the first stays 0. For 20000 bytes in 5 clusters,
    // lastVcn is 4 and the allocated size below is 20480; clusters of 4096 bytes are assumed.
    StoreLE64(a.data() + 24, lastVcn);
    StoreLE16(a.data() + 32, 64);
    StoreLE64(a.data() + 40, (lastVcn + 1) * 4096);
    StoreLE64(a.data() + 48, realSize);
    // The initialized size equals the real size, so no part of the data counts as unwritten.
    StoreLE64(a.data() + 56, realSize);
    std::copy(pairs.begin(), pairs.end(), a.begin() + 64);
    return a;
}

inline std::vector<u8> Filler(u32 len) {
    std::vector<u8> a(len, 0);
    StoreLE32(a.data(), 0x40);
    StoreLE32(a.data() + 4, len);
    StoreLE16(a.data() + 20, 24);
    return a;
}

// A device over bytes in memory; sectors listed as bad fail to read.
class MemDevice : public IStorageDevice {
public:
    explicit MemDevice(u64 sectors) : m_bytes(sectors * kSectorSize, 0) {}
    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        // Comparing with the sectors left after first avoids the sum first + count, which could
        // wrap. A range that is partly outside fails as a whole.
        if (first > GetSectorCount() || count > GetSectorCount() - first) return FALSE;
        for (u64 b : bad) {
            // One bad sector fails the entire request and leaves the buffer untouched, so a caller
            // that wants the good sectors around it has to ask for them separately.
            if (b >= first && b < first + count) return FALSE;
        }
        std::memcpy(buffer, m_bytes.data() + first * kSectorSize, count * kSectorSize);
        return TRUE;
    }
    u64 GetSectorCount() override { return m_bytes.size() / kSectorSize; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }
    // The bytes have to lie inside the device, as no bounds are checked. The bad list does not
    // matter here; it affects reads only.
    void Put(u64 byteOffset, const std::vector<u8>& bytes) {
        std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(byteOffset));
    }
    std::vector<u64> bad;

private:
    std::vector<u8> m_bytes;
};

}  // namespace ntfs_test
