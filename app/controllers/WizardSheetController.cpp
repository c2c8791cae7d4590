/*
 * Sends each sheet command to the page showing when it arrives, looked up afresh each time, so no
 * page is remembered between commands.
 */
#include "app/controllers/WizardSheetController.h"

IWizardPage* CWizardSheetController::CurrentPage() {
    if (m_pSheet == nullptr) return nullptr;
    return m_pSheet->GetPage(m_pSheet->GetCurrentPageIndex());
}

// Null without a sheet, page or controller; Home, Back and Next then do nothing.
IWizardPageController* CWizardSheetController::CurrentController() {
    IWizardPage* page = CurrentPage();
    return page != nullptr ? page->GetController() : nullptr;
}

void CWizardSheetController::OnHome() {
    if (IWizardPageController* controller = CurrentController()) controller->OnHome();
}

void CWizardSheetController::OnBack() {
    if (IWizardPageController* controller = CurrentController()) controller->OnBack();
}

void CWizardSheetController::OnNext() {
    if (IWizardPageController* controller = CurrentController()) controller->OnNext();
}

void CWizardSheetController::OnHelp() {
    // A page found implies a sheet, so m_pSheet needs no check here.
    if (IWizardPage* page = CurrentPage()) m_pSheet->ShowHelpTopic(page->GetHelpContextId());
}
