// The last two steps of every mode: the destination page (page 6), whose Next checks the chosen
// folder and runs the recovery, and the result page (page 5), which shows how it went.
#pragma once

#include <string>
#include <vector>

#include "app/controllers/WizardPageControllerBase.h"

// The message and icon of a destination check code.
const char* DestinationErrorText(int code);
u32 DestinationErrorStyle(int code);

// The question asked when the destination lies on the device being recovered.
extern const char* const kSameDeviceQuestion;

class CSaveFileController : public WizardPageControllerBase<ISaveFileController> {
public:
    explicit CSaveFileController(WizardContext& context) : WizardPageControllerBase(context, PAGE_SAVE_FILE) {}
    static CSaveFileController* GetInstance() { return &WizardContext::Current().SaveFile(); }

    // The checks in order, the first refusal keeping the page: the path rules (a message for
    // the code), the same-device question (No stays), the free space; then the recovery, whose
    // counts and folders are kept, and the result page.
    void OnNext() override;
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }

    int GetFileCount() override { return m_nFileCount; }
    int GetRecoveredCount() override { return m_nRecoveredCount; }
    std::string GetSavedPath(int index) override;
    int GetSavedPathCount() override { return static_cast<int>(m_SavedPaths.size()); }

    // Takes the found-files page's view as the selection and gives its checked bytes and files
    // to the page, which then forgets its destination.
    void SetSelection(IFileView* view);
    IFileView* GetSelection() const { return m_pSelection; }

    // 1 when the destination folder's files would be stored on what is being recovered: in
    // partition recovery any part of the source disk, otherwise a stretch that overlaps the source
    // volume. An image source never is; anything that cannot be resolved answers 0.
    int IsDriveOnSourceDevice(const std::string& destination);

private:
    IDestinationPage* DestinationPage();
    void ShowDestinationError(int code);

    IFileView* m_pSelection = nullptr;
    int m_nFileCount = 0;
    int m_nRecoveredCount = 0;
    std::vector<std::string> m_SavedPaths;
};

class CSaveResultController : public WizardPageControllerBase<ISaveResultController> {
public:
    explicit CSaveResultController(WizardContext& context) : WizardPageControllerBase(context, PAGE_SAVE_RESULT) {}
    static CSaveResultController* GetInstance() { return &WizardContext::Current().SaveResult(); }

    // The result page is the end of the chain.
    void OnNext() override {}
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
};
