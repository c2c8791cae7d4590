// Reads the input as a sector device and drives the partition window, the cache window and the
// ring with operations decoded from it, checking every successful read against the device itself.
// Sector 0 also goes through the geometry guess a disk's partition table feeds.
//
// Input: byte 0 = number of 6-byte operations that follow; the rest is the device (a partial
// last sector is padded with zeros). A sector whose first byte is 0xBD cannot be read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/BlockDevice.h"
#include "storage/BasicPartitionDevice.h"
#include "storage/BufferStorageDevice.h"
#include "storage/MemoryDevice.h"
#include "storage/StorageDeviceWithCache.h"

namespace {

constexpr u8 kBadSector = 0xBD;
constexpr u64 kMaxSectors = 64;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Sectors [first, first + n) clamped to the device, all readable: what a good read must return.
bool MatchesDevice(MemoryDevice& base, u64 deviceCount, u64 baseFirst, const u8* got, u64 n) {
    for (u64 i = 0; i < n && baseFirst + i < deviceCount; ++i) {
        if (std::memcmp(got + i * kSectorSize, base.Sector(baseFirst + i), kSectorSize) != 0) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t ops = data[0];
    if (size < 1 + 6 * ops) return 0;
    std::vector<u8> bytes(data + 1 + 6 * ops, data + size);
    bytes.resize((bytes.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
    if (bytes.size() / kSectorSize > kMaxSectors) bytes.resize(kMaxSectors * kSectorSize);
    MemoryDevice base(std::move(bytes));
    const u64 count = base.GetSectorCount();
    for (u64 s = 0; s < count; ++s) {
        if (base.Sector(s)[0] == kBadSector) base.SetFailingSector(s);
    }
    if (count > 0) {
        // Sector 0 is also what a disk's geometry is read from.
        const DriveGeometry g = BuildGeometry(count, base.Sector(0), false);
        Check(g.TracksPerCylinder >= 1 && g.TracksPerCylinder <= 255 && g.SectorsPerTrack >= 1 &&
              g.SectorsPerTrack <= 63 && g.Cylinders * g.TracksPerCylinder * g.SectorsPerTrack <= count);
    }

    std::unique_ptr<CBasicPartitionDevice> window(new CBasicPartitionDevice(&base, 0, count));
    CStorageDeviceWithCache cache(&base);
    cache.SetWindowSize(4);
    CBufferStorageDevice ring;
    std::vector<u64> appended;  // the base sector of every sector appended to the ring, in order
    u32 ringChunk = 0;
    u64 ringFirst = 0;
    std::vector<u8> buffer(64 * kSectorSize);

    for (size_t i = 0; i < ops; ++i) {
        const u8* op = data + 1 + 6 * i;
        const u8 kind = op[0] % 8;
        const u64 a = LoadLE16(op + 1);
        const u64 b = LoadLE16(op + 3);
        const u8 c = op[5];
        switch (kind) {
            case 0:
                window.reset(new CBasicPartitionDevice(&base, a % (count + 4), b % (count + 8)));
                break;
            case 1: {
                const u64 first = a % (window->GetSectorCount() + 4), n = b % 64;
                const u64 start = window->GetStartSector();
                if (window->ReadSectors(buffer.data(), first, n)) {
                    const u64 inside = n > window->GetSectorCount() - first ? window->GetSectorCount() - first : n;
                    Check(MatchesDevice(base, count, start + first, buffer.data(), inside));
                    for (u64 z = inside * kSectorSize; z < n * kSectorSize; ++z) Check(buffer[z] == 0);
                }
                break;
            }
            case 2:
                cache.SetWindowSize(c % 16);
                break;
            case 3:
                cache.LoadWindow(static_cast<u32>(a % 64));
                break;
            case 4: {
                const u64 first = a % (count + 4), n = b % 64;
                const BOOL ok = cache.ReadSectors(buffer.data(), first, n);
                std::vector<u8> direct(64 * kSectorSize);
                const BOOL expected = base.ReadSectors(direct.data(), first, n);
                Check(!ok || expected);  // the cache never succeeds where the device fails
                if (ok) Check(MatchesDevice(base, count, first, buffer.data(), n));
                break;
            }
            case 5:
                ringChunk = 1 + c % 4;
                ringFirst = a;
                ring.Init(ringFirst, ringChunk, 1 + b % 8);
                appended.clear();
                break;
            case 6: {
                if (ringChunk == 0 || count < ringChunk) break;
                const u64 from = a % (count - ringChunk + 1);
                std::vector<u8> chunk(ringChunk * kSectorSize);
                std::memcpy(chunk.data(), base.Sector(from), chunk.size());
                ring.AppendChunk(chunk.data());
                for (u32 s = 0; s < ringChunk; ++s) appended.push_back(from + s);
                break;
            }
            case 7: {
                const u64 first = ringFirst + a % 64, n = b % 64;
                if (!ring.ReadSectors(buffer.data(), first, n)) break;
                // Ring sector ringFirst + k is the k-th sector ever appended.
                for (u64 k = 0; k < n; ++k) {
                    const u64 index = first - ringFirst + k;
                    Check(index < appended.size());
                    Check(std::memcmp(buffer.data() + k * kSectorSize, base.Sector(appended[index]), kSectorSize) == 0);
                }
                break;
            }
        }
    }
    return 0;
}
