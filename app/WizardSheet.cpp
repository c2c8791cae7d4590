/*
 * Builds the pages and the common buttons once, then switches pages by geometry: the current page
 * gets the space between the strips and the one it replaces shrinks to nothing. Home, Next, Back
 * and Help go to the sheet controller, which is linked after construction and so is tested for
 * null at each use; the update check is called directly. Disabling the main window and showing the
 * wait cursor are counted, so nested requests must be paired. The waiting box is not counted.
 */
#include "app/WizardSheet.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>

#include "app/DeviceSelectPage.h"
#include "app/FileSelectPage.h"
#include "app/RecoveryModeSelectPage.h"
#include "app/SaveFilePages.h"
#include "app/ScanPartitionDeviceSelectPage.h"
#include "app/UpdateCheck.h"
#include "app/WizardPage.h"
#include "resources/Colors.h"
#include "resources/Strings.h"
#include "ui/controls/BitmapDrawing.h"
#include "ui/controls/HelpTopics.h"
#include "ui/controls/WaitingDlg.h"
#include "ui/controls/XPMenu.h"

namespace {

// COLORREF order, blue in the high byte: red 0x6B, green 0x96, blue 0xE7.
constexpr u32 kWizardGround = 0xE7966B;
CWizardSheet* g_sheet = nullptr;

CButtonPlus* MakeSheetButton(QWidget* parent, int id, int normal, int hover, int pressed, int disabled,
                             const char* name) {
    auto* button = new CButtonPlus(normal, hover, pressed, disabled, parent);
    button->SetControlId(id);
    button->setObjectName(QString::fromLatin1(name));
    // A mouse click must not take the focus from the page: Space would press the button again.
    button->setFocusPolicy(Qt::NoFocus);
    // No size yet: resizeEvent places the buttons from their size hints.
    button->setGeometry(0, 0, 0, 0);
    button->show();
    return button;
}

}  // namespace

CWizardSheet::CWizardSheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("WizardSheet"));
    m_pages[0] = new CRecoveryModeSelectPage(this);
    m_pages[1] = new CDeleteRecoveryPartitionDeviceSelectPage(this);
    m_pages[2] = new CCompleteRecoveryPartitionDeviceSelectPage(this);
    m_pages[3] = new CLostRecoveryDiskDeviceSelectPage(this);
    m_pages[4] = new CLostRecoveryPartitionDeviceSelectPage(this);
    m_pages[PAGE_SAVE_RESULT] = new CSaveResultPage(this);
    m_pages[PAGE_SAVE_FILE] = new CSaveFilePage(this);
    // Placeholders fill the rest of the array first. The pages built further down delete the entry
    // they replace, which would otherwise live on as a child of the sheet.
    for (int i = 7; i < kWizardPageCount; ++i) m_pages[i] = new CPlaceholderPage(i, this);
    // The found-files page.
    delete m_pages[PAGE_FILE_SELECT];
    m_pages[PAGE_FILE_SELECT] = new CFileSelectPage(this);
    m_header.LoadBitmap(437);
    m_footer.LoadBitmap(148);
    m_update = MakeSheetButton(this, kUpdateButton, 133, 134, 359, 135, "UpdateButton");
    m_menu = MakeSheetButton(this, kMenuButton, 136, 137, 360, 138, "MenuButton");
    m_home = MakeSheetButton(this, kHomeButton, 149, 150, 151, 152, "HomeButton");
    m_next = MakeSheetButton(this, kNextButton, 153, 154, 214, 156, "NextButton");
    m_back = MakeSheetButton(this, kBackButton, 157, 158, 159, 160, "BackButton");

    // The found-file-systems pages.
    delete m_pages[PAGE_COMPLETE_RECOVERY_SCAN_PARTITION];
    m_pages[PAGE_COMPLETE_RECOVERY_SCAN_PARTITION] = new CCompleteRecoveryScanPartitionDeviceSelectPage(this);
    delete m_pages[PAGE_LOST_RECOVERY_SCAN_PARTITION];
    m_pages[PAGE_LOST_RECOVERY_SCAN_PARTITION] = new CLostRecoveryScanPartitionDeviceSelectPage(this);
    // Made after the buttons, they still lie under them, as the other pages do.
    m_pages[PAGE_COMPLETE_RECOVERY_SCAN_PARTITION]->lower();
    m_pages[PAGE_LOST_RECOVERY_SCAN_PARTITION]->lower();

    // Every page is a visible child; the one not showing is sized to nothing.
    for (CWizardPage* page : m_pages) {
        page->setGeometry(0, 0, 0, 0);
        page->show();
    }
    m_home->hide();
    m_next->hide();
    m_back->hide();

    connect(m_update, &QAbstractButton::clicked, this, [] { CheckForUpdate(0, 0); });
    connect(m_menu, &QAbstractButton::clicked, this, &CWizardSheet::OnHelpMenu);
    connect(m_home, &QAbstractButton::clicked, this, &CWizardSheet::OnHome);
    // The controller is looked up at the click, not captured here, since SetSheetController runs
    // after the constructor.
    connect(m_next, &QAbstractButton::clicked, this, [this] {
        if (m_pController != nullptr) m_pController->OnNext();
    });
    connect(m_back, &QAbstractButton::clicked, this, [this] {
        if (m_pController != nullptr) m_pController->OnBack();
    });

    g_sheet = this;
    // The index already equals the page shown, so ShowPage does not shrink a previous page.
    m_currentIndex = 0;
    ShowPage(0);
}

CWizardSheet::~CWizardSheet() {
    // Clears the pointer only if it is still this sheet's, so the end of an older sheet does not
    // unregister a newer one.
    if (g_sheet == this) g_sheet = nullptr;
    // However deep the count, SetWaitCursor pushed a single override cursor, so one restore is
    // enough.
    if (m_waitCursorDepth > 0) QApplication::restoreOverrideCursor();
}

CWizardSheet* CWizardSheet::GetInstance() { return g_sheet; }

void CWizardSheet::LinkControllers(const std::function<IWizardPageController*(int)>& controllerOf) {
    // An empty function unlinks the pages: each gets a null controller.
    for (int i = 0; i < kWizardPageCount; ++i) m_pages[i]->SetController(controllerOf ? controllerOf(i) : nullptr);
}

CWizardPage* CWizardSheet::Page(int index) const {
    return index >= 0 && index < kWizardPageCount ? m_pages[index] : nullptr;
}

IWizardPage* CWizardSheet::GetPage(int index) { return Page(index); }

CButtonPlus* CWizardSheet::Button(int id) const {
    switch (id) {
        case kUpdateButton:
            return m_update;
        case kMenuButton:
            return m_menu;
        case kHomeButton:
            return m_home;
        case kNextButton:
            return m_next;
        case kBackButton:
            return m_back;
        default:
            return nullptr;
    }
}

// The casts of these accessors are unchecked: they hold only while the constructor puts the same
// class at the same index.
CRecoveryModeSelectPage* CWizardSheet::ModePage() const { return static_cast<CRecoveryModeSelectPage*>(m_pages[0]); }
CDeleteRecoveryPartitionDeviceSelectPage* CWizardSheet::DeletePartitionPage() const {
    return static_cast<CDeleteRecoveryPartitionDeviceSelectPage*>(m_pages[1]);
}
CCompleteRecoveryPartitionDeviceSelectPage* CWizardSheet::CompletePartitionPage() const {
    return static_cast<CCompleteRecoveryPartitionDeviceSelectPage*>(m_pages[2]);
}
CLostRecoveryDiskDeviceSelectPage* CWizardSheet::LostDiskPage() const {
    return static_cast<CLostRecoveryDiskDeviceSelectPage*>(m_pages[3]);
}
CLostRecoveryPartitionDeviceSelectPage* CWizardSheet::LostPartitionPage() const {
    return static_cast<CLostRecoveryPartitionDeviceSelectPage*>(m_pages[4]);
}
CSaveResultPage* CWizardSheet::ResultPage() const { return static_cast<CSaveResultPage*>(m_pages[PAGE_SAVE_RESULT]); }
CSaveFilePage* CWizardSheet::SaveFilePage() const { return static_cast<CSaveFilePage*>(m_pages[PAGE_SAVE_FILE]); }

// Makes a page current; an index out of range changes nothing. The index is set before
// PlaceCurrentPage, which works on the current page.
void CWizardSheet::ShowPage(int index) {
    if (index < 0 || index >= kWizardPageCount) return;
    const int previous = m_currentIndex;
    m_currentIndex = index;
    CWizardPage* page = m_pages[index];
    // Hidden while it is moved: Qt delivers a hidden widget's resize before showing it, so the
    // controls are laid out by the time the page appears.
    page->hide();
    PlaceCurrentPage(false);
    page->show();
    if (previous != index) {
        // Not hidden: the zero size takes it out of sight.
        m_pages[previous]->setGeometry(0, 0, 0, 0);
    }
    // A page sized to nothing would keep the keyboard focus, and Space would press its buttons
    // out of sight.
    page->setFocus(Qt::OtherFocusReason);

    if (index == PAGE_RECOVERY_MODE_SELECT) {
        m_home->hide();
        m_next->hide();
        m_back->hide();
        m_update->setEnabled(true);
    } else if (index == PAGE_SAVE_RESULT) {
        // The result page takes its contents from the save page each time it is shown.
        ResultPage()->FillFrom(*SaveFilePage());
        // Home and Back stay as they were: shown, since the result page follows the destination.
        m_next->hide();
        m_update->setEnabled(false);
    } else {
        m_home->show();
        m_next->show();
        m_back->show();
        m_update->setEnabled(false);
    }
}

// The mode page runs from 120 to the bottom edge, the others stop 53 pixels above it to leave room
// for the lower buttons. With a height of 600 the mode page is 480 high; another page covers 72 to
// 547, and the buttons start at 562.
void CWizardSheet::PlaceCurrentPage(bool repaint) {
    CWizardPage* page = m_pages[m_currentIndex];
    const int w = width();
    const int h = height();
    if (m_currentIndex == PAGE_RECOVERY_MODE_SELECT)
        page->setGeometry(0, 120, w, std::max(0, h - 120));
    else
        page->setGeometry(0, 72, w, std::max(0, h - 125));
    if (repaint) page->update();
}

void CWizardSheet::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int cx = event->size().width();
    const int cy = event->size().height();
    PlaceCurrentPage(true);
    // The same centring as the header picture in paintEvent and HeaderPictureLeft, so the two
    // buttons move with the picture: at a width of 803 it starts at 50 and they stand at 693 and
    // 733. Change the 703 in all three places together.
    const int headerLeft = (cx - 703) / 2;
    m_update->setGeometry(QRect(QPoint(headerLeft + 643, 5), m_update->sizeHint()));
    m_menu->setGeometry(QRect(QPoint(headerLeft + 683, 5), m_menu->sizeHint()));
    const int y = cy - 38;
    m_home->setGeometry(QRect(QPoint(cx / 2 - 182, y), m_home->sizeHint()));
    m_back->setGeometry(QRect(QPoint(cx / 2 - 60, y), m_back->sizeHint()));
    m_next->setGeometry(QRect(QPoint(cx / 2 + 62, y), m_next->sizeHint()));
}

void CWizardSheet::paintEvent(QPaintEvent*) {
    const int w = width();
    const int h = height();
    OffscreenPaint paint = BeginOffscreenPaint(w, h);
    paint.painter->fillRect(rect(), ColorFromColorref(kWizardGround));
    m_header.DrawTransparent(*paint.painter, (w - 703) / 2, 15, Qt::white);
    m_footer.DrawTransparent(*paint.painter, w / 2 - 338, h - 43, Qt::white);
    QPainter target(this);
    EndOffscreenPaint(paint, target);
}

void CWizardSheet::OnHome() {
    if (m_pPrompter == nullptr || m_pController == nullptr) return;
    // The UTF-8 bytes are held in a local because the message box gets only a pointer into them.
    const QByteArray text = LoadString(214).toUtf8();
    const int answer = m_pPrompter->MessageBox(m_pages[m_currentIndex], text.constData(), kPromptCaption,
                                               PROMPT_YESNO | PROMPT_ICON_QUESTION);
    if (answer == PROMPT_ANSWER_YES) m_pController->OnHome();
}

void CWizardSheet::OnHelp() {
    // Without a controller the page's own topic is shown, so help works before the controllers are
    // linked.
    if (m_pController != nullptr)
        m_pController->OnHelp();
    else
        ShowHelpTopic(m_pages[m_currentIndex]->GetHelpContextId());
}

void CWizardSheet::OnHelpMenu() {
    CXPMenu menu(this);
    QAction* help = menu.addAction(LoadString(212));
    help->setData(kHelpCommand);
    QAction* about = menu.addAction(LoadString(213));
    about->setData(kAboutCommand);
    // The choice acts when the pop-up has closed, so the help or the about box is not opened
    // from inside the menu's own loop.
    int chosen = 0;
    connect(help, &QAction::triggered, &menu, [&chosen] { chosen = kHelpCommand; });
    connect(about, &QAction::triggered, &menu, [&chosen] { chosen = kAboutCommand; });
    // Blocks until the menu closes. If it is dismissed, chosen stays 0 and neither branch below
    // runs.
    menu.exec(m_menu->mapToGlobal(QPoint(0, m_menu->height())));
    if (chosen == kHelpCommand)
        OnHelp();
    else if (chosen == kAboutCommand && m_about)
        m_about(this);
}

void CWizardSheet::SendCommandToCurrentPage(int commandId) { m_pages[m_currentIndex]->OnCommand(commandId); }

// Counts the disable requests, so an inner pair does not enable the window too early: after two
// disables and one enable the depth is 1 and the window stays disabled. A surplus enable is held
// at 0, so the next disable still works.
void CWizardSheet::EnableMainWindow(bool enable) {
    m_disabledDepth += enable ? -1 : 1;
    if (m_disabledDepth < 0) m_disabledDepth = 0;
    window()->setEnabled(m_disabledDepth == 0);
}

// Not counted: a second show keeps the box that is there, and the first hide destroys it whatever
// the number of shows.
void CWizardSheet::ShowWaitingBox(bool show) {
    if (show) {
        if (!m_waiting) {
            m_waiting = std::make_unique<CWaitingDlg>();
            m_waiting->Create(window());
        }
    } else if (m_waiting) {
        m_waiting->Destroy();
        m_waiting.reset();
    }
}

void CWizardSheet::SetWaitCursor(bool wait) {
    if (wait) {
        // Only the step from 0 to 1 pushes the cursor and only the step back to 0 restores it; a
        // surplus call with false is ignored.
        if (m_waitCursorDepth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_waitCursorDepth > 0) {
        if (--m_waitCursorDepth == 0) QApplication::restoreOverrideCursor();
    }
}

// The leading colons call the free function of this name; without them the method would call
// itself without end. OnHelp's fallback comes through here too, so it also emits the signal.
void CWizardSheet::ShowHelpTopic(u32 topicId) {
    ::ShowHelpTopic(topicId);
    emit HelpTopicShown(topicId);
}
