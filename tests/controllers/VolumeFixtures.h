// Volumes made at test time with Debian's tools, holding live files and deleted ones whose names
// and bytes the tests compare with what the wizard recovers.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "tests/support/FatTestImage.h"

struct DeletedFileFixture {
    std::string image;
    // Path below the volume's root ("DCIM/Sunset at the beach.jpg") → content, of every file
    // that was deleted.
    std::map<std::string, std::vector<u8>> deleted;
    std::vector<std::string> live;
};

// A FAT32 volume of 40 MiB labelled PHOTOS: photos and a song in folders, some deleted one by one,
// one folder deleted with everything in it. False when a tool failed.
bool MakeFat32DeletedFiles(const FatTempDir& dir, DeletedFileFixture* fixture, bool deleteSome = true);

// A disk image with an MBR: a FAT16 volume labelled FIRST at sector 2048 and a FAT32 volume
// labelled SECOND at sector 34816, both with deleted files; the fixture lists those of the FAT32
// volume. False when a tool failed.
bool MakePartitionedFatDisk(const FatTempDir& dir, DeletedFileFixture* fixture);

// An NTFS volume of 64 MiB filled through an ntfs-3g mount, with deletions the same way. False
// (the caller skips) when the volume cannot be made or mounted here.
bool MakeNtfsDeletedFiles(const FatTempDir& dir, DeletedFileFixture* fixture);

// Every regular file below root, by its path relative to root.
std::map<std::string, std::vector<u8>> ReadFolderFiles(const std::string& root);
