/*
 * Shows Name/Value rows in a modal dialog. The base class owns the list and the OK button; the
 * derived dialogs pick the title, the size and the row builder, and hand the finished rows to
 * ShowRows. The free functions at the end create a dialog on the stack, fill it and then run it,
 * so nothing outlives the call.
 */
#include "ui/controls/PropertiesDlg.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/controls/DialogUnits.h"

// The list is a child of the dialog, which deletes it. The size is converted once from dialog
// units and kept, because sizeHint returns it as well.
CPropertiesListDlg::CPropertiesListDlg(const QString& title, int widthUnits, int heightUnits, QWidget* parent)
    : QDialog(parent), m_list(new QTreeWidget(this)), m_templateSize(DialogUnitsToPixels(widthUnits, heightUnits)) {
    setWindowTitle(title);
    setFont(DialogFont());
    m_list->setObjectName(QString::number(kListId));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(false);
    m_list->setColumnWidth(0, 200);
    m_list->setColumnWidth(1, 200);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    // The stretch of 1 gives extra height to the list; the buttons keep theirs.
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    resize(m_templateSize);
}

void CPropertiesListDlg::ShowRows(const PropertyRows& rows) {
    // Deletes the items of an earlier call, so rows are replaced and not added to.
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (const PropertyRow& row : rows)
        items.append(new QTreeWidgetItem({QString::fromUtf8(row.name.c_str()), QString::fromUtf8(row.value.c_str())}));
    // The tree takes ownership of the items here; until then they have no parent.
    m_list->addTopLevelItems(items);
}

// Reads the texts back from the widget, so it reflects what the list holds, converted to UTF-8
// again.
PropertyRows CPropertiesListDlg::ShownRows() const {
    PropertyRows rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        rows.push_back({item->text(0).toStdString(), item->text(1).toStdString()});
    }
    return rows;
}

CPropertiesDlg::CPropertiesDlg(QWidget* parent)
    : CPropertiesListDlg(QStringLiteral("Properties"), 333, 301, parent) {
    setObjectName(QStringLiteral("CPropertiesDlg"));
}

void CPropertiesDlg::SetNode(const CFileNode* node) { ShowRows(BuildNodePropertyRows(node)); }

CScanPartitionPropertiesDlg::CScanPartitionPropertiesDlg(QWidget* parent)
    : CPropertiesListDlg(QStringLiteral("Scan Partition Properties"), 336, 250, parent) {
    setObjectName(QStringLiteral("CScanPartitionPropertiesDlg"));
}

void CScanPartitionPropertiesDlg::SetCandidate(const CSearchedPartitionInfo* candidate) {
    ShowRows(BuildCandidatePropertyRows(candidate));
}

void CScanPartitionPropertiesDlg::SetSectorPair(i64 startSector, i64 totalSectors) {
    ShowRows(BuildSectorPairRows(startSector, totalSectors));
}

void ShowNodeProperties(const CFileNode* node, QWidget* parent) {
    // SetNode would accept null and show an empty list; returning here keeps such a dialog from
    // opening at all.
    if (node == nullptr) return;
    CPropertiesDlg dialog(parent);
    dialog.SetNode(node);
    dialog.exec();
}

void ShowCandidateProperties(const CSearchedPartitionInfo* candidate, QWidget* parent) {
    if (candidate == nullptr) return;
    CScanPartitionPropertiesDlg dialog(parent);
    dialog.SetCandidate(candidate);
    dialog.exec();
}

void ShowSectorPairProperties(i64 startSector, i64 totalSectors, QWidget* parent) {
    CScanPartitionPropertiesDlg dialog(parent);
    dialog.SetSectorPair(startSector, totalSectors);
    dialog.exec();
}
