/*
 * Drives the disk image wizard page by page and then checks the files it wrote. A test makes a
 * source in a scratch folder, wraps it in the Wizard fixture and calls OnNext for one page after
 * the other; answers and file names must be queued in the prompter before the call that asks for
 * them. The Next on the summary page runs the copy to its end before it returns, so page, messages
 * and files can be checked right after it. Checks that need tmpfs or loop devices are skipped
 * where the machine does not allow them.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/ImageDestination.h"
#include "storage/ImageFile.h"
#include "storage/ImageFileDevice.h"
#include "storage/ImageFileDeviceWithDecompress.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TmpfsMount.h"
#include "tests/ui/tools/ScriptedToolPrompter.h"
#include "ui/tools/ImageDiskMasterDlg.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/tools/ImageDiskRunDlg.h"

namespace {

// Not a multiple of the 256-sector block: 40000 / 256 = 156.25, so an image takes 157 blocks and
// the last one is only partly source data. The block counts and the tail check below depend on
// this.
constexpr u64 kSourceSectors = 40000;

// 40,000 sectors: random bytes for the first half, zeros after.
std::string MakeSource(const ScratchFolder& folder) {
    std::vector<u8> bytes(kSourceSectors * 512, 0);
    std::mt19937 rng(31);
    // The random half hardly compresses and the zero half compresses well, so a copy meets both
    // kinds of block. The fixed seed repeats the same bytes on each run.
    for (size_t i = 0; i < bytes.size() / 2; ++i) bytes[i] = static_cast<u8>(rng());
    const std::string path = folder.File("source.img");
    WriteWholeFile(path, bytes);
    return path;
}

// Every sector of the image equals the source's, from first on.
void ExpectImageEquals(const std::string& index, const std::string& source, u64 first, u64 count) {
    CImageFileDeviceWithDecompress image(index.c_str());
    ASSERT_TRUE(image.CheckSliceFiles());
    ASSERT_GE(image.GetSectorCount(), count);
    CImageFileDevice src(source.c_str());
    std::vector<u8> a(256 * 512), b(256 * 512);
    for (u64 s = 0; s < count; s += 256) {
        const u64 n = std::min<u64>(256, count - s);
        ASSERT_TRUE(image.ReadSectors(a.data(), s, n));
        ASSERT_TRUE(src.ReadSectors(b.data(), first + s, n));
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), n * 512)) << "sector " << s;
    }
}

// Reads a little-endian 32-bit field of the index. By the values checked below, 260 tells the
// compression, 268 the slice count and 272 the block count. A file too short for the field gives
// 0xFFFFFFFF, so the comparison fails instead of the read running past the buffer.
u32 HeaderField(const std::string& index, u32 offset) {
    const std::vector<u8> bytes = ReadWholeFile(index);
    return bytes.size() >= offset + 4 ? LoadLE32(bytes.data() + offset) : 0xFFFFFFFF;
}

// A source that takes its time, so the free-space watch looks between blocks.
class SlowImageFile : public CImageFileDevice {
public:
    SlowImageFile(const char* path, int delayMs) : CImageFileDevice(path), m_delayMs(delayMs) {}
    BOOL ReadSectors(void* buffer, u64 first, u64 count) override {
        if (m_delayMs > 0) ::usleep(static_cast<useconds_t>(m_delayMs) * 1000);
        return CImageFileDevice::ReadSectors(buffer, first, count);
    }

private:
    int m_delayMs;
};

// The order of the members matters: the wizard is given pointers to the prompter and the device,
// so both are declared before it, built first and destroyed last.
struct Wizard {
    explicit Wizard(const std::string& source, int delayMs = 0)
        : device(source.c_str(), delayMs), wizard(&device, "Source volume", 255, &prompter) {
        wizard.RunPage()->SetTimerPeriods(300, 1000);
    }
    ScriptedToolPrompter prompter;
    SlowImageFile device;
    CImageDiskMasterDlg wizard;
};

}  // namespace

TEST(DiskImageWizard, StandardRoadMakesOneCompressedSliceThatReadsBack) {
    ScratchFolder folder;
    const std::string source = MakeSource(folder);
    Wizard w(source);
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kStandard);
    w.wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("disk.vmk")));
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSummary) << w.prompter.messages.size();
    EXPECT_EQ(w.wizard.SummaryPage()->Value(1020).toStdString(), "0---39999   Sectors");
    EXPECT_EQ(w.wizard.SummaryPage()->Value(1022).toStdString(), "Normal");
    // 40000 * 512 = 20480000 bytes are 19.53 MB of 1048576 bytes; the fraction is cut off, not
    // rounded.
    EXPECT_EQ(w.wizard.SummaryPage()->Value(1019).toStdString(), "19  MB");
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSuccess);
    w.wizard.OnNext();
    EXPECT_EQ(w.wizard.OpenInDeviceList(), 1);

    const std::string index = folder.File("disk.vmk");
    EXPECT_EQ(HeaderField(index, 260), 2u);
    EXPECT_EQ(HeaderField(index, 264), 255u);
    EXPECT_EQ(HeaderField(index, 268), 1u);
    EXPECT_EQ(HeaderField(index, 272), 157u);
    const std::vector<u8> list = ReadWholeFile(folder.File("disk.vmh"));
    const std::string text(list.begin(), list.end());
    // The list lies beside the index under the same stem, with one full slice path per line, ended
    // by CR LF.
    EXPECT_EQ(text, folder.File("disk.part0.vmg") + "\r\n");
    ExpectImageEquals(index, source, 0, kSourceSectors);
    CImageFileDeviceWithDecompress image(index.c_str());
    // The last block is padded: 157 * 256 = 40192 sectors, 192 more than the source has. The
    // buffer starts as 0xAA so that the zeros can only come from the read.
    std::vector<u8> tail(192 * 512, 0xAA);
    ASSERT_TRUE(image.ReadSectors(tail.data(), kSourceSectors, 192));
    EXPECT_TRUE(std::all_of(tail.begin(), tail.end(), [](u8 b) { return b == 0; }));
}

TEST(DiskImageWizard, AdvancedRoadCopiesARegionUncompressed) {
    ScratchFolder folder;
    const std::string source = MakeSource(folder);
    Wizard w(source);
    w.wizard.ModePage()->AdvancedBox()->setChecked(true);
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kAdvanced);
    w.wizard.AdvancedPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("region.vmk")));
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kRegion);
    CImageDiskSetRegionDlg* region = w.wizard.RegionPage();
    // With the old text selected, the typed digits replace it instead of joining it. The end is
    // typed first and checked again after the start, to show that the second edit leaves it alone.
    region->EndEdit()->Edit()->selectAll();
    QTest::keyClicks(region->EndEdit()->Edit(), "5999");
    region->StartEdit()->Edit()->selectAll();
    QTest::keyClicks(region->StartEdit()->Edit(), "1000");
    EXPECT_EQ(region->EndEdit()->Value(), 5999u) << "the edits feed the bar, not each other";
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSummary);
    EXPECT_EQ(w.wizard.SummaryPage()->Value(1020).toStdString(), "1000---5999   Sectors");
    EXPECT_EQ(w.wizard.SummaryPage()->Value(1022).toStdString(), "None");
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSuccess);
    EXPECT_EQ(HeaderField(folder.File("region.vmk"), 260), 0u);
    ExpectImageEquals(folder.File("region.vmk"), source, 1000, 5000);
}

TEST(DiskImageWizard, NamesAndTheSliceLimit) {
    ScratchFolder folder;
    const std::string source = MakeSource(folder);
    Wizard w(source);
    // A typed short name gets ".vmk" added; a cancelled browse gives the default name.
    w.wizard.StandardPage()->Path()->Edit()->setText(QStringLiteral("a.vmk"));
    EXPECT_EQ(w.wizard.StandardPage()->Path()->GetImagePath(), "a.vmk.vmk");
    w.wizard.StandardPage()->Path()->OnBrowse();
    EXPECT_EQ(w.wizard.StandardPage()->Path()->Edit()->text().toStdString(), kDefaultImageName);

    // A slice takes whole blocks only: 0x7FFFF8 = 8388600 sectors hold 32767 blocks of 256, or
    // 8388352 sectors, and 248 stay unused. The last case depends on this: 58 * 8388352 + 1
    // sectors divided by 8388600 would still round up to 58, not 59.
    EXPECT_EQ(UncompressedSliceCount(40000, 0x7FFFF8), 1u);
    EXPECT_EQ(UncompressedSliceCount(58ull * 32767 * 256, 0x7FFFF8), 58u);
    EXPECT_EQ(UncompressedSliceCount(58ull * 32767 * 256 + 1, 0x7FFFF8), 59u);
}

TEST(DiskImageWizard, ASourceWithoutSectorsIsRefused) {
    ScratchFolder folder;
    WriteWholeFile(folder.File("empty.img"), {});
    Wizard w(folder.File("empty.img"));
    // The call has to come back by itself. Nobody is there to press a button, so a wizard that
    // stayed open for the empty source would hang the test.
    EXPECT_EQ(w.wizard.exec(), QDialog::Rejected);
    ASSERT_EQ(w.prompter.messages.size(), 1u);
}

TEST(DiskImageWizard, ATypedExistingImageIsKeptWhenTheUserSaysNo) {
    ScratchFolder folder;
    const std::string source = MakeSource(folder);
    const std::string index = folder.File("old.vmk");
    const std::vector<u8> old(1000, 0x5A);
    WriteWholeFile(index, old);
    Wizard w(source);
    w.wizard.OnNext();
    w.wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(index));
    w.prompter.answers = {PROMPT_ANSWER_NO};
    w.wizard.OnNext();
    EXPECT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kStandard);
    ASSERT_EQ(w.prompter.messages.size(), 1u);
    EXPECT_TRUE(w.prompter.messages[0].contains(QStringLiteral("replace")));
    EXPECT_EQ(ReadWholeFile(index), old);

}

TEST(DiskImageWizard, AnImageWhoseFilesWouldBeTheSourceIsRefused) {
    ScratchFolder folder;
    const std::string source = MakeSource(folder);
    const std::vector<u8> before = ReadWholeFile(source);
    // The source is named as slice 0 of the image typed, and then as its index.
    const std::string slice = folder.File("same.part0.vmg");
    // A hard link is a second name for the same inode, so comparing path strings would not notice
    // the source here; the files themselves have to be compared.
    ASSERT_EQ(::link(source.c_str(), slice.c_str()), 0);
    for (const std::string& typed : {folder.File("same.vmk"), source + ".vmk"}) {
        SCOPED_TRACE(typed);
        if (typed == source + ".vmk") {
            ASSERT_EQ(::link(source.c_str(), typed.c_str()), 0);
        }
        Wizard w(source);
        w.wizard.OnNext();
        w.wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(typed));
        w.wizard.OnNext();
        EXPECT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kStandard);
        // In the second round the typed file already exists, so a single message also shows that
        // the refusal takes the place of the question about replacing it.
        ASSERT_EQ(w.prompter.messages.size(), 1u);
        EXPECT_EQ(w.prompter.messages[0].toStdString(), kImageIsSourceText);
    }
    EXPECT_EQ(ReadWholeFile(source), before);
}

TEST(DiskImageWizard, CancelAtBlockThreeGivesAShorterImageNotListed) {
    ScratchFolder folder;
    const std::string source = MakeSource(folder);
    Wizard w(source);
    w.wizard.OnNext();
    w.wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("cut.vmk")));
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSummary);
    // The Cancel button while the copy pumps: pressed once block 3 is done.
    bool pressed = false;
    // With period 0 the timer fires whenever events are processed, and the copy processes them as
    // it runs, so the lambda runs inside the OnNext call below. It must be started before that
    // call, which returns only when the copy has ended.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!pressed && w.wizard.RunPage()->BlocksDone() >= 3) {
            pressed = true;
            // Next and Back pressed while the writer pumps change nothing.
            const u64 done = w.wizard.RunPage()->BlocksDone();
            w.wizard.OnNext();
            w.wizard.OnBack();
            w.wizard.StartCopy();
            EXPECT_EQ(w.wizard.RunPage()->BlocksDone(), done);
            EXPECT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kCopy);
            w.prompter.answers = {PROMPT_ANSWER_OK};
            w.wizard.reject();
        }
    });
    poll.start(0);
    w.wizard.OnNext();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(w.wizard.OpenInDeviceList(), 0);
    const u32 blocks = HeaderField(folder.File("cut.vmk"), 272);
    // A range and not a number, because the timer may first look when more than 3 blocks are done.
    // The upper bound also rules out the 0xFFFFFFFF of a header that is too short.
    EXPECT_GE(blocks, 3u);
    EXPECT_LT(blocks, 157u);
}

TEST(DiskImageWizard, LowSpaceMovesTheFollowingSlicesToASecondFolder) {
    ScratchFolder folder;
    const std::string source = MakeSource(folder);
    const std::string small = folder.File("small");
    const std::string large = folder.File("large");
    ::mkdir(small.c_str(), 0755);
    ::mkdir(large.c_str(), 0755);
    // The uncompressed image needs about 19.5 MB and would fit into 24 MB. A second slice
    // therefore shows that the copy moves on while there is still room, not when a write fails.
    TmpfsMount a(small, "24m");
    TmpfsMount b(large, "64m");
    if (!a.Mounted() || !b.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here (not root)";
    Wizard w(source, 20);
    // The 5 ms are shorter than the 20 ms a source read is held up, so the watch is due again
    // after each read. The fixture's 1000 ms would let many blocks pass between two looks.
    w.wizard.RunPage()->SetTimerPeriods(300, 5);
    w.wizard.ModePage()->AdvancedBox()->setChecked(true);
    w.wizard.OnNext();
    w.wizard.AdvancedPage()->Path()->Edit()->setText(QString::fromStdString(small + "/img.vmk"));
    w.wizard.OnNext();
    w.wizard.OnNext();  // the whole source
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSummary);
    // The answer for when space runs low. It serves as a stem: the next slice becomes
    // more.part1.vmg, so the numbering carries on from the first folder.
    w.prompter.saveNames = {QString::fromStdString(large + "/more")};
    // The source reads slowly enough for the watch to look between blocks.
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSuccess) << w.prompter.messages.size();
    EXPECT_EQ(HeaderField(small + "/img.vmk", 268), 2u);
    const std::vector<u8> list = ReadWholeFile(small + "/img.vmh");
    const std::string text(list.begin(), list.end());
    EXPECT_NE(text.find(large + "/more.part1.vmg\r\n"), std::string::npos) << text;
    ExpectImageEquals(small + "/img.vmk", source, 0, kSourceSectors);
}

TEST(DiskImageWizard, AFolderOnALoopMountedSourceIsRefused) {
    ScratchFolder folder;
    const std::string fs = folder.File("ext2.img");
    WriteWholeFile(fs, std::vector<u8>(8 << 20, 0));
    if (std::system(("mke2fs -q -F " + fs + " >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "mke2fs failed";
    char loop[64] = {};
    FILE* out = ::popen(("losetup -f --show " + fs + " 2>/dev/null").c_str(), "r");
    if (out == nullptr) GTEST_SKIP() << "losetup not available";
    const bool got = std::fgets(loop, sizeof loop, out) != nullptr;
    ::pclose(out);
    if (!got || loop[0] != '/') GTEST_SKIP() << "loop devices are not allowed here";
    std::string device(loop);
    // fgets keeps the line end, which would split the shell commands below in two. In /dev/loop0
    // the last character before it is at 9, so the erase starts at 10.
    device.erase(device.find_last_not_of("\n") + 1);
    const std::string mnt = folder.File("mnt");
    ::mkdir(mnt.c_str(), 0755);
    // A failed mount is only noted here. A skip returns at once and would leave the loop device
    // attached, so it waits until after the detach.
    const bool mounted = std::system(("mount " + device + " " + mnt + " 2>/dev/null").c_str()) == 0;
    // Use only EXPECT inside this block: a failed ASSERT would return before umount and losetup -d
    // and leave both the mount and the loop device behind.
    if (mounted) {
        // The loop device as the source, and also its backing file: both lie under the folder.
        for (const std::string& src : {device, fs}) {
            SCOPED_TRACE(src);
            CImageFileDevice d(src.c_str());
            ImageSourceFootprint footprint(&d);
            EXPECT_EQ(footprint.RefuseImagePath(mnt + "/img.vmk"), kImageOnSourceText);
            // The folder sub was never made, so the path has to be judged by a folder above it
            // that exists.
            EXPECT_EQ(footprint.RefuseSliceLocation(mnt + "/sub/more.vmg"), kImageOnSourceText);
            // An empty text means accepted. This folder holds the backing file but does not belong
            // to the file system inside it, so an image may go here.
            EXPECT_EQ(footprint.RefuseImagePath(folder.File("img.vmk")), "");
        }
        Wizard w(device);
        w.wizard.OnNext();
        w.wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(mnt + "/img.vmk"));
        w.wizard.OnNext();
        EXPECT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kStandard);
        EXPECT_EQ(::access((mnt + "/img.vmk").c_str(), F_OK), -1) << "not even the write test touched the source";
        std::system(("umount " + mnt).c_str());
    }
    std::system(("losetup -d " + device).c_str());
    if (!mounted) GTEST_SKIP() << "mount is not allowed here";
}

TEST(DiskImageWizard, TheWriteTestLeavesNothingBehindAndNeverOpensAFifo) {
    ScratchFolder folder;
    EXPECT_TRUE(TestImageWriteFile(folder.File("new.vmk")));
    EXPECT_EQ(::access(folder.File("new.vmk").c_str(), F_OK), -1);
    ASSERT_EQ(::mkfifo(folder.File("pipe.vmk").c_str(), 0644), 0);
    // A plain open of a FIFO for writing waits for a reader, and there is none, so the test would
    // hang if the pipe were opened that way.
    EXPECT_FALSE(TestImageWriteFile(folder.File("pipe.vmk")));
    ASSERT_EQ(::symlink(folder.File("target").c_str(), folder.File("link.vmk").c_str()), 0);
    // The link points to a file that does not exist; creating a file through it would make the
    // target, which the next check looks for.
    EXPECT_FALSE(TestImageWriteFile(folder.File("link.vmk")));
    EXPECT_EQ(::access(folder.File("target").c_str(), F_OK), -1);
    // A full file system: the write fails and the file goes.
    const std::string full = folder.File("full");
    ::mkdir(full.c_str(), 0755);
    TmpfsMount tiny(full, "4k");
    if (tiny.Mounted()) {
        WriteWholeFile(full + "/filler", std::vector<u8>(4096, 1));
        EXPECT_FALSE(TestImageWriteFile(full + "/new.vmk"));
        EXPECT_EQ(::access((full + "/new.vmk").c_str(), F_OK), -1);
    }
}

TEST(DiskImageWizard, LargeSourcesKeepTheirSectorsAndTheSliceLimitIsCheckedFirst) {
    ScratchFolder folder;
    // Sparse: more than 2^31 sectors, and 40 GiB, without the bytes.
    const struct {
        const char* name;
        u64 sectors;
    } sources[] = {{"huge.img", (1ull << 31) + 100}, {"forty.img", 40ull << 21}};
    for (const auto& src : sources) {
        const std::string path = folder.File(src.name);
        WriteWholeFile(path, {});
        // truncate sets the length without writing data, but needs an existing file, hence the
        // empty write before it. As 2^21 sectors are 1 GiB, 40 << 21 gives 40 GiB.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(src.sectors * 512)), 0);
    }
    {
        Wizard w(folder.File("huge.img"));
        w.wizard.OnNext();
        w.wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("h.vmk")));
        w.wizard.OnNext();
        ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSummary);
        // 2^31 + 99 = 2147483747 is above the signed 32-bit limit of 2147483647, so a sector
        // number squeezed into such a type would show up wrong here.
        EXPECT_EQ(w.wizard.SummaryPage()->Value(1020).toStdString(), "0---2147483747   Sectors");
        EXPECT_EQ(w.wizard.SummaryPage()->Value(1018).toStdString(), "1024  GB");
        EXPECT_EQ(w.wizard.Job().lastSector, (1ull << 31) + 99);
    }
    // 40 GiB in slices of 640 MB needs more than 58: refused without compression, asked with it.
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress);
        Wizard w(folder.File("forty.img"));
        w.wizard.ModePage()->AdvancedBox()->setChecked(true);
        w.wizard.OnNext();
        w.wizard.AdvancedPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("f.vmk")));
        w.wizard.AdvancedPage()->SplitBox()->setChecked(true);
        w.wizard.AdvancedPage()->SliceList()->setCurrentIndex(3);
        w.wizard.AdvancedPage()->CompressBox()->setChecked(compress);
        w.wizard.OnNext();
        w.wizard.OnNext();
        ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSummary);
        // Without compression the slice count is certain and the message only informs. With it the
        // count is worked out from the uncompressed size and may turn out lower, so the user is
        // asked, and No stays on the summary.
        w.prompter.answers = {PROMPT_ANSWER_NO};
        w.wizard.OnNext();
        EXPECT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSummary);
        ASSERT_EQ(w.prompter.messages.size(), 1u);
        // 40 GiB is exactly 64 times 640 MiB, so 65 means that a slice holds slightly less than
        // its nominal size.
        EXPECT_TRUE(w.prompter.messages[0].contains(QStringLiteral("65 slice files")));
        EXPECT_EQ(w.prompter.messages[0].contains(QStringLiteral("go on")), compress);
        EXPECT_EQ(::access(folder.File("f.vmk").c_str(), F_OK), -1) << "nothing was written";
    }
}

TEST(DiskImageWizard, UnderTwentyMegabytesTheCopyDoesNotStartAndMakesNoFiles) {
    ScratchFolder folder;
    const std::string source = MakeSource(folder);
    const std::string small = folder.File("small");
    ::mkdir(small.c_str(), 0755);
    TmpfsMount tiny(small, "10m");
    if (!tiny.Mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here (not root)";
    Wizard w(source);
    w.wizard.OnNext();
    w.wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(small + "/img.vmk"));
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSummary);
    w.wizard.OnNext();
    ASSERT_EQ(w.prompter.messages.size(), 1u);
    EXPECT_EQ(w.prompter.messages[0].toStdString(), " Free space is not enough, the progress must be cancelled.");
    EXPECT_EQ(w.wizard.OpenInDeviceList(), 0);
    EXPECT_EQ(::access((small + "/img.vmk").c_str(), F_OK), -1);
    EXPECT_EQ(::access((small + "/img.vmh").c_str(), F_OK), -1);
}

TEST(DiskImageWizard, EscapeIsSwallowedOnTheInputPagesAndAsksOnTheSummary) {
    ScratchFolder folder;
    const std::string source = MakeSource(folder);
    Wizard w(source);
    w.wizard.show();
    QTest::keyClick(&w.wizard, Qt::Key_Escape);
    EXPECT_TRUE(w.prompter.messages.empty());
    EXPECT_TRUE(w.wizard.isVisible());
    w.wizard.OnNext();
    w.wizard.StandardPage()->Path()->Edit()->setText(QString::fromStdString(folder.File("e.vmk")));
    w.wizard.OnNext();
    ASSERT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSummary);
    w.prompter.answers = {kPromptAnswerCancel};
    QTest::keyClick(&w.wizard, Qt::Key_Escape);
    ASSERT_EQ(w.prompter.messages.size(), 1u);
    EXPECT_EQ(w.prompter.messages[0].toStdString(), "Cancel Disk Copy?");
    EXPECT_TRUE(w.wizard.isVisible()) << "Cancel in the question keeps the wizard";
    // Enter presses the focused button, as Space would.
    w.wizard.NextButton()->setFocus();
    // The key goes to the dialog, which has to pass it on to the focused button. That press runs
    // the whole copy, so the success page is already there when keyClick returns.
    QTest::keyClick(&w.wizard, Qt::Key_Return);
    EXPECT_EQ(w.wizard.CurrentPage(), CImageDiskMasterDlg::kSuccess);
}
