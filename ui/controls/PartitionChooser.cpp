/*
 * Shows found partitions as rows with check boxes and mirrors the checked rows as blocks in a disk
 * layout. AddPartition stores each record in m_rows and builds the matching list row, so a row
 * number indexes both; the two must grow and empty together. Check box changes arrive in
 * OnCheckChanged, which edits the layout for the first column and emits OptionChanged for the
 * others. The container makes the list and the layout frame, puts them in a splitter and links
 * them.
 */
#include "ui/controls/PartitionChooser.h"

#include <QPainter>
#include <QResizeEvent>

#include "resources/Colors.h"
#include "resources/Pictures.h"
#include "ui/controls/DisplayFormat.h"
#include "ui/controls/ExSplitterWnd.h"

namespace {

constexpr int kPartitionIcon = 210;
// Indexed by a record's level, 0 to 2; AddPartition uses 0 as the colour for higher levels.
constexpr u32 kLevelColours[3] = {0x000000, 0x00A000, 0x006DA0};

ExtendListCell TextCell(const QString& text) {
    ExtendListCell cell;
    cell.subItemCount = 1;
    cell.subItems[0].text = text;
    return cell;
}

}  // namespace

// The list.

CMultipleChoosePartitionListCtrl::CMultipleChoosePartitionListCtrl(QWidget* parent)
    : QWidget(parent), m_list(new CExtendListCtrl(this)), m_icon(LoadPicture(kPartitionIcon)) {
    setObjectName(QStringLiteral("PartitionList"));
    m_rows.reserve(2000);
    m_list->setGeometry(0, 0, 10, 10);
    m_list->show();
    // This column order is the order in which AddPartition adds its cells, and OnCheckChanged
    // relies on the partition check box being in column 0.
    m_list->AddColumn(QStringLiteral("Partition"), 160, CExtendListCtrl::kLeft);
    m_list->AddColumn(QStringLiteral("Size"), 80, CExtendListCtrl::kRight);
    m_list->AddColumn(QStringLiteral("Suggestion"), 80, CExtendListCtrl::kCentred);
    m_list->AddColumn(QStringLiteral("Option"), 150, CExtendListCtrl::kLeft);
    m_list->AddColumn(QStringLiteral("Files Match"), 80, CExtendListCtrl::kCentred);
    m_list->AddColumn(QStringLiteral("Folder Match"), 80, CExtendListCtrl::kCentred);
    connect(m_list, &CExtendListCtrl::RightButtonReleased, this,
            [this](int row, QPoint at) { emit PropertiesRequested(row, at); });
}

LayoutBlockInfo CMultipleChoosePartitionListCtrl::BlockOf(const FoundPartitionRow& record) {
    LayoutBlockInfo info;
    info.name = QString::fromStdString(record.name);
    info.fileSystemType = record.fileSystemType;
    info.firstSector = record.firstSector;
    info.lastSector = record.lastSector;
    info.rank = record.rank;
    return info;
}

QString CMultipleChoosePartitionListCtrl::FormatSuggestion(double rank) const {
    // The leading :: picks the free function; without it the name would find this one-argument
    // member.
    return QString::fromLatin1(::FormatSuggestion(rank, m_mediumThreshold));
}

void CMultipleChoosePartitionListCtrl::AddPartition(const FoundPartitionRow& record) {
    // Counted before the row exists: with m_limit 2 and two rows checked, the next level 1 row
    // starts unchecked.
    const bool checkNow = record.level == 1 && GetCheckedCount() < m_limit;
    m_rows.push_back(record);
    const int row = m_list->AddRow();

    ExtendListCell name;
    name.subItemCount = 1;
    name.subItems[0].hasCheckBox = true;
    name.subItems[0].checked = checkNow;
    name.subItems[0].icon = m_icon;
    name.subItems[0].text = QString::fromStdString(record.name);
    name.subItems[0].receiver = this;
    name.textColor = record.level < 3 ? kLevelColours[record.level] : 0;
    m_list->AddCell(row, name);
    // Adds the block for a row that starts out checked; OnCheckChanged reads m_rows[row], so the
    // record has to be stored by now.
    if (checkNow) OnCheckChanged(true, row, 0, 0);

    // Both end sectors belong to the partition, hence the + 1: sectors 100 to 199 make 100.
    m_list->AddCell(row, TextCell(FormatSectorSize(record.lastSector - record.firstSector + 1)));
    m_list->AddCell(row, TextCell(FormatSuggestion(record.rank)));
    ExtendListCell options;
    // A cell takes at most kMaxSubItems sub-items, so options past that count are not shown.
    options.subItemCount = static_cast<u32>(std::min<size_t>(record.options.size(), ExtendListCell::kMaxSubItems));
    for (u32 i = 0; i < options.subItemCount; ++i) {
        options.subItems[i].hasCheckBox = true;
        options.subItems[i].checked = record.options[i].value != 0;
        options.subItems[i].text = QString::fromStdString(record.options[i].text);
        options.subItems[i].receiver = this;
    }
    m_list->AddCell(row, options);
    m_list->AddCell(row, TextCell(QString::number(record.filesMatch)));
    m_list->AddCell(row, TextCell(QString::number(record.foldersMatch)));
}

void CMultipleChoosePartitionListCtrl::DeleteAllPartitions() {
    m_list->DeleteAllRows();
    m_rows.clear();
    // The blocks showed checked rows; with the rows gone they would point at nothing.
    if (m_layout != nullptr) m_layout->RemoveAllBlocks();
    update();
}

CSearchedPartitionInfo* CMultipleChoosePartitionListCtrl::GetPartitionInfo(int row) const {
    if (row < 0 || row >= GetRowCount()) return nullptr;
    return m_rows[row].item;
}

// Gives 0 or 1, which GetCheckedCount sums; a row outside the list or without a first cell counts
// as unchecked.
int CMultipleChoosePartitionListCtrl::IsRowChecked(int row) const {
    if (row < 0 || row >= GetRowCount()) return 0;
    ExtendListRow* r = m_list->GetRow(row);
    if (r == nullptr || r->cells.empty() || r->cells[0].subItemCount == 0) return 0;
    return r->cells[0].subItems[0].checked ? 1 : 0;
}

int CMultipleChoosePartitionListCtrl::GetCheckedCount() const {
    int n = 0;
    for (int i = 0; i < GetRowCount(); ++i) n += IsRowChecked(i);
    return n;
}

void CMultipleChoosePartitionListCtrl::OnCheckChanged(bool checked, int row, int column, int subItem) {
    if (row < 0 || row >= GetRowCount()) return;
    if (column == 0) {
        if (m_layout == nullptr) return;
        // The block is rebuilt from the stored record for both calls, so unchecking a row passes
        // the same values as checking it did.
        const LayoutBlockInfo block = BlockOf(m_rows[row]);
        if (checked)
            m_layout->AddBlock(block);
        else
            m_layout->RemoveBlock(block);
        return;
    }
    emit OptionChanged({row, column, subItem, checked});
}

void CMultipleChoosePartitionListCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ColorFromColorref(kGround));
}

void CMultipleChoosePartitionListCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_list->setGeometry(0, 0, event->size().width(), event->size().height());
}

// The frame.

CLostPartitionCtrlContainer::CLostPartitionCtrlContainer(QWidget* parent)
    : QWidget(parent),
      m_splitter(new CExSplitterWnd(this)),
      m_list(new CMultipleChoosePartitionListCtrl()),
      m_frame(new CPartitionLayoutFrame()) {
    setObjectName(QStringLiteral("PartitionChooser"));
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_frame);
    m_splitter->Configure(CExSplitterWnd::kRows, 1, 100, 100, 340);
    // Until this link is made, OnCheckChanged ignores the first column, so it has to precede the
    // first AddPartition for checked rows to get their blocks.
    m_list->SetLayoutView(m_frame->View());
    m_splitter->setGeometry(rect());
    m_splitter->show();
}

CPartitionLayoutView* CLostPartitionCtrlContainer::LayoutView() const { return m_frame->View(); }

void CLostPartitionCtrlContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_splitter->setGeometry(0, 0, event->size().width(), event->size().height());
}
