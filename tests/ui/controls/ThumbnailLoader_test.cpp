// The thumbnail loader: pictures made by ImageMagick, extraction that blocks like a slow device
// read, Reset and destruction while busy, and the bound on kept images.
#include <gtest/gtest.h>

#include <QImageReader>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/RecoveryWriter.h"
#include "tests/support/FatTestImage.h"
#include "tests/support/ScratchFolder.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/ThumbnailView.h"
#include "ui/controls/ThumbnailLoader.h"

namespace {

// The position of a node in items is the index the loader knows it by, so tests queue and look up
// by the order of Add. Declare it before the loader: locals go in reverse order, so the loader
// ends while the nodes and the source map its extractor reads still exist.
struct Files {
    FileTree root{CreateFileSystemNode()};
    std::vector<CFileNode*> items;
    std::map<CFileNode*, std::string> source;  // node -> fixture file holding its bytes

    // The size is only what the properties claim and need not match the fixture, which lets a
    // small picture pose as a huge or damaged file.
    CFileNode* Add(const std::string& fixture, u64 size, u16 attributes = 0) {
        CFileNode* node = CreateFileNode();
        CMyFileProperties* p = CreateMyFileProperties();
        p->SetName("f");
        p->m_u64Size = size;
        p->m_wAttributes = attributes;
        p->m_dwValidFields = 0xFF;
        node->m_pProperties = p;
        AttachChildNode(root.get(), node);
        items.push_back(node);
        source[node] = fixture;
        return node;
    }
};

// The shell splits args at blanks, so a path in it must hold no blanks or shell characters. The
// answer is true only when the command exits with 0.
bool Convert(const std::string& args) {
    return std::system(("convert " + args + " 2>/dev/null").c_str()) == 0;
}

// Copies the fixture of a node to the path, like the writer does from the device.
ThumbnailLoader::Extractor CopyExtractor(Files& files, std::atomic<int>* calls = nullptr) {
    // The files are captured by reference and calls by pointer, so both must outlive the loader.
    // The counter is atomic because the loader runs the extractor on a thread of its own.
    return [&files, calls](CFileNode* node, const std::string& path, IFileRecoverCallback* callback) {
        if (calls != nullptr) ++*calls;
        // An answer of -1 from the callback means stop; it is asked before anything is written.
        if (callback->Poll() == -1) return false;
        const std::vector<u8> bytes = ReadWholeFile(files.source[node]);
        WriteWholeFile(path, bytes);
        return true;
    };
}

// Gives up after 20,000 rounds of at least 1 ms, so no sooner than 20 seconds. Events are
// processed in each round because the test thread runs no event loop of its own, and the condition
// is tested once more at the end so that a late success counts.
bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 20000 && !condition(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

TEST(ThumbnailLoader, PicturesOfEveryFormatAndNoImageForTheRest) {
    ScratchFolder scratch;
    ASSERT_TRUE(Convert("-size 1600x1200 gradient:red-blue " + scratch.File("a.jpg")));
    ASSERT_TRUE(Convert("-size 60x40 xc:green " + scratch.File("b.png")));
    ASSERT_TRUE(Convert("-size 1x1000 xc:white " + scratch.File("c.gif")));
    ASSERT_TRUE(Convert("-size 300x100 xc:yellow " + scratch.File("d.bmp")));
    ASSERT_TRUE(Convert("-size 100x300 xc:gray " + scratch.File("e.tif")));
    WriteWholeFile(scratch.File("text"), std::vector<u8>(100, 'x'));
    // A JPEG whose header claims 60000 x 60000 pixels, cut off after the header.
    ASSERT_TRUE(Convert("-size 16x16 xc:red " + scratch.File("small.jpg")));
    std::vector<u8> huge = ReadWholeFile(scratch.File("small.jpg"));
    // After the two marker bytes come two of length and one of precision, so the height lies at i
    // + 5 and the width at i + 7, high byte first: 0xEA60 is 60000.
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
            break;
        }
    huge.resize(huge.size() / 2);
    WriteWholeFile(scratch.File("huge.jpg"), huge);

    Files files;
    // The expected sizes fit a box of 80 x 80 with the proportions kept and fractions dropped:
    // 300x100 gives 80 x 26.67, so 26. A side never falls below 1 (1x1000 gives 1x80), and a
    // picture already inside the box, like 60x40, is not enlarged.
    const struct {
        const char* name;
        QSize expected;
    } pictures[] = {{"a.jpg", {80, 60}}, {"b.png", {60, 40}}, {"c.gif", {1, 80}}, {"d.bmp", {80, 26}}, {"e.tif", {26, 80}}};
    // Indices 0 to 4 follow the pictures array, which the checks below rely on; the five files
    // that get no image take 5 to 9.
    for (const auto& p : pictures) files.Add(scratch.File(p.name), 1000);
    files.Add(scratch.File("text"), 100);
    files.Add(scratch.File("huge.jpg"), huge.size());
    files.Add(scratch.File("a.jpg"), 6 * 1024 * 1024);          // too large to extract
    files.Add(scratch.File("a.jpg"), 1000, 0x40);                // encrypted
    // Only the top bit is set, so the size is negative when read as a signed 64-bit number.
    files.Add(scratch.File("a.jpg"), 0x8000000000000000ull);     // a damaged size

    std::atomic<int> calls{0};
    ThumbnailLoader loader(CopyExtractor(files, &calls));
    QSignalSpy ready(&loader, &ThumbnailLoader::thumbnailReady);
    // Both ends of the range are included, hence the size minus one.
    loader.Queue(0, static_cast<int>(files.items.size()) - 1, files.items);
    // Entries count images and no-image marks alike, so ten entries mean that each file has its
    // result.
    ASSERT_TRUE(WaitUntil([&] { return loader.EntryCount() == static_cast<int>(files.items.size()); }));
    // TIFF needs the image-formats plugins (scripts/setup.sh installs them); without them the TIFF
    // file is one that cannot be decoded.
    const bool tiff = QImageReader::supportedImageFormats().contains("tiff");
    for (int i = 0; i < 5; ++i) {
        QImage image;
        if (i == 4 && !tiff) {
            EXPECT_EQ(loader.Find(i, &image), ThumbnailLoader::Lookup::NoImage);
            continue;
        }
        ASSERT_EQ(loader.Find(i, &image), ThumbnailLoader::Lookup::Image) << pictures[i].name;
        EXPECT_EQ(image.size(), pictures[i].expected) << pictures[i].name;
    }
    for (int i = 5; i < 10; ++i) EXPECT_EQ(loader.Find(i, nullptr), ThumbnailLoader::Lookup::NoImage) << i;
    // Five pictures, the text and the huge JPEG make 7; the last two are extracted and fail only
    // at decoding.
    EXPECT_EQ(calls.load(), 7) << "the large, encrypted and damaged-size files are never extracted";
    // The signal comes for no-image results too, ten in all. It gets its own wait, since an entry
    // can be visible before its signal has been counted.
    EXPECT_TRUE(WaitUntil([&] { return ready.count() == 10; }));
    EXPECT_TRUE(loader.WaitingRequests().empty());
}

// An extraction that stops inside a "device read" until the test lets it go.
struct Gate {
    // Guards the flags and answerAfter, which the loader's thread and the test's threads share.
    // One condition variable serves both entered and open, so each change wakes all waiters and
    // each waiter tests its own flag.
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
    bool ended = false;
    int answerAfter = 0;
    // Reports the arrival first, then blocks. Since open is never cleared, an Open that comes
    // early is not lost, and a later extraction would pass straight through.
    void Enter() {
        std::unique_lock<std::mutex> l(lock);
        entered = true;
        changed.notify_all();
        changed.wait(l, [&] { return open; });
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> l(lock);
        open = true;
        changed.notify_all();
    }
};

// The first of five items is held inside its extraction while another thread calls Reset. Once the
// gate opens, the extraction must be told to stop, Reset may return only after it has ended, and
// the four items still queued must not run.
TEST(ThumbnailLoader, ResetWaitsForTheReadInFlightAndNoReadFollows) {
    Files files;
    for (int i = 0; i < 5; ++i) files.Add("", 100);
    Gate gate;
    std::atomic<int> readsAfterGate{0};
    ThumbnailLoader loader([&](CFileNode*, const std::string&, IFileRecoverCallback* callback) {
        gate.Enter();  // the blocking device read
        {
            // The inner block releases the lock before it is taken again below; a std::mutex must
            // not be locked twice by the same thread.
            std::lock_guard<std::mutex> l(gate.lock);
            gate.answerAfter = callback->AddBytes(512);
        }
        if (gate.answerAfter != -1) ++readsAfterGate;  // would read the next run
        std::lock_guard<std::mutex> l(gate.lock);
        gate.ended = true;
        return false;
    });
    loader.Queue(0, 4, files.items);
    gate.WaitEntered();
    bool endedWhenResetReturned = false;
    // Reset blocks until the extraction ends, and that needs the gate opened by the test thread,
    // so calling it there would deadlock.
    std::thread resetter([&] {
        loader.Reset();
        std::lock_guard<std::mutex> l(gate.lock);
        endedWhenResetReturned = gate.ended;
    });
    // Gives Reset time to ask for the stop before the gate opens; otherwise AddBytes could still
    // answer that the read may go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.Open();
    resetter.join();
    EXPECT_TRUE(endedWhenResetReturned) << "Reset returned while the loader held an old node";
    EXPECT_EQ(gate.answerAfter, -1);
    EXPECT_EQ(readsAfterGate.load(), 0);
    EXPECT_EQ(loader.EntryCount(), 0) << "nothing of the old items is stored";
    EXPECT_TRUE(loader.WaitingRequests().empty());
}

// The extractor loops until Poll answers -1, so the inner scope can be left only if the destructor
// asks for the stop. The flags live outside that scope because the extractor writes to them until
// the destructor has finished, and stopped being set right afterwards shows that it waited.
TEST(ThumbnailLoader, DestroyingABusyLoaderStopsItAtItsNextStep) {
    Files files;
    files.Add("", 100);
    std::atomic<bool> stopped{false};
    std::atomic<bool> started{false};
    {
        ThumbnailLoader loader([&](CFileNode*, const std::string&, IFileRecoverCallback* callback) {
            started = true;
            while (callback->Poll() != -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a long file
            stopped = true;
            return false;
        });
        loader.Queue(0, 0, files.items);
        ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    }
    EXPECT_TRUE(stopped.load());
}

TEST(ThumbnailLoader, KeptImagesAreBoundedAndNoImageMarksStay) {
    ScratchFolder scratch;
    ASSERT_TRUE(Convert("-size 4x4 xc:blue " + scratch.File("p.png")));
    WriteWholeFile(scratch.File("t"), std::vector<u8>(10, 'x'));
    Files files;
    const int count = kMaxThumbnailImages + 100;
    // Every tenth item, from 0 on, is text and gets a mark; the others get an image. That is why
    // item 0 stands for the marks and item 1 for the oldest image at the end.
    for (int i = 0; i < count; ++i) files.Add(scratch.File(i % 10 == 0 ? "t" : "p.png"), 100);
    ThumbnailLoader loader(CopyExtractor(files));
    // Each batch is finished before the next is queued, so images arrive in rising order and item
    // 1 is the first to be dropped. The last range may reach past the items; only the lookup is
    // clamped to count - 1.
    for (int first = 0; first < count; first += 20) {
        loader.Queue(first, first + 19, files.items);
        ASSERT_TRUE(WaitUntil([&] { return loader.WaitingRequests().empty() && loader.Find(std::min(first + 19, count - 1), nullptr) != ThumbnailLoader::Lookup::None; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return loader.ImageCount() == kMaxThumbnailImages; }));
    EXPECT_EQ(loader.Find(0, nullptr), ThumbnailLoader::Lookup::NoImage) << "the marks stay";
    EXPECT_EQ(loader.Find(1, nullptr), ThumbnailLoader::Lookup::None) << "the oldest image went";
    EXPECT_EQ(loader.Find(count - 1, nullptr), ThumbnailLoader::Lookup::Image);
    loader.Reset();
    EXPECT_EQ(loader.EntryCount(), 0);
}

// A failed extraction must still leave a no-image mark, otherwise the wait for one entry would
// never be met.
TEST(ThumbnailLoader, ReadsTheDeviceThroughTheWriterWhenNoDeviceIsSetNothingIsMade) {
    Files files;
    files.Add("", 100);
    ThumbnailLoader loader;  // the writer, and no device
    loader.Queue(0, 0, files.items);
    ASSERT_TRUE(WaitUntil([&] { return loader.EntryCount() == 1; }));
    EXPECT_EQ(loader.Find(0, nullptr), ThumbnailLoader::Lookup::NoImage);
}

}  // namespace

namespace {

// Files laid out on a memory device, one cluster of 512 bytes each run, read by the writer.
struct DeviceTree {
    FileTree root{CreateFileSystemNode()};
    CFileNode* folder = nullptr;
    std::vector<u8> bytes;
    u64 nextCluster = 0;

    DeviceTree() {
        // With this geometry cluster n starts at byte n * 512, the place where File puts the
        // content.
        root->SetVolumeGeometry(0, 1);
        root->SetFileSystemType(FS_NTFS);
        auto* p = CreateMyFileProperties();
        p->SetName("Root");
        p->m_wAttributes = 0x10;
        p->m_dwValidFields = 0xFF;
        root->m_pProperties = p;
        folder = CreateFileNode();
        auto* f = CreateNTFSFileProperties();
        f->SetName("pics", 4);
        f->m_wAttributes = 0x10;
        folder->m_pProperties = f;
        AttachChildNode(root.get(), folder);
    }
    CFileNode* File(const std::string& name, const std::vector<u8>& content) {
        // Rounds up to whole clusters: 700 bytes give 1211 / 512 = 2, and the 324 bytes left in
        // the second stay zero. The exact length is kept in m_u64Size.
        const u64 clusters = (content.size() + 511) / 512;
        bytes.resize((nextCluster + clusters) * 512, 0);
        std::copy(content.begin(), content.end(), bytes.begin() + static_cast<std::ptrdiff_t>(nextCluster * 512));
        auto* p = CreateNTFSFileProperties();
        p->SetName(name.c_str(), name.size());
        p->m_u64Size = content.size();
        CNoneResidentNTFSDataRunList list;
        // One unbroken run, given as first cluster and cluster count; nextCluster moves on
        // afterwards, so no two files share a cluster.
        list.AppendRun(DataRun{static_cast<i64>(nextCluster), static_cast<i64>(clusters)});
        p->m_pPackedRuns.reset(CreatePackedDataRuns(&list));
        nextCluster += clusters;
        CFileNode* node = CreateFileNode();
        node->m_pProperties = p;
        AttachChildNode(folder, node);
        return node;
    }
};

TEST(ThumbnailView, ThumbnailsComeFromTheDeviceAndTheBoxToggles) {
    ScratchFolder scratch;
    ASSERT_TRUE(Convert("-size 160x120 xc:red " + scratch.File("a.jpg")));
    ASSERT_TRUE(Convert("-size 40x40 xc:blue " + scratch.File("b.png")));
    DeviceTree tree;
    CFileNode* jpg = tree.File("a.jpg", ReadWholeFile(scratch.File("a.jpg")));
    CFileNode* png = tree.File("b.png", ReadWholeFile(scratch.File("b.png")));
    tree.File("c.txt", std::vector<u8>(700, 'x'));
    FatMemoryDevice device(tree.bytes);

    CFileListCtrl list;
    list.resize(500, 300);
    list.m_pRoot = tree.root.get();
    list.SetSourceDevice(&device);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.ShowFolder(tree.folder);
    // Sorting by name fixes the indices used below: a.jpg is 0, b.png is 1 and c.txt is 2.
    list.SortByColumn(kColName);
    list.ShowThumbnails();
    EXPECT_EQ(list.View(), 2);
    EXPECT_FALSE(list.ReportView()->isVisible());
    CBreviaryImageListCtrl* view = list.ThumbnailView();
    ASSERT_TRUE(view->isVisible());
    view->viewport()->repaint();  // the paint asks for the visible items
    ASSERT_TRUE(WaitUntil([&] { return list.Loader()->EntryCount() == 3; }));
    QImage image;
    ASSERT_EQ(list.Loader()->Find(0, &image), ThumbnailLoader::Lookup::Image);
    EXPECT_EQ(image.size(), QSize(80, 60));
    // JPEG is lossy, so its red is checked against bounds, while the lossless PNG below must match
    // exactly.
    EXPECT_GT(image.pixelColor(40, 30).red(), 200);
    EXPECT_LT(image.pixelColor(40, 30).blue(), 60);
    ASSERT_EQ(list.Loader()->Find(1, &image), ThumbnailLoader::Lookup::Image);
    EXPECT_EQ(image.size(), QSize(40, 40));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(0, 0, 255));
    EXPECT_EQ(list.Loader()->Find(2, nullptr), ThumbnailLoader::Lookup::NoImage);
    EXPECT_GT(device.readCount, 0u);

    // The check square toggles; a press beside it only selects.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->CheckRect(1).center());
    EXPECT_EQ(png->m_pProperties->GetCheckState(), CHECK_ALL);
    EXPECT_EQ(view->CurrentIndex(), 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->IconRect(0).center());
    EXPECT_EQ(jpg->m_pProperties->GetCheckState(), CHECK_NONE);
    EXPECT_EQ(view->CurrentIndex(), 0);

    // Back to the report with the same file selected; Reset empties and waits for the loader.
    list.ShowReport();
    EXPECT_EQ(list.View(), 1);
    EXPECT_EQ(list.GetItemNode(list.GetSelectedIndex()), jpg);
    // Reset also returns the view to 2, the value ShowThumbnails gave, although the report was
    // showing.
    list.Reset();
    EXPECT_EQ(list.View(), 2);
    EXPECT_EQ(list.Loader()->EntryCount(), 0);
    EXPECT_TRUE(list.Items().empty());
}

}  // namespace
