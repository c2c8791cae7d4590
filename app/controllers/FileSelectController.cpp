/*
 * Holds the tree of found files between the step that produced it and the step that saves the
 * checked files. SetTree and LoadState both end in HoldTree, which frees a different tree held
 * before and gives the new one to m_treeView and to the page's view. OnNext reads the checked
 * counts through GetFileView and passes that view to the save controller. The controller owns
 * m_pTree while the views only borrow it, so a view has to let go before the tree is freed.
 */
#include "app/controllers/FileSelectController.h"

#include "app/controllers/FoundFileTrees.h"
#include "app/controllers/LogReports.h"
#include "app/controllers/RecoveryStates.h"
#include "app/controllers/SaveControllers.h"
#include "discovery/DiskDeviceRecord.h"
#include "discovery/PartitionDeviceRecord.h"
#include "filesystems/FileNode.h"
#include "filesystems/FileProperties.h"
#include "scan/LostPartitionSearch.h"

void TreeFileView::GetStatistics(NodeStatistics* out) {
    *out = NodeStatistics{};
    // Without a tree the zeroed counters stand, so OnNext sees no checked files and asks for a
    // selection.
    if (m_pRoot != nullptr) m_pRoot->GetStatistics(out);
}

// Looks only at the direct children of the root. A check state other than CHECK_NONE is enough, so
// the caller gets the whole tree and must still look at the checks inside it. The pointers are
// borrowed and end with the held tree.
std::vector<CFileSystemNode*> TreeFileView::GetCheckedTrees() {
    std::vector<CFileSystemNode*> trees;
    if (m_pRoot == nullptr) return trees;
    for (CFileNode* node = m_pRoot->m_pFirstChild; node != nullptr; node = node->m_pNextSibling) {
        if (!node->IsFileSystemNode() || node->m_pProperties == nullptr) continue;
        if (node->m_pProperties->GetCheckState() != CHECK_NONE) trees.push_back(static_cast<CFileSystemNode*>(node));
    }
    return trees;
}

CFileSelectController::CFileSelectController(WizardContext& context)
    : WizardPageControllerBase(context, PAGE_FILE_SELECT) {}

// A virtual call in a destructor runs this class's own Reset. It goes through m_pPage, so a page
// still set there must be alive at this point.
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

// Never returns null, which OnNext relies on. The fallback view is pointed at the current tree on
// each call.
IFileView* CFileSelectController::GetFileView() {
    IFileView* view = m_pPage != nullptr ? m_pPage->GetFileView() : nullptr;
    if (view != nullptr) return view;
    m_treeView.SetTree(m_pTree);
    return &m_treeView;
}

void CFileSelectController::OnNext() {
    IFileView* view = GetFileView();
    NodeStatistics statistics;
    view->GetStatistics(&statistics);
    if (statistics.dwCheckedFiles == 0) {
        Ask("Select files to save, please.", PROMPT_OK | PROMPT_ICON_INFORMATION);
        return;
    }
    CSaveFileController* save = CSaveFileController::GetInstance();
    // The selection is set before the wizard moves on, so the save step has it when it starts.
    save->SetSelection(view);
    ContinueWith(save);
}

IFoundFilesView* CFileSelectController::FoundFilesView() const {
    return m_pPage != nullptr ? m_pPage->GetFoundFilesView() : nullptr;
}

void CFileSelectController::Reset() {
    // The page lets go of the tree (its lists, thumbnail loader and results) before it is freed.
    if (IFoundFilesView* view = FoundFilesView()) view->Reset();
    m_treeView.SetTree(nullptr);
    ReleaseFoundFileTree(m_pTree);
    // Clearing the pointer makes a second Reset harmless, such as the destructor's after an
    // explicit one: releasing null does nothing.
    m_pTree = nullptr;
}

void CFileSelectController::HoldTree(CFileSystemNode* root) {
    // A tree handed over replaces the one held; a step hands the same tree only once.
    IFoundFilesView* view = FoundFilesView();
    // Comparing the pointers keeps a root that is already held from being freed and then shown
    // again.
    if (m_pTree != nullptr && m_pTree != root) {
        if (view != nullptr) view->Reset();
        ReleaseFoundFileTree(m_pTree);
    }
    m_pTree = root;
    m_treeView.SetTree(root);
    if (view != nullptr) view->SetTree(root);
}

void CFileSelectController::SetTree(CFileSystemNode* root) {
    HoldTree(root);
    LogOperationBanner(BANNER_DISPLAYING_TREE);
    const int mode = GetRecoveryMode();
    // SaveState writes m_pTree, so the tree has to be held before the states are saved.
    if (mode == RECOVERY_MODE_COMPLETE || mode == RECOVERY_MODE_PARTITION) RunSaveStatesWithDialog(this);
}

int CFileSelectController::SaveState(IRSData* writer, IDIRBuildCallback* progress) {
    if (writer == nullptr) return 0;
    SaveFileTree(writer, m_pTree, progress);
    return 1;
}

int CFileSelectController::LoadState(IRSData* reader, IDIRBuildCallback* progress) {
    if (reader == nullptr) return 0;
    FileTree root(LoadFileTree(reader, progress));
    if (!root) return 0;
    // The saved root's properties (none come back for the virtual "Root") give way to those of
    // a new "Root".
    FileTree fresh(CreateRootNode());
    delete root->m_pProperties;
    root->m_pProperties = fresh->m_pProperties;
    // The properties now belong to the loaded root. Without this line, freeing the temporary root
    // would free them too.
    fresh->m_pProperties = nullptr;
    fresh.reset();
    HoldTree(root.release());
    return 1;
}

IStorageDevice* CFileSelectController::GetSourceDevice() {
    ControllerSource source;
    GetSource(&source);
    if (source.item == nullptr) return nullptr;
    // The casts are unchecked, so kind must match the record that item points to. The device
    // returned still belongs to that record's side.
    switch (source.kind) {
        case SOURCE_DISK_ITEM:
            return static_cast<DiskDeviceRecord*>(source.item)->device;
        case SOURCE_VOLUME_ITEM:
            return static_cast<PartitionDeviceRecord*>(source.item)->device;
        case SOURCE_LOST_PARTITION:
            return static_cast<LostPartitionRecord*>(source.item)->device;
        default:
            return nullptr;
    }
}
