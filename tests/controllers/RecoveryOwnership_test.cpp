// Who frees what along the chains of complete and partition recovery: Back and Home from every
// page of each chain, then a new run of the same chain, which must reach the found files again.
// The leak and address checks of the sanitizer run see every record, device, searcher,
// candidate and tree; here the runs must also leave the window enabled and each step empty.
// Also: the image items of the device pages through a stand-in for the sliced-image reader, the
// stored record layouts, and the partition tables of the log.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/FoundPartitionRows.h"
#include "app/controllers/LogReports.h"
#include "discovery/DiskDeviceRecord.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "platform/Log.h"
#include "storage/MemoryDevice.h"
#include "tests/controllers/RecoveryFixtures.h"
#include "tests/controllers/WizardFixture.h"

namespace {

enum Button { kBack, kHome };

// Runs the chain from the mode page to the found-files page; answers the pages shown in order.
// complete: Ctrl+O with the image; partition: the disk row and, with fullScan, "Full Scan".
std::vector<int> RunChain(HeadlessWizard& w, int mode, bool fullScan, int stopAt) {
    std::vector<int> pages;
    // Reads the page afresh at each call, since every step below may change it.
    auto at = [&] { return w.sheet.GetCurrentPageIndex(); };
    auto* modeController = CRecoveryModeSelectController::GetInstance();
    modeController->SetMode(mode);
    modeController->OnNext();
    pages.push_back(at());
    // Page numbers are not negative, so a stopAt of -1 never matches and the chain runs to its
    // end.
    if (at() == stopAt) return pages;
    if (mode == RECOVERY_MODE_COMPLETE) {
        w.context->CompleteRecoveryPartition().OpenRawImageAndScan();
    } else {
        // The disk to search is the first row of page 3; the selection must be in place before
        // OnNext acts on it.
        w.sheet.Page(3).DeviceView()->Select(0);
        w.sheetController.OnNext();
    }
    // The loop ends on page 9, or when the last step left the page unchanged, so a refused step
    // cannot loop forever. For a wiped disk, page 3 is already noted, 4 is added inside the loop,
    // and 9 ends it and is added below, giving {3, 4, 9}. A chain stuck on page 4 answers {3, 4,
    // 4}, which fails the comparison in the caller.
    while (at() != 9 && (pages.empty() || pages.back() != at())) {
        pages.push_back(at());
        if (at() == stopAt) return pages;
        if (at() == 4) {
            // Page 4 offers two ways on: asking for the full scan, or picking the first partition
            // found. The choice decides whether page 8 appears before page 9.
            if (fullScan) w.context->LostRecoveryPartition().SetFullScan(1);
            else w.sheet.Page(4).DeviceView()->Select(0);
        }
        w.sheetController.OnNext();
    }
    pages.push_back(at());
    return pages;
}

// The pages serve twice: as the stops at which a button is pressed and as the expected answer of a
// full run. They therefore start with the page that the mode page's OnNext opens.
struct Chain {
    int mode;
    bool fullScan;
    std::vector<int> pages;  // as shown, mode page first
};

// Each pairing of a stop and a button gets its own wizard, so a chain of three pages makes six
// wizards and twelve runs. A failed ASSERT leaves only this function; the calling test goes on
// with its next chain.
void BackAndHomeFromEveryPage(const std::string& image, const Chain& chain) {
    for (int stopAt : chain.pages) {
        for (Button button : {kBack, kHome}) {
            const std::string name = "page " + std::to_string(stopAt) + (button == kBack ? " Back" : " Home");
            // Declared before the wizard, which holds a pointer to it, so that it is destroyed
            // after the wizard.
            ImageDiskCatalog catalog({image});
            HeadlessWizard w(&catalog);
            // Both ways to the image are prepared: this path for complete recovery, the catalog's
            // disk row for partition recovery.
            w.tools.m_rawImagePath = image;
            w.prompter.m_defaultYesNo = PROMPT_ANSWER_YES;
            // Had the chain stopped elsewhere, the button would be tested on the wrong page, so
            // the rest is given up here.
            ASSERT_EQ(RunChain(w, chain.mode, chain.fullScan, stopAt).back(), stopAt) << name;
            if (button == kBack) w.sheetController.OnBack();
            else w.sheetController.OnHome();
            // A depth above 0 would mean that a step disabled the window and left without enabling
            // it again.
            EXPECT_EQ(w.sheet.DisabledDepth(), 0) << name;
            // Emptiness is checked after Home alone, because Back goes back one step and earlier
            // steps may rightly keep their records.
            if (button == kHome) {
                EXPECT_EQ(w.sheet.GetCurrentPageIndex(), 0) << name;
                EXPECT_EQ(w.context->FileSelect().GetTree(), nullptr) << name;
                EXPECT_TRUE(w.context->CompleteRecoveryScan().GetResults().candidates.empty()) << name;
                EXPECT_TRUE(w.context->LostRecoveryScan().GetResults().controllers.empty()) << name;
                EXPECT_TRUE(w.context->LostRecoveryDisk().GetDiskItems().empty()) << name;
                EXPECT_EQ(w.context->CompleteRecoveryPartition().GetRawImageRecord(), nullptr) << name;
            }
            // A new run of the chain from the mode page reaches the found files again.
            EXPECT_EQ(RunChain(w, chain.mode, chain.fullScan, -1), chain.pages) << name;
        }
    }
}

TEST(RecoveryOwnership, BackAndHomeFromEveryPageOfCompleteRecovery) {
    FatTempDir dir;
    std::string image;
    FileSet photos;
    // A missing or failing tool skips the test instead of failing it, as the host may not have
    // them installed.
    if (!MakeReformattedCard(dir, &image, &photos)) GTEST_SKIP() << "dosfstools or mtools are missing";
    // fullScan has no effect here, since it is read on page 4 and this chain does not pass that
    // page.
    BackAndHomeFromEveryPage(image, {RECOVERY_MODE_COMPLETE, false, {2, 7, 9}});
}

TEST(RecoveryOwnership, BackAndHomeFromEveryPageOfPartitionRecovery) {
    FatTempDir dir;
    LostDiskFixture wiped;
    if (!MakeLostDisk(dir, LostTable::kWiped, &wiped, /*withNtfs=*/false)) GTEST_SKIP() << "the tools are missing";
    // The same wiped disk is taken both ways from page 4: picking a found partition goes straight
    // to 9, the full scan passes 8 first.
    BackAndHomeFromEveryPage(wiped.image, {RECOVERY_MODE_PARTITION, false, {3, 4, 9}});
    BackAndHomeFromEveryPage(wiped.image, {RECOVERY_MODE_PARTITION, true, {3, 4, 8, 9}});
    // A second directory is needed because both disks would otherwise be built under the same
    // name, lost.img.
    FatTempDir other;
    LostDiskFixture intact;
    if (!MakeLostDisk(other, LostTable::kIntact, &intact, /*withNtfs=*/false)) GTEST_SKIP() << "the tools are missing";
    // With the table intact, page 4 is not expected: the chain goes from the disk page straight to
    // 8.
    BackAndHomeFromEveryPage(intact.image, {RECOVERY_MODE_PARTITION, false, {3, 8, 9}});
}

// A stand-in for the reader of sliced images: the paths it knows open as small memory disks.
class FakeImageOpener : public IImageOpener {
public:
    std::unique_ptr<IStorageDevice> OpenSlicedImage(const std::string& indexPath) override {
        ++opened;
        // A null answer makes the page refuse the image. Otherwise the new device passes to the
        // caller, who owns it.
        if (known.count(indexPath) == 0) return nullptr;
        return std::make_unique<MemoryDevice>(2048);
    }
    bool ReadImageInfo(const std::string& indexPath, SlicedImageInfo* info) override {
        // broken.vmk gives its information but does not open, while unknown.vmk fails at both
        // calls, so the test covers a refusal at either stage.
        if (known.count(indexPath) == 0 && indexPath != "/images/broken.vmk") return false;
        info->sourceName = "Camera card";
        // A count of 0 sectors marks the destroyed image, which does open. The others report 2048,
        // the size of the device handed out above.
        info->sectorCount = indexPath == "/images/destroyed.vmk" ? 0 : 2048;
        info->heads = 240;
        return true;
    }
    std::set<std::string> known{"/images/card.vmk", "/images/second.vmk", "/images/destroyed.vmk"};
    int opened = 0;
};

// The image commands of both device pages: an image opens once, a second opening of the same
// index file is refused, an image that does not read is refused, and removal deletes its row.
TEST(RecoveryOwnership, ImageItemsOpenOnceAndGoWithTheirRow) {
    // One opener serves the wizards of both pages, so it is declared outside the loop and outlives
    // them.
    FakeImageOpener opener;
    for (int page : {PAGE_COMPLETE_RECOVERY_PARTITION, PAGE_LOST_RECOVERY_DISK}) {
        // There is no device catalog, so the rows of the page are images alone and row 0 is the
        // first image opened.
        HeadlessWizard w(nullptr, {}, &opener);
        w.Enter(0, page);
        auto open = [&](const std::string& path) {
            w.tools.m_openImagePath = path;
            if (page == PAGE_COMPLETE_RECOVERY_PARTITION) w.context->CompleteRecoveryPartition().OpenDiskImage();
            else w.context->LostRecoveryDisk().OpenDiskImage();
        };
        HeadlessDeviceView* view = w.sheet.Page(page).DeviceView();
        // The cases run in order on one page and the row counts build on each other: the first
        // opening gives 1, three refusals leave it at 1, and second.vmk makes it 2.
        struct Case {
            const char* path;
            size_t rows;
            const char* box;  // empty: none
        } cases[] = {
            {"/images/card.vmk", 1, ""},
            {"/images/card.vmk", 1, "This image file is open!"},
            {"/images/broken.vmk", 1, "This is an invalid image file, please check it!"},
            {"/images/unknown.vmk", 1, "This is an invalid image file, please check it!"},
            {"/images/second.vmk", 2, ""},
        };
        for (const Case& c : cases) {
            // Cleared before each opening, so that the boxes counted below belong to this case.
            w.prompter.Clear();
            open(c.path);
            EXPECT_EQ(view->Rows().size(), c.rows) << page << " " << c.path;
            if (*c.box == '\0') {
                EXPECT_TRUE(w.prompter.ShownBoxes().empty()) << page << " " << c.path;
            } else {
                // An ASSERT, because the next line reads element 0, which must exist.
                ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u) << page << " " << c.path;
                EXPECT_EQ(w.prompter.ShownBoxes()[0].text, c.box);
            }
        }
        EXPECT_EQ(view->Rows()[0].name, "Image File, Camera card");
        EXPECT_EQ(view->Rows()[0].kind, 4u);
        EXPECT_EQ(view->Rows()[0].sectorCount, 2048u);
        if (page == PAGE_COMPLETE_RECOVERY_PARTITION) {
            // This image opens but holds no sectors, so it gets a message of its own, and the two
            // items from before must stay as they were.
            w.prompter.Clear();
            open("/images/destroyed.vmk");
            ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
            EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "This image has been destroyed. ");
            const auto& items = w.context->CompleteRecoveryPartition().GetImageItems();
            ASSERT_EQ(items.size(), 2u);
            // The ids follow the order of successful openings: card.vmk has 0 and second.vmk has
            // 1, so the refusals in between used up no number.
            EXPECT_EQ(items[0]->imageId, 0u);
            EXPECT_EQ(items[1]->imageId, 1u);
            EXPECT_STREQ(items[0]->imagePath, "/images/card.vmk");
        } else {
            const auto& items = w.context->LostRecoveryDisk().GetImageItems();
            ASSERT_EQ(items.size(), 2u);
            // 240 comes from ReadImageInfo and differs from the common 255, so a fixed default
            // would be noticed.
            EXPECT_EQ(items[0]->heads, 240u) << "the heads of the imaged source";
            EXPECT_EQ(items[1]->imageId, 1u);
        }

        // Removal: the selected image row and its item.
        view->Select(0);
        if (page == PAGE_COMPLETE_RECOVERY_PARTITION) {
            EXPECT_EQ(w.context->CompleteRecoveryPartition().IsSelectedItemImage(), 1);
            w.context->CompleteRecoveryPartition().RemoveImageItem();
            EXPECT_EQ(w.context->CompleteRecoveryPartition().GetImageItems().size(), 1u);
        } else {
            EXPECT_EQ(w.context->LostRecoveryDisk().IsSelectedItemImage(), 1);
            w.context->LostRecoveryDisk().RemoveImageItem();
            EXPECT_EQ(w.context->LostRecoveryDisk().GetImageItems().size(), 1u);
        }
        ASSERT_EQ(view->Rows().size(), 1u);
        // The selection is dropped with the row; otherwise index 0 would now silently point at
        // second.vmk.
        EXPECT_EQ(view->GetSelectedIndex(), -1);
        // A refresh lists the image items again after the devices.
        w.Controller(page)->Activate();
        // Still one row: the refresh must neither list the remaining image twice nor bring back
        // the removed one.
        EXPECT_EQ(view->Rows().size(), 1u);
        // Back from the device page deletes the image items.
        w.sheetController.OnBack();
        if (page == PAGE_COMPLETE_RECOVERY_PARTITION)
            EXPECT_TRUE(w.context->CompleteRecoveryPartition().GetImageItems().empty());
        else
            EXPECT_TRUE(w.context->LostRecoveryDisk().GetImageItems().empty());
    }
    // Without a reader, every image is refused.
    HeadlessWizard w;
    w.Enter(0, 2);
    w.tools.m_openImagePath = "/images/card.vmk";
    w.context->CompleteRecoveryPartition().OpenDiskImage();
    ASSERT_EQ(w.prompter.ShownBoxes().size(), 1u);
    EXPECT_EQ(w.prompter.ShownBoxes()[0].text, "This is an invalid image file, please check it!");
}

// The stored layouts, field by field, for each kind; texts are cut inside their fields.
TEST(RecoveryOwnership, StoredRecordLayouts) {
    MemoryDevice device(16);
    DiskDeviceRecord disk;
    disk.kind = kDiskRecordDisk;
    disk.device = &device;
    disk.heads = 240;
    disk.usb = 1;
    // Fills the whole field, so the writer has to cut the text to make room for a terminator.
    std::memset(disk.rowName, 'N', sizeof disk.rowName);  // no terminator
    u8 bytes[kDiskDeviceRecordSize];
    WriteDiskDeviceRecord(disk, bytes);
    EXPECT_EQ(LoadLE32(bytes + 0), 0u);
    // The device is stored as a mark, 1 or 0 for whether there is one, not as a pointer.
    EXPECT_EQ(LoadLE32(bytes + 4), 1u);
    EXPECT_EQ(LoadLE32(bytes + 8), 240u);
    EXPECT_EQ(LoadLE32(bytes + 12), 1u);
    EXPECT_EQ(LoadLE32(bytes + 16), 1u);
    EXPECT_EQ(bytes[20], 'N');
    // The name field starts at 20 and ends at 547. 527 letters fill 20..546 and the last byte is
    // the terminator, which gives the string length checked below.
    EXPECT_EQ(bytes[20 + 526], 'N');
    EXPECT_EQ(bytes[547], 0);
    bool present = false;
    DiskDeviceRecord back = ReadDiskDeviceRecord(bytes, &present);
    EXPECT_TRUE(present);
    // A pointer cannot come back from stored bytes, so the reader reports the device through
    // present and leaves the field null for the caller to fill.
    EXPECT_EQ(back.device, nullptr);
    EXPECT_EQ(back.heads, 240u);
    EXPECT_EQ(back.usb, 1u);
    EXPECT_EQ(std::strlen(back.rowName), 527u);

    DiskDeviceRecord image;
    image.kind = kDiskRecordImage;
    image.heads = 255;
    image.imageId = 7;
    SetRecordText(image.caption, "Card of the camera");
    // Needs more than 32 bits, so a count cut to a 32-bit field would show.
    image.imageSectors = 0x123456789ULL;
    SetRecordText(image.imagePath, "/images/card.vmk");
    // The buffer still holds the disk record with its long run of letters, so the text checks also
    // prove that the writer ends its strings over old content.
    WriteDiskDeviceRecord(image, bytes);
    EXPECT_EQ(LoadLE32(bytes + 4), 0u);
    EXPECT_EQ(LoadLE32(bytes + 12), 7u);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 16), "Card of the camera");
    EXPECT_EQ(LoadLE64(bytes + 276), 0x123456789ULL);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 284), "/images/card.vmk");
    back = ReadDiskDeviceRecord(bytes);
    EXPECT_EQ(back.kind, kDiskRecordImage);
    EXPECT_EQ(back.imageId, 7u);
    EXPECT_STREQ(back.caption, "Card of the camera");
    EXPECT_EQ(back.imageSectors, 0x123456789ULL);
    EXPECT_STREQ(back.imagePath, "/images/card.vmk");

    // The partition record has no heads field, so what follows lies four bytes lower than in the
    // disk record: the id at 8 instead of 12, the caption at 12 instead of 16, the sectors at 272
    // and the path at 280.
    PartitionDeviceRecord item;
    item.kind = kRecordImage;
    item.device = &device;
    item.imageId = 3;
    SetRecordText(item.caption, "C : PHOTOS  (FAT32)");
    item.imageSectors = 81920;
    SetRecordText(item.imagePath, "/images/photos.vmk");
    u8 record[kPartitionDeviceRecordSize];
    WritePartitionDeviceRecord(item, record);
    EXPECT_EQ(LoadLE32(record + 0), 1u);
    EXPECT_EQ(LoadLE32(record + 4), 1u);
    EXPECT_EQ(LoadLE32(record + 8), 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 12), "C : PHOTOS  (FAT32)");
    EXPECT_EQ(LoadLE64(record + 272), 81920u);
    EXPECT_STREQ(reinterpret_cast<const char*>(record + 280), "/images/photos.vmk");
    PartitionDeviceRecord itemBack = ReadPartitionDeviceRecord(record);
    EXPECT_EQ(itemBack.kind, kRecordImage);
    EXPECT_EQ(itemBack.imageId, 3u);
    EXPECT_STREQ(itemBack.caption, "C : PHOTOS  (FAT32)");
    EXPECT_EQ(itemBack.imageSectors, 81920u);
    EXPECT_STREQ(itemBack.imagePath, "/images/photos.vmk");
}

TEST(RecoveryOwnership, LogTablesOfCandidatesAndLostPartitions) {
    CSearchedNTFSPartitionInfo ntfs;
    ntfs.m_dwFileSystemType = FS_NTFS;
    ntfs.m_dSuggestion = 1.0;
    ntfs.m_u64MFiles = 12;
    ntfs.m_u64MFolders = 3;
    ntfs.m_u64StartSect = 96390;
    ntfs.m_u64DtAreaSect = 96390;
    ntfs.m_bClstSize = 8;
    ntfs.m_dwTotalSect = 32129;
    // Type 9 stands for a file system the log has no name for, which must print as UNKNOWN rather
    // than fail.
    CSearchedPartitionInfo odd;
    odd.m_dwFileSystemType = 9;
    StartLogCapture();
    LogSearchedPartitionList({&ntfs, &odd});
    LogSearchedPartitionList({});
    std::vector<std::string> lines = StopLogCapture();
    // Title, rule, header, two rows and closing rule make six lines; the empty list adds one
    // message without any table.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Searched partition list:");
    EXPECT_EQ(lines[1], std::string(96, '-'));
    EXPECT_EQ(lines[2], " NO.       FS  Suggestion  MFiles  MFolders     StartSect    DtAreaSect  ClstSize     TotalSect");
    EXPECT_EQ(lines[3], "   0     NTFS        1.00      12         3         96390         96390         8         32129");
    // Compared up to the file system name only, because the test sets no other field of this
    // candidate.
    EXPECT_EQ(lines[4].substr(0, 13), "   1  UNKNOWN");
    EXPECT_EQ(lines[5], std::string(96, '-'));
    EXPECT_EQ(lines[6], "Did not find any possible partition.");

    LostPartitionRecord fat;
    fat.firstSector = 63;
    fat.sectorCount = 80256;
    fat.fileSystemType = FS_FAT32;
    StartLogCapture();
    LogLostPartitionList({&fat});
    LogLostPartitionList({});
    lines = StopLogCapture();
    // One row fewer than above: title, rule, header, row, closing rule and the message for the
    // empty list.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Lost partition list:");
    EXPECT_EQ(lines[1], std::string(45, '-'));
    EXPECT_EQ(lines[3], "   0    FAT32            63         80256");
    EXPECT_EQ(lines[5], "Did not find any lost partition.");

    DiskDeviceRecord disk;
    SetRecordText(disk.rowName, "ACME  Card Reader  USB");
    DiskDeviceRecord image;
    image.kind = kDiskRecordImage;
    SetRecordText(image.caption, "Card");
    SetRecordText(image.imagePath, "/images/card.vmk");
    StartLogCapture();
    LogDiskDevice(&disk, "Quick searching");
    // The same record is logged again with the flag set, so the word "usb" is the sole difference
    // between the first two lines.
    disk.usb = 1;
    LogDiskDevice(&disk, "Quick searching");
    LogDiskDevice(&image, "Intelligent searching");
    lines = StopLogCapture();
    EXPECT_EQ(lines, (std::vector<std::string>{"Quick searching disk device - ACME  Card Reader  USB",
                                               "Quick searching usb disk device - ACME  Card Reader  USB",
                                               "Intelligent searching image file - Card at /images/card.vmk"}));
    // A vendor text in parentheses is left out of the row name.
    EXPECT_EQ(DiskRowNameFromIdentity("(Standard disk drives)", "Card Reader", "USB"), "Card Reader  USB");
    // The parts are joined by two spaces, and an empty vendor must not leave a gap in front.
    EXPECT_EQ(DiskRowNameFromIdentity("", "Card Reader", "USB"), "Card Reader  USB");
    EXPECT_EQ(DiskRowNameFromIdentity("ACME", "Card Reader", "USB"), "ACME  Card Reader  USB");
}

// The chooser's rows: the Medium threshold, the best candidate alone at limit 1, up to the
// limit checked in advance, 100 rows per family with the numbering going on.
TEST(RecoveryOwnership, ChooserRowsOfTheFoundFileSystemsPages) {
    // Owns the candidates, while the lists below hold plain pointers. Each one is allocated
    // separately, so the pointers stay valid as this vector grows.
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    auto make = [&](u32 type, double rank, u32 chosen) {
        // The object must match its family, as an NTFS candidate has a class of its own. The cast
        // gives both branches of the conditional one type.
        owned.push_back(type == FS_NTFS ? std::make_unique<CSearchedNTFSPartitionInfo>()
                                        : std::unique_ptr<CSearchedPartitionInfo>(std::make_unique<CFATSearchedPartitionInfo>()));
        CSearchedPartitionInfo* c = owned.back().get();
        c->m_dwFileSystemType = type;
        c->m_dSuggestion = rank;
        c->m_dwChosen = chosen;
        c->m_u64StartSect = 63;
        c->SetTotalSectors(1000);
        c->m_dwTotalSect = 1000;
        return c;
    };
    std::vector<CSearchedPartitionInfo*> three = {make(FS_FAT32, 0.995, 1), make(FS_FAT16, 0.7, 1), make(FS_FAT12, 0.3, 1)};
    EXPECT_DOUBLE_EQ(ComputeMediumThreshold(three), 0.5);
    // The pair 0.995 and 0.99 brackets the lower bound of High, which lies above 0.99; the
    // threshold of 0.5 then parts Medium from Low.
    EXPECT_STREQ(FormatSuggestion(0.995, 0.5), "High");
    EXPECT_STREQ(FormatSuggestion(0.99, 0.5), "Medium");
    EXPECT_STREQ(FormatSuggestion(0.3, 0.5), "Low");
    auto rows = BuildFoundPartitionRows(4, three);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].checked && rows[1].checked && rows[2].checked);
    EXPECT_EQ(rows[0].firstSector, 63u);
    // The last sector is inclusive: 63 + 1000 - 1 = 1062.
    EXPECT_EQ(rows[0].lastSector, 1062u);
    rows = BuildFoundPartitionRows(1, three);
    EXPECT_TRUE(rows[0].checked);
    EXPECT_FALSE(rows[1].checked || rows[2].checked);
    // The rows are not the only result: candidates over the limit also lose their chosen mark, so
    // building rows changes the list passed in. That is why the limit of 4 is tried before the
    // limit of 1.
    EXPECT_EQ(three[1]->m_dwChosen, 0u);

    std::vector<CSearchedPartitionInfo*> many;
    // 150 candidates of one family against 100 rows per family: the last 50 get no row, and the
    // single NTFS candidate still gets one, which makes 101.
    for (int i = 0; i < 150; ++i) many.push_back(make(FS_FAT32, 0.5, 1));
    many.push_back(make(FS_NTFS, 0.4, 0));
    rows = BuildFoundPartitionRows(4, many);
    ASSERT_EQ(rows.size(), 101u);
    EXPECT_EQ(rows[99].name, "Partition 100 FAT32");
    // The number is the place in the whole list, not the row: the NTFS candidate is the 151st
    // although it stands in row 101.
    EXPECT_EQ(rows[100].name, "Partition 151 NTFS");
    int checked = 0;
    for (const auto& r : rows) checked += r.checked ? 1 : 0;
    // All 150 FAT32 candidates arrive chosen, so the limit of 4 is what stops the checks.
    EXPECT_EQ(checked, 4);
    EXPECT_TRUE(rows[100].options.empty()) << "an NTFS candidate without a known $MFT has no option";
}

}  // namespace
