// A volume probe: looks at one sector of a device and says which file system starts there, how
// many sectors it spans and what its label is. Discovery names every partition with one, the
// lost-partition search recognises candidates with them.
#pragma once

#include <memory>

#include "storage/FileSystemType.h"
#include "storage/StorageDevice.h"

constexpr u32 kVolumeLabelSize = 100;

class IVolume {
public:
    virtual ~IVolume() = default;
    virtual FileSystemType GetFileSystemKind() { return m_kind; }
    virtual u64 GetTotalSectors() { return m_totalSectors; }
    // Copies the label into buffer, always terminated: at most size - 1 characters.
    virtual void GetVolumeLabel(char* buffer, u32 size) {
        if (!buffer || size == 0) return;
        const u32 n = size < kVolumeLabelSize ? size : kVolumeLabelSize;
        std::memcpy(buffer, m_label, n);
        buffer[n - 1] = '\0';
    }

protected:
    FileSystemType m_kind = FS_NONE;
    char m_label[kVolumeLabelSize] = {};
    u64 m_totalSectors = 0;
};

// The probes at one sector of a device, tried in the order NTFS, FAT, EXT2/EXT3: the first that
// recognises a file system answers; when none does, the last one answers (kind 7, size 0, no
// label).
std::unique_ptr<IVolume> ProbeVolume(IStorageDevice* device, u64 sector);
