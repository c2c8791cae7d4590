// The browser over a real FAT32 volume, made by mkfs.vfat and mtools and holding pictures that
// ImageMagick wrote: the folder tree shows folders only, the list shows the files, and the
// thumbnails are read from the volume through the recovery writer. A picture too large to extract
// for a thumbnail, and one whose header claims 60000 x 60000 pixels, get no image and harm nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <thread>

#include "app/controllers/QuickTreeEntries.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "storage/FileSystemType.h"
#include "storage/ImageFileDevice.h"
#include "tests/support/FatTestImage.h"
#include "tests/support/ScratchFolder.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/ThumbnailLoader.h"
#include "ui/controls/ThumbnailView.h"

namespace {

bool Convert(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv);
}

bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 20000 && !condition(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// The start-of-frame marker of a baseline JPEG (FF C0): its height and width fields are set to
// 60000, so the picture claims 3.6 billion pixels.
bool ClaimHugeSize(std::vector<u8>& jpeg) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = 0xEA, jpeg[i + 6] = 0x60;  // height 60000
            jpeg[i + 7] = 0xEA, jpeg[i + 8] = 0x60;  // width 60000
            return true;
        }
    }
    return false;
}

TEST(ThumbnailsFromFat32, PicturesOfEveryFormatComeFromTheVolume) {
    if (!HaveTools({"mkfs.vfat", "mmd", "mcopy", "convert"})) GTEST_SKIP() << "dosfstools, mtools or ImageMagick missing";
    FatTempDir dir;
    const std::map<std::string, std::vector<std::string>> pictures = {
        {"red.jpg", {"-size", "160x120", "xc:red"}},
        {"blue.png", {"-size", "40x40", "xc:blue"}},
        {"green.gif", {"-size", "120x60", "xc:lime"}},
        {"white.bmp", {"-size", "60x40", "xc:white"}},
        {"black.tif", {"-size", "100x200", "xc:black"}},
        // Noise does not compress: a JPEG of more than 5 MiB, which no thumbnail extracts.
        {"big.jpg", {"-size", "2600x2000", "xc:", "+noise", "Random", "-quality", "100"}},
        {"huge.jpg", {"-size", "64x64", "xc:gray"}},
    };
    for (const auto& [name, args] : pictures) {
        std::vector<std::string> a = args;
        a.push_back(dir.File(name));
        ASSERT_TRUE(Convert(a)) << name;
    }
    std::vector<u8> huge = ReadWholeFile(dir.File("huge.jpg"));
    ASSERT_TRUE(ClaimHugeSize(huge));
    WriteWholeFile(dir.File("huge.jpg"), huge);
    ASSERT_GT(ReadWholeFile(dir.File("big.jpg")).size(), 5u * 1024 * 1024);

    const std::string image = dir.File("fat32.img");
    ASSERT_TRUE(RunTool({"mkfs.vfat", "--invariant", "-F", "32", "-n", "CARD", "-C", image, "65536"}));
    ASSERT_TRUE(RunTool({"mmd", "-i", image, "::/DCIM", "::/DCIM/SUB"}));
    for (const auto& [name, args] : pictures)
        ASSERT_TRUE(RunTool({"mcopy", "-i", image, dir.File(name), "::/DCIM/" + name})) << name;
    ASSERT_TRUE(RunTool({"mcopy", "-i", image, dir.File("blue.png"), "::/DCIM/SUB/inner.png"}));

    CImageFileDevice device(image.c_str());
    ASSERT_TRUE(device.IsOpen());
    FileTree root{RunFatQuickBuild(nullptr, &device, FS_FAT32, 1, {})};
    ASSERT_NE(root, nullptr);
    root->RecomputeStatistics();

    CFileSelectCtrlContainer frame;
    frame.resize(900, 500);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CFileTreeCtrl* tree = frame.TreePane();
    CFileListCtrl* list = frame.ListPane();
    list->m_pRoot = root.get();
    list->SetSourceDevice(&device);
    tree->SetRootNode(root.get());

    // Only folders in the tree, the subfolder among them.
    FolderTreeModel* model = tree->Model();
    QModelIndex dcim;
    std::vector<QModelIndex> pending{QModelIndex()};
    int folders = 0;
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex child = model->index(r, 0, parent);
            CFileNode* node = model->NodeAt(child);
            ASSERT_TRUE(IsDirectoryNode(node)) << child.data().toString().toStdString();
            ++folders;
            if (child.data().toString() == "DCIM") dcim = child;
            pending.push_back(child);
        }
    }
    ASSERT_TRUE(dcim.isValid());
    EXPECT_GE(folders, 2);

    tree->Tree()->SelectNodeItem(model->NodeAt(dcim));
    QCoreApplication::processEvents();
    ASSERT_EQ(list->Items().size(), pictures.size()) << "the files of DCIM, its subfolder not among them";
    list->SortByColumn(kColName);
    list->ShowThumbnails();
    list->ThumbnailView()->viewport()->repaint();  // the paint asks for the visible items
    ASSERT_TRUE(WaitUntil([&] { return list->Loader()->EntryCount() == static_cast<int>(pictures.size()); }));

    const std::map<std::string, QSize> sizes = {{"red.jpg", {80, 60}},  {"blue.png", {40, 40}},
                                                {"green.gif", {80, 40}}, {"white.bmp", {60, 40}},
                                                {"black.tif", {40, 80}}};
    for (size_t i = 0; i < list->Items().size(); ++i) {
        // Short names come back as the volume stores them, in capitals.
        const std::string name = QString::fromUtf8(list->Items()[i]->m_pProperties->GetName()).toLower().toStdString();
        SCOPED_TRACE(name);
        QImage thumb;
        const ThumbnailLoader::Lookup found = list->Loader()->Find(static_cast<int>(i), &thumb);
        const auto size = sizes.find(name);
        if (size == sizes.end()) {
            EXPECT_EQ(found, ThumbnailLoader::Lookup::NoImage);  // big.jpg and huge.jpg
            continue;
        }
        ASSERT_EQ(found, ThumbnailLoader::Lookup::Image);
        EXPECT_EQ(thumb.size(), size->second);
        if (name == "red.jpg") {
            EXPECT_GT(thumb.pixelColor(40, 30).red(), 200);
            EXPECT_LT(thumb.pixelColor(40, 30).green(), 60);
        }
    }
    list->Reset();
    tree->SetRootNode(nullptr);
}

}  // namespace
