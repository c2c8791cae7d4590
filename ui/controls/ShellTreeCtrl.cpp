/*
 * Shows places, mounted drives and folders as a tree whose levels are read from the system when
 * they are first expanded. Refresh resets the model and expands its root; the view's expanded
 * signal leads to OnExpanded and on to Fill, which picks a reader by the item's kind and links the
 * nodes it returns into the tree. Model indexes carry raw node pointers, so they are good only
 * until the next Reset. A change of the current item goes to the owner's callback as text.
 */
#include "ui/controls/ShellTreeCtrl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <set>

#include "platform/Sysfs.h"
#include "resources/Pictures.h"
#include "ui/controls/VolumePaths.h"
#include "ui/controls/WaitCursor.h"

// A node owns its children and points back to its parent without owning it. Each child sits behind
// its own pointer, so its address, which the model indexes hold, stays the same when the list is
// moved.
struct ShellFolderModel::Node {
    QString text;
    QString path;  // empty for the root and the drives item
    Kind kind = KIND_FOLDER;
    bool link = false;
    // Set once a read has been tried, even if it found nothing or failed.
    bool filled = false;
    // A guess that counts only until the node is filled; after that hasChildren looks at the list
    // itself.
    bool mayHaveChildren = true;
    Node* parent = nullptr;
    // Must equal the node's position in its parent's children, since IndexOf builds indexes from
    // it without searching.
    int row = 0;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

using NodePtr = std::unique_ptr<ShellFolderModel::Node>;

bool IsNetworkType(const std::string& type) {
    static const std::set<std::string> kTypes = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs"};
    return kTypes.count(type) != 0;
}

bool IsOpticalType(const std::string& type) { return type == "iso9660" || type == "udf"; }

struct BlockDevice {
    std::string disk;  // the whole disk's name in <sysfs>/block
    bool removable = false;
};

// A folder that cannot be opened gives an empty list, the same as an empty one. The names come in
// readdir order, unsorted.
std::vector<std::string> FolderNames(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Every block device of the system by its device numbers, partitions under their disk.
std::map<std::string, BlockDevice> ReadBlockDevices(const SystemRoots& roots) {
    // The key is the text of the dev file, major:minor, which ReadDrives looks up with a mount's
    // device numbers. For a disk sda with 8:0 and a partition sda1 with 8:1, both keys lead to the
    // disk sda and its removable flag.
    std::map<std::string, BlockDevice> devices;
    const std::string blockDir = roots.sysfs + "/block";
    for (const std::string& disk : FolderNames(blockDir)) {
        const std::string dir = blockDir + "/" + disk;
        BlockDevice device{disk, ReadSysfsText(dir + "/removable", 8) == "1"};
        const std::string numbers = ReadSysfsText(dir + "/dev", 32);
        if (!numbers.empty()) devices[numbers] = device;
        for (const std::string& part : FolderNames(dir)) {
            const std::string partDir = dir + "/" + part;
            // A partition's folder has a file named partition; other folders under the disk, such
            // as queue, do not and are passed over.
            if (ReadSysfsText(partDir + "/partition", 16).empty()) continue;
            const std::string partNumbers = ReadSysfsText(partDir + "/dev", 32);
            if (!partNumbers.empty()) devices[partNumbers] = device;
        }
    }
    return devices;
}

NodePtr MakeNode(QString text, QString path, ShellFolderModel::Kind kind) {
    auto node = std::make_unique<ShellFolderModel::Node>();
    node->text = std::move(text);
    node->path = std::move(path);
    node->kind = kind;
    return node;
}

// The test keeps the file system root from giving a double slash: "/" and "home" make "/home",
// while "/home" and "a" make "/home/a".
QString ChildPath(const QString& parent, const QString& name) {
    return parent.endsWith(QLatin1Char('/')) ? parent + name : parent + QLatin1Char('/') + name;
}

// A plain folder picture, for a system without the icon theme.
QIcon DrawnFolderIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(0x9C, 0x7A, 0x2C));
    p.setBrush(QColor(0xF2, 0xC9, 0x4C));
    p.drawRect(1, 3, 6, 2);
    // The one-pixel outline adds to the size, so the body covers x 1 to 14 and y 5 to 14, within
    // the 16 x 16 picture.
    p.drawRect(1, 5, 13, 9);
    return QIcon(pixmap);
}

// The folder picture with a small arrow in its lower left corner: a symbolic link.
QIcon WithLinkOverlay(const QIcon& base) {
    QPixmap pixmap = base.pixmap(16, 16);
    // A painter cannot draw on a null pixmap, so an icon without a picture gets a blank one and
    // the arrow still shows.
    if (pixmap.isNull()) {
        pixmap = QPixmap(16, 16);
        pixmap.fill(Qt::transparent);
    }
    QPainter p(&pixmap);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(0, 8, 7, 7);
    p.drawLine(2, 13, 5, 10);
    p.drawLine(3, 10, 5, 10);
    p.drawLine(5, 10, 5, 12);
    return QIcon(pixmap);
}

}  // namespace

ShellFolderModel::ShellFolderModel(QObject* parent) : QAbstractItemModel(parent), m_top(std::make_unique<Node>()) {}

// Defaulted here and not in the header because unique_ptr needs the complete Node to delete it.
ShellFolderModel::~ShellFolderModel() = default;

void ShellFolderModel::Reset(const SystemRoots& roots) {
    beginResetModel();
    m_roots = roots;
    m_top = std::make_unique<Node>();
    // The hidden top node has its one child already, so Fill with an invalid index must not try to
    // read a folder for it.
    m_top->filled = true;
    NodePtr root = MakeNode(QStringLiteral("Places"), QString(), KIND_ROOT);
    root->parent = m_top.get();
    m_top->children.push_back(std::move(root));
    endResetModel();
}

// An invalid index means the hidden top node. A valid one must come from this model and be no
// older than the last Reset, because its pointer is used unchecked.
ShellFolderModel::Node* ShellFolderModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_top.get();
}

// The hidden top node maps to an invalid index, which makes "Places" a top-level item for the
// view.
QModelIndex ShellFolderModel::IndexOf(Node* node) const {
    if (node == nullptr || node == m_top.get()) return {};
    return createIndex(node->row, 0, node);
}

QModelIndex ShellFolderModel::RootIndex() const { return index(0, 0); }

// Invalid until the root has been filled, since ReadRootChildren is what makes the drives item.
QModelIndex ShellFolderModel::DrivesIndex() const {
    const Node* root = m_top->children.empty() ? nullptr : m_top->children.front().get();
    if (root == nullptr) return {};
    for (const NodePtr& child : root->children)
        if (child->kind == KIND_DRIVES) return IndexOf(child.get());
    return {};
}

bool ShellFolderModel::IsFilled(const QModelIndex& index) const { return NodeOf(index)->filled; }

void ShellFolderModel::ReadRootChildren(Node*, std::vector<NodePtr>& out) const {
    const QString home = QDir::homePath();
    // Holds cleaned paths, so a standard location that is the home folder, or the same as an
    // earlier location, is not listed twice. They are compared as text; links are not resolved.
    std::set<QString> seen;
    if (QFileInfo(home).isDir()) {
        out.push_back(MakeNode(QStringLiteral("Home"), home, KIND_HOME));
        seen.insert(QDir::cleanPath(home));
    }
    for (QStandardPaths::StandardLocation location :
         {QStandardPaths::DesktopLocation, QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation,
          QStandardPaths::MusicLocation, QStandardPaths::PicturesLocation, QStandardPaths::MoviesLocation}) {
        const QString path = QDir::cleanPath(QStandardPaths::writableLocation(location));
        if (path.isEmpty() || seen.count(path) != 0 || !QFileInfo(path).isDir()) continue;
        seen.insert(path);
        out.push_back(MakeNode(QFileInfo(path).fileName(), path, KIND_FOLDER));
    }
    // Added whether or not a drive is mounted, so the root never ends up without children.
    out.push_back(MakeNode(QStringLiteral("Drives"), QString(), KIND_DRIVES));
}

void ShellFolderModel::ReadDrives(std::vector<NodePtr>& out) const {
    const std::map<std::string, BlockDevice> devices = ReadBlockDevices(m_roots);
    std::set<std::string> devicesShown;
    std::set<std::string> pointsShown;
    for (const MountEntry& m : ReadMountEntries(m_roots.mountinfo)) {
        if (pointsShown.count(m.mountPoint) != 0) continue;
        const QString point = QFile::decodeName(m.mountPoint.c_str());
        // Tested before the device lookup, because a network mount has no block device and would
        // be dropped there.
        if (IsNetworkType(m.type)) {
            pointsShown.insert(m.mountPoint);
            out.push_back(MakeNode(point, point, KIND_NETWORK));
            continue;
        }
        const auto device = devices.find(m.devNumbers);
        if (device == devices.end()) continue;  // not a block device: proc, tmpfs, overlay, ...
        // rfind with position 0 is a starts-with test: "sr0" is left out whatever its file system,
        // "sda" goes on.
        if (IsOpticalType(m.type) || device->second.disk.rfind("sr", 0) == 0) continue;
        // A device mounted twice (a bind mount) is shown at its first mount point.
        if (!devicesShown.insert(m.devNumbers).second) continue;
        // A mount point is taken only when an item is made for it. A tmpfs passed over at /mnt
        // does not hide a disk mounted at /mnt later in the table.
        pointsShown.insert(m.mountPoint);
        if (device->second.removable)
            out.push_back(MakeNode(QStringLiteral("Removable (%1)").arg(point), point, KIND_REMOVABLE));
        else
            out.push_back(MakeNode(point, point, KIND_DRIVE));
    }
}

void ShellFolderModel::ReadFolder(const QString& path, std::vector<NodePtr>& out) {
    const QByteArray encoded = QFile::encodeName(path);
    DIR* dir = ::opendir(encoded.constData());
    if (dir == nullptr) return;
    // The descriptor belongs to dir and is closed with it, so it must not be closed separately.
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        // Drops exactly "." and ".."; names such as ".config" or "..a" fail the test and are kept.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        bool folder = false;
        bool link = false;
        struct stat st {};
        if (e->d_type == DT_DIR) {
            folder = true;
        } else if (e->d_type == DT_LNK) {
            link = true;
            // Without AT_SYMLINK_NOFOLLOW the target is examined: a link to a folder is listed,
            // while a broken link or one to a file is not.
            folder = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        } else if (e->d_type == DT_UNKNOWN) {
            // Some file systems do not report the type in readdir. The entry itself is examined
            // first, so that a link is recognised before it is followed; an entry that has gone
            // meanwhile is skipped.
            if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISLNK(st.st_mode)) {
                link = true;
                folder = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
            } else {
                folder = S_ISDIR(st.st_mode);
            }
        }
        // Files, FIFOs, sockets and devices are left out.
        if (!folder) continue;
        const QString text = QFile::decodeName(name);
        NodePtr node = MakeNode(text, ChildPath(path, text), KIND_FOLDER);
        node->link = link;
        out.push_back(std::move(node));
    }
    ::closedir(dir);
    // Names equal but for case are ordered by exact comparison, so "Docs" comes before "docs"
    // whatever order readdir gave.
    std::sort(out.begin(), out.end(), [](const NodePtr& a, const NodePtr& b) {
        const int c = a->text.compare(b->text, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a->text < b->text;
    });
}

bool ShellFolderModel::Fill(const QModelIndex& index) {
    Node* node = NodeOf(index);
    if (node->filled) return !node->children.empty();
    // Set before the read, so an unreadable folder is not tried again until Reset makes new nodes.
    node->filled = true;
    std::vector<NodePtr> children;
    switch (node->kind) {
        case KIND_ROOT:
            ReadRootChildren(node, children);
            break;
        case KIND_DRIVES:
            ReadDrives(children);
            break;
        default:
            ReadFolder(node->path, children);
            break;
    }
    // An empty result must not reach beginInsertRows, where the last row would be -1. The changed
    // flag is announced through dataChanged instead.
    if (children.empty()) {
        node->mayHaveChildren = false;
        emit dataChanged(index, index);
        return false;
    }
    // The node had no children until now, so the new rows start at 0: three children are announced
    // as rows 0 to 2. The list has to change between the begin and end calls, or the view's row
    // count would disagree with the model's.
    beginInsertRows(index, 0, static_cast<int>(children.size()) - 1);
    for (size_t i = 0; i < children.size(); ++i) {
        children[i]->parent = node;
        children[i]->row = static_cast<int>(i);
    }
    node->children = std::move(children);
    endInsertRows();
    return true;
}

QModelIndex ShellFolderModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    Node* p = NodeOf(parent);
    if (row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, p->children[row].get());
}

QModelIndex ShellFolderModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    return IndexOf(NodeOf(child)->parent);
}

int ShellFolderModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(NodeOf(parent)->children.size());
}

int ShellFolderModel::columnCount(const QModelIndex&) const { return 1; }

// An unread item answers from the guess, so it gets an expand button without its folder being
// read.
bool ShellFolderModel::hasChildren(const QModelIndex& parent) const {
    const Node* node = NodeOf(parent);
    return node->filled ? !node->children.empty() : node->mayHaveChildren;
}

QIcon ShellFolderModel::IconOf(const Node& node) const {
    QIcon& icon = m_icons[node.kind];
    if (icon.isNull()) {
        EnsureIconTheme();
        // Indexed by Kind, so the order must follow the enum, with one name for each value.
        const char* names[] = {"user-desktop", "folder", "computer", "drive-harddisk", "drive-removable-media",
                               "folder-remote", "user-home"};
        icon = QIcon::fromTheme(QString::fromLatin1(names[node.kind]));
        if (icon.isNull()) icon = QIcon::fromTheme(QStringLiteral("folder"));
        if (icon.isNull()) icon = DrawnFolderIcon();
    }
    if (!node.link) return icon;
    // ReadFolder is the only place that marks links, and its nodes are plain folders, so one
    // overlay picture serves them all.
    if (m_linkIcon.isNull()) m_linkIcon = WithLinkOverlay(m_icons[KIND_FOLDER].isNull() ? icon : m_icons[KIND_FOLDER]);
    return m_linkIcon;
}

QVariant ShellFolderModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node* node = NodeOf(index);
    switch (role) {
        case Qt::DisplayRole:
            return node->text;
        // The root and the drives item have an empty path, and so no tool tip.
        case Qt::ToolTipRole:
        case PathRole:
            return node->path;
        case Qt::DecorationRole:
            return IconOf(*node);
        case KindRole:
            return static_cast<int>(node->kind);
        case LinkRole:
            return node->link;
        default:
            return {};
    }
}

CShellTreeCtrl::CShellTreeCtrl(QWidget* parent)
    : QTreeView(parent), m_model(new ShellFolderModel(this)), m_roots(SystemRoots::FromEnvironment()) {
    setModel(m_model);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setRootIsDecorated(true);
    setAnimated(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(this, &QTreeView::expanded, this, &CShellTreeCtrl::OnExpanded);
    // Must come after setModel, which creates the selection model connected here.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { OnCurrentChanged(current); });
}

// Roots given to SetSystemRoots take effect here. Expanding the root emits the expanded signal, so
// its children are read before this returns.
void CShellTreeCtrl::Refresh() {
    m_model->Reset(m_roots);
    expand(m_model->RootIndex());
}

void CShellTreeCtrl::ExpandDrivesFolder() {
    const QModelIndex drives = m_model->DrivesIndex();
    if (drives.isValid()) expand(drives);
}

// Searches only the rows already read and does not fill the item; the match is exact, including
// case.
QModelIndex CShellTreeCtrl::ChildNamed(const QModelIndex& parent, const QString& text) const {
    for (int row = 0; row < m_model->rowCount(parent); ++row) {
        const QModelIndex child = m_model->index(row, 0, parent);
        if (child.data(Qt::DisplayRole).toString() == text) return child;
    }
    return {};
}

void CShellTreeCtrl::OnExpanded(const QModelIndex& index) {
    // Collapsing and expanding again shows the children read the first time, without going back to
    // the disk.
    if (m_model->IsFilled(index)) return;
    WaitCursorScope wait;
    if (!m_model->Fill(index)) {
        // Nothing below it: the item loses its expand button.
        collapse(index);
        doItemsLayout();
    }
}

void CShellTreeCtrl::OnCurrentChanged(const QModelIndex& current) {
    // The current index is invalid when no item is current, and the owner is not told of that.
    if (!current.isValid() || !m_callback) return;
    QString text = current.data(ShellFolderModel::PathRole).toString();
    // The owner can therefore receive "Places" or "Drives", which are not paths.
    if (text.isEmpty()) text = current.data(Qt::DisplayRole).toString();
    m_callback(text);
}
