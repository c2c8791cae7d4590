// The folder the user chose to write recovered files into: whether it may be used, how much room
// its file system has, and where its files end up on the block devices.
//
// A folder is judged by its nearest existing ancestor: the folder itself when it exists, else the
// deepest folder above it that does (the recovery writer makes the missing ones). A share is a
// mounted folder like any other and takes the same checks.
#pragma once

#include <string>
#include <vector>

#include "platform/SystemRoots.h"
#include "platform/Types.h"

// What CheckDestinationFolder answers.
enum DestinationCheckCode : int {
    DESTINATION_OK = 0,
    DESTINATION_NO_MEDIUM = 1,         // the medium of a removable drive is missing
    DESTINATION_INVALID_PATH = 4,      // "/." in the path, or a part of it that is not a folder
    DESTINATION_NOT_READY = 6,         // the file system cannot be queried
    DESTINATION_NOT_WRITABLE = 7,      // a read-only mount, or the write test failed
    DESTINATION_NOT_ABSOLUTE = 8,      // the path does not start with "/"
    DESTINATION_FORBIDDEN_CHARACTER = 10,
    DESTINATION_TOO_LONG = 11,         // more than kMaxDestinationPathBytes
    DESTINATION_EMPTY = 12,
};

constexpr size_t kMaxDestinationPathBytes = 245;

// The name of the file the write test makes and removes again.
constexpr const char* kWriteTestFileName = "!t_1_e_s_2_3_t.tst";

// The path rules in order (too long, empty, "/.", not absolute, one of * ? : " < > |), then the
// nearest existing ancestor: it must be a folder on a file system that answers statvfs and is not
// mounted read-only. An existing folder (the root included) is write-tested; a missing one is
// accepted untested.
int CheckDestinationFolder(const std::string& path);

// Makes a new file in the folder and removes it again: 0 when both worked, else 7. The file is
// made relative to the opened folder with O_CREAT|O_EXCL|O_NOFOLLOW, so neither a user's file of
// that name nor a symbolic link planted there is touched (another free name is taken instead),
// and only the file this test made (the same inode) is removed.
int RunDestinationWriteTest(const std::string& folder);

// The deepest existing path at or above path (lexically, by dropping trailing components);
// "/" at the latest. *error is the errno that stopped the walk below it (ENOENT when parts were
// just missing, 0 when path itself exists).
std::string NearestExistingAncestor(const std::string& path, int* error = nullptr);

// The bytes an unprivileged writer may still use on the file system of the path's nearest
// existing ancestor (f_bavail * f_frsize); 0 when the query fails.
u64 DestinationFreeBytes(const std::string& path);

// The sizes of the file system of the path's nearest existing ancestor, each f_frsize times its
// block count: what an unprivileged writer may use (f_bavail), the whole (f_blocks) and all that
// is free (f_bfree), blocks reserved for root and quotas included. All 0 for an empty path or a
// failed query.
struct DestinationSpace {
    u64 freeToCaller = 0;
    u64 total = 0;
    u64 totalFree = 0;
};
DestinationSpace QueryDestinationSpace(const std::string& path);

// Whether that many bytes fit: 0 bytes always fit, even when the query fails.
bool DestinationHasRoomFor(const std::string& path, u64 bytes);

// A stretch of a whole disk, in 512-byte sectors; disk is its name in <sysfs>/block ("sda").
struct DiskExtent {
    std::string disk;
    u64 firstSector = 0;
    u64 sectorCount = 0;
};

// Where the files of a folder are stored: the mount that holds its nearest existing ancestor
// (from the mount table, since btrfs and overlay report anonymous device numbers in st_dev),
// that mount's source device, and that device resolved through sysfs (partitions, the slaves of
// device-mapper and md devices) to stretches of whole disks. An overlay mount is followed to its
// upper folder, where its writes go. False when any step fails.
bool ResolveFolderDiskExtents(const std::string& path, const SystemRoots& roots, std::vector<DiskExtent>* out);

// A block device named by its device numbers ("8:1") or its name ("sda1", "dm-0", or the
// device-mapper name), resolved to stretches of whole disks.
bool ResolveBlockDeviceExtents(const std::string& devNumbers, const std::string& name, const SystemRoots& roots,
                               std::vector<DiskExtent>* out);

// Both lie on one disk and their sector ranges intersect.
bool DiskExtentsOverlap(const DiskExtent& a, const DiskExtent& b);
