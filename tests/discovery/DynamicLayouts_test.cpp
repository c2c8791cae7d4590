// The five layouts of dynamic volumes, read through the devices the database assembles. Each case
// describes its volume in a database written onto the member disks, lays the volume's bytes onto
// the members by its own placement table (written from the layout, not from the devices), and
// compares what the assembled device reads with those bytes, at random places and lengths that
// cross unit, chunk and member boundaries.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/DynamicVolumes.h"
#include "storage/MemoryDevice.h"
#include "tests/support/LdmDiskBuilder.h"
#include "tests/support/ScratchFolder.h"

namespace {

constexpr u64 kDiskSectors = 4096;
constexpr u64 kUnit = 128;

// Disk i keeps its LDM data area at its own sector, so a member start that ignores the member
// disk's own data start lands elsewhere.
u64 DataStart(u32 disk) { return 64 + 32 * disk; }

struct Place {
    u32 disk;
    u64 sector;  // on the disk
};

struct LayoutCase {
    const char* name = "";
    u32 disks = 0;
    u64 volumeSectors = 0;
    const char* typeText = "";
    // Writes the volume's records.
    std::function<void(LdmDiskGroupBuilder&)> describe;
    // Where each volume sector lies (every copy of it).
    std::function<std::vector<Place>(u64)> place;
    bool raid5 = false;  // the test writes parity: for each row, the member no data sector uses
    std::set<u32> missing;
    std::vector<Place> failing;
    std::set<u64> zeroSectors;  // volume sectors no member can give
};

// Spanned over disk 0 (offset 0, 100 sectors at 10) and disk 1 (offset 100, 50 at 20).
std::vector<Place> SpannedPlace(u64 s) {
    if (s < 100) return {{0, DataStart(0) + 10 + s}};
    return {{1, DataStart(1) + 20 + (s - 100)}};
}

// Striped over 3 columns of 384 sectors at 50, column i on disk i.
struct StripePos {
    u64 column, row, memberSector;
};
StripePos StripedPos(u64 s) {
    const u64 row = s / (kUnit * 3);
    return {(s / kUnit) % 3, row, row * kUnit + s % kUnit};
}

// RAID-5 over 3 members of 1000 sectors at 30, member i on disk i: each row of 128-sector units
// holds 2 data units and one parity unit, the parity moving one member down each row.
struct Raid5Pos {
    u64 member, row, memberSector;
};
Raid5Pos Raid5PosOf(u64 s) {
    const u64 row = s / (kUnit * 2);
    const u64 k = (s / kUnit) % 2;
    return {(k + 3 - row % 3) % 3, row, row * kUnit + s % kUnit};
}

LayoutCase Make(const char* name, u32 disks, u64 sectors, const char* typeText,
                std::function<void(LdmDiskGroupBuilder&)> describe, std::function<std::vector<Place>(u64)> place,
                bool raid5 = false) {
    LayoutCase c;
    c.name = name;
    c.disks = disks;
    c.volumeSectors = sectors;
    c.typeText = typeText;
    c.describe = std::move(describe);
    c.place = std::move(place);
    c.raid5 = raid5;
    return c;
}

std::vector<LayoutCase> Cases() {
    std::vector<LayoutCase> cases;
    auto simple = [](LdmDiskGroupBuilder& b) {
        const u64 v = b.AddVolume("Volume1", 3, 500, 0x07);
        const u64 c = b.AddComponent("Volume1-01", v, 2, 1);
        b.AddPartition("Disk1-01", c, 0, 100, 0, 500);
    };
    cases.push_back(Make("simple", 1, 500, "SIMPLE", simple, [](u64 s) {
                         return std::vector<Place>{{0, DataStart(0) + 100 + s}};
                     }));

    auto spanned = [](LdmDiskGroupBuilder& b) {
        const u64 v = b.AddVolume("Volume2", 3, 150, 0x07);
        const u64 c = b.AddComponent("Volume2-01", v, 2, 2);
        // Written out of order: the members are put in offset order.
        b.AddPartition("Disk2-01", c, 1, 20, 100, 50);
        b.AddPartition("Disk1-01", c, 0, 10, 0, 100);
    };
    cases.push_back(Make("spanned", 2, 150, "SPANNED", spanned, SpannedPlace));

    auto striped = [](LdmDiskGroupBuilder& b) {
        const u64 v = b.AddVolume("Volume3", 3, 1152, 0x07);
        const u64 c = b.AddComponent("Volume3-01", v, 1, 3, 3);
        for (u32 column : {2u, 0u, 1u}) b.AddPartition("Disk-0" + std::to_string(column), c, column, 50, 0, 384, column);
    };
    auto stripedPlace = [](u64 s) {
        const StripePos p = StripedPos(s);
        return std::vector<Place>{{static_cast<u32>(p.column), DataStart(static_cast<u32>(p.column)) + 50 + p.memberSector}};
    };
    cases.push_back(Make("striped", 3, 1152, "STRIPPED", striped, stripedPlace));

    auto raid5 = [](LdmDiskGroupBuilder& b) {
        const u64 v = b.AddVolume("Volume4", 4, 2000, 0x07);
        const u64 c = b.AddComponent("Volume4-01", v, 3, 3, 3);
        for (u32 column = 0; column < 3; ++column)
            b.AddPartition("Disk-0" + std::to_string(column), c, column, 30, 0, 1000, column);
    };
    auto raid5Place = [](u64 s) {
        const Raid5Pos p = Raid5PosOf(s);
        return std::vector<Place>{{static_cast<u32>(p.member), DataStart(static_cast<u32>(p.member)) + 30 + p.memberSector}};
    };
    LayoutCase r5 = Make("raid5", 3, 2000, "RAID5", raid5, raid5Place, true);
    cases.push_back(r5);
    LayoutCase r5missing = r5;
    r5missing.name = "raid5 with member 1 missing";
    r5missing.missing = {1};
    cases.push_back(r5missing);
    LayoutCase r5failing = r5;
    r5failing.name = "raid5 with a failing member sector";
    // Volume sector 300: row 1, unit k = 0 → member (0 + 3 - 1) % 3 = 2, member sector 172.
    r5failing.failing = {{2, DataStart(2) + 30 + 172}};
    cases.push_back(r5failing);

    auto mirror = [](LdmDiskGroupBuilder& b) {
        const u64 v = b.AddVolume("Volume5", 3, 600, 0x07, 2);
        const u64 c1 = b.AddComponent("Volume5-01", v, 2, 1);
        b.AddPartition("Disk1-01", c1, 0, 10, 0, 600);
        const u64 c2 = b.AddComponent("Volume5-02", v, 2, 1);
        b.AddPartition("Disk2-01", c2, 1, 20, 0, 600);
    };
    auto mirrorPlace = [](u64 s) {
        return std::vector<Place>{{0, DataStart(0) + 10 + s}, {1, DataStart(1) + 20 + s}};
    };
    LayoutCase m = Make("mirror with its second disk missing", 2, 600, "MIRROR", mirror, mirrorPlace);
    m.missing = {1};
    cases.push_back(m);
    LayoutCase mFail = Make("mirror with failing sectors", 2, 600, "MIRROR", mirror, mirrorPlace);
    // Sector 100 fails on disk 0 only, sector 200 on both: that one reads as zeros.
    mFail.failing = {{0, DataStart(0) + 10 + 100}, {0, DataStart(0) + 10 + 200}, {1, DataStart(1) + 20 + 200}};
    mFail.zeroSectors = {200};
    cases.push_back(mFail);

    auto mirrorSpanned = [](LdmDiskGroupBuilder& b) {
        // Components go in front of the volume's chain as they are linked, so the one written
        // last, the spanned plex, is the mirror's first plex.
        const u64 v = b.AddVolume("Volume6", 3, 600, 0x07, 2);
        const u64 c2 = b.AddComponent("Volume6-02", v, 2, 1);
        b.AddPartition("Disk3-01", c2, 2, 40, 0, 600);
        const u64 c1 = b.AddComponent("Volume6-01", v, 2, 2);
        b.AddPartition("Disk1-01", c1, 0, 10, 0, 300);
        b.AddPartition("Disk2-01", c1, 1, 10, 300, 300);
    };
    auto mirrorSpannedPlace = [](u64 s) {
        std::vector<Place> p;
        if (s < 300) p.push_back({0, DataStart(0) + 10 + s});
        else p.push_back({1, DataStart(1) + 10 + (s - 300)});
        p.push_back({2, DataStart(2) + 40 + s});
        return p;
    };
    LayoutCase ms = Make("mirror whose spanned plex lost its first disk", 3, 600, "MIRROR", mirrorSpanned, mirrorSpannedPlace);
    ms.missing = {0};
    cases.push_back(ms);
    return cases;
}

std::vector<u8> RandomBytes(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u8> out(n);
    for (u8& b : out) b = static_cast<u8>(rng());
    return out;
}

// The member disks of a case, with the volume laid onto them.
struct Disks {
    std::vector<std::unique_ptr<MemoryDevice>> devices;
    std::vector<u8> volume;  // what the volume holds
    std::vector<IStorageDevice*> present;
};

bool Lay(const LayoutCase& c, Disks* out) {
    ScratchFolder dir("sv_ldm_layout_");
    LdmDiskGroupBuilder builder("LayoutDg0");
    for (u32 i = 0; i < c.disks; ++i) {
        LdmTestDisk disk;
        disk.guid = "5e1f0c2a-77b3-11ef-9a0b-00155d0a000" + std::to_string(i);
        disk.sectors = kDiskSectors;
        disk.dataStart = DataStart(i);
        builder.AddDisk(disk);
    }
    c.describe(builder);
    for (u32 i = 0; i < c.disks; ++i) {
        const std::string path = dir.File("disk" + std::to_string(i));
        if (!builder.WriteDisk(i, path)) return false;
        out->devices.push_back(std::make_unique<MemoryDevice>(ReadWholeFile(path)));
    }
    out->volume = RandomBytes(c.volumeSectors * kSectorSize, 7);
    for (u64 s = 0; s < c.volumeSectors; ++s)
        for (const Place& p : c.place(s))
            std::memcpy(out->devices[p.disk]->Sector(p.sector), &out->volume[s * kSectorSize], kSectorSize);
    if (c.raid5) {
        // Parity: for every row and unit sector, XOR of the data sectors of that row on the
        // other members, written to the member that holds no data of the row.
        for (u64 s = 0; s < c.volumeSectors; ++s) {
            const Raid5Pos p = Raid5PosOf(s);
            std::set<u64> dataMembers;
            for (u64 k = 0; k < 2; ++k) dataMembers.insert((k + 3 - p.row % 3) % 3);
            u64 parity = 0;
            while (dataMembers.count(parity)) ++parity;
            u8* dst = out->devices[parity]->Sector(DataStart(static_cast<u32>(parity)) + 30 + p.memberSector);
            const u8* src = &out->volume[s * kSectorSize];
            for (u32 i = 0; i < kSectorSize; ++i) dst[i] ^= src[i];
        }
    }
    for (const Place& f : c.failing) out->devices[f.disk]->SetFailingSector(f.sector);
    for (u64 s : c.zeroSectors) std::memset(&out->volume[s * kSectorSize], 0, kSectorSize);
    for (u32 i = 0; i < c.disks; ++i)
        if (!c.missing.count(i)) out->present.push_back(out->devices[i].get());
    return true;
}

void ExpectRead(IStorageDevice& device, const std::vector<u8>& volume, u64 first, u64 n) {
    std::vector<u8> got(n * kSectorSize, 0xCC);
    ASSERT_TRUE(device.ReadSectors(got.data(), first, n)) << "read " << n << " at " << first;
    const u64 count = volume.size() / kSectorSize;
    const u64 inside = first >= count ? 0 : std::min(n, count - first);
    for (u64 i = 0; i < n; ++i) {
        const u8* g = &got[i * kSectorSize];
        if (i < inside) {
            ASSERT_EQ(std::memcmp(g, &volume[(first + i) * kSectorSize], kSectorSize), 0)
                << "sector " << first + i << " of a read of " << n << " at " << first;
        } else {
            const std::vector<u8> zero(kSectorSize, 0);
            ASSERT_EQ(std::memcmp(g, zero.data(), kSectorSize), 0) << "sector past the end " << first + i;
        }
    }
}

TEST(DynamicLayouts, PlacementTablesMatchTheLayoutsEdgeCases) {
    const StripePos a = StripedPos(300), b = StripedPos(384);
    EXPECT_EQ(a.column, 2u);
    EXPECT_EQ(a.row, 0u);
    EXPECT_EQ(a.memberSector, 44u);
    EXPECT_EQ(b.column, 0u);
    EXPECT_EQ(b.row, 1u);
    EXPECT_EQ(b.memberSector, 128u);
    EXPECT_EQ(Raid5PosOf(0).member, 0u);
    EXPECT_EQ(Raid5PosOf(128).member, 1u);
    EXPECT_EQ(Raid5PosOf(256).member, 2u);
    EXPECT_EQ(Raid5PosOf(256).memberSector, 128u);
}

TEST(DynamicLayouts, DevicesReadWhatThePlacementTablesLaid) {
    for (const LayoutCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        Disks disks;
        ASSERT_TRUE(Lay(c, &disks));
        std::vector<DynamicVolumeInfo> volumes;
        ASSERT_EQ(AssembleDynamicVolumes(disks.present, volumes), 1u);
        DynamicVolumeInfo& v = volumes[0];
        ASSERT_NE(v.device, nullptr);
        EXPECT_STREQ(v.typeText, c.typeText);
        // A mirror is as big as one of its plexes, not as both together.
        EXPECT_EQ(v.sectorCount, c.volumeSectors);
        EXPECT_EQ(v.device->GetSectorCount(), c.volumeSectors);
        IStorageDevice& dev = *v.device;

        // Boundaries: units of 128, mirror chunks of 63, the spanned member edge at 100.
        const u64 count = c.volumeSectors;
        for (auto [first, n] : std::vector<std::pair<u64, u64>>{
                 {0, 1}, {90, 20}, {127, 2}, {62, 3}, {0, count}, {count - 1, 1}, {count - 5, 10}, {count, 1}})
            ExpectRead(dev, disks.volume, first, n);
        std::mt19937 rng(11);
        for (int i = 0; i < 300; ++i) {
            const u64 first = rng() % count;
            const u64 n = 1 + rng() % std::min<u64>(400, count);
            ExpectRead(dev, disks.volume, first, n);
        }
        // Past the count, or more than the volume holds: refused.
        std::vector<u8> buffer((count + 1) * kSectorSize, 0xCC);
        EXPECT_FALSE(dev.ReadSectors(buffer.data(), count + 1, 1));
        EXPECT_FALSE(dev.ReadSectors(buffer.data(), 0, count + 1));
        EXPECT_FALSE(dev.ReadSectors(buffer.data(), ~0ull, 1));
    }
}

TEST(DynamicLayouts, Raid5RebuildsConcurrentlyAndFailsWhenTwoUnitsAreGone) {
    std::vector<LayoutCase> cases = Cases();
    const LayoutCase* missing = nullptr;
    for (const LayoutCase& c : cases)
        if (std::string(c.name) == "raid5 with member 1 missing") missing = &c;
    ASSERT_NE(missing, nullptr);
    LayoutCase c = *missing;
    Disks disks;
    ASSERT_TRUE(Lay(c, &disks));
    std::vector<DynamicVolumeInfo> volumes;
    ASSERT_EQ(AssembleDynamicVolumes(disks.present, volumes), 1u);
    IStorageDevice& dev = *volumes[0].device;

    // Several readers at once, each with its own places: the rebuild buffers are per call.
    std::vector<std::thread> readers;
    std::atomic<int> mismatches{0};
    for (u32 t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::mt19937 rng(100 + t);
            std::vector<u8> got;
            for (int i = 0; i < 200; ++i) {
                const u64 first = rng() % 2000, n = 1 + rng() % std::min<u64>(300, 2000 - first);
                got.assign(n * kSectorSize, 0);
                if (!dev.ReadSectors(got.data(), first, n) ||
                    std::memcmp(got.data(), &disks.volume[first * kSectorSize], got.size()) != 0)
                    ++mismatches;
            }
        });
    }
    for (auto& r : readers) r.join();
    EXPECT_EQ(mismatches.load(), 0);

    // Member 1 is gone; a failing sector of member 0 leaves a unit of member 1 with nothing to
    // rebuild from. Volume sector 128 lies on member 1 at member sector 0; its rebuild needs
    // member 0's sector 0.
    disks.devices[0]->SetFailingSector(DataStart(0) + 30 + 0);
    std::vector<u8> got(4 * kSectorSize, 0xCC);
    EXPECT_FALSE(dev.ReadSectors(got.data(), 127, 2));
    // Volume sector 0 lies on member 0 itself and cannot be rebuilt without member 1 either.
    EXPECT_FALSE(dev.ReadSectors(got.data(), 0, 1));
    // Elsewhere the volume still reads.
    ExpectRead(dev, disks.volume, 1, 100);
}

TEST(DynamicLayouts, StandaloneSpannedAndStripedReadMissingMembersAsZeros) {
    for (const char* name : {"spanned", "striped"}) {
        SCOPED_TRACE(name);
        LayoutCase c;
        for (const LayoutCase& k : Cases())
            if (std::string(k.name) == name) c = k;
        c.missing = {1};
        Disks disks;
        ASSERT_TRUE(Lay(c, &disks));
        // What the missing disk held reads as zeros, and the reads still succeed.
        for (u64 s = 0; s < c.volumeSectors; ++s)
            for (const Place& p : c.place(s))
                if (p.disk == 1) std::memset(&disks.volume[s * kSectorSize], 0, kSectorSize);
        std::vector<DynamicVolumeInfo> volumes;
        ASSERT_EQ(AssembleDynamicVolumes(disks.present, volumes), 1u);
        // With a member missing the size cannot come from the members: the volume record's stays.
        EXPECT_EQ(volumes[0].sectorCount, c.volumeSectors);
        ExpectRead(*volumes[0].device, disks.volume, 0, c.volumeSectors);
        ExpectRead(*volumes[0].device, disks.volume, 90, 20);
    }
}

}  // namespace
