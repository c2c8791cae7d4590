#include "app/controllers/FileSelectController.h"

#include "app/controllers/FoundFileTrees.h"
#include "app/controllers/LogReports.h"
#include "app/controllers/SaveControllers.h"
#include "filesystems/FileNode.h"

CFileSelectController::CFileSelectController(WizardContext& context)
    : WizardPageControllerBase(context, PAGE_FILE_SELECT) {}

CFileSelectController::~CFileSelectController() { Reset(); }

CFileSelectController* CFileSelectController::GetInstance() { return &WizardContext::Current().FileSelect(); }

void CFileSelectController::Activate() {
    if (m_pTree != nullptr) ShowOwnPage();
}

void CFileSelectController::OnBack() {
    if (Ask("Are you sure to quit searching?", PROMPT_YESNO | PROMPT_ICON_QUESTION) != PROMPT_ANSWER_YES) return;
    ISheetHost& sheet = Context().Sheet();
    sheet.SetWaitCursor(true);
    WizardPageControllerBase::OnBack();
    sheet.SetWaitCursor(false);
}

void CFileSelectController::OnNext() {
    NodeStatistics statistics;
    if (m_pTree != nullptr) m_pTree->GetStatistics(&statistics);
    if (statistics.dwCheckedFiles == 0) {
        Ask("Select files to save, please.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    ContinueWith(CSaveFileController::GetInstance());
}

void CFileSelectController::Reset() {
    ReleaseFoundFileTree(m_pTree);
    m_pTree = nullptr;
}

void CFileSelectController::SetTree(CFileSystemNode* root) {
    // A tree handed over replaces the one held; a step hands the same tree only once.
    if (m_pTree != nullptr && m_pTree != root) ReleaseFoundFileTree(m_pTree);
    m_pTree = root;
    LogOperationBanner(BANNER_DISPLAYING_TREE);
}
