#include "storage/PartitionTable.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace {

// The four 16-byte entries of a partition table start at byte 446 of its sector.
constexpr u32 kTableOffset = 446;
constexpr u32 kEntrySize = 16;

struct MbrEntry {
    u8 bootIndicator;
    u8 type;
    u32 firstSector;
    u32 sectorCount;
    bool empty;
};

MbrEntry LoadMbrEntry(const u8* sector, int index) {
    const u8* e = sector + kTableOffset + kEntrySize * index;
    MbrEntry entry{};
    entry.bootIndicator = e[0];
    entry.type = e[4];
    entry.firstSector = LoadLE32(e + 8);
    entry.sectorCount = LoadLE32(e + 12);
    entry.empty = true;
    for (u32 i = 0; i < kEntrySize; ++i) {
        if (e[i] != 0) {
            entry.empty = false;
            break;
        }
    }
    return entry;
}

bool IsExtendedType(u8 type) { return type == kMbrTypeExtendedChs || type == kMbrTypeExtendedLba; }

// The 37 recognised GPT partition types. The basic-data type is listed twice, as the table has
// always held it; a lookup finds the first.
struct GptTypeEntry {
    const char* guid;
    const char* name;
};
constexpr GptTypeEntry kGptTypes[] = {
    {"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition scheme"},
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "basic data"},
    {"5808C8AA-7E8F-42E0-85D2-E1E90434CFB3", "LDM metadata"},
    {"AF9B60A0-1431-4F62-BC68-3311714A69AD", "LDM data"},
    {"75894C1E-3AEB-11D3-B7C1-7B03A0000000", "HP-UX data"},
    {"E2A1E728-32E3-11D6-A682-7B03A0000000", "HP-UX service"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "basic data"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"8DA63339-0007-60C0-C436-083AC8230908", "Linux reserved"},
    {"516E7CB4-6ECF-11D6-8FF8-00022D09712B", "FreeBSD data"},
    {"516E7CB5-6ECF-11D6-8FF8-00022D09712B", "FreeBSD swap"},
    {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", "FreeBSD UFS"},
    {"516E7CB8-6ECF-11D6-8FF8-00022D09712B", "FreeBSD Vinum"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
    {"55465300-0000-11AA-AA11-00306543ECAC", "Apple UFS"},
    {"52414944-0000-11AA-AA11-00306543ECAC", "Apple RAID"},
    {"52414944-5F4F-11AA-AA11-00306543ECAC", "Apple RAID offline"},
    {"426F6F74-0000-11AA-AA11-00306543ECAC", "Apple boot"},
    {"4C616265-6C00-11AA-AA11-00306543ECAC", "Apple label"},
    {"5265636F-7665-11AA-AA11-00306543ECAC", "Apple TV recovery"},
    {"6A82CB45-1DD2-11B2-99A6-080020736631", "Solaris boot"},
    {"6A85CF4D-1DD2-11B2-99A6-080020736631", "Solaris root"},
    {"6A87C46F-1DD2-11B2-99A6-080020736631", "Solaris swap"},
    {"6A8B642B-1DD2-11B2-99A6-080020736631", "Solaris backup"},
    {"6A898CC3-1DD2-11B2-99A6-080020736631", "Solaris /usr"},
    {"6A8EF2E9-1DD2-11B2-99A6-080020736631", "Solaris /var"},
    {"6A90BA39-1DD2-11B2-99A6-080020736631", "Solaris /home"},
    {"6A9283A5-1DD2-11B2-99A6-080020736631", "Solaris alternate sector"},
    {"6A945A3B-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A9630D1-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A980767-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A96237F-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
    {"6A8D2AC7-1DD2-11B2-99A6-080020736631", "Solaris reserved"},
};
static_assert(sizeof(kGptTypes) / sizeof(kGptTypes[0]) == 37);

}  // namespace

bool HasBootSignature(const u8* sector) { return sector[510] == 0x55 && sector[511] == 0xAA; }

bool IsDynamicDiskMbr(const u8* sector0) {
    // Only the type bytes count here; the signature is not looked at.
    for (int i = 0; i < 4; ++i) {
        if (LoadMbrEntry(sector0, i).type == kMbrTypeDynamicDisk) return true;
    }
    return false;
}

bool IsGptProtectiveMbr(const u8* sector0) {
    return HasBootSignature(sector0) && LoadMbrEntry(sector0, 0).type == kMbrTypeGptProtective;
}

bool IsValidPartitionSector(const u8* sector) {
    if (!HasBootSignature(sector)) return false;
    for (int i = 0; i < 4; ++i) {
        const u8 boot = LoadMbrEntry(sector, i).bootIndicator;
        if (boot != 0x00 && boot != 0x80) return false;
    }
    return true;
}

std::string FormatGuidText(const u8* g) {
    // The first three groups are stored little-endian, the last eight bytes in order.
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", LoadLE32(g),
                  LoadLE16(g + 4), LoadLE16(g + 6), g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
    return text;
}

const char* FindGptTypeName(const std::string& guidText) {
    for (const GptTypeEntry& t : kGptTypes) {
        if (guidText == t.guid) return t.name;
    }
    return nullptr;
}

std::vector<PartitionSpan> ParseGptEntries(const u8* entries, u64 deviceSectors) {
    std::vector<PartitionSpan> spans;
    // Every entry is examined, entry 0 too: partitioning tools put the first partition there.
    for (u32 i = 0; i < kGptEntryCount; ++i) {
        const u8* e = entries + static_cast<size_t>(i) * kGptEntrySize;
        if (!FindGptTypeName(FormatGuidText(e))) continue;
        const u64 first = LoadLE64(e + 32);
        const u64 last = LoadLE64(e + 40);
        // An entry that ends before it starts, or starts beyond the device, describes nothing
        // that can be read.
        if (last < first || first >= deviceSectors) continue;
        spans.push_back({first, last - first + 1});
    }
    return spans;
}

std::vector<PartitionSpan> ReadGptPartitions(IStorageDevice& device, u64 deviceSectors) {
    std::vector<u8> entries(static_cast<size_t>(kGptEntrySectors) * kSectorSize);
    if (!device.ReadSectors(entries.data(), kGptEntrySector, kGptEntrySectors)) return {};
    return ParseGptEntries(entries.data(), deviceSectors);
}

void WalkMbrPartitions(IStorageDevice& device, u64 deviceSectors,
                       const std::function<bool(u64 start)>& isListed,
                       const std::function<void(const PartitionSpan&)>& add) {
    // One frame per partition-table sector being walked. The walk is depth first: a link entry
    // is followed as soon as it is met, and the record that held it goes on afterwards.
    struct Frame {
        u64 sector;
        u64 extendedBase;
        bool isMbr;
        int next;
        u8 table[kSectorSize];
    };
    std::vector<Frame> stack;
    std::unordered_set<u64> visited;
    u32 recordsRead = 0;

    auto push = [&](u64 sector, u64 extendedBase, bool isMbr) {
        if (sector >= deviceSectors) return;
        if (!isMbr && recordsRead >= kMaxExtendedRecords) return;
        if (!visited.insert(sector).second) return;  // a chain that comes back to a record
        if (!isMbr) ++recordsRead;
        Frame frame{};
        frame.sector = sector;
        frame.extendedBase = extendedBase;
        frame.isMbr = isMbr;
        frame.next = 0;
        if (!device.ReadSectors(frame.table, sector, 1)) return;
        if (!IsValidPartitionSector(frame.table)) return;
        stack.push_back(frame);
    };

    push(0, 0, true);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= 4) {
            stack.pop_back();
            continue;
        }
        const MbrEntry entry = LoadMbrEntry(frame.table, frame.next++);
        if (entry.empty) continue;
        const u64 start = frame.sector + entry.firstSector;
        if (!frame.isMbr && isListed(start)) {
            // A damaged chain that leads back to a partition already found: this record ends here.
            stack.pop_back();
            continue;
        }
        if (IsExtendedType(entry.type)) {
            // In the MBR the entry's first sector is absolute and becomes the base every link
            // of the chain counts from; in an extended record a link counts from that base.
            const u64 base = frame.isMbr ? entry.firstSector : frame.extendedBase;
            const u64 next = frame.isMbr ? base : base + entry.firstSector;
            push(next, base, false);  // may reallocate the stack: `frame` is not used after this
            continue;
        }
        if (entry.type == kMbrTypeDynamicDisk) continue;
        // Logical partitions count from the record that describes them.
        if (start >= deviceSectors) continue;
        add({start, entry.sectorCount});
    }
}
