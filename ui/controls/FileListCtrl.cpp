/*
 * Shows a set of file nodes as a sortable report or as thumbnails and handles their check boxes.
 * CFileListCtrl holds one vector of node pointers that the table model and both views read, so a
 * row number means the same file everywhere. A change of that vector sits between BeginChange and
 * EndChange and also clears the thumbnail loader, whose work is bound to indexes. Check clicks
 * come up from the views as signals with a row, are turned into a node and go to CheckNode of
 * m_pRoot before the views are repainted. Sorting reorders the vector itself, by a byte-wise radix
 * sort for names and by a stable sort on precomputed keys for the other columns.
 */
#include "ui/controls/FileListCtrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "resources/Colors.h"
#include "resources/Pictures.h"
#include "resources/Strings.h"
#include "ui/controls/AttributesStates.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/DisplayFormat.h"
#include "ui/controls/FileIconCache.h"
#include "ui/controls/FileTreeCtrl.h"
#include "ui/controls/PropertiesDlg.h"
#include "ui/controls/ThumbnailLoader.h"
#include "ui/controls/ThumbnailView.h"
#include "ui/controls/WaitCursor.h"

namespace {

constexpr u32 kValidName = 0x01;
constexpr u32 kValidSize = 0x02;
constexpr u16 kDirectoryAttribute = 0x10;
constexpr u16 kEncryptedAttribute = 0x40;
constexpr u16 kCompressedAttribute = 0x800;

// The table follows the order of FileListColumn. The type column shares the name's bit because the
// type is cut from the name, and a column out of range gives 0, which makes HasField false.
u32 ColumnBit(int column) {
    static constexpr u32 bits[kColumnCount] = {kValidName, kValidSize, kValidName, VALID_MODIFICATION_TIME,
                                              VALID_CREATION_TIME, VALID_ACCESS_TIME};
    return (column >= 0 && column < kColumnCount) ? bits[column] : 0;
}

// The gate to pass before reading a column's value: it accepts a null node and a node without
// properties, so the sort keys and the cell texts can then use m_pProperties directly.
bool HasField(const CFileNode* node, int column) {
    return node != nullptr && node->m_pProperties != nullptr && (node->m_pProperties->GetValidFields() & ColumnBit(column)) != 0;
}

// Expects non-null properties; a column that is not one of the three times gives 0.
FILETIME ColumnTime(const IFileProperties* p, int column) {
    FILETIME t = 0;
    if (column == kColModified) p->GetModificationTime(&t);
    if (column == kColCreated) p->GetCreationTime(&t);
    if (column == kColAccessed) p->GetAccessTime(&t);
    return t;
}

// A name's sort key: its case-folded text as UTF-8 bytes, whose byte order is the order of the
// characters, appended to out. A plain ASCII name (nearly every found file) is folded without
// leaving the bytes.
void AppendNameSortKey(const CFileNode* n, std::string& out) {
    // A null name appends nothing, so such a node gets the empty key.
    const char* name = n->m_pProperties != nullptr ? n->m_pProperties->GetName() : nullptr;
    if (name == nullptr) return;
    // As many bytes as the shown name has.
    const size_t length = std::min<size_t>(n->m_pProperties->GetNameLength(), qstrnlen(name, 260));
    // Remembered so that a half-folded name can be taken back off out, which may already hold the
    // keys of other names.
    const size_t start = out.size();
    out.resize(start + length);
    // The pointer is taken after the resize, which may move the string's storage.
    char* key = out.data() + start;
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // One non-ASCII byte sends the whole name through Qt's case folding instead. The bytes
            // folded so far are dropped first, or the key would begin with a piece of itself.
            out.resize(start);
            out += NodeName(n).toCaseFolded().toStdString();
            return;
        }
        key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
}

// The first 16 bytes of a key as two big-endian numbers, zero-padded: comparing them compares
// those bytes as unsigned, as the keys' own order does.
std::pair<u64, u64> KeyPrefix(std::string_view key) {
    // The zero padding makes a short key tie with a longer one that goes on in zero bytes, which
    // is why callers compare lengths as well. The key "ab" gives hi 0x6162000000000000 and lo 0.
    unsigned char bytes[16] = {};
    std::memcpy(bytes, key.data(), std::min<size_t>(key.size(), sizeof bytes));
    u64 hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) hi = (hi << 8) | bytes[i];
    for (int i = 8; i < 16; ++i) lo = (lo << 8) | bytes[i];
    return {hi, lo};
}

// Sorting by name: every key is folded once, and a compact entry per node (the key's first 16
// bytes as two numbers, its length, the node's place) is sorted. When the prefixes tie and either
// key is at most 16 bytes long, the shorter key is a prefix of the longer, so the lengths decide;
// only two longer keys look at their remaining bytes, kept in one buffer. Equal keys keep their
// places, as a stable sort keeps them.
void SortByNameKey(std::vector<CFileNode*>& nodes, bool descending) {
    struct Entry {
        u64 hi, lo;
        u32 length;
        // The place in both keyed and offsets; the two grow together, one element per entry.
        u32 index;
    };
    // Nodes without a valid name cannot be ordered against the others: they follow, in their order.
    std::vector<CFileNode*> keyed;
    std::vector<CFileNode*> missing;
    keyed.reserve(nodes.size());
    std::string buffer;
    // Offsets are kept rather than pointers because the buffer may move while it grows.
    std::vector<size_t> offsets;
    offsets.reserve(nodes.size());
    std::vector<Entry> entries;
    entries.reserve(nodes.size());
    const size_t count = nodes.size();
    for (size_t at = 0; at < count; ++at) {
        CFileNode* n = nodes[at];
        if (!HasField(n, kColName)) {
            missing.push_back(n);
            continue;
        }
        // A short ASCII name (nearly every found file) is folded straight into its prefix; the
        // others keep their whole key in the buffer.
        const char* name = n->m_pProperties->GetName();
        // Looking at 17 bytes at most is enough to tell a name that fits the 16-byte prefix from a
        // longer one, without scanning the long one to its end.
        const size_t length = name != nullptr ? std::min<size_t>(n->m_pProperties->GetNameLength(), qstrnlen(name, 17)) : 0;
        if (length <= 16) {
            unsigned char bytes[16] = {};
            bool ascii = true;
            for (size_t i = 0; i < length && ascii; ++i) {
                const unsigned char c = static_cast<unsigned char>(name[i]);
                ascii = c < 0x80;
                bytes[i] = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
            }
            if (ascii) {
                u64 hi = 0, lo = 0;
                for (int i = 0; i < 8; ++i) hi = (hi << 8) | bytes[i];
                for (int i = 8; i < 16; ++i) lo = (lo << 8) | bytes[i];
                // A placeholder that keeps offsets in step with keyed. It is not read, because
                // tailOf is called just for keys longer than 16 bytes.
                offsets.push_back(0);
                entries.push_back({hi, lo, static_cast<u32>(length), static_cast<u32>(keyed.size())});
                keyed.push_back(n);
                continue;
            }
        }
        const size_t offset = buffer.size();
        AppendNameSortKey(n, buffer);
        // This view is good until the buffer grows again, so it is used within this round of the
        // loop and not stored.
        const std::string_view key(buffer.data() + offset, buffer.size() - offset);
        const auto [hi, lo] = KeyPrefix(key);
        offsets.push_back(offset);
        // The length is that of the folded key, which for non-ASCII names can differ from the
        // length of the name.
        entries.push_back({hi, lo, static_cast<u32>(key.size()), static_cast<u32>(keyed.size())});
        keyed.push_back(n);
    }
    // Taken once the buffer has stopped growing, so the address holds for the rest of the sort.
    const char* base = buffer.data();
    const size_t* where = offsets.data();
    // A least-significant-digit radix sort, byte by byte, keeps equal keys in their places: first
    // the length (16 and more counting alike), then the prefix's 16 bytes from the last. A byte
    // that every entry shares is skipped, which for names of one pattern leaves a few passes.
    const auto digitOf = [](const Entry& e, int pass) -> unsigned {
        // Lengths up to 16 count as they are and longer ones all as 17. Two long keys with equal
        // prefixes therefore tie here and are left to the comparison of their remaining bytes.
        if (pass == 0) return std::min<u32>(e.length, 17);
        // Pass 1 reads the last byte of lo, pass 8 its first, pass 9 the last byte of hi and pass
        // 16 its first. The most significant byte comes last, as this kind of sort needs.
        const int byte = pass - 1;  // 0..7 the low number's bytes from the last, 8..15 the high one's
        const u64 word = byte < 8 ? e.lo : e.hi;
        return static_cast<unsigned>((word >> (8 * (byte & 7))) & 0xFF);
    };
    const auto digit = [&](const Entry& e, int pass) {
        const unsigned d = digitOf(e, pass);
        // Descending order mirrors the digit instead of reversing the result, so equal keys still
        // keep their places. For example 'a' (97) becomes 158 and 'b' (98) becomes 157, which puts
        // 'b' first.
        return descending ? 255 - d : d;
    };
    // Every pass's counts in one reading of the entries.
    std::vector<std::array<size_t, 256>> histograms(17);
    for (auto& h : histograms) h.fill(0);
    // The counts do not depend on the order of the entries, so those for all 17 passes can be
    // taken before anything moves.
    for (const Entry& e : entries) {
        ++histograms[0][digit(e, 0)];
        for (int byte = 0; byte < 8; ++byte) {
            const unsigned low = static_cast<unsigned>((e.lo >> (8 * byte)) & 0xFF);
            const unsigned high = static_cast<unsigned>((e.hi >> (8 * byte)) & 0xFF);
            // The rows must match the pass numbers of digitOf: 1 to 8 for the bytes of lo, 9 to 16
            // for those of hi.
            ++histograms[1 + byte][descending ? 255 - low : low];
            ++histograms[9 + byte][descending ? 255 - high : high];
        }
    }
    std::vector<Entry> scratch(entries.size());
    for (int pass = 0; pass < 17; ++pass) {
        std::array<size_t, 256>& counts = histograms[static_cast<size_t>(pass)];
        // A count equal to the number of entries means they all share that digit, and the pass
        // would copy them unchanged. With no entries every count is 0, which equals the size, so
        // all passes are skipped.
        if (std::find(counts.begin(), counts.end(), entries.size()) != counts.end()) continue;
        size_t start = 0;
        // Turns the counts into the first position of each digit's group: counts 2, 0, 3 become
        // positions 0, 2, 2.
        for (size_t& c : counts) {
            const size_t n = c;
            c = start;
            start += n;
        }
        // Entries are taken in their present order and each fills the next free slot of its group.
        // This keeps the order made by the earlier passes, without which the later ones would undo
        // it.
        for (const Entry& e : entries) scratch[counts[digit(e, pass)]++] = e;
        entries.swap(scratch);
    }
    // Keys longer than 16 bytes that share their prefix are ordered by their remaining bytes.
    const auto tailOf = [base, where](const Entry& e) {
        // Valid just for entries longer than 16 bytes: they alone have a real offset, and for a
        // shorter one the subtraction would wrap around.
        return std::string_view(base + where[e.index] + 16, e.length - 16);
    };
    // Long keys with the same prefix already stand side by side, since the length was the least
    // significant digit, so one walk finds each such run. Runs of a single entry need no further
    // work.
    for (size_t first = 0; first < entries.size();) {
        size_t last = first + 1;
        if (entries[first].length > 16) {
            while (last < entries.size() && entries[last].length > 16 && entries[last].hi == entries[first].hi &&
                   entries[last].lo == entries[first].lo)
                ++last;
            if (last - first > 1)
                std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(first),
                                 entries.begin() + static_cast<std::ptrdiff_t>(last),
                                 [&](const Entry& x, const Entry& y) {
                                     // The views compare bytes as unsigned, and a tail that is the
                                     // beginning of another counts as smaller, so the full lengths
                                     // need no comparison of their own. Descending swaps the
                                     // operands, which leaves equal keys in place.
                                     return descending ? tailOf(y) < tailOf(x) : tailOf(x) < tailOf(y);
                                 });
        }
        first = last;
    }
    // Overwriting nodes is possible here because keyed and missing hold their own copies of the
    // pointers; together they fill the vector exactly.
    for (size_t i = 0; i < entries.size(); ++i) nodes[i] = keyed[entries[i].index];
    size_t i = entries.size();
    for (CFileNode* n : missing) nodes[i++] = n;
}

// The extension with its dot, as the type column sorts it.
QString DottedExtension(const QString& name) {
    // The dot sets a name that ends in one apart from a name without any: "a." gives "." and "a"
    // gives an empty string, which sorts first.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

// The icon of a deleted file carries the deleted mark at its lower left.
QIcon DeletedIcon(const QString& name) {
    // Lives as long as the process, so the mark is painted once per lower-cased extension and not
    // on every repaint of a row.
    static QHash<QString, QIcon> cache;
    const QString key = NameExtension(name).toLower();
    const auto found = cache.constFind(key);
    if (found != cache.constEnd()) return *found;
    QPixmap icon = SharedFileIconCache().IconForName(name).pixmap(16, 16);
    // Without a theme icon a transparent square stands in, so the deleted mark still has something
    // to be painted on.
    if (icon.isNull()) {
        icon = QPixmap(16, 16);
        icon.fill(Qt::transparent);
    }
    {
        // The painter has its own block so that it has finished with the pixmap before the icon is
        // made from it.
        QPainter p(&icon);
        p.drawPixmap(0, 5, LoadPicture(392));
    }
    return *cache.insert(key, QIcon(icon));
}

}  // namespace

// "a.tar.gz" gives "gz", ".profile" gives "profile", and both "name." and "name" give an empty
// string.
QString NameExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Every column sorts stably, so earlier sorts show through ties: sorting by name and then by type
// leaves the names in order within each type.
void SortFileNodes(std::vector<CFileNode*>& nodes, int column, bool descending) {
    // Nodes without the field cannot be ordered against the others: they are kept apart, so the
    // comparison below is a strict weak ordering on what it sorts.
    std::vector<CFileNode*> missing;
    // Takes the key function of one column, computes the key once for each node that has the
    // field, and sorts the pairs by the key alone. The key's type follows from the function: a
    // number for size and times, a string for the type.
    const auto sortBy = [&](auto key) {
        using Key = decltype(key(nodes.front()));
        std::vector<std::pair<Key, CFileNode*>> keyed;
        keyed.reserve(nodes.size());
        for (CFileNode* n : nodes) {
            if (HasField(n, column)) keyed.emplace_back(key(n), n);
            else missing.push_back(n);
        }
        // The operands are swapped rather than the result reversed, so that nodes with equal keys
        // keep their order in both directions.
        if (descending)
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
        else
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t i = 0;
        for (const auto& k : keyed) nodes[i++] = k.second;
        for (CFileNode* n : missing) nodes[i++] = n;
    };
    if (nodes.empty()) return;
    switch (column) {
    case kColName:
        SortByNameKey(nodes, descending);
        break;
    case kColSize:
        sortBy([](CFileNode* n) { return static_cast<u64>(n->m_pProperties->GetSize()); });
        break;
    case kColType:
        sortBy([](CFileNode* n) { return DottedExtension(NodeName(n)).toCaseFolded(); });
        break;
    case kColModified:
    case kColCreated:
    case kColAccessed:
        sortBy([column](CFileNode* n) { return static_cast<u64>(ColumnTime(n->m_pProperties, column)); });
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------

FileListModel::FileListModel(std::vector<CFileNode*>* items, QObject* parent) : QAbstractTableModel(parent), m_items(items) {}

// Any row outside the vector gives null, including the -1 that stands for no selection, so callers
// can pass an index on unchecked and test the node.
CFileNode* FileListModel::NodeAt(int row) const {
    return (row >= 0 && static_cast<size_t>(row) < m_items->size()) ? (*m_items)[static_cast<size_t>(row)] : nullptr;
}

// The model is a flat table: a valid parent is a cell, and cells have no rows below them.
int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items->size());
}

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

void FileListModel::RefreshChecks(int first, int last) {
    // With no rows the upper bound of the clamps below would be -1, under the lower bound 0, which
    // std::clamp does not allow.
    if (m_items->empty()) return;
    const int rows = rowCount();
    first = std::clamp(first, 0, rows - 1);
    // With 10 rows, first 3 and last -1 give rows 3 to 9, and a last of 50 also ends at 9.
    last = last < 0 ? rows - 1 : std::clamp(last, first, rows - 1);
    emit dataChanged(index(first, 0), index(last, 0), {Qt::CheckStateRole});
}

// Values are read from the node on every call and nothing is kept here, so a repaint is enough to
// show a changed check or attribute.
QVariant FileListModel::data(const QModelIndex& index, int role) const {
    CFileNode* node = NodeAt(index.row());
    if (node == nullptr || node->m_pProperties == nullptr) return {};
    const IFileProperties* p = node->m_pProperties;
    const int column = index.column();
    const u32 valid = p->GetValidFields();
    if (role == Qt::DisplayRole) {
        if (!HasField(node, column)) return {};
        switch (column) {
        case kColName: return NodeName(node);
        case kColSize: return FormatByteSize(static_cast<i64>(p->GetSize()));
        case kColType: return NameExtension(NodeName(node));
        default: return FormatFileTime(ColumnTime(p, column));
        }
    }
    // The other columns carry no icon or check box, just their text and the attribute colour. A
    // file that is both compressed and encrypted gets the colour for compressed, here and in the
    // name column.
    if (column != kColName) {
        if (role == Qt::ForegroundRole && (valid & VALID_ATTRIBUTES)) {
            if (p->GetAttributes() & kCompressedAttribute) return ColorFromColorref(0xFF0000);
            if (p->GetAttributes() & kEncryptedAttribute) return ColorFromColorref(0x00A000);
        }
        return {};
    }
    switch (role) {
    case Qt::CheckStateRole:
        // Any state other than CHECK_NONE shows as checked; the list has no picture for a partial
        // state.
        return p->GetCheckState() != CHECK_NONE ? Qt::Checked : Qt::Unchecked;
    case Qt::DecorationRole: {
        // The tail of the name is enough, because the icon is chosen by the extension; one of up
        // to 19 characters keeps its dot.
        const QString name = NodeName(node).right(20);
        if ((valid & VALID_STATE) && (p->GetState() & FILE_STATE_DELETED)) return DeletedIcon(name);
        return SharedFileIconCache().IconForName(name);
    }
    case Qt::ForegroundRole:
        if (valid & VALID_ATTRIBUTES) {
            if (p->GetAttributes() & kCompressedAttribute) return ColorFromColorref(0xFF0000);
            if (p->GetAttributes() & kEncryptedAttribute) return ColorFromColorref(0x00A000);
        }
        return {};
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const titles[kColumnCount] = {"File Name", "File Size", "File Type", "Modification Time",
                                                     "Creation Time", "Last Access Time"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
    return QString::fromLatin1(titles[section]);
}

// Rows are not marked as user-checkable. The box is drawn from CheckStateRole, but a click on it
// travels as checkClicked to CFileListCtrl, since the model has no setData of its own.
Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------------------------

CListCtrlPlus::CListCtrlPlus(QWidget* parent) : QTreeView(parent) {
    // CheckRect casts the delegate to this type without a check, so another kind of delegate must
    // not be set on this view.
    setItemDelegate(new FolderItemDelegate(this));
    setRootIsDecorated(false);
    // Lets the view take the height of one row for all, which matters with very long result lists.
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Sorting is done by CFileListCtrl on the vector when a header section is clicked; the model
    // has no sort of its own.
    setSortingEnabled(false);
    // With this policy Qt hands the event on to the parent widget, so it arrives at
    // CFileListCtrl::contextMenuEvent.
    setContextMenuPolicy(Qt::NoContextMenu);  // the list shows its own menu
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
}

// Asks the delegate for the place of the box, so clicks are tested against the delegate's own
// geometry. The index may be of any column; the box is looked up in column 0 of its row.
QRect CListCtrlPlus::CheckRect(const QModelIndex& index) const {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index.siblingAtColumn(0));
    return static_cast<FolderItemDelegate*>(itemDelegate())->CheckRect(option, index.siblingAtColumn(0));
}

void CListCtrlPlus::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // The signal goes out before the default handling, so the check changes before the selection
    // moves. Receivers should use the row they are given, not the current selection.
    if (event->button() == Qt::LeftButton && index.isValid() && CheckRect(index).contains(event->position().toPoint()))
        emit checkClicked(index.row());
    QTreeView::mousePressEvent(event);  // the default handling follows in every case
}

void CListCtrlPlus::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on the box toggles it again, as a second press does.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && index.isValid() && CheckRect(index).contains(event->position().toPoint()))
        emit checkClicked(index.row());
    QTreeView::mouseDoubleClickEvent(event);
    // A double click opens the selected file, wherever the click lands.
    const QModelIndex current = currentIndex();
    if (event->button() == Qt::LeftButton && current.isValid() && selectionModel()->isSelected(current))
        emit itemDoubleClicked(current.row());
}

// ---------------------------------------------------------------------------------------------

CFileListCtrl::CFileListCtrl(QWidget* parent)
    : QWidget(parent),
      m_loader(std::make_unique<ThumbnailLoader>()),
      m_model(new FileListModel(&m_items, this)),
      m_report(new CListCtrlPlus(this)),
      m_thumbs(new CBreviaryImageListCtrl(&m_items, m_loader.get(), this)) {
    // The report is the view shown first, in agreement with the initial 1 of m_view.
    m_thumbs->hide();
    connect(m_thumbs, &CBreviaryImageListCtrl::rangeShown, this, [this](int first, int last) { QueueThumbnails(first, last); });
    connect(m_thumbs, &CBreviaryImageListCtrl::checkClicked, this, [this](int index) { ToggleItemCheck(GetItemNode(index)); });
    connect(m_thumbs, &CBreviaryImageListCtrl::itemDoubleClicked, this, &CFileListCtrl::itemActivated);
    m_report->setObjectName(QStringLiteral("report"));
    m_report->setModel(m_model);
    static constexpr int widths[kColumnCount] = {180, 100, 90, 140, 140, 140};
    // The widths come after setModel, because the header has no sections to resize before it knows
    // the columns.
    for (int c = 0; c < kColumnCount; ++c) m_report->setColumnWidth(c, widths[c]);
    connect(m_report->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortByColumn(c); });
    connect(m_report, &CListCtrlPlus::checkClicked, this, [this](int row) {
        ToggleItemCheck(GetItemNode(row));
    });
    connect(m_report, &CListCtrlPlus::itemDoubleClicked, this, &CFileListCtrl::itemActivated);
}

// Qt would otherwise delete this child in the QWidget destructor, which runs after the member
// m_loader is gone. Deleting it here also takes it off the parent's list of children, so it is not
// deleted twice.
CFileListCtrl::~CFileListCtrl() {
    delete m_thumbs;  // the view goes before the loader it draws from
    m_thumbs = nullptr;
}

void CFileListCtrl::SetSourceDevice(IStorageDevice* device) { m_loader->SetDevice(device); }

void CFileListCtrl::QueueThumbnails(int first, int last) {
    // Ranges reported while the thumbnails are hidden are dropped, so no pictures are extracted
    // that nobody sees.
    if (m_view != 2 || !m_thumbs->isVisible()) return;
    m_loader->Queue(first, last, m_items);
}

void CFileListCtrl::ShowReport() {
    // Both views use the same indexes, so the selected number carries over without a look-up.
    const int selected = m_thumbs->CurrentIndex();
    m_thumbs->hide();
    m_report->show();
    m_view = 1;
    if (selected >= 0) {
        const QModelIndex index = m_model->index(selected, 0);
        m_report->setCurrentIndex(index);
        m_report->scrollTo(index);
    }
    m_report->setFocus();
}

void CFileListCtrl::ShowThumbnails() {
    // Asked before m_view changes, because GetSelectedIndex chooses by m_view which view it asks.
    const int selected = GetSelectedIndex();
    m_loader->Clear();
    m_report->hide();
    m_thumbs->show();
    // Set, with the view already shown, before ItemsChanged, so that a range the thumbnails report
    // from here on passes the test in QueueThumbnails.
    m_view = 2;
    m_thumbs->ItemsChanged();
    if (selected >= 0) m_thumbs->SetCurrentIndex(selected);
    m_thumbs->setFocus();
}

// The button takes four consecutive numbers starting at first. The command must be one of kView to
// kState, as its distance from kView is the slot in m_buttons; the callers place the buttons 75
// pixels apart, their own width.
CButtonPlus* CFileListCtrl::MakeButton(int command, int first, int x, int tip) {
    auto* button = new CButtonPlus(first, first + 1, first + 2, first + 3, this);
    button->setGeometry(x, 3, 75, 24);
    button->setToolTip(LoadString(tip));
    button->show();
    m_buttons[static_cast<size_t>(command - kView)] = button;
    return button;
}

void CFileListCtrl::CreateViewButton() {
    CButtonPlus* b = MakeButton(kView, 192, 3, 293);
    connect(b, &QAbstractButton::clicked, this, [this, b] {
        // The menu lives for one click: exec returns after a choice or a dismissal, and the menu
        // goes with its actions and connections.
        QMenu menu(this);
        QAction* list = menu.addAction(QStringLiteral("List"));
        QAction* thumbs = menu.addAction(QStringLiteral("Thumbnail"));
        list->setCheckable(true);
        thumbs->setCheckable(true);
        (m_view == 1 ? list : thumbs)->setChecked(true);
        connect(list, &QAction::triggered, this, [this] { ShowReport(); });
        connect(thumbs, &QAction::triggered, this, [this] { ShowThumbnails(); });
        menu.exec(b->mapToGlobal(QPoint(0, b->height() + 1)));
    });
}

void CFileListCtrl::CreateSelectButton() {
    connect(MakeButton(kSelect, 196, 78, 294), &QAbstractButton::clicked, this, [this] { SelectAll(); });
}

void CFileListCtrl::CreateDeselectButton() {
    connect(MakeButton(kDeselect, 200, 153, 295), &QAbstractButton::clicked, this, [this] { DeselectAll(); });
}

void CFileListCtrl::CreateStateButton() {
    connect(MakeButton(kState, 204, 228, 296), &QAbstractButton::clicked, this, [this] {
        CAttributesStates legend(this);
        legend.exec();
    });
}

CButtonPlus* CFileListCtrl::ToolButton(int command) const {
    // Commands outside the four buttons give null, for example kList, whose slot would be 10; so
    // does a button that has not been created.
    const int i = command - kView;
    return (i >= 0 && i < 4) ? m_buttons[static_cast<size_t>(i)] : nullptr;
}

void CFileListCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Both views get the same area, the hidden one too, so switching needs no new layout. A widget
    // lower than the tool row gives them height 0, not a negative one.
    const QRect views(0, kToolRowHeight, width(), std::max(0, height() - kToolRowHeight));
    m_report->setGeometry(views);
    m_thumbs->setGeometry(views);
}

void CFileListCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), kToolRowHeight), ColorFromColorref(0xEFDBCE));
}

// Ends the change its callers opened with BeginChange. The reset drops the report's current row,
// so the first file is made current again; an empty list is left without one.
void CFileListCtrl::ShowItems() {
    m_model->EndChange();
    m_thumbs->ItemsChanged();
    if (!m_items.empty()) {
        const QModelIndex first = m_model->index(0, 0);
        m_report->setCurrentIndex(first);
        m_report->scrollTo(first);
    }
}

void CFileListCtrl::ShowFolder(CFileNode* folder) {
    // For a node that is not a directory, or null, the list keeps what it shows.
    if (!IsDirectoryNode(folder)) return;
    m_loader->Clear();  // a new generation: nothing made of the old items lands in the new map
    m_model->BeginChange();
    m_items.clear();
    m_pFolder = folder;
    for (CFileNode* child = folder->m_pFirstChild; child != nullptr; child = child->m_pNextSibling)
        if (child->m_pProperties != nullptr && !(child->m_pProperties->GetAttributes() & kDirectoryAttribute))
            m_items.push_back(child);
    ShowItems();
}

void CFileListCtrl::ShowNodeList(CFileSystemNode* root, const std::vector<CFileNode*>& nodes) {
    m_loader->Clear();
    m_model->BeginChange();
    m_pRoot = root;
    m_pFolder = nullptr;
    // Copies the pointers, not the nodes, which must stay alive as long as they are shown here.
    m_items = nodes;
    ShowItems();
}

void CFileListCtrl::Reset() {
    // The loader lets go of the old nodes first, while they still exist; after that the vector can
    // be emptied.
    m_loader->Reset();
    m_model->BeginChange();
    m_items.clear();
    m_items.shrink_to_fit();
    m_pFolder = nullptr;
    m_model->EndChange();
    m_thumbs->ItemsChanged();
    ShowThumbnails();
}

CFileNode* CFileListCtrl::GetItemNode(int index) const { return m_model->NodeAt(index); }

int CFileListCtrl::GetSelectedIndex() const {
    if (m_view == 2) return m_thumbs->CurrentIndex();
    const QModelIndex current = m_report->currentIndex();
    // A current row that is not selected counts as no selection and gives -1.
    return current.isValid() && m_report->selectionModel()->isSelected(current) ? current.row() : -1;
}

bool CFileListCtrl::LocateNode(CFileNode* node) {
    if (node == nullptr) return false;
    // Searches the items shown at the moment of the call, so it can be run again after the list
    // has changed.
    const auto select = [this, node] {
        const auto it = std::find(m_items.begin(), m_items.end(), node);
        if (it == m_items.end()) return false;
        const QModelIndex index = m_model->index(static_cast<int>(it - m_items.begin()), 0);
        m_report->setCurrentIndex(index);
        m_report->scrollTo(index);
        m_thumbs->SetCurrentIndex(index.row());
        return true;
    };
    if (m_pTree == nullptr) return select();
    const bool found = select();
    // Selecting the parent folder in the tree shows that folder here when it is another one.
    m_pTree->Tree()->SelectNodeItem(node->m_pParent);
    // The tree's reaction may have refilled the items, so an earlier find is not relied on; the
    // node is searched again and selected anew.
    if (found && std::find(m_items.begin(), m_items.end(), node) != m_items.end()) return select();
    // If the tree did not bring the list to the parent folder, it is shown directly. Should the
    // node still be absent, the last search returns false.
    if (m_pFolder != node->m_pParent) ShowFolder(node->m_pParent);
    return select();
}

bool CFileListCtrl::ShowsBelow(CFileNode* folder) const {
    // Walks up from the shown folder, which itself counts. With a node list m_pFolder is null and
    // the answer is false.
    for (CFileNode* n = m_pFolder; n != nullptr; n = n->m_pParent)
        if (n == folder) return true;
    return false;
}

void CFileListCtrl::RefreshView() {
    // Only the rows on the screen are told: a row is read again whenever it is painted, and the
    // report view walks every row it is told of, which for a million results takes longer than
    // the checking itself.
    const QModelIndex top = m_report->indexAt(QPoint(0, 0));
    const QModelIndex bottom = m_report->indexAt(QPoint(0, m_report->viewport()->height() - 1));
    // No row at the bottom edge means the list ends above it, and -1 then stands for the last row.
    // An empty list has no top row either and tells nothing.
    if (top.isValid()) m_model->RefreshChecks(top.row(), bottom.isValid() ? bottom.row() : -1);
    m_report->viewport()->update();
    m_thumbs->viewport()->update();
}

void CFileListCtrl::ToggleItemCheck(CFileNode* node) {
    if (node == nullptr || m_pRoot == nullptr) return;
    m_pRoot->CheckNode(node, 0);
    // The tree's icons are refreshed just when the list shows one of its folders, not for a node
    // list.
    if (m_pTree != nullptr && m_pFolder != nullptr) m_pTree->RefreshCheckIcons();
    RefreshView();
    emit checksChanged();
}

void CFileListCtrl::SetAllChecks(bool check) {
    if (m_pRoot == nullptr) return;
    WaitCursorScope wait;
    for (CFileNode* node : m_items) {
        if (node == nullptr || node->m_pProperties == nullptr) continue;
        const bool checked = node->m_pProperties->GetCheckState() == CHECK_ALL;
        // CheckNode gets the same arguments whether files are being checked or cleared, so it is
        // called just for files whose state differs from the wanted one.
        if (checked != check) m_pRoot->CheckNode(node, 1);
    }
    // The folder states and statistics are brought up to date once after the loop, not for every
    // file.
    UpdateFolderCheckStates(m_pRoot);
    m_pRoot->RecomputeStatistics();
    RefreshView();
    if (m_pTree != nullptr) m_pTree->RefreshCheckIcons();
    emit checksChanged();
}

void CFileListCtrl::SelectAll() { SetAllChecks(true); }
void CFileListCtrl::DeselectAll() { SetAllChecks(false); }

void CFileListCtrl::SortByColumn(int column) {
    if (column < 0 || column >= kColumnCount) return;
    // The flag is read and then flipped, so the first click on a column sorts ascending and the
    // next descending. Each column has its own flag, which clicks on other columns leave alone.
    const bool descending = m_report->m_sortFlags[static_cast<size_t>(column)] != 0;
    m_report->m_sortFlags[static_cast<size_t>(column)] = descending ? 0 : 1;
    // The node is remembered rather than the row, because the reset drops the current row and the
    // sort moves the files. With no current row this is null and nothing is restored.
    CFileNode* current = GetItemNode(m_report->currentIndex().row());
    {
        WaitCursorScope wait;
        m_model->BeginChange();
        SortFileNodes(m_items, column, descending);
        m_loader->Clear();  // the thumbnails belong to indexes, which have moved
        m_model->EndChange();
        m_thumbs->viewport()->update();
    }
    m_report->header()->setSortIndicatorShown(true);
    m_report->header()->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    m_report->m_lastSortedColumn = column;
    if (current != nullptr) {
        const auto it = std::find(m_items.begin(), m_items.end(), current);
        if (it != m_items.end()) m_report->setCurrentIndex(m_model->index(static_cast<int>(it - m_items.begin()), 0));
    }
}

void CFileListCtrl::FillContextMenu(QMenu* menu) {
    // The three request signals carry no file; a receiver asks the list for its selection.
    connect(menu->addAction(QStringLiteral("Preview")), &QAction::triggered, this, &CFileListCtrl::previewRequested);
    connect(menu->addAction(QStringLiteral("Recovery")), &QAction::triggered, this, &CFileListCtrl::recoveryRequested);
    if (m_pTree == nullptr)
        connect(menu->addAction(LoadString(291)), &QAction::triggered, this, &CFileListCtrl::locateRequested);
    QAction* properties = menu->addAction(QString::fromLatin1(kPropertiesText));
    properties->setData(kPropertiesCommand);
    // The selected file is looked up when the entry is chosen, not when the menu is filled.
    connect(properties, &QAction::triggered, this,
            [this] { ShowNodeProperties(GetItemNode(GetSelectedIndex()), this); });
}

void CFileListCtrl::contextMenuEvent(QContextMenuEvent* event) {
    if (GetSelectedIndex() < 0) return;
    QMenu menu(this);
    FillContextMenu(&menu);
    menu.exec(event->globalPos());
}
