// Screens of the found-file browser, rendered offscreen into build/screens (or SV_SCREENS_DIR) for
// a person to look at: the frame with its folder tree and file list, and a search-results list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTest>
#include <cstdlib>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "tests/support/ScratchFolder.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FilePreviewDlg.h"
#include "ui/controls/RtfReader.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/ThumbnailLoader.h"
#include "ui/controls/ThumbnailView.h"

namespace {

// An SV_SCREENS_DIR that is set but empty counts as unset, and the folder beside the test binary's
// own is used. mkpath succeeds when the folder already exists, so any test may call this first; a
// folder that cannot be made shows up later as a failed save.
QString BrowserScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

// Makes a node with a filled properties record and hangs it below parent, which must not be null
// in practice because the tree holds the node from then on. AttachChildNode puts the new node in
// front of its siblings, so the children end up in the reverse of the order they were added.
CFileNode* Add(CFileNode* parent, const char* name, u16 attributes, u8 state = 0, u64 size = 0) {
    CFileNode* node = CreateFileNode();
    CMyFileProperties* p = CreateMyFileProperties();
    p->SetName(name);
    p->m_wAttributes = attributes;
    p->m_wState = state;
    p->m_u64Size = size;
    p->m_dwValidFields = 0xFF;
    // File times count in units of 100 ns, so the size is added as that many seconds. Files of
    // different sizes thus get different dates without another parameter: 2400000 bytes gives a
    // time about 27.8 days after the base, while folders, with size 0, share the base itself.
    p->m_ftModification = 133000000000000000ull + size * 10000000ull;
    p->m_ftCreation = 132900000000000000ull;
    p->m_ftAccess = 133100000000000000ull;
    node->m_pProperties = p;
    AttachChildNode(parent, node);
    return node;
}

TEST(Screens, FileBrowserTreeAndReport) {
    // Declared before the widgets, which get only raw node pointers: locals are destroyed in
    // reverse order, so the tree outlives the frame and the search list.
    FileTree root(CreateFileSystemNode());
    CMyFileProperties* rp = CreateMyFileProperties();
    rp->SetName("NTFS");
    rp->m_wAttributes = 0x10;
    root->m_pProperties = rp;
    CFileSystemNode* volume = CreateFileSystemNode();
    CMyFileProperties* vp = CreateMyFileProperties();
    vp->SetName("NTFS");
    vp->m_wAttributes = 0x10;
    vp->m_dwValidFields = 0xFF;
    volume->m_pProperties = vp;
    volume->SetLabel("DATA");
    AttachChildNode(root.get(), volume);
    CFileNode* photos = Add(volume, "Photos", 0x10);
    Add(volume, "Old", 0x10, FILE_STATE_DELETED);
    Add(volume, "Lost and found", 0x10, FILE_STATE_TEMPORARY);
    CFileNode* raw = Add(volume, "Raw Files", 0x10, FILE_STATE_CARVED_FOLDER);
    Add(raw, "JPG", 0x10, FILE_STATE_CARVED_FOLDER);
    Add(photos, "2024", 0x10);
    Add(photos, "holiday.jpg", 0x20, 0, 2400000);
    Add(photos, "beach.png", 0x20, FILE_STATE_DELETED, 830000);
    Add(photos, "notes.txt", 0x820, 0, 1200);
    Add(photos, "secret.doc", 0x60, 0, 45000);
    Add(photos, "clip.mp4", 0x20, 0, 73000000);

    CFileSelectCtrlContainer frame;
    frame.resize(900, 360);
    CFileListCtrl& list = *frame.ListPane();
    list.CreateViewButton();
    list.CreateSelectButton();
    list.CreateDeselectButton();
    list.CreateStateButton();
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    // The pane needs the root first, since the folder selected next is looked up in the tree it
    // shows.
    frame.TreePane()->SetRootNode(root.get());
    frame.TreePane()->Tree()->SelectNodeItem(photos);
    // Children are attached in front, so the first child is clip.mp4, the last one added, and its
    // next sibling is secret.doc. Adding another file to Photos at the end would move the check to
    // a different one.
    root->CheckNode(photos->m_pFirstChild->m_pNextSibling, 0);  // one file checked: the folders partly
    // The check was made on the nodes through the root, not through the pane, so the pane has to
    // be told to bring its icons up to date.
    frame.TreePane()->RefreshCheckIcons();
    list.SortByColumn(kColName);
    QApplication::processEvents();
    const QPixmap screen = frame.grab();
    // A pixmap's size is in device pixels, so this holds only at a scale factor of 1.
    EXPECT_EQ(screen.size(), QSize(900, 360));
    EXPECT_TRUE(screen.save(BrowserScreensFolder() + QStringLiteral("/browser-tree-and-report.png"), "PNG"));

    CFileListCtrl search;
    search.resize(700, 200);
    search.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&search));
    // No search is run here: the second list is given the items of the first one as its results,
    // with the same root.
    search.ShowNodeList(root.get(), list.Items());
    search.SortByColumn(kColSize);
    search.SortByColumn(kColSize);
    QApplication::processEvents();
    const QPixmap results = search.grab();
    EXPECT_EQ(results.size(), QSize(700, 200));
    EXPECT_TRUE(results.save(BrowserScreensFolder() + QStringLiteral("/browser-search-results.png"), "PNG"));

    // The thumbnails: no device is set, so every file shows its type's icon; one is focused.
    list.ShowThumbnails();
    list.ThumbnailView()->SetCurrentIndex(1);
    QApplication::processEvents();
    // Waits until the loader has an entry for every item, at most 200 rounds of 5 ms, about one
    // second. qWait also handles events, which a plain sleep would not. Running out of rounds is
    // no failure by itself; the picture is then taken as it stands.
    for (int i = 0; i < 200 && list.Loader()->EntryCount() < static_cast<int>(list.Items().size()); ++i) {
        QTest::qWait(5);
    }
    const QPixmap thumbs = frame.grab();
    EXPECT_EQ(thumbs.size(), QSize(900, 360));
    EXPECT_TRUE(thumbs.save(BrowserScreensFolder() + QStringLiteral("/browser-thumbnails.png"), "PNG"));
}

TEST(Screens, FilePreviewTabs) {
    ScratchFolder scratch;
    std::string text;
    // The two escaped bytes are the UTF-8 form of one accented letter, so the text tab has one
    // character where the hex tab has two bytes. A hex escape takes in every hex digit after it;
    // the space ends this one.
    for (int i = 0; i < 200; ++i) text += "Line " + std::to_string(i) + ": caf\xC3\xA9 and a tab\there\n";
    WriteWholeFile(scratch.File("notes.txt"), std::vector<u8>(text.begin(), text.end()));
    // The photo is made by ImageMagick's convert. When the tool is missing the shell returns a
    // nonzero status, and the test fails here rather than being skipped.
    ASSERT_EQ(std::system(("convert -size 900x600 gradient:orange-navy " + scratch.File("photo.jpg") + " 2>/dev/null").c_str()), 0);
    // The last entry opens the text file on the image tab, to show what that tab looks like for a
    // file it cannot display.
    const struct {
        const char* file;
        int tab;
        const char* screen;
    } shots[] = {{"notes.txt", CFilePreViewDlg::kText, "preview-text"},
                 {"notes.txt", CFilePreViewDlg::kHex, "preview-hex"},
                 {"photo.jpg", CFilePreViewDlg::kImage, "preview-image"},
                 {"notes.txt", CFilePreViewDlg::kImage, "preview-image-unsupported"}};
    for (const auto& shot : shots) {
        CFilePreViewDlg dialog;
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        dialog.SetFile(QString::fromStdString(scratch.File(shot.file)), QString::fromLatin1(shot.file));
        dialog.ShowTab(shot.tab);
        QTest::qWait(150);
        // Asked for again after the wait, so that the picture shows this tab whatever the events
        // handled in those 150 ms did to the selection.
        dialog.ShowTab(shot.tab);
        QApplication::processEvents();
        const QPixmap screen = dialog.grab();
        EXPECT_EQ(screen.size(), dialog.size());
        EXPECT_TRUE(screen.save(BrowserScreensFolder() + QLatin1Char('/') + QLatin1String(shot.screen) + QStringLiteral(".png"), "PNG"));
    }
}

TEST(Screens, RtfPreview) {
    ScratchFolder scratch;
    // Covers an escaped byte of code page 1252 (e9, an accented e), a Unicode escape (8364, the
    // euro sign) whose question mark is the substitute for readers without Unicode, and a picture
    // group with ordinary text right behind it, which has to stay when the picture is dropped.
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\b Recovered letter}\\par "
        "Dear reader, this caf\\'e9 costs 3 \\u8364? and the text is {\\i italic}, {\\ul underlined}.\\par "
        "{\\pict\\pngblip 89504e470d0a}Pictures and objects are left out.\\par }";
    WriteWholeFile(scratch.File("letter.rtf"), std::vector<u8>(rtf.begin(), rtf.end()));
    CRtfPreviewerDlg dialog;
    ASSERT_TRUE(dialog.SetFile(QString::fromStdString(scratch.File("letter.rtf")), QStringLiteral("Preview RTF")));
    dialog.resize(460, 240);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QPixmap screen = dialog.grab();
    EXPECT_EQ(screen.size(), QSize(460, 240));
    EXPECT_TRUE(screen.save(BrowserScreensFolder() + QStringLiteral("/preview-rtf.png"), "PNG"));
}

}  // namespace
