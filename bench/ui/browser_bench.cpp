// Times the found-file browser offscreen on the tree of a large card (1,000,000 files in 10,000
// folders, under a volume below a virtual root, as the found-files page gets it), each step with
// its ratio to the plain baseline of the same run: one pass over every node reading its name and
// size. Steps on the folder tree: open (the tree set and its only volume expanded), expand every
// folder, check the root through the tree's worker. Steps on a search list of all 1,000,000 files:
// show it, scroll to the end, sort by name and by size, select all. It also prints the heap the
// views add per file. Target: each step under 200 ms.
#include <malloc.h>

#include <QApplication>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/MillionFileTree.h"
#include "bench/ui/PlainPassSteps.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"

namespace {

size_t HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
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
    volume->RecomputeStatistics();

    PlainPassSteps steps(top, 34);

    const size_t heapBefore = HeapInUse();
    {
        CFileSelectCtrlContainer browser;
        browser.resize(1000, 700);
        browser.show();
        QCoreApplication::processEvents();
        CFileTreeCtrl* tree = browser.TreePane();
        CFileListCtrl* list = browser.ListPane();
        list->m_pRoot = top;

        steps.Report("folder tree: open", Seconds([&] { tree->SetRootNode(top); }));
        steps.Report("folder tree: expand every folder", Seconds([&] { tree->Tree()->expandAll(); }));
        const QModelIndex volumeIndex = tree->Model()->index(0, 0);
        steps.Report("folder tree: check the root", Seconds([&] { tree->ToggleFolderCheck(volumeIndex); }));
        if (top->m_Statistics.dwCheckedFiles != static_cast<u32>(kMillionTreeFiles))
            std::printf("the root's check did not reach every file\n");
        tree->ToggleFolderCheck(volumeIndex);  // unchecked again

        std::vector<CFileNode*> files;
        files.reserve(kMillionTreeFiles);
        for (CFileNode* folder = volume->m_pFirstChild; folder != nullptr; folder = folder->m_pNextSibling)
            for (CFileNode* f = folder->m_pFirstChild; f != nullptr; f = f->m_pNextSibling) files.push_back(f);
        steps.Report("search list: show 1,000,000 files", Seconds([&] { list->ShowNodeList(top, files); }));
        QTreeView* report = list->ReportView();
        steps.Report("search list: scroll to the end", Seconds([&] {
                   report->scrollToBottom();
                   report->viewport()->repaint();
               }));
        steps.Report("search list: sort by name", Seconds([&] { list->SortByColumn(kColName); }));
        steps.Report("search list: sort by size", Seconds([&] { list->SortByColumn(kColSize); }));
        steps.Report("search list: select all", Seconds([&] { list->SelectAll(); }));
        if (top->m_Statistics.dwCheckedFiles != static_cast<u32>(kMillionTreeFiles))
            std::printf("select all did not check every file\n");
        const size_t heapWith = HeapInUse();
        std::printf("heap the views add per file: %.1f bytes\n",
                    static_cast<double>(heapWith > heapBefore ? heapWith - heapBefore : 0) / kMillionTreeFiles);
        list->Reset();
        tree->SetRootNode(nullptr);
    }
    FreeFileTree(top);
    std::printf("%s\n", steps.StepsOver() == 0 ? "every step under 200 ms" : "some steps over 200 ms");
    return 0;
}
