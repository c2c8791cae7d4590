// The folder tree of the found-file browser: only the directories of a found-file tree, each with
// an icon by its state and a three-state check box. The model is lazy: a folder's children are
// collected and ordered the first time the view asks for them, so a tree of a million files opens
// at once. Checking a folder walks its whole subtree, so that walk runs on a worker while the
// window waits behind the waiting box.
#pragma once

#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>
#include <unordered_map>
#include <vector>

#include "platform/Types.h"

class CFileNode;
class CFileSystemNode;
class CFileListCtrl;
class CFileTreeCtrl;

// Icon index in the folder strip (picture 357) of a folder node: temporary 4, carved-file folder
// 3, deleted 2, file-system root 0, else 1; the tests run in that order.
int FolderIconIndex(const CFileNode* node);
// The text of a folder item: its name, and " (label)" after a file-system root's non-empty label.
QString FolderItemText(const CFileNode* node);
// A node's name as text; empty without properties.
QString NodeName(const CFileNode* node);
bool IsDirectoryNode(const CFileNode* node);

class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit FolderTreeModel(QObject* parent = nullptr);

    // Forgets every collected folder and shows root's subtree (null shows nothing).
    void SetRoot(CFileSystemNode* root);
    CFileSystemNode* Root() const { return m_root; }

    CFileNode* NodeAt(const QModelIndex& index) const;
    // The index of a folder of the tree; invalid for the root, a file or a node of another tree.
    // Collects the children of every ancestor on the way.
    QModelIndex IndexOf(CFileNode* node);
    // Tells the views that the check state of every collected folder may have changed.
    void RefreshChecks();
    // The shown subfolders of a folder (the root for the top level), in display order: how many,
    // the one of a row (null outside them), and the row of a folder among its siblings (-1 for a
    // folder not collected yet).
    int ChildFolderCount(CFileNode* folder) const;
    CFileNode* ChildFolder(CFileNode* folder, int row) const;
    int FolderRow(CFileNode* folder) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Folder {
        std::vector<CFileNode*> children;  // directories only, in display order
        bool sorted = false;               // whether these children's children are sorted too
    };
    // The collected children of a folder (the root for the top level), made on first use.
    const Folder& FolderOf(CFileNode* folder) const;
    bool ChildrenSorted(CFileNode* folder) const;

    CFileSystemNode* m_root = nullptr;
    mutable std::unordered_map<CFileNode*, Folder> m_folders;
    mutable std::unordered_map<CFileNode*, int> m_rows;  // row of each collected folder
    mutable std::unordered_map<CFileNode*, bool> m_hasSubfolder;
};

// Exposes where the style puts an item's check box, so a press on it can be told apart.
class FolderItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QRect CheckRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

class CTreeCtrlPlus : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kControlId = 1314;
    explicit CTreeCtrlPlus(CFileTreeCtrl* owner);

    // Finds a folder's item, expands its ancestors, scrolls it to the top and selects it.
    bool SelectNodeItem(CFileNode* node);
    // The check box rectangle of an item, in viewport coordinates.
    QRect CheckRect(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool PressOnCheck(QMouseEvent* event);
    CFileTreeCtrl* m_owner;
    FolderItemDelegate* m_delegate;
};

class CFileTreeCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kWaitText =
        "Please wait a minute for there are too many files in the directory you selected.";

    explicit CFileTreeCtrl(QWidget* parent = nullptr);

    // Fills the tree from root's directories; selects the first top-level folder, and expands it
    // when it is the only one.
    void SetRootNode(CFileSystemNode* root);
    // Repaints every check box from the nodes (after checks changed elsewhere).
    void RefreshCheckIcons();
    // Flips a folder's check on a worker, waiting behind the waiting box.
    void ToggleFolderCheck(const QModelIndex& index);

    CTreeCtrlPlus* Tree() const { return m_tree; }
    FolderTreeModel* Model() const { return m_model; }
    CFileSystemNode* Root() const { return m_root; }
    CFileNode* SelectedNode() const;
    // The context menu of a folder: Properties of the selected folder.
    void FillContextMenu(class QMenu* menu);

    CFileListCtrl* m_pList = nullptr;  // the list beside the tree; not owned

signals:
    // A check state changed through the tree.
    void checksChanged();
    // The selection moved to another folder.
    void folderSelected(CFileNode* folder);

private:
    void OnSelectionChanged(const QModelIndex& current);
    CTreeCtrlPlus* m_tree;
    FolderTreeModel* m_model;
    CFileSystemNode* m_root = nullptr;
};

// The browser frame: the folder tree (200 pixels, dragged between 100 and 400) beside the list.
class CFileSelectCtrlContainer : public QWidget {
    Q_OBJECT
public:
    explicit CFileSelectCtrlContainer(QWidget* parent = nullptr);
    CFileTreeCtrl* TreePane() const { return m_treePane; }
    CFileListCtrl* ListPane() const { return m_listPane; }
    class CExSplitterWnd* Splitter() const { return m_splitter; }

private:
    class CExSplitterWnd* m_splitter;
    CFileTreeCtrl* m_treePane;
    CFileListCtrl* m_listPane;
};
