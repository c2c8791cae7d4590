/*
 * Checks the default scan options, the lookup of file name extensions and the filters that accept
 * files by attribute or state. The extension functions work in two steps: one cuts the extension
 * from a name and reports its length, the other looks up exactly that many characters in a shared
 * set. That set must be loaded by EnsurePhotoExtensionsLoaded before it is searched. The filters
 * read a record's valid-field mask as well as its value, so the tests set both.
 */
#include "filesystems/ScanOptions.h"

#include <gtest/gtest.h>

#include <string>

#include "filesystems/ExtensionSet.h"
#include "filesystems/FileFilter.h"
#include "filesystems/FileProperties.h"

namespace {

// InitScanOptionDefaults resets the general flags but leaves the carving part alone, so a cleared
// type list stays cleared. The second half reads the one shared object that GetScanOptions
// returns; a test that changed it without restoring it would make these checks fail.
TEST(ScanOptionsDefaults, BuiltInValues) {
    ScanOptions changed;
    changed.m_bUseBootRecords = 0;
    changed.m_raw.m_vecRawTypeIds.clear();
    InitScanOptionDefaults(&changed);
    EXPECT_EQ(changed.m_bUseBootRecords, 1u);
    EXPECT_EQ(changed.m_raw.m_vecRawTypeIds.size(), 0u);  // the carving part has its own defaults
    ScanOptions& o = GetScanOptions();
    EXPECT_EQ(&o, &GetScanOptions());
    const u32 flags[] = {o.m_bUseBootRecords, o.m_bUsePartitionTables, o.m_bExtensiveVolumesSearch,
                         o.m_bCheckDateField, o.m_bCheckTimeField, o.m_bFatHiddenOption, o.m_bUseFirstFatCopy,
                         o.m_bUseSecondFatCopy, o.m_bUseNtfsFilesForVolumeSize, o.m_bUseMftFile,
                         o.m_bShowMftFilesOnly};
    // Matches the flags by position, so a new flag has to be added to both arrays and to the loop
    // bound of 11.
    const u32 expected[] = {1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0};
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(flags[i], expected[i]) << i;
    EXPECT_EQ(o.m_raw.m_bRecoverRawFiles, 1u);
    EXPECT_EQ(o.m_raw.m_bRawFilesOnly, 0u);
    EXPECT_EQ(o.m_raw.m_u64MaxRawFileSize, 50000000u);
    EXPECT_EQ(o.m_raw.m_vecRawTypeIds,
              (std::vector<i32>{9, 35, 11, 16, 24, 25, 28, 33, 47, 50, 51, 60, 8, 36, 40, 41, 58, 63, 66, 44}));
}

// Turns each byte into one UTF-16 unit, which is right for ASCII only. The unsigned char matters:
// a signed byte such as 0xE6 would be extended to 0xFFE6.
std::u16string Widen(const std::string& s) {
    std::u16string out;
    for (unsigned char c : s) out.push_back(c);
    return out;
}

struct ExtensionCase {
    const char* name;
    int found;            // what GetNameExtensionA answers
    const char* extension;
    int photo;            // IsPhotoExtension of the extension
};

// The byte and the UTF-16 versions must agree on every name. The last dot counts, and at most four
// characters may follow it. "scan." is found with length 0, while "a." is refused for being too
// short, so a found extension can still be empty.
TEST(ExtensionSet, NameRulesAndMembership) {
    EnsurePhotoExtensionsLoaded();
    const ExtensionCase cases[] = {
        {"IMG.JPG", 1, "JPG", 1},
        {"a.Jpeg", 1, "Jpeg", 1},
        {"clip.mp3", 1, "mp3", 1},
        {"photo.jpeg2", 0, "", 0},  // five characters after the dot
        {".bmp", 0, "", 0},         // the dot is first
        {"ab", 0, "", 0},           // two bytes or fewer
        {"a.", 0, "", 0},
        {"name", 0, "", 0},
        {"scan.", 1, "", 0},        // an empty extension, not in the set
        {"x.y.TIFF", 1, "TIFF", 1},
        {"SCAN0001.TIF", 1, "TIF", 1},  // the short spelling, as scanners and cameras write it
        {"crop.tif", 1, "tif", 1},
        {"doc.txt", 1, "txt", 0},
        {"archive.tar.gz", 1, "gz", 0},
        {"WAV.wmv", 1, "wmv", 1},
    };
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(c.name);
        char16_t out[8];
        // The filler shows how far the function writes: the unit just after the extension must
        // still be '#'. Callers have to use the returned length, since no NUL is added.
        for (char16_t& ch : out) ch = u'#';
        u8 length = 99;
        std::string name = c.name;
        EXPECT_EQ(GetNameExtensionA(static_cast<u32>(name.size()), out, name.c_str(), &length), c.found);
        std::u16string wide = Widen(name);
        char16_t outW[8];
        u8 lengthW = 99;
        EXPECT_EQ(GetNameExtensionW(static_cast<u32>(wide.size()), outW, wide.c_str(), &lengthW), c.found);
        if (c.found) {
            std::u16string ext(out, length);
            EXPECT_EQ(ext, Widen(c.extension));
            EXPECT_EQ(std::u16string(outW, lengthW), ext);
            EXPECT_EQ(out[length], u'#');  // the output is not terminated
            EXPECT_EQ(IsPhotoExtension(length, out), c.photo);
        }
    }
    u8 length = 0;
    char16_t out[4];
    EXPECT_EQ(GetNameExtensionA(5, nullptr, "a.jpg", &length), 0);
    EXPECT_EQ(GetNameExtensionA(5, out, nullptr, &length), 0);
}

// The name has 304 bytes, and 304 kept in one byte would become 48, far from the dot.
TEST(ExtensionSet, LongUtf8NamesKeepTheirExtension) {
    // 300 bytes of name before the extension: a byte-wide length would look in the wrong place.
    std::string name;
    for (int i = 0; i < 100; ++i) name += "\xe6\x97\xa5";
    name += ".png";
    char16_t out[4];
    u8 length = 0;
    ASSERT_EQ(GetNameExtensionA(static_cast<u32>(name.size()), out, name.c_str(), &length), 1);
    EXPECT_EQ(std::u16string(out, length), u"png");
}

// Loading twice must add nothing. An index can exceed the number of entries, as "tif" has 39 in a
// set of 38, so Size is no bound for it. Index 0 is a real hit; only -1 means not found.
TEST(ExtensionSet, RepeatsKeepTheirFirstIndex) {
    EnsurePhotoExtensionsLoaded();
    EnsurePhotoExtensionsLoaded();
    EXPECT_EQ(PhotoExtensionSet.Size(), 38u);
    struct Case {
        const char16_t* ext;
        int index;
    } cases[] = {{u"psd", 0}, {u"EPS", 4}, {u"jpg", 9}, {u"jpeg", 10}, {u"aif", 24}, {u"AIFF", 25},
                 {u"tiff", 21}, {u"wmv", 38}, {u"tif", 39}, {u"TIF", 39}, {u"jp", -1}, {u"", -1}};
    for (const Case& c : cases) {
        std::u16string e = c.ext;
        EXPECT_EQ(PhotoExtensionSet.Find(static_cast<u8>(e.size()), e.data()), c.index)
            << std::string(e.begin(), e.end());
    }
    ExtensionIndexMap map;
    EXPECT_TRUE(map.Insert(3, u"abc", 1));
    // Differs only in case, so it counts as a repeat: it is refused and the value 1 stays.
    EXPECT_FALSE(map.Insert(3, u"ABC", 2));
    EXPECT_FALSE(map.Insert(6, u"abcdef", 3));
    EXPECT_EQ(map.Find(3, u"aBc"), 1);
    // Only ASCII letters fold: a non-ASCII character matches only itself.
    EXPECT_TRUE(map.Insert(1, u"\u00e9", 4));
    EXPECT_EQ(map.Find(1, u"\u00c9"), -1);
}

// Shared by both filter tests; the attribute cases leave the state at 0 and the state cases leave
// the attributes at 0.
struct FilterCase {
    const char* what;
    i32 mask;
    u32 valid;
    u16 attributes;
    u16 state;
    bool accepted;
};

// A mask of -1 accepts any attributes, even none, but the record must still declare them valid.
// Otherwise one common bit is enough: compressed plus archive passes mask 0x800. Some bits never
// match, so a mask made only of those rejects every file.
TEST(FileFilters, AttributeMasks) {
    const FilterCase cases[] = {
        {"encrypted file, mask 0x40", 0x40, 0xFF, FILE_ATTR_ENCRYPTED, 0, true},
        {"compressed-only file, mask 0x40", 0x40, 0xFF, FILE_ATTR_COMPRESSED, 0, false},
        {"mask -1 accepts valid attributes", -1, 0xFF, 0, 0, true},
        {"mask -1 needs valid attributes", -1, 0x40, FILE_ATTR_ENCRYPTED, 0, false},
        {"mask 0x40 needs valid attributes", 0x40, 0x1C3, FILE_ATTR_ENCRYPTED, 0, false},
        {"sparse never matches", 0x200, 0xFF, FILE_ATTR_SPARSE, 0, false},
        {"reparse point matches", 0x400, 0xFF, FILE_ATTR_REPARSE_POINT, 0, true},
        {"compressed matches", 0x800, 0xFF, FILE_ATTR_COMPRESSED | FILE_ATTR_ARCHIVE, 0, true},
        {"bits above 0x800 never match", 0x1000, 0xFF, 0x1000, 0, false},
        {"directory matches 0x10", 0x10, 0xFF, FILE_ATTR_DIRECTORY, 0, true},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The plain kind lets the test set the valid-field mask directly; a fresh one has 0 and
        // would be refused.
        CMyFileProperties p;
        p.m_dwValidFields = c.valid;
        p.m_wAttributes = c.attributes;
        CFileAttributeFilter filter;
        filter.m_nAttributeMask = c.mask;
        EXPECT_EQ(filter.Accept(&p), c.accepted);
    }
    CFileAttributeFilter filter;
    EXPECT_EQ(filter.m_nAttributeMask, -1);
    EXPECT_FALSE(filter.Accept(nullptr));
}

// The default mask 7 covers deleted, lost and cross-linked files. The temporary flag neither
// matches nor hinders: alone it is refused, even with mask 8, but together with deleted it passes.
TEST(FileFilters, StateMasks) {
    const FilterCase cases[] = {
        {"deleted file, mask 7", 7, 0xFF, 0, FILE_STATE_DELETED, true},
        {"live file, mask 7", 7, 0xFF, 0, 0, false},
        {"state not valid", 7, 0x3F, 0, FILE_STATE_DELETED, false},
        {"lost", 7, 0xFF, 0, FILE_STATE_LOST, true},
        {"cross-linked", 7, 0xFF, 0, FILE_STATE_CROSS_LINKED, true},
        {"temporary folder only", 7, 0xFF, 0, FILE_STATE_TEMPORARY, false},
        {"temporary is never tested, even asked for", 8, 0xFF, 0, FILE_STATE_TEMPORARY, false},
        {"deleted temporary folder", 7, 0xFF, 0, FILE_STATE_TEMPORARY | FILE_STATE_DELETED, true},
        {"mask -1 accepts a live file", -1, 0xFF, 0, 0, true},
        {"mask -1 needs a valid state", -1, 0x04, 0, 0, false},
        {"mask 2 rejects a deleted file", 2, 0xFF, 0, FILE_STATE_DELETED, false},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.what);
        CMyFileProperties p;
        p.m_dwValidFields = c.valid;
        p.m_wState = c.state;
        CFileStateFilter filter;
        EXPECT_EQ(filter.m_nStateMask, 7);
        filter.m_nStateMask = c.mask;
        EXPECT_EQ(filter.Accept(&p), c.accepted);
    }
    // Carved files answer 0x1C7: state valid, so the filter reads them.
    CRAWFileProperties raw;
    raw.m_bState = FILE_STATE_DELETED;
    EXPECT_TRUE(CFileStateFilter().Accept(&raw));
}

}  // namespace
