// Helpers of the carving tests: a private folder for files made by real tools at test time, a
// builder of disk images that lays files at sector boundaries between gaps, and readers of the
// carved-file tree.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/Types.h"
#include "tests/support/ScratchFolder.h"

class CFileNode;
class IStorageDevice;

class TempFolder : public ScratchFolder {
public:
    TempFolder() : ScratchFolder("sv-carving-") {}
};

// Runs a fixed command line of the test (no outside text in it); true on exit status 0.
bool RunTool(const std::string& command);

// Builds an image sector by sector.
class ImageBuilder {
public:
    explicit ImageBuilder(u32 seed = 1) : m_state(seed) {}
    void RandomSectors(u64 count);
    void ZeroSectors(u64 count);
    // Lays the bytes at the next sector boundary; answers their first sector. The rest of the
    // last sector is filled with zeros.
    u64 Place(const std::vector<u8>& bytes);
    std::vector<u8>& Bytes() { return m_bytes; }
    u64 Sectors() const { return m_bytes.size() / kSectorSize; }

private:
    u32 Next();
    std::vector<u8> m_bytes;
    u32 m_state;
};

std::vector<u8> RandomBytes(size_t count, u32 seed);

// The compression method of a Photoshop file (0 raw, 1 RLE): the big-endian u16 after its three
// length-prefixed sections; 0xFFFF when the file is too short to hold it.
u16 PsdCompression(const std::vector<u8>& file);

// The bytes of a carved file: its runs read from the device, cut to its size.
std::vector<u8> ReadNodeBytes(CFileNode* node, IStorageDevice* device);
// Files below a node as "Folder/Sub/FILE001.JPG" → node.
std::map<std::string, CFileNode*> CollectFiles(CFileNode* root);
const char* NodeName(const CFileNode* node);
std::vector<std::string> ChildNames(const CFileNode* node);
