// The main window's client view: it paints nothing itself, keeps the wizard sheet over its whole
// area, and owns what the wizard runs on: the sheet, the sheet controller and the controllers'
// context with its services.
#pragma once

#include <QWidget>
#include <memory>

#include "app/controllers/WizardServices.h"

class CWizardSheet;
class CWizardSheetController;
class IDeviceCatalog;
class WizardContext;

// What the view's wizard is built on; a null service takes the program's own.
struct ChildViewServices {
    IPrompter* prompter = nullptr;
    IProgressDialogFactory* progress = nullptr;
    IToolDialogs* tools = nullptr;
    IDeviceCatalog* devices = nullptr;
};

class CChildView : public QWidget {
    Q_OBJECT
public:
    explicit CChildView(QWidget* parent = nullptr);
    ~CChildView() override;

    CWizardSheet* Sheet() const { return m_sheet; }
    WizardContext& Context() const { return *m_context; }
    CWizardSheetController& SheetController() const { return *m_sheetController; }

    // Builds the wizard's context again on these services, the wizard back at its first page.
    void UseServices(const ChildViewServices& services);

    // F1 and the help message: the help of the page showing.
    void OnHelp();
    // A frame command for the page showing (Ctrl+O).
    void SendCommandToCurrentPage(int commandId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildContext(const ChildViewServices& services);
    void DropContext();

    CWizardSheet* m_sheet;
    std::unique_ptr<CWizardSheetController> m_sheetController;
    // The program's own services.
    std::unique_ptr<IPrompter> m_ownPrompter;
    std::unique_ptr<IProgressDialogFactory> m_ownProgress;
    std::unique_ptr<IToolDialogs> m_ownTools;
    std::unique_ptr<IDeviceCatalog> m_ownDevices;
    std::unique_ptr<WizardContext> m_context;
};
