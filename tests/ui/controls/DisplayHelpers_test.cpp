// The display helpers: colours, sizes, times, file-system names, the mount table, the file-type
// names, the strings and the pictures table.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <cstdlib>
#include <fstream>

#include "filesystems/ExtensionSet.h"
#include "resources/Colors.h"
#include "resources/Pictures.h"
#include "resources/Strings.h"
#include "tests/support/ScratchFolder.h"
#include "ui/controls/DialogUnits.h"
#include "ui/controls/DisplayFormat.h"
#include "ui/controls/FileIconCache.h"
#include "ui/controls/FileTypeNames.h"
#include "ui/controls/HelpTopics.h"
#include "ui/controls/VolumePaths.h"

namespace {

// Compares the display helpers' results with tables of exact texts, sizes and colours, many of
// them picked on either side of a limit. The volume tests do not depend on the machine's own
// mounts: a guard object writes a made-up mount table and points an environment variable at it
// until the test ends. The file-type tests fill a map first from invented keys and then from the
// MIME database. The last tests look up icons, strings, pictures and help pages, so they need the
// resources and an icon theme at run time. SCOPED_TRACE names the table row in a failure message.
TEST(Colours, ColorrefIsSwappedAndArgbIsNot) {
    // A COLORREF holds red in its lowest byte, while the expected text is written red first:
    // 0xE7966B has 6B as red, 96 as green and E7 as blue, hence "#6b96e7". Black reads the same
    // both ways and mainly checks that a zero value is still opaque.
    struct Case {
        u32 colorref;
        const char* rgb;
    } cases[] = {
        {0xEE0000, "#0000ee"}, {0x0000FF, "#ff0000"}, {0xE7966B, "#6b96e7"},
        {0xFFF2DC, "#dcf2ff"}, {0x8B1A55, "#551a8b"}, {0x000000, "#000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colorref);
        EXPECT_EQ(ColorFromColorref(c.colorref).name(), QString::fromLatin1(c.rgb));
        EXPECT_EQ(ColorFromColorref(c.colorref).alpha(), 255);
    }
    // Here the top byte is alpha and red comes next, so C8 33 5E A8 must arrive in exactly that
    // order. Swapping red and blue as above would give A8 as red.
    const QColor argb = ColorFromArgb(0xC8335EA8);
    EXPECT_EQ(argb.red(), 0x33);
    EXPECT_EQ(argb.green(), 0x5E);
    EXPECT_EQ(argb.blue(), 0xA8);
    EXPECT_EQ(argb.alpha(), 0xC8);
}

TEST(DisplayFormat, ByteAndSectorSizesAtTheirLimits) {
    // A unit changes just above its limit, not at it: 0x100000 bytes are still 1024.00 KB, and one
    // byte more gives 1.00 MB. GB is the largest unit, so 2^40 bytes read 1024.00 GB. For -1 the
    // quotient is about -0.001, which rounds to zero but keeps its sign.
    struct Case {
        i64 bytes;
        const char* text;
    } bytes[] = {
        {0, "0.00 KB"},          {-1, "-0.00 KB"},        {1024, "1.00 KB"},
        {0x100000, "1024.00 KB"}, {0x100001, "1.00 MB"},   {0x40000000, "1024.00 MB"},
        {0x40000001, "1.00 GB"},  {0x10000000000, "1024.00 GB"},
    };
    for (const Case& c : bytes) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FormatByteSize(c.bytes), QString::fromLatin1(c.text));
    }
    // A sector counts as 512 bytes, so 2048 sectors are 1 MiB, again shown as 1024.00 KB because
    // it sits on the limit. 2^32 - 1 sectors are 512 bytes short of 2 TiB, which two decimals
    // round up to 2048.00 GB.
    struct SectorCase {
        u64 sectors;
        const char* text;
    } sectors[] = {
        {0, "0.00 KB"},
        {2048, "1024.00 KB"},
        {0xFFFFFFFFull, "2048.00 GB"},       // computed in 64 bits, not cut to 32
        {1ull << 34, "8192.00 GB"},          // an 8 TiB disk is not 0
        {1ull << 32, "2048.00 GB"},
    };
    for (const SectorCase& c : sectors) {
        SCOPED_TRACE(c.sectors);
        EXPECT_EQ(FormatSectorSize(c.sectors), QString::fromLatin1(c.text));
    }
    // Past what a signed byte count holds the size is still huge, never negative.
    EXPECT_FALSE(FormatSectorSize(~0ull).startsWith(QLatin1Char('-')));
    // Just the sign and the unit are pinned for this extreme count; the digits are left open.
    EXPECT_TRUE(FormatSectorSize(~0ull).endsWith(QLatin1String("GB")));
}

TEST(DisplayFormat, FileTimesAreUtcCalendarFieldsWithoutLeadingZeros) {
    // File times count steps of 100 nanoseconds from the start of 1601, so one second is ten
    // million of them.
    const u64 second = 10000000ull;
    const u64 day = 86400 * second;
    // A fraction of a second is cut, not rounded: 9999999 extra steps still give second 20. The
    // row of 365 days less one step is the last moment of 1601, a year without a leap day.
    struct Case {
        u64 fileTime;
        const char* text;
    } cases[] = {
        {0, "1601-1-1 0:0:0"},
        {kFileTimeUnixEpoch, "1970-1-1 0:0:0"},
        {kFileTimeUnixEpoch + 951782400ull * second, "2000-2-29 0:0:0"},      // a leap day of a 400-year
        {kFileTimeUnixEpoch + 951868799ull * second, "2000-2-29 23:59:59"},
        {kFileTimeUnixEpoch + 4107542400ull * second, "2100-3-1 0:0:0"},       // 2100 has no leap day
        {kFileTimeUnixEpoch + 1700000000ull * second + 9999999, "2023-11-14 22:13:20"},
        {day * 365 - 1, "1601-12-31 23:59:59"},
        {(1ull << 63) - 1, "30828-9-14 2:48:5"},  // the last time the conversion takes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTime);
        EXPECT_EQ(FormatFileTime(c.fileTime), QString::fromLatin1(c.text));
    }
    // A time the conversion refuses (damaged disk) gives an empty text, not what was there before.
    EXPECT_FALSE(FormatFileTime(kFileTimeUnixEpoch).isEmpty());
    // 1 << 63 is one step above the last time accepted in the table, so together the two rows fix
    // the limit from both sides.
    EXPECT_EQ(FormatFileTime(1ull << 63), QString());
    EXPECT_EQ(FormatFileTime(~0ull), QString());
}

TEST(DisplayFormat, FileSystemNamesDifferFromTheEngines) {
    const char* names[] = {"FAT12", "FAT16", "FAT32", "NTFS", "EXT2", "EXT3", "RAW", "Unknown"};
    // The kind is the index into the list, so the order of the names is part of what is checked.
    for (u32 kind = 0; kind < 8; ++kind) EXPECT_STREQ(FileSystemTypeName(kind), names[kind]);
    // The first number past the list gives an empty string. A null pointer would fail here, since
    // EXPECT_STREQ tells null from empty.
    EXPECT_STREQ(FileSystemTypeName(8), "");
    EXPECT_STREQ(FileSystemTypeName(0xFFFFFFFF), "");
}

TEST(DialogUnits, TemplatesKeepTheirPixelSizes) {
    // The expected pixels fit a scale of 6/4 across and 13/8 down, rounded to the nearest: 186 * 6
    // / 4 = 279 and 95 * 13 / 8 = 154.375, so 154. Cutting would fail the next line, where 43 * 13
    // / 8 = 69.875 must become 70.
    EXPECT_EQ(DialogUnitsToPixels(186, 95), QSize(279, 154));
    EXPECT_EQ(DialogUnitsToPixels(206, 43), QSize(309, 70));
    EXPECT_EQ(DialogUnitsToPixels(128, 122), QSize(192, 198));
    EXPECT_EQ(DialogUnitsToPixels(51, 17, 104, 8), QRect(77, 28, 156, 13));
}

// Scope guard that replaces the mount table for as long as it lives. The environment belongs to
// the whole process, so guards must be nested, not overlapped, for the old value to come back.
class FakeMountTable {
public:
    explicit FakeMountTable(const std::string& text) : m_path(m_folder.File("mountinfo")) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the variable names it.
        std::ofstream(m_path) << text;
        // The pointer from getenv may become invalid once setenv changes the variable, so the text
        // is copied into m_old first.
        const char* old = std::getenv("SV_MOUNTINFO");
        m_hadOld = old != nullptr;
        if (m_hadOld) m_old = old;
        setenv("SV_MOUNTINFO", m_path.c_str(), 1);
    }
    // Puts the variable back before the members are destroyed, so it stops naming the file while
    // the folder object still exists. A variable that was unset is removed again, not set to an
    // empty text.
    ~FakeMountTable() {
        if (m_hadOld)
            setenv("SV_MOUNTINFO", m_old.c_str(), 1);
        else
            unsetenv("SV_MOUNTINFO");
    }
    const ScratchFolder& Folder() const { return m_folder; }

private:
    // Must stay declared before m_path: members are initialised in this order, and m_path asks the
    // folder for its file name.
    ScratchFolder m_folder{"sv_mounts_"};
    std::string m_path;
    std::string m_old;
    // Tells a variable that was unset from one that was set to an empty text; m_old is empty in
    // both cases.
    bool m_hadOld = false;
};

// Builds one line in the layout of Linux mountinfo; id also serves as the minor device number and
// the peer group. MountLine(2, "/media/card", "vfat", "/dev/sdb1") gives "2 1 8:2 / /media/card
// rw,relatime shared:2 - vfat /dev/sdb1 rw". The point must already be escaped as the kernel does
// it, with \040 for a space.
std::string MountLine(int id, const std::string& point, const std::string& type, const std::string& source) {
    return std::to_string(id) + " 1 8:" + std::to_string(id) + " / " + point + " rw,relatime shared:" +
           std::to_string(id) + " - " + type + " " + source + " rw\n";
}

TEST(VolumePaths, RootIsTheMountPointHoldingThePath) {
    FakeMountTable table(MountLine(1, "/", "ext4", "/dev/sda1") + MountLine(2, "/media/card", "vfat", "/dev/sdb1") +
                         MountLine(3, "/media/card/inner", "ext4", "/dev/sdc1") +
                         MountLine(4, "/media/my\\040disk", "ntfs3", "/dev/sdd1") +
                         MountLine(5, "/media/cardboard", "ext4", "/dev/sde1"));
    // The longest mount point that is a whole-component parent wins, so "/media/card/inner/x"
    // belongs to the inner mount and not to the card. Dots are resolved before the search. A
    // relative path counts as success but with an empty root, so callers must look at both
    // results.
    struct Case {
        const char* path;
        int result;
        const char* root;
    } cases[] = {
        {"/home/user/photos", 1, "/"},
        {"/media/card", 1, "/media/card"},
        {"/media/card/DCIM/100", 1, "/media/card"},
        {"/media/card/inner/x", 1, "/media/card/inner"},
        {"/media/cardboard/x", 1, "/media/cardboard"},    // a prefix of a name is not a parent
        {"/media/card/../cardboard", 1, "/media/cardboard"},
        {"/media/my disk/a", 1, "/media/my disk"},
        {"relative/path", 1, ""},
        {"/", 0, ""},   // shorter than 2
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The old text shows whether a successful call with an empty root really clears the
        // output.
        std::string root = "stale";
        EXPECT_EQ(GetRootPath(c.path, &root), c.result);
        // On a refused path the output is not examined, so its content after a 0 is not fixed by
        // this test.
        if (c.result == 1) {
            EXPECT_EQ(root, c.root);
        }
    }
    std::string root;
    EXPECT_EQ(GetRootPath(nullptr, &root), 0);
    // The limit is 260 characters with the slash: 1 + 260 is refused and 1 + 259 is accepted.
    EXPECT_EQ(GetRootPath(("/" + std::string(260, 'a')).c_str(), &root), 0);
    EXPECT_EQ(GetRootPath(("/" + std::string(259, 'a')).c_str(), &root), 1);
}

TEST(VolumePaths, NtfsByMountTypeOrByProbingAFuseblkSource) {
    ScratchFolder images("sv_ntfs_");
    const std::string ntfs = images.File("ntfs.img");
    const std::string fat = images.File("fat.img");
    // The steps are joined with &&, so a missing formatting tool or a failed step gives a non-zero
    // status and the assertion below ends the test before it probes a half-made image.
    const std::string make = "truncate -s 16M '" + ntfs + "' && mkntfs -F -Q -q -s 512 '" + ntfs +
                             "' >/dev/null 2>&1 && truncate -s 8M '" + fat + "' && mkfs.vfat '" + fat + "' >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);

    // "ntfs3" and "ntfs" settle the answer by type alone. "fuseblk" does not tell which file
    // system is behind it, so those rows name image files as their source: one NTFS, one FAT and
    // one that does not exist.
    FakeMountTable table(MountLine(1, "/", "ext4", "/dev/sda1") + MountLine(2, "/mnt/kernel", "ntfs3", "/dev/sdb1") +
                         MountLine(3, "/mnt/old", "ntfs", "/dev/sdb2") +
                         MountLine(4, "/mnt/fuse", "fuseblk", ntfs) + MountLine(5, "/mnt/fusefat", "fuseblk", fat) +
                         MountLine(6, "/mnt/gone", "fuseblk", images.File("missing.img")) +
                         MountLine(7, "/mnt/card", "vfat", "/dev/sdc1"));
    // A trailing slash still finds its mount. A source that cannot be opened counts as not NTFS,
    // and so does a path that is no mount point.
    struct Case {
        const char* root;
        bool ntfs;
    } cases[] = {
        {"/mnt/kernel", true}, {"/mnt/old", true},    {"/mnt/fuse", true},   {"/mnt/fuse/", true},
        {"/mnt/fusefat", false}, {"/mnt/gone", false}, {"/mnt/card", false}, {"/", false},
        {"/mnt/nothing", false}, {"relative", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        EXPECT_EQ(IsNtfsVolume(c.root), c.ntfs);
    }
    EXPECT_FALSE(IsNtfsVolume(nullptr));

    // A destination on the probed volume: its root, then the test the destination check makes.
    std::string root;
    ASSERT_EQ(GetRootPath("/mnt/fuse/Recovered/2024", &root), 1);
    EXPECT_EQ(root, "/mnt/fuse");
    EXPECT_TRUE(IsNtfsVolume(root.c_str()));
}

// Stands in for the registered names. It compares case exactly, so ".JPEG" gets its name just in
// that spelling, which shows that keys are passed on as they were given. Keys it does not list,
// "*" among them, get "Other".
QString FakeTypeName(const QString& key) {
    if (key == QLatin1String(".jpg") || key == QLatin1String(".jpe") || key == QLatin1String(".JPEG"))
        return QStringLiteral("JPEG image");
    if (key == QLatin1String(".png")) return QStringLiteral("PNG image");
    if (key == QLatin1String(".tif")) return QStringLiteral("folder file");  // refused, any case
    if (key == QLatin1String(".mp3")) return QString();                      // no name: skipped
    if (key == QLatin1String(".tiff")) return QStringLiteral("TIFF image");
    return QStringLiteral("Other");
}

TEST(FileTypeNames, FakeKeysAreJoinedInOrderAndFilteredByLengthAndSet) {
    FileTypeMap map;
    // ".tiff" and ".JPEG" have five characters with the dot and pass; ".bmp_x" has six and is
    // dropped for its length alone.
    const std::vector<QString> keys = {
        QStringLiteral(".bmp_x"),  // too long: never added, even though "bmp" is a photo extension
        QStringLiteral("*"),          QStringLiteral(".jpg"),  QStringLiteral(".txt"),  // not in the set
        QStringLiteral(".png"),       QStringLiteral(".JPEG"), QStringLiteral(".tif"),
        QStringLiteral(".mp3"),       QStringLiteral(".Folder"), QStringLiteral("jpg"),  // no dot
        QStringLiteral(".tiff"),      QStringLiteral(".jpe"),
    };
    LoadFileTypesFrom(map, keys, FakeTypeName);
    // The map is copied in its own order, so the comparison below covers the order of the entries
    // as well as their content. The dot sorts before letters, which keeps the two general entries
    // on top.
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& [name, joined] : map) got.emplace_back(name.toStdString(), joined.toStdString());
    // ".jpe" has a name but is not a photo extension.
    const std::vector<std::pair<std::string, std::string>> want = {
        {".00(All Files)", "*"}, {".01Other", "*"}, {"JPEG image", ".jpg;.JPEG"},
        {"PNG image", ".png"},   {"TIFF image", ".tiff"},
    };
    EXPECT_EQ(got, want);
    // Names compare upper-cased.
    EXPECT_NE(map.find(QStringLiteral("jpeg IMAGE")), map.end());

    // "*" without a name of its own is "File".
    FileTypeMap plain;
    LoadFileTypesFrom(plain, {QStringLiteral("*")}, [](const QString&) { return QString(); });
    EXPECT_NE(plain.find(QStringLiteral(".01File")), plain.end());
}

TEST(FileTypeNames, TheMimeDatabaseGivesJpegAndJpgOneEntry) {
    FileTypeMap map;
    LoadRegisteredFileTypes(map);
    // Two general entries, plus at least one real file type.
    ASSERT_GE(map.size(), 3u);
    EXPECT_EQ(map.begin()->first, QStringLiteral(".00(All Files)"));
    EXPECT_EQ(std::next(map.begin())->first, QStringLiteral(".01File"));
    const QString jpegName = RegisteredTypeName(QStringLiteral(".jpg"));
    ASSERT_FALSE(jpegName.isEmpty());
    auto it = map.find(jpegName);
    ASSERT_NE(it, map.end());
    const QStringList extensions = it->second.split(QLatin1Char(';'));
    EXPECT_TRUE(extensions.contains(QStringLiteral(".jpeg")));
    EXPECT_TRUE(extensions.contains(QStringLiteral(".jpg")));
    EXPECT_LT(extensions.indexOf(QStringLiteral(".jpeg")), extensions.indexOf(QStringLiteral(".jpg")));
    for (const auto& [name, joined] : map) {
        for (const QString& e : joined.split(QLatin1Char(';'))) {
            SCOPED_TRACE(e.toStdString());
            // Five characters are the dot and up to four more, the same limit as for the fake
            // keys.
            EXPECT_TRUE(e == QLatin1String("*") || (e.startsWith(QLatin1Char('.')) && e.size() <= 5));
        }
    }
}

TEST(FileIconCache, OneLookUpPerExtensionAndAGenericFallback) {
    FileIconCache cache;
    // Both names share one cache entry, so the extension is compared without regard to case.
    const QIcon jpeg = cache.IconForName(QStringLiteral("a.JPG"));
    cache.IconForName(QStringLiteral("b.jpg"));
    EXPECT_EQ(cache.CachedCount(), 1);
    EXPECT_FALSE(jpeg.isNull());  // Adwaita has no image-jpeg: the generic image icon serves
    EXPECT_FALSE(cache.IconForName(QStringLiteral("no-extension")).isNull());
    EXPECT_FALSE(cache.IconForName(QStringLiteral("x.zzqqunknown")).isNull());
    // The three entries are jpg, the name without an extension and the unknown extension; the
    // fallbacks are cached too.
    EXPECT_EQ(cache.CachedCount(), 3);
}

TEST(Resources, StringsPicturesAndHelpPages) {
    EXPECT_EQ(LoadString(238), QStringLiteral("Unable to open hyperlink:\n\n"));
    EXPECT_EQ(LoadString(237), QStringLiteral("A sharing violation occurred."));
    EXPECT_EQ(LoadString(296), QStringLiteral("State"));
    EXPECT_EQ(LoadString(1), QString());

    // Each listed id must load, and the size given by PictureSize must match the loaded pixels, so
    // a layout can rely on the size without loading the picture.
    for (int id : PictureIds()) {
        SCOPED_TRACE(id);
        const QPixmap picture = LoadPicture(id);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), PictureSize(id));
    }
    EXPECT_EQ(PictureSize(439), QSize(153, 158));
    EXPECT_EQ(PictureSize(192), QSize(75, 24));
    EXPECT_EQ(PictureSize(431), QSize(24, 22));
    EXPECT_EQ(PictureSize(211), QSize(48, 48));
    EXPECT_TRUE(LoadPicture(99999).isNull());
    EXPECT_FALSE(PictureSize(99999).isValid());

    // The theme is found offscreen too: a disk picture is the theme's icon, not the stand-in.
    EXPECT_FALSE(ThemePixmap(QStringLiteral("drive-harddisk"), 48).isNull());

    // A path alone is not enough: the page must open and contain a second-level heading.
    for (u32 id : {15u, 16u, 20u, 23u, 25u, 27u, 42u, 46u, 50u, 51u}) {
        SCOPED_TRACE(id);
        const QString path = HelpTopicPath(id);
        ASSERT_FALSE(path.isEmpty());
        QFile page(path);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        EXPECT_TRUE(page.readAll().contains("<h2>"));
    }
    EXPECT_TRUE(HelpTopicPath(99).isEmpty());
}

}  // namespace
