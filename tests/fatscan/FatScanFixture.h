// Helpers of the complete-scan tests: FAT volumes made by mkfs.vfat and mtools at test time, the
// complete scan with the FAT and RAW searchers over an image file, and readers of built trees.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filesystems/FileNode.h"
#include "scan/FatSearchController.h"
#include "scan/carving/RAWSearchController.h"
#include "scan/carving/RawFileInfo.h"
#include "storage/ImageFileDevice.h"
#include "tests/support/FatTestImage.h"
#include "tests/support/TreeFiles.h"

// The photos written onto a test volume: path on the volume -> bytes.
using PhotoSet = std::map<std::string, std::vector<u8>>;

// Runs mmd for each folder and mcopy for each photo on the image ("img" or "img@@offset").
bool WritePhotos(const FatTempDir& dir, const std::string& image, const std::vector<std::string>& folders,
                 const PhotoSet& photos);

// Geometry read from a FAT boot sector: data start and sectors per cluster, relative to the
// sector the boot sector lies at.
struct BootGeometry {
    u64 dataStart = 0;
    u32 sectorsPerCluster = 0;
    u32 reserved = 0;
    u32 sectorsPerFat = 0;
};
BootGeometry ReadBootGeometry(const std::vector<u8>& image, u64 bootSector);

// One complete scan with the FAT and RAW searchers, scored, sorted and chosen.
struct CompleteScan {
    CFATSearchController fat;
    CRAWSearchController raw;
    CRawFileInfoContainer carved;
    std::vector<CSearchedPartitionInfo*> candidates;
    std::vector<IFileSystemSearchController*> controllers;

    explicit CompleteScan(IStorageDevice* device);
    ~CompleteScan();
    std::vector<CFATSearchedPartitionInfo*> Chosen() const;
    CFileSystemNode* BuildTree(CSearchedPartitionInfo* candidate, int index);

    IStorageDevice* device;
};

// The bytes of a file node: its runs read from the device with the geometry above it.
std::vector<u8> NodeBytes(CFileNode* node, IStorageDevice* device);
// Each node reached once from root, with no node met twice: false on a cycle or a shared node.
bool TreeIsSound(CFileNode* root, size_t* nodeCount);
