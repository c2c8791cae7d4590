/*
 * Builds the folder tree of an NTFS volume by reading its $MFT from start to end. BuildNtfsTree
 * checks the boot sector and runs the build on a worker, which locates the $MFT, lets
 * ReadMftRecords fill a table of base records, links entries downwards from record 5 and gathers
 * what is left in a LostFiles folder. Table entries own their properties until a node takes them
 * over, and nodes point back to their entries, so the table must outlive the linking. Only folders
 * and files with a photo extension get properties and so a node. A callback that returns -1
 * cancels the work.
 */
#include "filesystems/ntfs/NtfsQuickTree.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "filesystems/ExtensionSet.h"
#include "filesystems/TextConvert.h"
#include "filesystems/fat/FatTreeBuilder.h"
#include "filesystems/ntfs/NtfsBootSector.h"
#include "filesystems/ntfs/NtfsFileRecord.h"
#include "platform/Log.h"
#include "platform/WorkerEntry.h"
#include "storage/StorageDevice.h"

namespace {

// A batch is 64 KiB and also the unit of the reading progress. It is a whole multiple of 2-sector
// and 8-sector records, so these do not straddle batches as long as the position stays aligned.
constexpr u32 kBatchSectors = 128;
// A sector-table entry for a slot that holds no readable sector.
constexpr u64 kNoSector = ~u64{0};

// Callback calls, each skipped without a callback.
void CbBegin(IDIRBuildCallback* cb, const char* text, u64 total) {
    if (cb) cb->Begin(text, static_cast<int>(std::min<u64>(total, INT_MAX)));
}
bool CbPollCancelled(IDIRBuildCallback* cb) { return cb && cb->Poll() == -1; }
bool CbStepCancelled(IDIRBuildCallback* cb) { return cb && cb->StepBy(1) == -1; }
bool CbSetPosCancelled(IDIRBuildCallback* cb, u64 pos) {
    return cb && cb->SetPos(static_cast<int>(std::min<u64>(pos, INT_MAX))) == -1;
}

bool IsDirectoryNode(const CFileNode* node) {
    return node->m_pProperties && (node->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY);
}

// A node that takes over the entry's properties.
CFileNode* MakeEntryNode(NtfsRecordInfo* entry) {
    CFileNode* node = CreateFileNode();
    node->m_pBuildInfo = entry;
    node->m_pProperties = entry->pProperties;
    // The table's destructor deletes the properties its entries still hold, so leaving the pointer
    // here would free them twice.
    entry->pProperties = nullptr;
    return node;
}

i64 RecordNumberOf(const NtfsRecordInfo* entry, const MftFileInfo& mft, u64 volumeStart, u32 spc) {
    // A stored number is preferred; the calculation from the sector only works when the $MFT runs
    // cover that sector.
    if (entry->s64MftRecordNumber != -1) return entry->s64MftRecordNumber;
    return SectorToMftRecordNumber(spc, entry->u64RecordSector, mft, volumeStart);
}

}  // namespace

NtfsRecordTable::NtfsRecordTable() : placeholder(CreateFileNode()) {}

NtfsRecordTable::~NtfsRecordTable() {
    delete placeholder;
    for (NtfsRecordInfo& e : entries) delete e.pProperties;
}

void InitNtfsBuildParams(NtfsBuildParams* params, IStorageDevice* device) {
    params->partition.m_dwFileSystemType = FS_NONE;
    params->partition.m_u64Confidence = 1;
    params->partition.m_u64DtAreaSect = 0;
    const u64 count = device ? device->GetSectorCount() : 0;
    // The test keeps an unknown sector count of 0 from wrapping round to a huge total.
    params->partition.SetTotalSectors(count ? count - 1 : 0);
    params->partition.m_bClstSize = 1;
    params->device = device;
    params->callback = nullptr;
    params->result = nullptr;
    params->table = nullptr;
}

bool ReadNtfsBootSector(IStorageDevice* device, u64 sector, CNTFSDBR* dbr) {
    u8 buf[kSectorSize] = {};
    return device && device->ReadSectors(buf, sector, 1) && dbr->Load(buf);
}

int FillMftFileInfo(const u8* buffer, u32 length, u64 sector, MftFileInfo* info) {
    u8 spc = 0;
    // The cluster size is estimated from the record's own contents here, not taken from a boot
    // sector.
    if (!EstimateSectorsPerClusterOfBuffer(buffer, length, &spc) || spc == 0) return 0;
    NtfsRunList runs;
    u64 size = 0;
    CollectDataRunsOfBuffer(buffer, length, runs, 0, &size);
    info->bEstimatedSectorsPerCluster = spc;
    info->runs = std::move(runs);
    info->s64Record0Sector = static_cast<i64>(sector);
    return info->runs.IsEmpty() ? 0 : 1;
}

std::unique_ptr<MftFileInfo> LoadMftFileInfo(const u8* buffer, u32 length, u64 sector) {
    auto info = std::make_unique<MftFileInfo>();
    if (!FillMftFileInfo(buffer, length, sector, info.get()) || info->GetFirstLcn() == -1) return nullptr;
    return info;
}

// Extension records are located through the very runs they help to complete. If the known runs
// cover records 0 to 99 and the references are 150 and 30, the first pass skips 150 and reads 30;
// should 30 add the runs that hold 150, the second pass resolves it. References that never resolve
// stay in the list.
void ResolveMftExtensionRuns(IStorageDevice* device, ExtensionRecordList& refs, u32 spc, u64 volumeStart,
                             NtfsRunList& runs, u32 spr) {
    // New runs can make further references resolvable; every pass that resolves one removes it,
    // so the passes end.
    bool progress = true;
    while (progress && !refs.empty()) {
        progress = false;
        for (auto it = refs.begin(); it != refs.end();) {
            const i64 sector = MftRecordToSector(static_cast<u64>(it->s64MftReference), spc, volumeStart, runs, spr);
            if (sector < 0) {
                ++it;
                continue;
            }
            u8 rec[1024] = {};
            if (device->ReadSectors(rec, static_cast<u64>(sector), 2) && IsValidFileRecord(rec, sizeof rec)) {
                CollectDataRunsOfBuffer(rec, sizeof rec, runs, 0, nullptr);
            }
            // Erased even when the read or the validation failed, otherwise the passes would
            // repeat for ever on a bad record.
            it = refs.erase(it);
            progress = true;
        }
    }
}

int ReadMftRecord0(IStorageDevice* device, u64 sector, u32 spr, MftFileInfo* info, u64 volumeStart, u32 spc) {
    if (spr == 0 || spr * kSectorSize > kNtfsMaxRecordSize) return 0;
    u8 buf[8192] = {};
    const u32 length = spr * kSectorSize;
    if (!device->ReadSectors(buf, sector, spr)) return 0;
    if (!IsValidFileRecord(buf, length) || !IsMftRecordBuffer(buf, length)) return 0;
    info->bSectorsPerRecord = static_cast<u8>(spr);

    // Only the attribute search uses this copy. The original keeps its fix-ups, since
    // ReadAttributeListRefs validates the record and removes them itself.
    u8 fixed[kNtfsMaxRecordSize];
    std::memcpy(fixed, buf, length);
    RemoveUpdateSequence(fixed, length);
    if (FindAttribute(fixed, length, kNtfsAttrAttributeList, 0)) {
        LogInfo("MFT file record has 0x20 attribute, MFT start sector is %" PRId64 "\n", static_cast<i64>(sector));
        CollectDataRunsOfBuffer(buf, length, info->runs, 0, nullptr);
        std::unique_ptr<ExtensionRecordList> refs = ReadAttributeListRefs(buf, length, volumeStart, spc, device);
        if (refs) {
            // Reference 0 is this record, whose runs have just been collected; following it would
            // add them a second time.
            std::erase_if(*refs, [](const ExtensionRecordRef& r) { return r.s64MftReference == 0; });
            ResolveMftExtensionRuns(device, *refs, spc, volumeStart, info->runs, spr);
        }
        // The runs were added in the order their records could be resolved, which need not be file
        // order, and ReadMftRecords derives record numbers from the order of the runs.
        info->runs.SortByVcn();
        return 1;
    }
    return FillMftFileInfo(buf, length, sector, info);
}

int LocateMft(IStorageDevice* device, const CNTFSDBR& dbr, u64 volumeStart, MftFileInfo* info) {
    const u32 recordSize = dbr.GetFileRecordSize();
    if (recordSize == 0) return 0;  // a record size these readers do not take
    const u32 spr = recordSize / kSectorSize;
    const u32 spc = dbr.GetSectorsPerCluster();
    // The mirror is tried only when the $MFT's own first record fails. Each attempt starts from an
    // empty info, so runs from a failed one cannot mix with the next.
    for (u64 cluster : {dbr.GetMftCluster(), dbr.GetMftMirrCluster()}) {
        *info = MftFileInfo();
        // Skips a cluster number so large that the sector calculation below would wrap round.
        if (cluster > (~u64{0} - volumeStart) / spc) continue;
        if (ReadMftRecord0(device, volumeStart + cluster * spc, spr, info, volumeStart, spc)) return 1;
    }
    return 0;
}

int ReadMftLabel(IStorageDevice* device, i64 record0Sector, char* buffer) {
    if (record0Sector < 0) return 0;
    u8 rec[1024] = {};
    // $Volume is record 3, which with 1024-byte records starts 3 * 2 = 6 sectors after record 0.
    if (!device->ReadSectors(rec, static_cast<u64>(record0Sector) + 6, 2)) return 0;
    return ReadVolumeNameAttribute(rec, buffer);
}

void FillRecordInfo(const u8* record, u32 length, NtfsRecordInfo* info, u64 sector) {
    info->dwDirectory = LoadLE16(record + 22) & 0x02;
    info->s64MftRecordNumber = GetFileRecordNumber(record);
    info->u64RecordSector = sector;
    info->s64ParentRef = -1;
    NtfsFileName first, second;
    const u8* a1 = FindAttribute(record, length, kNtfsAttrFileName, 0);
    const u8* a2 = FindAttribute(record, length, kNtfsAttrFileName, 1);
    // The second name's parent is preferred, then the first's. Record 5 is the root folder and the
    // records below it are system files that cannot be parents, so a smaller number is passed
    // over; with no usable parent the reference stays -1.
    if (a2 && ReadFileName(a2, &second) && second.parent >= 5) {
        info->s64ParentRef = static_cast<i64>(second.parent);
    } else if (a1 && ReadFileName(a1, &first) && first.parent >= 5) {
        info->s64ParentRef = static_cast<i64>(first.parent);
    }
}

namespace {

// The chosen $FILE_NAME: name, attributes, times and size.
bool ReadFileNameInfo(CNTFSFileRecordSet& set, CNTFSFileProperties* p, i64* parentOut) {
    NtfsFileName first, second;
    const u8* a1 = set.FindAttribute(kNtfsAttrFileName, 0);
    const u8* a2 = set.FindAttribute(kNtfsAttrFileName, 1);
    const bool haveFirst = a1 && ReadFileName(a1, &first);
    const bool haveSecond = a2 && ReadFileName(a2, &second);
    const NtfsFileName* chosen = nullptr;
    // A file with separate short and long names has two of these attributes. The second wins only
    // when it is in the Win32 name space; otherwise the first serves.
    if (haveSecond && second.nameSpace == 1) chosen = &second;
    else if (haveFirst) chosen = &first;
    if (!chosen) return false;
    // The parent is picked apart from the name, with the preference FillRecordInfo uses, and falls
    // back to whatever the chosen name holds.
    if (haveSecond && second.parent >= 5) *parentOut = static_cast<i64>(second.parent);
    else if (haveFirst && first.parent >= 5) *parentOut = static_cast<i64>(first.parent);
    else *parentOut = static_cast<i64>(chosen->parent);
    if (chosen->nameLength == 0) return false;

    std::u16string name(chosen->nameLength, u'\0');
    for (u32 i = 0; i < chosen->nameLength; ++i) name[i] = static_cast<char16_t>(LoadLE16(chosen->name + 2 * i));
    const bool directory = (chosen->flags & 0x10000000) != 0;
    if (!directory) {
        char16_t ext[8] = {};
        u8 extLength = 0;
        EnsurePhotoExtensionsLoaded();
        // Refusing the name here makes CreateNtfsProperties return null, so other files stay in
        // the table without properties and never reach the tree.
        if (!GetNameExtensionW(static_cast<u32>(name.size()), ext, name.data(), &extLength) ||
            !IsPhotoExtension(extLength, ext)) {
            return false;
        }
    }
    const std::string utf8 = Utf16ToUtf8(name.data(), name.size());
    if (utf8.empty()) return false;
    p->SetName(utf8.data(), utf8.size());
    p->m_wAttributes = directory ? FILE_ATTR_DIRECTORY : 0;
    // Times and size are provisional: ReadStandardInfo and ReadDataInfo replace them when the
    // record has better values.
    p->m_ftCreation = p->m_ftModification = p->m_ftAccess = chosen->creation;
    p->m_u64Size = chosen->realSize;
    return true;
}

void ReadStandardInfo(CNTFSFileRecordSet& set, CNTFSFileProperties* p) {
    const u8* a = set.FindAttribute(kNtfsAttrStandardInformation, 0);
    NtfsStandardInfo si;
    if (!a || !ReadStandardInformation(a, &si)) return;
    p->m_ftCreation = si.creation;
    p->m_ftModification = si.modification;
    p->m_ftAccess = si.access;
    // The mask keeps the read-only, hidden, system and archive bits. They are added to the
    // directory bit, so ReadFileNameInfo, which assigns the field, has to run first.
    p->m_wAttributes |= static_cast<u16>(si.attributes & 0x27);
}

void ReadDataInfo(CNTFSFileRecordSet& set, CNTFSFileProperties* p) {
    NtfsRunList runs;
    std::unique_ptr<IDataRunList> list;
    for (int i = 0;; ++i) {
        u32 offset = 0;
        u64 sector = 0;
        const u8* a = set.FindAttribute(kNtfsAttrData, i, &offset, &sector);
        if (!a) break;
        // A named $DATA attribute is an alternate stream and says nothing about the file's main
        // contents.
        if (AttrNameLength(a) != 0) continue;
        if (AttrFlags(a) & kNtfsAttrFlagCompressed) p->m_wAttributes |= FILE_ATTR_COMPRESSED;
        if (AttrFlags(a) & kNtfsAttrFlagEncrypted) p->m_wAttributes |= FILE_ATTR_ENCRYPTED;
        if (!AttrIsNonResident(a)) {
            u32 clen = 0;
            if (!ResidentContent(a, &clen)) break;
            // For example, an attribute at 256 in its record with a content offset of 24 puts the
            // data at 280.
            auto resident = std::make_unique<CResidentNTFSDataRunList>();
            // The run names the FILE record that holds the data; the offset is where the content
            // starts in that record.
            resident->SetResidentRun(DataRun{static_cast<i64>(sector), clen},
                                     static_cast<u16>(offset + LoadLE16(a + 20)));
            list = std::move(resident);
            p->m_u64Size = clen;
            break;
        }
        // The start value can never pass for 0, so an extent that sets no first VCN is not taken
        // for the first one.
        u64 realSize = 0, firstVcn = ~u64{0};
        CollectExtentRuns(a, &realSize, &firstVcn, runs);
        // The sizes of a stream belong to the extent that starts at VCN 0. They replace the size
        // from the name, which can be out of date, when that one is zero, negative or smaller: 0
        // from the name and 5000 here give 5000.
        if (firstVcn == 0 && (static_cast<i64>(p->m_u64Size) <= 0 || realSize > p->m_u64Size)) {
            p->m_u64Size = realSize;
        }
    }
    if (!list && !runs.IsEmpty()) {
        // Extents arrive in record order, which need not be file order.
        runs.SortByVcn();
        auto nonResident = std::make_unique<CNoneResidentNTFSDataRunList>();
        for (const NtfsRun& r : runs) nonResident->AppendRun(DataRun{r.lcn < 0 ? kHoleStart : r.lcn, r.length});
        list = std::move(nonResident);
    }
    if (list) p->m_pPackedRuns.reset(CreatePackedDataRuns(list.get()));
    // NTFS does not compress and encrypt the same stream, so encryption wins when both flags were
    // seen.
    if ((p->m_wAttributes & FILE_ATTR_COMPRESSED) && (p->m_wAttributes & FILE_ATTR_ENCRYPTED)) {
        p->m_wAttributes &= static_cast<u16>(~FILE_ATTR_COMPRESSED);
    }
}

}  // namespace

// Returns properties the caller owns, or null without a usable name. The name goes first because
// it rejects most unwanted records cheaply and sets the fields that the later readers refine.
CNTFSFileProperties* CreateNtfsProperties(CNTFSFileRecordSet& set, u64 sector, i64* parentOut) {
    if (!set.GetBaseRecord()) return nullptr;
    std::unique_ptr<CNTFSFileProperties> p(CreateNTFSFileProperties());
    i64 parent = -1;
    if (!ReadFileNameInfo(set, p.get(), &parent)) return nullptr;
    if (parentOut) *parentOut = parent;
    ReadStandardInfo(set, p.get());
    p->m_u64RecordSector = sector;
    if (!IsRecordInUse(set.GetBaseRecord())) p->m_bState = FILE_STATE_DELETED;
    ReadDataInfo(set, p.get());
    return p.release();
}

void FixNegativeSize(CNTFSFileProperties* p, u32 spc) {
    // A size with the top bit set cannot be real, so the clusters of the run list stand in for it:
    // 3 clusters of 8 sectors give 3 * 8 * 512 = 12288 bytes. Without a run list the size becomes
    // 0.
    if (static_cast<i64>(p->m_u64Size) >= 0) return;
    u64 clusters = 0;
    if (std::unique_ptr<IDataRunList> list = p->CreateDataRunList()) {
        for (size_t i = 0; i < list->GetRunCount(); ++i) clusters += static_cast<u64>(list->GetRun(i).s64Length);
    }
    p->m_u64Size = clusters * spc * kSectorSize;
}

// Maps a sector back to a record number through the $MFT runs. With the volume at 2048, 8-sector
// clusters, 2-sector records and VCN 0 at LCN 1000, sector 10060 is 8012 into the volume: LCN
// 1001, VCN 1, position 8 + 4 = 12, record 6.
i64 SectorToMftRecordNumber(u32 spc, u64 sector, const MftFileInfo& mft, u64 volumeStart) {
    if (spc == 0 || sector < volumeStart || mft.bSectorsPerRecord == 0) return -1;
    const u64 offset = sector - volumeStart;
    const i64 vcn = mft.runs.LcnToVcn(static_cast<i64>(offset / spc));
    if (vcn < 0) return -1;
    const u64 position = static_cast<u64>(vcn) * spc + offset % spc;
    // A sector in the middle of a record has no number of its own.
    if (position % mft.bSectorsPerRecord != 0) return -1;
    return static_cast<i64>(position / mft.bSectorsPerRecord);
}

void ParseMftRecordBatch(NtfsRecordTable* table, u8* batch, u32 count, u32 spr, u64 position, u32 spc,
                         u64 volumeStart, const NtfsRunList& mftRuns, IStorageDevice* device,
                         const u64* sectorTable) {
    // A batch that starts after a stretch of the $MFT that could not be read may start inside a
    // record: its slots begin at the next record boundary.
    const u32 first = static_cast<u32>((spr - position % spr) % spr);
    // With 2-sector records, position 129 starts at slot 1 and position 128 at slot 0.
    for (u32 m = first; m < count; m += spr) {
        // A record cut off by the end of the batch is judged by the sectors that are there.
        const u32 length = std::min(spr, count - m) * kSectorSize;
        const u64 sector = sectorTable[m];
        if (sector == kNoSector) continue;  // a slot that could not be read
        u8* record = batch + u64{m} * kSectorSize;
        if (IsHiddenSystemRecordBuffer(record, length)) continue;
        // Extension records get no entry of their own; their attributes come in through the base
        // record that lists them.
        if (!IsValidFileRecord(record, length) || IsExtensionFileRecord(record)) continue;

        // The references are read before the set exists, because both take the fix-ups out of the
        // same buffer and put them back.
        std::unique_ptr<ExtensionRecordList> refs =
            ReadExtensionRecordRefs(record, length, sector, spc, volumeStart, device, mftRuns, spr);
        CNTFSFileRecordSet set(record, length, sector, device, refs.get());
        if (!set.GetBaseRecord()) continue;
        NtfsRecordInfo& entry = table->entries.emplace_back();
        FillRecordInfo(set.GetBaseRecord(), length, &entry, sector);
        // The place in the $MFT overrides the number from the header, which not every record has.
        // Slot 6 of a batch at position 128 with 2-sector records is (128 + 6) / 2 = record 67.
        entry.s64MftRecordNumber = static_cast<i64>((position + m) / spr);
        i64 parent = -1;
        if (CNTFSFileProperties* p = CreateNtfsProperties(set, sector, &parent)) {
            FixNegativeSize(p, spc);
            // The set copied the sectors it needs when it was built, so the list can move to the
            // properties while the set is still alive.
            p->m_pExtensionRecords = std::move(refs);
            entry.pProperties = p;
            if (entry.s64ParentRef == -1) entry.s64ParentRef = parent;
        }
    }
}

int ReadMftRecords(IStorageDevice* device, const NtfsRunList& mftRunsIn, NtfsRecordTable* table, u32 spr, u32 spc,
                   u64 volumeStart, IDIRBuildCallback* callback) {
    const NtfsRunList mftRuns = mftRunsIn;
    const u64 deviceSectors = device->GetSectorCount();
    u64 totalSectors = 0;
    for (const NtfsRun& r : mftRuns) totalSectors += static_cast<u64>(std::max<i64>(r.length, 0)) * spc;
    CbBegin(callback, "NTFS:Reading files", totalSectors / kBatchSectors);

    std::vector<u8> batch(kBatchSectors * kSectorSize);
    u64 sectorTable[kBatchSectors];
    u32 filled = 0;
    u64 processed = 0;  // sectors of the $MFT already handed to the parser: the batch's position

    // Hands the gathered sectors to the parser and only then advances the position, since the
    // parser needs the position of the batch's first sector. A partial flush reports no progress
    // and cannot cancel.
    auto flush = [&](bool full) -> bool {
        if (filled) ParseMftRecordBatch(table, batch.data(), filled, spr, processed, spc, volumeStart, mftRuns, device, sectorTable);
        processed += filled;
        filled = 0;
        if (!full) return true;
        return !CbSetPosCancelled(callback, processed / kBatchSectors) && !CbPollCancelled(callback);
    };

    // Clusters already read: a $MFT never holds the same cluster twice, so a run that overlaps an
    // earlier one (a damaged or hostile run list) is not read again.
    std::map<i64, i64> walked;  // first LCN -> end LCN
    // The walked runs never overlap each other, so looking at the nearest run on either side is
    // enough. After 100 to 110 has been walked, a run from 105 is refused and one from 110 is
    // accepted.
    auto overlaps = [&walked](i64 first, i64 end) {
        auto it = walked.upper_bound(first);
        if (it != walked.end() && it->first < end) return true;
        return it != walked.begin() && std::prev(it)->second > first;
    };

    for (const NtfsRun& r : mftRuns) {
        if (r.length <= 0) continue;
        u64 left = static_cast<u64>(r.length) * spc;
        // Sparse runs, runs before the volume, clusters past the device and clusters already read
        // give no records; their sectors still count, so every later record keeps its number.
        // A device that does not tell its size is read as far as the runs go.
        const u64 limit = deviceSectors ? deviceSectors : ~u64{0};
        // Comparing cluster counts by division, and bounding the length by what is left up to
        // INT64_MAX, keeps the sums below from overflowing.
        bool readable = r.lcn >= 0 && volumeStart < limit && static_cast<u64>(r.lcn) < (limit - volumeStart) / spc &&
                        r.length <= INT64_MAX - r.lcn;
        if (readable && overlaps(r.lcn, r.lcn + r.length)) readable = false;
        if (readable) walked.emplace(r.lcn, r.lcn + r.length);
        u64 next = readable ? volumeStart + static_cast<u64>(r.lcn) * spc : 0;
        // A run that goes past the device is read up to the limit; the rest stays in left and is
        // only counted.
        u64 readableLeft = readable ? std::min(left, limit - next) : 0;
        while (readableLeft > 0) {
            // A batch may be filled from several runs, so a piece ends at the batch or at the run,
            // whichever comes first. This is why each slot's device sector is noted in
            // sectorTable.
            const u32 piece = static_cast<u32>(std::min<u64>(kBatchSectors - filled, readableLeft));
            u8* dst = batch.data() + u64{filled} * kSectorSize;
            if (device->ReadSectors(dst, next, piece)) {
                for (u32 i = 0; i < piece; ++i) sectorTable[filled + i] = next + i;
            } else {
                // Retry sector by sector: a bad sector costs its own record only, and a failed
                // read leaves zeros, never what the buffer held before.
                for (u32 i = 0; i < piece; ++i) {
                    u8* s = dst + u64{i} * kSectorSize;
                    if (device->ReadSectors(s, next + i, 1)) {
                        sectorTable[filled + i] = next + i;
                    } else {
                        std::memset(s, 0, kSectorSize);
                        sectorTable[filled + i] = kNoSector;
                    }
                }
            }
            filled += piece;
            next += piece;
            readableLeft -= piece;
            left -= piece;
            if (filled == kBatchSectors && !flush(true)) return 0;
        }
        if (left > 0) {
            // Nothing to read here: end the batch and step the position over these sectors.
            if (!flush(false)) return 0;
            // Sectors that gave nothing still occupy record numbers. After an unreadable run of 80
            // sectors, the next batch starts 80 further on, 40 records later with 2-sector
            // records.
            processed += left;
            if (CbPollCancelled(callback)) return 0;
        }
    }
    // The last batch is seldom full and would otherwise be lost.
    flush(false);
    return 1;
}

void FillParentMap(NtfsParentMap& map, NtfsRecordTable* table) {
    // Entries without a usable parent go in under -1; no folder claims that key, so they end up as
    // orphans. The map points into the table, which must outlive it.
    for (NtfsRecordInfo& e : table->entries) map.emplace(e.s64ParentRef, &e);
}

// Links breadth first: each folder is queued when attached, and its record number becomes the next
// key to look up. What is still in the map afterwards cannot be reached from the starting key. A
// cancel returns 0 and leaves the nodes linked so far under start.
int LinkNtfsChildren(NtfsParentMap& map, CFileNode* start, i64 key, const MftFileInfo& mft, u64 volumeStart,
                     u32 spc, IDIRBuildCallback* callback) {
    if (CbPollCancelled(callback)) return 0;
    std::deque<CFileNode*> queue;
    CFileNode* current = start;
    for (;;) {
        // Every entry naming this key is removed from the map, so each is linked at most once and
        // the walk cannot loop.
        auto [first, last] = map.equal_range(key);
        for (auto it = first; it != last;) {
            NtfsRecordInfo* entry = it->second;
            it = map.erase(it);
            // Entries without properties leave the map without a node, so they are not met again
            // as orphans.
            if (entry->pProperties) {
                CFileNode* node = MakeEntryNode(entry);
                AttachChildNode(current, node);
                if (IsDirectoryNode(node)) queue.push_back(node);
                if (CbStepCancelled(callback)) return 0;
            }
            if (CbPollCancelled(callback)) return 0;
        }
        if (queue.empty()) return 1;
        current = queue.front();
        queue.pop_front();
        key = RecordNumberOf(static_cast<NtfsRecordInfo*>(current->m_pBuildInfo), mft, volumeStart, spc);
        if (IsDirectoryNode(current) && CbPollCancelled(callback)) return 0;
    }
}

// Rebuilds what structure it can among the entries that LinkNtfsChildren could not reach, then
// hangs every remaining top under one new folder. Returns null when there are no orphans.
CFileNode* AdoptNtfsOrphans(NtfsParentMap& map, IDIRBuildCallback* callback, const MftFileInfo& mft,
                            u64 volumeStart, u32 spc, int* lostFilesCounter) {
    if (CbPollCancelled(callback)) return nullptr;
    struct Orphan {
        CFileNode* node;
        size_t top;  // union-find link towards the top of the subtree it now hangs in
    };
    std::vector<Orphan> orphans;
    std::multimap<i64, size_t> byParent;
    std::unordered_map<const CFileNode*, size_t> indexOf;
    for (auto& [parent, entry] : map) {
        if (!entry->pProperties) continue;
        CFileNode* node = MakeEntryNode(entry);
        indexOf.emplace(node, orphans.size());
        byParent.emplace(parent, orphans.size());
        orphans.push_back({node, orphans.size()});
    }
    // Follows the links to the top of a subtree, then points every node on the way straight at it,
    // so that long parent chains stay cheap to test.
    auto findTop = [&](size_t i) {
        size_t r = i;
        while (orphans[r].top != r) r = orphans[r].top;
        while (orphans[i].top != r) {
            const size_t up = orphans[i].top;
            orphans[i].top = r;
            i = up;
        }
        return r;
    };

    bool cancelled = false;
    for (auto& [key, di] : byParent) {
        CFileNode* dir = orphans[di].node;
        if (!IsDirectoryNode(dir)) continue;
        const i64 number = RecordNumberOf(static_cast<NtfsRecordInfo*>(dir->m_pBuildInfo), mft, volumeStart, spc);
        // The lowest record numbers belong to system files, so such a folder adopts nothing here.
        if (number <= 24) continue;
        // A node without a parent is an ancestor of dir only when it is the top of dir's subtree.
        auto [first, last] = byParent.equal_range(number);
        for (auto it = first; it != last; ++it) {
            const size_t ci = it->second;
            CFileNode* child = orphans[ci].node;
            // Prevents cycles from damaged references. If folder 30 names 40 as its parent and 40
            // names 30, the first link hangs 30 under 40; then the top of 30 is 40 itself, so 40
            // is not attached and goes to the lost folder.
            if (child->m_pParent || ci == di || findTop(di) == ci) continue;
            AttachChildNode(dir, child);
            orphans[ci].top = di;
        }
        // A cancel only stops the adoption. The loop below still collects every parentless node,
        // so each one stays owned by a tree that can be freed.
        if (CbStepCancelled(callback)) {
            cancelled = true;
            break;
        }
    }
    (void)cancelled;

    CFileNode* lost = nullptr;
    for (Orphan& o : orphans) {
        if (o.node->m_pParent) continue;
        if (!lost) {
            lost = CreateFileNode();
            CNTFSFileProperties* p = CreateNTFSFileProperties();
            char name[32];
            std::snprintf(name, sizeof name, "LostFiles%d", ++*lostFilesCounter);
            p->SetName(name, std::strlen(name));
            p->m_wAttributes = FILE_ATTR_DIRECTORY;
            // The folder exists only in this tree and has no record on the volume.
            p->m_bState = FILE_STATE_TEMPORARY;
            lost->m_pProperties = p;
        }
        AttachChildNode(lost, o.node);
    }
    map.clear();
    return lost;
}

CFileNode* BuildNtfsDirectoryTree(NtfsParentMap& map, IDIRBuildCallback* callback, NtfsRecordTable* table,
                                  CSearchedPartitionInfo* partition) {
    if (CbPollCancelled(callback)) return nullptr;
    const u64 start = partition->m_u64DtAreaSect;
    const u32 spc = partition->m_bClstSize;
    FillParentMap(map, table);
    // Record 5 is the root folder of an NTFS volume.
    const bool linked = LinkNtfsChildren(map, table->placeholder, 5, table->mft, start, spc, callback) != 0;
    if (linked) {
        if (CFileNode* lost = AdoptNtfsOrphans(map, callback, table->mft, start, spc, &table->lostFilesCounter)) {
            AttachChildNode(table->placeholder, lost);
        }
    }
    map.clear();
    // After a cancel the nodes linked so far still hang under the placeholder, and
    // BuildNtfsTreeWorker frees them.
    return linked ? table->placeholder : nullptr;
}

CFileSystemNode* CreateNtfsRootNode(const char* label, u64 volumeStart, u32 spc, int index) {
    CFileSystemNode* root = CreateFileSystemNode();
    CNTFSFileProperties* p = CreateNTFSFileProperties();
    char name[32];
    std::snprintf(name, sizeof name, "%d NTFS", index + 1);
    p->SetName(name, std::strlen(name));
    p->m_wAttributes = FILE_ATTR_DIRECTORY;
    root->m_pProperties = p;
    root->SetVolumeGeometry(volumeStart, spc);
    root->SetFileSystemType(FS_NTFS);
    if (label) {
        size_t chars = 0;
        // Counts characters, not bytes, by leaving out UTF-8 continuation bytes: the pair C3 A9
        // counts once, as only A9 has the top bits 10.
        for (const char* c = label; *c; ++c) chars += (static_cast<u8>(*c) & 0xC0) != 0x80;
        if (chars >= 1 && chars <= 64) root->SetLabel(label);
    }
    return root;
}

void MoveChildren(CFileNode* from, CFileNode* to) {
    // Unlinking changes the list being walked, so the first child is fetched afresh each time
    // until none is left.
    while (CFileNode* child = from->m_pFirstChild) {
        RemoveChildNode(from, child);
        AttachChildNode(to, child);
    }
}

void DeleteTreeByDescriptor(CFileNode* root) { FreeFileTree(root); }

CFileSystemNode* BuildNtfsTreeWorker(IStorageDevice* device, IDIRBuildCallback* callback, NtfsBuildParams* params,
                                     CSearchedPartitionInfo* partition) {
    const u64 volumeStart = partition->m_u64DtAreaSect;
    CNTFSDBR dbr;
    if (!ReadNtfsBootSector(device, volumeStart, &dbr)) return nullptr;
    const u32 spc = dbr.GetSectorsPerCluster();
    // Has to be set before the linking, as BuildNtfsDirectoryTree takes the cluster size from the
    // partition.
    partition->m_bClstSize = static_cast<u8>(spc);

    auto table = std::make_unique<NtfsRecordTable>();
    table->lostFilesCounter = 0;
    if (!LocateMft(device, dbr, volumeStart, &table->mft)) return nullptr;
    // Others can reach the table through params only while it exists; the pointer is cleared again
    // before the table is freed.
    params->table = table.get();
    char label[100] = {};
    const bool haveLabel = ReadMftLabel(device, table->mft.s64Record0Sector, label) && label[0] != 0;

    // A cancelled read needs no test here, since BuildNtfsDirectoryTree polls the callback before
    // it links anything.
    ReadMftRecords(device, table->mft.runs, table.get(), table->mft.bSectorsPerRecord, spc, volumeStart, callback);

    CbBegin(callback, "NTFS:Building directory tree", table->entries.size());
    NtfsParentMap map;
    CFileNode* built = BuildNtfsDirectoryTree(map, callback, table.get(), partition);

    CFileSystemNode* root = CreateNtfsRootNode(haveLabel ? label : nullptr, volumeStart, spc, 0);
    if (built) MoveChildren(built, root);
    PruneEmptyFolders(root);
    // Nodes hold pointers into the table only while the tree is linked.
    std::vector<CFileNode*> nodes;
    CollectSubtreeNodes(root, nodes);
    for (CFileNode* n : nodes) n->m_pBuildInfo = nullptr;
    // Whatever the placeholder still holds (a cancelled build) is freed with the table.
    if (table->placeholder->m_pFirstChild) {
        CFileSystemNode* rest = CreateFileSystemNode();
        MoveChildren(table->placeholder, rest);
        FreeFileTree(rest);
    }
    params->table = nullptr;
    table.reset();
    // A volume that yields no photo is reported as null, not as an empty root.
    if (!root->m_pFirstChild) {
        FreeFileTree(root);
        return nullptr;
    }
    return root;
}

void BuildNtfsTreeThread(NtfsBuildParams* params) {
    CFileSystemNode* root = BuildNtfsTreeWorker(params->device, params->callback, params, &params->partition);
    // A cancel may come after the last poll inside the build, so a finished tree is dropped here
    // as well.
    if (params->callback && params->callback->Poll() == -1) {
        DeleteTreeByDescriptor(root);
        root = nullptr;
    }
    params->result = root;
}

CFileSystemNode* BuildNtfsTree(NtfsBuildParams* params, IStorageDevice* device, IDIRBuildCallback* callback,
                               const WorkerWait& wait) {
    CNTFSDBR dbr;
    // Rejects a device without an NTFS boot sector before a worker is started. The worker loads
    // the sector again from the partition's own start, which InitNtfsBuildParams sets to 0.
    if (!ReadNtfsBootSector(device, 0, &dbr)) return nullptr;
    params->partition.m_bClstSize = dbr.GetSectorsPerCluster();
    params->device = device;
    params->callback = callback;
    // Cleared first, so a result from an earlier build cannot be taken for this one's.
    params->result = nullptr;
    if (!RunOnWorker([params] { BuildNtfsTreeThread(params); }, wait)) return nullptr;
    return params->result;
}
