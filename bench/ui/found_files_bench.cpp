// Times the found-files page offscreen on the tree of a large card (1,000,000 files in 10,000
// folders, under a volume below a virtual root), each step with its ratio to a plain pass over
// every node reading its name and size (the baseline of browser_bench, measured here the same
// way): set the tree, a search for every file shown on its tab (1,000,000 hits), switching tabs,
// a Find Next that walks all 10,000 folders to the one file that matches, locating a result in
// the main list, and refreshing the totals. Target: each step under 200 ms.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "app/FileSelectPage.h"
#include "bench/MillionFileTree.h"
#include "bench/ui/PlainPassSteps.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/FileTypeNames.h"
#include "ui/controls/TabCtrlPlus.h"
#include "ui/tools/FindFileDlg.h"
#include "ui/tools/SearchFileDlg.h"
#include "ui/tools/match/FileMatchers.h"

namespace {

QPoint TabPoint(CTabCtrlPlus* tabs, int index) {
    const QRect r = tabs->Tab(index).tab;
    return QPoint(r.x() + 6, r.y() + r.height() / 2);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);

    CFileSystemNode* volume = BuildMillionFileTree<CNTFSFileProperties>();
    CFileSystemNode* top = CreateFileSystemNode();
    CMyFileProperties* topProperties = CreateMyFileProperties();
    topProperties->SetName("Root");
    topProperties->m_wAttributes = FILE_ATTR_DIRECTORY;
    topProperties->m_dwValidFields = 0xFF;
    top->m_pProperties = topProperties;
    AttachChildNode(top, volume);
    top->RecomputeStatistics();

    PlainPassSteps steps(top, 44);

    // The program loads the file types at start-up; the search dialog lists them.
    LoadRegisteredFileTypes(GetFileTypeMap());

    {
        CFileSelectPage page;
        page.resize(1100, 720);
        page.show();
        QCoreApplication::processEvents();
        std::function<void(QDialog*)> script;
        page.m_runModal = [&](QDialog* dialog) {
            dialog->show();
            if (script) script(dialog);
            return dialog->result();
        };

        steps.Report("set the tree", Seconds([&] { page.SetTree(top); }));

        {
            SearchHitList scratch;
            steps.Report("open the search dialog", Seconds([&] {
                       CSearchFileDlg dialog(nullptr, top, &scratch, nullptr);
                       dialog.show();
                   }));
            std::printf("  the walk alone (every file a hit):          %8.1f ms\n", Seconds([&] {
                            CSearchFileFilter all{SearchFileCriteria{}};
                            CollectSearchHits(top, top, all, &scratch, 0);
                        }) * 1000);
        }
        script = [](QDialog* d) {
            auto* search = static_cast<CSearchFileDlg*>(d);
            QTest::mouseClick(search->ButtonsPanel()->m_pOk, Qt::LeftButton);
        };
        steps.Report("search (dialog, walk, tab, 1,000,000 hits shown)", Seconds([&] {
                   QTest::mouseClick(page.SearchButton(), Qt::LeftButton);
               }));
        if (page.SearchList()->Items().size() != static_cast<size_t>(kMillionTreeFiles))
            std::printf("the search did not find every file\n");
        const std::vector<CFileNode*> hits = page.SearchList()->Items();
        steps.Report("show 1,000,000 hits in the results list", Seconds([&] { page.SearchList()->ShowNodeList(top, hits); }));

        CTabCtrlPlus* tabs = page.Tabs();
        steps.Report("switch to the Files tab", Seconds([&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, TabPoint(tabs, 0)); }));
        steps.Report("switch to the results tab", Seconds([&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, TabPoint(tabs, 1)); }));

        // Locate the last hit of the results in the main list.
        page.SearchList()->LocateNode(hits.back());
        steps.Report("locate a result in the main list", Seconds([&] { page.OnCommand(CFileSelectPage::kLocateCommand); }));
        if (page.BrowseList()->GetItemNode(page.BrowseList()->GetSelectedIndex()) != hits.back())
            std::printf("locate did not select the file\n");

        // One file in the last folder of the tree's order, found from its first folder.
        FolderTreeModel* model = page.Browser()->TreePane()->Model();
        CFileNode* shownVolume = model->ChildFolder(top, 0);
        CFileNode* lastFolder = model->ChildFolder(shownVolume, model->ChildFolderCount(shownVolume) - 1);
        CFileNode* last = CreateFileNode();
        CMyFileProperties* lp = CreateMyFileProperties();
        lp->SetName("LAST_ONE.JPG");
        lp->m_wAttributes = FILE_ATTR_ARCHIVE;
        lp->m_u64Size = 1000;
        lp->m_dwValidFields = 0xFF;
        last->m_pProperties = lp;
        AttachChildNode(lastFolder, last);
        page.Browser()->TreePane()->Tree()->SelectNodeItem(model->ChildFolder(shownVolume, 0));
        script = [](QDialog* d) {
            auto* find = static_cast<CFindFileDlg*>(d);
            find->TextEdit()->setText("LAST_ONE");
            QTest::mouseClick(find->FindNextButton(), Qt::LeftButton);
        };
        steps.Report("Find Next across 10,000 folders", Seconds([&] { QTest::mouseClick(page.FindButton(), Qt::LeftButton); }));
        {
            // What of it is the name test alone: the find dialog's matcher over every file once.
            const CFileNameMatcher matcher("LAST_ONE", false, false, MATCH_MODE_FIND);
            u32 matched = 0;
            const double s = Seconds([&] {
                for (CFileNode* f : hits) matched += MatchFileName(f->m_pProperties, matcher) ? 1 : 0;
            });
            std::printf("  of which the name test of 1,000,000 files:  %8.1f ms (%u matched)\n", s * 1000, matched);
        }
        if (page.BrowseList()->GetItemNode(page.BrowseList()->GetSelectedIndex()) != last)
            std::printf("Find Next did not reach the last folder's file\n");

        page.BrowseList()->ToggleItemCheck(last);
        steps.Report("refresh the totals", Seconds([&] { page.RefreshTotals(); }));
        page.Reset();
    }
    FreeFileTree(top);
    std::printf("%s\n", steps.StepsOver() == 0 ? "every step under 200 ms" : "some steps over 200 ms");
    return 0;
}
