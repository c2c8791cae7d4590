// The scan-state file over arbitrary bytes: the container's header and sections read from the
// input taken as a whole file, then every section reader given the input as its payload (a state
// written with the input in each known section), over a disk and a volume made of the input.
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "discovery/DiskDeviceRecord.h"
#include "discovery/PartitionDeviceRecord.h"
#include "filesystems/FileNode.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "fuzz/FuzzInput.h"
#include "scan/FileSystemSearchController.h"
#include "scan/StateSections.h"
#include "scan/carving/RawFileInfo.h"
#include "state/RSDataFile.h"

namespace {

// Stays empty unless LLVMFuzzerInitialize made the folder, and the entry point returns at once
// while it is empty, so no path is ever built from an empty prefix.
std::string g_folder;

// The ids that get the input as their payload in built.rdf and that are probed one by one in the
// plain container. A reader whose section is not listed here meets the input only through
// whole.rdf.
const GUID* const kSections[] = {&kSectionSearchControllers, &kSectionRawFileInfos, &kSectionSearchedPartitions,
                                 &kSectionFileTree,          &kSectionLostPartitions, &kSectionSourceDisk,
                                 &kSectionSourceVolume};

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    if (size > 0) fwrite(data, 1, size, f);
    fclose(f);
}

// Swallows IRSException alone, the way a reader refuses its input; another exception type passes
// through and ends the run. Each reader has its own call, so one refusal does not keep the next
// from running.
template <class Body>
void Guarded(Body&& body) {
    try {
        body();
    } catch (const IRSException&) {
    }
}

// Every reader, each on its own section of the open file.
void ReadEverySection(IRSData* reader, IStorageDevice* disk) {
    Guarded([&] {
        std::vector<IFileSystemSearchController*> controllers;
        // Holds the list by reference and is declared after it, so its destructor runs first and
        // deletes whatever was loaded, even when LoadSearchControllers throws halfway.
        struct Free {
            std::vector<IFileSystemSearchController*>& list;
            ~Free() {
                for (auto* c : list) delete c;
            }
        } free{controllers};
        LoadSearchControllers(controllers, reader);
    });
    Guarded([&] { delete LoadRawFileInfos(reader); });
    Guarded([&] {
        std::vector<CSearchedPartitionInfo*> candidates;
        LoadSearchedPartitions(candidates, reader);
        for (auto* c : candidates) delete c;
    });
    Guarded([&] { FreeFileTree(LoadFileTree(reader, nullptr)); });
    Guarded([&] {
        std::vector<LostPartitionRecord*> lost;
        LostPartitionRecord* selected = nullptr;
        LoadLostPartitionList(lost, &selected, disk, reader);
        for (auto* r : lost) {
            delete r->device;
            delete r;
        }
    });
    DiskDeviceRecord diskItem;
    diskItem.device = disk;
    std::vector<DiskDeviceRecord*> disks{&diskItem};
    Guarded([&] {
        std::vector<DiskDeviceRecord*> images;
        ReadDiskRecord(reader, disks, images, nullptr);
    });
    PartitionDeviceRecord volume;
    volume.device = disk;
    // The single extent takes in the whole disk, and it is filled in before the list is built from
    // the record.
    volume.extents[0] = RecordExtent{0, disk->GetSectorCount(), disk, 0};
    PartitionDeviceList volumes{volume};
    Guarded([&] {
        std::vector<PartitionDeviceRecord*> images;
        ReadPartitionRecord(reader, images, volumes, nullptr);
    });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    static char folder[] = "/tmp/statefuzz.XXXXXX";
    if (mkdtemp(folder) != nullptr) {
        g_folder = folder;
        setenv("XDG_STATE_HOME", folder, 1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_folder.empty()) return 0;
    BytesDevice disk(data, size);
    const std::string whole = g_folder + "/whole.rdf";
    WriteFile(whole, data, size);
    {
        CRSDataEx reader(RS_MODE_READ);
        if (reader.Open(whole.c_str(), false)) {
            // The verdict is not used: the sections are read even from a file judged invalid,
            // which takes damaged input deeper into the readers.
            reader.IsValidFile();
            Guarded([&] { reader.GetVersion(); });
            char description[260];
            Guarded([&] { reader.GetDescription(description, sizeof description); });
            ReadEverySection(&reader, &disk);
        }
        // The plain container over the same bytes.
        CRSData plain(RS_MODE_READ);
        if (plain.Open(whole.c_str(), false)) {
            for (const GUID* id : kSections) {
                // The guard sits inside the loop, so a throw at one id still lets the following
                // ids be tried.
                Guarded([&] {
                    plain.BeginSection(*id);
                    u8 bytes[64];
                    plain.Read(bytes, sizeof bytes);
                });
            }
        }
    }
    const std::string built = g_folder + "/built.rdf";
    {
        CRSDataEx writer(RS_MODE_WRITE);
        if (!writer.Open(built.c_str(), true)) return 0;
        // One guard spans all the writing, so a throw ends it at that section; the file is still
        // opened below with what was written. The enclosing block destroys the writer before that.
        Guarded([&] {
            writer.SetVersion(1);
            for (const GUID* id : kSections) {
                writer.BeginSection(*id);
                if (size > 0) writer.Write(data, static_cast<u32>(size));
                writer.EndSection();
            }
        });
    }
    CRSDataEx reader(RS_MODE_READ);
    if (reader.Open(built.c_str(), false)) ReadEverySection(&reader, &disk);
    unlink(built.c_str());
    unlink(whole.c_str());
    return 0;
}
