// The wizard: one child of the main window's view that holds the ten pages, shows one at a time,
// and carries the buttons common to all of them: the update check and the Help/About menu at the
// top, Home, Back and Next at the bottom. The sheet decides nothing about the flow: a button goes
// through the sheet controller to the controller of the page showing, and a controller makes its
// page current with ShowPage.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "app/controllers/WizardPageController.h"
#include "app/controllers/WizardServices.h"
#include "ui/controls/ButtonPlus.h"
#include "ui/controls/MaskedBitmap.h"

class CWaitingDlg;
class CWizardPage;
class CRecoveryModeSelectPage;
class CDeleteRecoveryPartitionDeviceSelectPage;
class CCompleteRecoveryPartitionDeviceSelectPage;
class CLostRecoveryDiskDeviceSelectPage;
class CLostRecoveryPartitionDeviceSelectPage;
class CSaveFilePage;
class CSaveResultPage;

class CWizardSheet : public QWidget, public ISheetHost {
    Q_OBJECT
public:
    static constexpr int kUpdateButton = 1000;
    static constexpr int kMenuButton = 1001;
    static constexpr int kHomeButton = 1003;
    static constexpr int kNextButton = 1004;
    static constexpr int kBackButton = 1005;
    static constexpr int kHelpCommand = 1006;
    static constexpr int kAboutCommand = 1007;

    explicit CWizardSheet(QWidget* parent = nullptr);
    ~CWizardSheet() override;

    // The sheet of the main window's view; null when there is none. The view owns it: a widget
    // cannot outlive the application object.
    static CWizardSheet* GetInstance();

    void SetSheetController(IWizardSheetController* controller) { m_pController = controller; }
    // The wizard's message boxes; Home asks its question through them.
    void SetPrompter(IPrompter* prompter) { m_pPrompter = prompter; }
    // Gives each page its controller (the context's controller of the same index).
    void LinkControllers(const std::function<IWizardPageController*(int)>& controllerOf);
    // The about box; shown modal by the menu's About.
    void SetAboutBox(std::function<void(QWidget*)> about) { m_about = std::move(about); }

    // ISheetHost.
    void ShowPage(int index) override;
    int GetCurrentPageIndex() override { return m_currentIndex; }
    IWizardPage* GetPage(int index) override;
    void EnableMainWindow(bool enable) override;
    void ShowWaitingBox(bool show) override;
    void SetWaitCursor(bool wait) override;
    void ShowHelpTopic(u32 topicId) override;

    // Where the title strip is drawn: x of its left edge.
    int HeaderPictureLeft() const { return (width() - 703) / 2; }
    CWizardPage* Page(int index) const;
    CButtonPlus* Button(int id) const;
    CRecoveryModeSelectPage* ModePage() const;
    CDeleteRecoveryPartitionDeviceSelectPage* DeletePartitionPage() const;
    CCompleteRecoveryPartitionDeviceSelectPage* CompletePartitionPage() const;
    CLostRecoveryDiskDeviceSelectPage* LostDiskPage() const;
    CLostRecoveryPartitionDeviceSelectPage* LostPartitionPage() const;
    CSaveResultPage* ResultPage() const;
    CSaveFilePage* SaveFilePage() const;
    // The wizard's message boxes, for the pages that show their own.
    IPrompter* Prompter() const { return m_pPrompter; }

    // The Help item of the menu, and F1: the help of the page showing.
    void OnHelp();
    // A frame command (Ctrl+O) for the page showing.
    void SendCommandToCurrentPage(int commandId);
    // The Help/About menu's two actions, in order; built each time the menu opens.
    void OnHelpMenu();

signals:
    // A help topic was opened (F1, the menu's Help, a controller).
    void HelpTopicShown(u32 topicId);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnHome();
    void PlaceCurrentPage(bool repaint);

    CWizardPage* m_pages[kWizardPageCount] = {};
    CMaskedBitmap m_header;
    CMaskedBitmap m_footer;
    CButtonPlus* m_update;
    CButtonPlus* m_menu;
    CButtonPlus* m_home;
    CButtonPlus* m_next;
    CButtonPlus* m_back;
    IWizardSheetController* m_pController = nullptr;
    IPrompter* m_pPrompter = nullptr;
    std::function<void(QWidget*)> m_about;
    int m_currentIndex = 0;
    int m_disabledDepth = 0;
    int m_waitCursorDepth = 0;
    std::unique_ptr<CWaitingDlg> m_waiting;
};
