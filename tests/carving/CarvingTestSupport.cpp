/*
 * Builds disk images in memory for the carving tests and turns carved-file trees into plain values
 * that a test can compare. An ImageBuilder only ever appends: gaps and files follow one another in
 * whole sectors, and the sector answered by Place is where the test expects the file to be found.
 * The tree readers work from the other end, following child and sibling links to names and paths,
 * and reading a node's runs back from the device. Gap bytes come from a seeded generator, so each
 * run sees the same image.
 */
#include "tests/carving/CarvingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "storage/StorageDevice.h"
#include "tests/support/ScratchFolder.h"

bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A xorshift step. A state of 0 would stay 0 for good, so seeds must not be 0.
u32 ImageBuilder::Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
}

void ImageBuilder::RandomSectors(u64 count) {
    for (u64 i = 0; i < count * kSectorSize / 4; ++i) {
        // The OR sets the lowest bit of each byte: 0x00 becomes 0x01 and every gap byte is odd.
        const u32 v = Next() | 0x01010101u;  // never a blank word, never a chance signature of zeros
        const u8* b = reinterpret_cast<const u8*>(&v);
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
}

void ImageBuilder::ZeroSectors(u64 count) { m_bytes.resize(m_bytes.size() + count * kSectorSize, 0); }

u64 ImageBuilder::Place(const std::vector<u8>& bytes) {
    const u64 sector = Sectors();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    // Rounds up to whole sectors: with 512-byte sectors, 700 bytes become 1024, while an exact
    // multiple gets no padding.
    m_bytes.resize((m_bytes.size() + kSectorSize - 1) / kSectorSize * kSectorSize, 0);
    return sector;
}

std::vector<u8> RandomBytes(size_t count, u32 seed) {
    ImageBuilder b(seed);
    b.RandomSectors((count + kSectorSize - 1) / kSectorSize);
    b.Bytes().resize(count);
    return b.Bytes();
}

std::vector<u8> ReadNodeBytes(CFileNode* node, IStorageDevice* device) {
    std::vector<u8> out;
    if (node == nullptr || node->m_pProperties == nullptr) return out;
    std::unique_ptr<IDataRunList> runs = node->m_pProperties->CreateDataRunList();
    for (size_t i = 0; runs && i < runs->GetRunCount(); ++i) {
        const DataRun& run = runs->GetRun(i);
        std::vector<u8> part(static_cast<size_t>(run.s64Length) * kSectorSize);
        // A run without a place on the device, or a failed read, gives no bytes at all rather than
        // a partial file.
        if (run.s64Start < 0 || !device->ReadSectors(part.data(), static_cast<u64>(run.s64Start), static_cast<u64>(run.s64Length))) {
            return {};
        }
        out.insert(out.end(), part.begin(), part.end());
    }
    out.resize(static_cast<size_t>(node->m_pProperties->GetSize()));
    return out;
}

const char* NodeName(const CFileNode* node) {
    return node != nullptr && node->m_pProperties != nullptr ? node->m_pProperties->GetName() : "";
}

std::vector<std::string> ChildNames(const CFileNode* node) {
    std::vector<std::string> names;
    for (const CFileNode* c = node->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) names.push_back(NodeName(c));
    return names;
}

// Walks with its own stack instead of recursion. Attribute 0x10 marks a folder, which adds to the
// path but gets no entry, so empty folders leave no trace. The root's own name is not part of the
// paths.
std::map<std::string, CFileNode*> CollectFiles(CFileNode* root) {
    std::map<std::string, CFileNode*> files;
    std::vector<std::pair<CFileNode*, std::string>> stack;
    for (CFileNode* c = root->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) stack.emplace_back(c, "");
    while (!stack.empty()) {
        auto [node, prefix] = stack.back();
        stack.pop_back();
        const std::string path = prefix + NodeName(node);
        if (node->m_pProperties != nullptr && (node->m_pProperties->GetAttributes() & 0x10)) {
            for (CFileNode* c = node->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) stack.emplace_back(c, path + "/");
        } else {
            files[path] = node;
        }
    }
    return files;
}

u16 PsdCompression(const std::vector<u8>& file) {
    // The first section's length is at byte 26. Three empty sections take 4 bytes each, which puts
    // the method at byte 38.
    u64 at = 26;
    for (int i = 0; i < 3 && at + 4 <= file.size(); ++i) {
        at += 4 + (static_cast<u64>(file[at]) << 24 | static_cast<u64>(file[at + 1]) << 16 |
                   static_cast<u64>(file[at + 2]) << 8 | file[at + 3]);
    }
    return at + 2 <= file.size() ? static_cast<u16>(file[at] << 8 | file[at + 1]) : 0xFFFF;
}
