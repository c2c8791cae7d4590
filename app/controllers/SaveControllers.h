// The last two steps of every mode: the destination page (page 6), whose Next checks the chosen
// folder and runs the recovery, and the result page (page 5). The destination checks are not
// driven from here yet: both controllers follow the chain rules with their ids.
#pragma once

#include "app/controllers/WizardPageControllerBase.h"

class CSaveFileController : public WizardPageControllerBase<ISaveFileController> {
public:
    explicit CSaveFileController(WizardContext& context) : WizardPageControllerBase(context, PAGE_SAVE_FILE) {}
    static CSaveFileController* GetInstance() { return &WizardContext::Current().SaveFile(); }

    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
};

class CSaveResultController : public WizardPageControllerBase<ISaveResultController> {
public:
    explicit CSaveResultController(WizardContext& context) : WizardPageControllerBase(context, PAGE_SAVE_RESULT) {}
    static CSaveResultController* GetInstance() { return &WizardContext::Current().SaveResult(); }

    // The result page is the end of the chain.
    void OnNext() override {}
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
};
