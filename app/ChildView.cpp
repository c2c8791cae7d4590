/*
 * Hosts the wizard sheet and wires it to the controllers that drive it. BuildContext picks each
 * service from the caller or from the view's own set, creates the context and sheet controller,
 * links them to the sheet, then attaches the pages. DropContext undoes this in an order that
 * leaves the sheet with no pointer to a destroyed object, and UseServices runs the two in turn.
 */
#include "app/ChildView.h"

#include <QApplication>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QThread>

#include "app/WizardSheet.h"
#include "app/dialogs/QtProgressFactory.h"
#include "app/dialogs/SummaryDialogs.h"
#include "app/dialogs/WizardPrompter.h"
#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/Headless.h"
#include "app/controllers/WizardContext.h"
#include "app/controllers/WizardSheetController.h"
#include "ui/tools/QtToolDialogs.h"

CChildView::CChildView(QWidget* parent) : QWidget(parent), m_sheet(new CWizardSheet(this)) {
    setObjectName(QStringLiteral("ChildView"));
    m_sheet->setGeometry(0, 0, 0, 0);
    m_sheet->show();
    m_sheet->SetAboutBox([](QWidget*) {
        CAboutVantorDlg about;
        about.exec();
    });
    BuildContext({});
}

// The sheet is a Qt child, deleted only by the QWidget base destructor after the members are gone,
// so its links must be cut here.
CChildView::~CChildView() { DropContext(); }

void CChildView::BuildContext(const ChildViewServices& services) {
    // An own service is made on first need and kept, so a later rebuild reuses it.
    if (services.prompter == nullptr && !m_ownPrompter) m_ownPrompter = std::make_unique<QtWizardPrompter>();
    if (services.progress == nullptr && !m_ownProgress) m_ownProgress = std::make_unique<QtProgressDialogFactory>();
    if (services.tools == nullptr && !m_ownTools) m_ownTools = std::make_unique<QtToolDialogs>();
    if (services.devices == nullptr && !m_ownDevices) m_ownDevices = std::make_unique<SystemDeviceCatalog>();

    WizardServices wizard;
    wizard.sheet = m_sheet;
    wizard.prompter = services.prompter != nullptr ? services.prompter : m_ownPrompter.get();
    wizard.progress = services.progress != nullptr ? services.progress : m_ownProgress.get();
    wizard.tools = services.tools != nullptr ? services.tools : m_ownTools.get();
    wizard.devices = services.devices != nullptr ? services.devices : m_ownDevices.get();
    if (!m_ownImages) m_ownImages = std::make_unique<SlicedImageOpener>();
    wizard.images = m_ownImages.get();
    // Pending events first, then a short wait: a worker that ends posts nothing, so the loop must
    // never sleep until the next event.
    wizard.pumpEvents = [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(5);
    };
    m_context = std::make_unique<WizardContext>(wizard);
    m_sheetController = std::make_unique<CWizardSheetController>(m_sheet);
    m_sheet->SetSheetController(m_sheetController.get());
    m_sheet->SetPrompter(wizard.prompter);
    // The sheet's link holds this bare pointer, so DropContext has to clear the link before it
    // resets m_context.
    WizardContext* context = m_context.get();
    m_sheet->LinkControllers([context](int index) { return context->GetController(index); });
    m_context->AttachPages();
}

void CChildView::DropContext() {
    if (!m_context) return;
    // The controllers' resets still reach their pages; take the pages away first.
    m_context->DetachPages();
    m_sheet->LinkControllers({});
    m_sheet->SetSheetController(nullptr);
    m_sheet->SetPrompter(nullptr);
    m_context.reset();
    m_sheetController.reset();
}

void CChildView::UseServices(const ChildViewServices& services) {
    DropContext();
    // The page changes between the two contexts, while no controller is linked to the sheet.
    m_sheet->ShowPage(PAGE_RECOVERY_MODE_SELECT);
    BuildContext(services);
}

void CChildView::OnHelp() { m_sheet->OnHelp(); }

void CChildView::SendCommandToCurrentPage(int commandId) { m_sheet->SendCommandToCurrentPage(commandId); }

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_sheet->setGeometry(0, 0, event->size().width(), event->size().height());
}
