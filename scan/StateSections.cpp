/*
 * Turns the state of a scan into tagged stream sections and rebuilds it from them. Savers write
 * fields one after another with no lengths in between, so a loader has to read in exactly the
 * order its saver wrote. SectionScope brackets a section, and stream failures caught here leave
 * through Rethrow. Source disks and volumes are not rebuilt from the stream: GetDiskIdentityBlock
 * takes a fingerprint of the devices present now, and the saved fingerprint picks one of them,
 * while images are found by path or reopened.
 */
#include "scan/StateSections.h"

#include <cstring>
#include <deque>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "platform/Log.h"
#include "scan/Ext2SearchController.h"
#include "scan/FatSearchController.h"
#include "scan/NtfsSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "storage/DiskDevice.h"
#include "storage/DiskIdentity.h"

// A section is looked up by its id, so changing one of these values makes the section unfindable
// in states saved with the old value.
const GUID kSectionSearchControllers{0x409B6394, 0xF681, 0x4E88, {0xA2, 0x0F, 0x5D, 0x63, 0x57, 0x82, 0xED, 0x75}};
const GUID kSectionRawFileInfos{0x0F1F07F2, 0xA023, 0x4DEF, {0x94, 0x0E, 0x2C, 0xE8, 0x0A, 0x7A, 0x8D, 0x3D}};
const GUID kSectionSearchedPartitions{0x9332EB72, 0x887D, 0x4145, {0x93, 0x7D, 0xC3, 0xC9, 0x18, 0xEA, 0x09, 0xFE}};
const GUID kSectionFileTree{0xD208F26C, 0x078C, 0x4E34, {0x9D, 0x71, 0xD9, 0x1F, 0x53, 0x5F, 0x7B, 0x57}};
const GUID kSectionLostPartitions{0x7DC06525, 0x638A, 0x4A8C, {0xB7, 0xD1, 0x64, 0x19, 0x64, 0x12, 0x47, 0xDB}};
const GUID kSectionSourceDisk{0xB072A676, 0x0548, 0x468B, {0xBA, 0x9E, 0x91, 0x09, 0x3A, 0x63, 0xB5, 0x17}};
const GUID kSectionSourceVolume{0x94F5F416, 0x4317, 0x4567, {0xAE, 0x44, 0x15, 0xB3, 0x21, 0x4E, 0xD9, 0x98}};

namespace {

constexpr u32 kTreeEnd = 0xFFFFFFFF;
// Bytes of a label kept in the section. The label field read back into must be longer than this,
// or no zero byte would be left to end a 40-character label.
constexpr size_t kLostLabelStored = 40;
constexpr size_t kBlockSectorSize = 512;
// The range is half open: 510 - 446 = 64 bytes, four entries of 16. The two bytes from 510 on are
// outside it and stay in the fingerprint.
constexpr size_t kTableStart = 446;
constexpr size_t kTableEnd = 510;

// Logs the code and throws the exception on.
[[noreturn]] void Rethrow(const IRSException& e) {
    ReleaseTrace("RS Exception:%d", static_cast<int>(e.GetErrorCode()));
    // The new exception carries only the code, so callers get a CRSException whatever concrete
    // type was caught.
    throw CRSException(e.GetErrorCode());
}

// Closes the section opened by the caller's scope, also when an exception leaves it.
class SectionScope {
public:
    // If BeginSection throws, the object never comes into being, so its destructor does not run
    // and no EndSection is sent for a section that was not opened.
    SectionScope(IRSData* data, const GUID& id) : m_data(data) { m_data->BeginSection(id); }
    // The normal end: a failure to finish the section is the caller's failure.
    void End() {
        // Cleared before the call, so a throwing EndSection is not followed by a second one from
        // the destructor.
        m_open = false;
        m_data->EndSection();
    }
    ~SectionScope() {
        if (!m_open) return;
        // Reached when the scope is left without End(), as when a read or write throws. An
        // exception escaping from here would terminate the program, so it is swallowed and the
        // first failure reaches the catch block.
        try {
            m_data->EndSection();
        } catch (const IRSException&) {
        }
    }

private:
    IRSData* m_data;
    bool m_open = true;
};

// The caller owns the new controller, which still has to load its state. The cases must agree with
// what GetKind() returns for each class, since that is the number the saver writes.
IFileSystemSearchController* NewSearchController(u32 kind) {
    switch (kind) {
        case SEARCH_KIND_NTFS: return new CNTFSSearchController();
        case SEARCH_KIND_FAT: return new CFATSearchController();
        case SEARCH_KIND_RAW: return new CRAWSearchController();
        case SEARCH_KIND_EXT2: return new CEXT2SearchController();
        default: return nullptr;
    }
}

// The class chosen here decides how the following record is read. A tag paired with the wrong
// class would misread that record and everything after it.
CSearchedPartitionInfo* NewSearchedPartition(u32 tag) {
    switch (tag) {
        case SPI_KIND_NTFS: return new CSearchedNTFSPartitionInfo();
        case SPI_KIND_FAT: return new CFATSearchedPartitionInfo();
        case SPI_KIND_EXT2: return new CExt2SearchedPartitionInfo();
        case SPI_KIND_BASE: return new CSearchedPartitionInfo();
        default: return nullptr;
    }
}

// The properties type a child is saved with, or 4 when it would not come back.
u32 StoredPropertiesType(const CFileNode* node) {
    return node->m_pProperties != nullptr ? node->m_pProperties->GetPropertiesType() : PROPERTIES_MY;
}

// SaveFileTree relies on this to turn away PROPERTIES_MY, which also stands for a child without
// properties: it dereferences the child's properties right after the check.
bool IsRestorableType(u32 type) { return type <= PROPERTIES_RAW; }

void DeleteNodeAndProperties(CFileNode* node, IFileProperties* properties) {
    // The two are passed separately because a failure can strike before the properties are hung on
    // the node. The node's pointer is cleared before the delete, so its destructor cannot meet
    // freed properties.
    delete properties;
    if (node != nullptr) {
        node->m_pProperties = nullptr;
        delete node;
    }
}

// The number of member extents of a volume: the leading ones that have a disk.
u32 MemberCount(const PartitionDeviceRecord& record) {
    // Counting stops at the first slot without a disk: with disks in slots 0, 1 and 3 the result
    // is 2. ReadPartitionRecord applies the same rule to the stored slots, and the two must stay
    // alike or the reader would expect a different number of identity blocks.
    u32 n = 0;
    while (n < kMaxMemberExtents && record.extents[n].disk != nullptr) ++n;
    return n;
}

template <size_t N>
bool SameText(const char (&a)[N], const char (&b)[N]) {
    // Compares up to the first terminator or N characters, so an array filled to its end is still
    // compared within its bounds.
    return strncmp(a, b, N) == 0;
}

}  // namespace

// The block starts as zeros and its two parts are filled independently. A physical disk whose
// sector 0 cannot be read can therefore still leave its identity bytes in the block, although the
// result is false.
bool GetDiskIdentityBlock(IStorageDevice* disk, DiskIdentityBlock* block) {
    *block = DiskIdentityBlock();
    if (disk == nullptr) return false;
    if (auto* physical = dynamic_cast<CDiskDevice*>(disk)) {
        DiskIdentity identity;
        if (physical->GetDiskIdentity(&identity)) identity.ToBytes(block->bytes);
    }
    u8 sector[kBlockSectorSize];
    if (disk->GetSectorCount() == 0 || !disk->ReadSectors(sector, 0, 1)) return false;
    // Cleared in the local copy only; the disk is not written. Repartitioning thus leaves the
    // fingerprint unchanged, and the sector then fills the block exactly: 1304 + 512 = 1816 bytes.
    std::memset(sector + kTableStart, 0, kTableEnd - kTableStart);
    std::memcpy(block->bytes + kDiskIdentitySize, sector, kBlockSectorSize);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Search controllers

void SaveSearchControllers(IRSData* writer, const std::vector<IFileSystemSearchController*>& controllers) {
    try {
        SectionScope section(writer, kSectionSearchControllers);
        RSWrite<u64>(writer, controllers.size());
        for (IFileSystemSearchController* c : controllers) {
            // The kind precedes the state because the loader must create the right class before
            // that class can read its own state.
            RSWrite<u32>(writer, c->GetKind());
            c->SaveState(writer);
        }
        section.End();
    } catch (const IRSException& e) {
        Rethrow(e);
    }
}

void LoadSearchControllers(std::vector<IFileSystemSearchController*>& list, IRSData* reader) {
    // Holds the one controller that is not in the list yet, so the catch block can free it when
    // LoadState throws. It goes back to null after push_back; otherwise a later failure would
    // delete a controller the list still points to.
    IFileSystemSearchController* reading = nullptr;
    try {
        SectionScope section(reader, kSectionSearchControllers);
        const u64 count = RSRead<u64>(reader);
        for (u64 i = 0; i < count; ++i) {
            const u32 kind = RSRead<u32>(reader);
            reading = NewSearchController(kind);
            // The state that follows has no stored length, so an unknown kind cannot be skipped to
            // reach the next controller.
            if (reading == nullptr) throw CRSException(RS_ERROR_SHORT_SECTION);
            reading->LoadState(reader);
            list.push_back(reading);
            reading = nullptr;
        }
        section.End();
    } catch (const IRSException& e) {
        delete reading;
        Rethrow(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Carved-file records

void SaveRawFileInfos(CRawFileInfoContainer* container, IRSData* writer) {
    // A null container is saved like an empty one, as a count of 0. The count has to equal the
    // number of records the iterator yields, since the loader reads exactly that many.
    const u64 count = container != nullptr ? container->GetCount() : 0;
    RSWrite<u64>(writer, count);
    if (count == 0) return;
    IIterator<CRawFileInfo*>* it = container->GetIterator();
    u8 record[22];
    for (it->First(); !it->IsDone(); it->Next()) {
        const CRawFileInfo* r = it->CurrentItem();
        // Fixed little-endian layout at offsets 0, 8, 16 and 20: 8 + 8 + 4 + 2 = 22 bytes. The
        // analyser id is narrowed to 16 bits, so only values up to 65535 come back unchanged.
        StoreLE64(record, r->m_u64StartSector);
        StoreLE64(record + 8, r->m_u64Length);
        StoreLE32(record + 16, r->m_dwTypeId);
        StoreLE16(record + 20, static_cast<u16>(r->m_dwAnalyserTypeId));
        writer->Write(record, sizeof record);
    }
}

CRawFileInfoContainer* LoadRawFileInfos(IRSData* reader) {
    // Held by pointer so that opening the section can have its own try block while the section
    // stays open through the reading below.
    std::unique_ptr<SectionScope> section;
    try {
        section = std::make_unique<SectionScope>(reader, kSectionRawFileInfos);
    } catch (const IRSException& e) {
        // Only a missing section is a normal outcome. Callers can tell it from a section with a
        // count of 0, which gives an empty container instead of null.
        if (e.GetErrorCode() == RS_ERROR_NO_SUCH_SECTION) return nullptr;
        Rethrow(e);
    }
    auto container = std::make_unique<CRawFileInfoContainer>();
    try {
        const u64 count = RSRead<u64>(reader);
        u8 record[22];
        for (u64 i = 0; i < count; ++i) {
            reader->Read(record, sizeof record);
            auto* r = new CRawFileInfo();
            r->m_u64StartSector = LoadLE64(record);
            r->m_u64Length = LoadLE64(record + 8);
            r->m_dwTypeId = LoadLE32(record + 16);
            r->m_dwAnalyserTypeId = LoadLE16(record + 20);
            container->Add(r);
        }
        section->End();
    } catch (const IRSException& e) {
        Rethrow(e);
    }
    return container.release();
}

// ---------------------------------------------------------------------------------------------
// Partition candidates

void SaveSearchedPartitions(IRSData* writer, const std::vector<CSearchedPartitionInfo*>& candidates) {
    try {
        SectionScope section(writer, kSectionSearchedPartitions);
        RSWrite<u64>(writer, candidates.size());
        for (const CSearchedPartitionInfo* c : candidates) {
            RSWrite<u32>(writer, c->GetKind());
            c->Save(writer);
        }
        section.End();
    } catch (const IRSException& e) {
        Rethrow(e);
    }
}

void LoadSearchedPartitions(std::vector<CSearchedPartitionInfo*>& list, IRSData* reader) {
    list.clear();
    CSearchedPartitionInfo* reading = nullptr;
    try {
        SectionScope section(reader, kSectionSearchedPartitions);
        const u64 count = RSRead<u64>(reader);
        for (u64 i = 0; i < count; ++i) {
            // The tag is read first and selects the class; the new record is then kept in reading
            // until the list holds it, so that a failing Load does not leak it.
            reading = NewSearchedPartition(RSRead<u32>(reader));
            if (reading == nullptr) throw CRSException(RS_ERROR_SHORT_SECTION);
            reading->Load(reader);
            list.push_back(reading);
            reading = nullptr;
        }
        section.End();
    } catch (const IRSException& e) {
        // The unfinished record is not in the list, so it is freed on its own. The list was
        // cleared at the start, so every pointer still in it was created by this call and can be
        // deleted here, unlike in LoadSearchControllers, whose list may arrive filled.
        delete reading;
        for (CSearchedPartitionInfo* c : list) delete c;
        list.clear();
        Rethrow(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Found-file trees

void SaveFileProperties(IRSData* writer, const IFileProperties* properties) {
    if (properties == nullptr) {
        RSWrite<u32>(writer, PROPERTIES_MY);
        return;
    }
    // The type must come first: LoadFileProperties picks the class from it before it can read the
    // record.
    RSWrite<u32>(writer, properties->GetPropertiesType());
    properties->Save(writer);
}

IFileProperties* LoadFileProperties(IRSData* reader) {
    const u32 type = RSRead<u32>(reader);
    std::unique_ptr<IFileProperties> properties;
    switch (type) {
        case PROPERTIES_NTFS: properties = std::make_unique<CNTFSFileProperties>(); break;
        case PROPERTIES_FAT: properties = std::make_unique<CFATFileProperties>(); break;
        case PROPERTIES_EXT2: properties = std::make_unique<CExt2FileProperties>(); break;
        case PROPERTIES_RAW: properties = std::make_unique<CRAWFileProperties>(); break;
        default: return nullptr;
    }
    try {
        properties->Load(reader);
    } catch (const IRSException& e) {
        // LoadFileTree logs the same failure once more when it catches it. The half-loaded object
        // is freed by its unique_ptr as the exception leaves.
        ReleaseTrace("RS Exception:%d\n", static_cast<int>(e.GetErrorCode()));
        throw;
    }
    return properties.release();
}

// Walks the tree breadth first and writes one group of children per queued folder, without naming
// the folder; position alone ties a group to its parent. For a root with folder A, file b and
// folder C in that sibling order, the stream is root, C, b, A, end mark, then C's children and an
// end mark, then A's children and an end mark.
int SaveFileTree(IRSData* writer, CFileSystemNode* root, IDIRBuildCallback* callback) {
    try {
        SectionScope section(writer, kSectionFileTree);
        if (root == nullptr) {
            section.End();
            return 0;
        }
        RSWrite<u32>(writer, 1);
        root->Save(writer);
        SaveFileProperties(writer, root->m_pProperties);

        // The root is queued whatever its attributes, so its group is always present; below it
        // only directories are queued.
        std::deque<CFileNode*> queue{root};
        std::vector<CFileNode*> children;
        int pos = 40;
        u64 taken = 0;
        while (!queue.empty()) {
            // The queue is measured before the folder is taken off, so the divisor cannot be 0.
            // The first five folders move the position from 40 to 45 one step at a time.
            const int next = pos <= 44 ? pos + 1
                                       : static_cast<int>((taken * 50 + 50) / (2 * static_cast<u64>(queue.size())) + 40);
            if (next > pos) {
                pos = next;
                if (callback != nullptr) callback->SetPos(pos);
            }
            CFileNode* folder = queue.front();
            queue.pop_front();
            ++taken;
            children.clear();
            // The siblings are linked forwards, so they are collected first and then written from
            // the back.
            for (CFileNode* c = folder->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) children.push_back(c);
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                CFileNode* child = *it;
                // Skipping must happen before anything of the child is written, and it also keeps
                // the child out of the queue. The loader would drop such a node and never queue
                // it, leaving every later group one folder off.
                if (!IsRestorableType(StoredPropertiesType(child))) continue;
                // Tells the loader which node class to create. Both values differ from the end
                // mark, which is read from the same place.
                RSWrite<u32>(writer, child->IsFileSystemNode() ? 1 : 0);
                child->Save(writer);
                SaveFileProperties(writer, child->m_pProperties);
                if ((child->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY) != 0) queue.push_back(child);
                if (callback != nullptr) callback->Poll();
            }
            // Written for an empty folder too, because the loader expects one group for each
            // folder it has queued.
            RSWrite<u32>(writer, kTreeEnd);
        }
        section.End();
    } catch (const IRSException& e) {
        Rethrow(e);
    }
    return 1;
}

// Mirrors SaveFileTree: folders enter the queue in the order they are read, which is the order the
// saver queued them, so each group meets its own parent. Changing the queueing condition or order
// on one side only would attach children to the wrong folders.
CFileSystemNode* LoadFileTree(IRSData* reader, IDIRBuildCallback* callback) {
    CFileSystemNode* root = nullptr;
    CFileNode* node = nullptr;
    IFileProperties* properties = nullptr;
    try {
        SectionScope section(reader, kSectionFileTree);
        if (RSRead<u32>(reader) != 1) {
            section.End();
            return nullptr;
        }
        root = CreateFileSystemNode();
        root->Load(reader);
        root->m_pProperties = LoadFileProperties(reader);

        std::deque<CFileNode*> queue{root};
        int pos = 40;
        u64 taken = 0;
        while (!queue.empty()) {
            CFileNode* folder = queue.front();
            queue.pop_front();
            ++taken;
            // Here the folder is already counted in taken, so the divisor is at least 1 and the
            // result at most 90. With 6 folders taken and 4 waiting it is 6 * 50 / 10 + 40 = 70.
            // Newly found folders can lower the value, so it is reported only when it rises.
            const int next = pos <= 44 ? pos + 1
                                       : static_cast<int>((taken * 50) / (static_cast<u64>(queue.size()) + taken) + 40);
            if (next > pos) {
                pos = next;
                if (callback != nullptr) callback->SetPos(pos);
            }
            for (;;) {
                const u32 kind = RSRead<u32>(reader);
                if (kind == kTreeEnd) break;
                // A value that is neither a kind nor the end mark is passed over, and the next u32
                // is tried in its place.
                if (kind > 1) continue;
                node = kind == 1 ? static_cast<CFileNode*>(CreateFileSystemNode()) : CreateFileNode();
                node->Load(reader);
                properties = LoadFileProperties(reader);
                if (properties != nullptr) {
                    node->m_pProperties = properties;
                    // Ownership has moved to the node. Until AttachChildNode runs the node is
                    // still outside the tree, and node is set to null once that is done or the
                    // node is deleted, so the cleanup below frees nothing twice.
                    properties = nullptr;
                    AttachChildNode(folder, node);
                    if ((node->m_pProperties->GetAttributes() & FILE_ATTR_DIRECTORY) != 0) queue.push_back(node);
                } else {
                    delete node;
                }
                node = nullptr;
                if (callback != nullptr) callback->Poll();
            }
        }
        section.End();
    } catch (const IRSException& e) {
        // Frees the node and properties that have not joined the tree; the nodes already attached
        // go with the root.
        DeleteNodeAndProperties(node, properties);
        FreeFileTree(root);
        Rethrow(e);
    }
    return root;
}

// ---------------------------------------------------------------------------------------------
// Lost partitions

void SaveLostPartitionList(IRSData* writer, const std::vector<LostPartitionRecord*>& records,
                           const LostPartitionRecord* selected) {
    try {
        SectionScope section(writer, kSectionLostPartitions);
        RSWrite<u32>(writer, static_cast<u32>(records.size()));
        // Stays -1 when selected is null or is not in the list, since the match is by pointer and
        // not by content.
        i32 selectedIndex = -1;
        for (size_t i = 0; i < records.size(); ++i) {
            const LostPartitionRecord* r = records[i];
            if (r == selected) selectedIndex = static_cast<i32>(i);
            RSWrite<u64>(writer, r->firstSector);
            RSWrite<u64>(writer, r->sectorCount);
            char label[kLostLabelStored] = {};
            // Copies at most 40 bytes into a zeroed buffer. A short label is padded with zeros and
            // a longer one is cut, so the field has the same size in every record.
            std::memcpy(label, r->label, strnlen(r->label, kLostLabelStored));
            writer->Write(label, sizeof label);
            RSWrite<u32>(writer, r->fileSystemType);
            // The window can differ from the partition's own range, so both are stored. Without a
            // device the partition's range stands in for the window.
            RSWrite<u64>(writer, r->device != nullptr ? r->device->GetStartSector() : r->firstSector);
            RSWrite<u64>(writer, r->device != nullptr ? r->device->GetSectorCount() : r->sectorCount);
        }
        RSWrite<i32>(writer, selectedIndex);
        section.End();
    } catch (const IRSException& e) {
        Rethrow(e);
    }
}

void LoadLostPartitionList(std::vector<LostPartitionRecord*>& records, LostPartitionRecord** selected,
                           IStorageDevice* disk, IRSData* reader) {
    auto freeAll = [&records] {
        for (LostPartitionRecord* r : records) {
            // The window is deleted separately from its record, so code that drops a record has to
            // free both.
            delete r->device;
            delete r;
        }
        records.clear();
    };
    freeAll();
    *selected = nullptr;
    // Without a disk this is 0 and no windows are made, but the records are still read in full.
    const u64 diskSectors = disk != nullptr ? disk->GetSectorCount() : 0;
    try {
        SectionScope section(reader, kSectionLostPartitions);
        const u32 count = RSRead<u32>(reader);
        for (u32 i = 0; i < count; ++i) {
            auto record = std::make_unique<LostPartitionRecord>();
            record->fileSystemType = FS_NONE;
            record->firstSector = RSRead<u64>(reader);
            record->sectorCount = RSRead<u64>(reader);
            reader->Read(record->label, kLostLabelStored);  // the rest stays zero: always terminated
            record->fileSystemType = RSRead<u32>(reader);
            u64 start = RSRead<u64>(reader);
            u64 sectors = RSRead<u64>(reader);
            // A window never reaches past the disk it looks into.
            if (start >= diskSectors) {
                // On a disk of 1000 sectors a saved start of 1200 becomes 1000 with a count of 0:
                // an empty window at the disk's end.
                start = diskSectors;
                sectors = 0;
            } else if (sectors > diskSectors - start) {
                // With 1000 sectors, a start of 900 and a count of 200, the count becomes 100.
                // Comparing with the remainder instead of adding start and count avoids an
                // overflow on huge saved values.
                sectors = diskSectors - start;
            }
            // Created only after all reads of this record, so a failing read has no window to
            // clean up.
            if (disk != nullptr) record->device = new CBasicPartitionDevice(disk, start, sectors);
            records.push_back(record.release());
        }
        const i32 index = RSRead<i32>(reader);
        // The negative test comes before the cast, which would turn -1 into a huge unsigned
        // number.
        if (index >= 0 && static_cast<u32>(index) < records.size()) *selected = records[static_cast<size_t>(index)];
        section.End();
    } catch (const IRSException& e) {
        *selected = nullptr;
        freeAll();
        Rethrow(e);
    }
}

// ---------------------------------------------------------------------------------------------
// Source disks and volumes

void WriteDiskRecord(const DiskDeviceRecord* record, IRSData* writer) {
    try {
        SectionScope section(writer, kSectionSourceDisk);
        u8 bytes[kDiskDeviceRecordSize];
        WriteDiskDeviceRecord(*record, bytes);
        writer->Write(bytes, sizeof bytes);
        if (record->kind == kDiskRecordDisk) {
            DiskIdentityBlock block;
            // The result is not checked on purpose of the layout: the block is written even if the
            // disk could not be read, because the reader expects its 1816 bytes after every disk
            // record.
            GetDiskIdentityBlock(record->device, &block);
            writer->Write(block.bytes, sizeof block.bytes);
        }
        section.End();
    } catch (const IRSException& e) {
        Rethrow(e);
    }
}

// The section is read completely and closed before any device is looked at, so a disk that is no
// longer present gives null and not a stream error.
DiskDeviceRecord* ReadDiskRecord(IRSData* reader, const std::vector<DiskDeviceRecord*>& liveDisks,
                                 std::vector<DiskDeviceRecord*>& images, const StateImageReopener& reopen) {
    DiskDeviceRecord saved;
    DiskIdentityBlock savedBlock;
    try {
        SectionScope section(reader, kSectionSourceDisk);
        u8 bytes[kDiskDeviceRecordSize];
        reader->Read(bytes, sizeof bytes);
        saved = ReadDiskDeviceRecord(bytes);
        if (saved.kind == kDiskRecordDisk) reader->Read(savedBlock.bytes, sizeof savedBlock.bytes);
        section.End();
    } catch (const IRSException& e) {
        Rethrow(e);
    }
    if (saved.kind == kDiskRecordDisk) {
        for (DiskDeviceRecord* live : liveDisks) {
            DiskIdentityBlock block;
            // Each candidate's sector 0 is read again here. The result is tested before the
            // comparison, so a disk that cannot be read now is passed over even if its identity
            // bytes agree.
            if (live != nullptr && GetDiskIdentityBlock(live->device, &block) && block == savedBlock) return live;
        }
        return nullptr;
    }
    for (DiskDeviceRecord* image : images) {
        // Looking among the open images first keeps one record per image path instead of opening
        // the same file again.
        if (image != nullptr && SameText(image->imagePath, saved.imagePath)) return image;
    }
    if (saved.imagePath[0] == '\0' || !reopen) return nullptr;
    std::unique_ptr<IStorageDevice> device = reopen(saved.imagePath, saved.imageSectors);
    if (!device) return nullptr;
    auto* copy = new DiskDeviceRecord(saved);
    // Replaces the device value taken over from the saved record, which has no meaning in this
    // run. The record joins images only once it has a real device.
    copy->device = device.release();
    images.push_back(copy);
    return copy;
}

// Does not open a section or catch stream exceptions; both are left to the caller. The number of
// members is not written, as the reader derives it from the extent slots of the record.
void WritePartitionMemberDisks(const PartitionDeviceRecord* record, IRSData* writer) {
    if (record->kind != kRecordVolume) return;
    const u32 members = MemberCount(*record);
    for (u32 i = 0; i < members; ++i) {
        DiskIdentityBlock block;
        // A member that cannot be read still gets its block, so the blocks of later members keep
        // their place.
        GetDiskIdentityBlock(record->extents[i].disk, &block);
        writer->Write(block.bytes, sizeof block.bytes);
    }
}

PartitionDeviceRecord* ReadPartitionRecord(IRSData* reader, std::vector<PartitionDeviceRecord*>& images,
                                           PartitionDeviceList& liveVolumes, const StateImageReopener& reopen) {
    PartitionDeviceRecord saved;
    std::vector<DiskIdentityBlock> blocks;
    u32 members = 0;
    try {
        SectionScope section(reader, kSectionSourceVolume);
        u8 bytes[kPartitionDeviceRecordSize];
        reader->Read(bytes, sizeof bytes);
        bool slots[kMaxMemberExtents] = {};
        saved = ReadPartitionDeviceRecord(bytes, slots);
        // The slots only tell whether each extent had a disk when saved. Used slots 0 and 1
        // followed by an empty slot 2 mean that exactly two identity blocks follow; an image
        // record has none.
        if (saved.kind == kRecordVolume) {
            while (members < kMaxMemberExtents && slots[members]) ++members;
            for (u32 i = 0; i < members; ++i) {
                DiskIdentityBlock block;
                reader->Read(block.bytes, sizeof block.bytes);
                blocks.push_back(block);
            }
        }
        section.End();
    } catch (const IRSException& e) {
        Rethrow(e);
    }
    if (saved.kind == kRecordVolume) {
        for (PartitionDeviceRecord& live : liveVolumes) {
            // The stored fields are compared first, since they need no disk access; the member
            // disks are read only for volumes that pass.
            if (live.kind != kRecordVolume || live.floppy != saved.floppy || live.driveLetter != saved.driveLetter ||
                live.fileSystemType != saved.fileSystemType || live.dynamic != saved.dynamic)
                continue;
            // Must come before the loop below, which indexes the saved blocks by member number.
            if (MemberCount(live) != members) continue;
            bool same = true;
            for (u32 i = 0; i < members && same; ++i) {
                const RecordExtent& e = live.extents[i];
                DiskIdentityBlock block;
                // Extents are compared by position, so the same disks in another order do not
                // match. The range checks stand first and spare the sector read when they already
                // differ.
                same = e.firstSector == saved.extents[i].firstSector && e.sectorCount == saved.extents[i].sectorCount &&
                       GetDiskIdentityBlock(e.disk, &block) && block == blocks[i];
            }
            // Points into liveVolumes and is not a copy, so the caller must not free it and it
            // lasts only as long as that element.
            if (same) return &live;
        }
        return nullptr;
    }
    for (PartitionDeviceRecord* image : images) {
        if (image != nullptr && SameText(image->imagePath, saved.imagePath)) return image;
    }
    if (saved.imagePath[0] == '\0' || !reopen) return nullptr;
    std::unique_ptr<IStorageDevice> device = reopen(saved.imagePath, saved.imageSectors);
    if (!device) return nullptr;
    auto* copy = new PartitionDeviceRecord(saved);
    // As for disks, the copy gets the reopened device before it is appended, and images then owns
    // it.
    copy->device = device.release();
    images.push_back(copy);
    return copy;
}
