// The table of drive letters: letter -> the volume's device node (and its mount point, when it is
// mounted). Linux has no letters, so the layer hands them out: discovery fills the table, and
// until it does, FillFromSystem gives a letter from C on to every mounted volume in disk-table
// order. The user is shown the mount point (else the node) where a letter would be shown.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/SystemRoots.h"

struct DriveLetterEntry {
    std::string node;        // <dev>/sda1
    std::string mountPoint;  // empty when not mounted
};

class DriveLetterTable {
public:
    // The process's table.
    static DriveLetterTable& Instance();

    // Letters are upper-cased; anything outside A..Z is ignored.
    void Assign(char letter, std::string node, std::string mountPoint = {});
    void Clear();
    bool Lookup(char letter, DriveLetterEntry* out) const;
    std::vector<std::pair<char, DriveLetterEntry>> Entries() const;

    // Replaces the table with the mounted volumes (partitions, or whole disks without partitions)
    // of the disk table, lettered from C in order.
    void FillFromSystem(const SystemRoots& roots);

private:
    mutable std::mutex m_mutex;
    DriveLetterEntry m_entries[26];
};

// The mount points of the mount table by device number ("8:1"); the first mount of a device wins.
std::vector<std::pair<std::string, std::string>> ReadMountTable(const std::string& mountinfoPath);
