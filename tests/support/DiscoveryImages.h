// Partitioned disk images made at test time by the system's own tools (sfdisk, mkfs.vfat,
// mkntfs, mke2fs), for the discovery tests. Each builder answers false, with the reason in
// *why, when a tool is missing or fails, so the test can skip.
#pragma once

#include <string>

#include "platform/Types.h"

// Whether a program is on the path (or in /sbin, /usr/sbin, where Debian keeps the mkfs tools).
bool HaveTool(const char* name);
// Runs a shell command, output discarded; true when it exits 0.
bool RunQuiet(const std::string& command);

// A 64 MiB MBR disk: a primary FAT16 volume "PHOTOS" at 2048 (40960 sectors), an extended
// partition at 43008 holding a logical NTFS volume "NTLBL" at 45056 (8192 sectors in the
// table) and a logical EXT3 volume "E3" at 55296 (8192 sectors).
bool MakeMbrDiskImage(const std::string& path, std::string* why);
// A 128 MiB GPT disk, the first partition in entry 0: a basic-data FAT32 volume "GPTFAT" at
// 2048 (131072 sectors in the table, a file system of 100000), a Linux swap partition at 133120
// (8192 sectors, no file system), a Linux file-system partition at 141312 (a type that is not
// recognised) and a basic-data EXT2 volume "GPTEXT" with 1024-byte blocks at 159744 (16384).
bool MakeGptDiskImage(const std::string& path, std::string* why);
