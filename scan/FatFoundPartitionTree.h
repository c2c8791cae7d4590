// The tree of a FAT partition found by the complete scan. It starts from the candidate's geometry
// and the directory sectors the scan found, not from a boot sector: every found directory is
// parsed, the layout is rebuilt from the parent clusters, directories without a parent go under
// "Lost Folders", stray directory clusters become "DIR%d" folders, deleted directories whose
// content was found elsewhere get it back, and the clusters that no file uses give a subtree of
// carved files.
#pragma once

#include "filesystems/fat/FatTreeBuilder.h"
#include "filesystems/FatSearchRecords.h"

// The body run on the worker thread.
void BuildFatCompleteTreeWorker(FatBuildTask* task);

// A found directory that no directory names yet: "DIR%d" with a counter that runs for the whole
// program, state temporary and deleted. Not attached.
CFileNode* CreateLostDirNode(u32 ownCluster, u32 parentCluster);
// "Lost Folders" under the root, made on first need.
CFileNode* CreateLostFoldersNode(FatTreeBuilder* builder);
// Parses the clusters of directory sectors that no directory chain reached, each as a "DIR%d"
// folder under "Lost Folders". records holds the found records of the volume.
void BuildFatLostFiles(FatTreeBuilder* builder, const FatDirSectorRecord* first, const FatDirSectorRecord* last);
// Gives a childless deleted directory among node's directory children the content of the
// temporary folder parsed from its first cluster (compared on the low 16 bits, which is all a
// deleted FAT32 entry may keep).
void FixDeletedDirectories(CFileNode* node);
