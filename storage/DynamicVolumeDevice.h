// The devices that present a volume of dynamic disks as one sector device: simple, spanned,
// striped, mirror and RAID-5. A volume lies in partitions ("members") of the disks of one disk
// group; the dynamic-disk database (LdmDatabase.h) says where. Members whose disk is missing are
// tolerated where the layout allows it: spanned and striped volumes read them as zeros, a mirror
// takes the sectors from its other plex, and RAID-5 rebuilds a missing or unreadable unit from
// the others by XOR.
//
// Every read first checks the range against the volume's sector count: it fails when the first
// sector lies past the count or when more sectors are asked than the volume holds; a read that
// starts exactly at the count yields zeros and succeeds, a read running over the end is cut
// there and the rest of the buffer is zero. Whatever no successful member read fills is zero: a
// missing member, the part of a member past its disk's end, and the whole piece of a member read
// that failed (the disk's partial bytes of a failed read are not kept). The devices hold no
// state that a read changes, so
// reads from several threads at once are safe as long as the member disks' reads are.
#pragma once

#include <memory>
#include <vector>

#include "storage/StorageDevice.h"

constexpr u32 kMemberGuidTextSize = 65;
constexpr u32 kDiskGroupNameSize = 32;
constexpr u32 kDynamicVolumeNameSize = 128;
// Striped and RAID-5 volumes are always read in units of 128 sectors, whatever stripe size the
// database keeps.
constexpr u32 kStripeUnitSectors = 128;
// A mirror reads its plexes in chunks of 63 sectors.
constexpr u32 kMirrorChunkSectors = 63;

// One partition of a volume's component, as the devices use it.
struct MemberExtent {
    u32 column = 0;
    char diskGuid[kMemberGuidTextSize] = {};  // the member disk's GUID text
    u64 startSector = 0;   // on the member disk (LDM data start added); 0 when the disk is missing
    u64 offset = 0;        // in the volume (spanned) or in the column (striped, RAID-5)
    u64 sectorCount = 0;
    IStorageDevice* disk = nullptr;  // null when the disk was not found; not owned
};

struct DynamicVolumeDescriptor {
    char diskGroup[kDiskGroupNameSize] = {};
    char volumeName[kDynamicVolumeNameSize] = {};
    u32 fileSystemType = 7;
    u64 sectorCount = 0;
};

enum DynamicVolumeType : u32 {
    kDynamicSimple = 2,
    kDynamicMirror = 3,  // also what a plex inside a mirror answers
    kDynamicSpanned = 4,
    kDynamicStriped = 5,
    kDynamicRaid5 = 6,
};

class IDynamicDevice : public IStorageDevice {
public:
    // The same kind of volume over equal members: equal count, start, offset, disk object and
    // disk GUID text for every member of this device.
    virtual BOOL IsSameVolume(IDynamicDevice* other) = 0;
    virtual u32 GetVolumeType() = 0;
    virtual u32 GetFileSystemKind() = 0;
    // Appends pointers to the device's members (a mirror: those of both plexes, in plex order).
    virtual void GetMemberExtents(std::vector<const MemberExtent*>& out) = 0;
    // No volume of dynamic disks has a letter of its own on this system: always 0.
    virtual char GetDriveLetter() = 0;

    const DynamicVolumeDescriptor& GetDescriptor() const { return m_descriptor; }

protected:
    explicit IDynamicDevice(const DynamicVolumeDescriptor& descriptor) : m_descriptor(descriptor) {}
    DynamicVolumeDescriptor m_descriptor;
};

// The factories copy the descriptor and the members and answer null when their condition fails:
// simple: exactly one member whose disk is present; spanned and striped: at least one present;
// RAID-5: at least three members, all present or all but one; mirror: at least one plex (a
// null plex is left out, the plexes keep their order and the mirror owns them).
//
// A plex (reportMemberFailures) answers FALSE when a member disk is missing or a member read
// fails, its sectors still zero, so that the mirror over it takes them from its other plex. A
// volume of its own never reports them.
IDynamicDevice* CreateSimpleVolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor,
                                         const std::vector<MemberExtent>& members);
IDynamicDevice* CreateSpannedVolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor,
                                          const std::vector<MemberExtent>& members,
                                          bool reportMemberFailures = false);
IDynamicDevice* CreateStripedVolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor,
                                          const std::vector<MemberExtent>& members,
                                          bool reportMemberFailures = false);
IDynamicDevice* CreateRaid5VolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor,
                                        const std::vector<MemberExtent>& members);
IDynamicDevice* CreateMirrorVolumeDevice(IDynamicDevice* plex1, const DynamicVolumeDescriptor& descriptor,
                                         IDynamicDevice* plex2);
