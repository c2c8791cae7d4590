// Screens of the found-files page and its tool dialogs, rendered offscreen into build/screens (or
// SV_SCREENS_DIR) for a person to look at: the page on its Files tab, the page after a search, the
// search dialog with two sections open, and the find dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "app/FileSelectPage.h"
#include "app/controllers/WizardPageController.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/TabCtrlPlus.h"
#include "ui/tools/FindFileDlg.h"
#include "ui/tools/SearchFileDlg.h"

namespace {

// Builds a small file tree in memory and renders the found-files page, the search dialog and the
// find dialog over it. Add makes and attaches one node, Tree uses it to assemble a volume with
// folders, files and deleted entries, and Save grabs a widget into a PNG. The page test drives a
// real search through a replaced modal runner, while the dialog test shows its dialogs directly.
// In both tests the tree is declared first, so it outlives the widgets that point into it.
QString ScreensFolder() {
    const char* v = std::getenv("SV_SCREENS_DIR");
    const QString folder = (v != nullptr && *v != '\0') ? QString::fromLocal8Bit(v)
                                                        : QCoreApplication::applicationDirPath() + QStringLiteral("/../screens");
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

CFileNode* Add(CFileNode* parent, const char* name, u16 attributes, u64 size = 0, u8 state = 0) {
    // A folder whose parent has no parent, so one directly below the root, becomes a file system
    // node; everything else is a plain node. "1 FAT32" takes the first branch and "DCIM" below it
    // the second.
    CFileNode* node = attributes & 0x10 && parent->m_pParent == nullptr ? CreateFileSystemNode() : CreateFileNode();
    CMyFileProperties* p = CreateMyFileProperties();
    p->SetName(name);
    p->m_wAttributes = attributes;
    p->m_wState = state;
    p->m_u64Size = size;
    p->m_dwValidFields = 0xFF;
    // Adds 10000000 ticks per byte, which is one second in 100-nanosecond units, so files of
    // different sizes also differ in modification time: 70000 bytes gives 70000 seconds past the
    // base.
    p->m_ftModification = 133000000000000000ull + size * 10000000ull;
    p->m_ftCreation = 132900000000000000ull;
    p->m_ftAccess = 133100000000000000ull;
    node->m_pProperties = p;
    AttachChildNode(parent, node);
    return node;
}

struct Tree {
    Tree() : root(CreateFileSystemNode()) {
        CMyFileProperties* rp = CreateMyFileProperties();
        rp->SetName("Root");
        rp->m_wAttributes = 0x10;
        rp->m_dwValidFields = 0xFF;
        root->m_pProperties = rp;
        CFileNode* volume = Add(root.get(), "1 FAT32", 0x10);
        // The cast holds because Add made this node as a file system node, being a folder directly
        // under the root.
        static_cast<CFileSystemNode*>(volume)->SetLabel("PHOTOS");
        CFileNode* dcim = Add(volume, "DCIM", 0x10);
        Add(volume, "MUSIC", 0x10);
        trip = Add(dcim, "TRIP", 0x10);
        Add(dcim, "OLD", 0x10, 0, FILE_STATE_DELETED);
        Add(dcim, "sunset.jpg", 0x20, 70000);
        Add(dcim, "garden.png", 0x20, 830000, FILE_STATE_DELETED);
        Add(dcim, "clip.mp4", 0x20, 73000000);
        Add(dcim, "party.jpg", 0x20, 2400000);
        Add(trip, "hill.jpg", 0x20, 123457);
        Add(trip, "lake.jpg", 0x20, 98000);
        // Runs after the last Add, so the figures take in the whole tree.
        root->RecomputeStatistics();
        root->CheckNode(trip->m_pFirstChild, 0);
    }
    FileTree root;
    CFileNode* trip = nullptr;
};

// Names the run's mode, for the page's title.
class CompleteMode : public IWizardPageController {
public:
    // Navigation does nothing here and there is no previous controller; the recovery mode is the
    // one real answer the page gets.
    void Activate() override {}
    void OnHome() override {}
    void OnBack() override {}
    void OnNext() override {}
    void SetPrevController(IWizardPageController*) override {}
    IWizardPageController* GetPrevController() override { return nullptr; }
    int GetRecoveryMode() override { return RECOVERY_MODE_COMPLETE; }
};

void Save(QWidget& widget, const char* name) {
    // Lets pending layout and paint work finish before the grab, so the picture shows the state
    // the test has just set.
    QApplication::processEvents();
    const QPixmap screen = widget.grab();
    EXPECT_FALSE(screen.isNull()) << name;
    EXPECT_TRUE(screen.save(ScreensFolder() + QStringLiteral("/%1.png").arg(QLatin1String(name)), "PNG")) << name;
}

TEST(Screens, FoundFilesPageAndItsSearch) {
    Tree tree;
    CompleteMode mode;
    CFileSelectPage page;
    page.SetController(&mode);
    page.resize(780, 470);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    page.SetTree(tree.root.get());
    page.Browser()->TreePane()->Tree()->SelectNodeItem(tree.trip->m_pParent);
    page.BrowseList()->ShowReport();
    page.RefreshTotals();
    Save(page, "found-files");

    // Stands in for the modal loop, which would block the test. It shows the dialog, types the
    // pattern, clicks OK and returns the dialog's result; for another kind of dialog it returns 0,
    // the value of QDialog::Rejected.
    page.m_runModal = [](QDialog* d) {
        auto* dialog = dynamic_cast<CSearchFileDlg*>(d);
        if (dialog == nullptr) return 0;
        dialog->show();
        dialog->Basic()->m_pName->setText("*.jpg");
        QTest::mouseClick(dialog->ButtonsPanel()->m_pOk, Qt::LeftButton);
        return dialog->result();
    };
    QTest::mouseClick(page.SearchButton(), Qt::LeftButton);
    // The click has run the search by the time it returns, and its hits are expected on a second
    // tab.
    ASSERT_EQ(page.Tabs()->TabCount(), 2);
    page.SearchList()->ShowReport();
    Save(page, "found-files-search");
}

TEST(Screens, SearchAndFindDialogs) {
    Tree tree;
    SearchHitList hits;
    CSearchFileDlg search(tree.trip, tree.root.get(), &hits, nullptr);
    search.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&search));
    search.Basic()->m_pName->setText("*.jpg");
    for (int id : {1104, 1106}) {
        QCheckBox* box = search.Section(id)->m_pCheck;
        // Aims at the left edge, where the check indicator is. The default click position is the
        // centre, which on a wide check box can fall beyond its text and be ignored.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2));
    }
    Save(search, "search-dialog");

    CFileSelectCtrlContainer browser;
    browser.resize(600, 300);
    browser.TreePane()->SetRootNode(tree.root.get());
    CFindFileDlg find(tree.root.get(), browser.ListPane(), nullptr);
    find.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&find));
    find.TextEdit()->setText("hill");
    find.MatchCaseBox()->setChecked(true);
    Save(find, "find-dialog");
}

}  // namespace
