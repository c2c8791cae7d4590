// The lost-partition search: a disk whose partition table no longer lists some of its partitions
// is searched for FAT and NTFS volumes without reading it whole. Disk tools of the CHS era put a
// partition on a cylinder boundary or one track (63 sectors) after it, so the search visits every
// cylinder start of the usual geometries (255 heads, and 240 heads when the disk reports them),
// reads the sector there and the sector 63 later, and asks each probe whether a file system
// starts there. Every hit is reported through IPartitionSearchCallback as a LostPartitionRecord
// carrying a partition window over the disk.
#pragma once

#include <vector>

#include "storage/FileSystemType.h"
#include "platform/Types.h"
#include "platform/WorkerEntry.h"
#include "storage/BasicPartitionDevice.h"
#include "storage/StorageDevice.h"

constexpr u32 kLostPartitionLabelSize = 100;

// One partition found by the search. The window device belongs to whoever holds the record once
// it has been reported; a copy of the record shares the pointer, so exactly one holder deletes it.
struct LostPartitionRecord {
    u64 firstSector = 0;
    u64 sectorCount = 0;
    u32 fileSystemType = FS_NONE;
    char label[kLostPartitionLabelSize] = {};  // zero-filled, always terminated
    CBasicPartitionDevice* device = nullptr;
};

// Deletes the window devices of the records and empties the list.
void FreeLostPartitions(std::vector<LostPartitionRecord>& records);

// Receives the progress and the hits of a search, on the worker thread.
class IPartitionSearchCallback {
public:
    virtual ~IPartitionSearchCallback() = default;
    virtual void PumpMessages() = 0;
    virtual void Tick() = 0;             // one position done
    virtual int IsCancelled() = 0;       // nonzero once the user confirmed Cancel
    virtual void SetStep(u64 step) = 0;
    virtual void StepIt() = 0;
    virtual void Begin(u64 first, u64 end) = 0;
    virtual void SetPos(u64 pos) = 0;
    virtual void SetInfo(int) {}
    // Copies the record; the window device passes to the callback's owner.
    virtual void AddFoundPartition(const LostPartitionRecord* record) = 0;
};

// A probe: says whether a partition of its kind starts at a sector of the disk.
class IPartitionFileSystemSearchController {
public:
    virtual ~IPartitionFileSystemSearchController() = default;
    virtual void SetDevice(IStorageDevice* disk) { m_disk = disk; }
    virtual void BeginSearch() {}
    virtual void EndSearch() {}
    // sector holds the 512 bytes read at lba. Nonzero with the record filled (and a new window
    // device in it) when a partition starts there; the record is left as it was otherwise.
    virtual int Probe(const u8* sector, u64 lba, LostPartitionRecord* record) = 0;

protected:
    IStorageDevice* m_disk = nullptr;
};

// A sequence of candidate sectors, one per cylinder of a geometry of 63 sectors per track.
class IPartitionSearchAlgorithm {
public:
    virtual ~IPartitionSearchAlgorithm() = default;
    virtual u64 GetStepCount() = 0;
    // Each call the next position's sector, from position 0.
    virtual u64 GetNextSector() = 0;
    virtual u32 GetKind() = 0;
};

enum : u32 { kSearchBy255Heads = 0, kSearchBy240Heads = 1 };

class CPartitionSearchAccordingToHeads : public IPartitionSearchAlgorithm {
public:
    CPartitionSearchAccordingToHeads(u64 diskSectors, u32 heads, u32 kind);
    u64 GetStepCount() override { return m_steps; }
    u64 GetNextSector() override { return m_cylinderSectors * m_next++; }
    u32 GetKind() override { return m_kind; }

private:
    u64 m_steps;
    u64 m_cylinderSectors;
    u64 m_next = 0;
    u32 m_kind;
};

// Cylinders of 255 x 63 = 16065 sectors.
class CPartitionSearchAccordingTo255Head : public CPartitionSearchAccordingToHeads {
public:
    explicit CPartitionSearchAccordingTo255Head(u64 diskSectors)
        : CPartitionSearchAccordingToHeads(diskSectors, 255, kSearchBy255Heads) {}
};

// Cylinders of 240 x 63 = 15120 sectors.
class CPartitionSearchAccordingTo240Head : public CPartitionSearchAccordingToHeads {
public:
    explicit CPartitionSearchAccordingTo240Head(u64 diskSectors)
        : CPartitionSearchAccordingToHeads(diskSectors, 240, kSearchBy240Heads) {}
};

class PartitionSearcher {
public:
    PartitionSearcher();
    ~PartitionSearcher();
    PartitionSearcher(const PartitionSearcher&) = delete;
    PartitionSearcher& operator=(const PartitionSearcher&) = delete;

    // Stores the disk (not owned) and caches its sector count; call it before the algorithms
    // are added, which take their length from that count.
    void SetDevice(IStorageDevice* disk);
    // Probes are asked in the order added; they are not owned.
    void AddController(IPartitionFileSystemSearchController* probe);
    // The 255-head pass always; the 240-head pass after it when heads is 240.
    void AddSearchAlgorithms(u32 heads);
    // Runs the search on one worker thread while wait runs (without one the caller simply blocks)
    // and returns once it has ended. When no thread can be started it returns at once without a
    // search. A memory problem of the search is raised again here.
    void Run(IPartitionSearchCallback* callback, const WorkerWait& wait = {});

private:
    // The worker's body.
    void DoSearch();
    // Reads the sector at lba and asks the probes in order; nonzero when one answered.
    int ProbeSector(u64 lba);

    IStorageDevice* m_disk = nullptr;
    u64 m_diskSectors = 0;
    std::vector<IPartitionFileSystemSearchController*> m_probes;
    std::vector<IPartitionSearchAlgorithm*> m_algorithms;
    LostPartitionRecord m_result;
    u8 m_sector[kSectorSize] = {};
    IPartitionSearchCallback* m_callback = nullptr;
};

// The partitions that still exist are not lost: every record whose first sector is the start of
// a basic volume the disk's partition tables list is deleted with its device and removed; the
// others keep their order. Answers how many were dropped.
u32 DropExistingPartitions(IStorageDevice* disk, std::vector<LostPartitionRecord>& records);
