// The found-files step, common to every mode: it holds the tree the mode's last step produced and
// hands the user's checked files on to the destination step.
#pragma once

#include "app/controllers/WizardPageControllerBase.h"

class CFileSystemNode;

class CFileSelectController : public WizardPageControllerBase<IFileSelectController> {
public:
    explicit CFileSelectController(WizardContext& context);
    ~CFileSelectController() override;
    static CFileSelectController* GetInstance();

    // The page is shown only while it holds a tree.
    void Activate() override;
    // Going back drops the found files, so it asks first.
    void OnBack() override;
    // Checked files go on to the destination step.
    void OnNext() override;
    int GetStateId() override { return STATE_ID_FILE_SELECT; }
    int GetRecoveryMode() override { return PredecessorRecoveryMode(); }
    ControllerSource* GetSource(ControllerSource* source) override { return PredecessorSource(source); }
    // Frees the tree.
    void Reset() override;

    // Takes the found-file tree (a "Root" node) of the step before; owned from now on. Called
    // before Activate.
    void SetTree(CFileSystemNode* root);
    CFileSystemNode* GetTree() const { return m_pTree; }

private:
    CFileSystemNode* m_pTree = nullptr;
};
