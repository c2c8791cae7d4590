// The found-file tree at the size of a large card, shared by the benchmarks that walk it: 1,000,000
// files in 10,000 folders under one NTFS root. Folders are "%03dCANON", files "IMG_%04d.JPG" of
// 1.5 MB and up, every tenth deleted, every fiftieth compressed, with times and one data run each.
#pragma once

#include <cstdio>
#include <cstring>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"

constexpr int kMillionTreeFolders = 10000;
constexpr int kMillionTreeFilesPerFolder = 100;
constexpr int kMillionTreeFiles = kMillionTreeFolders * kMillionTreeFilesPerFolder;

template <typename Props>
Props* MakeMillionTreeProperties(const char* name, u16 attributes, u64 size, u8 state, i64 cluster) {
    Props* p = new Props();
    p->SetName(name, std::strlen(name));
    p->m_wAttributes = attributes;
    p->m_u64Size = size;
    p->m_bState = state;
    p->m_ftCreation = 132000000000000000ull + static_cast<u64>(cluster);
    p->m_ftModification = p->m_ftCreation;
    p->m_ftAccess = p->m_ftCreation;
    CFATDataRunList runs;
    runs.AppendFatRun({cluster, static_cast<i64>(size / 4096 + 1)});
    p->m_pPackedRuns.reset(CreatePackedDataRuns(&runs));
    return p;
}

// infix goes between a file's number and its extension: "_é" gives "IMG_0042_é.JPG".
template <typename Props>
CFileSystemNode* BuildMillionFileTree(const char* infix = "") {
    CFileSystemNode* root = CreateFileSystemNode();
    root->m_pProperties = MakeMillionTreeProperties<Props>("E:", FILE_ATTR_DIRECTORY, 0, 0, 2);
    root->SetVolumeGeometry(2048, 8);
    root->SetFileSystemType(FS_NTFS);
    char name[64];
    i64 cluster = 1000;
    for (int f = 0; f < kMillionTreeFolders; ++f) {
        CFileNode* folder = CreateFileNode();
        std::snprintf(name, sizeof name, "%03dCANON", f % 1000);
        folder->m_pProperties = MakeMillionTreeProperties<Props>(name, FILE_ATTR_DIRECTORY, 0, 0, cluster++);
        AttachChildNode(root, folder);
        for (int i = 0; i < kMillionTreeFilesPerFolder; ++i) {
            CFileNode* file = CreateFileNode();
            std::snprintf(name, sizeof name, "IMG_%04d%s.JPG", i + 100 * (f % 100), infix);
            u64 size = 1500000 + static_cast<u64>(i) * 1000;
            u16 attributes = FILE_ATTR_ARCHIVE | (i % 50 == 0 ? FILE_ATTR_COMPRESSED : 0);
            file->m_pProperties = MakeMillionTreeProperties<Props>(name, attributes, size,
                                                                   i % 10 == 0 ? FILE_STATE_DELETED : 0, cluster);
            cluster += static_cast<i64>(size / 4096 + 3);
            AttachChildNode(folder, file);
        }
    }
    return root;
}
