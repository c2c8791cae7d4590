#include "storage/DynamicVolumeDevice.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u64 kTopBit = 1ull << 63;

u8* SectorAt(void* buffer, u64 sector) { return static_cast<u8*>(buffer) + sector * kSectorSize; }

// The range checks every dynamic device makes. FALSE when the first sector is negative (top bit
// set) or lies past the count, or when more sectors are asked than the volume holds; the buffer
// is zero then. Otherwise *m is the number of sectors that lie inside the volume (0 for a read
// exactly at the count) and the sectors behind them are zero.
//
// The sectors inside are not zeroed here: each piece is zeroed where no successful member read
// fills it (ReadPiece), which spares writing every buffer twice.
bool CheckRange(void* buffer, u64 first, u64 n, u64 count, u64* m) {
    if ((first & kTopBit) != 0 || first > count || n > count) {
        std::memset(buffer, 0, n * kSectorSize);
        return false;
    }
    *m = n > count - first ? count - first : n;
    std::memset(SectorAt(buffer, *m), 0, (n - *m) * kSectorSize);
    return true;
}

// One piece of a member, at sectorOnDisk on its disk. A missing disk or a failed read answer
// false and leave the piece zero; the part of a read that runs past the disk's end, which disks
// cut off without writing, is zero as well.
bool ReadPiece(const MemberExtent& member, u64 diskSectors, void* buffer, u64 sectorOnDisk, u64 count) {
    const size_t bytes = static_cast<size_t>(count) * kSectorSize;
    if (member.disk == nullptr) {
        std::memset(buffer, 0, bytes);
        return false;
    }
    if (sectorOnDisk >= diskSectors || count > diskSectors - sectorOnDisk) std::memset(buffer, 0, bytes);
    if (member.disk->ReadSectors(buffer, sectorOnDisk, count)) return true;
    std::memset(buffer, 0, bytes);
    return false;
}

bool SameMember(const MemberExtent& a, const MemberExtent& b) {
    return a.sectorCount == b.sectorCount && a.startSector == b.startSector && a.offset == b.offset &&
           a.disk == b.disk && std::strncmp(a.diskGuid, b.diskGuid, kMemberGuidTextSize) == 0;
}

// Every member of self has an equal one among the other's members, and both are the same kind.
BOOL SameVolume(IDynamicDevice& self, IDynamicDevice* other) {
    if (other == nullptr || other->GetVolumeType() != self.GetVolumeType()) return FALSE;
    std::vector<const MemberExtent*> theirs, ours;
    other->GetMemberExtents(theirs);
    self.GetMemberExtents(ours);
    for (const MemberExtent* mine : ours) {
        if (!std::any_of(theirs.begin(), theirs.end(), [&](const MemberExtent* t) { return SameMember(*mine, *t); }))
            return FALSE;
    }
    return TRUE;
}

size_t PresentMembers(const std::vector<MemberExtent>& members) {
    return static_cast<size_t>(
        std::count_if(members.begin(), members.end(), [](const MemberExtent& m) { return m.disk != nullptr; }));
}

// What the five devices share: the members, the descriptor and the type they report.
class MemberVolumeDevice : public IDynamicDevice {
public:
    MemberVolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor, std::vector<MemberExtent> members)
        : IDynamicDevice(descriptor), m_members(std::move(members)), m_volumeType(volumeType) {
        for (const MemberExtent& m : m_members) m_diskSectors.push_back(m.disk != nullptr ? m.disk->GetSectorCount() : 0);
    }

    u64 GetSectorCount() override { return m_descriptor.sectorCount; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }
    u32 GetVolumeType() override { return m_volumeType; }
    u32 GetFileSystemKind() override { return m_descriptor.fileSystemType; }
    char GetDriveLetter() override { return 0; }
    void GetMemberExtents(std::vector<const MemberExtent*>& out) override {
        for (const MemberExtent& m : m_members) out.push_back(&m);
    }

    BOOL IsSameVolume(IDynamicDevice* other) override { return SameVolume(*this, other); }

protected:
    bool Read(size_t index, void* buffer, u64 sectorOnDisk, u64 count) const {
        return ReadPiece(m_members[index], m_diskSectors[index], buffer, sectorOnDisk, count);
    }

    std::vector<MemberExtent> m_members;
    std::vector<u64> m_diskSectors;  // each member disk's size, for reads that run past its end
    u32 m_volumeType;
};

class CSimpleVolumeDevice : public MemberVolumeDevice {
public:
    using MemberVolumeDevice::MemberVolumeDevice;

    BOOL ReadSectors(void* buffer, u64 first, u64 n) override {
        u64 m = 0;
        if (!CheckRange(buffer, first, n, GetSectorCount(), &m)) return FALSE;
        if (m == 0) return TRUE;
        // The one member that is present (the factory made sure there is one).
        for (size_t i = 0; i < m_members.size(); ++i)
            if (m_members[i].disk != nullptr) return Read(i, buffer, m_members[i].startSector + first, m) ? TRUE : FALSE;
        std::memset(buffer, 0, m * kSectorSize);
        return FALSE;
    }
};

class CSpannedVolumeDevice : public MemberVolumeDevice {
public:
    CSpannedVolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor, std::vector<MemberExtent> members,
                         bool reportMemberFailures)
        : MemberVolumeDevice(volumeType, descriptor, std::move(members)), m_report(reportMemberFailures) {}

    BOOL ReadSectors(void* buffer, u64 first, u64 n) override {
        u64 m = 0;
        if (!CheckRange(buffer, first, n, GetSectorCount(), &m)) return FALSE;
        u64 done = 0;
        bool memberFailed = false;
        // Members are in offset order; each one takes the part of the request that lies in it.
        for (size_t i = 0; i < m_members.size() && done < m; ++i) {
            const MemberExtent& member = m_members[i];
            const u64 s = first + done;
            if (s < member.offset || s - member.offset >= member.sectorCount) continue;
            const u64 piece = std::min(m - done, member.sectorCount - (s - member.offset));
            if (!Read(i, SectorAt(buffer, done), member.startSector + (s - member.offset), piece)) memberFailed = true;
            done += piece;
        }
        if (done < m) {
            // The members ran out before the request was covered.
            std::memset(SectorAt(buffer, done), 0, (m - done) * kSectorSize);
            return FALSE;
        }
        return memberFailed && m_report ? FALSE : TRUE;
    }

private:
    bool m_report;
};

class CStripedVolumeDevice : public MemberVolumeDevice {
public:
    CStripedVolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor, std::vector<MemberExtent> members,
                         bool reportMemberFailures)
        : MemberVolumeDevice(volumeType, descriptor, std::move(members)), m_report(reportMemberFailures) {}

    BOOL ReadSectors(void* buffer, u64 first, u64 n) override {
        u64 m = 0;
        if (!CheckRange(buffer, first, n, GetSectorCount(), &m)) return FALSE;
        const u64 c = m_members.size();  // missing members count: they hold their column
        if (c == 0) {
            std::memset(buffer, 0, m * kSectorSize);
            return FALSE;
        }
        const u64 u = kStripeUnitSectors;
        bool memberFailed = false;
        for (u64 done = 0; done < m;) {
            const u64 s = first + done;
            const u64 row = s / (u * c);
            const u64 column = (s / u) % c;
            const u64 w = s % u;
            const u64 piece = std::min(m - done, u - w);
            const MemberExtent& member = m_members[column];
            if (!Read(column, SectorAt(buffer, done), member.startSector - member.offset + u * row + w, piece))
                memberFailed = true;
            done += piece;
        }
        return memberFailed && m_report ? FALSE : TRUE;
    }

private:
    bool m_report;
};

class CRaid5VolumeDevice : public MemberVolumeDevice {
public:
    using MemberVolumeDevice::MemberVolumeDevice;

    BOOL ReadSectors(void* buffer, u64 first, u64 n) override {
        u64 m = 0;
        if (!CheckRange(buffer, first, n, GetSectorCount(), &m)) return FALSE;
        const u64 c = m_members.size();  // at least 3: the factory makes sure
        const u64 u = kStripeUnitSectors;
        std::vector<u8> others;  // the rebuild buffers belong to this call
        for (u64 done = 0; done < m;) {
            const u64 s = first + done;
            const u64 row = s / (u * (c - 1));
            const u64 k = (s / u) % (c - 1);
            const u64 index = (k + c - row % c) % c;
            const u64 w = s % u;
            const u64 piece = std::min(m - done, u - w);
            const u64 onDisk = u * row + w;
            u8* out = SectorAt(buffer, done);
            const MemberExtent& member = m_members[index];
            if (!Read(index, out, member.startSector - member.offset + onDisk, piece)) {
                // The same sectors of every other member, parity included, XOR to the missing ones.
                const size_t bytes = static_cast<size_t>(piece) * kSectorSize;
                others.resize(bytes);
                std::memset(out, 0, bytes);
                for (u64 j = 0; j < c; ++j) {
                    if (j == index) continue;
                    const MemberExtent& other = m_members[j];
                    if (!Read(j, others.data(), other.startSector - other.offset + onDisk, piece)) {
                        std::memset(out, 0, (m - done) * kSectorSize);
                        return FALSE;
                    }
                    XorInto(out, others.data(), bytes);
                }
            }
            done += piece;
        }
        return TRUE;
    }

private:
    static void XorInto(u8* out, const u8* in, size_t bytes) {
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            u64 a, b;
            std::memcpy(&a, out + i, 8);
            std::memcpy(&b, in + i, 8);
            a ^= b;
            std::memcpy(out + i, &a, 8);
        }
        for (; i < bytes; ++i) out[i] ^= in[i];
    }
};

class CMirrorVolumeDevice : public IDynamicDevice {
public:
    CMirrorVolumeDevice(const DynamicVolumeDescriptor& descriptor, std::vector<std::unique_ptr<IDynamicDevice>> plexes)
        : IDynamicDevice(descriptor), m_plexes(std::move(plexes)) {}

    u64 GetSectorCount() override { return m_descriptor.sectorCount; }
    BOOL Open() override { return TRUE; }
    BOOL Close() override { return TRUE; }
    u32 GetVolumeType() override { return kDynamicMirror; }
    u32 GetFileSystemKind() override { return m_descriptor.fileSystemType; }
    char GetDriveLetter() override { return 0; }
    void GetMemberExtents(std::vector<const MemberExtent*>& out) override {
        for (auto& plex : m_plexes) plex->GetMemberExtents(out);
    }
    BOOL IsSameVolume(IDynamicDevice* other) override { return SameVolume(*this, other); }

    BOOL ReadSectors(void* buffer, u64 first, u64 n) override {
        u64 m = 0;
        if (!CheckRange(buffer, first, n, GetSectorCount(), &m)) return FALSE;
        if (m == 0) return TRUE;
        // When the first plex reads the whole request, every chunk of it would have come from
        // that plex: one read instead of one per chunk.
        if (m > kMirrorChunkSectors && m_plexes[0]->ReadSectors(buffer, first, m)) return TRUE;
        for (u64 done = 0; done < m;) {
            const u64 chunk = std::min<u64>(kMirrorChunkSectors, m - done);
            ReadChunk(SectorAt(buffer, done), first + done, chunk);
            done += chunk;
        }
        return TRUE;
    }

private:
    // The first plex that reads the whole chunk supplies it; when none does, each sector comes
    // from the first plex that reads it, and a sector no plex reads stays zero.
    void ReadChunk(u8* out, u64 first, u64 chunk) {
        for (auto& plex : m_plexes)
            if (plex->ReadSectors(out, first, chunk)) return;
        for (u64 i = 0; i < chunk; ++i) {
            u8* sector = out + i * kSectorSize;
            bool read = false;
            for (auto& plex : m_plexes) {
                if (plex->ReadSectors(sector, first + i, 1)) {
                    read = true;
                    break;
                }
            }
            if (!read) std::memset(sector, 0, kSectorSize);
        }
    }

    std::vector<std::unique_ptr<IDynamicDevice>> m_plexes;
};

}  // namespace

IDynamicDevice* CreateSimpleVolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor,
                                         const std::vector<MemberExtent>& members) {
    if (PresentMembers(members) != 1) return nullptr;
    return new CSimpleVolumeDevice(volumeType, descriptor, members);
}

IDynamicDevice* CreateSpannedVolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor,
                                          const std::vector<MemberExtent>& members, bool reportMemberFailures) {
    if (PresentMembers(members) == 0) return nullptr;
    return new CSpannedVolumeDevice(volumeType, descriptor, members, reportMemberFailures);
}

IDynamicDevice* CreateStripedVolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor,
                                          const std::vector<MemberExtent>& members, bool reportMemberFailures) {
    if (PresentMembers(members) == 0) return nullptr;
    return new CStripedVolumeDevice(volumeType, descriptor, members, reportMemberFailures);
}

IDynamicDevice* CreateRaid5VolumeDevice(u32 volumeType, const DynamicVolumeDescriptor& descriptor,
                                        const std::vector<MemberExtent>& members) {
    // With fewer than three members there is no parity to rebuild from, and the row arithmetic
    // would divide by members - 1.
    if (members.size() < 3 || PresentMembers(members) + 1 < members.size()) return nullptr;
    return new CRaid5VolumeDevice(volumeType, descriptor, members);
}

IDynamicDevice* CreateMirrorVolumeDevice(IDynamicDevice* plex1, const DynamicVolumeDescriptor& descriptor,
                                         IDynamicDevice* plex2) {
    std::vector<std::unique_ptr<IDynamicDevice>> plexes;
    if (plex1 != nullptr) plexes.emplace_back(plex1);
    if (plex2 != nullptr) plexes.emplace_back(plex2);
    if (plexes.empty()) return nullptr;
    return new CMirrorVolumeDevice(descriptor, std::move(plexes));
}
