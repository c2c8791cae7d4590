/*
 * Shows the partitions a scan has found and lets controllers fill and read the list without
 * knowing the widgets. Controllers reach the page through the adapter from GetPartitionChooser,
 * which forwards to the page or its list. In the other direction, list signals come back as option
 * changes and requests for the properties menu. The two derived pages supply their texts and
 * decide which controller interface answers the settings button.
 */
#include "app/ScanPartitionDeviceSelectPage.h"

#include <QMenu>
#include <QPainter>

#include "app/controllers/WizardPageController.h"
#include "resources/Colors.h"
#include "resources/Strings.h"
#include "ui/controls/PartitionLayoutView.h"
#include "ui/controls/PropertiesDlg.h"

namespace {


}  // namespace

// The chooser as the controllers see it.
class CScanPartitionDeviceSelectPage::ChooserAdapter : public IPartitionChooser {
public:
    explicit ChooserAdapter(CScanPartitionDeviceSelectPage* page) : m_page(page) {}
    // The calls that need more than the list, such as filling rows or naming the source, go
    // through the page; the others go straight to its list.
    void FillPartitionRows(int limit, std::vector<CSearchedPartitionInfo*>& candidates) override {
        m_page->FillPartitionRows(limit, candidates);
    }
    void DeleteAllPartitions() override { m_page->PartitionList()->DeleteAllPartitions(); }
    int GetRowCount() override { return m_page->GetRowCount(); }
    int GetCheckedCount() override { return m_page->PartitionList()->GetCheckedCount(); }
    int IsRowChecked(int row) override { return m_page->PartitionList()->IsRowChecked(row); }
    CSearchedPartitionInfo* GetPartitionInfo(int row) override { return m_page->PartitionList()->GetPartitionInfo(row); }
    void SetSource(u32 kind, const std::string& name, u64 sectorCount) override {
        m_page->SetSource(kind, QString::fromStdString(name), sectorCount);
    }

private:
    // Not owned. The page holds the adapter in a unique_ptr, so this pointer stays valid for the
    // adapter's whole life.
    CScanPartitionDeviceSelectPage* m_page;
};

// The page's id is derived from its index, so page 7 passes 1307 to the base class.
CScanPartitionDeviceSelectPage::CScanPartitionDeviceSelectPage(int pageIndex, int titleId, int subtitleId, QWidget* parent)
    : CWizardPage(pageIndex, 1300 + pageIndex, parent),
      m_settings(new CButtonPlus(173, 174, 175, 176, this)),
      m_chooser(new CLostPartitionCtrlContainer(this)),
      m_adapter(std::make_unique<ChooserAdapter>(this)),
      m_title(LoadString(titleId)),
      m_subtitle(LoadString(subtitleId)) {
    m_headerFont = QFont(QStringLiteral("Arial"));
    m_headerFont.setPixelSize(15);
    m_headerFont.setWeight(QFont::Normal);
    m_settings->SetControlId(kSettingsButtonId);
    m_settings->setObjectName(QStringLiteral("SettingsButton"));
    m_settings->setGeometry(0, 0, 0, 0);
    m_settings->show();
    m_chooser->setGeometry(0, 0, 10, 10);
    m_chooser->show();
    // The virtual call is made at click time, when the derived page is fully built, and so reaches
    // its override.
    connect(m_settings, &QAbstractButton::clicked, this, [this] { ShowAdvancedSettings(); });
    CMultipleChoosePartitionListCtrl* list = m_chooser->List();
    connect(list, &CMultipleChoosePartitionListCtrl::OptionChanged, this,
            [this](FoundPartitionOptionChange change) { OnOptionChanged(change); });
    connect(list, &CMultipleChoosePartitionListCtrl::PropertiesRequested, this, [this](int row, QPoint at) {
        // Rows without a candidate raise no menu. The page's own signal is used as a relay, so
        // that the queued connection below can postpone the menu.
        if (PartitionList()->GetPartitionInfo(row) != nullptr) emit PartitionPropertiesRequested(row, at);
    });
    // The menu runs once the click that asked for it is over, outside the list's mouse handler.
    connect(this, &CScanPartitionDeviceSelectPage::PartitionPropertiesRequested, this,
            [this](int row, QPoint at) {
                QMenu menu(this);
                QAction* properties = menu.addAction(QString::fromLatin1(kPropertiesText));
                properties->setData(kPropertiesCommand);
                // A dismissed menu returns null and matches nothing. The candidate is looked up by
                // row only after the choice, so no pointer is held while the menu is open.
                if (menu.exec(at) == properties) ShowCandidateProperties(PartitionList()->GetPartitionInfo(row), this);
            },
            Qt::QueuedConnection);
}

// Defined here because the unique_ptr needs the complete ChooserAdapter to delete it, and that
// class is defined only in this file.
CScanPartitionDeviceSelectPage::~CScanPartitionDeviceSelectPage() = default;

// The page keeps ownership, so the pointer must not be deleted or used after the page is gone.
IPartitionChooser* CScanPartitionDeviceSelectPage::GetPartitionChooser() { return m_adapter.get(); }

void CScanPartitionDeviceSelectPage::FillPartitionRows(int limit, std::vector<CSearchedPartitionInfo*>& candidates) {
    // The threshold looks at the ranks alone; the rows (limit 1 marks the best candidate chosen
    // first) come from the same builder the headless chooser uses.
    const double threshold = ComputeMediumThreshold(candidates);
    const std::vector<FoundPartitionRow> rows = BuildFoundPartitionRows(limit, candidates);
    CMultipleChoosePartitionListCtrl* list = PartitionList();
    // Old rows go first, so a refill replaces the list instead of extending it. The limit and the
    // threshold are set before the rows are added, so each row enters a list that already has
    // both.
    list->DeleteAllPartitions();
    list->SetLimit(limit);
    list->SetMediumThreshold(threshold);
    for (const FoundPartitionRow& row : rows) list->AddPartition(row);
}

void CScanPartitionDeviceSelectPage::SetSource(u32 kind, const QString& name, u64 sectors) {
    CPartitionLayoutView* view = m_chooser->LayoutView();
    // The previous source's blocks are removed and both layouts recalculated before the frame gets
    // the new name, kind and size.
    view->RemoveAllBlocks();
    view->RecalcLayout();
    m_chooser->LayoutFrame()->RecalcLayout();
    m_chooser->LayoutFrame()->SetSource(name, kind, sectors);
}

void CScanPartitionDeviceSelectPage::OnOptionChanged(const FoundPartitionOptionChange& change) {
    // The signal carries only a row number, which is resolved to its candidate here so that the
    // option is applied to the candidate itself.
    ApplyFoundPartitionOption(PartitionList()->GetPartitionInfo(change.row), change.column, change.subItem, change.checked);
}

void CScanPartitionDeviceSelectPage::OnSizePage(int cx, int cy) {
    m_settings->setGeometry(QRect(QPoint(40, 0), m_settings->sizeHint()));
    // Leaves 49 pixels on each side and 6 below: a 760 by 496 page gives 662 by 426. The top at 64
    // keeps clear of the header strip, which ends at 61.
    m_chooser->setGeometry(49, 64, std::max(0, cx - 98), std::max(0, cy - 70));
}

void CScanPartitionDeviceSelectPage::DrawPage(QPainter& p) {
    const int w = width();
    const int h = height();
    DrawDevicePagePanel(p, w, h);
    p.save();
    // Both texts share this strip, the title from the right and the subtitle from the left, so
    // their combined length has to fit. At a width of 760 it covers 56 to 703, which is 648
    // pixels.
    const QRect strip(QPoint(56, 44), QPoint(w - 57, 61));
    p.setPen(QColor(Qt::black));
    QFont title(QStringLiteral("Liberation Sans"));
    title.setPixelSize(13);
    title.setBold(true);
    p.setFont(title);
    p.drawText(strip, Qt::AlignRight | Qt::AlignVCenter, m_title);
    p.setFont(m_headerFont);
    p.drawText(strip, Qt::AlignLeft | Qt::AlignVCenter, m_subtitle);
    p.restore();
}

// Page 7.

CCompleteRecoveryScanPartitionDeviceSelectPage::CCompleteRecoveryScanPartitionDeviceSelectPage(QWidget* parent)
    : CScanPartitionDeviceSelectPage(PAGE_COMPLETE_RECOVERY_SCAN_PARTITION, 286, 288, parent) {}

void CCompleteRecoveryScanPartitionDeviceSelectPage::ShowAdvancedSettings() {
    // Each derived page asks for its own interface. Without a controller, or with one of another
    // kind, the button does nothing.
    if (auto* c = dynamic_cast<ICompleteRecoveryScanPartitionDeviceSelectController*>(GetController()))
        c->ShowAdvancedSettings();
}

// Page 8.

CLostRecoveryScanPartitionDeviceSelectPage::CLostRecoveryScanPartitionDeviceSelectPage(QWidget* parent)
    : CScanPartitionDeviceSelectPage(PAGE_LOST_RECOVERY_SCAN_PARTITION, 191, 192, parent) {}

void CLostRecoveryScanPartitionDeviceSelectPage::ShowAdvancedSettings() {
    // This interface differs from the one page 7 asks for, so a controller written for that page
    // alone is not called from here.
    if (auto* c = dynamic_cast<ILostRecoveryScanPartitionDeviceSelectController*>(GetController()))
        c->ShowAdvancedSettings();
}
