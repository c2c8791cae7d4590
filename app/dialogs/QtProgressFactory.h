// The window program's progress dialogs behind the controllers' factory.
#pragma once

#include "app/controllers/WizardServices.h"

class QtProgressDialogFactory : public IProgressDialogFactory {
public:
    std::unique_ptr<IRecoveringDialog> CreateRecoveringDialog() override;
    std::unique_ptr<IBuildDirectoryDialog> CreateBuildDirectoryDialog() override;
    std::unique_ptr<IIntelligentSearchDialog> CreateIntelligentSearchDialog() override;
    std::unique_ptr<ILostPartitionSearchDialog> CreateLostPartitionSearchDialog() override;
    // The build dialog under the given title, its Cancel hidden and ignored from the start: a
    // save runs on a worker and a restore on this thread, and neither can be stopped half way.
    std::unique_ptr<IBuildDirectoryDialog> CreateStateDialog(const char* title) override;
};
