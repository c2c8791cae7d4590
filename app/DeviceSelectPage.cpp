/*
 * Implements the wizard pages on which the user picks a partition or disk from a list. The base
 * page owns the picker, draws the header and runs the popup menus; controllers fill and query the
 * list through ViewAdapter, while clicks and menu choices go back to whatever controller
 * GetController returns at that moment. Menu choices travel as integer commands, with 0 for no
 * choice. A middle class adds the disk-image menus for two of the pages, which only forward its
 * calls to their own controller types. The last page adds a full-scan box that excludes a selected
 * row.
 */
#include "app/DeviceSelectPage.h"

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>

#include "app/controllers/CompleteRecoveryControllers.h"
#include "app/controllers/DeleteRecoveryPartitionDeviceSelectController.h"
#include "app/controllers/LostRecoveryControllers.h"
#include "resources/Colors.h"
#include "resources/Strings.h"
#include "scan/LostPartitionSearch.h"
#include "ui/controls/PropertiesDlg.h"

namespace {

// One picture number for each row kind. If kKindCount grows, the new entries silently become 0
// until a number is added here; if it shrinks, the list no longer compiles.
constexpr int kItemPictures[CDeviceSelectView::kKindCount] = {213, 211, 212, 354, 353, 352, 358};

// The command number rides in the action's data, where RunMenu reads it back. It must not be 0,
// which RunMenu returns when nothing was chosen.
QAction* AddCommand(QMenu& menu, const QString& text, int command) {
    QAction* action = menu.addAction(text);
    action->setData(command);
    return action;
}

// A button takes four consecutive pictures from firstPicture on: 161 uses 161 to 164, so the next
// button starts at 165. It has no size until the page's OnSizePage places it.
CButtonPlus* MakeButton(QWidget* parent, int id, int firstPicture, const char* name) {
    auto* button = new CButtonPlus(firstPicture, firstPicture + 1, firstPicture + 2, firstPicture + 3, parent);
    button->SetControlId(id);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(0, 0, 0, 0);
    button->show();
    return button;
}

// Gives null when the page has no controller or one of another type, so callers test the result
// and skip the action.
template <class Controller>
Controller* As(IWizardPageController* controller) {
    return dynamic_cast<Controller*>(controller);
}

}  // namespace

// The device list as the controllers see it.
class CDeviceSelectPage::ViewAdapter : public IDeviceView {
public:
    // The view belongs to the picker; the adapter only borrows it and must not be used after the
    // picker is gone.
    explicit ViewAdapter(CDeviceSelectView* view) : m_view(view) {}
    // Converts the controllers' UTF-8 std::string texts to QString. The itemData pointer passes
    // through untouched, and a null one marks a row without an item, which SelectedRowHasItem
    // tests for.
    void AddItem(const DeviceItemInfo& item) override {
        DeviceViewItem row;
        row.kind = item.kind;
        row.name = QString::fromStdString(item.name);
        row.sectorCount = item.sectorCount;
        row.information = QString::fromStdString(item.information);
        row.itemData = item.itemData;
        m_view->AddItem(row);
    }
    void DeleteItem(int index) override { m_view->DeleteItem(index); }
    void DeleteAllItems() override { m_view->DeleteAllItems(); }
    int GetSelectedIndex() override { return m_view->GetSelectedIndex(); }
    void* GetItemData(int index) override { return m_view->GetItemData(index); }
    void ClearSelection() override { m_view->ClearSelection(); }

private:
    CDeviceSelectView* m_view;
};

CDeviceSelectPage::CDeviceSelectPage(int pageIndex, int titleId, int subtitleId, const QString& firstColumn,
                                     QWidget* parent)
    : CWizardPage(pageIndex, 1300 + pageIndex, parent),
      m_picker(new CDeviceSelectCtrl(this)),
      m_deviceView(std::make_unique<ViewAdapter>(m_picker->View())),
      m_title(LoadString(titleId)),
      m_subtitle(LoadString(subtitleId)) {
    // The initialisers above already use m_picker to build m_deviceView. Members are initialised
    // in the order of their declaration, so m_picker has to stay declared ahead of m_deviceView.
    m_headerFont = QFont(QStringLiteral("Arial"));
    m_headerFont.setPixelSize(15);
    m_headerFont.setWeight(QFont::Normal);
    m_picker->setGeometry(0, 0, 0, 0);
    m_picker->show();
    m_picker->View()->LoadItemBitmaps(kItemPictures);
    m_picker->SetColumnCaption(0, firstColumn);
    CDeviceSelectView* view = m_picker->View();
    connect(view, &CDeviceSelectView::SelectionMoved, this, [this] { OnSelectionMoved(); });
    // A double click takes the same route as the row menu's Recover command.
    connect(view, &CDeviceSelectView::RowDoubleClicked, this, [this] { NextFromPage(); });
    connect(view, &CDeviceSelectView::RightButtonReleased, this, [this] { ShowRowMenu(); });
    // The default runner opens the menu at the mouse pointer and blocks until it closes, giving
    // null when it is dismissed. Being a stored function, it can be replaced by one that picks an
    // action without showing anything.
    m_menuRunner = [](QMenu& menu) { return menu.exec(QCursor::pos()); };
}

CDeviceSelectPage::~CDeviceSelectPage() = default;

IDeviceView* CDeviceSelectPage::GetDeviceView() { return m_deviceView.get(); }

// Leaves 49 pixels on each side, 64 above for buttons and header, and 6 below: a page of 800 by
// 600 gives a list of 702 by 530. The lower bound of 0 keeps a very small page from producing a
// negative size.
void CDeviceSelectPage::OnSizePage(int cx, int cy) { m_picker->setGeometry(49, 64, std::max(0, cx - 98), std::max(0, cy - 70)); }

void CDeviceSelectPage::DrawPage(QPainter& p) {
    const int w = width();
    const int h = height();
    DrawDevicePagePanel(p, w, h);
    DrawHeader(p);
}

void CDeviceSelectPage::DrawHeader(QPainter& p) {
    // A QRect made from two points includes both, so on a page 800 wide the strip covers x 56 to
    // 743, with 56 pixels free on either side. Its last row, 61, lies just above the list, which
    // starts at 64. Title and subtitle share the strip from opposite ends.
    const QRect strip(QPoint(56, 44), QPoint(width() - 57, 61));
    p.save();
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

// Returns 0 when there is no runner, the menu was dismissed or the chosen action is disabled. The
// enabled test matters for a replaced runner, which may hand back a greyed-out action. The action
// belongs to the menu, so its number is read here while the menu still exists.
int CDeviceSelectPage::RunMenu(QMenu& menu) {
    QAction* chosen = m_menuRunner ? m_menuRunner(menu) : nullptr;
    return chosen != nullptr && chosen->isEnabled() ? chosen->data().toInt() : 0;
}

// False both when no row is selected and when the selected row carries no item. Callers that must
// tell these apart check the selected index as well.
bool CDeviceSelectPage::SelectedRowHasItem() const {
    const int selected = View()->GetSelectedIndex();
    return selected >= 0 && View()->GetItemData(selected) != nullptr;
}

void CDeviceSelectPage::NextFromPage() {
    if (IWizardPageController* controller = GetController()) controller->OnNext();
}

// Page 1.

CDeleteRecoveryPartitionDeviceSelectPage::CDeleteRecoveryPartitionDeviceSelectPage(QWidget* parent)
    : CDeviceSelectPage(PAGE_DELETE_RECOVERY_PARTITION, 289, 290, QStringLiteral(" Partition"), parent),
      m_settings(MakeButton(this, 1006, 161, "SettingsButton")),
      m_refresh(MakeButton(this, 1007, 165, "RefreshButton")),
      m_image(MakeButton(this, 1008, 169, "ImageButton")) {
    // Deleted-file recovery offers no disk-image commands.
    m_image->setEnabled(false);
    // The controller is looked up at each click and not captured, because the wizard can be
    // rebuilt with other controllers while this page lives on.
    connect(m_settings, &QAbstractButton::clicked, this, [this] {
        if (auto* c = As<CDeleteRecoveryPartitionDeviceSelectController>(GetController())) c->ShowAdvancedSettings();
    });
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (auto* c = As<CDeleteRecoveryPartitionDeviceSelectController>(GetController())) c->RefreshDeviceList();
    });
}

void CDeleteRecoveryPartitionDeviceSelectPage::OnSizePage(int cx, int cy) {
    CDeviceSelectPage::OnSizePage(cx, cy);
    CButtonPlus* buttons[] = {m_settings, m_refresh, m_image};
    // Puts the buttons in a row along the top edge at x 40, 156 and 272, each at its own preferred
    // size.
    for (int i = 0; i < 3; ++i) buttons[i]->setGeometry(QRect(QPoint(40 + 116 * i, 0), buttons[i]->sizeHint()));
}

void CDeleteRecoveryPartitionDeviceSelectPage::ShowRowMenu() {
    QMenu menu(this);
    AddCommand(menu, QStringLiteral("Recover"), 1009);
    if (RunMenu(menu) == 1009) NextFromPage();
}

// Pages 2 and 3.

CImageDeviceSelectPage::CImageDeviceSelectPage(int pageIndex, int titleId, int subtitleId, const QString& firstColumn,
                                               int firstButtonId, int rowCommand, QWidget* parent)
    : CDeviceSelectPage(pageIndex, titleId, subtitleId, firstColumn, parent),
      m_settings(MakeButton(this, firstButtonId, 161, "SettingsButton")),
      m_refresh(MakeButton(this, firstButtonId + 1, 165, "RefreshButton")),
      m_image(MakeButton(this, firstButtonId + 2, 169, "ImageButton")),
      m_rowCommand(rowCommand) {
    // The button ids run on from firstButtonId. Page 2 passes 1009 and gets 1009 to 1011, with
    // 1012 as its row command; page 3 passes 1012 and gets 1012 to 1014, with 1015.
    connect(m_settings, &QAbstractButton::clicked, this, [this] { ShowAdvancedSettings(); });
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { RefreshDeviceList(); });
    connect(m_image, &QAbstractButton::clicked, this, [this] { ShowImageMenu(); });
}

void CImageDeviceSelectPage::OnSizePage(int cx, int cy) {
    CDeviceSelectPage::OnSizePage(cx, cy);
    CButtonPlus* buttons[] = {m_settings, m_refresh, m_image};
    for (int i = 0; i < 3; ++i) buttons[i]->setGeometry(QRect(QPoint(40 + 116 * i, 0), buttons[i]->sizeHint()));
}

// Adds all three commands enabled, then disables those that don't fit the selection. Without an
// item only OpenDiskImage stays; an image also keeps DeleteImage, and any other item keeps
// DiskImage instead.
std::unique_ptr<QMenu> CImageDeviceSelectPage::BuildImageMenu() {
    auto menu = std::make_unique<QMenu>(this);
    QAction* diskImage = AddCommand(*menu, QStringLiteral("DiskImage"), kDiskImageCommand);
    AddCommand(*menu, QStringLiteral("OpenDiskImage"), kOpenDiskImageCommand);
    QAction* deleteImage = AddCommand(*menu, QStringLiteral("DeleteImage"), kRemoveCommand);
    // The controller stores the selected row's item. The "Previous Recovery..." row has none and
    // counts as no row here.
    UpdateSelectedItem();
    if (!SelectedRowHasItem()) {
        diskImage->setEnabled(false);
        deleteImage->setEnabled(false);
    } else if (IsSelectedItemImage() != 0) {
        diskImage->setEnabled(false);
    } else {
        deleteImage->setEnabled(false);
    }
    return menu;
}

std::unique_ptr<QMenu> CImageDeviceSelectPage::BuildRowMenu() {
    auto menu = std::make_unique<QMenu>(this);
    const bool rowSelected = View()->GetSelectedIndex() >= 0;
    // A selected row without an item is an earlier recovery: it offers Continue instead of
    // Recover, and can be removed.
    const bool previousRow = rowSelected && !SelectedRowHasItem();
    AddCommand(*menu, previousRow ? QStringLiteral("Continue") : QStringLiteral("Recover"), m_rowCommand);
    if (IsSelectedItemImage() != 0 || previousRow) AddCommand(*menu, QStringLiteral("Remove"), kRemoveCommand);
    return menu;
}

void CImageDeviceSelectPage::ShowImageMenu() {
    std::unique_ptr<QMenu> menu = BuildImageMenu();
    // The menu pointer is held until the command has run, so the actions outlive RunMenu's reading
    // of them.
    RunCommand(RunMenu(*menu));
}

void CImageDeviceSelectPage::ShowRowMenu() {
    std::unique_ptr<QMenu> menu = BuildRowMenu();
    RunCommand(RunMenu(*menu));
}

// Serves both menus, so DeleteImage and Remove share one command number. A 0 from a dismissed menu
// should match no branch. The row command differs from page to page and is tested last, so it must
// not equal one of the three fixed numbers.
void CImageDeviceSelectPage::RunCommand(int command) {
    if (command == kDiskImageCommand)
        CreateDiskImage();
    else if (command == kOpenDiskImageCommand)
        OpenDiskImage();
    else if (command == kRemoveCommand)
        RemoveSelected();
    else if (command == m_rowCommand)
        NextFromPage();
}

// RemovePreviousRecoveryItem runs only for a selected row without an item. With no row selected
// the call goes to RemoveImageItem, as it does for a row that has an item.
void CImageDeviceSelectPage::RemoveSelected() {
    const bool rowSelected = View()->GetSelectedIndex() >= 0;
    if (!rowSelected || SelectedRowHasItem())
        RemoveImageItem();
    else
        RemovePreviousRecoveryItem();
}

// Page 2.

CCompleteRecoveryPartitionDeviceSelectPage::CCompleteRecoveryPartitionDeviceSelectPage(QWidget* parent)
    : CImageDeviceSelectPage(PAGE_COMPLETE_RECOVERY_PARTITION, 286, 287, QStringLiteral(" Partition"), 1009, 1012,
                             parent) {}

namespace {
CCompleteRecoveryPartitionDeviceSelectController* Complete(IWizardPageController* c) {
    return As<CCompleteRecoveryPartitionDeviceSelectController>(c);
}
CLostRecoveryDiskDeviceSelectController* LostDisk(IWizardPageController* c) {
    return As<CLostRecoveryDiskDeviceSelectController>(c);
}
}  // namespace

// The raw-image command counts as handled even when no controller is there to run it; other
// commands return false.
bool CCompleteRecoveryPartitionDeviceSelectPage::OnCommand(int commandId) {
    if (commandId != kOpenRawImageCommand) return false;
    if (auto* c = Complete(GetController())) c->OpenRawImageAndScan();
    return true;
}

// From here on the page only answers the calls of CImageDeviceSelectPage with its own controller
// type. Without that controller the actions do nothing and the two queries return 0.
void CCompleteRecoveryPartitionDeviceSelectPage::RefreshDeviceList() {
    if (auto* c = Complete(GetController())) c->RefreshDeviceList();
}
void CCompleteRecoveryPartitionDeviceSelectPage::ShowAdvancedSettings() {
    if (auto* c = Complete(GetController())) c->ShowAdvancedSettings();
}
void CCompleteRecoveryPartitionDeviceSelectPage::CreateDiskImage() {
    if (auto* c = Complete(GetController())) c->CreateDiskImage();
}
void CCompleteRecoveryPartitionDeviceSelectPage::OpenDiskImage() {
    if (auto* c = Complete(GetController())) c->OpenDiskImage();
}
void CCompleteRecoveryPartitionDeviceSelectPage::RemoveImageItem() {
    if (auto* c = Complete(GetController())) c->RemoveImageItem();
}
void CCompleteRecoveryPartitionDeviceSelectPage::RemovePreviousRecoveryItem() {
    if (auto* c = Complete(GetController())) c->RemovePreviousRecoveryItem();
}
int CCompleteRecoveryPartitionDeviceSelectPage::UpdateSelectedItem() {
    auto* c = Complete(GetController());
    return c != nullptr ? c->UpdateSelectedItem() : 0;
}
// The fallback 0 means "not an image", so the menus then offer no removal on this ground.
int CCompleteRecoveryPartitionDeviceSelectPage::IsSelectedItemImage() {
    auto* c = Complete(GetController());
    return c != nullptr ? c->IsSelectedItemImage() : 0;
}

// Page 3.

CLostRecoveryDiskDeviceSelectPage::CLostRecoveryDiskDeviceSelectPage(QWidget* parent)
    : CImageDeviceSelectPage(PAGE_LOST_RECOVERY_DISK, 184, 185, QStringLiteral(" Disk"), 1012, 1015, parent) {}

// The same forwarding as on page 2, here to the disk controller. A new call in the shared base
// class needs an answer in both pages.
void CLostRecoveryDiskDeviceSelectPage::RefreshDeviceList() {
    if (auto* c = LostDisk(GetController())) c->RefreshDeviceList();
}
void CLostRecoveryDiskDeviceSelectPage::ShowAdvancedSettings() {
    if (auto* c = LostDisk(GetController())) c->ShowAdvancedSettings();
}
void CLostRecoveryDiskDeviceSelectPage::CreateDiskImage() {
    if (auto* c = LostDisk(GetController())) c->CreateDiskImage();
}
void CLostRecoveryDiskDeviceSelectPage::OpenDiskImage() {
    if (auto* c = LostDisk(GetController())) c->OpenDiskImage();
}
void CLostRecoveryDiskDeviceSelectPage::RemoveImageItem() {
    if (auto* c = LostDisk(GetController())) c->RemoveImageItem();
}
void CLostRecoveryDiskDeviceSelectPage::RemovePreviousRecoveryItem() {
    if (auto* c = LostDisk(GetController())) c->RemovePreviousRecoveryItem();
}
int CLostRecoveryDiskDeviceSelectPage::UpdateSelectedItem() {
    auto* c = LostDisk(GetController());
    return c != nullptr ? c->UpdateSelectedItem() : 0;
}
int CLostRecoveryDiskDeviceSelectPage::IsSelectedItemImage() {
    auto* c = LostDisk(GetController());
    return c != nullptr ? c->IsSelectedItemImage() : 0;
}

// Page 4.

CLostRecoveryPartitionDeviceSelectPage::CLostRecoveryPartitionDeviceSelectPage(QWidget* parent)
    : CDeviceSelectPage(PAGE_LOST_RECOVERY_PARTITION, 186, 187, QStringLiteral(" Partition"), parent),
      m_settings(new CButtonPlus(173, 174, 175, 176, this)),
      m_fullScan(new QCheckBox(this)) {
    m_settings->SetControlId(1015);
    m_settings->setObjectName(QStringLiteral("SettingsButton"));
    m_settings->setGeometry(0, 0, 0, 0);
    m_settings->show();
    m_fullScan->setObjectName(QStringLiteral("FullScanBox"));
    // The box has no text of its own. DrawHeader paints the label from x 240, four pixels right of
    // the box, so both positions must be changed together.
    m_fullScan->setGeometry(224, 12, 12, 12);
    m_fullScan->show();
    // The partition page has no settings of its own: its button opens those of partition recovery,
    // which the disk page's controller keeps.
    connect(m_settings, &QAbstractButton::clicked, this, [] {
        CLostRecoveryDiskDeviceSelectController::GetInstance()->ShowAdvancedSettings();
    });
    // The box is the page's to check and clear: a click states the new state itself.
    connect(m_fullScan, &QAbstractButton::clicked, this, [this] { ToggleFullScan(); });
}

// m_fullScanChecked is the state the page goes by, and the widget is made to follow it. Signals
// are blocked because setChecked would otherwise report a change made by code through toggled.
void CLostRecoveryPartitionDeviceSelectPage::SetFullScanBox(bool checked) {
    m_fullScanChecked = checked;
    QSignalBlocker block(m_fullScan);
    m_fullScan->setChecked(checked);
}

// By the time clicked arrives the check box has already flipped itself, so the new state comes
// from m_fullScanChecked. With the field false, a click sets field and box to true, sends 1 to the
// controller and clears the selection; the next click sends 0 and leaves the list alone.
void CLostRecoveryPartitionDeviceSelectPage::ToggleFullScan() {
    auto* c = As<CLostRecoveryPartitionDeviceSelectController>(GetController());
    const bool nowChecked = !m_fullScanChecked;
    SetFullScanBox(nowChecked);
    if (c != nullptr) c->SetFullScan(nowChecked ? 1 : 0);
    if (nowChecked) {
        // Next then scans the whole disk, not the partition that was selected.
        QSignalBlocker block(View());
        // The view's signals are blocked here because a SelectionMoved would run OnSelectionMoved,
        // which clears the box and sends 0, undoing the click being handled.
        View()->ClearSelection();
    }
}

// A selected partition and a full scan exclude each other, so moving the selection withdraws the
// scan in both the box and the controller.
void CLostRecoveryPartitionDeviceSelectPage::OnSelectionMoved() {
    SetFullScanBox(false);
    if (auto* c = As<CLostRecoveryPartitionDeviceSelectController>(GetController())) c->SetFullScan(0);
}

void CLostRecoveryPartitionDeviceSelectPage::OnSizePage(int cx, int cy) {
    CDeviceSelectPage::OnSizePage(cx, cy);
    // Only the button is placed here; the full-scan box keeps the fixed position it got in the
    // constructor.
    m_settings->setGeometry(QRect(QPoint(40, 0), m_settings->sizeHint()));
}

void CLostRecoveryPartitionDeviceSelectPage::DrawHeader(QPainter& p) {
    CDeviceSelectPage::DrawHeader(p);
    p.save();
    // The base header restores the painter when it is done, so font and pen have to be set again
    // for the label.
    p.setFont(m_headerFont);
    p.setPen(QColor(Qt::black));
    p.drawText(QRect(QPoint(240, 12), QPoint(739, 25)), Qt::AlignLeft | Qt::AlignVCenter, LoadString(188));
    p.restore();
}

std::unique_ptr<QMenu> CLostRecoveryPartitionDeviceSelectPage::BuildRowMenu() {
    auto menu = std::make_unique<QMenu>(this);
    // The literal 1017 is compared again in ShowRowMenu; both places must change together.
    AddCommand(*menu, LoadString(189), 1017);
    AddCommand(*menu, QString::fromLatin1(kPropertiesText), kPropertiesCommand);
    return menu;
}

void CLostRecoveryPartitionDeviceSelectPage::ShowRowMenu() {
    std::unique_ptr<QMenu> menu = BuildRowMenu();
    const int command = RunMenu(*menu);
    if (command == 1017) {
        NextFromPage();
    } else if (command == kPropertiesCommand) {
        // A found partition is known by where it lies.
        const int selected = View()->GetSelectedIndex();
        // The index is checked first, so GetItemData is not asked about row -1. The cast from
        // void* verifies nothing: it relies on this page's rows carrying LostPartitionRecord
        // pointers. A null pointer, from no selection or a row without an item, opens no
        // properties.
        if (const auto* found = static_cast<const LostPartitionRecord*>(selected >= 0 ? View()->GetItemData(selected) : nullptr))
            ShowSectorPairProperties(static_cast<i64>(found->firstSector), static_cast<i64>(found->sectorCount), this);
    }
}
