// The found-file browser: the folder tree and the file list, driven offscreen through real widgets
// over found-file trees made of real nodes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <random>
#include <set>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/ThumbnailView.h"

namespace {

// Builds small found-file trees by hand, shows them in the folder tree, the file list and the
// thumbnail grid, and drives these with real mouse and key events. Check marks live in the nodes'
// properties, so a click in one pane is verified in the nodes, in the other pane's model and by
// counting signals. A FileTree holds each root, and the raw node pointers taken from it are used
// while it lives. Where positions on screen matter, the window must be shown and exposed before a
// rectangle is read or a click is sent.
constexpr u16 kDir = 0x10;

// The defaults describe an ordinary file with its fields marked valid. Tests fill it by position,
// so the order of the members matters: {0, 0, 10} is a plain file of 10 bytes.
struct NodeFields {
    u16 attributes = 0;
    u8 state = 0;
    u64 size = 0;
    // Says which of the other values count. 0xFF marks them valid; with 0x01 the name still
    // counts, but size and times are treated as missing even when they hold a number.
    u32 valid = 0xFF;
    FILETIME modified = 0;
};

// Creates a node with its own properties and hangs it under parent. The returned pointer is for
// later checks; the node belongs to the tree from here on.
CFileNode* Add(CFileNode* parent, const char* name, NodeFields fields = {}) {
    CFileNode* node = CreateFileNode();
    CMyFileProperties* p = CreateMyFileProperties();
    p->SetName(name);
    p->m_wAttributes = fields.attributes;
    p->m_wState = fields.state;
    p->m_u64Size = fields.size;
    p->m_dwValidFields = fields.valid;
    p->m_ftModification = fields.modified;
    node->m_pProperties = p;
    AttachChildNode(parent, node);
    return node;
}

CFileNode* Dir(CFileNode* parent, const char* name, u8 state = 0) { return Add(parent, name, {kDir, state}); }

// The top node is a file-system node, which the label test relies on. The models do not show it as
// a row: their top level is its children.
FileTree MakeRoot(const char* name = "Root") {
    FileTree root(CreateFileSystemNode());
    CMyFileProperties* p = CreateMyFileProperties();
    p->SetName(name);
    p->m_wAttributes = kDir;
    p->m_dwValidFields = 0xFF;
    root->m_pProperties = p;
    return root;
}

// Reads the mark from the node itself, so a check does not depend on what a view has repainted.
u8 Check(const CFileNode* n) { return n->m_pProperties->GetCheckState(); }

// An invalid parent index stands for the top level, so passing {} lists the children of the root.
std::vector<QString> ChildTexts(FolderTreeModel& model, const QModelIndex& parent) {
    std::vector<QString> out;
    for (int r = 0; r < model.rowCount(parent); ++r) out.push_back(model.index(r, 0, parent).data().toString());
    return out;
}

// Gives an invalid index when no row matches. The model takes that as the top level, so a wrong
// name in a test leads to the top rows and not to an empty list.
QModelIndex ChildNamed(FolderTreeModel& model, const QModelIndex& parent, const QString& text) {
    for (int r = 0; r < model.rowCount(parent); ++r)
        if (model.index(r, 0, parent).data().toString() == text) return model.index(r, 0, parent);
    return {};
}

using Names = std::vector<QString>;

TEST(FolderTree, OrderIconsAndTextsFollowTheNodes) {
    FileTree root = MakeRoot();
    // Attached in this order; the node list holds them the other way round.
    CFileNode* beta = Dir(root.get(), "beta");
    CFileNode* raw = Dir(root.get(), "Raw Files", FILE_STATE_CARVED_FOLDER);
    Add(root.get(), "file.txt");
    // Mixed case on purpose: without regard to case the order is a, b, C, while by character code
    // "C" would come first.
    for (const char* n : {"b", "C", "a"}) Dir(beta, n);
    CFileNode* jpg = Dir(raw, "JPG", FILE_STATE_CARVED_FOLDER);
    for (const char* n : {"z", "y", "x"}) Dir(jpg, n);
    for (const char* n : {"z", "y", "x"}) Dir(beta->m_pFirstChild, n);  // under "a", the last attached
    // It has a child folder but lacks the directory attribute, so neither it nor "hidden" may
    // appear in the tree.
    CFileNode* withChildren = Add(beta, "notadir.bin");
    Dir(withChildren, "hidden");

    FolderTreeModel model;
    model.SetRoot(root.get());
    // The top level is not sorted: it shows the attachment order. Below it everything is sorted
    // except deeper than one level below a carved-file folder.
    EXPECT_EQ(ChildTexts(model, {}), (Names{"beta", "Raw Files"}));
    const QModelIndex betaIndex = ChildNamed(model, {}, "beta");
    EXPECT_EQ(ChildTexts(model, betaIndex), (Names{"a", "b", "C"}));
    EXPECT_EQ(ChildTexts(model, ChildNamed(model, betaIndex, "a")), (Names{"x", "y", "z"}));
    const QModelIndex rawIndex = ChildNamed(model, {}, "Raw Files");
    EXPECT_EQ(ChildTexts(model, rawIndex), (Names{"JPG"}));
    // The same three names were attached in the same order under "a", where they come out sorted.
    // Here, below a carved-file folder's child, the attachment order z, y, x has to survive.
    EXPECT_EQ(ChildTexts(model, ChildNamed(model, rawIndex, "JPG")), (Names{"z", "y", "x"}));
    EXPECT_FALSE(model.hasChildren(ChildNamed(model, betaIndex, "b")));
    EXPECT_TRUE(model.hasChildren(betaIndex));

    // Icons: temporary over carved over deleted over file-system root.
    struct IconCase {
        u8 state;
        bool fsRoot;
        int icon;
    } cases[] = {{0, false, 1}, {FILE_STATE_DELETED, false, 2}, {FILE_STATE_CARVED_FOLDER, false, 3},
                 {FILE_STATE_TEMPORARY | FILE_STATE_DELETED, false, 4}, {0, true, 0},
                 {FILE_STATE_CARVED_FOLDER, true, 3}, {FILE_STATE_DELETED, true, 2}};
    // Each case gets its own holder, and the node is attached to it so that it is released with
    // that tree.
    for (const IconCase& c : cases) {
        FileTree holder = MakeRoot();
        CFileNode* node = c.fsRoot ? static_cast<CFileNode*>(CreateFileSystemNode()) : CreateFileNode();
        CMyFileProperties* p = CreateMyFileProperties();
        p->m_wState = c.state;
        p->m_wAttributes = kDir;
        node->m_pProperties = p;
        AttachChildNode(holder.get(), node);
        EXPECT_EQ(FolderIconIndex(node), c.icon) << int(c.state) << c.fsRoot;
    }

    FileTree volume = MakeRoot("NTFS");
    EXPECT_EQ(FolderItemText(volume.get()), "NTFS");
    volume->SetLabel("DATA");
    EXPECT_EQ(FolderItemText(volume.get()), "NTFS (DATA)");
}

TEST(FolderTree, OnlyFolderOfManyIsExpandedAndSelectNodeItemWalksParents) {
    FileTree root = MakeRoot();
    CFileNode* only = Dir(root.get(), "only");
    CFileNode* deep = only;
    // A chain of 30 nested folders, so the target lies far below what the tree has opened so far.
    for (int i = 0; i < 30; ++i) deep = Dir(deep, QByteArray::number(i).constData());
    CFileTreeCtrl tree;
    tree.resize(200, 300);
    tree.show();
    tree.SetRootNode(root.get());
    // A single top-level folder is opened on its own and also becomes the selection.
    EXPECT_TRUE(tree.Tree()->isExpanded(tree.Model()->index(0, 0)));
    EXPECT_EQ(tree.SelectedNode(), only);
    ASSERT_TRUE(tree.Tree()->SelectNodeItem(deep));
    EXPECT_EQ(tree.SelectedNode(), deep);
    // Selecting the deep node must have opened each ancestor, or the selected row would stay out
    // of sight.
    for (QModelIndex up = tree.Tree()->currentIndex().parent(); up.isValid(); up = up.parent())
        EXPECT_TRUE(tree.Tree()->isExpanded(up));
    FileTree other = MakeRoot();
    // A node whose parents do not lead to the shown root is refused with false.
    EXPECT_FALSE(tree.Tree()->SelectNodeItem(Dir(other.get(), "elsewhere")));

    FileTree two = MakeRoot();
    Dir(two.get(), "a");
    Dir(two.get(), "b");
    tree.SetRootNode(two.get());
    // With two top-level folders neither is opened.
    EXPECT_FALSE(tree.Tree()->isExpanded(tree.Model()->index(0, 0)));
    EXPECT_FALSE(tree.Tree()->isExpanded(tree.Model()->index(1, 0)));
}

TEST(FolderTree, BoxPressTogglesWithoutMovingTheSelectionAndSpaceTogglesOnRelease) {
    FileTree root = MakeRoot();
    CFileNode* a = Dir(root.get(), "a");
    CFileNode* b = Dir(root.get(), "b");
    CFileNode* fileA = Add(a, "1.jpg", {0, 0, 10});
    CFileNode* fileA2 = Add(a, "2.jpg", {0, 0, 20});
    CFileNode* sub = Dir(b, "sub");
    CFileNode* fileSub = Add(sub, "3.jpg", {0, 0, 30});
    CFileNode* fileB = Add(b, "4.jpg", {0, 0, 40});

    CFileSelectCtrlContainer frame;
    frame.resize(700, 400);
    frame.show();
    // Box rectangles and clicks depend on a finished layout, so the test waits until the window is
    // on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CFileTreeCtrl& tree = *frame.TreePane();
    tree.SetRootNode(root.get());
    // Attached after the tree is filled, so the counts below start with the first toggle.
    QSignalSpy changed(&tree, &CFileTreeCtrl::checksChanged);
    CTreeCtrlPlus* view = tree.Tree();
    EXPECT_EQ(tree.SelectedNode(), a);
    EXPECT_EQ(frame.ListPane()->Items().size(), 2u);

    // Partly checked b: one file of it checked.
    root->CheckNode(fileB, 0);
    // The file in "sub" is still unchecked, so b is partly checked and the first press meets the
    // mixed state.
    ASSERT_EQ(Check(b), CHECK_PARTLY);
    const QModelIndex bIndex = tree.Model()->IndexOf(b);
    const QRect box = view->CheckRect(bIndex);
    ASSERT_TRUE(box.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(tree.SelectedNode(), a) << "a box press must not move the selection";
    // From the mixed state a press checks everything below, down to the file inside "sub"; the
    // second press then clears it.
    EXPECT_EQ(Check(b), CHECK_ALL);
    EXPECT_EQ(Check(sub), CHECK_ALL);
    EXPECT_EQ(Check(fileSub), CHECK_ALL);
    EXPECT_EQ(bIndex.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // One press sends one signal, however many nodes below it change.
    EXPECT_EQ(changed.count(), 1);
    // A disabled widget gets no mouse input, so the next click would be lost if the view stayed
    // disabled after a toggle.
    EXPECT_TRUE(view->isEnabled());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(Check(b), CHECK_NONE);
    EXPECT_EQ(Check(fileB), CHECK_NONE);
    EXPECT_EQ(changed.count(), 2);

    // A click on the label selects and shows that folder's files.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(bIndex).center() + QPoint(30, 0));
    EXPECT_EQ(tree.SelectedNode(), b);
    // The list shows the folder's direct files: 3.jpg belongs to "sub" and stays out.
    ASSERT_EQ(frame.ListPane()->Items().size(), 1u);
    EXPECT_EQ(frame.ListPane()->Items()[0], fileB);

    // Space acts on release only, on the selected folder.
    QTest::keyPress(view, Qt::Key_Space);
    EXPECT_EQ(Check(b), CHECK_NONE);
    QTest::keyRelease(view, Qt::Key_Space);
    EXPECT_EQ(Check(b), CHECK_ALL);
    // The list's first row is 4.jpg, and its box must follow a toggle made in the tree, since both
    // panes read the same node.
    EXPECT_EQ(frame.ListPane()->Model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Check(fileA), CHECK_NONE);
    EXPECT_EQ(Check(fileA2), CHECK_NONE);
}

TEST(FileList, SortKeepsEveryFileOnceWithMissingFieldsAndFlipsDirection) {
    FileTree root = MakeRoot();
    CFileNode* folder = Dir(root.get(), "f");
    // A fixed seed gives the same files on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<CFileNode*> all;
    for (int i = 0; i < 300; ++i) {
        NodeFields fields;
        // With 50 possible sizes for 300 files there must be equal ones, which a comparison has to
        // handle without losing or doubling an entry.
        fields.size = random() % 50;
        fields.modified = random() % 1000;
        // This hits 100 of the 300 files, which is where the 200 below comes from.
        fields.valid = (i % 3 == 0) ? 0x01 : 0xFF;  // a third have a name but no size or times
        all.push_back(Add(folder, QByteArray("n").append(QByteArray::number(static_cast<int>(random() % 100))).append(i % 2 ? ".JPG" : ".png").constData(), fields));
    }
    CFileListCtrl list;
    list.resize(600, 400);
    list.show();
    // Set by hand because this list stands alone, without the container and its tree.
    list.m_pRoot = root.get();
    list.ShowFolder(folder);
    ASSERT_EQ(list.Items().size(), 300u);
    const std::set<CFileNode*> expected(all.begin(), all.end());

    struct Case {
        int column;
        bool descending;
    } cases[] = {{kColSize, false}, {kColSize, true}, {kColModified, false}, {kColName, false}, {kColType, true}};
    for (const Case& c : cases) {
        std::vector<CFileNode*> nodes = list.Items();
        SortFileNodes(nodes, c.column, c.descending);
        // A set hides duplicates, so it takes this line and the size check together to prove that
        // each file is there exactly once.
        EXPECT_EQ(std::set<CFileNode*>(nodes.begin(), nodes.end()), expected);
        EXPECT_EQ(nodes.size(), 300u);
        // The valid ones come first and in order; the rest follow.
        size_t firstMissing = 0;
        while (firstMissing < nodes.size() && nodes[firstMissing]->m_pProperties->GetValidFields() == 0xFF) ++firstMissing;
        // Files without the value stay at the end in both directions: a descending sort turns the
        // 200 valid ones round, not the whole list.
        if (c.column == kColSize || c.column == kColModified) {
            EXPECT_EQ(firstMissing, 200u);
            for (size_t i = firstMissing; i < nodes.size(); ++i) EXPECT_EQ(nodes[i]->m_pProperties->GetValidFields(), 0x01u);
            for (size_t i = 1; i < firstMissing; ++i) {
                const u64 x = c.column == kColSize ? nodes[i - 1]->m_pProperties->GetSize() : static_cast<CMyFileProperties*>(nodes[i - 1]->m_pProperties)->m_ftModification;
                const u64 y = c.column == kColSize ? nodes[i]->m_pProperties->GetSize() : static_cast<CMyFileProperties*>(nodes[i]->m_pProperties)->m_ftModification;
                EXPECT_TRUE(c.descending ? x >= y : x <= y) << i;
            }
        } else {
            // Names are valid in each file, so here the whole list is compared, not just the first
            // 200.
            for (size_t i = 1; i < nodes.size(); ++i) {
                const QString x = c.column == kColName ? NodeName(nodes[i - 1]) : NameExtension(NodeName(nodes[i - 1]));
                const QString y = c.column == kColName ? NodeName(nodes[i]) : NameExtension(NodeName(nodes[i]));
                const int order = x.compare(y, Qt::CaseInsensitive);
                EXPECT_TRUE(c.descending ? order >= 0 : order <= 0) << i;
            }
        }
    }

    // Header clicks: ascending, then descending, with the arrow following.
    QHeaderView* header = list.ReportView()->header();
    // Ten pixels inside the column keeps the press off its left edge, where a drag would resize
    // the section.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(kColSize) + 10, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorSection(), kColSize);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // Row 199 is the last one with a valid size; the 100 without one follow it.
    EXPECT_LE(list.Items().front()->m_pProperties->GetSize(), list.Items()[199]->m_pProperties->GetSize());
    // Sorting by the same column again reverses the direction, whether it comes from a click or
    // from this call.
    list.SortByColumn(kColSize);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_GE(list.Items().front()->m_pProperties->GetSize(), list.Items()[199]->m_pProperties->GetSize());
    EXPECT_EQ(list.ReportView()->m_lastSortedColumn, kColSize);

    // Another list keeps its own flags and arrow.
    CFileListCtrl other;
    // The flags belong to each list object, so sorting one must not mark another as sorted.
    EXPECT_EQ(other.ReportView()->m_sortFlags[kColSize], 0);
    EXPECT_FALSE(other.ReportView()->header()->isSortIndicatorShown());
}

TEST(FileList, CellsSelectDeselectChecksAndMenus) {
    FileTree root = MakeRoot();
    CFileNode* folder = Dir(root.get(), "photos");
    Dir(folder, "inner");
    // a.JPG is exactly 0x100000 bytes, the limit at which the text still says 1024.00 KB.
    CFileNode* a = Add(folder, "a.JPG", {0, FILE_STATE_DELETED, 0x100000, 0xFF, 0});
    CFileNode* b = Add(folder, "b.tiff", {0x800, 0, 5, 0xFF, 0});
    // It holds size 5, but just the name is marked valid, so the size cell has to stay empty and
    // not show the number.
    CFileNode* c = Add(folder, "noext", {0, 0, 5, 0x01, 0});

    CFileSelectCtrlContainer frame;
    frame.resize(800, 400);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    frame.TreePane()->SetRootNode(root.get());
    CFileListCtrl& list = *frame.ListPane();
    // The tool buttons do not exist until these calls, and the clicks below need them.
    list.CreateViewButton();
    list.CreateSelectButton();
    list.CreateDeselectButton();
    list.CreateStateButton();
    ASSERT_EQ(list.Items().size(), 3u) << "files only";
    FileListModel& model = *list.Model();
    // Looks the row up at each use, because the display order need not be the order of creation. A
    // node that is not listed gives the row after the last one, which has no data.
    const auto row = [&](CFileNode* n) {
        return static_cast<int>(std::find(list.Items().begin(), list.Items().end(), n) - list.Items().begin());
    };
    EXPECT_EQ(model.index(row(a), kColSize).data().toString(), "1024.00 KB");
    EXPECT_EQ(model.index(row(a), kColType).data().toString(), "JPG");
    EXPECT_EQ(model.index(row(c), kColType).data().toString(), "");
    EXPECT_EQ(model.index(row(c), kColSize).data().toString(), "") << "no valid size";
    // b.tiff carries attribute 0x800, and its name is drawn in blue.
    EXPECT_EQ(model.index(row(b), kColName).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));

    QSignalSpy changed(&list, &CFileListCtrl::checksChanged);
    QTest::mouseClick(list.ToolButton(CFileListCtrl::kSelect), Qt::LeftButton);
    for (CFileNode* n : {a, b, c}) EXPECT_EQ(Check(n), CHECK_ALL);
    EXPECT_EQ(Check(folder), CHECK_PARTLY) << "the empty subfolder stays unchecked";
    // The tree's box follows a change made by the list's button.
    EXPECT_EQ(frame.TreePane()->Model()->IndexOf(folder).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    NodeStatistics stats;
    root->GetStatistics(&stats);
    EXPECT_EQ(stats.dwCheckedFiles, 3u);
    QTest::mouseClick(list.ToolButton(CFileListCtrl::kDeselect), Qt::LeftButton);
    for (CFileNode* n : {a, b, c}) EXPECT_EQ(Check(n), CHECK_NONE);
    EXPECT_EQ(Check(folder), CHECK_NONE);
    // One signal for each button press, not one for each of the three files.
    EXPECT_EQ(changed.count(), 2);

    // A press on a file's box toggles that file.
    CListCtrlPlus* report = list.ReportView();
    const QModelIndex bIndex = model.index(row(b), 0);
    QTest::mouseClick(report->viewport(), Qt::LeftButton, {}, report->CheckRect(bIndex).center());
    EXPECT_EQ(Check(b), CHECK_ALL);
    EXPECT_EQ(changed.count(), 3);

    QSignalSpy activated(&list, &CFileListCtrl::itemActivated);
    // The size column lies away from the check box, so the double click opens the item and does
    // not toggle it.
    const QPoint text = report->visualRect(model.index(row(c), kColSize)).center();
    QTest::mouseDClick(report->viewport(), Qt::LeftButton, {}, text);
    EXPECT_EQ(activated.count(), 1);

    QMenu browseMenu;
    list.FillContextMenu(&browseMenu);
    // An assertion, because the next line reads the third action by index.
    ASSERT_EQ(browseMenu.actions().size(), 3);
    EXPECT_EQ(browseMenu.actions()[2]->text(), "Properties");
    CFileListCtrl search;
    // A list filled from given nodes is not tied to one folder, so its menu gains the entry that
    // leads back to the main list, placed before Properties.
    search.ShowNodeList(root.get(), {a, c});
    EXPECT_EQ(search.Items().size(), 2u);
    QMenu searchMenu;
    search.FillContextMenu(&searchMenu);
    ASSERT_EQ(searchMenu.actions().size(), 4);
    EXPECT_EQ(searchMenu.actions()[2]->text(), "Locate in the main list");
    EXPECT_EQ(searchMenu.actions()[3]->text(), "Properties");

    // Locating a file of another folder moves the tree there.
    FileTree two = MakeRoot();
    CFileNode* f1 = Dir(two.get(), "one");
    CFileNode* f2 = Dir(two.get(), "two");
    Add(f1, "x.png");
    CFileNode* y = Add(f2, "y.png");
    frame.TreePane()->SetRootNode(two.get());
    // The new tree starts on its first folder, "one", so y.png is not in the list yet. The call
    // has to move the tree to "two", refill the list and then select the file.
    EXPECT_TRUE(list.LocateNode(y));
    EXPECT_EQ(frame.TreePane()->SelectedNode(), f2);
    EXPECT_EQ(list.GetItemNode(list.GetSelectedIndex()), y);
    list.Reset();
    EXPECT_TRUE(list.Items().empty());
    // After a reset a row number finds nothing and gives null, not a node of the old folder.
    EXPECT_EQ(list.GetItemNode(0), nullptr);
}

// The thumbnail grid lays itself out again on every resize, keeping the first item shown in the
// top row; a right press selects the item under it, and beside the items it selects nothing, so
// that no context menu comes.
TEST(ThumbnailGrid, ResizeKeepsTheTopItemAndARightPressChoosesTheMenusItem) {
    FileTree root = MakeRoot();
    CFileNode* folder = Dir(root.get(), "photos");
    // The names p100 to p129 have equal length, so sorting by name keeps them in the order of
    // creation.
    for (int i = 0; i < 30; ++i) Add(folder, ("p" + std::to_string(100 + i) + ".jpg").c_str(), {0, 0, 10, 0xFF, 0});
    CFileListCtrl list;
    list.m_pRoot = root.get();
    // The scroll bar's width depends on the style, so twice that width is added to leave at least
    // 400 pixels or so for the items.
    list.resize(400 + 2 * list.style()->pixelMetric(QStyle::PM_ScrollBarExtent), 300);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    list.ShowFolder(folder);
    list.ShowThumbnails();
    CBreviaryImageListCtrl* grid = list.ThumbnailView();
    const int wide = grid->Columns();
    ASSERT_GE(wide, 3);
    // Scrolls down by exactly three rows, so the first item shown is three times the number of
    // columns.
    grid->verticalScrollBar()->setValue(3 * CBreviaryImageListCtrl::kCellHeight);
    int top = grid->VisibleRange().first;
    EXPECT_EQ(top, 3 * wide);
    // Narrower, then wider, then very narrow, so the column count changes in both directions.
    for (int width : {250, 900, 120}) {
        SCOPED_TRACE(width);
        list.resize(width, 300);
        QCoreApplication::processEvents();
        const int columns = grid->Columns();
        const int first = grid->VisibleRange().first;
        // The first item shown before is in the new top row (unless the grid is scrolled to its
        // end).
        if (grid->verticalScrollBar()->value() < grid->verticalScrollBar()->maximum()) {
            // The old top item must lie within the new first row. If item 9 was on top and the
            // grid now has 2 columns, the row starts at 8, and 8 <= 9 < 10 holds.
            EXPECT_LE(first, top);
            EXPECT_LT(top, first + columns);
        }
        // The first row starts flush with the upper edge, not cut in half.
        EXPECT_EQ(grid->ItemRect(first).top(), 0);
        // The next width is compared with what is on top now, since rounding to a row start may
        // have moved it back a little.
        top = first;
    }

    list.resize(400 + 2 * list.style()->pixelMetric(QStyle::PM_ScrollBarExtent), 300);
    QCoreApplication::processEvents();
    // Back to the top, so item 5 is in view and the point beside the items lies next to a filled
    // row.
    grid->verticalScrollBar()->setValue(0);
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, grid->IconRect(5).center());
    QTest::mouseRelease(grid->viewport(), Qt::RightButton, {}, grid->IconRect(5).center());
    EXPECT_EQ(list.GetSelectedIndex(), 5);
    EXPECT_EQ(Check(list.GetItemNode(5)), CHECK_NONE) << "a right press never toggles";

    // Beside the items (right of the last column): nothing selected, and no menu shown.
    const QPoint beside(grid->Columns() * CBreviaryImageListCtrl::kCellWidth + 5, 20);
    // If the columns filled the viewport there would be no empty strip to press, and the test
    // below would prove nothing.
    ASSERT_LT(beside.x(), grid->viewport()->width());
    QTest::mousePress(grid->viewport(), Qt::RightButton, {}, beside);
    // -1 means no selection: the press beside the items clears the choice of item 5.
    EXPECT_EQ(list.GetSelectedIndex(), -1);
    bool menuShown = false;
    // A menu run with exec waits in its own event loop and would block the test. The timer fires
    // inside that loop, notes the popup and closes it.
    QTimer::singleShot(0, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, beside, grid->viewport()->mapToGlobal(beside));
    QCoreApplication::sendEvent(grid->viewport(), &event);
    // With no menu open the timer has not run yet. It has to run here, while menuShown, which it
    // captures by reference, still exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(menuShown);
}

}  // namespace
