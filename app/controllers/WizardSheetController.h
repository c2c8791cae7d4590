// The sheet's Home, Back, Next and Help commands go to the controller of the page that is showing.
#pragma once

#include "app/controllers/WizardPageController.h"
#include "app/controllers/WizardServices.h"

class CWizardSheetController : public IWizardSheetController {
public:
    explicit CWizardSheetController(ISheetHost* sheet) : m_pSheet(sheet) {}

    void OnHome() override;
    void OnBack() override;
    void OnNext() override;
    // Opens the help at the showing page's own topic.
    void OnHelp() override;

private:
    IWizardPage* CurrentPage();
    IWizardPageController* CurrentController();

    ISheetHost* m_pSheet;
};
