/*
 * Provides FAT volumes for tests in two ways: real tools run through RunTool, or Fat32Layout,
 * which writes the boot sector and both FAT copies into a byte vector itself. Such bytes can be
 * handed to FatMemoryDevice, which serves sector reads from memory and fails them on request.
 * PatternBytes and PhotoBytes supply repeatable file contents, so a test can rebuild the expected
 * bytes from size and seed.
 */
#include "tests/support/FatTestImage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

BOOL FatMemoryDevice::ReadSectors(void* buffer, u64 firstSector, u64 sectorCount) {
    ++readCount;
    // One failing sector spoils the whole buffer, so a caller that goes on after FALSE works on
    // 0xCC bytes instead of stale but plausible ones.
    for (u64 s = firstSector; s < firstSector + sectorCount; ++s) {
        if (failingSectors.count(s)) {
            std::memset(buffer, 0xCC, sectorCount * 512);
            return FALSE;
        }
    }
    // Subtracting instead of adding keeps a huge sector number from wrapping past the check. With
    // 100 sectors, a read of 3 at 98 fails because 3 > 2.
    if (firstSector > m_bytes.size() / 512 || sectorCount > m_bytes.size() / 512 - firstSector) return FALSE;
    std::memcpy(buffer, m_bytes.data() + firstSector * 512, sectorCount * 512);
    return TRUE;
}

namespace {

// The program's full path from PATH, with the system folders that hold mkfs.vfat added; empty
// when it is not installed.
std::string FindTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

}  // namespace

bool HaveTools(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (FindTool(name).empty()) return false;
    return true;
}

bool RunTool(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const std::string program = FindTool(argv[0]);
    if (program.empty()) return false;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An inherited setting is filtered out below, leaving this as the one value the tool sees.
    std::vector<std::string> envStrings = {"MTOOLS_SKIP_CHECK=1"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MTOOLS_SKIP_CHECK=", 18) != 0) envStrings.push_back(*e);
    // Pointers are taken once envStrings is complete; a later push_back could move the strings.
    std::vector<char*> env;
    for (std::string& s : envStrings) env.push_back(s.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<u8> PatternBytes(size_t size, u32 seed) {
    std::vector<u8> bytes(size);
    // A xorshift state of 0 would yield nothing but zeros; the added constant keeps seed 0 away
    // from it.
    u32 x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<u8>(x);
    }
    return bytes;
}

Fat32Layout::Fat32Layout(u32 clusterCount) : clusters(clusterCount) {
    // Entries take four bytes, and entries 0 and 1 are reserved, hence the + 2. 70000 clusters
    // need 280008 bytes, so 546 + 1 = 547 sectors, and data starts at 32 + 2 * 547 = 1126.
    sectorsPerFat = (clusters + 2) * 4 / 512 + 1;
    dataStart = 32 + 2 * sectorsPerFat;
    const u32 total = dataStart + clusters;
    bytes.assign(static_cast<size_t>(total) * 512, 0);
    u8* b = bytes.data();
    b[0] = 0xEB, b[1] = 0x58, b[2] = 0x90;
    StoreLE16(b + 11, 512);
    b[13] = 1;
    StoreLE16(b + 14, 32);
    b[16] = 2;
    b[21] = 0xF8;
    StoreLE32(b + 32, total);
    StoreLE32(b + 36, sectorsPerFat);
    StoreLE32(b + 44, 2);
    StoreLE16(b + 50, 6);
    std::memcpy(b + 82, "FAT32   ", 8);
    b[510] = 0x55, b[511] = 0xAA;
    // The backup boot sector, at the place named at offset 50; copied after the signature is set
    // so that both match.
    std::memcpy(b + 6 * 512, b, 512);
    SetFat(0, 0x0FFFFFF8);
    SetFat(1, 0x0FFFFFFF);
    // An end-of-chain mark, which makes the root directory one cluster long.
    SetFat(2, 0x0FFFFFFF);
}

void Fat32Layout::SetFat(u32 cluster, u32 value) {
    for (u32 copy = 0; copy < 2; ++copy)
        StoreLE32(&bytes[(static_cast<size_t>(32) + copy * sectorsPerFat) * 512 + cluster * 4], value);
}

void Fat32Layout::PutEntry(u32 cluster, u32 slot, const char* name11, u8 attr, u32 firstCluster, u32 size) {
    // A 512-byte cluster holds slots 0 to 15. name11 must supply 11 bytes, padded with spaces and
    // without a dot.
    u8* e = Cluster(cluster) + slot * 32;
    std::memcpy(e, name11, 11);
    e[11] = attr;
    StoreLE16(e + 20, static_cast<u16>(firstCluster >> 16));
    StoreLE16(e + 24, (44 << 9) | (7 << 5) | 14);
    StoreLE16(e + 26, static_cast<u16>(firstCluster));
    StoreLE32(e + 28, size);
}

std::vector<u8> PhotoBytes(size_t size, u32 seed) {
    // A JFIF file as carving walks it: the start of image, an APP0 segment, a baseline frame of
    // three components, the start of scan, data without marker bytes, and the end of image.
    static const u8 kHeader[] = {
        0xFF, 0xD8,                                                                          // SOI
        0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,              // APP0
        0xFF, 0xC0, 0x00, 0x11, 8, 1, 0, 1, 0, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1,        // SOF0
        0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0,                         // SOS
    };
    std::vector<u8> bytes = PatternBytes(size, seed);
    // Done before the header is laid, whose own 0xFF bytes must stay.
    for (u8& b : bytes)
        if (b == 0xFF) b = 0xFE;
    for (size_t i = 0; i < sizeof kHeader && i < size; ++i) bytes[i] = kHeader[i];
    // The header takes 53 bytes, so the end marker appears from 56 bytes up; below 53 the header
    // itself is cut short.
    if (size > sizeof kHeader + 2) {
        bytes[size - 2] = 0xFF;
        bytes[size - 1] = 0xD9;
    }
    return bytes;
}
