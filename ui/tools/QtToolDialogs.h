// The tool dialogs of the window program: the settings dialog, the disk-image and open-image
// wizards, and Ctrl+O's file choice, as the controllers call them.
#pragma once

#include "app/controllers/WizardServices.h"

class IToolPrompter;

class QtToolDialogs : public IToolDialogs {
public:
    explicit QtToolDialogs(IToolPrompter* prompter = nullptr) : m_prompter(prompter) {}
    int ShowAdvancedSettings(int form) override;
    bool ChooseRawImageFile(std::string* path) override;
    bool RunDiskImageWizard(IStorageDevice* source, const std::string& caption, u32 heads,
                            CreatedDiskImage* created) override;
    bool RunOpenImageWizard(std::string* indexPath) override;

private:
    IToolPrompter* m_prompter;
};
