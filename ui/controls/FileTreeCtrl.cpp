/*
 * Shows the folders of a file system as a tree with check boxes and keeps a file list in step with
 * the selected folder. FolderTreeModel reads the linked nodes on demand: FolderOf collects and
 * orders a folder's subfolders once and caches them with their rows, which index, parent and
 * IndexOf use. CTreeCtrlPlus turns clicks on a check box and the Space key into ToggleFolderCheck,
 * which runs the check walk on a worker and then refreshes the views. SetRootNode selects the
 * first folder, and OnSelectionChanged passes it to the list, so the panes must be linked before
 * that.
 */
#include "ui/controls/FileTreeCtrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "platform/WorkerEntry.h"
#include "resources/Pictures.h"
#include "ui/controls/ExSplitterWnd.h"
#include "ui/controls/FileListCtrl.h"
#include "ui/controls/PropertiesDlg.h"
#include "ui/controls/WaitingDlg.h"

namespace {

constexpr u16 kDirectoryAttribute = 0x10;

QPixmap FolderIcon(int index) {
    // Loaded once, on the first call, so the application object must exist by then. Icons lie side
    // by side, 16 pixels each: index 3 starts at x = 48.
    static const QPixmap strip = LoadPicture(357);
    return strip.copy(index * 16, 0, 16, 16);
}

}  // namespace

bool IsDirectoryNode(const CFileNode* node) {
    return node != nullptr && node->m_pProperties != nullptr &&
           (node->m_pProperties->GetAttributes() & kDirectoryAttribute) != 0;
}

QString NodeName(const CFileNode* node) {
    if (node == nullptr || node->m_pProperties == nullptr) return {};
    const IFileProperties* p = node->m_pProperties;
    const char* name = p->GetName();
    if (name == nullptr) return {};
    // The smaller of the stated length and the distance to the terminator counts, with 260 bytes
    // as the ceiling, so a name without a terminator still ends. Lengths are in bytes of UTF-8,
    // not characters.
    const u32 length = std::min<u32>(p->GetNameLength(), static_cast<u32>(qstrnlen(name, 260)));
    return QString::fromUtf8(name, static_cast<qsizetype>(length));
}

// The order of the tests is the priority: a folder both temporary and deleted gets icon 4, and a
// file-system node gets icon 0 only when none of the three states is set. A null node gets 1.
int FolderIconIndex(const CFileNode* node) {
    const u8 state = (node != nullptr && node->m_pProperties != nullptr) ? node->m_pProperties->GetState() : 0;
    if (state & FILE_STATE_TEMPORARY) return 4;
    if (state & FILE_STATE_CARVED_FOLDER) return 3;
    if (state & FILE_STATE_DELETED) return 2;
    if (node != nullptr && node->IsFileSystemNode()) return 0;
    return 1;
}

QString FolderItemText(const CFileNode* node) {
    QString text = NodeName(node);
    if (node != nullptr && node->IsFileSystemNode()) {
        // The first character is read without a null check, so GetLabel must return a terminated
        // string. Name "Vol" with label "Data" gives "Vol (Data)"; an empty label adds nothing.
        const char* label = static_cast<const CFileSystemNode*>(node)->GetLabel();
        if (label[0] != '\0') text += QStringLiteral(" (") + QString::fromUtf8(label) + QLatin1Char(')');
    }
    return text;
}

// ---------------------------------------------------------------------------------------------

FolderTreeModel::FolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

// The caches and the indexes given out hold raw node pointers that the model does not own. They
// are dropped inside the reset, so no view can use an old index with the new root. Folders added
// to the nodes later do not appear in a folder already cached.
void FolderTreeModel::SetRoot(CFileSystemNode* root) {
    beginResetModel();
    m_folders.clear();
    m_rows.clear();
    m_hasSubfolder.clear();
    m_root = root;
    endResetModel();
}

bool FolderTreeModel::ChildrenSorted(CFileNode* folder) const {
    // The top level keeps its order. The children of a top-level folder are sorted, and so on
    // downwards, except that below a carved-file folder only its own children are sorted.
    if (folder == m_root) return false;
    if (folder->m_pParent == m_root) return true;
    // The parent must already be in the cache for its flag to be found; FolderOf sees to that
    // before it asks.
    const auto parent = m_folders.find(folder->m_pParent);
    if (parent == m_folders.end()) return false;
    return parent->second.sorted;
}

// Builds the entry for a folder on first use and returns the cached one afterwards. Only
// directories are collected, so files never take up a row.
const FolderTreeModel::Folder& FolderTreeModel::FolderOf(CFileNode* folder) const {
    const auto found = m_folders.find(folder);
    if (found != m_folders.end()) return found->second;
    if (folder != m_root && folder->m_pParent != nullptr && folder->m_pParent != m_root &&
        m_folders.find(folder->m_pParent) == m_folders.end())
        FolderOf(folder->m_pParent);  // the parent's order decides this one's (depth of the shown path)
    Folder made;
    for (CFileNode* child = folder->m_pFirstChild; child != nullptr; child = child->m_pNextSibling)
        if (IsDirectoryNode(child)) made.children.push_back(child);
    if (ChildrenSorted(folder)) {
        // Sorted by the item text, case-insensitively; keys are made once per child.
        std::vector<std::pair<QString, CFileNode*>> keyed;
        keyed.reserve(made.children.size());
        for (CFileNode* child : made.children) keyed.emplace_back(FolderItemText(child).toCaseFolded(), child);
        // The comparison goes character by character, so "img10" comes before "img2". Folders with
        // equal text keep the order of the sibling list.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i) made.children[i] = keyed[i].second;
        const u8 state = folder->m_pProperties ? folder->m_pProperties->GetState() : 0;
        // The flag tells whether the child folders sort their own children, not how this folder is
        // ordered. Take a top-level folder holding carved folder C, which holds D: the children of
        // C are sorted, but C's flag is false, so those of D are not.
        made.sorted = (state & FILE_STATE_CARVED_FOLDER) == 0;
    } else {
        // Unsorted siblings show as they were inserted, each in front of the one before.
        std::reverse(made.children.begin(), made.children.end());
    }
    // A node's row is known only once its parent's entry has been built here; parent, IndexOf and
    // FolderRow depend on this.
    for (size_t i = 0; i < made.children.size(); ++i) m_rows[made.children[i]] = static_cast<int>(i);
    return m_folders.emplace(folder, std::move(made)).first->second;
}

CFileNode* FolderTreeModel::NodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<CFileNode*>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (m_root == nullptr || column != 0 || row < 0) return {};
    CFileNode* folder = parent.isValid() ? NodeAt(parent) : m_root;
    const Folder& f = FolderOf(folder);
    if (static_cast<size_t>(row) >= f.children.size()) return {};
    // The index carries the node pointer itself, which NodeAt reads back.
    return createIndex(row, 0, f.children[static_cast<size_t>(row)]);
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    CFileNode* node = NodeAt(child);
    // The root itself is not shown, so its direct children are top-level rows and have no parent
    // index.
    if (node == nullptr || node->m_pParent == nullptr || node->m_pParent == m_root) return {};
    CFileNode* parent = node->m_pParent;
    const auto row = m_rows.find(parent);
    if (row == m_rows.end()) return {};
    return createIndex(row->second, 0, parent);
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (m_root == nullptr || parent.column() > 0) return 0;
    CFileNode* folder = parent.isValid() ? NodeAt(parent) : m_root;
    return static_cast<int>(FolderOf(folder).children.size());
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

// Answers the view's question about an expander without building and sorting the folder. It uses a
// built entry if there is one, then the cached answer, and otherwise scans the children up to the
// first directory.
bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    if (m_root == nullptr) return false;
    if (!parent.isValid()) return m_root->m_pFirstChild != nullptr && rowCount(parent) > 0;
    CFileNode* folder = NodeAt(parent);
    if (m_folders.count(folder) != 0) return !m_folders.at(folder).children.empty();
    const auto cached = m_hasSubfolder.find(folder);
    if (cached != m_hasSubfolder.end()) return cached->second;
    bool any = false;
    for (CFileNode* child = folder->m_pFirstChild; child != nullptr && !any; child = child->m_pNextSibling)
        any = IsDirectoryNode(child);
    m_hasSubfolder.emplace(folder, any);
    return any;
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    CFileNode* node = NodeAt(index);
    if (node == nullptr) return {};
    switch (role) {
    case Qt::DisplayRole:
        return FolderItemText(node);
    case Qt::DecorationRole:
        return FolderIcon(FolderIconIndex(node));
    // The check state is read from the node at each call and not cached, so after a change
    // RefreshChecks only has to tell the views to ask again.
    case Qt::CheckStateRole: {
        const u8 check = node->m_pProperties ? node->m_pProperties->GetCheckState() : 0;
        return check == CHECK_ALL ? Qt::Checked : check == CHECK_PARTLY ? Qt::PartiallyChecked : Qt::Unchecked;
    }
    default:
        return {};
    }
}

Qt::ItemFlags FolderTreeModel::flags(const QModelIndex& index) const {
    // Not user-checkable: the tree flips checks itself, on its worker.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Climbs from the node to the root, then walks back down building each folder on the way, so it
// also works for nodes the view has not reached yet. For root, A, B the chain is B, A, and A's row
// is looked up first.
QModelIndex FolderTreeModel::IndexOf(CFileNode* node) {
    if (m_root == nullptr || node == nullptr || node == m_root || !IsDirectoryNode(node)) return {};
    std::vector<CFileNode*> chain;
    for (CFileNode* n = node; n != m_root; n = n->m_pParent) {
        if (n == nullptr) return {};  // not in this tree
        chain.push_back(n);
    }
    QModelIndex index;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CFileNode* parentNode = index.isValid() ? NodeAt(index) : m_root;
        const Folder& f = FolderOf(parentNode);
        const auto row = m_rows.find(*it);
        if (row == m_rows.end() || static_cast<size_t>(row->second) >= f.children.size() ||
            f.children[static_cast<size_t>(row->second)] != *it)
            return {};
        index = this->index(row->second, 0, index);
    }
    return index;
}

int FolderTreeModel::ChildFolderCount(CFileNode* folder) const {
    if (m_root == nullptr || folder == nullptr) return 0;
    return static_cast<int>(FolderOf(folder).children.size());
}

CFileNode* FolderTreeModel::ChildFolder(CFileNode* folder, int row) const {
    if (m_root == nullptr || folder == nullptr || row < 0) return nullptr;
    const Folder& f = FolderOf(folder);
    return static_cast<size_t>(row) < f.children.size() ? f.children[static_cast<size_t>(row)] : nullptr;
}

// Gives -1 for a folder whose parent has not been built yet, as well as for one that is not in the
// tree.
int FolderTreeModel::FolderRow(CFileNode* folder) const {
    const auto row = m_rows.find(folder);
    return row == m_rows.end() ? -1 : row->second;
}

void FolderTreeModel::RefreshChecks() {
    const QList<int> roles{Qt::CheckStateRole};
    for (const auto& [folder, f] : m_folders) {
        // One signal covers all rows of a folder. Folders not built yet have no rows to report,
        // and an empty one would give an invalid range.
        if (f.children.empty()) continue;
        const QModelIndex parent = folder == m_root ? QModelIndex() : IndexOf(folder);
        if (folder != m_root && !parent.isValid()) continue;
        emit dataChanged(index(0, 0, parent), index(static_cast<int>(f.children.size()) - 1, 0, parent), roles);
    }
}

// ---------------------------------------------------------------------------------------------

QRect FolderItemDelegate::CheckRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The option is filled from the model and the style is asked for the check box's place, so the
    // area that reacts to clicks follows the style's own layout.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    return style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget);
}

CTreeCtrlPlus::CTreeCtrlPlus(CFileTreeCtrl* owner) : QTreeView(owner), m_owner(owner), m_delegate(new FolderItemDelegate(this)) {
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setContextMenuPolicy(Qt::DefaultContextMenu);  // the tree shows its own menu
    setExpandsOnDoubleClick(false);
}

void CTreeCtrlPlus::contextMenuEvent(QContextMenuEvent* event) {
    // A right press has selected the folder under the mouse; nothing is offered over empty space.
    const QModelIndex index = indexAt(event->pos());  // viewport coordinates
    // The menu's command works on the selected folder, so the one under the mouse has to be the
    // same.
    if (!index.isValid() || index != currentIndex()) return;
    QMenu menu(this);
    m_owner->FillContextMenu(&menu);
    menu.exec(event->globalPos());
}

QRect CTreeCtrlPlus::CheckRect(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return m_delegate->CheckRect(option, index);
}

// Returns true when the press was used up by a check box; the callers must then not pass it on, or
// the base class would change the selection too.
bool CTreeCtrlPlus::PressOnCheck(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return false;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !CheckRect(index).contains(event->position().toPoint())) return false;
    m_owner->ToggleFolderCheck(index);
    event->accept();
    return true;
}

void CTreeCtrlPlus::mousePressEvent(QMouseEvent* event) {
    if (PressOnCheck(event)) return;  // the selection stays where it is
    if (event->button() == Qt::RightButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid()) setCurrentIndex(index);
    }
    QTreeView::mousePressEvent(event);
}

void CTreeCtrlPlus::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second of two quick clicks arrives as a double click, so without this test it would not
    // flip the check back.
    if (PressOnCheck(event)) return;
    QTreeView::mouseDoubleClickEvent(event);
}

void CTreeCtrlPlus::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        event->accept();  // Space acts on release
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CTreeCtrlPlus::keyReleaseEvent(QKeyEvent* event) {
    // A held key sends repeated release events marked as auto-repeat; only the real release
    // toggles, so holding Space flips the check once.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        event->accept();
        if (currentIndex().isValid()) m_owner->ToggleFolderCheck(currentIndex());
        return;
    }
    QTreeView::keyReleaseEvent(event);
}

// Returns false and changes nothing when the node has no place in the tree. Otherwise the
// ancestors are opened, and setting the current index at the end also makes the list show the
// folder.
bool CTreeCtrlPlus::SelectNodeItem(CFileNode* node) {
    auto* model = static_cast<FolderTreeModel*>(this->model());
    const QModelIndex index = model->IndexOf(node);
    if (!index.isValid()) return false;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) expand(up);
    // Applies to every folder but the first top-level one, which is opened instead of being
    // scrolled to the top.
    if (index.parent().isValid() || index.row() != 0) {
        scrollTo(index, QAbstractItemView::PositionAtTop);
    } else {
        expand(index);
        scrollTo(index);
    }
    setCurrentIndex(index);
    return true;
}

// ---------------------------------------------------------------------------------------------

CFileTreeCtrl::CFileTreeCtrl(QWidget* parent) : QWidget(parent), m_tree(new CTreeCtrlPlus(this)), m_model(new FolderTreeModel(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tree);
    m_tree->setModel(m_model);
    // The selection model exists only after setModel, and another setModel call would replace it
    // and lose this connection.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnSelectionChanged(current); });
}

CFileNode* CFileTreeCtrl::SelectedNode() const { return m_model->NodeAt(m_tree->currentIndex()); }

void CFileTreeCtrl::FillContextMenu(QMenu* menu) {
    QAction* properties = menu->addAction(QString::fromLatin1(kPropertiesText));
    properties->setData(kPropertiesCommand);
    // The selected node is looked up when the command is triggered, not when the menu is filled.
    connect(properties, &QAction::triggered, this, [this] { ShowNodeProperties(SelectedNode(), this); });
}

void CFileTreeCtrl::SetRootNode(CFileSystemNode* root) {
    // While m_root is null OnSelectionChanged does nothing, so changes during the switch do not
    // reach the list. The new root must be set before setCurrentIndex below, or the first folder
    // would not be shown.
    m_root = nullptr;
    m_model->SetRoot(nullptr);
    m_root = root;
    m_model->SetRoot(root);
    if (m_model->rowCount() == 0) return;
    const QModelIndex first = m_model->index(0, 0);
    m_tree->setCurrentIndex(first);
    m_tree->setFocus();
    if (m_model->rowCount() == 1) m_tree->expand(first);
}

void CFileTreeCtrl::RefreshCheckIcons() {
    m_model->RefreshChecks();
    m_tree->viewport()->update();
}

void CFileTreeCtrl::OnSelectionChanged(const QModelIndex& current) {
    CFileNode* node = m_model->NodeAt(current);
    if (m_root == nullptr || node == nullptr) return;
    if (m_pList != nullptr) {
        // The list gets the root before the folder, so ShowFolder runs with both belonging to the
        // same tree.
        m_pList->m_pRoot = m_root;
        m_pList->ShowFolder(node);
    }
    emit folderSelected(node);
}

void CFileTreeCtrl::ToggleFolderCheck(const QModelIndex& index) {
    CFileNode* node = m_model->NodeAt(index);
    if (node == nullptr || m_root == nullptr) return;
    QWidget* main = FindMainWindow();
    if (main != nullptr) main = main->window();
    // The wait pumps all events, user input included, so the main window is locked until the walk
    // is over.
    if (main != nullptr) main->setEnabled(false);
    setEnabled(false);  // the nested loop below must not start a second toggle
    CWaitingDlg box;
    box.m_text = QString::fromLatin1(kWaitText);
    box.Create(main);
    box.SetTextSize(QSize(250, 40));
    // The worker gets copies of the two pointers and not this object, so it does not read a member
    // that an event handled meanwhile could change.
    CFileSystemNode* root = m_root;
    // Only the check walk runs on the worker; the views are told afterwards, here.
    const bool ran = RunOnWorker([root, node] { root->CheckNode(node, 0); },
                                 PumpWhileWaiting([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); },
                                                  std::chrono::milliseconds(10)));
    // The check marks are refreshed whatever the worker reports, but checksChanged is emitted only
    // if it ran.
    m_model->RefreshChecks();
    if (ran) emit checksChanged();
    box.Destroy();
    setEnabled(true);
    if (main != nullptr) main->setEnabled(true);
    // Disabling the pane took the focus from the tree, and it can accept it again only now that it
    // is enabled.
    m_tree->setFocus();
    if (m_pList != nullptr && m_pList->ShowsBelow(node)) m_pList->RefreshView();
}

// ---------------------------------------------------------------------------------------------

CFileSelectCtrlContainer::CFileSelectCtrlContainer(QWidget* parent)
    : QWidget(parent), m_splitter(new CExSplitterWnd(this)), m_treePane(new CFileTreeCtrl), m_listPane(new CFileListCtrl) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);
    m_splitter->setOrientation(Qt::Horizontal);
    m_splitter->addWidget(m_treePane);
    m_splitter->addWidget(m_listPane);
    // Each pane holds a plain pointer to the other. The tree skips the list while its pointer is
    // null, so this link has to come before SetRootNode for the list to show the first folder.
    m_listPane->m_pTree = m_treePane;
    m_treePane->m_pList = m_listPane;
    m_splitter->Configure(CExSplitterWnd::kColumns, 0, 200, 100, 400);
    m_splitter->SetBarColor(0xEFDBCE);
}
