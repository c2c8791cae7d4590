// The volume that holds a path, read from the mount table (/proc/self/mountinfo, or the file that
// SV_MOUNTINFO names), and whether it is NTFS.
#pragma once

#include <string>
#include <vector>

struct MountEntry {
    std::string mountPoint;
    std::string type;    // "ext4", "ntfs3", "fuseblk", ...
    std::string source;  // the device or image behind it
    std::string devNumbers;  // "8:1"; "0:N" for a mount without a block device
};

// The mount table's entries in its order; mount points and sources unescaped (\040 -> " ").
std::vector<MountEntry> ReadMountEntries(const std::string& mountinfoPath);
// The table the program reads: SV_MOUNTINFO when set, else /proc/self/mountinfo.
std::string MountTablePath();

// 0 when the path is null or not 2 to 260 characters long. Otherwise 1, and root receives the
// mount point that holds the path (the longest mount point that is the path or one of its
// parents), or an empty text for a relative path or one no mount holds.
int GetRootPath(const char* path, std::string* root);

// True when the root is a mount point of an NTFS volume: mounted as "ntfs" or "ntfs3", or as
// "fuseblk" (what ntfs-3g shows) over a source whose boot sector the NTFS probe recognises.
bool IsNtfsVolume(const char* rootPath);
