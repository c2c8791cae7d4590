// The steps that complete recovery and partition recovery share: the complete scan of a device
// under its dialog, the tree of carved files, and what a scan hands to its found-file-systems
// page.
#pragma once

#include <vector>

#include "platform/Types.h"
#include "platform/WorkerEntry.h"

class CFileSystemNode;
class CRawFileInfoContainer;
class CSearchedPartitionInfo;
class IFileSystemSearchController;
class IPartitionChooser;
class IStorageDevice;
class WizardContext;

// What a complete scan leaves: its searchers, the candidates they found (best first) and the
// carved files. The holder owns all three and frees them when it goes or is handed new ones.
struct ScanResults {
    std::vector<IFileSystemSearchController*> controllers;
    std::vector<CSearchedPartitionInfo*> candidates;
    CRawFileInfoContainer* rawFiles = nullptr;

    ScanResults() = default;
    ~ScanResults() { Free(); }
    ScanResults(ScanResults&& other) noexcept { Swap(other); }
    ScanResults& operator=(ScanResults&& other) noexcept {
        if (this != &other) {
            Free();
            Swap(other);
        }
        return *this;
    }
    ScanResults(const ScanResults&) = delete;
    ScanResults& operator=(const ScanResults&) = delete;

    // The candidates, then the searchers, then the carved files; the lists are left empty.
    void Free();
    void Swap(ScanResults& other) noexcept;
};

// The searchers of a new complete scan, in scan order: the FAT searcher unless the options ask
// for carving only (an NTFS searcher follows it there once one exists), then the carving
// searcher when carved files are on. Builds of their trees wait through the context's pump.
void BuildSearchControllerList(WizardContext& context, std::vector<IFileSystemSearchController*>& list);

// The complete scan of the device under the complete-scan dialog; the candidates the searchers
// found are then scored, sorted best first and the best set that fits the device chosen. A
// cancelled scan goes on with what it found so far.
void RunIntelligentSearch(WizardContext& context, IStorageDevice* device,
                          std::vector<IFileSystemSearchController*>& controllers,
                          std::vector<CSearchedPartitionInfo*>& candidates);

// A complete scan of the device into results: new searchers, an empty carved-file container
// handed to each, the scan.
ScanResults RunScanOfDevice(WizardContext& context, IStorageDevice* device);

// Builds the "Raw Files" tree of the carved files under its dialog and makes it root's first
// child; a tree without any carved file is dropped. False when the user cancelled: then nothing
// is attached and the partial tree is gone.
bool BuildRawFileTree(WizardContext& context, CFileSystemNode* root, CRawFileInfoContainer* rawFiles,
                      IStorageDevice* device);

// The trees of the chooser's ticked rows, in row order, under a new "Root" (the last built
// first), read from device. oneDialog: one build dialog for every tree, else one per tree. A
// cancel stops the builds: the partial tree is freed, null is returned and *cancelled is set.
// Otherwise the root comes back with its statistics, with or without children.
CFileSystemNode* BuildTickedPartitionTrees(WizardContext& context, IPartitionChooser* chooser, ScanResults& results,
                                           IStorageDevice* device, bool oneDialog, bool* cancelled);

// How the engine's workers are waited for: the window program's events keep turning, and with
// no pump the engine simply joins its worker.
WorkerWait WaitWithPump(WizardContext& context);
