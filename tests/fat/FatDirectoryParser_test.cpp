/*
 * Checks the FAT directory parser on entries put together in memory, with no device behind them.
 * Short and Long make the 32-byte entries, Join puts groups of them in disk order, and Parse feeds
 * them to a new builder and copies out the result with the children's names and states. The table
 * of entry rules goes through Parse. The tests of the volume label and of shared clusters call the
 * parser themselves, because they look at the root or change the tree between two calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/fat/FatTreeBuilder.h"
#include "platform/Log.h"

namespace {

// The name must have 11 bytes, padded with spaces and without a dot: "A       JPG" stands for
// A.JPG. The copy takes 11 bytes whatever the string's length.
std::vector<u8> Short(const char* name11, u8 attr, u32 cluster, u32 size) {
    std::vector<u8> e(32, 0);
    std::memcpy(e.data(), name11, 11);
    e[11] = attr;
    // The date is packed as years since 1980 from bit 9, the month from bit 5 and the day below:
    // 22,528 + 224 + 14 = 22,766.
    StoreLE16(&e[24], (44 << 9) | (7 << 5) | 14);
    // The cluster number is split, high half at 20 and low half at 26: 0x02000002 becomes 0x0200
    // and 0x0002.
    StoreLE16(&e[20], static_cast<u16>(cluster >> 16));
    StoreLE16(&e[26], static_cast<u16>(cluster));
    StoreLE32(&e[28], size);
    return e;
}

// Long-name pieces for text, last piece first, as they lie on disk.
std::vector<std::vector<u8>> Long(const std::u16string& text) {
    // Where the 13 UTF-16 units of a piece lie. The gaps leave room for the attribute, type and
    // checksum at 11 to 13 and the cluster field at 26.
    static const int offs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // Rounds up: the 25 characters of "Holiday at the beach.jpeg" need (25 + 12) / 13 = 2 pieces.
    const size_t pieces = (text.size() + 12) / 13;
    std::vector<std::vector<u8>> out;
    // Tests before it decrements, so the unsigned counter runs from pieces - 1 down to 0 without
    // wrapping.
    for (size_t p = pieces; p-- > 0;) {
        std::vector<u8> e(32, 0);
        // Pieces are numbered from 1. The flag 0x40 for the last piece is not set and the checksum
        // stays zero, so the expected long names depend on neither.
        e[0] = static_cast<u8>(p + 1);
        e[11] = 0x0F;
        for (size_t i = 0; i < 13; ++i) {
            const size_t at = p * 13 + i;
            // The text is followed by one zero and then by 0xFFFF. A text that fills its last
            // piece exactly gets no zero at all.
            StoreLE16(&e[offs[i]], at < text.size() ? text[at] : at == text.size() ? 0 : 0xFFFF);
        }
        out.push_back(e);
    }
    return out;
}

struct Parsed {
    i64 result;
    std::map<std::string, u8> children;  // name -> state
};

// Parses entries into a fresh root of a volume of 100,000 one-sector clusters.
Parsed Parse(const std::vector<std::vector<u8>>& entries, int includeLive, bool deletedDirectory = false,
             u32 sectorsPerCluster = 1) {
    FatTreeBuilder b;
    b.totalSectors = 100000;
    b.dataStart = 1000;
    b.Init(nullptr, nullptr, FS_FAT32, sectorsPerCluster, 1000);
    CFileSystemNode* root = CreateFatRootNode(&b, 0);
    CFileNode* dir = CreateFileNode();
    auto* dp = CreateFATFileProperties();
    dp->m_wAttributes = 0x10;
    // The folder's own first cluster. The "." entry and the case of a folder naming itself use the
    // same 50.
    dp->m_dwFirstCluster = 50;
    dp->m_bState = deletedDirectory ? 1 : 0;
    dir->m_pProperties = dp;
    // Hangs the folder below the root, so that freeing the root's tree frees it as well.
    AttachChildNode(root, dir);
    std::vector<u8> buffer;
    for (const auto& e : entries) buffer.insert(buffer.end(), e.begin(), e.end());
    Parsed out;
    out.result = ParseFatDirectoryBuffer(&b, buffer.data(), static_cast<u32>(buffer.size()), dir, 0, includeLive);
    // Names and states are copied out before the tree is freed, as the nodes do not outlive this
    // function.
    for (CFileNode* c = dir->m_pFirstChild; c; c = c->m_pNextSibling)
        out.children[c->m_pProperties->GetName()] = c->m_pProperties->GetState();
    FreeBuilderTree(&b, root);
    return out;
}

std::vector<std::vector<u8>> Join(std::vector<std::vector<std::vector<u8>>> parts) {
    std::vector<std::vector<u8>> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(FatDirectoryParser, EntryRules) {
    // The "." entry names the folder's own cluster, and 0 in ".." stands for the root directory.
    const auto dot = Short(".          ", 0x10, 50, 0), dotdot = Short("..         ", 0x10, 0, 0);
    std::u16string many;  // 25 pieces: piece k holds 13 times the letter for k
    for (int k = 0; k < 25; ++k) many += std::u16string(13, static_cast<char16_t>(u'a' + k));
    // The 20 pieces nearest the entry are the start of the name, since the last piece comes first
    // on disk: 20 * 13 = 260 characters, from a to t.
    std::string first20;
    for (int k = 0; k < 20; ++k) first20 += std::string(13, static_cast<char>('a' + k));
    // The children are the complete expected set, so an entry that should be dropped is checked by
    // its absence. As results, -1 marks a directory ended by its entries, and 32 is the offset
    // where the unfinished long name begins, right after the one entry before it.
    struct Case {
        const char* what;
        std::vector<std::vector<u8>> entries;
        int includeLive;
        bool deletedDirectory;
        std::map<std::string, u8> children;
        i64 result;  // -2: the whole buffer
        u32 sectorsPerCluster = 1;
    } cases[] = {
        {"a third entry starting with '.' ends the directory",
         {dot, dotdot, Short("A       JPG", 0x20, 60, 10), Short(".X      JPG", 0x20, 61, 10), Short("B       JPG", 0x20, 62, 10)},
         1, false, {{"A.JPG", 0}}, -1},
        {"a long name holding ':' gives way to the short name",
         Join({Long(u"bad:name.jpg"), {Short("BADNAM~1JPG", 0x20, 60, 10)}}), 1, false, {{"BADNAM~1.JPG", 0}}, -2},
        {"a long name with spaces and accents",
         Join({Long(u"Caf\u00e9 au lait.jpg"), {Short("CAFAUL~1JPG", 0x20, 60, 10)}}), 1, false,
         {{"Caf\xC3\xA9 au lait.jpg", 0}}, -2},
        {"a deleted entry keeps its long name",
         Join({Long(u"Holiday at the beach.jpeg"), {Short("\xE5OLIDA~1JPE", 0x20, 60, 10)}}), 0, false,
         {{"Holiday at the beach.jpeg", 1}}, -2},
        {"over-long run: the 20 pieces nearest the entry are kept", Join({Long(many), {Short("LONG       ", 0x10, 70, 0)}}), 0,
         false, {{first20, 0}}, -2},
        {"live files of a live folder are left out without includeLive",
         {Short("A       JPG", 0x20, 60, 10), Short("\xE5       JPG", 0x20, 61, 10), Short("SUB        ", 0x10, 62, 0)}, 0,
         false, {{"#.JPG", 1}, {"SUB", 0}}, -2},
        {"everything in a deleted folder is listed as deleted", {Short("A       JPG", 0x20, 60, 10)}, 0, true,
         {{"A.JPG", 1}}, -2},
        {"files that are not photos are left out", {Short("NOTES   TXT", 0x20, 60, 10), Short("CLIP    MP3", 0x20, 61, 9)},
         1, false, {{"CLIP.MP3", 0}}, -2},
        {"first cluster beyond the volume", {Short("FAR     JPG", 0x20, 200000, 10)}, 1, false, {}, -2},
        {"an entry naming the folder's own cluster", {Short("SELF       ", 0x10, 50, 0)}, 1, false, {}, -2},
        {"an unfinished long-name run at the end", Join({{Short("A       JPG", 0x20, 60, 10)}, Long(u"unfinished name.jpg")}),
         1, false, {{"A.JPG", 0}}, 32},
        {"an empty live file has no runs and is left out", {Short("EMPTY   JPG", 0x20, 0, 0)}, 1, false, {}, -2},
        // (cluster - 2) * 128 is 2^32 here: a 32-bit product would wrap to 0 and take the folder.
        {"cluster times cluster size beyond 32 bits", {Short("WRAP       ", 0x10, 0x02000002, 0), Short("åRAP    JPG", 0x20, 0x02000002, 10)},
         1, false, {}, -2, 128},
    };
    for (const Case& c : cases) {
        StartLogCapture();
        Parsed p = Parse(c.entries, c.includeLive, c.deletedDirectory, c.sectorsPerCluster);
        StopLogCapture();
        EXPECT_EQ(p.children, c.children) << c.what;
        // A result of -2 is replaced by the length of the buffer, for example 64 for two entries.
        EXPECT_EQ(p.result, c.result == -2 ? static_cast<i64>(c.entries.size() * 32) : c.result) << c.what;
    }
}

TEST(FatDirectoryParser, VolumeLabelNamesTheRoot) {
    FatTreeBuilder b;
    b.totalSectors = 1000;
    b.Init(nullptr, nullptr, FS_FAT16, 1, 100);
    CFileSystemNode* root = CreateFatRootNode(&b, 2);
    // Attribute 0x08 marks a volume label entry, not a file.
    std::vector<u8> label = Short("MY CARD    ", 0x08, 0, 0);
    ParseFatDirectoryBuffer(&b, label.data(), 32, root, 0, 1);
    // The label loses its trailing spaces and is kept apart from the root's name, which comes from
    // index 2 plus one and the file system type.
    EXPECT_STREQ(root->GetLabel(), "MY CARD");
    EXPECT_STREQ(root->m_pProperties->GetName(), "3 FAT16");
    FreeBuilderTree(&b, root);
}

}  // namespace

namespace {

// Two directory entries of one parent name the same first cluster; the second one is parsed after
// the first one's node already holds a child.
TEST(FatDirectoryParser, SharedClusterKeepsOneFolderWithTheChildren) {
    // Names starting with 0xE5 are deleted entries. In every case a live folder is expected to
    // stay, whichever entry comes first.
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        const char* kept;
        u8 keptState;
    } cases[] = {
        {"live after deleted: the live one wins and inherits", "\xE5OLD       ", "NEW        ", "NEW", 0},
        {"deleted after live: the live one stays", "OLD        ", "\xE5NEW       ", "OLD", 0},
        {"two live: the first one stays", "OLD        ", "NEW        ", "OLD", 0},
    };
    for (const Case& c : cases) {
        FatTreeBuilder b;
        b.totalSectors = 100000;
        b.Init(nullptr, nullptr, FS_FAT32, 1, 1000);
        CFileSystemNode* root = CreateFatRootNode(&b, 0);
        std::vector<u8> one = Short(c.first, 0x10, 70, 0), two = Short(c.second, 0x10, 70, 0);
        StartLogCapture();
        // The entries go in by two calls, so that a child can be attached to the first folder
        // before the second entry is seen.
        ParseFatDirectoryBuffer(&b, one.data(), 32, root, 0, 1);
        // Ends the test here if no folder was made, because the next steps use the pointer.
        ASSERT_NE(root->m_pFirstChild, nullptr);
        CFileNode* child = CreateFileNode();
        child->m_pProperties = CreateFATFileProperties();
        SetPropertiesName("inside.jpg", child->m_pProperties);
        AttachChildNode(root->m_pFirstChild, child);
        ParseFatDirectoryBuffer(&b, two.data(), 32, root, 0, 1);
        StopLogCapture();
        ASSERT_NE(root->m_pFirstChild, nullptr) << c.what;
        EXPECT_EQ(root->m_pFirstChild->m_pNextSibling, nullptr) << c.what;
        EXPECT_STREQ(root->m_pFirstChild->m_pProperties->GetName(), c.kept) << c.what;
        EXPECT_EQ(root->m_pFirstChild->m_pProperties->GetState(), c.keptState) << c.what;
        // Compares the pointer, so the very same child node must hang below the folder that stays.
        EXPECT_EQ(root->m_pFirstChild->m_pFirstChild, child) << c.what;
        // The builder's map from first cluster to folder must name the node that stays, also when
        // the second entry has taken the first one's place.
        EXPECT_EQ(b.directories.at(70), root->m_pFirstChild) << c.what;
        FreeBuilderTree(&b, root);
    }
}

}  // namespace
