/*
 * Keeps a process-wide table of 26 letter slots and can fill it from the mounted volumes.
 * FillFromSystem joins two sources by device number: the mount points from ReadMountTable and the
 * volumes from ListDisks and ListPartitions. A slot with an empty node is free, and Lookup and
 * Entries both rely on that. One mutex guards the slots, and callers get copies, so nothing they
 * hold changes when the table is refilled.
 */
#include "platform/DriveLetters.h"

#include <fstream>
#include <sstream>

#include "platform/DiskTable.h"
#include "platform/Sysfs.h"

namespace {

int LetterIndex(char letter) {
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return -1;
    return letter - 'A';
}

// The mount table escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            // A first digit of at most 3 keeps the value within one byte. "\040" gives 0*64 + 4*8
            // + 0 = 32, a blank; a backslash without three such digits is copied as it stands.
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

}  // namespace

DriveLetterTable& DriveLetterTable::Instance() {
    static DriveLetterTable table;
    return table;
}

void DriveLetterTable::Assign(char letter, std::string node, std::string mountPoint) {
    int i = LetterIndex(letter);
    if (i < 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[i] = DriveLetterEntry{std::move(node), std::move(mountPoint)};
}

void DriveLetterTable::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (DriveLetterEntry& e : m_entries) e = DriveLetterEntry{};
}

bool DriveLetterTable::Lookup(char letter, DriveLetterEntry* out) const {
    int i = LetterIndex(letter);
    if (i < 0) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // For a free letter *out is left untouched, so callers must check the result before using it.
    if (m_entries[i].node.empty()) return false;
    *out = m_entries[i];
    return true;
}

std::vector<std::pair<char, DriveLetterEntry>> DriveLetterTable::Entries() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::pair<char, DriveLetterEntry>> list;
    for (int i = 0; i < 26; ++i) {
        if (!m_entries[i].node.empty()) list.emplace_back(static_cast<char>('A' + i), m_entries[i]);
    }
    return list;
}

std::vector<std::pair<std::string, std::string>> ReadMountTable(const std::string& mountinfoPath) {
    std::vector<std::pair<std::string, std::string>> mounts;
    std::ifstream in(mountinfoPath);
    std::string line;
    // Fields: mount id, parent id, major:minor, root, mount point, options, ...
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devNumbers, root, mountPoint;
        // A line with fewer than five fields is skipped and reading goes on.
        if (!(fields >> id >> parent >> devNumbers >> root >> mountPoint)) continue;
        bool known = false;
        for (const auto& m : mounts) known = known || m.first == devNumbers;
        if (!known) mounts.emplace_back(devNumbers, Unescape(mountPoint));
    }
    return mounts;
}

void DriveLetterTable::FillFromSystem(const SystemRoots& roots) {
    const auto mounts = ReadMountTable(roots.mountinfo);
    auto mountPointOf = [&](const std::string& devNumbers) -> std::string {
        for (const auto& m : mounts) {
            // A volume whose device number could not be read has an empty text here and must count
            // as not mounted.
            if (!devNumbers.empty() && m.first == devNumbers) return m.second;
        }
        return {};
    };
    // The new table is built apart from m_entries without holding the lock, so slow file reads
    // block no one and other threads see either the old table or the whole new one.
    DriveLetterEntry fresh[26];
    int next = 'C' - 'A';
    for (const DiskEntry& disk : ListDisks(roots)) {
        std::vector<PartitionNode> parts = ListPartitions(roots, disk);
        if (parts.empty()) {
            // A disk without partitions becomes a single entry for the whole disk, so the loop
            // below treats both cases alike.
            PartitionNode whole;
            whole.node = disk.node;
            whole.devNumbers = ReadSysfsText(disk.sysDir + "/dev", 32);
            parts.push_back(whole);
        }
        for (const PartitionNode& p : parts) {
            std::string mountPoint = mountPointOf(p.devNumbers);
            // Only mounted volumes use up a letter: with sda1 not mounted and sda2 mounted, sda2
            // gets C. C to Z give 24 letters, and volumes beyond those get none.
            if (mountPoint.empty() || next >= 26) continue;
            fresh[next++] = DriveLetterEntry{p.node, mountPoint};
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // All 26 slots are overwritten, A and B with empty entries, so whatever Assign stored before
    // is gone.
    for (int i = 0; i < 26; ++i) m_entries[i] = std::move(fresh[i]);
}
