// Disks for the lost-partition tests: images made by sfdisk, mkfs.vfat and mkntfs whose
// partition table is then wiped in part or whole, a sparse disk in memory that can be as large
// as a real one, and a device that remembers which sectors were read.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "storage/StorageDevice.h"

// The layout of the lost-partition disk: nine cylinders of 255 x 63 sectors, a FAT32 volume
// "LOSTFAT" one track into cylinder 0 and an NTFS volume "LOSTNTFS" on the start of cylinder 6.
// NTFS keeps the copy of its boot sector in the partition's last sector, outside the volume's
// own count, so the volume is one sector shorter than its partition.
constexpr u64 kLostDiskSectors = 9 * 16065;
constexpr u64 kLostFatStart = 63;
constexpr u64 kLostFatSectors = 80256;
constexpr u64 kLostNtfsStart = 6 * 16065;
constexpr u64 kLostNtfsPartitionSectors = 2 * 16065;
constexpr u64 kLostNtfsSectors = kLostNtfsPartitionSectors - 1;

enum class LostTable { kWiped, kFatStillListed };

// Builds the disk at path; false with the reason in *why when a tool is missing or fails.
bool MakeLostDiskImage(const std::string& path, LostTable table, std::string* why);

// Two cylinders and a wiped table: an NTFS volume "BACKUP" at sector 63 whose partition is one
// cylinder and one sector long, so its boot-sector copy lies at 16065 + 63, a probed position.
constexpr u64 kBackupDiskSectors = 2 * 16065;
bool MakeBackupAtProbedPositionImage(const std::string& path, std::string* why);

// The whole file; empty when it cannot be read.
std::vector<u8> ReadImageFile(const std::string& path);

// A disk of any size in memory: only the sectors written hold anything, the rest read as zeros.
// Reads past the end fail; a read running over the end fails too.
class SparseDisk : public IStorageDevice {
public:
    explicit SparseDisk(u64 sectorCount) : m_sectorCount(sectorCount) {}
    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override;
    u64 GetSectorCount() override { return m_sectorCount; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }
    // Copies the bytes in from sector first on; zero sectors are not stored.
    void Place(u64 first, const std::vector<u8>& bytes);

private:
    u64 m_sectorCount;
    std::map<u64, std::vector<u8>> m_sectors;
};

// Reads through another device and keeps the first sector and length of every read. Only one
// thread reads through it at a time (the search's worker); the caller looks after the join.
class ReadRecordingDevice : public IStorageDevice {
public:
    explicit ReadRecordingDevice(IStorageDevice* inner) : m_inner(inner) {}
    BOOL ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) override {
        reads.push_back({firstSector, sectorCount});
        return m_inner->ReadSectors(buffer, firstSector, sectorCount);
    }
    u64 GetSectorCount() override { return m_inner->GetSectorCount(); }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }

    struct Read {
        u64 first;
        u64 count;
    };
    std::vector<Read> reads;

private:
    IStorageDevice* m_inner;
};
