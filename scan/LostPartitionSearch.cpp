/*
 * Steps through the cylinder starts of one or two geometries and probes two sectors at each. The
 * disk, the probes and the algorithms are set up first; Run then starts DoSearch on a worker,
 * which takes the geometries one after the other. A hit is written into the single member m_result
 * and handed to the callback before the next probe can overwrite it. DropExistingPartitions
 * filters a finished list of hits against the volumes the disk still lists.
 */
#include "scan/LostPartitionSearch.h"

#include "platform/WorkerEntry.h"
#include "discovery/BasicVolumes.h"

namespace {

// Serves both as a factor of the cylinder length and as the distance from a cylinder start to the
// second probed sector.
constexpr u64 kSectorsPerTrack = 63;

}  // namespace

void FreeLostPartitions(std::vector<LostPartitionRecord>& records) {
    for (LostPartitionRecord& r : records) {
        delete r.device;
        r.device = nullptr;
    }
    records.clear();
}

// Both divisions round down, so only whole cylinders count. With 255 heads, 1000000 sectors give
// 3921, then 62 steps, the last at 61 x 16065 = 979965. heads must not be 0.
CPartitionSearchAccordingToHeads::CPartitionSearchAccordingToHeads(u64 diskSectors, u32 heads, u32 kind)
    : m_steps(diskSectors / heads / kSectorsPerTrack), m_cylinderSectors(u64{heads} * kSectorsPerTrack), m_kind(kind) {}

PartitionSearcher::PartitionSearcher() = default;

PartitionSearcher::~PartitionSearcher() {
    for (IPartitionSearchAlgorithm* a : m_algorithms) delete a;
    // The probes belong to the caller, and the reported devices to whoever took the records.
}

void PartitionSearcher::SetDevice(IStorageDevice* disk) {
    m_disk = disk;
    m_diskSectors = disk ? disk->GetSectorCount() : 0;
}

void PartitionSearcher::AddController(IPartitionFileSystemSearchController* probe) {
    if (probe) m_probes.push_back(probe);
}

void PartitionSearcher::AddSearchAlgorithms(u32 heads) {
    m_algorithms.push_back(new CPartitionSearchAccordingTo255Head(m_diskSectors));
    if (heads == 240) m_algorithms.push_back(new CPartitionSearchAccordingTo240Head(m_diskSectors));
}

int PartitionSearcher::ProbeSector(u64 lba) {
    // A sector past the end, or one that cannot be read, holds no partition.
    if (lba >= m_diskSectors || !m_disk->ReadSectors(m_sector, lba, 1)) return 0;
    // The first probe that answers ends the round, so the order of registration decides when two
    // would accept the same sector.
    for (IPartitionFileSystemSearchController* probe : m_probes) {
        if (probe->Probe(m_sector, lba, &m_result)) return 1;
    }
    return 0;
}

void PartitionSearcher::DoSearch() {
    IPartitionSearchCallback* cb = m_callback;
    if (!m_disk || !cb) return;
    for (IPartitionFileSystemSearchController* probe : m_probes) probe->SetDevice(m_disk);
    for (IPartitionFileSystemSearchController* probe : m_probes) probe->BeginSearch();

    u64 total = 0;
    for (IPartitionSearchAlgorithm* a : m_algorithms) total += a->GetStepCount();
    cb->Begin(0, total);
    cb->SetStep(1);

    for (IPartitionSearchAlgorithm* a : m_algorithms) {
        const u64 steps = a->GetStepCount();
        for (u64 i = 0; i < steps; ++i) {
            // On cancel the probes' end operations are not called: the search simply stops.
            if (cb->IsCancelled()) return;
            // Comes before the skip below, so skipped positions count too and the ticks add up to
            // the total given to Begin.
            cb->Tick();
            cb->PumpMessages();
            // Fetched before the skip test because each call advances the sequence. Step 17 of the
            // 240-head pass, 17 x 15120 = 257040 = 16 x 16065, is one that gets skipped.
            const u64 lba = a->GetNextSector();
            // A multiple of both 15120 and 255 is a multiple of 16065: the 255-head pass has
            // already been there.
            if (a->GetKind() == kSearchBy240Heads && lba % 255 == 0) continue;
            // m_result keeps the device pointer after the hand-over, but must not delete it: the
            // window now belongs to the receiver.
            if (ProbeSector(lba)) cb->AddFoundPartition(&m_result);
            cb->PumpMessages();
            if (ProbeSector(lba + kSectorsPerTrack)) cb->AddFoundPartition(&m_result);
        }
    }
    for (IPartitionFileSystemSearchController* probe : m_probes) probe->EndSearch();
}

void PartitionSearcher::Run(IPartitionSearchCallback* callback, const WorkerWait& wait) {
    m_callback = callback;
    RunOnWorker([this] { DoSearch(); }, wait);
}

u32 DropExistingPartitions(IStorageDevice* disk, std::vector<LostPartitionRecord>& records) {
    std::vector<BasicVolumeInfo> existing;
    if (disk) EnumerateBasicVolumes(disk, existing);
    std::vector<LostPartitionRecord> kept;
    kept.reserve(records.size());
    u32 dropped = 0;
    for (LostPartitionRecord& r : records) {
        bool listed = false;
        for (const BasicVolumeInfo& v : existing) {
            // Only the start is compared; size and file-system type play no part.
            if (v.startSector == r.firstSector) {
                listed = true;
                break;
            }
        }
        if (listed) {
            delete r.device;
            ++dropped;
        } else {
            // Copies the record with its device pointer. The old list is later destroyed without
            // deleting devices, so the window stays valid.
            kept.push_back(r);
        }
    }
    records.swap(kept);
    return dropped;
}
