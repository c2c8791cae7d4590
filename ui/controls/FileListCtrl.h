// The file list of the found-file browser and of the search results: the files of one folder, or a
// given list of found files, in a report view with check boxes, icons and six sortable columns.
// One model serves over the one items vector.
#pragma once

#include <QAbstractTableModel>
#include <QTreeView>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "platform/Types.h"

class CFileNode;
class CFileSystemNode;
class CFileTreeCtrl;
class CButtonPlus;
class CBreviaryImageListCtrl;
class IStorageDevice;
class ThumbnailLoader;

// The report columns, in order.
enum FileListColumn { kColName, kColSize, kColType, kColModified, kColCreated, kColAccessed, kColumnCount };

// The extension of a name after its last dot, without the dot; empty when there is none.
QString NameExtension(const QString& name);
// Sorts nodes in place by a report column, ascending or descending. Nodes whose properties lack
// the column's field keep apart from the others and go behind them, in the order they had; every
// node stays exactly once. Keys are taken once per node.
void SortFileNodes(std::vector<CFileNode*>& nodes, int column, bool descending);

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FileListModel(std::vector<CFileNode*>* items, QObject* parent = nullptr);

    // Call around any change of the items vector.
    void BeginChange() { beginResetModel(); }
    void EndChange() { endResetModel(); }
    // Tells the views that the check states of rows first to last changed (last -1: to the end).
    void RefreshChecks(int first = 0, int last = -1);
    CFileNode* NodeAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<CFileNode*>* m_items;
};

class CListCtrlPlus : public QTreeView {
    Q_OBJECT
public:
    static constexpr int kControlId = 1314;
    explicit CListCtrlPlus(QWidget* parent = nullptr);
    QRect CheckRect(const QModelIndex& index) const;

    std::array<int, 10> m_sortFlags{};  // per column: 0 the next click sorts ascending, else descending
    int m_lastSortedColumn = 0;

signals:
    void checkClicked(int row);
    void itemDoubleClicked(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class CFileListCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kToolRowHeight = 30;
    enum Command { kView = 1000, kSelect = 1001, kDeselect = 1002, kState = 1003, kList = 1010, kThumbnail = 1011 };

    explicit CFileListCtrl(QWidget* parent = nullptr);
    ~CFileListCtrl() override;

    // Shows the files (not the folders) of a directory node; nothing for a node that is not one.
    void ShowFolder(CFileNode* folder);
    // Shows a given list of files (search results), with no folder of the tree.
    void ShowNodeList(CFileSystemNode* root, const std::vector<CFileNode*>& nodes);
    // Empties the list and switches to the thumbnails; returns once no thumbnail extraction holds
    // a node of the old items, so the caller may free the tree afterwards.
    void Reset();
    // Switches between the report (1) and the thumbnails (2), keeping the selected file.
    void ShowReport();
    void ShowThumbnails();
    int View() const { return m_view; }
    // Queues thumbnails of first..last while the thumbnails are shown.
    void QueueThumbnails(int first, int last);
    void SetSourceDevice(IStorageDevice* device);
    // Selects a node in the list (the tree follows to its folder); true when shown.
    bool LocateNode(CFileNode* node);
    CFileNode* GetItemNode(int index) const;
    int GetSelectedIndex() const;
    // Flips one file's check and updates the folders above it.
    void ToggleItemCheck(CFileNode* node);
    void SelectAll();
    void DeselectAll();
    // Sorts by a column as a header click does: the column's direction flips every time.
    void SortByColumn(int column);
    // Repaints the check boxes of the shown view.
    void RefreshView();
    // Whether folder is the shown folder or one of its ancestors.
    bool ShowsBelow(CFileNode* folder) const;

    void CreateViewButton();
    void CreateSelectButton();
    void CreateDeselectButton();
    void CreateStateButton();

    // The commands of the context menu: Preview, Recovery, in the search results Locate, and
    // Properties of the selected file.
    void FillContextMenu(class QMenu* menu);

    CListCtrlPlus* ReportView() const { return m_report; }
    CBreviaryImageListCtrl* ThumbnailView() const { return m_thumbs; }
    ThumbnailLoader* Loader() const { return m_loader.get(); }
    FileListModel* Model() const { return m_model; }
    const std::vector<CFileNode*>& Items() const { return m_items; }
    CButtonPlus* ToolButton(int command) const;

    CFileSystemNode* m_pRoot = nullptr;
    CFileTreeCtrl* m_pTree = nullptr;  // null for the search results
    CFileNode* m_pFolder = nullptr;    // the shown folder; null when a node list is shown

signals:
    void checksChanged();          // a check changed through the list
    void itemActivated(int index);  // a double click on a file
    void previewRequested();
    void recoveryRequested();
    void locateRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ShowItems();
    void SetAllChecks(bool check);
    CButtonPlus* MakeButton(int command, int first, int x, int tip);

    std::vector<CFileNode*> m_items;
    std::unique_ptr<ThumbnailLoader> m_loader;
    FileListModel* m_model;
    CListCtrlPlus* m_report;
    CBreviaryImageListCtrl* m_thumbs;
    int m_view = 1;
    std::array<CButtonPlus*, 4> m_buttons{};
};
