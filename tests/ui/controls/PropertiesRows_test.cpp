// The properties dialogs' rows, built from nodes of real volumes made by Debian's tools: a FAT32
// volume with a fragmented file (mkfs.vfat, mtools; mshowfat tells the clusters), an NTFS volume
// filled through an ntfs-3g mount (the record sectors are read back and checked), and candidates
// of each kind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>

#include "app/controllers/Headless.h"
#include "app/controllers/QuickTreeEntries.h"
#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "storage/FileSystemType.h"
#include "tests/support/FatTestImage.h"
#include "ui/controls/PropertiesRows.h"

namespace {

// Compares the property rows with what independent sources say about the same volume: the image's
// own bytes and mshowfat's cluster chains. FatVolume and NtfsVolume make an image with external
// tools and set made only when every step worked, so a test can skip otherwise. The image is then
// read into memory, wrapped in a device, scanned into a FileTree, and nodes found by name go to
// BuildNodePropertyRows. Nodes and candidates built by hand cover what such volumes do not readily
// give, such as negative sectors, holes and counts beyond 32 bits.
std::vector<std::string> Names(const PropertyRows& rows) {
    std::vector<std::string> names;
    for (const PropertyRow& r : rows) names.push_back(r.name);
    return names;
}

// The first row of that name wins. A missing row is recorded as a failure but does not end the
// test, so the remaining rows are still compared; the caller then sees an empty value.
std::string Value(const PropertyRows& rows, const std::string& name) {
    for (const PropertyRow& r : rows)
        if (r.name == name) return r.value;
    ADD_FAILURE() << "no row " << name;
    return {};
}

std::string Upper(std::string text) {
    // The cast matters for bytes of 0x80 and above: toupper is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The node of that name (any case), searched depth first without recursion.
CFileNode* Find(CFileNode* root, const std::string& name) {
    // An explicit stack keeps deep trees from using up the call stack. The root must not be null.
    // Siblings come off in reverse order, so of two equal names under one parent the later one is
    // reached first.
    std::vector<CFileNode*> stack{root};
    while (!stack.empty()) {
        CFileNode* n = stack.back();
        stack.pop_back();
        // A node without properties cannot match, but its children are still searched.
        if (n->m_pProperties != nullptr && Upper(n->m_pProperties->GetName()) == Upper(name)) return n;
        for (CFileNode* c = n->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) stack.push_back(c);
    }
    return nullptr;
}

// Returns standard output only and ignores the exit status. If the command cannot be started the
// text is empty, so callers must cope with finding nothing in it.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// mshowfat's chain "<a-b> <c>" as the dialog's layout: "a: b-a+1 - c: 1."
std::string LayoutFromChain(const std::string& line) {
    // For "<5-8> <20>" the result is "5: 4 - 20: 1.": a range becomes its first cluster and a
    // count, both ends included.
    std::string layout;
    const std::regex part(R"(<(\d+)(?:-(\d+))?>)");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), part); it != std::sregex_iterator(); ++it) {
        const long first = std::stol((*it)[1]);
        // A single cluster has no second number and counts as a range of one.
        const long last = (*it)[2].matched ? std::stol((*it)[2]) : first;
        if (!layout.empty()) layout += " - ";
        layout += std::to_string(first) + ": " + std::to_string(last - first + 1);
    }
    return layout + ".";
}

// The caller must make sure that four bytes follow the offset. The top byte is widened to unsigned
// before the shift, since as an int a value of 0x80 or more would be shifted into the sign bit.
u32 Le32(const std::vector<u8>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<u32>(b[at + 3]) << 24);
}
u16 Le16(const std::vector<u8>& b, size_t at) { return static_cast<u16>(b[at] | (b[at + 1] << 8)); }

// The constructor returns at the first step that fails and leaves made false. The image ends up
// with DCIM holding a.jpg, c.jpg and a d.jpg in two pieces, with b.jpg deleted.
struct FatVolume {
    FatTempDir dir;
    std::string image;
    bool made = false;
    FatVolume() {
        if (!HaveTools({"mkfs.vfat", "mcopy", "mmd", "mdel", "mdir", "mshowfat"})) return;
        image = dir.File("fat32.img");
        // With -C the size is in blocks of 1024 bytes, so the image is 40 MiB. The --invariant
        // option keeps the volume's generated values the same from run to run.
        if (!RunTool({"mkfs.vfat", "--invariant", "-F", "32", "-n", "CARD", "-C", image, "40960"})) return;
        // Writes a patterned file to the local folder and returns its path, ready to be an mcopy
        // argument. Each file has its own seed, so their contents differ.
        const auto local = [&](const char* name, size_t size, u32 seed) {
            WriteWholeFile(dir.File(name), PatternBytes(size, seed));
            return dir.File(name);
        };
        if (!RunTool({"mmd", "-i", image, "::/DCIM"})) return;
        if (!RunTool({"mcopy", "-i", image, local("a.jpg", 5000, 1), local("b.jpg", 3000, 2), local("c.jpg", 9000, 3),
                      "::/DCIM/"}))
            return;
        // Fill the volume but for four clusters, free b's six, and write a file of ten: it takes
        // the four at the end, then b's clusters.
        const std::string listing = Output("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + "' ::/");
        // The free space may be printed with its digits in groups, so the digits are collected one
        // by one rather than parsed as one number.
        std::string digits;
        const size_t at = listing.find("bytes free");
        if (at == std::string::npos) return;
        // The scan runs from the start of the line that says "bytes free". If that is the first
        // line, rfind gives npos, and adding 1 wraps it to 0.
        for (size_t i = listing.rfind('\n', at) + 1; i < at; ++i)
            if (std::isdigit(static_cast<unsigned char>(listing[i]))) digits += listing[i];
        const long free = std::stol(digits);
        // The clusters are 512 bytes, so 2048 bytes stay free. By the same measure b.jpg's 3000
        // bytes take 6 clusters and d.jpg's 5000 take 10, which is exactly what is free once b.jpg
        // is gone.
        if (!RunTool({"mcopy", "-i", image, local("fill.bin", static_cast<size_t>(free - 4 * 512), 5), "::/"})) return;
        if (!RunTool({"mdel", "-i", image, "::/DCIM/b.jpg"})) return;
        // This copy must come after both the fill and the deletion; with a larger free stretch
        // anywhere the file could end up in one run.
        if (!RunTool({"mcopy", "-i", image, local("d.jpg", 5000, 6), "::/DCIM/"})) return;
        made = true;
    }
    // The variable turns off the mtools geometry checks on the image. The path stands in single
    // quotes for the shell, so it must not contain one itself.
    std::string Chain(const std::string& path) const {
        return Output("MTOOLS_SKIP_CHECK=1 mshowfat -i '" + image + "' '::/" + path + "'");
    }
};

// The scan returns a raw pointer, which goes straight into an owning FileTree. Callers check it
// for null before they search it.
FileTree BuildFat(IStorageDevice* device) {
    HeadlessBuildDirectoryDialog build(0, nullptr);
    return FileTree(RunFatQuickBuild(&build, device, FS_FAT32, 1, [] {}));
}

}  // namespace

TEST(PropertiesRows, FatFolderFileAndRootOfARealVolume) {
    FatVolume volume;
    if (!volume.made) GTEST_SKIP() << "mkfs.vfat or mtools missing";
    const std::vector<u8> bytes = ReadWholeFile(volume.image);
    FatMemoryDevice device(bytes);
    FileTree tree = BuildFat(&device);
    ASSERT_NE(tree, nullptr);
    // The geometry as the boot sector states it.
    const u32 spc = bytes[13];
    // The reserved sectors (offset 14), plus the number of FATs (offset 16) times the sectors per
    // FAT (offset 36, the FAT32 field). FAT32 has no fixed root directory area to add.
    const u64 dataStart = Le16(bytes, 14) + static_cast<u64>(bytes[16]) * Le32(bytes, 36);
    // The first data cluster is number 2, so cluster 2 lies at dataStart itself and cluster 5
    // three clusters after it.
    const auto sectorOf = [&](long cluster) { return std::to_string(static_cast<long>(dataStart) + (cluster - 2) * spc); };

    CFileNode* dcim = Find(tree.get(), "DCIM");
    ASSERT_NE(dcim, nullptr);
    const PropertyRows folder = BuildNodePropertyRows(dcim);
    // The full list in order also proves that a folder has no "Lay out" row.
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"Name", "Sector", "Cluster", "Parent", "Deleted", "Lost",
                                                       "Cross Link", "Temp"}));
    std::smatch first;
    const std::string dcimChain = volume.Chain("DCIM");
    // The chain's first number is the folder's own start cluster, which makes mshowfat the
    // reference instead of the scan under test.
    ASSERT_TRUE(std::regex_search(dcimChain, first, std::regex(R"(<(\d+))"))) << dcimChain;
    const long dcimCluster = std::stol(first[1]);
    EXPECT_EQ(Value(folder, "Name"), "DCIM");
    EXPECT_EQ(Value(folder, "Cluster"), std::to_string(dcimCluster));
    EXPECT_EQ(Value(folder, "Sector"), sectorOf(dcimCluster));
    // A folder of the root names its parent cluster 0, as FAT's own ".." entries do.
    EXPECT_EQ(Value(folder, "Parent"), "0");
    EXPECT_EQ(Value(folder, "Deleted"), "No");

    // The fragmented file: its layout is its cluster chain.
    CFileNode* d = Find(tree.get(), "d.jpg");
    ASSERT_NE(d, nullptr);
    const PropertyRows file = BuildNodePropertyRows(d);
    // A file has no "Sector" or "Cluster" row; its position is given by the layout, and "Parent
    // Sector" points to the folder that holds it.
    EXPECT_EQ(Names(file), (std::vector<std::string>{"Name", "Parent", "Parent Sector", "Deleted", "Lost",
                                                     "Cross Link", "Temp", "Lay out"}));
    EXPECT_EQ(Upper(Value(file, "Name")), "D.JPG");
    EXPECT_EQ(Value(file, "Parent"), std::to_string(dcimCluster));
    EXPECT_EQ(Value(file, "Parent Sector"), sectorOf(dcimCluster));
    const std::string chain = volume.Chain("DCIM/d.jpg");
    EXPECT_EQ(Value(file, "Lay out"), LayoutFromChain(chain)) << chain;
    // Without this check the test would also pass on a file in one piece and say nothing about how
    // runs are joined.
    EXPECT_NE(Value(file, "Lay out").find(" - "), std::string::npos) << "the file should lie in two runs";

    // The deleted file says so.
    if (CFileNode* b = Find(tree.get(), "b.jpg")) {
        // Checked only when the scan lists the deleted file; its absence is not a failure.
        EXPECT_EQ(Value(BuildNodePropertyRows(b), "Deleted"), "Yes");
    }

    // The volume's root starts with its geometry.
    const PropertyRows root = BuildNodePropertyRows(tree.get());
    // Stops the test before the two indexed reads below if there are too few rows.
    ASSERT_GE(root.size(), 2u);
    EXPECT_EQ(root[0], (PropertyRow{"Sector Per Cluster", std::to_string(spc)}));
    EXPECT_EQ(root[1], (PropertyRow{"Start Sector", std::to_string(dataStart)}));
}

namespace {

// A FAT tree of one volume root and one child with the given properties.
struct FatNode {
    FileTree root{CreateFileSystemNode()};
    CFileNode* node = CreateFileNode();
    // The raw pointers to the node and its properties let a test change fields after the tree is
    // built; the rows are made anew on each call and pick up the change.
    CFATFileProperties* properties = CreateFATFileProperties();
    FatNode(u64 dataStart, u32 spc) {
        root->SetFileSystemType(FS_FAT16);
        root->SetVolumeGeometry(dataStart, spc);
        properties->SetName("X.JPG", 5);
        node->m_pProperties = properties;
        AttachChildNode(root.get(), node);
    }
};

}  // namespace

// Layouts show FAT starts as cluster numbers (stored start + 2), NTFS and carved starts as they
// are. The sector rows are signed: cluster 0 below a data area that starts near the volume's
// beginning gives a negative sector, not a number wrapped past 2^64.
TEST(PropertiesRows, LayoutsAndSignedFatSectors) {
    // A hole's start is printed as -1 and its length is kept, so it still shows in the sequence of
    // runs.
    const struct {
        std::vector<DataRun> runs;
        bool fat;
        const char* expected;
    } layouts[] = {
        {{{10, 4}, {50, 1}}, true, "12: 4 - 52: 1."},
        {{{10, 4}, {50, 1}}, false, "10: 4 - 50: 1."},
        {{{7, 3}}, true, "9: 3."},
        {{{100, 8}, {kHoleStart, 16}, {300, 2}}, false, "100: 8 - -1: 16 - 300: 2."},
    };
    for (const auto& c : layouts) {
        CFATDataRunList list;
        for (const DataRun& r : c.runs) list.AppendRun(r);
        EXPECT_EQ(FormatLayout(list, c.fat), c.expected);
    }

    // A FAT file without runs ends with "Temp"; with the runs (10, 4) and (50, 1), as its
    // properties keep them, its layout follows.
    FatNode file(1000, 4);
    // The "Lay out" row is left out when there are no runs, not shown empty.
    EXPECT_EQ(Names(BuildNodePropertyRows(file.node)),
              (std::vector<std::string>{"Name", "Parent", "Parent Sector", "Deleted", "Lost", "Cross Link", "Temp"}));
    CFATDataRunList runs;
    runs.AppendRun({10, 4});
    runs.AppendRun({50, 1});
    // The properties hold the runs in packed form, so the list is packed first and the result
    // handed to the owning pointer.
    file.properties->m_pPackedRuns.reset(CreatePackedDataRuns(&runs));
    file.properties->m_dwParentCluster = 0;
    const PropertyRows rows = BuildNodePropertyRows(file.node);
    EXPECT_EQ(Value(rows, "Lay out"), "12: 4 - 52: 1.");
    // 1000 + (0 - 2) * 4 = 992, which lies before the data area.
    EXPECT_EQ(Value(rows, "Parent Sector"), "992");

    // Each sector is dataStart + (cluster - 2) * spc: 4 + (0 - 2) * 8 = -12 and 1000 + 3 * 4 =
    // 1012. The last case, 268435445 * 128 = 34359736960, goes wrong if the product is formed in
    // 32 bits.
    const struct {
        u64 dataStart;
        u32 spc;
        u32 cluster;
        const char* sector;
    } sectors[] = {{4, 8, 0, "-12"}, {0, 1, 1, "-1"}, {0, 64, 2, "0"}, {1000, 4, 5, "1012"},
                   {0, 128, 0x0FFFFFF7, "34359736960"}};
    for (const auto& c : sectors) {
        FatNode folder(c.dataStart, c.spc);
        // 0x10 is FAT's directory attribute. With it set the number is read as the node's own
        // cluster and shown as "Sector".
        folder.properties->m_wAttributes = 0x10;
        folder.properties->m_dwFirstCluster = c.cluster;
        folder.properties->m_dwParentCluster = c.cluster;
        const PropertyRows f = BuildNodePropertyRows(folder.node);
        EXPECT_EQ(Value(f, "Sector"), c.sector) << c.cluster;
        // Clearing the attribute turns the same node into a file, which must get the same sector
        // from its parent cluster. One case thus covers both rows.
        folder.properties->m_wAttributes = 0;
        EXPECT_EQ(Value(BuildNodePropertyRows(folder.node), "Parent Sector"), c.sector) << c.cluster;
    }
}

namespace {

// Made like FatVolume, but the files are written through a real mount, so it also needs permission
// to mount; where that is refused the test skips.
struct NtfsVolume {
    FatTempDir dir;
    std::string image;
    // 200 bytes fit inside the file's own 1024-byte record, so NTFS keeps them resident; the
    // 100000 bytes below cannot fit and need clusters.
    std::vector<u8> tiny = PatternBytes(200, 11);
    std::vector<u8> big = PatternBytes(100000, 12);
    bool made = false;
    NtfsVolume() {
        if (!HaveTools({"mkntfs", "ntfs-3g", "truncate", "umount"})) return;
        image = dir.File("ntfs.img");
        if (!RunTool({"truncate", "-s", "32M", image})) return;
        // -F lets mkntfs work on a plain file instead of a block device, and -Q skips the slow
        // zeroing and bad sector check.
        if (!RunTool({"mkntfs", "-F", "-Q", "-q", "-L", "CARD", image})) return;
        const std::string mount = dir.File("mnt");
        std::filesystem::create_directory(mount);
        if (!RunTool({"ntfs-3g", image, mount})) return;
        bool ok = true;
        // A failed write must not leave the constructor early, or the volume would stay mounted
        // inside the temporary folder.
        try {
            std::filesystem::create_directory(mount + "/DCIM");
            WriteWholeFile(mount + "/DCIM/tiny.jpg", tiny);
            WriteWholeFile(mount + "/DCIM/big.jpg", big);
        } catch (const std::exception&) {
            ok = false;
        }
        // umount stands first in the condition so that it runs even when a write failed. It must
        // also finish before the image is read, since it brings the last changes to the file.
        made = RunTool({"umount", mount}) && ok;
    }
};

// The FILE record at a sector, with its update sequence put back.
std::vector<u8> ReadRecord(const std::vector<u8>& image, u64 sector) {
    // Takes a copy of 1024 bytes, two sectors, so the repair below leaves the image alone. The
    // sector must lie at least that far from the image's end.
    std::vector<u8> record(image.begin() + static_cast<std::ptrdiff_t>(sector * 512),
                           image.begin() + static_cast<std::ptrdiff_t>(sector * 512 + 1024));
    // The header gives the update sequence's offset at 4 and its length in words at 6. Word 0 is
    // the check number, so the saved words start at 1.
    const u16 usa = Le16(record, 4), count = Le16(record, 6);
    for (u16 i = 1; i < count && i * 512u <= record.size() && usa + 2u * i + 1 < record.size(); ++i) {
        // On disk the last two bytes of each 512-byte sector are replaced by the check number. The
        // saved words go back to bytes 510 and 511 for i = 1, and to 1022 and 1023 for i = 2.
        record[i * 512u - 2] = record[usa + 2u * i];
        record[i * 512u - 1] = record[usa + 2u * i + 1];
    }
    return record;
}

// Where the content of the unnamed resident $DATA attribute starts in a record (the attribute's
// offset plus its content offset); 0 when there is none.
u32 DataAttributeOffset(const std::vector<u8>& record) {
    // The first attribute's offset is stored at 0x14. The bound keeps the 24 header bytes read
    // below inside the record.
    for (u32 at = Le16(record, 0x14); at + 24 <= record.size();) {
        const u32 type = Le32(record, at), length = Le32(record, at + 4);
        // 0xFFFFFFFF ends the attribute list. A length of 0 would keep the loop on the same spot
        // for ever.
        if (type == 0xFFFFFFFF || length == 0) break;
        // Type 0x80 is $DATA; byte 8 is 0 for resident content and byte 9 is 0 when the attribute
        // has no name. The word at 20 is where the content starts within the attribute.
        if (type == 0x80 && record[at + 8] == 0 && record[at + 9] == 0) return at + Le16(record, at + 20);
        at += length;
    }
    return 0;
}

}  // namespace

TEST(PropertiesRows, NtfsRootResidentAndNonResidentFilesOfARealVolume) {
    NtfsVolume volume;
    if (!volume.made) GTEST_SKIP() << "the NTFS volume cannot be made or mounted here";
    const std::vector<u8> bytes = ReadWholeFile(volume.image);
    FatMemoryDevice device(bytes);
    HeadlessBuildDirectoryDialog build(0, nullptr);
    FileTree tree(RunNtfsQuickBuild(&build, &device, [] {}));
    ASSERT_NE(tree, nullptr);
    const u32 spc = bytes[13];

    const PropertyRows root = BuildNodePropertyRows(tree.get());
    const std::vector<std::string> folderNames{"Name", "Record sector", "Compressed", "Encrypted", "Deleted",
                                               "Lost", "Cross Link", "Temp"};
    std::vector<std::string> rootNames{"Sector Per Cluster", "Start Sector"};
    // The volume's root is a folder too, so its rows are the two geometry rows followed by the
    // usual folder rows.
    rootNames.insert(rootNames.end(), folderNames.begin(), folderNames.end());
    EXPECT_EQ(Names(root), rootNames);
    EXPECT_EQ(Value(root, "Sector Per Cluster"), std::to_string(spc));
    // NTFS counts clusters from the start of the volume, unlike FAT with its separate data area.
    EXPECT_EQ(Value(root, "Start Sector"), "0");

    CFileNode* dcim = Find(tree.get(), "DCIM");
    ASSERT_NE(dcim, nullptr);
    EXPECT_EQ(Names(BuildNodePropertyRows(dcim)), folderNames);

    // Each record sector holds a FILE record; the resident file's offset is that of its $DATA.
    CFileNode* tiny = Find(tree.get(), "tiny.jpg");
    ASSERT_NE(tiny, nullptr);
    const PropertyRows small = BuildNodePropertyRows(tiny);
    std::vector<std::string> residentNames = folderNames;
    // A resident file has no clusters, so its size and the place of its content in the record
    // stand where the layout would be.
    residentNames.insert(residentNames.end(), {"Resident", "Size", "Offset"});
    EXPECT_EQ(Names(small), residentNames);
    EXPECT_EQ(Value(small, "Resident"), "Yes");
    EXPECT_EQ(Value(small, "Size"), "200");
    // The sector is taken from the row itself and then tested against the image, so a wrong number
    // shows up as bytes that do not begin with "FILE".
    const u64 tinySector = std::stoull(Value(small, "Record sector"));
    const std::vector<u8> record = ReadRecord(bytes, tinySector);
    EXPECT_EQ(std::string(record.begin(), record.begin() + 4), "FILE");
    EXPECT_EQ(Value(small, "Offset"), std::to_string(DataAttributeOffset(record)));
    // The helper gives 0 when it finds no attribute, and a row of "0" would then match the
    // comparison above by accident.
    EXPECT_NE(DataAttributeOffset(record), 0u);

    CFileNode* big = Find(tree.get(), "big.jpg");
    ASSERT_NE(big, nullptr);
    const PropertyRows large = BuildNodePropertyRows(big);
    std::vector<std::string> runNames = folderNames;
    runNames.insert(runNames.end(), {"Resident", "Lay out"});
    EXPECT_EQ(Names(large), runNames);
    EXPECT_EQ(Value(large, "Resident"), "No");
    EXPECT_EQ(Value(large, "Compressed"), "No");
    EXPECT_EQ(Value(large, "Encrypted"), "No");
    // The runs cover the file, and the first cluster holds its first bytes.
    std::smatch m;
    const std::string layout = Value(large, "Lay out");
    // The first run must be a real one: the pattern takes no minus sign there, so a layout that
    // starts with a hole is refused.
    ASSERT_TRUE(std::regex_match(layout, m, std::regex(R"((\d+): (\d+)(?: - .*)?\.)"))) << layout;
    const u64 firstCluster = std::stoull(m[1]);
    u64 clusters = 0;
    // Here a start of -1 is allowed, so holes count towards the clusters too.
    const std::regex run(R"((-?\d+): (\d+))");
    for (auto it = std::sregex_iterator(layout.begin(), layout.end(), run); it != std::sregex_iterator(); ++it)
        clusters += std::stoull((*it)[2]);
    // The total may be larger than the file, since its last cluster need not be full.
    EXPECT_GE(clusters * spc * 512, volume.big.size());
    // Comparing one sector's worth of bytes ties the layout's cluster number to the right place in
    // the image.
    EXPECT_TRUE(std::equal(volume.big.begin(), volume.big.begin() + 512,
                           bytes.begin() + static_cast<std::ptrdiff_t>(firstCluster * spc * 512)));
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(std::stoull(Value(large, "Record sector")) * 512),
                          bytes.begin() + static_cast<std::ptrdiff_t>(std::stoull(Value(large, "Record sector")) * 512 + 4)),
              "FILE");
}

// A node without properties shows nothing; a carved file shows its data-area sector and runs.
TEST(PropertiesRows, NodesWithoutRowsAndCarvedFiles) {
    EXPECT_TRUE(BuildNodePropertyRows(nullptr).empty());
    FileTree root(CreateFileSystemNode());
    // The geometry is set on the root alone; the carved file's "DataAreaSector" of 2048 below
    // comes from there.
    root->SetFileSystemType(FS_RAW);
    root->SetVolumeGeometry(2048, 1);
    CFileNode* bare = CreateFileNode();
    AttachChildNode(root.get(), bare);
    EXPECT_TRUE(BuildNodePropertyRows(bare).empty());
    CFileNode* carved = CreateFileNode();
    CRAWFileProperties* p = CreateRAWFileProperties();
    SetRawFileName("00000001.jpg", p);
    CRAWDataRunList runs;
    // The start of a carved run is shown as it is, without the 2 that FAT layouts add.
    runs.AppendRawRun({4096, 80});
    p->m_pPackedRuns.reset(CreatePackedDataRuns(&runs));
    carved->m_pProperties = p;
    AttachChildNode(root.get(), carved);
    EXPECT_EQ(BuildNodePropertyRows(carved), (PropertyRows{{"Name", "00000001.jpg"}, {"DataAreaSector", "2048"},
                                                           {"Lay out", "4096: 80."}}));
    // A carved folder has no rows of its own; the root only its geometry.
    p->m_wAttributes = 0x10;
    // Only the attribute changes, so the runs are still there and it is the folder bit that
    // removes the rows.
    EXPECT_TRUE(BuildNodePropertyRows(carved).empty());
    // The root has no properties object here, so its geometry rows do not depend on one.
    EXPECT_EQ(Names(BuildNodePropertyRows(root.get())), (std::vector<std::string>{"Sector Per Cluster", "Start Sector"}));
}

// The candidate rows of each kind, sizes of 2^32 sectors and more in full, and the sector pair.
TEST(PropertiesRows, CandidatesOfEachKindAndTheSectorPair) {
    CFATSearchedPartitionInfo fat;
    fat.m_dwFileSystemType = FS_FAT32;
    fat.m_dSuggestion = 0.25;
    // Evidence rows read "Yes" or "-", while the two FAT rows read "Yes" or "No". One of the FAT
    // flags is set and the other left out so that both words appear.
    fat.m_dwEvidenceFlags = FAT_EVIDENCE_FAT32_DBR | FAT_EVIDENCE_FILES | FAT_EVIDENCE_FAT2;
    fat.m_u64StartSect = 2048;
    fat.m_wReservedSectors = 32;
    fat.m_dwSectorsPerFat = 1009;
    fat.m_u64DtAreaSect = 4098;
    fat.m_bClstSize = 8;
    // 4294967301 needs 33 bits; cut to 32 it would show as 5.
    fat.SetTotalSectors((1ULL << 32) + 5);
    EXPECT_EQ(BuildCandidatePropertyRows(&fat),
              (PropertyRows{{"Rank", "100%"},
                            {"File System", "FAT32"},
                            {"From FAT32 DBR", "Yes"},
                            {"From FAT32 Backup DBR", "-"},
                            {"From FAT16 DBR", "-"},
                            {"From FAT12 DBR", "-"},
                            {"From folders analysis", "-"},
                            {"From files analysis", "Yes"},
                            {"Partition Start Sector", "2048"},
                            {"Reversed Sector", "32"},
                            {"Found FAT1", "No"},
                            {"Found FAT2", "Yes"},
                            {"Sectors Per FAT", "1009"},
                            {"Data Area Start Sector", "4098"},
                            {"Sectors Per Cluster", "8"},
                            {"Partition Sectors Count", "4294967301"}}));
    fat.m_dwFileSystemType = FS_FAT12;
    EXPECT_EQ(Value(BuildCandidatePropertyRows(&fat), "File System"), "FAT12");
    EXPECT_EQ(Value(BuildCandidatePropertyRows(&fat), "Rank"), "100%");

    CSearchedNTFSPartitionInfo ntfs;
    ntfs.m_dwFileSystemType = FS_NTFS;
    ntfs.SetEvidenceFlags(NTFS_EVIDENCE_FIRST_BOOT | NTFS_EVIDENCE_INDEX_FOLDER | NTFS_EVIDENCE_FILES);
    // 2^33 sectors at 8 to a cluster agree with the 2^30 clusters set below.
    ntfs.SetTotalSectors(1ULL << 33);
    ntfs.m_u64DtAreaSect = 63;
    ntfs.m_bClstSize = 8;
    ntfs.m_u64TotalClusters = 1ULL << 30;
    ntfs.m_bUseMft = 1;
    ntfs.m_u64MFolders = 12;
    ntfs.m_u64MFiles = 340;
    ntfs.m_u64MFTSector = 6291519;
    const PropertyRows n = BuildCandidatePropertyRows(&ntfs);
    // The two leading blanks belong to the names of the evidence rows, and lookups by name must
    // include them.
    EXPECT_EQ(Names(n), (std::vector<std::string>{
                            "  From first boot record", "  From last boot record", "  From mft files pair",
                            "  From single $mft", "  From $mftMirr", "  From index/folder comparision",
                            "  From First RSTR", "  From Second RSTR", "  From files analysis",
                            "partition sectors count", "data area start sector", "sectors per cluster",
                            "Total Clusters", "Use$MFT", "ProcessFilesfrom$MFTonly", "Folders match", "Files match",
                            "Sectors per $mft file record", "$LogFileMatch", "$AttrDefMatch", "$UpcaseMatch",
                            "$MFTSector", "$LogFileSector", "$AttrDefSector", "$UpcaseSector",
                            "SectorsCountfromSystemFiles"}));
    EXPECT_EQ(Value(n, "  From first boot record"), "Yes");
    EXPECT_EQ(Value(n, "  From last boot record"), "-");
    EXPECT_EQ(Value(n, "  From index/folder comparision"), "Yes");
    EXPECT_EQ(Value(n, "  From files analysis"), "Yes");
    EXPECT_EQ(Value(n, "partition sectors count"), "8589934592");
    EXPECT_EQ(Value(n, "Total Clusters"), "1073741824");
    EXPECT_EQ(Value(n, "Use$MFT"), "Yes");
    EXPECT_EQ(Value(n, "ProcessFilesfrom$MFTonly"), "No");
    EXPECT_EQ(Value(n, "Folders match"), "12");
    EXPECT_EQ(Value(n, "Files match"), "340");
    // The test does not set this value; it is what a fresh candidate shows.
    EXPECT_EQ(Value(n, "Sectors per $mft file record"), "2");
    EXPECT_EQ(Value(n, "$MFTSector"), "6291519");
    EXPECT_EQ(Value(n, "$LogFileSector"), "-1") << "evidence never seen";

    // Declared before the candidate, so the buffer outlives it whether or not the constructor
    // copies the bytes.
    std::vector<u8> superblock(CExt2SearchedPartitionInfo::kSuperblockSize, 0);
    CExt2SearchedPartitionInfo ext2(superblock.data(), 2050);
    ext2.m_dwFileSystemType = FS_EXT2;
    // Sets bit 32 and bit 0, so a count cut to its low half would show as 1.
    ext2.SetTotalSectors((1ULL << 32) | 1);
    ext2.m_u64DtAreaSect = 2048;
    ext2.m_bClstSize = 2;
    EXPECT_EQ(BuildCandidatePropertyRows(&ext2),
              (PropertyRows{{"partition sectors count", "4294967297"},
                            {"data area start sector", "2048"},
                            {"sectors per cluster", "2"}}));
    EXPECT_TRUE(BuildCandidatePropertyRows(nullptr).empty());

    // The start sector comes first in the call, but the total comes first in the rows.
    EXPECT_EQ(BuildSectorPairRows(63, 1ULL << 32),
              (PropertyRows{{"Total Sector", "4294967296"}, {"Start Sector", "63"}}));
}
