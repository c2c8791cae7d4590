// The first controller of every chain: the mode page's three buttons store a mode and press Next,
// which writes the mode's banner to the log and hands the run to the mode's first device page.
#pragma once

#include "app/controllers/WizardPageControllerBase.h"

class CRecoveryModeSelectController : public WizardPageControllerBase<IRecoveryModeSelectController> {
public:
    explicit CRecoveryModeSelectController(WizardContext& context);
    static CRecoveryModeSelectController* GetInstance();

    // Home ends here: showing page 0 is all that is left once every step has reset itself.
    void Activate() override;
    void OnHome() override { Activate(); }
    void OnBack() override {}
    void OnNext() override;
    // The first controller of a chain never has a predecessor.
    void SetPrevController(IWizardPageController* previous) override {}
    IWizardPageController* GetPrevController() override { return nullptr; }

    void SetMode(int mode) override { m_dwMode = static_cast<u32>(mode); }
    int GetMode() override { return static_cast<int>(m_dwMode); }

private:
    u32 m_dwMode = 0;
};
