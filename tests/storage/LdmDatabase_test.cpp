// The dynamic-disk database: var fields, records joined from fragments, damaged records, the
// private header's places, the two forms of disk records, and the factories' conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "storage/LdmDatabase.h"
#include "storage/MemoryDevice.h"
#include "tests/support/LdmDiskBuilder.h"
#include "tests/support/ScratchFolder.h"

namespace {

// Sectors run from 0 to 4095, so a header in the last sector sits at 4095.
constexpr u64 kDiskSectors = 4096;

// A var field is a length byte followed by that many bytes, numbers with the highest byte first:
// 02 01 00 is 256 and takes three bytes. The return value is how far the caller must advance, so
// it matters as much as the value itself.
TEST(LdmDatabase, VarNumbersAndVarStrings) {
    struct Case {
        std::vector<u8> bytes;
        // The bytes the reader may use, counting the length byte. It can be smaller than the
        // array, as in {0x02, 0x01, 0x02} with 2 left, where the second value byte is out of
        // bounds.
        u64 left;
        u64 value;
        u32 consumed;
    } cases[] = {
        {{0x01, 0x05}, 2, 5, 2},
        {{0x02, 0x01, 0x00}, 3, 256, 3},
        {{0x08, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 0x0102030405060708ull, 9},
        // A value wider than 64 bits keeps its low 64 bits.
        {{0x09, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 10, 0x0102030405060708ull, 10},
        // Bad lengths give -1 and consume one byte.
        {{0x00, 0x07}, 2, kBadVarNumber, 1},
        {{0x41, 0x07}, 2, kBadVarNumber, 1},
        {{0x03, 0x01, 0x02}, 3, kBadVarNumber, 1},  // runs past what is left
        {{0x02, 0x01, 0x02}, 2, kBadVarNumber, 1},
        {{0x01}, 0, kBadVarNumber, 0},  // nothing left: nothing consumed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "length byte " << int(c.bytes[0]) << ", left " << c.left);
        u64 v = 0;
        EXPECT_EQ(ReadVarNumber(c.bytes.data(), &v, c.left), c.consumed);
        EXPECT_EQ(v, c.value);
    }

    char field[8];
    const u8 abc[] = {3, 'a', 'b', 'c'};
    EXPECT_EQ(ReadVarString(abc, field, sizeof field, 4), 4u);
    EXPECT_STREQ(field, "abc");
    const u8 longer[] = {10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
    // The return value covers the whole stored text, 1 + 10 bytes, although only seven characters
    // and the terminator fit the field. Otherwise the next field would be read from the middle of
    // this one.
    EXPECT_EQ(ReadVarString(longer, field, sizeof field, sizeof longer), 11u);
    EXPECT_STREQ(field, "abcdefg");  // cut to the field
    // With 5 bytes left a length of 10 cannot fit, so only the length byte is consumed and the
    // field is emptied, which also clears the "abcdefg" from the call before.
    EXPECT_EQ(ReadVarString(longer, field, sizeof field, 5), 1u);
    EXPECT_STREQ(field, "");
    const u8 empty[] = {0, 'x'};
    EXPECT_EQ(ReadVarString(empty, field, sizeof field, 2), 1u);
    EXPECT_STREQ(field, "");
}

// A builder with one disk and one simple volume whose record is exactly 150 bytes long.
struct LongVolume {
    LdmDiskGroupBuilder builder{"Dg0"};
    u64 volumeId = 0;
    std::string name;

    LongVolume() {
        LdmTestDisk disk;
        disk.guid = "11111111-2222-3333-4444-555555555555";
        disk.sectors = kDiskSectors;
        builder.AddDisk(disk);
        // A second builder measures the same record with an empty name. The length byte is already
        // counted there, so each added character lengthens the record by one byte and 150 - bare
        // characters reach the target size.
        LdmDiskGroupBuilder probe("Dg0");
        const size_t bare = probe.RecordData(probe.AddVolume("", 3, 500, 7)).size();
        name = std::string(150 - bare, 'N');
        volumeId = builder.AddVolume(name, 3, 500, 7);
        const u64 c = builder.AddComponent("Volume1-01", volumeId, 2, 1);
        builder.AddPartition("Disk1-01", c, 0, 100, 0, 500);
    }
};

// A 150-byte record takes two fragments here, so counts of 1 and 3 both contradict its length, and
// 250 bytes would need more than the two hold. Such a record is dropped whole, never kept in part.
TEST(LdmDatabase, RecordsJoinedFromFragmentsAndDamagedOnesLeftOut) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and work only on
        // the volume passed in.
        void (*damage)(LongVolume&);
        bool volumeKept;
    } cases[] = {
        {"whole", [](LongVolume&) {}, true},
        {"second fragment missing", [](LongVolume& v) { v.builder.DropFragment(v.volumeId, 1); }, false},
        {"fragment count 3 for 150 bytes", [](LongVolume& v) { v.builder.SetFragmentCount(v.volumeId, 3); }, false},
        {"fragment count 1 for 150 bytes", [](LongVolume& v) { v.builder.SetFragmentCount(v.volumeId, 1); }, false},
        {"data length near 4 GiB", [](LongVolume& v) { v.builder.SetDataLength(v.volumeId, 0xFFFFFFF0u); }, false},
        {"data length past the fragments", [](LongVolume& v) { v.builder.SetDataLength(v.volumeId, 250); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LongVolume v;
        ASSERT_EQ(v.builder.RecordData(v.volumeId).size(), 150u);
        c.damage(v);
        // The area is built after the damage, since it is the builder's current state that gets
        // serialised.
        const std::vector<u8> area = v.builder.DatabaseArea();
        const LdmDatabase db = ParseDatabaseArea(area.data(), area.size());
        // The other three records must survive each kind of damage: a bad volume record costs only
        // itself, even though the component still names it as its parent.
        ASSERT_EQ(db.components.size(), 1u);
        ASSERT_EQ(db.partitions.size(), 1u);
        ASSERT_EQ(db.disks.size(), 1u);
        ASSERT_EQ(db.volumes.size(), c.volumeKept ? 1u : 0u);
        if (!c.volumeKept) continue;
        const LdmVolumeRecord& vol = db.volumes[0];
        EXPECT_EQ(vol.objectId, v.volumeId);
        EXPECT_EQ(std::string(vol.name), v.name);
        EXPECT_EQ(vol.size, 500u);
        EXPECT_EQ(vol.volumeType, 3u);
        EXPECT_EQ(vol.partitionType, 7u);
        // A volume holds indexes into db.components rather than the records themselves, so they
        // are valid only together with the database they came from.
        ASSERT_EQ(vol.components.size(), 1u);
        EXPECT_TRUE(IsCompleteVolume(db, vol));
        EXPECT_EQ(db.components[vol.components[0]].partitions.size(), 1u);
    }
}

// A damaged field must not stop the parse or move it out of the record. Each bad length consumes
// one byte, and the fields behind it are read from there.
TEST(LdmDatabase, BadFieldsAreReadWithinTheRecord) {
    LdmDiskGroupBuilder b("Dg0");
    // A component whose id has a bad length, then a name, a state text running past the record,
    // a type byte, and nothing more: what is missing reads as -1 or zero.
    const std::vector<u8> data = {0x00, 0x03, 'a', 'b', 'c', 0xF0, 0x02, 0x00, 0x00};
    // Traced: 00 is a bad number and takes one byte, 03 gives "abc", F0 asks for 240 bytes that
    // are not there and takes one byte, and 02 is then read as the component type.
    b.AddRawRecord(0x32, 0x10, data);
    const std::vector<u8> area = b.DatabaseArea();
    const LdmDatabase db = ParseDatabaseArea(area.data(), area.size());
    ASSERT_EQ(db.components.size(), 1u);
    const LdmComponentRecord& c = db.components[0];
    EXPECT_EQ(c.objectId, kBadVarNumber);
    EXPECT_STREQ(c.name, "abc");
    EXPECT_STREQ(c.stateText, "");
    EXPECT_EQ(c.componentType, 2u);
    EXPECT_EQ(c.partitionCount, kBadVarNumber);  // past the end: the skip stopped at the end
    EXPECT_EQ(c.parentVolumeId, kBadVarNumber);
    EXPECT_EQ(c.stripeSize, kBadVarNumber);
    EXPECT_EQ(c.columnCount, kBadVarNumber);
}

// Writes disk number index of the group to a file and loads that into memory, so the tests read
// the same layout a real disk image has. Returns null if the write fails. The file is named after
// the index alone, so a later call with the same index and folder replaces it.
std::unique_ptr<MemoryDevice> DiskOf(const LdmDiskGroupBuilder& b, u32 index, const ScratchFolder& dir) {
    const std::string path = dir.File("d" + std::to_string(index));
    if (!b.WriteDisk(index, path)) return nullptr;
    return std::make_unique<MemoryDevice>(ReadWholeFile(path));
}

TEST(LdmDatabase, PrivateHeaderPlacesAndDatabasesBeyondTheDisk) {
    ScratchFolder dir("sv_ldm_");
    struct Case {
        const char* what;
        LdmHeaderPlace place;
        bool header;
        bool found;
        u64 sector;
    } cases[] = {
        {"last sector", LdmHeaderPlace::LastSector, true, true, kDiskSectors - 1},
        {"sector 6", LdmHeaderPlace::Sector6, true, true, 6},
        {"sector 2081", LdmHeaderPlace::Sector2081, true, true, 2081},
        {"none", LdmHeaderPlace::LastSector, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LdmDiskGroupBuilder b("GroupName");
        LdmTestDisk disk;
        disk.guid = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
        disk.sectors = kDiskSectors;
        disk.headerPlace = c.place;
        disk.writeHeader = c.header;
        // Lies behind sector 2081, the highest of the fixed header places, so the data area does
        // not cover a header there.
        disk.dataStart = 2100;
        b.AddDisk(disk);
        const u64 v = b.AddVolume("Volume1", 3, 100, 7);
        b.AddPartition("Disk1-01", b.AddComponent("Volume1-01", v, 2, 1), 0, 0, 0, 100);
        auto device = DiskOf(b, 0, dir);
        ASSERT_NE(device, nullptr);
        LdmPrivateHeader h;
        u64 where = 0;
        ASSERT_EQ(ReadPrivateHeader(device.get(), &h, &where) != 0, c.found);
        std::vector<DynamicVolumePlan> plans;
        const std::vector<IStorageDevice*> disks = {device.get()};
        // A disk without a private header yields no plans, even though the builder was given a
        // complete volume.
        EXPECT_EQ(ReadDynamicVolumePlans(device.get(), disks, plans), c.found ? 1u : 0u);
        if (!c.found) continue;
        EXPECT_EQ(where, c.sector);
        EXPECT_STREQ(h.diskGuid, "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
        EXPECT_STREQ(h.diskGroup, "GroupName");
        EXPECT_EQ(h.dataStart, 2100u);
        EXPECT_EQ(h.databaseStart, b.DatabaseStart(0));
        EXPECT_STREQ(plans[0].descriptor.diskGroup, "GroupName");
        ASSERT_EQ(plans[0].components.size(), 1u);
        // The partition starts at offset 0 of the data area, so its first disk sector is 2100 + 0.
        EXPECT_EQ(plans[0].components[0].members[0].startSector, 2100u);
    }

    // A header whose database start lies past the disk, or leaves no room behind it, gives
    // nothing (and never a read sized by a wrapped count).
    for (u64 start : std::vector<u64>{kDiskSectors + 5, kDiskSectors - 2, kDiskSectors - 1, ~0ull - 1}) {
        SCOPED_TRACE(start);
        MemoryDevice device(kDiskSectors);
        u8* h = device.Sector(kDiskSectors - 1);
        std::memcpy(h, "PRIVHEAD", 8);
        // The start is stored with its highest byte first at 0x12B. For 4101, which is 0x1005, the
        // last two bytes become 10 and 05.
        for (int i = 0; i < 8; ++i) h[0x12B + i] = static_cast<u8>(start >> (56 - 8 * i));
        std::vector<DynamicVolumePlan> plans;
        const std::vector<IStorageDevice*> disks = {&device};
        // Counting starts here, so the limit below covers this one call.
        device.ResetCounters();
        EXPECT_EQ(ReadDynamicVolumePlans(&device, disks, plans), 0u);
        EXPECT_LE(device.SectorsRequested(), 3u);  // the header tries only
    }

    // Texts filling their whole fields carry no terminator on disk; they are cut at the field.
    MemoryDevice device(kDiskSectors);
    u8* h = device.Sector(6);
    std::memcpy(h, "PRIVHEAD", 8);
    // Fills 256 bytes, 0x30 to 0x12F, so no zero follows the 64-byte GUID field. The next line
    // overwrites the group field at 0xF0 and 11 bytes behind it, so a copy that ran past 32
    // characters would show extra letters.
    std::memset(h + 0x30, 'G', 64 + 0xC0);  // GUID field and everything up to the group field
    std::memset(h + 0xF0, 'N', 32 + 11);
    LdmPrivateHeader parsed;
    ASSERT_TRUE(ReadPrivateHeader(&device, &parsed));
    EXPECT_EQ(std::string(parsed.diskGuid), std::string(64, 'G'));
    EXPECT_EQ(std::string(parsed.diskGroup), std::string(32, 'N'));
}

// Two disks of one group, the second's disk record of the form that keeps 16 GUID bytes while
// its private header spells the GUID in capitals.
TEST(LdmDatabase, DiskRecordsOfBothFormsFindTheirDisks) {
    ScratchFolder dir("sv_ldm_");
    LdmDiskGroupBuilder b("Dg0");
    LdmTestDisk first;
    first.guid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    first.sectors = kDiskSectors;
    first.dataStart = 64;
    LdmTestDisk second = first;
    second.guid = "9A8B7C6D-5E4F-3A2B-1C0D-EFCDAB896745";
    second.recordType = 0x44;
    second.dataStart = 96;
    b.AddDisk(first);
    b.AddDisk(second);
    const u64 v = b.AddVolume("Volume1", 3, 150, 7);
    const u64 c = b.AddComponent("Volume1-01", v, 2, 2);
    // The two extents join without a gap: volume sectors 0 to 99 lie on the first disk and 100 to
    // 149 on the second, which makes the 150 sectors of the volume.
    b.AddPartition("Disk1-01", c, 0, 10, 0, 100);
    b.AddPartition("Disk2-01", c, 1, 20, 100, 50);
    auto d0 = DiskOf(b, 0, dir), d1 = DiskOf(b, 1, dir);
    const std::vector<IStorageDevice*> disks = {d0.get(), d1.get()};

    const std::vector<u8> area = b.DatabaseArea();
    const LdmDatabase db = ParseDatabaseArea(area.data(), area.size());
    ASSERT_EQ(db.disks.size(), 2u);
    EXPECT_STREQ(db.disks[0].guidText, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    // The 16 stored bytes come out as lower-case text, while this disk's header has capitals, so
    // an exact comparison of the two would not find the disk.
    EXPECT_STREQ(db.disks[1].guidText, "9a8b7c6d-5e4f-3a2b-1c0d-efcdab896745");

    std::vector<DynamicVolumePlan> plans;
    ASSERT_EQ(ReadDynamicVolumePlans(d0.get(), disks, plans), 1u);
    const auto& members = plans[0].components[0].members;
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members[0].disk, d0.get());
    EXPECT_EQ(members[0].startSector, 64u + 10);
    EXPECT_EQ(members[1].disk, d1.get());
    // With the first disk's data start the result would be 84 instead of 116.
    EXPECT_EQ(members[1].startSector, 96u + 20);  // the member disk's own data start
    EXPECT_EQ(FindDiskByGuid(disks, "9a8b7c6d-5e4f-3a2b-1c0d-efcdab896745", nullptr), d1.get());
    // Only the last digit differs from the second disk's GUID, and the search must then return
    // null rather than the nearest disk.
    EXPECT_EQ(FindDiskByGuid(disks, "9a8b7c6d-5e4f-3a2b-1c0d-efcdab896746", nullptr), nullptr);

    // The database on either disk describes the same volume.
    std::vector<DynamicVolumePlan> again;
    ASSERT_EQ(ReadDynamicVolumePlans(d1.get(), disks, again), 1u);
    // The build function returns a raw pointer that the caller has to delete, hence the unique_ptr
    // around each result.
    std::unique_ptr<IDynamicDevice> a(BuildDynamicVolumeDevice(plans[0])), b2(BuildDynamicVolumeDevice(again[0]));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b2, nullptr);
    EXPECT_TRUE(a->IsSameVolume(b2.get()));
    EXPECT_TRUE(b2->IsSameVolume(a.get()));
    // A striped device over the same members is never the same volume as the spanned one.
    std::unique_ptr<IDynamicDevice> striped(
        CreateStripedVolumeDevice(kDynamicStriped, plans[0].descriptor, plans[0].components[0].members));
    // Asked from both sides, because each class answers with its own IsSameVolume and the results
    // have to agree.
    EXPECT_FALSE(striped->IsSameVolume(a.get()));
    EXPECT_FALSE(a->IsSameVolume(striped.get()));
}

// A factory returns null when the members present cannot give the data. In these cases RAID 5
// needs three members and bears one missing, while the simple, spanned and striped kinds are
// refused only when no member has a disk.
TEST(LdmDatabase, FactoriesRefuseWhatTheyCannotRead) {
    MemoryDevice disk(1000);
    DynamicVolumeDescriptor d;
    d.sectorCount = 100;
    // A missing member keeps its extent and column and only has a null disk, so the member count
    // still includes it. Leaving it out would turn a RAID 5 of three into one of two, which is
    // refused.
    auto member = [&](bool present, u32 column) {
        MemberExtent m;
        m.column = column;
        m.disk = present ? &disk : nullptr;
        m.sectorCount = 100;
        return m;
    };
    struct Case {
        const char* what;
        IDynamicDevice* (*make)(const DynamicVolumeDescriptor&, const std::vector<MemberExtent>&);
        std::vector<bool> present;
        bool made;
    } cases[] = {
        {"raid5 of 1", [](auto& d, auto& m) { return CreateRaid5VolumeDevice(6, d, m); }, {true}, false},
        {"raid5 of 2", [](auto& d, auto& m) { return CreateRaid5VolumeDevice(6, d, m); }, {true, true}, false},
        {"raid5 of 3", [](auto& d, auto& m) { return CreateRaid5VolumeDevice(6, d, m); }, {true, true, true}, true},
        {"raid5 of 3, one missing", [](auto& d, auto& m) { return CreateRaid5VolumeDevice(6, d, m); }, {true, false, true}, true},
        {"raid5 of 3, two missing", [](auto& d, auto& m) { return CreateRaid5VolumeDevice(6, d, m); }, {false, false, true}, false},
        {"simple, none present", [](auto& d, auto& m) { return CreateSimpleVolumeDevice(2, d, m); }, {false}, false},
        {"simple", [](auto& d, auto& m) { return CreateSimpleVolumeDevice(2, d, m); }, {true}, true},
        {"spanned, none present", [](auto& d, auto& m) { return CreateSpannedVolumeDevice(4, d, m, false); }, {false, false}, false},
        {"striped, one present", [](auto& d, auto& m) { return CreateStripedVolumeDevice(5, d, m, false); }, {false, true}, true},
        {"striped, no members", [](auto& d, auto& m) { return CreateStripedVolumeDevice(5, d, m, false); }, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MemberExtent> members;
        for (size_t i = 0; i < c.present.size(); ++i) members.push_back(member(c.present[i], static_cast<u32>(i)));
        std::unique_ptr<IDynamicDevice> device(c.make(d, members));
        EXPECT_EQ(device != nullptr, c.made);
        if (device) {
            std::vector<u8> buffer(100 * kSectorSize);
            // The result is not checked, because with members missing a read may fail. What counts
            // is that the call returns.
            device->ReadSectors(buffer.data(), 0, 100);  // reads without dividing by zero
        }
    }
    // A mirror needs at least one half. Without any there is nothing to read from, but a single
    // half is enough below.
    EXPECT_EQ(CreateMirrorVolumeDevice(nullptr, d, nullptr), nullptr);
    std::unique_ptr<IDynamicDevice> mirror(
        CreateMirrorVolumeDevice(nullptr, d, CreateSimpleVolumeDevice(3, d, {member(true, 0)})));
    ASSERT_NE(mirror, nullptr);
    std::vector<const MemberExtent*> extents;
    mirror->GetMemberExtents(extents);
    // The mirror has no extents of its own and passes on those of its half, here one. Its type is
    // still the mirror's, not that of the simple device inside.
    EXPECT_EQ(extents.size(), 1u);
    EXPECT_EQ(mirror->GetVolumeType(), static_cast<u32>(kDynamicMirror));

    EXPECT_STREQ(GetDynamicVolumeTypeText(2), "SIMPLE");
    EXPECT_STREQ(GetDynamicVolumeTypeText(3), "MIRROR");
    EXPECT_STREQ(GetDynamicVolumeTypeText(4), "SPANNED");
    EXPECT_STREQ(GetDynamicVolumeTypeText(5), "STRIPPED");
    EXPECT_STREQ(GetDynamicVolumeTypeText(6), "RAID5");
    // The known types run from 2 to 6, and a number outside them still gives a text rather than
    // null.
    EXPECT_STREQ(GetDynamicVolumeTypeText(7), "UNKNOWN");
}

}  // namespace

namespace {

// A member that runs past the end of its disk: the disk cuts the read at its end without writing
// the rest, and the device gives zeros there; a failed member read leaves zeros too, never what
// the buffer held before.
TEST(DynamicVolumeDevices, WhatNoMemberReadFillsIsZero) {
    MemoryDevice disk(100);
    disk.FillWithSectorNumbers();
    DynamicVolumeDescriptor d;
    d.sectorCount = 100;
    MemberExtent m;
    m.disk = &disk;
    // Volume sector s lies on disk sector 50 + s, so sectors 0 to 49 exist and 50 to 99 fall
    // behind the end of the 100-sector disk.
    m.startSector = 50;
    m.sectorCount = 100;
    std::unique_ptr<IDynamicDevice> spanned(CreateSpannedVolumeDevice(kDynamicSpanned, d, {m}));
    std::unique_ptr<IDynamicDevice> simple(CreateSimpleVolumeDevice(kDynamicSimple, d, {m}));
    for (IDynamicDevice* device : {spanned.get(), simple.get()}) {
        // The 0xCC fill makes untouched bytes visible: a sector the device forgot to clear would
        // not compare as zero.
        std::vector<u8> buffer(100 * kSectorSize, 0xCC);
        ASSERT_TRUE(device->ReadSectors(buffer.data(), 0, 100));
        for (u64 s = 0; s < 100; ++s) {
            const u8* sector = &buffer[s * kSectorSize];
            if (s < 50) {
                EXPECT_EQ(SectorStamp(sector), 50 + s);
            } else {
                EXPECT_TRUE(std::all_of(sector, sector + kSectorSize, [](u8 b) { return b == 0; })) << s;
            }
        }
    }
    // Disk sector 60 is volume sector 10, inside the reads of sectors 5 to 24 below. The whole
    // request comes back as zeros, including sectors 5 to 9 in front of the bad one.
    disk.SetFailingSector(60);
    std::vector<u8> buffer(20 * kSectorSize, 0xCC);
    EXPECT_TRUE(spanned->ReadSectors(buffer.data(), 5, 20));  // a standalone volume does not report it
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](u8 b) { return b == 0; }));
    // The spanned read has already zeroed the buffer, so without this refill the check on the
    // simple device would pass even if it wrote nothing.
    std::fill(buffer.begin(), buffer.end(), 0xCC);
    // The simple device does report the failed read, unlike the spanned one above, but it clears
    // the buffer in the same way.
    EXPECT_FALSE(simple->ReadSectors(buffer.data(), 5, 20));
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](u8 b) { return b == 0; }));
}

}  // namespace
