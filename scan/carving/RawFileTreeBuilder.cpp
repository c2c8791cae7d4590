/*
 * Turns the records of a carving scan into a tree of folders and files. Build walks the records,
 * drops those that are in use, not selected or not measurable, and passes the rest to AddFile,
 * which creates folders as files need them. The per-type counter drives both the file names and
 * the split into groups, so FinishGroups can name the last group only after the walk. Run adds the
 * choice of thread around Build.
 */
#include "scan/carving/RawFileTreeBuilder.h"

#include <algorithm>
#include <cstdio>

#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/ScanOptions.h"
#include "platform/WorkerEntry.h"
#include "scan/carving/RawFileAnalyser.h"
#include "storage/StorageDevice.h"

namespace {

constexpr u16 kDirectoryAttribute = 0x10;
constexpr u16 kArchiveAttribute = 0x20;
constexpr u8 kCarvedFolderState = 0x10;

CFileNode* MakeFolderNode(CFileNode* node, const char* name) {
    CRAWFileProperties* properties = CreateRAWFileProperties();
    SetRawFileName(name, properties);
    properties->m_wAttributes = kDirectoryAttribute;
    properties->m_bState = kCarvedFolderState;
    // A folder has no data of its own, so it gets start -1 and length 0.
    SetRawFileExtent(-1, 0, properties);
    node->m_pProperties = properties;
    return node;
}

void RenameNode(CFileNode* node, const char* name) {
    // The cast relies on MakeFolderNode having attached CRAWFileProperties to the node.
    SetRawFileName(name, static_cast<CRAWFileProperties*>(node->m_pProperties));
}

bool IsTypeSelected(u32 typeId) {
    const std::vector<i32>& ids = GetScanOptions().m_raw.m_vecRawTypeIds;
    return std::find(ids.begin(), ids.end(), static_cast<i32>(typeId)) != ids.end();
}

}  // namespace

// Counters and folder tables are set up only here and Build does not clear them, so each tree
// needs its own builder.
CRawFileTreeBuilder::CRawFileTreeBuilder()
    : m_fileCounters(kRawTypeTableSize, 0), m_typeFolders(kRawTypeTableSize, nullptr),
      m_groupFolders(kRawTypeTableSize, nullptr) {}

// An upper bound for Build: records it later drops for their type or length are counted here too.
// The walk uses the caller's cursor and leaves it at the end.
u64 CountRawFiles(IIterator<CRawFileInfo*>* records, const IIsClusterUsed* map) {
    u64 count = 0;
    if (records == nullptr) return 0;
    for (records->First(); !records->IsDone(); records->Next()) {
        const CRawFileInfo* r = records->CurrentItem();
        if (r != nullptr && (map == nullptr || !map->IsClusterUsed(r->m_u64StartSector))) ++count;
    }
    return count;
}

CFileSystemNode* CRawFileTreeBuilder::Run(IDIRBuildCallback* callback, const IIsClusterUsed* map,
                                          IIterator<CRawFileInfo*>* records, IStorageDevice* device, bool onWorker,
                                          const WorkerWait& wait) {
    if (!GetScanOptions().m_raw.m_bRecoverRawFiles) return nullptr;
    if (!onWorker) return Build(device, records, map, callback);
    CFileSystemNode* root = nullptr;
    if (!RunOnWorker([&] { root = Build(device, records, map, callback); }, wait)) return nullptr;
    return root;
}

// The type indexes three tables unchecked, so the caller must pass one below kRawTypeTableSize, as
// Build does.
void CRawFileTreeBuilder::AddFile(const CRawFileInfo& record, u64 length) {
    const u32 type = record.m_dwTypeId;
    if (m_typeFolders[type] == nullptr) {
        const char* description = GetRawTypeDescription(type);
        m_typeFolders[type] = MakeFolderNode(CreateFileNode(), description[0] != '\0' ? description : GetRawTypeName(type));
        AttachChildNode(m_pRoot, m_typeFolders[type]);
    }
    // Counting before naming makes the first file 001. The width of three is a minimum, so file
    // 1000 becomes FILE1000.
    const u32 number = ++m_fileCounters[type];
    char name[64];
    std::snprintf(name, sizeof name, "FILE%03u.%s", number, GetRawTypeName(type));
    CFileNode* file = CreateFileNode();
    CRAWFileProperties* properties = CreateRAWFileProperties();
    SetRawFileName(name, properties);
    properties->m_wAttributes = kArchiveAttribute;
    SetRawFileExtent(static_cast<i64>(record.m_u64StartSector), length, properties);
    file->m_pProperties = properties;

    CFileNode* parent = m_typeFolders[type];
    if (number > kFilesPerGroup) {
        if (number == kFilesPerGroup + 1) {
            // The type folder with its first 300 files becomes the group "1-300" inside a new type
            // folder of the same name.
            CFileNode* first = m_typeFolders[type];
            RemoveChildNode(m_pRoot, first);
            // The name has to be read before the rename below, or the new outer folder would be
            // called "1-300" as well.
            CFileNode* outer = MakeFolderNode(CreateFileNode(), first->m_pProperties->GetName());
            char groupName[32];
            std::snprintf(groupName, sizeof groupName, "%u-%u", 1u, kFilesPerGroup);
            RenameNode(first, groupName);
            AttachChildNode(outer, first);
            AttachChildNode(m_pRoot, outer);
            m_typeFolders[type] = outer;
        }
        // True for files 301, 601 and so on. File 301 gives 300 % 300 == 0 and opens "301-600";
        // file 302 gives 1 and joins it. The block above must run first, so that this group hangs
        // under the new outer folder.
        if ((number - 1) % kFilesPerGroup == 0) {
            char groupName[32];
            std::snprintf(groupName, sizeof groupName, "%u-%u", number, number + kFilesPerGroup - 1);
            m_groupFolders[type] = MakeFolderNode(CreateFileNode(), groupName);
            AttachChildNode(m_typeFolders[type], m_groupFolders[type]);
        }
        parent = m_groupFolders[type];
    }
    AttachChildNode(parent, file);
}

void CRawFileTreeBuilder::FinishGroups() {
    for (u32 type = 0; type < kRawTypeTableSize; ++type) {
        const u32 count = m_fileCounters[type];
        if (count <= kFilesPerGroup || m_groupFolders[type] == nullptr) continue;
        // Integer division finds where the last group starts: 450 files give 449 / 300 = 1, so 301
        // and the name "301-450". Subtracting 1 keeps a full group right: 600 files still give
        // 301, not 601.
        const u32 first = (count - 1) / kFilesPerGroup * kFilesPerGroup + 1;
        char groupName[32];
        std::snprintf(groupName, sizeof groupName, "%u-%u", first, count);
        RenameNode(m_groupFolders[type], groupName);
    }
}

CFileSystemNode* CRawFileTreeBuilder::Build(IStorageDevice* device, IIterator<CRawFileInfo*>* records,
                                            const IIsClusterUsed* map, IDIRBuildCallback* callback) {
    const RawScanOptions& options = GetScanOptions().m_raw;
    if (!options.m_bRecoverRawFiles) return nullptr;
    m_pRoot = CreateFileSystemNode();
    m_pRoot->SetFileSystemType(FS_RAW);
    m_pRoot->SetVolumeGeometry(0, 1);
    MakeFolderNode(m_pRoot, "Raw Files");

    // The count moves the same cursor the loop below uses, which is why that loop starts with
    // First again.
    if (callback != nullptr) callback->Begin("Building RAW file tree.", static_cast<int>(CountRawFiles(records, map)));
    const u64 deviceSectors = device != nullptr ? device->GetSectorCount() : 0;
    RawFileAnalyserList& analysers = GetRawFileAnalyserList();
    bool cancelled = false;
    if (records != nullptr) {
        for (records->First(); !records->IsDone() && !cancelled; records->Next()) {
            if (callback != nullptr) callback->Poll();
            CRawFileInfo* record = records->CurrentItem();
            // The range check comes before the type is used as a table index in AddFile.
            if (record == nullptr || record->m_dwTypeId >= kRawTypeTableSize) continue;
            // Only the first sector is asked about; a file whose later sectors are in use still
            // enters the tree.
            if (map != nullptr && map->IsClusterUsed(record->m_u64StartSector)) continue;
            u64 length = record->m_u64Length;
            if (length != 0) {
                // A known length means no measuring follows that could change the type, so the
                // selection is tested at once.
                if (!IsTypeSelected(record->m_dwTypeId)) continue;
            } else {
                if (record->m_dwAnalyserTypeId == 0xFFFFFFFF) continue;
                // Looked up by id because the record's own analyser pointer is valid only during
                // the scan.
                IRawFileAnalyser* analyser = analysers.FindByOwnTypeId(record->m_dwAnalyserTypeId);
                if (analyser == nullptr) continue;
                try {
                    // Writes the length, and sometimes a new type, into the record. The return
                    // value is not needed: an analyser that gives up without setting a length
                    // leaves the 0 it found, and the record is dropped below.
                    analyser->ComputeLength(record, device);
                    length = std::min(record->m_u64Length, options.m_u64MaxRawFileSize);
                } catch (...) {
                    length = 0;
                }
                record->m_u64Length = 0;  // a later build measures again
                if (length == 0) continue;
                // The walk may have told the file's real kind (a compound file that is a Word
                // document, say): the kind shown must be one the user selected.
                if (record->m_dwTypeId >= kRawTypeTableSize || !IsTypeSelected(record->m_dwTypeId)) continue;
            }
            // No carved file reaches past the end of the device, whatever its header says.
            const u64 available = record->m_u64StartSector < deviceSectors
                                      ? (deviceSectors - record->m_u64StartSector) * kSectorSize
                                      : 0;
            if (length > available) length = available;
            if (length == 0) continue;
            AddFile(*record, length);
            // The file just added stays. Cancelling ends the loop, but the groups are still named
            // and the partial tree is returned.
            if (callback != nullptr && callback->StepBy(1) == -1) cancelled = true;
        }
    }
    FinishGroups();
    if (callback != nullptr) callback->End();
    return m_pRoot;
}
