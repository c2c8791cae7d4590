// The destination page's folder tree: the home folder, the user's own folders and the mounted
// drives, in which the user picks the folder the recovered files go to. Each selection is handed
// to the owner as a path.
//
// The model is our own, lazy and synchronous: a folder's children are read when it is first
// expanded, with readdir and fstatat only (a child is never opened, since a FIFO or a device
// would block), hidden ones included, sorted by name.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QTreeView>
#include <functional>
#include <memory>
#include <vector>

#include "platform/SystemRoots.h"

class ShellFolderModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Kind { KIND_ROOT, KIND_FOLDER, KIND_DRIVES, KIND_DRIVE, KIND_REMOVABLE, KIND_NETWORK, KIND_HOME };
    enum Role { PathRole = Qt::UserRole + 1, KindRole, LinkRole };

    explicit ShellFolderModel(QObject* parent = nullptr);
    ~ShellFolderModel() override;

    // Drops every item and makes the root again (not yet filled).
    void Reset(const SystemRoots& roots);
    // Reads the item's children once; false when it turned out to have none, and then it has
    // no children from now on.
    bool Fill(const QModelIndex& index);
    bool IsFilled(const QModelIndex& index) const;
    QModelIndex RootIndex() const;
    QModelIndex DrivesIndex() const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    struct Node;  // one item; defined with the model

private:
    Node* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOf(Node* node) const;
    void ReadRootChildren(Node* root, std::vector<std::unique_ptr<Node>>& out) const;
    void ReadDrives(std::vector<std::unique_ptr<Node>>& out) const;
    static void ReadFolder(const QString& path, std::vector<std::unique_ptr<Node>>& out);
    QIcon IconOf(const Node& node) const;

    std::unique_ptr<Node> m_top;  // holds the one root item
    SystemRoots m_roots;
    mutable QIcon m_icons[KIND_HOME + 1];
    mutable QIcon m_linkIcon;
};

class CShellTreeCtrl : public QTreeView {
    Q_OBJECT
public:
    explicit CShellTreeCtrl(QWidget* parent = nullptr);

    // Called after every selection change with the selected item's path (its shown name when it
    // has none).
    void SetSelectionCallback(std::function<void(const QString&)> callback) { m_callback = std::move(callback); }
    // Where the drives item finds the mount table and the block devices; the real ones unless
    // told.
    void SetSystemRoots(const SystemRoots& roots) { m_roots = roots; }

    // Rebuilds the tree and expands its root.
    void Refresh();
    void ExpandDrivesFolder();
    ShellFolderModel* Model() const { return m_model; }
    // The shown text of a child of the item, by its text; an invalid index when there is none.
    QModelIndex ChildNamed(const QModelIndex& parent, const QString& text) const;

private:
    void OnExpanded(const QModelIndex& index);
    void OnCurrentChanged(const QModelIndex& current);

    ShellFolderModel* m_model;
    SystemRoots m_roots;
    std::function<void(const QString&)> m_callback;
};
