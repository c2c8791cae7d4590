// The properties dialogs offscreen: the "Properties" entry of the file list's and the folder
// tree's context menus opens the node dialog with the node's rows, and a candidate opens the
// partition dialog in one call. The menus and dialogs are driven by clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "filesystems/DataRuns.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "filesystems/SearchedPartitionInfo.h"
#include "storage/FileSystemType.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/PropertiesDlg.h"

namespace {

// Clicks "Properties" in the pop-up menu that opens, then reads the properties dialog that
// follows and closes it with OK. Runs from a timer, so it reaches the nested loops of both.
class PropertiesDriver {
public:
    PropertiesDriver() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start(5);
    }
    QStringList menuItems;
    QString title;
    PropertyRows rows;
    int dialogs = 0;
    QSize listColumns;

private:
    void Look() {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuItems.clear();
            QAction* properties = nullptr;
            for (QAction* a : menu->actions()) {
                menuItems << a->text();
                if (a->text() == QStringLiteral("Properties")) properties = a;
            }
            // The click runs from a timer of its own: the dialog it opens waits in a nested loop,
            // and this timer must go on firing to close it.
            if (!m_clicking) {
                m_clicking = true;
                QTimer::singleShot(0, menu, [this, menu, properties] {
                    m_clicking = false;
                    if (properties != nullptr) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(properties).center());
                    else menu->close();
                });
            }
            return;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CPropertiesListDlg*>(w);
            if (dialog == nullptr || !dialog->isVisible()) continue;
            ++dialogs;
            title = dialog->windowTitle();
            rows = dialog->ShownRows();
            listColumns = QSize(dialog->List()->columnWidth(0), dialog->List()->columnWidth(1));
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            return;
        }
    }
    QTimer m_timer;
    bool m_clicking = false;
};

// A FAT32 root holding a folder with one file of two runs.
struct FatTree {
    FileTree root{CreateFileSystemNode()};
    CFileNode* folder = CreateFileNode();
    CFileNode* file = CreateFileNode();
    FatTree() {
        root->SetFileSystemType(FS_FAT32);
        root->SetVolumeGeometry(4096, 8);
        auto* rootProperties = CreateFATFileProperties();
        rootProperties->SetName("CARD", 4);
        rootProperties->m_wAttributes = 0x10;
        rootProperties->m_dwFirstCluster = 2;
        root->m_pProperties = rootProperties;
        auto* folderProperties = CreateFATFileProperties();
        folderProperties->SetName("DCIM", 4);
        folderProperties->m_wAttributes = 0x10;
        folderProperties->m_dwFirstCluster = 5;
        folder->m_pProperties = folderProperties;
        AttachChildNode(root.get(), folder);
        auto* fileProperties = CreateFATFileProperties();
        fileProperties->SetName("BEACH.JPG", 9);
        fileProperties->m_u64Size = 40000;
        fileProperties->m_dwFirstCluster = 12;
        fileProperties->m_dwParentCluster = 5;
        fileProperties->m_bState = FILE_STATE_DELETED;
        CFATDataRunList runs;
        runs.AppendRun({10, 4});
        runs.AppendRun({50, 6});
        fileProperties->m_pPackedRuns.reset(CreatePackedDataRuns(&runs));
        file->m_pProperties = fileProperties;
        AttachChildNode(folder, file);
    }
};

}  // namespace

TEST(PropertiesDialogs, TheFileListsMenuOpensTheSelectedFilesProperties) {
    FatTree tree;
    CFileListCtrl list;
    list.resize(600, 400);
    list.ShowNodeList(tree.root.get(), {tree.file});
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QTest::mouseClick(list.ReportView()->viewport(), Qt::LeftButton, {},
                      list.ReportView()->visualRect(list.Model()->index(0, 0)).center() + QPoint(40, 0));
    ASSERT_EQ(list.GetSelectedIndex(), 0);
    PropertiesDriver driver;
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(100, 100), list.mapToGlobal(QPoint(100, 100)));
    QApplication::sendEvent(&list, &event);
    EXPECT_EQ(driver.menuItems.back(), "Properties");
    EXPECT_EQ(driver.dialogs, 1);
    EXPECT_EQ(driver.title, "Properties");
    EXPECT_EQ(driver.listColumns, QSize(200, 200));
    EXPECT_EQ(driver.rows, BuildNodePropertyRows(tree.file));
    ASSERT_FALSE(driver.rows.empty());
    EXPECT_EQ(driver.rows.back(), (PropertyRow{"Lay out", "12: 4 - 52: 6."}));
    EXPECT_EQ(driver.rows[0], (PropertyRow{"Name", "BEACH.JPG"}));
}

TEST(PropertiesDialogs, TheFolderTreesMenuOpensTheFoldersProperties) {
    FatTree tree;
    CFileTreeCtrl folders;
    folders.resize(300, 400);
    folders.SetRootNode(tree.root.get());
    folders.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&folders));
    const QModelIndex dcim = folders.Model()->IndexOf(tree.folder);
    ASSERT_TRUE(dcim.isValid());
    folders.Tree()->expand(dcim.parent());
    const QPoint at = folders.Tree()->visualRect(dcim).center() + QPoint(20, 0);
    // A right press selects the folder, and the menu follows.
    QTest::mousePress(folders.Tree()->viewport(), Qt::RightButton, {}, at);
    QTest::mouseRelease(folders.Tree()->viewport(), Qt::RightButton, {}, at);
    ASSERT_EQ(folders.SelectedNode(), tree.folder);
    PropertiesDriver driver;
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, folders.Tree()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(folders.Tree()->viewport(), &event);
    EXPECT_EQ(driver.menuItems, QStringList({"Properties"}));
    EXPECT_EQ(driver.dialogs, 1);
    EXPECT_EQ(driver.rows, BuildNodePropertyRows(tree.folder));
    EXPECT_EQ(driver.rows, (PropertyRows{{"Name", "DCIM"},
                                         {"Sector", "4120"},
                                         {"Cluster", "5"},
                                         {"Parent", "0"},
                                         {"Deleted", "No"},
                                         {"Lost", "No"},
                                         {"Cross Link", "No"},
                                         {"Temp", "No"}}));
}

// The found-file-systems list opens a candidate's properties in one call.
TEST(PropertiesDialogs, ACandidateOpensThePartitionDialog) {
    CSearchedNTFSPartitionInfo candidate;
    candidate.m_dwFileSystemType = FS_NTFS;
    candidate.SetTotalSectors(3ULL << 31);
    PropertiesDriver driver;
    ShowCandidateProperties(&candidate, nullptr);
    EXPECT_EQ(driver.dialogs, 1);
    EXPECT_EQ(driver.title, "Scan Partition Properties");
    EXPECT_EQ(driver.rows, BuildCandidatePropertyRows(&candidate));
    ShowCandidateProperties(nullptr, nullptr);
    EXPECT_EQ(driver.dialogs, 1);
    ShowSectorPairProperties(2048, 1000000, nullptr);
    EXPECT_EQ(driver.dialogs, 2);
    EXPECT_EQ(driver.rows, (PropertyRows{{"Total Sector", "1000000"}, {"Start Sector", "2048"}}));
}
