// The found-file-systems pages with candidates like those a complete scan finds, rendered into
// build/screens/found-file-systems-complete.png (page 7) and found-file-systems-partition.png
// (page 8).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "app/ChildView.h"
#include "app/ScanPartitionDeviceSelectPage.h"
#include "app/WizardSheet.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/Headless.h"
#include "filesystems/SearchedPartitionInfo.h"

namespace {

// Feeds hand-made scan candidates to two pages of the wizard sheet and saves a picture of the
// whole view for each. Candidates builds the lists, and the test shows a page, gives its chooser a
// source and a list, checks the row and check counts, grabs the view and removes the rows again.
// The choosers receive raw pointers, so the Candidates objects have to live until the loop is
// done. Pictures go to the folder in SV_SCREENS_DIR, or to a default beside the program's own
// folder when that is unset or empty.
QString ScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

// Keeps each candidate alive in owned while list holds the same pointers in the same order, in the
// form FillPartitionRows takes.
struct Candidates {
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    std::vector<CSearchedPartitionInfo*> list;
    void Fat(u32 type, u64 start, u64 sectors, double rank, u32 chosen, u32 flags, u64 files, u64 folders) {
        auto c = std::make_unique<CFATSearchedPartitionInfo>();
        c->m_dwFileSystemType = type;
        c->m_u64StartSect = start;
        c->SetTotalSectors(sectors);
        c->m_dSuggestion = rank;
        c->m_dwChosen = chosen;
        c->m_dwEvidenceFlags = flags;
        c->m_u64MFiles = files;
        c->m_u64MFolders = folders;
        // The raw pointer has to be taken before the move, because c is empty afterwards. Growth
        // of owned moves only the smart pointers, so the address stays good.
        list.push_back(c.get());
        owned.push_back(std::move(c));
    }
    void Ntfs(u64 start, u64 sectors, double rank, u32 chosen, bool mftKnown, u64 files, u64 folders) {
        auto c = std::make_unique<CSearchedNTFSPartitionInfo>();
        c->m_dwFileSystemType = FS_NTFS;
        c->m_u64DtAreaSect = start;
        c->SetTotalSectors(sectors);
        c->m_dSuggestion = rank;
        c->m_dwChosen = chosen;
        // A start of 2048 puts the MFT at sector 10240. When mftKnown is false the field keeps its
        // constructed value.
        if (mftKnown) c->m_u64MFTSector = start + 8192;
        c->m_u64MFiles = files;
        c->m_u64MFolders = folders;
        list.push_back(c.get());
        owned.push_back(std::move(c));
    }
};

TEST(FoundFileSystemsScreens, CompleteAndPartitionPages) {
    ScriptedPrompter prompter;
    HeadlessProgressFactory progress;
    HeadlessToolDialogs tools;
    ImageDiskCatalog catalog({});
    CChildView view;
    // The view is handed the addresses of these locals, which are declared before it and so are
    // destroyed after it.
    view.UseServices({&prompter, &progress, &tools, &catalog});
    view.resize(760, 496);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    CWizardSheet* sheet = view.Sheet();

    Candidates complete;
    complete.Fat(FS_FAT32, 2048, 15521792, 0.998, 1, 0x40 | 0x80 | 0x100, 1843, 112);
    // Overlaps the first candidate: 2080 + 15521760 and 2048 + 15521792 both end at 15523840, the
    // sector count given for the source below.
    complete.Fat(FS_FAT32, 2080, 15521760, 0.62, 2, 0x100 | 0x200, 311, 20);
    complete.Fat(FS_FAT16, 409600, 204800, 0.31, 0, 0x40 | 0x80, 12, 2);
    Candidates partition;
    // These four lie end to end: 2048 + 209715200 = 209717248, where the next one starts, and so
    // on up to 314574848.
    partition.Ntfs(2048, 209715200, 0.999, 1, true, 40211, 3022);
    partition.Fat(FS_FAT32, 209717248, 62914560, 0.995, 1, 0x40 | 0x80 | 0x100 | 0x200, 5120, 301);
    partition.Ntfs(272631808, 41943040, 0.55, 2, false, 88, 5);
    partition.Fat(FS_FAT16, 314574848, 1048576, 0.2, 0, 0x40, 3, 1);

    const struct {
        int page;
        u32 kind;
        const char* source;
        u64 sectors;
        Candidates* candidates;
        int limit;
        const char* file;
    } screens[] = {
        {PAGE_COMPLETE_RECOVERY_SCAN_PARTITION, 3, "/dev/sdb1 : CAMERA  (FAT32)", 15523840, &complete, 1,
         "found-file-systems-complete"},
        {PAGE_LOST_RECOVERY_SCAN_PARTITION, 0, "Samsung SSD 980  NVMe", 1000215216, &partition, 4,
         "found-file-systems-partition"},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.file);
        IPartitionChooser* chooser = sheet->Page(s.page)->GetPartitionChooser();
        ASSERT_NE(chooser, nullptr);
        sheet->ShowPage(s.page);
        QCoreApplication::processEvents();
        chooser->SetSource(s.kind, s.source, s.sectors);
        chooser->FillPartitionRows(s.limit, s.candidates->list);
        // The limit does not cap the rows: the first page passes 1 with three candidates and still
        // expects three rows.
        EXPECT_EQ(chooser->GetRowCount(), static_cast<int>(s.candidates->list.size()));
        EXPECT_GE(chooser->GetCheckedCount(), 1);
        QCoreApplication::processEvents();
        const QPixmap screen = view.grab();
        EXPECT_EQ(screen.size(), QSize(760, 496));
        EXPECT_TRUE(screen.save(ScreensFolder() + QStringLiteral("/%1.png").arg(QString::fromLatin1(s.file)), "PNG"));
        chooser->DeleteAllPartitions();
    }
}

}  // namespace
