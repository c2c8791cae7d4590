/*
 * Builds the numbered disk list and each disk's partition list from sysfs folders. ListDisks sorts
 * the block folder's names with NaturalLess, drops those IsListedDisk refuses and stops at the
 * cap. ListPartitions then takes one of those entries and reads the subfolders of its sysDir. Both
 * read sysfs afresh on each call and keep nothing, so a disk's number can shift when an earlier
 * disk comes or goes.
 */
#include "platform/DiskTable.h"

#include <algorithm>
#include <dirent.h>

#include "platform/Sysfs.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

bool AllDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), IsDigit);
}

bool AllLower(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), IsLower);
}

// nvme<ctrl>n<ns>; the hidden per-path nodes nvme<ctrl>c<path>n<ns> do not match.
bool IsNvmeNamespace(std::string_view s) {
    if (s.substr(0, 4) != "nvme") return false;
    s.remove_prefix(4);
    size_t n = s.find('n');
    // "nvme0n1" splits into "0" and "1" and passes. "nvme0c1n1" leaves "0c1" before the first n,
    // and the partition "nvme0n1p1" leaves "1p1" after it, so both fail.
    return n != std::string_view::npos && AllDigits(s.substr(0, n)) && AllDigits(s.substr(n + 1));
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return names;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return names;
}

}  // namespace

// A strict ordering, as std::sort requires: names that differ only in leading zeros, such as
// "sd01" and "sd1", are equal, and neither is less.
bool NaturalLess(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t i2 = i, j2 = j;
            while (i2 < a.size() && a[i2] == '0') ++i2;
            while (j2 < b.size() && b[j2] == '0') ++j2;
            size_t ie = i2, je = j2;
            while (ie < a.size() && IsDigit(a[ie])) ++ie;
            while (je < b.size() && IsDigit(b[je])) ++je;
            // With leading zeros skipped, the longer digit run is the larger number: for vda2 and
            // vda10 the lengths 1 and 2 decide. Runs of equal length compare as text, so no number
            // is ever converted and none can overflow.
            if (ie - i2 != je - j2) return ie - i2 < je - j2;
            int c = a.substr(i2, ie - i2).compare(b.substr(j2, je - j2));
            if (c != 0) return c < 0;
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // One name has run out here; the one with less left over sorts first, so "sda" precedes
    // "sdaa".
    return a.size() - i < b.size() - j;
}

bool IsListedDisk(const std::string& name, const std::string& sysDir) {
    std::string_view n = name;
    for (std::string_view prefix : {"xvd", "sd", "hd", "vd"}) {
        // The rest of the name must be letters, which keeps out partitions such as "sda1" and a
        // bare "sd".
        if (n.substr(0, prefix.size()) == prefix) return AllLower(n.substr(prefix.size()));
    }
    if (IsNvmeNamespace(n)) return true;
    if (n.substr(0, 6) == "mmcblk") return AllDigits(n.substr(6));  // mmcblk0boot0, mmcblk0rpmb are out
    if (n.substr(0, 4) == "loop" && AllDigits(n.substr(4))) {
        return !ReadSysfsText(sysDir + "/loop/backing_file", 4096).empty();
    }
    return false;
}

std::vector<DiskEntry> ListDisks(const SystemRoots& roots) {
    const std::string blockDir = roots.sysfs + "/block";
    std::vector<std::string> names = ListFolder(blockDir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    std::vector<DiskEntry> disks;
    for (const std::string& name : names) {
        std::string sysDir = blockDir + "/" + name;
        if (!IsListedDisk(name, sysDir)) continue;
        disks.push_back(DiskEntry{name, roots.dev + "/" + name, sysDir});
        // The cap is checked after sorting and filtering, so refused entries use up no number.
        if (disks.size() == static_cast<size_t>(kMaxDisks)) break;
    }
    return disks;
}

std::vector<PartitionNode> ListPartitions(const SystemRoots& roots, const DiskEntry& disk) {
    std::vector<PartitionNode> parts;
    for (const std::string& name : ListFolder(disk.sysDir)) {
        const std::string dir = disk.sysDir + "/" + name;
        u64 number = 0;
        // A subfolder counts as a partition only if its "partition" file holds a number; the other
        // subfolders of a disk are passed over here.
        if (!ReadSysfsU64(dir + "/partition", &number) || number > UINT32_MAX) continue;
        PartitionNode p;
        p.number = static_cast<u32>(number);
        if (!ReadSysfsU64(dir + "/start", &p.startSector)) continue;
        // Unlike an unreadable start, an unreadable size does not drop the partition.
        ReadSysfsU64(dir + "/size", &p.sectorCount);
        p.name = name;
        p.node = roots.dev + "/" + name;
        p.devNumbers = ReadSysfsText(dir + "/dev", 32);
        parts.push_back(std::move(p));
    }
    // readdir promises no order, and FillFromSystem hands out letters in the order returned here.
    std::sort(parts.begin(), parts.end(), [](const PartitionNode& a, const PartitionNode& b) { return a.number < b.number; });
    return parts;
}
