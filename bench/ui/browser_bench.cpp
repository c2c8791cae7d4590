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
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"

namespace {

size_t HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    QCoreApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The baseline: every node once, name and size read, from an explicit stack.
u64 PlainPass(CFileNode* root) {
    u64 sum = 0;
    std::vector<CFileNode*> pending{root};
    while (!pending.empty()) {
        CFileNode* n = pending.back();
        pending.pop_back();
        if (n->m_pProperties != nullptr) sum += n->m_pProperties->GetName()[0] + n->m_pProperties->GetSize();
        for (CFileNode* c = n->m_pFirstChild; c != nullptr; c = c->m_pNextSibling) pending.push_back(c);
    }
    return sum;
}

double g_baseline = 0;
int g_over = 0;

void Report(const char* step, double seconds) {
    const bool over = seconds > 0.2;
    if (over) ++g_over;
    std::printf("%-34s %8.1f ms  ratio to the plain pass %6.2f%s\n", step, seconds * 1000, seconds / g_baseline,
                over ? "  (over 200 ms)" : "");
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

    g_baseline = 1e9;
    for (int i = 0; i < 5; ++i) {
        u64 sum = 0;
        const double s = Seconds([&] { sum = PlainPass(top); });
        if (sum == 0) std::printf(" ");
        g_baseline = std::min(g_baseline, s);
    }
    std::printf("plain pass over %d nodes: %.1f ms\n", kMillionTreeFiles + kMillionTreeFolders + 2, g_baseline * 1000);

    const size_t heapBefore = HeapInUse();
    {
        CFileSelectCtrlContainer browser;
        browser.resize(1000, 700);
        browser.show();
        QCoreApplication::processEvents();
        CFileTreeCtrl* tree = browser.TreePane();
        CFileListCtrl* list = browser.ListPane();
        list->m_pRoot = top;

        Report("folder tree: open", Seconds([&] { tree->SetRootNode(top); }));
        Report("folder tree: expand every folder", Seconds([&] { tree->Tree()->expandAll(); }));
        const QModelIndex volumeIndex = tree->Model()->index(0, 0);
        Report("folder tree: check the root", Seconds([&] { tree->ToggleFolderCheck(volumeIndex); }));
        if (top->m_Statistics.dwCheckedFiles != static_cast<u32>(kMillionTreeFiles))
            std::printf("the root's check did not reach every file\n");
        tree->ToggleFolderCheck(volumeIndex);  // unchecked again

        std::vector<CFileNode*> files;
        files.reserve(kMillionTreeFiles);
        for (CFileNode* folder = volume->m_pFirstChild; folder != nullptr; folder = folder->m_pNextSibling)
            for (CFileNode* f = folder->m_pFirstChild; f != nullptr; f = f->m_pNextSibling) files.push_back(f);
        Report("search list: show 1,000,000 files", Seconds([&] { list->ShowNodeList(top, files); }));
        QTreeView* report = list->ReportView();
        Report("search list: scroll to the end", Seconds([&] {
                   report->scrollToBottom();
                   report->viewport()->repaint();
               }));
        Report("search list: sort by name", Seconds([&] { list->SortByColumn(kColName); }));
        Report("search list: sort by size", Seconds([&] { list->SortByColumn(kColSize); }));
        Report("search list: select all", Seconds([&] { list->SelectAll(); }));
        if (top->m_Statistics.dwCheckedFiles != static_cast<u32>(kMillionTreeFiles))
            std::printf("select all did not check every file\n");
        const size_t heapWith = HeapInUse();
        std::printf("heap the views add per file: %.1f bytes\n",
                    static_cast<double>(heapWith > heapBefore ? heapWith - heapBefore : 0) / kMillionTreeFiles);
        list->Reset();
        tree->SetRootNode(nullptr);
    }
    FreeFileTree(top);
    std::printf("%s\n", g_over == 0 ? "every step under 200 ms" : "some steps over 200 ms");
    return 0;
}
