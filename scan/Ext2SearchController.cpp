/*
 * Finds EXT2 and EXT3 volumes by sliding an eight-sector window over the device, one sector at a
 * time. A window is taken either as a superblock, which opens a pending volume, or as the next
 * sector of the pending volume's descriptor table. A completed table is checked, and its volume
 * then joins the candidates or raises the copy count of an equal one. Collecting the results
 * merges and scores the candidates and passes their ownership to the caller. Building a tree works
 * on one such candidate and needs nothing from the scan except the carved files. The device must
 * be set before each search, because ending a search forgets it.
 */
#include "scan/Ext2SearchController.h"

#include <algorithm>
#include <array>
#include <map>

#include "filesystems/ext2/Ext2ErrorLog.h"
#include "filesystems/ext2/Ext2FileSystem.h"
#include "scan/carving/RawFileInfo.h"
#include "scan/carving/RawFileTreeBuilder.h"
#include "storage/StorageDevice.h"

namespace {

// Descriptors are collected a whole sector at a time; 512-byte sectors and 32-byte descriptors
// give 16.
constexpr u32 kDescriptorsPerSector = kSectorSize / kExt2GroupDescriptorSize;
// Bounds the read buffer: a longer step is read in pieces of at most this many sectors.
constexpr u64 kMaxStepSectors = 1000;

// The superblock as the reader works on it: only 128-byte inodes (a revision 0 volume leaves
// the field 0), then normalised. False when it is not a volume the reader can open.
bool NormalizedSuperBlock(const u8* bytes, CExt2SuperBlock* out) {
    // The output is overwritten even when the answer is false, so callers use it only after true.
    out->Assign(bytes);
    if (out->Magic() != kExt2Magic) return false;
    if (out->InodeSize() != 0 && out->InodeSize() != kExt2InodeSize) return false;
    out->Normalize();
    return out->IsValid();
}

// Sectors from the partition start back to the superblock at sector w, as the record computes
// them: 2 for the primary superblock, else the group's offset and, for 1 KiB blocks (whose
// groups start one block in), 2 more.
u64 SuperBlockOffset(const CExt2SuperBlock& raw) {
    const u64 group = raw.BlockGroupNr();
    if (group == 0) return 2;
    const u64 offset = static_cast<u64>(raw.SectorsPerBlock()) * group * raw.BlocksPerGroup();
    return raw.FirstDataBlock() == 0 ? offset : offset + 2;
}

using MergeKey = std::array<u64, 7>;

// Copies with the same UUID, block size, block count and three times share a key. The position is
// left out on purpose of the merge, so copies found at different sectors can meet in
// GetSearchedPartitions.
MergeKey KeyOf(const CExt2SearchedPartitionInfo* c) {
    const CExt2SuperBlock sb(c->m_Superblock);
    return {LoadLE64(sb.Uuid()), LoadLE64(sb.Uuid() + 8), sb.LogBlockSize(), sb.BlocksCount(),
            sb.MountTime(), sb.WriteTime(), sb.LastCheck()};
}

}  // namespace

CEXT2SearchController::CEXT2SearchController() = default;

CEXT2SearchController::~CEXT2SearchController() {
    // Candidates that were handed over have already been erased from this list, so they are not
    // freed twice.
    for (CExt2SearchedPartitionInfo* c : m_candidates) delete c;
}

void CEXT2SearchController::ClearWindow() {
    m_dwWindowSectors = 0;
    m_pPending.reset();  // its descriptors would come from sectors that do not follow it
}

// Keeps the candidates of earlier searches; only the half-finished state is dropped.
void CEXT2SearchController::BeginSearch() { ClearWindow(); }

// The candidates stay for GetSearchedPartitions, but Search does nothing until a device is set
// again.
void CEXT2SearchController::EndSearch() {
    ClearWindow();
    m_pDevice = nullptr;
}

// Answers 1 even after a read error or an exception that was logged. Only a failed allocation
// leaves the method.
int CEXT2SearchController::Search(u64 firstSector, u64 sectorCount, SearchStatistics*) {
    if (m_pDevice == nullptr || sectorCount == 0) return 1;
    // Carried sectors and a pending table make sense only if this step starts right behind the
    // last one.
    if (m_dwWindowSectors != 0 && firstSector != m_u64NextSector) ClearWindow();
    try {
        const u64 chunk = std::min<u64>(sectorCount, kMaxStepSectors);
        // At most seven sectors are carried, so the eight extra ones leave room for them before a
        // full piece. Resizing keeps the carried sectors at the front of the buffer.
        m_buffer.resize(static_cast<size_t>(chunk + kWindowSectors) * kSectorSize);
        bool reported = false;
        for (u64 done = 0; done < sectorCount;) {
            const u64 n = std::min<u64>(chunk, sectorCount - done);
            const u64 first = firstSector + done;
            u8* fresh = m_buffer.data() + static_cast<size_t>(m_dwWindowSectors) * kSectorSize;
            if (!m_pDevice->ReadSectors(fresh, first, n)) {
                // Sector by sector, so that only the unreadable ones are lost; they read as
                // zeros, and the step's first failure is logged.
                for (u64 i = 0; i < n; ++i) {
                    u8* sector = fresh + i * kSectorSize;
                    if (m_pDevice->ReadSectors(sector, first + i, 1)) continue;
                    std::memset(sector, 0, kSectorSize);
                    if (!reported) {
                        reported = true;
                        AppendExt2ExceptionLog(CExt2ReadSectorError());
                    }
                }
            }
            const u64 total = m_dwWindowSectors + n;
            // The device sector of the buffer's first byte. If the first piece is sectors 0 to
            // 999, windows 0 to 992 are analysed and 993 to 999 are carried; the next piece then
            // has base 993, so no start is skipped or seen twice.
            const u64 base = first - m_dwWindowSectors;
            for (u64 i = 0; i + kWindowSectors <= total; ++i)
                AnalyzeWindow(base + i, m_buffer.data() + i * kSectorSize);
            // Fewer than seven sectors can be present after very short steps; then all of them are
            // carried and no window was complete yet.
            const u64 carried = std::min<u64>(total, kWindowSectors - 1);
            // Source and target may overlap, for example when seven of eight sectors move down by
            // one, hence memmove.
            std::memmove(m_buffer.data(), m_buffer.data() + (total - carried) * kSectorSize, carried * kSectorSize);
            m_dwWindowSectors = static_cast<u32>(carried);
            m_u64NextSector = first + n;
            done += n;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        AppendExt2ExceptionLog(error);  // the rest of the step is skipped
    }
    return 1;
}

// A superblock takes precedence over table data. Windows must arrive in ascending order without
// gaps, since each accepted call supplies exactly one further sector of the table.
void CEXT2SearchController::AnalyzeWindow(u64 w, const u8* window) {
    // The magic number lies at byte 56 of an EXT2 superblock. This cheap test spares nearly every
    // window the full check.
    if (LoadLE16(window + 56) == kExt2Magic) {
        CExt2SuperBlock normalized;
        const CExt2SuperBlock raw(window);
        // A volume would start before the device's first sector: not a superblock of this device.
        if (NormalizedSuperBlock(window, &normalized) && w >= SuperBlockOffset(raw)) {
            // Replaces a pending volume whose table is not complete yet; only one table is
            // collected at a time.
            m_pPending = std::make_unique<CExt2SearchedPartitionInfo>(window, w);
            m_pPending->m_dwSuperblockValid = 1;  // the check that made it passed
            m_u64PendingGroups = normalized.GroupCount();
            return;
        }
    }
    CExt2SearchedPartitionInfo* p = m_pPending.get();
    // Besides the absence of a pending volume, this stops a cluster size of 0 before the division
    // below.
    if (p == nullptr || p->m_dwDescriptorCount >= m_u64PendingGroups || p->m_bClstSize == 0) return;
    const u64 sectorsPerBlock = p->m_bClstSize;
    const u64 start = p->m_u64StartSect;
    // The block that holds the superblock, counted from the partition start. Two sectors in, it is
    // block 1 with 2 sectors per block and block 0 with 8, so the table starts at sector 4 or 8 of
    // the partition.
    const u64 superBlockBlock = (p->m_u64DtAreaSect - start) / sectorsPerBlock;
    if (w < start + (superBlockBlock + 1) * sectorsPerBlock) return;
    // The first table sector fixes the full size of the table and notes its position, from which
    // BuildTree can read it again.
    if (p->m_pGroupDescriptors.empty()) {
        p->m_pGroupDescriptors.assign(static_cast<size_t>(m_u64PendingGroups) * kExt2GroupDescriptorSize, 0);
        p->m_u64DescriptorSector = w;
    }
    // The last sector may be used in part: 20 groups at 16 per sector take 16 and then 4.
    const u64 add = std::min<u64>(kDescriptorsPerSector, m_u64PendingGroups - p->m_dwDescriptorCount);
    std::memcpy(p->m_pGroupDescriptors.data() + static_cast<size_t>(p->m_dwDescriptorCount) * kExt2GroupDescriptorSize,
                window, static_cast<size_t>(add) * kExt2GroupDescriptorSize);
    p->m_dwDescriptorCount += static_cast<u32>(add);
    if (p->m_dwDescriptorCount == m_u64PendingGroups) FinishPending();
}

// Moving the pending volume out first ends it on every path. A rejected or duplicate one is freed
// on return, and the next superblock starts afresh.
void CEXT2SearchController::FinishPending() {
    std::unique_ptr<CExt2SearchedPartitionInfo> c = std::move(m_pPending);
    CExt2SuperBlock sb;
    if (!NormalizedSuperBlock(c->m_Superblock, &sb)) return;
    if (!ValidateExt2GroupDescriptors(c->m_pGroupDescriptors.data(), m_u64PendingGroups, sb.FirstDataBlock(),
                                      sb.BlocksPerGroup()))
        return;  // an implausible table is no evidence
    for (CExt2SearchedPartitionInfo* known : m_candidates) {
        if (AreEqualCandidates(known, c.get())) {
            ++known->m_dwSuperblockCount;
            return;
        }
    }
    // From here the list owns the candidate through a plain pointer, until it is handed over or
    // the destructor frees it.
    m_candidates.push_back(c.release());
}

bool CEXT2SearchController::AreEqualCandidates(const CExt2SearchedPartitionInfo* a,
                                               const CExt2SearchedPartitionInfo* b) {
    if (a == b) return true;
    if (a->m_pGroupDescriptors.empty() || b->m_pGroupDescriptors.empty()) return false;
    CExt2SuperBlock sa, sb;
    if (!NormalizedSuperBlock(a->m_Superblock, &sa) || !NormalizedSuperBlock(b->m_Superblock, &sb)) return false;
    if (!sa.IsEqual(sb)) return false;
    // As soon as one record is a backup copy, both must lead to the same partition start. Two
    // records of group 0 are compared by content alone, whatever their starts.
    const bool backup = CExt2SuperBlock(a->m_Superblock).BlockGroupNr() != 0 ||
                        CExt2SuperBlock(b->m_Superblock).BlockGroupNr() != 0;
    if (backup && a->m_u64StartSect != b->m_u64StartSect) return false;
    if (a->m_pGroupDescriptors.size() != b->m_pGroupDescriptors.size()) return false;
    for (size_t off = 0; off + kExt2GroupDescriptorSize <= a->m_pGroupDescriptors.size(); off += kExt2GroupDescriptorSize)
        if (Ext2GroupDescriptorDiffers(a->m_pGroupDescriptors.data() + off, b->m_pGroupDescriptors.data() + off))
            return false;
    return true;
}

// Two or more agreeing copies weigh most, then a valid superblock, then the primary position. Two
// copies with a valid, flagged primary score 100, while one valid backup scores 45. The flag makes
// no difference for a single copy.
u64 CEXT2SearchController::ScoreCandidate(const CExt2SearchedPartitionInfo* c) {
    const bool valid = CExt2SuperBlock(c->m_Superblock).IsValid();
    // The superblock's sector lies 2 sectors behind the start only for the primary one.
    const bool primary = c->m_u64DtAreaSect - c->m_u64StartSect == 2;
    const bool flagged = c->m_dwSuperblockValid != 0;
    if (c->m_dwSuperblockCount >= 2) {
        if (valid) return primary && flagged ? 100 : 90;
        return primary && flagged ? 80 : 70;
    }
    if (valid) return primary ? 60 : 45;
    return primary ? 30 : 20;
}

// Merging finishes before anything is scored, as it may still change a survivor's start and flag.
void CEXT2SearchController::GetSearchedPartitions(std::vector<CSearchedPartitionInfo*>& out) {
    try {
        std::map<MergeKey, CExt2SearchedPartitionInfo*> kept;
        for (CExt2SearchedPartitionInfo* c : m_candidates) {
            auto [slot, inserted] = kept.emplace(KeyOf(c), c);
            if (inserted) continue;
            CExt2SearchedPartitionInfo* present = slot->second;
            // The record with more copies wins; on a tie the one found earlier stays.
            CExt2SearchedPartitionInfo* keep = c->m_dwSuperblockCount > present->m_dwSuperblockCount ? c : present;
            CExt2SearchedPartitionInfo* other = keep == c ? present : c;
            // A record of group 0 counts its start 2 sectors back from itself. If it lies at
            // sector 16386 and an equal key was seen at sector 2, its start of 16384 is replaced
            // by the other's 0.
            if (other->m_u64SuperblockSector < keep->m_u64SuperblockSector &&
                CExt2SuperBlock(keep->m_Superblock).BlockGroupNr() == 0) {
                keep->m_u64StartSect = other->m_u64StartSect;
                keep->m_u64SuperblockSector = other->m_u64SuperblockSector;
                keep->m_dwSuperblockValid = other->m_dwSuperblockValid;
            }
            slot->second = keep;
        }
        std::vector<CExt2SearchedPartitionInfo*> handed;
        for (CExt2SearchedPartitionInfo* c : m_candidates) {
            // The key can be computed again because merging leaves the stored superblock alone.
            auto found = kept.find(KeyOf(c));
            if (found == kept.end() || found->second != c) continue;  // merged away: stays here
            c->m_u64Confidence = ScoreCandidate(c);
            handed.push_back(c);
        }
        // Reserving first means that push_back cannot fail halfway through the handover, which
        // would leave a candidate with two owners.
        out.reserve(out.size() + handed.size());
        for (CExt2SearchedPartitionInfo* c : handed) {
            out.push_back(c);
            m_candidates.erase(std::find(m_candidates.begin(), m_candidates.end(), c));
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        AppendExt2ExceptionLog(error);
    }
}

CFileSystemNode* CEXT2SearchController::BuildTree(CSearchedPartitionInfo* partition, IStorageDevice* device,
                                                  int partitionIndex, IDIRBuildCallback* callback) {
    // The kind is checked before the cast, which has no check of its own.
    if (partition == nullptr || device == nullptr || partition->GetKind() != SPI_KIND_EXT2) return nullptr;
    auto* c = static_cast<CExt2SearchedPartitionInfo*>(partition);
    try {
        if (c->m_pGroupDescriptors.empty()) {
            // A candidate restored from a scan state: its superblock and descriptors are read
            // again from where the scan found them.
            u8 bytes[kExt2SuperBlockSize];
            if (!device->ReadSectors(bytes, c->m_u64DtAreaSect, kExt2SuperBlockSize / kSectorSize)) return nullptr;
            CExt2SuperBlock sb;
            if (!NormalizedSuperBlock(bytes, &sb)) return nullptr;
            const u64 groups = sb.GroupCount();
            // Rounds up to whole sectors: 20 descriptors of 32 bytes are 640 bytes and need two
            // sectors of 512.
            const u64 sectors = (groups * kExt2GroupDescriptorSize + kSectorSize - 1) / kSectorSize;
            std::vector<u8> table(static_cast<size_t>(sectors) * kSectorSize);
            if (!device->ReadSectors(table.data(), c->m_u64DescriptorSector, sectors)) return nullptr;
            if (!ValidateExt2GroupDescriptors(table.data(), groups, sb.FirstDataBlock(), sb.BlocksPerGroup()))
                return nullptr;
            // The candidate is changed only from here on, after both reads and the checks
            // succeeded, so a failed attempt leaves it as it was.
            std::memcpy(c->m_Superblock, bytes, kExt2SuperBlockSize);
            // Cuts off the padding of the last sector, so that the size again equals the number of
            // groups times the descriptor size.
            table.resize(static_cast<size_t>(groups) * kExt2GroupDescriptorSize);
            c->m_pGroupDescriptors = std::move(table);
            c->m_dwDescriptorCount = static_cast<u32>(groups);
            // A journal inode is what tells EXT3 from EXT2 here.
            c->m_dwFileSystemType = sb.JournalInum() != 0 ? FS_EXT3 : FS_EXT2;
            c->m_bClstSize = static_cast<u8>(sb.SectorsPerBlock());
            c->SetTotalSectors(static_cast<u64>(sb.BlocksCount()) * sb.SectorsPerBlock());
            c->m_dwSuperblockCount = 1;
        }
        CExt2FileSystem fs(device, c->m_u64StartSect, c->m_Superblock, c->m_pGroupDescriptors.data());
        // A local copy lets the function below capture the pointer alone and not this object.
        CRawFileInfoContainer* rawFiles = m_pRawFiles;
        Ext2FreeBlockTreeFunction carve = [rawFiles](IStorageDevice* dev, const IIsClusterUsed* used,
                                                     IDIRBuildCallback* cb) -> CFileSystemNode* {
            if (rawFiles == nullptr) return nullptr;
            CRawFileTreeBuilder carved;
            CFileSystemNode* root = carved.Build(dev, rawFiles->GetIterator(), used, cb);
            if (root != nullptr && root->m_pFirstChild == nullptr) {
                FreeFileTree(root);  // nothing carved outside the files
                root = nullptr;
            }
            return root;
        };
        Ext2TreeBuilder builder;
        return builder.Run(&fs, callback, carve, partitionIndex, m_buildWait);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return nullptr;  // a bad superblock or descriptor table, or a read error
    }
}
