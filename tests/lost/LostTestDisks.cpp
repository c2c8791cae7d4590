/*
 * Test disks come from two sources here. The image builders check their tools, then join string
 * fragments into one shell command whose steps are chained with &&, so the first failing step
 * fails the whole build. The sparse disk lives in memory instead, as a map from sector number to
 * contents in which an absent key means zeros.
 */
#include "tests/lost/LostTestDisks.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "tests/support/DiscoveryImages.h"

namespace {

// Stops at the first missing tool, so *why names just that one; it stays untouched when all are
// present.
bool Need(std::initializer_list<const char*> tools, std::string* why) {
    for (const char* t : tools) {
        if (!HaveTool(t)) {
            *why = std::string(t) + " is not installed";
            return false;
        }
    }
    return true;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }
std::string Num(u64 v) { return std::to_string(v); }

// Writes an NTFS volume made in a file of its own into the disk at start.
std::string NtfsInto(const std::string& disk, u64 start, u64 partitionSectors, const char* label) {
    // The volume is formatted in a scratch file beside the disk, then copied to its start sector;
    // conv=notrunc keeps dd from cutting off the disk after it. The label goes into the command
    // unquoted, so it must be a plain word.
    const std::string part = disk + ".ntfs";
    return "rm -f " + Quote(part) + " && truncate -s " + Num(partitionSectors * 512) + " " + Quote(part) +
           " && mkntfs -F -Q -q -s 512 -c 4096 -L " + label + " -p " + Num(start) + " -H 255 -S 63 " + Quote(part) +
           " && dd if=" + Quote(part) + " of=" + Quote(disk) + " bs=512 seek=" + Num(start) +
           " conv=notrunc status=none && rm -f " + Quote(part);
}

// Zeroes bytes [offset, offset + count) of the file.
std::string ZeroBytes(const std::string& file, u64 offset, u64 count) {
    // With bs=1, seek and count are in bytes, not sectors.
    return "dd if=/dev/zero of=" + Quote(file) + " bs=1 seek=" + Num(offset) + " count=" + Num(count) +
           " conv=notrunc status=none";
}

}  // namespace

bool MakeLostDiskImage(const std::string& path, LostTable table, std::string* why) {
    if (!Need({"sfdisk", "mkfs.vfat", "mkntfs", "dd", "truncate"}, why)) return false;
    // The whole table is bytes 446..509; the second entry alone is 462..477.
    const std::string wipe =
        table == LostTable::kWiped ? ZeroBytes(path, 446, 64) : ZeroBytes(path, 462, 16);
    // The wipe has to come last, since sfdisk writes the very entries it clears. mkfs.vfat takes
    // its size in 1024-byte blocks, hence half the sectors: 80256 / 2 = 40128.
    const std::string cmd =
        "rm -f " + Quote(path) + " && truncate -s " + Num(kLostDiskSectors * 512) + " " + Quote(path) +
        " && printf 'label: dos\\nstart=" + Num(kLostFatStart) + ",size=" + Num(kLostFatSectors) +
        ",type=c\\nstart=" + Num(kLostNtfsStart) + ",size=" + Num(kLostNtfsPartitionSectors) +
        ",type=7\\n' | sfdisk -q " + Quote(path) + " && mkfs.vfat -F 32 -s 1 -n LOSTFAT -i 12345678 --invariant --offset " +
        Num(kLostFatStart) + " " + Quote(path) + " " + Num(kLostFatSectors / 2) + " && " +
        NtfsInto(path, kLostNtfsStart, kLostNtfsPartitionSectors, "LOSTNTFS") + " && " + wipe;
    if (!RunQuiet(cmd)) {
        *why = "the lost-partition disk could not be built";
        return false;
    }
    return true;
}

bool MakeBackupAtProbedPositionImage(const std::string& path, std::string* why) {
    if (!Need({"mkntfs", "dd", "truncate"}, why)) return false;
    // Needs no wipe: truncate leaves sector 0 zeroed and no step writes a table.
    const std::string cmd = "rm -f " + Quote(path) + " && truncate -s " + Num(kBackupDiskSectors * 512) + " " +
                            Quote(path) + " && " + NtfsInto(path, 63, 16065 + 1, "BACKUP");
    if (!RunQuiet(cmd)) {
        *why = "the NTFS disk could not be built";
        return false;
    }
    return true;
}

std::vector<u8> ReadImageFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BOOL SparseDisk::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    // Subtracting avoids the wrap that firstSector + sectorCount could have; the first test keeps
    // the difference positive. On 10 sectors, reading 3 from 8 fails because 3 > 2.
    if (firstSector >= m_sectorCount || sectorCount > m_sectorCount - firstSector) return FALSE;
    u8* out = static_cast<u8*>(buffer);
    for (u64 i = 0; i < sectorCount; ++i) {
        auto it = m_sectors.find(firstSector + i);
        if (it == m_sectors.end())
            std::memset(out + i * kSectorSize, 0, kSectorSize);
        else
            std::memcpy(out + i * kSectorSize, it->second.data(), kSectorSize);
    }
    return TRUE;
}

void SparseDisk::Place(u64 first, const std::vector<u8>& bytes) {
    for (size_t off = 0; off < bytes.size(); off += kSectorSize) {
        std::vector<u8> sector(kSectorSize, 0);
        // A short tail is padded with zeros: 700 bytes fill one sector and 188 bytes of the next.
        std::memcpy(sector.data(), bytes.data() + off, std::min<size_t>(kSectorSize, bytes.size() - off));
        if (std::all_of(sector.begin(), sector.end(), [](u8 b) { return b == 0; })) {
            // Erasing matters when a zero sector is placed over one stored earlier, which would
            // otherwise still be read.
            m_sectors.erase(first + off / kSectorSize);
            continue;
        }
        m_sectors[first + off / kSectorSize] = std::move(sector);
    }
}
